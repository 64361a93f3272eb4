/*
 * SSE2 pixel utilities: the 32-bit fill, the join and split of 10-bit
 * samples and their 8-bit and 2-bit planes, the average of two 10-bit
 * predictions into 8 bits, the 16-bit residual, the 8x8 Hadamard transform
 * and the plain memory copy. Each writes exactly what its scalar kernel
 * writes, for every size: the columns past the last multiple of 4 go to the
 * scalar kernel. All loads and stores are unaligned.
 */
#include <emmintrin.h>
#include <string.h>

#include "base/mem_utils.h"
#include "dsp/pack_unpack.h"
#include "dsp/residual.h"
#include "transform/hadamard.h"
#include "transform/hadamard_lanes.h"

namespace {

inline __m128i load4(const void *p) {
    int32_t v;
    memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}
inline void store4(void *p, __m128i v) {
    const int32_t x = _mm_cvtsi128_si32(v);
    memcpy(p, &x, 4);
}
inline __m128i load8(const void *p) { return _mm_loadl_epi64(static_cast<const __m128i *>(p)); }
inline void    store8(void *p, __m128i v) { _mm_storel_epi64(static_cast<__m128i *>(p), v); }
inline __m128i load16(const void *p) { return _mm_loadu_si128(static_cast<const __m128i *>(p)); }
inline void    store16(void *p, __m128i v) { _mm_storeu_si128(static_cast<__m128i *>(p), v); }

/* Calls op.cols<N>(y, x) over the first (width & ~3) columns of every row in
 * steps of 16, 8 and 4; the usual widths get their own unrolled loops. */
template <uint32_t W, class Op> inline void walk_columns(uint32_t width, uint32_t height, Op &op) {
    const uint32_t w4 = (W ? W : width) & ~3u;
    for (uint32_t y = 0; y < height; ++y) {
        uint32_t x = 0;
        for (; x + 16 <= w4; x += 16) op.template cols<16>(y, x);
        if (x + 8 <= w4) {
            op.template cols<8>(y, x);
            x += 8;
        }
        if (x + 4 <= w4)
            op.template cols<4>(y, x);
    }
}

template <class Op> inline void walk_block(uint32_t width, uint32_t height, Op &op) {
    switch (width) {
    case 4: walk_columns<4>(width, height, op); break;
    case 8: walk_columns<8>(width, height, op); break;
    case 16: walk_columns<16>(width, height, op); break;
    case 32: walk_columns<32>(width, height, op); break;
    case 64: walk_columns<64>(width, height, op); break;
    default: walk_columns<0>(width, height, op); break;
    }
}

/* (8-bit sample << 2) | (2-bit byte >> 6): the two bytes interleaved into a
 * word, 2-bit byte low, then a logical shift by 6. */
struct Join {
    const uint8_t *in8, *in2b;
    uint16_t      *out;
    uint32_t       s8, s2b, so;

    static __m128i join(__m128i lsb, __m128i msb, bool high) {
        return _mm_srli_epi16(high ? _mm_unpackhi_epi8(lsb, msb) : _mm_unpacklo_epi8(lsb, msb), 6);
    }
    template <int N> void cols(uint32_t y, uint32_t x) {
        const uint8_t *m = in8 + (size_t)y * s8 + x, *l = in2b + (size_t)y * s2b + x;
        uint16_t      *o = out + (size_t)y * so + x;
        if (N == 16) {
            const __m128i mv = load16(m), lv = load16(l);
            store16(o, join(lv, mv, false));
            store16(o + 8, join(lv, mv, true));
        } else if (N == 8) {
            store16(o, join(load8(l), load8(m), false));
        } else {
            store8(o, join(load4(l), load4(m), false));
        }
    }
};

/* (x >> 2) & 0xFF and (x & 3) << 6, narrowed by unsigned saturation, which
 * never changes them. */
struct Split {
    const uint16_t *in;
    uint8_t        *out8, *out2b;
    uint32_t        si, s8, s2b;

    static __m128i msb(__m128i v) { return _mm_and_si128(_mm_srli_epi16(v, 2), _mm_set1_epi16(0xFF)); }
    static __m128i lsb(__m128i v) { return _mm_slli_epi16(_mm_and_si128(v, _mm_set1_epi16(3)), 6); }
    template <int N> void cols(uint32_t y, uint32_t x) {
        const uint16_t *i  = in + (size_t)y * si + x;
        uint8_t        *o8 = out8 + (size_t)y * s8 + x;
        uint8_t        *o2 = out2b ? out2b + (size_t)y * s2b + x : nullptr;
        if (N == 16) {
            const __m128i a = load16(i), b = load16(i + 8);
            store16(o8, _mm_packus_epi16(msb(a), msb(b)));
            if (o2)
                store16(o2, _mm_packus_epi16(lsb(a), lsb(b)));
        } else if (N == 8) {
            const __m128i a = load16(i);
            store8(o8, _mm_packus_epi16(msb(a), msb(a)));
            if (o2)
                store8(o2, _mm_packus_epi16(lsb(a), lsb(a)));
        } else {
            const __m128i a = load8(i);
            store4(o8, _mm_packus_epi16(msb(a), msb(a)));
            if (o2)
                store4(o2, _mm_packus_epi16(lsb(a), lsb(a)));
        }
    }
};

/* Rounded average of ((x >> 2) & 0xFF) of both predictions: the low byte of
 * the shifted sample, as the scalar kernel takes it, for every 16-bit input. */
struct UnpackAvg {
    const uint16_t *r0, *r1;
    uint8_t        *dst;
    uint32_t        s0, s1, sd;

