/* TestEntropyReader: a test-side reader of the range coder's bytes, the
 * inverse of the library's range encoder working on a 64-bit window, with
 * the thin reader layer the writer tests read through. CDFs are inverse
 * Q15 values (32768 minus the cumulative probability) ending in 0, then one
 * adaptation counter, as the library stores them. */
#ifndef RYX_TEST_ENTROPY_READER_H
#define RYX_TEST_ENTROPY_READER_H

#include <stddef.h>
#include <stdint.h>

namespace test_entropy_reader {

inline int get_msb(uint32_t n) {
    int log = 0;
    while (n >>= 1) ++log;
    return log;
}

struct EcDecoder {
    const uint8_t *start;
    int32_t        tell_offs; /* bookkeeping for the bit count */
    const uint8_t *end;
    const uint8_t *bptr;
    uint64_t       dif; /* the unread bits, inverted, most significant first */
    uint16_t       rng;
    int16_t        cnt;
};

struct AomReader {
    const uint8_t *buffer;
    const uint8_t *buffer_end;
    EcDecoder      ec;
    uint8_t        allow_update_cdf;
};

inline void ec_dec_refill(EcDecoder *dec) {
    int            s    = 40 - dec->cnt;
    const uint8_t *bptr = dec->bptr;
    uint64_t       dif  = dec->dif;
    int            cnt  = dec->cnt;
    for (; s >= 0 && bptr < dec->end; s -= 8, bptr++) {
        dif ^= (uint64_t)bptr[0] << s;
        cnt += 8;
    }
    if (bptr >= dec->end) {
        // Past the end the window reads as zero bytes.
        dec->tell_offs += 0x4000 - cnt;
        cnt = 0x4000;
    }
    dec->dif  = dif;
    dec->cnt  = (int16_t)cnt;
    dec->bptr = bptr;
}

inline void ec_dec_init(EcDecoder *dec, const uint8_t *buf, uint32_t storage) {
    dec->start = buf;
    // 15 bits of the first refill are the window the interval uses: a fresh
    // reader tells 1 bit, as a fresh encoder does.
    dec->tell_offs = -14;
    dec->end       = buf + storage;
    dec->bptr      = buf;
    dec->dif       = ((uint64_t)1 << 63) - 1;
    dec->rng       = 0x8000;
    dec->cnt       = -15;
    ec_dec_refill(dec);
}

inline int ec_dec_normalize(EcDecoder *dec, uint64_t dif, unsigned rng, int ret) {
    const int d = 15 - get_msb(rng);
    dec->cnt    = (int16_t)(dec->cnt - d);
    dec->dif    = ((dif + 1) << d) - 1; // shifts in ones
    dec->rng    = (uint16_t)(rng << d);
    if (dec->cnt < 0)
        ec_dec_refill(dec);
    return ret;
}

/* f: Q15 probability of a 1. */
inline int ec_decode_bool_q15(EcDecoder *dec, unsigned f) {
    uint64_t       dif = dec->dif;
    const unsigned r   = dec->rng;
    const uint32_t v   = ((r >> 8) * (uint32_t)(f >> 6) >> 1) + 4;
    const uint64_t vw  = (uint64_t)v << 48;
    unsigned       new_r;
    int            bit;
    if (dif < vw) {
        bit   = 1;
        new_r = v;
    } else {
        bit   = 0;
        new_r = r - v;
        dif -= vw;
    }
    return ec_dec_normalize(dec, dif, new_r, bit);
}

inline int ec_decode_cdf_q15(EcDecoder *dec, const uint16_t *icdf, int nsyms) {
    const uint64_t dif = dec->dif;
    const unsigned r   = dec->rng;
    const int      n   = nsyms - 1;
    const uint32_t c   = (uint32_t)(dif >> 48);
    unsigned       u, v = r;
    int            ret = -1;
    do {
        u = v;
        ++ret;
        v = ((r >> 8) * (uint32_t)(icdf[ret] >> 6) >> 1) + 4 * (uint32_t)(n - ret);
    } while (c < v);
    return ec_dec_normalize(dec, dif - ((uint64_t)v << 48), u - v, ret);
}

inline int32_t ec_dec_tell(const EcDecoder *dec) {
    return (int32_t)((dec->bptr - dec->start) * 8 - dec->cnt + dec->tell_offs);
}

inline uint32_t ec_tell_frac(uint32_t nbits, uint32_t r) {
    uint32_t l = 0;
    for (int i = 0; i < 3; ++i) {
        r                = (r * r) >> 15;
        const uint32_t b = r >> 16;
        l                = 2 * l + b;
        r >>= b;
    }
    return 8 * nbits - l;
}

inline uint32_t ec_dec_tell_frac(const EcDecoder *dec) { return ec_tell_frac((uint32_t)ec_dec_tell(dec), dec->rng); }

inline void reader_update_cdf(uint16_t *cdf, int8_t symbol, int nsymbs) {
    const int count = cdf[nsymbs];
    const int rate  = 4 + (count >> 4) + (nsymbs > 3 ? 1 : 0);
    for (int i = 0; i < nsymbs - 1; ++i) {
        if (i < symbol)
            cdf[i] = (uint16_t)(cdf[i] + ((32768 - cdf[i]) >> rate));
        else
            cdf[i] = (uint16_t)(cdf[i] - (cdf[i] >> rate));
    }
    if (count < 32)
        cdf[nsymbs] = (uint16_t)(count + 1);
}

/* 1 for a null buffer of non-zero size (the reader untouched), else 0. */
inline int aom_reader_init(AomReader *r, const uint8_t *buffer, size_t size) {
    if (size && !buffer)
        return 1;
    r->buffer     = buffer;
    r->buffer_end = buffer + size;
    ec_dec_init(&r->ec, buffer, (uint32_t)size);
    return 0;
}

inline uint32_t aom_reader_tell(const AomReader *r) { return (uint32_t)ec_dec_tell(&r->ec); }
inline uint32_t aom_reader_tell_frac(const AomReader *r) { return ec_dec_tell_frac(&r->ec); }
inline int      aom_reader_has_overflowed(const AomReader *r) {
    const uint32_t tell_bits  = aom_reader_tell(r);
    const uint32_t tell_bytes = (tell_bits + 7) >> 3;
    return tell_bytes > (uint32_t)(r->buffer_end - r->buffer);
}

/* prob: 8-bit probability of a 0. */
inline int aom_read_(AomReader *r, int prob) {
    const unsigned p = (0x7FFFFFu - ((unsigned)prob << 15) + (unsigned)prob) >> 8;
    return ec_decode_bool_q15(&r->ec, p);
}
inline int aom_read_bit_(AomReader *r) { return ec_decode_bool_q15(&r->ec, 0x4000); }
inline int aom_read_cdf_(AomReader *r, const uint16_t *cdf, int nsymbs) { return ec_decode_cdf_q15(&r->ec, cdf, nsymbs); }
inline int aom_read_literal_(AomReader *r, int bits) {
    uint32_t value = 0;
    for (int bit = bits - 1; bit >= 0; bit--) value |= (uint32_t)aom_read_bit_(r) << bit;
    return (int)value;
}
inline int aom_read_symbol_(AomReader *r, uint16_t *cdf, int nsymbs) {
    const int s = aom_read_cdf_(r, cdf, nsymbs);
    if (r->allow_update_cdf)
        reader_update_cdf(cdf, (int8_t)s, nsymbs);
    return s;
}

} // namespace test_entropy_reader

#endif
