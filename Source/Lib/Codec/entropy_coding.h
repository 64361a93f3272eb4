/*
 * Entropy-coder objects: the symbol writer of a tile around its range
 * encoder, the per-tile coder that bundles the tile's CDFs, writer and output
 * unit, the per-tile holder of a picture control set, and the output
 * bitstream of a picture's open bitstream units.
 */
#ifndef RYX_ENTROPY_CODING_H
#define RYX_ENTROPY_CODING_H

#include <stdint.h>

#include "bitstream_unit.h"
#include "frame_context.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct AomWriter {
    uint32_t             pos; /* bytes of the finished tile copied to buffer */
    uint8_t             *buffer; /* write position of the tile's unit */
    uint32_t             buffer_size;
    OutputBitstreamUnit *buffer_parent; /* grown when the tile does not fit */
    EcEncoder            ec;
    uint8_t              allow_update_cdf;
} AomWriter;

typedef struct EntropyCoder {
    void (*destructor)(void *);
    FrameContext        *fc; /* owned: the tile's CDFs */
    AomWriter            ec_writer;
    OutputBitstreamUnit *ec_output_bitstream_ptr; /* owned */
} EntropyCoder;

typedef struct EntropyTileInfo {
    void (*destructor)(void *);
    EntropyCoder *ec; /* owned */
    uint8_t       entropy_coding_tile_done;
} EntropyTileInfo;

typedef struct Bitstream {
    void (*destructor)(void *);
    OutputBitstreamUnit *output_bitstream_ptr; /* owned */
} Bitstream;

/* Constructors store the destructor first and return 0 or 0x80001000; the
 * destructors release any part that was built. */
int32_t ryx_aom_entropy_coder_ctor(EntropyCoder *coder, uint32_t size);
void    entropy_coder_dtor(void *coder);
int32_t ryx_aom_entropy_tile_info_ctor(EntropyTileInfo *info, uint32_t size);
void    entropy_tile_info_dtor(void *info);
int32_t ryx_aom_output_bitstream_ctor(Bitstream *bitstream, uint32_t size);
void    output_bitstream_dtor(void *bitstream);

/* Bytes written (write position - start). */
uint32_t ryx_aom_bitstream_size(const Bitstream *bitstream);
void     ryx_aom_bitstream_reset(Bitstream *bitstream);
/* Copies count bytes from the start of the buffer. */
void ryx_aom_bitstream_copy_out(const Bitstream *bitstream, void *destination, uint32_t count);

#ifdef __cplusplus
}
#endif

#endif
