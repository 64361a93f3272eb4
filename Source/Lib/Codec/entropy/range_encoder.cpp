/*
 * Narrows an interval, held as low and rng, once per coded decision. The encode calls pick the
 * part of the interval that belongs to the symbol and hand it to the normaliser, which rescales it
 * and moves finished bytes from low to the buffer; cnt tracks the bits waiting and offs the bytes
 * already out. An encoder is initialised, fed, flushed once, then reset or freed. Growth replaces
 * the buffer, so a pointer to it does not survive further coding.
 */
#include "entropy/range_encoder.h"

#include <string.h>

#include "base/ryx_malloc.h"

namespace {

int floor_log2_16(unsigned v) {
    int l = 0;
    while (v >>= 1) ++l;
    return l;
}

/* Adds one to the byte at `at` and carries backwards while bytes wrap. */
void propagate_carry_bytes(uint8_t *buf, int64_t at) {
    // A byte that wraps from 255 to 0 passes the carry on: 12 FF FF becomes 13 00 00 in hex.
    for (; at >= 0; --at) {
        if (++buf[at] != 0)
            return;
    }
}

/* The m ready bytes of data, most significant first, as one big-endian
 * 64-bit word at buf + offs (the word's tail is scratch), then the carry. */
void write_be64_with_carry(uint8_t *buf, uint32_t offs, uint64_t data, int m, bool carry) {
    // The case m = 0 is split off because a 64-bit shift by 64 is undefined. Eight bytes are
    // stored whatever m is, so the caller must have offs + 8 bytes of room.
    const uint64_t word = m ? data << (64 - 8 * m) : 0;
    for (int i = 0; i < 8; ++i) buf[offs + i] = (uint8_t)(word >> (56 - 8 * i));
    if (carry)
        propagate_carry_bytes(buf, (int64_t)offs - 1);
}

/* Grows the buffer to `size` bytes keeping `keep` of them; false (buffer
 * unchanged) when the allocation fails. */
bool grow(EcEncoder *enc, uint32_t size, uint32_t keep) {
    uint8_t *grown = (uint8_t *)ryx_malloc(size);
    if (!grown)
        return false;
    if (keep)
        memcpy(grown, enc->buf, keep);
    ryx_free(enc->buf);
    enc->buf     = grown;
    enc->storage = size;
    return true;
}

} // namespace

extern "C" void range_encoder_reset(EcEncoder *enc) {
    enc->rng   = 0x8000;
    enc->cnt   = -9;
    enc->offs  = 0;
    enc->low   = 0;
    enc->error = 0;
}

extern "C" void ryx_aom_range_encoder_init(EcEncoder *enc, uint32_t size) {
    range_encoder_reset(enc);
    // This reads the old pointer, so enc->buf must be initialised before the first call.
    ryx_aom_range_encoder_free(enc);
    if (!size)
        return;
    enc->buf = (uint8_t *)ryx_malloc(size);
    if (enc->buf)
        enc->storage = size;
    else
        enc->error = -1;
}

extern "C" void ryx_aom_range_encoder_free(EcEncoder *enc) {
    ryx_free(enc->buf);
    enc->buf     = NULL;
    enc->storage = 0;
}

extern "C" void range_encoder_normalize(EcEncoder *enc, uint64_t low, unsigned range) {
    if (enc->error)
        return;
    // Shifting by d brings the range back to at least 0x8000: a range of 0x2000 gives d = 2.
    const int d = 15 - floor_log2_16(range);
    int       s = enc->cnt + d;
    // While cnt stays below 40 the carry bit, at cnt + 24, fits the 64-bit low. With cnt 35 and d
    // 5, s is 40, m is 6 and t is 11: six bytes leave and cnt becomes -8.
    if (s >= 40) {
        if (enc->offs + 8 > enc->storage && !grow(enc, 2 * enc->storage + 8, enc->offs)) {
            enc->error = -1;
            return;
        }
        const int      m     = (uint8_t)((s >> 3) + 1);
        const int      t     = enc->cnt + 24 - 8 * m;
        const uint64_t out   = low >> t;
        low &= ((uint64_t)1 << t) - 1;
        const bool     carry = (out >> (8 * m)) & 1;
        const uint64_t data  = out & (((uint64_t)1 << (8 * m)) - 1);
        write_be64_with_carry(enc->buf, enc->offs, data, m, carry);
        enc->offs += (uint32_t)m;
        s = t + d - 24;
    }
    enc->low = low << d;
    enc->rng = (uint16_t)(range << d);
    enc->cnt = (int16_t)s;
}