    static __m128i avg(__m128i a0, __m128i a1, __m128i b0, __m128i b1) {
        return _mm_avg_epu8(_mm_packus_epi16(Split::msb(a0), Split::msb(a1)),
                            _mm_packus_epi16(Split::msb(b0), Split::msb(b1)));
    }
    template <int N> void cols(uint32_t y, uint32_t x) {
        const uint16_t *a = r0 + (size_t)y * s0 + x, *b = r1 + (size_t)y * s1 + x;
        uint8_t        *d = dst + (size_t)y * sd + x;
        if (N == 16) {
            store16(d, avg(load16(a), load16(a + 8), load16(b), load16(b + 8)));
        } else if (N == 8) {
            const __m128i av = load16(a), bv = load16(b);
            store8(d, avg(av, av, bv, bv));
        } else {
            const __m128i av = load8(a), bv = load8(b);
            store4(d, avg(av, av, bv, bv));
        }
    }
};

/* source - prediction with 16-bit wrap-around. */
struct Residual16 {
    const uint16_t *src, *pred;
    int16_t        *res;
    uint32_t        ss, sp, sr;

    template <int N> void cols(uint32_t y, uint32_t x) {
        const uint16_t *s = src + (size_t)y * ss + x, *p = pred + (size_t)y * sp + x;
        int16_t        *r = res + (size_t)y * sr + x;
        if (N == 16) {
            store16(r, _mm_sub_epi16(load16(s), load16(p)));
            store16(r + 8, _mm_sub_epi16(load16(s + 8), load16(p + 8)));
        } else if (N == 8) {
            store16(r, _mm_sub_epi16(load16(s), load16(p)));
        } else {
            store8(r, _mm_sub_epi16(load8(s), load8(p)));
        }
    }
};

/* The 16-bit operations of the 8x8 Hadamard passes. */
struct HadamardLanes {
    using V = __m128i;
    static V add(V a, V b) { return _mm_add_epi16(a, b); }
    static V sub(V a, V b) { return _mm_sub_epi16(a, b); }
    static V unpacklo16(V a, V b) { return _mm_unpacklo_epi16(a, b); }
    static V unpackhi16(V a, V b) { return _mm_unpackhi_epi16(a, b); }
    static V unpacklo32(V a, V b) { return _mm_unpacklo_epi32(a, b); }
    static V unpackhi32(V a, V b) { return _mm_unpackhi_epi32(a, b); }
    static V unpacklo64(V a, V b) { return _mm_unpacklo_epi64(a, b); }
    static V unpackhi64(V a, V b) { return _mm_unpackhi_epi64(a, b); }
};

/* Eight 16-bit values as eight sign-extended 32-bit coefficients. */
void store_widened_coeffs_sse2(int32_t *coeff, __m128i v) {
    store16(coeff, _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16));
    store16(coeff + 4, _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16));
}

void hadamard_8x8_core_sse2(const int16_t *src, ptrdiff_t stride, int32_t *coeff) {
    __m128i v[8];
    for (int r = 0; r < 8; ++r) v[r] = load16(src + r * stride);
    hadamard_8x8_rows<HadamardLanes>(v);
    for (int i = 0; i < 8; ++i) store_widened_coeffs_sse2(coeff + 8 * i, v[i]);
}

} // namespace

extern "C" void ryx_initialize_buffer_32bits_sse2(uint32_t *buffer, uint32_t groups_of_128, uint32_t extra_words,
                                                  uint32_t value) {
    const __m128i v = _mm_set1_epi32((int32_t)value);
    // Any count of further words, as the scalar kernel writes them.
    const size_t n = 4 * (size_t)groups_of_128 + extra_words;
    size_t       i = 0;
    for (; i + 16 <= n; i += 16) {
        store16(buffer + i, v);
        store16(buffer + i + 4, v);
        store16(buffer + i + 8, v);
        store16(buffer + i + 12, v);
    }
    for (; i + 4 <= n; i += 4) store16(buffer + i, v);
    if (i + 2 <= n) {
        store8(buffer + i, v);
        i += 2;
    }
    if (i < n)
        store4(buffer + i, v);
}

