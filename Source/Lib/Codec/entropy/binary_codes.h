/*
 * The binary codes shared by the uncompressed-header writer, the symbol
 * writer and their bit counters, over a sink with put(value, n) that takes
 * the n low bits of value, most significant first.
 */
#ifndef RYX_BINARY_CODES_H
#define RYX_BINARY_CODES_H

#include <stdint.h>

#include "common/block_geometry.h"

namespace ryx_codes {

template <class Sink> void code_uniform(Sink &sink, uint32_t n, uint32_t v) {
    if (n <= 1)
        return;
    const int      l = (int32_t)ryx_log2f_c(n - 1) + 1;
    const uint32_t m = (1u << l) - n;
    if (v < m) {
        sink.put(v, l - 1);
    } else {
        sink.put(m + ((v - m) >> 1), l - 1);
        sink.put((v - m) & 1, 1);
    }
}

template <class Sink> void code_subexp(Sink &sink, uint32_t n, uint32_t k, uint32_t v) {
    uint32_t mk = 0;
    for (uint32_t i = 0;; ++i) {
        const uint32_t b = i ? k + i - 1 : k;
        const uint32_t a = 1u << b;
        if (mk + 3 * a >= n) {
            code_uniform(sink, n - mk, v - mk);
            return;
        }
        const uint32_t more = v >= mk + a;
        sink.put(more, 1);
        if (!more) {
            sink.put(v - mk, (int)b);
            return;
        }
        mk += a;
    }
}

/* v folded around the reference r so that values near r get short codes. */
inline uint32_t recenter(uint32_t n, uint32_t r, uint32_t v) {
    if (2 * r > n) {
        r = n - 1 - r;
        v = n - 1 - v;
    }
    if (v > 2 * r)
        return v;
    return v >= r ? 2 * (v - r) : 2 * (r - v) - 1;
}


} // namespace ryx_codes

#endif
