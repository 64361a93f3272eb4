/*
 * AVX-512 sums of absolute differences of 64- and 128-wide blocks: the
 * fixed-size block SADs, the 128-wide four-reference SADs and the free-size
 * kernel, which takes widths 64 and 128 itself (one 64-byte vpsadbw per row
 * half, every height) and hands the narrower widths with routines of their
 * own to the AVX2 routines, any other width to the scalar kernel. Sums of
 * at most 8 x 255 per 64-bit lane are added in 32-bit lanes: exact for
 * every block up to 128x128. Loads read exactly the block's bytes.
 */
#include <immintrin.h>

#include "dsp/sad.h"

namespace {

inline __m512i load64(const uint8_t *p) { return _mm512_loadu_si512(reinterpret_cast<const void *>(p)); }

/* Each 64-bit lane holds a 32-bit partial sum; the lanes are added once per
 * block, through memory (the compiler's lane-extraction intrinsics trip its
 * uninitialised-value warning). */
inline uint32_t reduce(__m512i acc) {
    alignas(64) uint64_t lanes[8];
    _mm512_store_si512(reinterpret_cast<void *>(lanes), acc);
    uint32_t sum = 0;
    for (uint64_t l : lanes) sum += (uint32_t)l;
    return sum;
}

/* acc[i] += SAD of `h` rows of W (64 or 128) columns against reference i. */
template <uint32_t W, int N>
inline void sad_rows(const uint8_t *src, size_t ss, const uint8_t *const *ref, size_t rs, uint32_t h, __m512i *acc) {
    for (int i = 0; i < N; ++i) acc[i] = _mm512_setzero_si512();
    size_t off = 0;
    for (uint32_t y = 0; y < h; ++y, src += ss, off += rs)
        for (uint32_t x = 0; x < W; x += 64) {
            const __m512i s = load64(src + x);
            for (int i = 0; i < N; ++i) acc[i] = _mm512_add_epi32(acc[i], _mm512_sad_epu8(s, load64(ref[i] + off + x)));
        }
}

template <uint32_t W> uint32_t sad_wxn(const uint8_t *src, uint32_t ss, const uint8_t *ref, uint32_t rs, uint32_t h) {
    __m512i acc;
    sad_rows<W, 1>(src, ss, &ref, rs, h, &acc);
    return reduce(acc);
}

template <uint32_t W, uint32_t H>
uint32_t sad_fixed(const uint8_t *src, int32_t src_stride, const uint8_t *ref, int32_t ref_stride) {
    return sad_wxn<W>(src, (uint32_t)src_stride, ref, (uint32_t)ref_stride, H);
}

template <uint32_t H>
void sad_128x4d(const uint8_t *src, int32_t src_stride, const uint8_t *const ref_array[4], int32_t ref_stride,
                uint32_t sad_array[4]) {
    __m512i acc[4];
    sad_rows<128, 4>(src, (uint32_t)src_stride, ref_array, (uint32_t)ref_stride, H, acc);
    for (int i = 0; i < 4; ++i) sad_array[i] = reduce(acc[i]);
}

} // namespace

#define RYX_SAD_AVX512(w, h)                                                                                 \
    extern "C" uint32_t ryx_aom_sad##w##x##h##_avx512(const uint8_t *src, int32_t src_stride,                 \
                                                      const uint8_t *ref, int32_t ref_stride) {              \
        return sad_fixed<w, h>(src, src_stride, ref, ref_stride);                                            \
    }
RYX_SAD_AVX512_SIZES(RYX_SAD_AVX512)
#undef RYX_SAD_AVX512

extern "C" void ryx_aom_sad128x64x4d_avx512(const uint8_t *src, int32_t src_stride, const uint8_t *const ref_array[4],
                                            int32_t ref_stride, uint32_t sad_array[4]) {
    sad_128x4d<64>(src, src_stride, ref_array, ref_stride, sad_array);
}
extern "C" void ryx_aom_sad128x128x4d_avx512(const uint8_t *src, int32_t src_stride,
                                             const uint8_t *const ref_array[4], int32_t ref_stride,
                                             uint32_t sad_array[4]) {
    sad_128x4d<128>(src, src_stride, ref_array, ref_stride, sad_array);
}

extern "C" uint32_t ryx_nxm_sad_kernel_avx512(const uint8_t *src, uint32_t src_stride, const uint8_t *ref,
                                              uint32_t ref_stride, uint32_t height, uint32_t width) {
    switch (width) {
    case 4: return sad_4xn_avx2(src, src_stride, ref, ref_stride, height);
    case 8: return sad_8xn_avx2(src, src_stride, ref, ref_stride, height);
    case 16: return sad_16xn_avx2(src, src_stride, ref, ref_stride, height);
    case 24: return sad_24xn_avx2(src, src_stride, ref, ref_stride, height);
    case 32: return sad_32xn_avx2(src, src_stride, ref, ref_stride, height);
    case 40: return sad_40xn_avx2(src, src_stride, ref, ref_stride, height);
    case 48: return sad_48xn_avx2(src, src_stride, ref, ref_stride, height);
    case 56: return sad_56xn_avx2(src, src_stride, ref, ref_stride, height);
    case 64: return sad_wxn<64>(src, src_stride, ref, ref_stride, height);
    case 128: return sad_wxn<128>(src, src_stride, ref, ref_stride, height);
    default: return ryx_nxm_sad_kernel_c(src, src_stride, ref, ref_stride, height, width);
    }
}
