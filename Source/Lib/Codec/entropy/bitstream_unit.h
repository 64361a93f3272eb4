/*
 * Byte-level output of the bitstream writer: the growable output buffer with
 * a write position that tiles and open bitstream units end up in, and the
 * state record of the multi-symbol range encoder.
 */
#ifndef RYX_BITSTREAM_UNIT_H
#define RYX_BITSTREAM_UNIT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OutputBitstreamUnit {
    void (*destructor)(void *);
    uint32_t size; /* allocated bytes */
    uint8_t *buffer_begin; /* null when size is 0 */
    uint8_t *buffer_av1; /* next byte to write, inside [begin, begin + size] */
} OutputBitstreamUnit;

/* The range encoder of one tile: finished bytes go to a private growable
 * buffer, with carries into bytes already written. */
typedef struct EcEncoder {
    uint8_t *buf;
    uint32_t storage; /* allocated bytes of buf */
    uint32_t offs; /* committed bytes */
    uint64_t low;
    uint16_t rng; /* 32768..65535 between symbols */
    int16_t  cnt; /* -9 after a reset */
    int32_t  error; /* -1 once a buffer allocation failed */
} EcEncoder;

/* size bytes (none for 0); 0 or 0x80001000 with the buffer left null. */
int32_t ryx_aom_bitstream_unit_ctor(OutputBitstreamUnit *unit, uint32_t size);
void    bitstream_unit_dtor(void *unit);
void    ryx_aom_bitstream_unit_reset(OutputBitstreamUnit *unit);
/* Grows the buffer keeping its bytes and the write position's distance from
 * the start; nothing for a null unit or a size of 0. */
int32_t ryx_aom_bitstream_unit_realloc(OutputBitstreamUnit *unit, uint32_t new_size);
/* Room for `bytes` more at the write position, growing the unit when it
 * lacks it; 0, or 0x80001000 (the unit unchanged) when it cannot grow or the
 * unit would pass 4 GiB. */
int32_t ryx_aom_bitstream_unit_reserve(OutputBitstreamUnit *unit, uint64_t bytes);

#ifdef __cplusplus
}
#endif

#endif
