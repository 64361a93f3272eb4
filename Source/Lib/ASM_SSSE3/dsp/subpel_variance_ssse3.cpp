#include "dsp/variance.h"
#include "dsp/variance_rows.h"
#include "dsp/variance_rows_sse.h"

namespace {

inline __m128i load_8x2(const uint8_t *p, ptrdiff_t stride) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i *)p), _mm_loadl_epi64((const __m128i *)(p + stride)));
}

/* Source and reference bytes interleaved and multiplied by (+1, -1) give
 * eight exact differences per multiply-add. Widths 4 and 8 take two rows
 * per step, wider blocks one row of 16-byte loads. */
struct Acc : SseSums {
    template <int W> static constexpr int rows() { return W <= 8 ? 2 : 1; }

    template <bool kSum> void add_pairs(__m128i pairs) {
        add_diff<kSum>(_mm_maddubs_epi16(pairs, _mm_set1_epi16((int16_t)0xFF01)));
    }
    template <bool kSum> void add16(__m128i s, __m128i r) {
        add_pairs<kSum>(_mm_unpacklo_epi8(s, r));
        add_pairs<kSum>(_mm_unpackhi_epi8(s, r));
    }
    template <int W, bool kSum> void step(const uint8_t *src, ptrdiff_t ss, const uint8_t *ref, ptrdiff_t rs) {
        static_assert(W == 4 || W == 8 || W % 16 == 0, "widths of whole vectors");
        if (W == 4) {
            add_pairs<kSum>(_mm_unpacklo_epi8(load_4x2(src, ss), load_4x2(ref, rs)));
        } else if (W == 8) {
            add16<kSum>(load_8x2(src, ss), load_8x2(ref, rs));
        } else {
            for (int x = 0; x < W; x += 16)
                add16<kSum>(_mm_loadu_si128((const __m128i *)(src + x)), _mm_loadu_si128((const __m128i *)(ref + x)));
        }
    }
};

} // namespace

#define RYX_DEFINE_SUBPEL_VARIANCE_SSSE3(w, h)                                                                    \
    extern "C" uint32_t ryx_aom_sub_pixel_variance##w##x##h##_ssse3(const uint8_t *src, int32_t src_stride,       \
                                                                    int32_t xoffset, int32_t yoffset,            \
                                                                    const uint8_t *ref, int32_t ref_stride,      \
                                                                    uint32_t *sse) {                             \
        return ryx::variance_rows::subpel_variance<Acc, HalvedTapBlend, w, h>(src, src_stride, xoffset, yoffset, ref,      \
                                                                     ref_stride, sse);                           \
    }
RYX_DSP_BLOCK_SIZES(RYX_DEFINE_SUBPEL_VARIANCE_SSSE3)
#undef RYX_DEFINE_SUBPEL_VARIANCE_SSSE3
