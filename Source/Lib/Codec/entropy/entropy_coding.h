/*
 * Entropy-coder objects: the symbol writer of a tile around its range
 * encoder, the per-tile coder that bundles the tile's CDFs, writer and output
 * unit, the per-tile holder of a picture control set, and the output
 * bitstream of a picture's open bitstream units with the writers of those
 * units and of the sequence header.
 */
#ifndef RYX_ENTROPY_CODING_H
#define RYX_ENTROPY_CODING_H

#include <stdint.h>

#include "entropy/bitstream_unit.h"
#include "entropy/bitstream_writer.h"
#include "entropy/frame_context.h"
#include "entropy/range_encoder.h"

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

/* Symbol writer. All bits of the binary codes are equiprobable (16384). */
/* Starts a tile: pos 0, buffer = the unit's write position with the room
 * left behind it, a range encoder of 62025 bytes. */
void ec_writer_start(AomWriter *w, OutputBitstreamUnit *unit);
/* p: 8-bit probability of a 0. */
void ec_write_bool_prob8(AomWriter *w, int bit, int p);
void ec_write_bit(AomWriter *w, int bit);
/* The n low bits of value, most significant first. */
void ec_write_literal(AomWriter *w, int value, int n);
/* Without adaptation. */
void ec_write_symbol(AomWriter *w, int s, const AomCdfProb *icdf, int n);
/* Adapts icdf (n + 1 words with the counter) when the writer allows updates. */
void ec_write_symbol_adapt(AomWriter *w, int s, AomCdfProb *icdf, int n);
/* The adaptation after symbol s of an n-symbol CDF (2 <= n <= 16). */
void ryx_update_cdf(AomCdfProb *icdf, int s, int n);
/* Quasi-uniform code of v in [0, n). */
void ec_write_uniform(AomWriter *w, uint16_t n, uint16_t v);
/* Subexponential code of v in [0, n) with parameter k. */
void ec_write_subexp(AomWriter *w, uint16_t n, uint16_t k, uint16_t v);
/* v recentred around ref inside [0, n). */
void ec_write_subexp_ref(AomWriter *w, uint16_t n, uint16_t k, uint16_t ref, uint16_t v);
/* Exponential-Golomb code of x >= 0. */
void ec_write_exp_golomb(AomWriter *w, int x);
/* Rate of the bounded uniform code of v in [0, n), in 1/512 bit. */
int uniform_code_cost(int n, int v);

/* Flushes the tile and copies its bytes into the tile's unit, growing it
 * when they do not fit; frees the range encoder's buffer. 0, or
 * 0x80001000 when the flush or the growth failed (nothing copied, pos 0). */
int32_t finish_tile_range_encoder(EntropyCoder *coder);
/* The same for a bare writer: the bits used, or 0xFFFFFFFF on failure. */
uint32_t range_encoder_finish_to_buffer(AomWriter *w);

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

struct SequenceControlSet;
struct SeqLevel;
struct RyxMetadataArray;

/* Unit writers: each appends one unit at the bitstream's write position and
 * advances it. The sequence header and the delimiter assume the buffer has
 * room and return 0; the metadata writer (and the frame writer of
 * frame_header.h) grow the unit, and return UD_ErrorBadParameter for an
 * absent array or item list. */
int32_t ryx_aom_write_sequence_header_obu(Bitstream *bitstream, struct SequenceControlSet *scs);
/* The two bytes 0x12 0x00 at dst. */
int32_t ryx_aom_write_temporal_delimiter_obu(uint8_t *dst);
/* One unit per item of this type that has data, growing the unit as
 * needed; UD_ErrorBadParameter for an item above 2^28 - 3 bytes and
 * 0x80001000 for a failed growth, the units before it kept. */
int32_t ryx_aom_write_metadata_obus(Bitstream *bitstream, const struct RyxMetadataArray *metadata, uint32_t type);

/* Sequence header. The level of all operating points comes from the
 * configured level or, when that is 0, from the largest picture size and the
 * frame rate; tiers are 0. */
void ryx_aom_derive_seq_level(struct SequenceControlSet *scs);
/* Derives the level, then writes the sequence-header payload with its
 * trailing bits at dst and stores the frame-size bit counts; returns the
 * payload bytes. */
uint32_t write_sequence_header(struct SequenceControlSet *scs, uint8_t *dst, int operating_points_cnt_minus_1);
void     wb_write_profile(WriteBitBuffer *wb, uint32_t profile);
void     wb_write_seq_level_idx(WriteBitBuffer *wb, const struct SeqLevel *level);
/* Frame size (storing its bit counts), frame ids, superblock size and the
 * coding tools. */
void wb_write_max_frame_size(struct SequenceControlSet *scs, WriteBitBuffer *wb);
/* The bit counts of the frame sizes, from the maximum frame size: set with
 * it, before any picture is coded, since frame headers that state a size
 * (scaled pictures) may be written before the sequence header is. */
void set_frame_size_bits(struct SequenceControlSet *scs);
void wb_write_color_config(const struct SequenceControlSet *scs, WriteBitBuffer *wb);
/* separate_uv_delta_q: the U and V quantizer offsets differ. */
int ryx_separate_uv_delta_q(const struct SequenceControlSet *scs);

#ifdef __cplusplus
}
#endif

#endif
