/*
 * Packs header fields into bytes, most significant bit first, and frames open bitstream units. The
 * variable-length codes come from shared templates run over either a writing or a counting sink,
 * and bit-wise output ends in wb_write_bit, which alone advances the offset. Framing a unit takes
 * a fixed order: header, payload directly behind it, insert_obu_size_room to open a gap, then
 * write_obu_size to fill that gap.
 */
#include "entropy/bitstream_writer.h"

#include <string.h>

#include "entropy/binary_codes.h"
#include "common/block_geometry.h"

namespace {

/* The codes are built once over a sink, so that the writers and the bit
 * counters cannot disagree: one sink writes, the other counts. */
struct BitSink {
    WriteBitBuffer *wb;
    void            put(uint32_t value, int n) { wb_write_literal(wb, value, n); }
};
struct CountSink {
    int  bits = 0;
    void put(uint32_t, int n) { bits += n; }
};

} // namespace

extern "C" uint32_t wb_write_bit(WriteBitBuffer *wb, int bit) {
    const uint32_t p   = wb->bit_offset;
    const uint32_t q   = p / 8;
    const int      off = 7 - (int)(p % 8);
    // The first bit of a byte assigns the whole byte, so the buffer need not be cleared
    // beforehand; later bits change just their own position.
    if (off == 7) {
        wb->bit_buffer[q] = (uint8_t)(bit << 7); // a new byte starts all zero
    } else {
        wb->bit_buffer[q] = (uint8_t)(wb->bit_buffer[q] & ~(1u << off));
        wb->bit_buffer[q] = (uint8_t)(wb->bit_buffer[q] | ((uint32_t)bit << off));
    }
    wb->bit_offset = p + 1;
    return wb->bit_offset;
}

extern "C" void wb_write_literal(WriteBitBuffer *wb, uint32_t value, int n) {
    for (int bit = n - 1; bit >= 0; --bit) wb_write_bit(wb, (int)(((uint64_t)value >> bit) & 1));
}

extern "C" void wb_write_bits_from(WriteBitBuffer *wb, uint32_t value, int n) { wb_write_literal(wb, value, n + 1); }

extern "C" uint32_t wb_bytes_written(const WriteBitBuffer *wb) { return (wb->bit_offset + 7) / 8; }

extern "C" int wb_is_byte_aligned(const WriteBitBuffer *wb) { return (wb->bit_offset % 8) == 0; }

extern "C" void wb_write_trailing_bits(WriteBitBuffer *wb) {
    // On a byte boundary a full 0x80 byte is added, so the marker bit is present in either case.
    if (wb_is_byte_aligned(wb))
        wb_write_literal(wb, 0x80, 8);
    else
        wb_write_bit(wb, 1); // the rest of the byte is already 0
}

extern "C" void wb_write_uniform(WriteBitBuffer *wb, uint16_t n, uint16_t v) {
    // For n = 5 there are m = 3 short codes: values 0 to 2 take two bits, while 3 and 4 become 110
    // and 111.
    BitSink sink{wb};
    ryx_codes::code_uniform(sink, n, v);
}

extern "C" void wb_write_subexp(WriteBitBuffer *wb, uint16_t n, uint16_t k, uint16_t v) {
    // With n = 20, k = 2 and v = 6, a 1 skips the range 0 to 3, a 0 stops in 4 to 7, and the
    // remainder 2 follows as 10, giving 1010.
    BitSink sink{wb};
    ryx_codes::code_subexp(sink, n, k, v);
}

extern "C" void wb_write_subexp_ref(WriteBitBuffer *wb, uint16_t n, uint16_t k, uint16_t r, uint16_t v) {
    BitSink sink{wb};
    ryx_codes::code_subexp(sink, n, k, ryx_codes::recenter(n, r, v));
}

