/*
 * The writer of everything in the bitstream that is not arithmetic-coded: a
 * most-significant-bit-first bit buffer for the uncompressed headers with the
 * fixed- and variable-length codes they use, bit counters for those codes,
 * LEB128 sizes and the framing of open bitstream units.
 */
#ifndef RYX_BITSTREAM_WRITER_H
#define RYX_BITSTREAM_WRITER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* OBU types the encoder writes. */
enum {
    RYX_OBU_SEQUENCE_HEADER     = 1,
    RYX_OBU_TEMPORAL_DELIMITER  = 2,
    RYX_OBU_FRAME_HEADER        = 3,
    RYX_OBU_METADATA            = 5,
    RYX_OBU_FRAME               = 6
};

/* Bits go to bit_buffer MSB first; the caller guarantees room. The not yet
 * written low bits of the current byte are always 0. */
typedef struct WriteBitBuffer {
    uint8_t *bit_buffer;
    uint32_t bit_offset; /* bits written */
} WriteBitBuffer;

/* Returns the new bit count. */
uint32_t wb_write_bit(WriteBitBuffer *wb, int bit);
/* The low n bits of value, most significant first. */
void wb_write_literal(WriteBitBuffer *wb, uint32_t value, int n);
/* Bits n down to 0 of value (n + 1 bits): the two's-complement su(1 + n) fields. */
void     wb_write_bits_from(WriteBitBuffer *wb, uint32_t value, int n);
uint32_t wb_bytes_written(const WriteBitBuffer *wb);
int      wb_is_byte_aligned(const WriteBitBuffer *wb);
void     wb_write_trailing_bits(WriteBitBuffer *wb);
/* ns(n) of v in [0, n). */
void wb_write_uniform(WriteBitBuffer *wb, uint16_t n, uint16_t v);
/* Finite subexponential code of v in [0, n) with parameter k. */
void wb_write_subexp(WriteBitBuffer *wb, uint16_t n, uint16_t k, uint16_t v);
/* v in [0, n) recentred around the reference r in [0, n). */
void wb_write_subexp_ref(WriteBitBuffer *wb, uint16_t n, uint16_t k, uint16_t r, uint16_t v);
/* v and r in [-(n - 1), n - 1]. */
void wb_write_signed_subexp_ref(WriteBitBuffer *wb, int16_t n, uint16_t k, int16_t r, int16_t v);

/* Bits the writers above would write. */
int count_uniform_bits(uint16_t n, uint16_t v);
int count_subexp_bits(uint16_t n, uint16_t k, uint16_t v);
int ryx_aom_count_subexp_ref_bits(uint16_t n, uint16_t k, uint16_t r, uint16_t v);

/* LEB128 bytes of value (at least 1). */
size_t leb128_size(uint64_t value);
/* 0 with *coded_size set, or -1 (nothing written) for a value above 2^56 - 1,
 * too few available bytes or a null pointer. */
int write_leb128(uint64_t value, size_t available, uint8_t *coded_value, size_t *coded_size);

/* One-byte header (plus the extension byte when it is not 0), size field
 * present; returns the header length. */
uint32_t write_obu_header(uint8_t obu_type, uint8_t obu_extension, uint8_t *dst);
/* Moves the payload that follows the header forward by the size field's
 * length; returns that length. */
size_t insert_obu_size_room(uint32_t header_size, uint32_t payload_size, uint8_t *obu_start);
/* LEB128 payload size after the header, at most 4 bytes; 0, or 1 when it
 * does not fit. */
int write_obu_size(uint32_t header_size, uint32_t payload_size, uint8_t *obu_start);

/* Low n bytes of value, least significant first, for n in 1..4. */
void write_tile_size_le(uint8_t *dst, int n, uint32_t value);
/* Tile-group header (nothing when tile_bits is 0); returns its bytes. */
uint32_t wb_write_tile_group_header(uint8_t *dst, int tg_start, int tg_end, int tile_bits,
                                    int tile_start_and_end_present_flag);

#ifdef __cplusplus
}
#endif

#endif