extern "C" void ryx_enc_msb_pack2d_sse2_intrin(const uint8_t *in8, uint32_t in8_stride, const uint8_t *in2b,
                                               uint16_t *out16, uint32_t in2b_stride, uint32_t out_stride,
                                               uint32_t width, uint32_t height) {
    Join op{in8, in2b, out16, in8_stride, in2b_stride, out_stride};
    walk_block(width, height, op);
    const uint32_t x = width & ~3u;
    if (x < width)
        ryx_pack2d_16_bit_src_mul4_c(in8 + x, in8_stride, in2b + x, out16 + x, in2b_stride, out_stride, width - x,
                                     height);
}

extern "C" void ryx_enc_msb_un_pack2d_sse2_intrin(const uint16_t *in16, uint32_t in_stride, uint8_t *out8,
                                                  uint8_t *out2b, uint32_t out8_stride, uint32_t out2b_stride,
                                                  uint32_t width, uint32_t height) {
    Split op{in16, out8, out2b, in_stride, out8_stride, out2b_stride};
    walk_block(width, height, op);
    const uint32_t x = width & ~3u;
    if (x < width)
        ryx_aom_un_pack2d_16_bit_src_mul4_c(in16 + x, in_stride, out8 + x, out2b ? out2b + x : nullptr,
                                            out8_stride, out2b_stride, width - x, height);
}

extern "C" void ryx_unpack_avg_sse2(const uint16_t *ref0, uint32_t ref0_stride, const uint16_t *ref1,
                                    uint32_t ref1_stride, uint8_t *dst, uint32_t dst_stride, uint32_t width,
                                    uint32_t height) {
    UnpackAvg op{ref0, ref1, dst, ref0_stride, ref1_stride, dst_stride};
    walk_block(width, height, op);
    const uint32_t x = width & ~3u;
    if (x < width)
        ryx_unpack_avg_c(ref0 + x, ref0_stride, ref1 + x, ref1_stride, dst + x, dst_stride, width - x, height);
}

extern "C" void ryx_residual_kernel16bit_sse2(const uint16_t *input, uint32_t input_stride, const uint16_t *pred,
                                              uint32_t pred_stride, int16_t *residual, uint32_t residual_stride,
                                              uint32_t width, uint32_t height) {
    Residual16 op{input, pred, residual, input_stride, pred_stride, residual_stride};
    walk_block(width, height, op);
    const uint32_t x = width & ~3u;
    if (x < width)
        ryx_residual_kernel16bit_c(input + x, input_stride, pred + x, pred_stride, residual + x, residual_stride,
                                   width - x, height);
}

extern "C" void ryx_aom_hadamard_8x8_sse2(const int16_t *src_diff, ptrdiff_t src_stride, int32_t *coeff) {
    hadamard_8x8_core_sse2(src_diff, src_stride, coeff);
}

/* Source and destination do not overlap, so a byte written twice gets the
 * same value both times: the first and last 16 bytes are copied unaligned
 * and the blocks between them with 16-byte aligned stores, since stores
 * that split cache lines would cost more than the copy itself. Sizes below
 * 16 take two overlapping moves of the largest fitting size. */
extern "C" void *ryx_memcpy_sse2(void *dst, const void *src, size_t size) {
    uint8_t       *d = static_cast<uint8_t *>(dst);
    const uint8_t *s = static_cast<const uint8_t *>(src);
    if (size >= 16) {
        store16(d, load16(s));
        size_t i = 16 - (reinterpret_cast<uintptr_t>(d) & 15);
        for (; i + 64 <= size; i += 64) {
            const __m128i a = load16(s + i), b = load16(s + i + 16), c = load16(s + i + 32), e = load16(s + i + 48);
            _mm_store_si128(reinterpret_cast<__m128i *>(d + i), a);
            _mm_store_si128(reinterpret_cast<__m128i *>(d + i + 16), b);
            _mm_store_si128(reinterpret_cast<__m128i *>(d + i + 32), c);
            _mm_store_si128(reinterpret_cast<__m128i *>(d + i + 48), e);
        }
        for (; i + 16 <= size; i += 16) _mm_store_si128(reinterpret_cast<__m128i *>(d + i), load16(s + i));
        if (i < size)
            store16(d + size - 16, load16(s + size - 16));
    } else if (size >= 8) {
        const __m128i head = load8(s), tail = load8(s + size - 8);
        store8(d, head);
        store8(d + size - 8, tail);
    } else if (size >= 4) {
        const __m128i head = load4(s), tail = load4(s + size - 4);
        store4(d, head);
        store4(d + size - 4, tail);
    } else if (size >= 2) {
        uint16_t head, tail;
        memcpy(&head, s, 2);
        memcpy(&tail, s + size - 2, 2);
        memcpy(d, &head, 2);
        memcpy(d + size - 2, &tail, 2);
    } else if (size) {
        d[0] = s[0];
    }
    return dst;
}