extern "C" void wb_write_signed_subexp_ref(WriteBitBuffer *wb, int16_t n, uint16_t k, int16_t r, int16_t v) {
    // Moves -(n - 1)..n - 1 to 0..2n - 2: for n = 8, r = -2 and v = 3 become 5 and 10 in a range
    // of 15.
    const int32_t shift = n - 1;
    wb_write_subexp_ref(wb, (uint16_t)(2 * n - 1), k, (uint16_t)(r + shift), (uint16_t)(v + shift));
}

extern "C" int count_uniform_bits(uint16_t n, uint16_t v) {
    CountSink sink;
    ryx_codes::code_uniform(sink, n, v);
    return sink.bits;
}

extern "C" int count_subexp_bits(uint16_t n, uint16_t k, uint16_t v) {
    CountSink sink;
    ryx_codes::code_subexp(sink, n, k, v);
    return sink.bits;
}

extern "C" int ryx_aom_count_subexp_ref_bits(uint16_t n, uint16_t k, uint16_t r, uint16_t v) {
    return count_subexp_bits(n, k, (uint16_t)ryx_codes::recenter(n, r, v));
}

extern "C" size_t leb128_size(uint64_t value) {
    size_t size = 0;
    // The body runs once even for 0, which still takes one byte.
    do {
        ++size;
        value >>= 7;
    } while (value);
    return size;
}

extern "C" int write_leb128(uint64_t value, size_t available, uint8_t *coded_value, size_t *coded_size) {
    const uint64_t max_value = (1ull << 56) - 1;
    const size_t   size      = leb128_size(value);
    if (!coded_value || !coded_size || value > max_value || size > 8 || available < size)
        return -1;
    for (size_t i = 0; i < size; ++i) {
        // The low seven bits go first, with the top bit set while more follow: 300 becomes 0xAC
        // 0x02.
        uint8_t byte = (uint8_t)(value & 0x7f);
        value >>= 7;
        if (value)
            byte |= 0x80;
        coded_value[i] = byte;
    }
    *coded_size = size;
    return 0;
}

extern "C" uint32_t write_obu_header(uint8_t obu_type, uint8_t obu_extension, uint8_t *dst) {
    WriteBitBuffer wb = {dst, 0};
    wb_write_bit(&wb, 0); // forbidden bit
    wb_write_literal(&wb, obu_type, 4);
    wb_write_bit(&wb, obu_extension != 0);
    wb_write_bit(&wb, 1); // size field present
    wb_write_bit(&wb, 0); // reserved
    if (obu_extension)
        wb_write_literal(&wb, obu_extension, 8);
    return wb_bytes_written(&wb);
}

extern "C" size_t insert_obu_size_room(uint32_t header_size, uint32_t payload_size, uint8_t *obu_start) {
    const size_t room = leb128_size(payload_size);
    // Source and target can overlap, hence memmove; the buffer must have room bytes free behind
    // the payload.
    memmove(obu_start + header_size + room, obu_start + header_size, payload_size);
    return room;
}

extern "C" int write_obu_size(uint32_t header_size, uint32_t payload_size, uint8_t *obu_start) {
    size_t coded_size = 0;
    // Four bytes hold 28 bits, so a payload of 2^28 bytes or more returns 1 with nothing written.
    return write_leb128(payload_size, 4, obu_start + header_size, &coded_size) ? 1 : 0;
}

extern "C" void write_tile_size_le(uint8_t *dst, int n, uint32_t value) {
    if (n < 1 || n > 4)
        return;
    for (int i = 0; i < n; ++i) dst[i] = (uint8_t)(value >> (8 * i));
}

extern "C" uint32_t wb_write_tile_group_header(uint8_t *dst, int tg_start, int tg_end, int tile_bits,
                                               int tile_start_and_end_present_flag) {
    if (!tile_bits)
        return 0;
    WriteBitBuffer wb = {dst, 0};
    wb_write_bit(&wb, tile_start_and_end_present_flag != 0);
    if (tile_start_and_end_present_flag) {
        wb_write_literal(&wb, (uint32_t)tg_start, tile_bits);
        wb_write_literal(&wb, (uint32_t)tg_end, tile_bits);
    }
    return wb_bytes_written(&wb); // byte alignment: the rest of the byte is 0
}