extern "C" void ryx_aom_range_encode_bool_q15(EcEncoder *enc, int bit, unsigned f) {
    const unsigned r = enc->rng;
    // The + 4 keeps the range of a 1 above zero for tiny f. From range 0x8000 an even bit splits
    // into 16380 for 0 and 16388 for 1.
    const unsigned v = (((r >> 8) * (f >> 6)) >> 1) + 4;
    if (bit)
        range_encoder_normalize(enc, enc->low + (r - v), v);
    else
        range_encoder_normalize(enc, enc->low, r - v);
}

extern "C" void range_encode_q15(EcEncoder *enc, unsigned fl, unsigned fh, int s, int n) {
    const unsigned r    = enc->rng;
    const unsigned last = (unsigned)(n - 1);
    // Each symbol still to come reserves 4 units, so even a symbol of almost no probability keeps
    // a usable range.
    const unsigned v    = (((r >> 8) * (fh >> 6)) >> 1) + 4 * (last - (unsigned)s);
    if (fl < 32768) {
        const unsigned u = (((r >> 8) * (fl >> 6)) >> 1) + 4 * (last - (unsigned)s + 1);
        range_encoder_normalize(enc, enc->low + (r - u), u - v);
    } else {
        range_encoder_normalize(enc, enc->low, r - v);
    }
}

extern "C" void ryx_aom_range_encode_cdf_q15(EcEncoder *enc, int s, const uint16_t *icdf, int n) {
    range_encode_q15(enc, s > 0 ? icdf[s - 1] : 32768u, icdf[s], s, n);
}

extern "C" uint8_t *ryx_aom_range_encoder_done(EcEncoder *enc, uint32_t *nbytes) {
    if (enc->error)
        return NULL;
    const int      count = enc->cnt;
    const uint32_t k     = count > -10 ? (uint32_t)((count + 17) >> 3) : 0;
    if (enc->offs + k > enc->storage && !grow(enc, enc->offs + k, enc->offs)) {
        enc->error = -1;
        return NULL;
    }
    // The coarsest value inside the final interval that a decoder resolves
    // whatever bits follow.
    uint64_t e     = ((enc->low + 0x3FFF) & ~(uint64_t)0x3FFF) | 0x4000;
    int      shift = count + 16;
    uint64_t mask  = ((uint64_t)1 << shift) - 1;
    uint32_t at    = enc->offs;
    for (uint32_t i = 0; i < k; ++i, ++at) {
        const uint64_t v = e >> shift;
        enc->buf[at]     = (uint8_t)(v & 255);
        if (v & 256)
            propagate_carry_bytes(enc->buf, (int64_t)at - 1);
        e &= mask;
        mask >>= 8;
        shift -= 8;
    }
    *nbytes = enc->offs + k;
    return enc->buf;
}

extern "C" int ryx_aom_range_encoder_tell(const EcEncoder *enc) {
    // cnt gains one per shift and drops by 8 for each byte added to offs, so emitting bytes does
    // not change the sum.
    return enc->cnt + 8 * (int)enc->offs + 10;
}

extern "C" uint32_t range_tell_frac(uint32_t bits, uint32_t r) {
    uint32_t l = 0;
    for (int i = 0; i < 3; ++i) {
        // Each squaring yields one more binary digit of the range's logarithm. Range 0xC000 gives
        // the digits 1, 0, 0, so l is 4 and the result 8 * bits - 4.
        r              = (r * r) >> 15;
        const uint32_t b = r >> 16;
        l              = 2 * l + b;
        r >>= b;
    }
    return 8 * bits - l;
}

extern "C" uint32_t range_encoder_tell_frac(const EcEncoder *enc) {
    return range_tell_frac((uint32_t)ryx_aom_range_encoder_tell(enc), enc->rng);
}
