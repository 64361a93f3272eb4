/*
 * AVX2 inverse transform and add of 16-bit samples: the shared driver on
 * eight 32-bit lanes, sizes with a 4-sample side on the four-lane one. Blocks
 * it does not serve (bit depths other than 8 and 10, 64-point identities) go to the scalar kernels.
 *
 * The size entries the kernel table installs hand 10-bit blocks to the
 * instruction-level entries (inv_txfm_highbd_avx2.asm) with the coefficients
 * rewritten column by column: types 0..11 at 4x4 to 16x16 (all sixteen at
 * 8x16 and 16x8), DCT_DCT at the sizes with a side of 32 or 64 and IDTX at
 * 8x32 to 32x32; every other block takes the intrinsics path.
 */
#include <immintrin.h>
#include <string.h>

#include "transform/inv_transforms.h"
#include "transform/inv_txfm_hbd_driver.h"
#include "transform/inv_txfm_hbd_ops_sse41.h"
#include "../../ASM_X86/transform/inv_txfm_highbd_avx2.h"

namespace {

struct Avx2 {
    using V                = __m256i;
    static constexpr int L = 8;
    static V zero() { return _mm256_setzero_si256(); }
    static V set1(int x) { return _mm256_set1_epi32(x); }
    static V load(const int32_t *p) { return _mm256_loadu_si256((const __m256i *)p); }
    static void store(int32_t *p, V v) { _mm256_storeu_si256((__m256i *)p, v); }
    static V add(V a, V b) { return _mm256_add_epi32(a, b); }
    static V sub(V a, V b) { return _mm256_sub_epi32(a, b); }
    static V mul(V a, V b) { return _mm256_mullo_epi32(a, b); }
    template <int K> static V srai(V a) { return _mm256_srai_epi32(a, K); }
    static V min(V a, V b) { return _mm256_min_epi32(a, b); }
    static V max(V a, V b) { return _mm256_max_epi32(a, b); }
    static bool is_zero(V a) { return _mm256_testz_si256(a, a) != 0; }
    static void transpose(const V *in, V *out) {
        __m256i a[8], b[8];
        for (int i = 0; i < 4; ++i) {
            a[2 * i]     = _mm256_unpacklo_epi32(in[2 * i], in[2 * i + 1]);
            a[2 * i + 1] = _mm256_unpackhi_epi32(in[2 * i], in[2 * i + 1]);
        }
        for (int i = 0; i < 2; ++i) {
            b[4 * i + 0] = _mm256_unpacklo_epi64(a[4 * i + 0], a[4 * i + 2]);
            b[4 * i + 1] = _mm256_unpackhi_epi64(a[4 * i + 0], a[4 * i + 2]);
            b[4 * i + 2] = _mm256_unpacklo_epi64(a[4 * i + 1], a[4 * i + 3]);
            b[4 * i + 3] = _mm256_unpackhi_epi64(a[4 * i + 1], a[4 * i + 3]);
        }
        for (int i = 0; i < 4; ++i) {
            out[i]     = _mm256_permute2x128_si256(b[i], b[4 + i], 0x20);
            out[i + 4] = _mm256_permute2x128_si256(b[i], b[4 + i], 0x31);
        }
    }
    static V load_px(const uint16_t *p) { return _mm256_cvtepu16_epi32(_mm_loadu_si128((const __m128i *)p)); }
    static void store_px(uint16_t *p, V v) {
        const __m128i lo = _mm256_castsi256_si128(v), hi = _mm256_extracti128_si256(v, 1);
        _mm_storeu_si128((__m128i *)p, _mm_packus_epi32(lo, hi));
    }
};
using Drv  = ryx_inv_hbd::Driver<Avx2>;
using Drv4 = ryx_inv_hbd::Driver<Sse41>;

} // namespace

void ryx_av1_highbd_inv_txfm2d_add_avx2(const int32_t *input, const uint16_t *output_r, int32_t stride_r,
                                        uint16_t *output_w, int32_t stride_w, TxfmType tx_type, TxSize tx_size,
                                        int32_t bd) {
    if ((unsigned)tx_size < TX_SIZES_ALL && (Tx_Width[tx_size] == 4 || Tx_Height[tx_size] == 4))
        Drv4::add(input, output_r, stride_r, output_w, stride_w, tx_type, tx_size, bd);
    else
        Drv::add(input, output_r, stride_r, output_w, stride_w, tx_type, tx_size, bd);
}

#define RYX_INV_HBD_NAME(s) ryx_av1_inv_txfm2d_add_##s##_avx2_intrin
#define RYX_INV_HBD_LEVEL_FN ryx_av1_highbd_inv_txfm2d_add_avx2
RYX_INV_TXFM_HBD_LEVEL_ENTRIES()
RYX_DEFINE_INV_HBD_SQUARE(4x4, TX_4X4)
RYX_INV_TXFM_SHORT_SIZES(RYX_DEFINE_INV_HBD_SHORT)
#undef RYX_INV_HBD_NAME

/* ---- the instruction-level entries ---- */

#define RYX_HBD10_ENTRY(t, s) ryx_av1_highbd_10_inv_txfm_add_##t##_##s##_avx2,
#define RYX_HBD10_SELECTOR(s)                                                                                   \
    void ryx_av1_highbd_10_inv_txfm_add_##s##_avx2(int32_t *coeff, uint16_t *dst, int32_t stride, uint8_t tx_type, \
                                                   int32_t eob, int32_t bd) {                                   \
        static const HighbdInvTxfmEntry kEntries[16] = {RYX_LOWBD_INV_TYPES_16(RYX_HBD10_ENTRY, s)};            \
        if (tx_type < 16)                                                                                       \
            kEntries[tx_type](dst, stride, coeff, eob, bd);                                                     \
    }
RYX_HBD10_SELECTOR(8x16)
RYX_HBD10_SELECTOR(16x8)
#undef RYX_HBD10_SELECTOR

namespace {

/* The entries of the types 0..11 of the sizes whose targets stop there. */
#define RYX_HBD10_TABLE(s) {RYX_LOWBD_INV_TYPES_12(RYX_HBD10_ENTRY, s)}
const HighbdInvTxfmEntry kHbd10_4x4[12] = RYX_HBD10_TABLE(4x4), kHbd10_4x8[12] = RYX_HBD10_TABLE(4x8),
                         kHbd10_8x4[12] = RYX_HBD10_TABLE(8x4), kHbd10_8x8[12] = RYX_HBD10_TABLE(8x8),
                         kHbd10_4x16[12] = RYX_HBD10_TABLE(4x16), kHbd10_16x4[12] = RYX_HBD10_TABLE(16x4),
                         kHbd10_16x16[12] = RYX_HBD10_TABLE(16x16);
#undef RYX_HBD10_TABLE

/* The coded min(W, 32) x min(H, 32) row-major coefficients column by column
 * into out (x * min(H, 32) + y),
 * clamped as the scalar kernel clamps its row inputs (to 18 bits, to 20
 * before the rect scaling of the 2:1 sizes, after which the entries clamp to
 * 18), and the prediction rows into the destination when the two differ. */
void prepare_block(const int32_t *input, const uint16_t *output_r, int32_t stride_r, uint16_t *output_w,
                   int32_t stride_w, TxSize tx_size, int32_t *out) {
    const int     w = Tx_Width[tx_size], h = Tx_Height[tx_size], cw = w < 32 ? w : 32, ch = h < 32 ? h : 32;
    const int32_t bound = w == 2 * h || h == 2 * w ? (1 << 19) : (1 << 17);
    if (cw >= 8 && ch >= 8) {
        // 8x8 tiles: eight rows clamped, transposed into eight column pieces.
        const __m256i lo = _mm256_set1_epi32(-bound), hi = _mm256_set1_epi32(bound - 1);
        for (int y0 = 0; y0 < ch; y0 += 8)
            for (int x0 = 0; x0 < cw; x0 += 8) {
                __m256i in[8], t[8];
                for (int i = 0; i < 8; ++i)
                    in[i] = _mm256_min_epi32(_mm256_max_epi32(Avx2::load(input + (y0 + i) * cw + x0), lo), hi);
                Avx2::transpose(in, t);
                for (int j = 0; j < 8; ++j) Avx2::store(out + (x0 + j) * ch + y0, t[j]);
            }
    } else {
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x) {
                const int32_t v = input[y * cw + x];
                out[x * ch + y] = v < -bound ? -bound : v > bound - 1 ? bound - 1 : v;
            }
    }
    if (output_r != output_w)
        for (int y = 0; y < h; ++y) memcpy(output_w + y * stride_w, output_r + y * stride_r, sizeof(*output_w) * w);
}

/* A 10-bit block of types 0..11 through the entry of its type and size with
 * the whole block transformed; true when the entry took it. */
bool run_hbd10(const HighbdInvTxfmEntry *entries, const int32_t *input, uint16_t *output_r, int32_t stride_r,
               uint16_t *output_w, int32_t stride_w, TxfmType tx_type, TxSize tx_size, int32_t bd) {
    if (bd != 10 || (unsigned)tx_type >= 12)
        return false;
    const int           w = Tx_Width[tx_size], h = Tx_Height[tx_size];
    alignas(32) int32_t coeff[16 * 16];
    prepare_block(input, output_r, stride_r, output_w, stride_w, tx_size, coeff);
    entries[tx_type](output_w, 2 * (ptrdiff_t)stride_w, coeff, w * h - 1, bd);
    return true;
}

/* 8x16 and 16x8 at 10 bits, every type, through the selector with the end
 * of block as a scan position (a count of 0 meaning the whole block). */
bool run_hbd10_rect(const int32_t *input, uint16_t *output_r, int32_t stride_r, uint16_t *output_w, int32_t stride_w,
                    TxfmType tx_type, TxSize tx_size, int32_t eob, int32_t bd) {
    if (bd != 10 || (unsigned)tx_type >= TX_TYPES)
        return false;
    const int           w = Tx_Width[tx_size], h = Tx_Height[tx_size];
    alignas(32) int32_t coeff[8 * 16];
    prepare_block(input, output_r, stride_r, output_w, stride_w, tx_size, coeff);
    const int32_t pos = eob > 0 ? eob - 1 : w * h - 1;
    if (tx_size == TX_8X16)
        ryx_av1_highbd_10_inv_txfm_add_8x16_avx2(coeff, output_w, 2 * stride_w, (uint8_t)tx_type, pos, bd);
    else
        ryx_av1_highbd_10_inv_txfm_add_16x8_avx2(coeff, output_w, 2 * stride_w, (uint8_t)tx_type, pos, bd);
    return true;
}

/* The DCT_DCT entry of a size with a side of 32 or 64 (type 0), or its IDTX
 * one (type 9, sides of at most 32). */
HighbdInvTxfmEntry large_entry(TxSize s, TxfmType t) {
#define RYX_HBD10_LARGE(t, s) ryx_av1_highbd_10_inv_txfm_add_##t##_##s##_avx2
    static const HighbdInvTxfmEntry kDct[TX_SIZES_ALL] = {
        nullptr, nullptr, nullptr, RYX_HBD10_LARGE(dct_dct, 32x32), RYX_HBD10_LARGE(dct_dct, 64x64), nullptr, nullptr,
        nullptr, nullptr, RYX_HBD10_LARGE(dct_dct, 16x32), RYX_HBD10_LARGE(dct_dct, 32x16),
        RYX_HBD10_LARGE(dct_dct, 32x64), RYX_HBD10_LARGE(dct_dct, 64x32), nullptr, nullptr,
        RYX_HBD10_LARGE(dct_dct, 8x32), RYX_HBD10_LARGE(dct_dct, 32x8), RYX_HBD10_LARGE(dct_dct, 16x64),
        RYX_HBD10_LARGE(dct_dct, 64x16)};
    static const HighbdInvTxfmEntry kIdtx[TX_SIZES_ALL] = {
        nullptr, nullptr, nullptr, RYX_HBD10_LARGE(idtx, 32x32), nullptr, nullptr, nullptr, nullptr, nullptr,
        RYX_HBD10_LARGE(idtx, 16x32), RYX_HBD10_LARGE(idtx, 32x16), nullptr, nullptr, nullptr, nullptr,
        RYX_HBD10_LARGE(idtx, 8x32), RYX_HBD10_LARGE(idtx, 32x8), nullptr, nullptr};
#undef RYX_HBD10_LARGE
    return t == DCT_DCT ? kDct[s] : t == IDTX ? kIdtx[s] : nullptr;
}

/* A 10-bit DCT_DCT or IDTX block of a size with a side of 32 or 64 through
 * its entry, the end of block as a scan position (a count of 0 meaning the
 * whole block); true when the entry took it. */
bool run_hbd10_large(const int32_t *input, uint16_t *output_r, int32_t stride_r, uint16_t *output_w,
                     int32_t stride_w, TxfmType tx_type, TxSize tx_size, int32_t eob, int32_t bd) {
    const HighbdInvTxfmEntry entry = bd == 10 ? large_entry(tx_size, tx_type) : nullptr;
    if (!entry)
        return false;
    alignas(32) int32_t coeff[32 * 32];
    prepare_block(input, output_r, stride_r, output_w, stride_w, tx_size, coeff);
    const int n = coded_tx_width(tx_size) * coded_tx_height(tx_size);
    entry(output_w, 2 * (ptrdiff_t)stride_w, coeff, eob > 0 && eob <= n ? eob - 1 : n - 1, bd);
    return true;
}

} // namespace
#undef RYX_HBD10_ENTRY

#define RYX_HBD_SQUARE_TARGET(s, t)                                                                              \
    void ryx_av1_inv_txfm2d_add_##s##_avx2(const int32_t *input, uint16_t *output_r, int32_t stride_r,         \
                                           uint16_t *output_w, int32_t stride_w, TxfmType tx_type, int32_t bd) { \
        if (!run_hbd10(kHbd10_##s, input, output_r, stride_r, output_w, stride_w, tx_type, t, bd))             \
            ryx_av1_inv_txfm2d_add_##s##_avx2_intrin(input, output_r, stride_r, output_w, stride_w, tx_type, bd); \
    }
#define RYX_HBD_SHORT_TARGET(s, t)                                                                               \
    void ryx_av1_inv_txfm2d_add_##s##_avx2(const int32_t *input, uint16_t *output_r, int32_t stride_r,         \
                                           uint16_t *output_w, int32_t stride_w, TxfmType tx_type, TxSize tx_size, \
                                           int32_t bd) {                                                        \
        if (!run_hbd10(kHbd10_##s, input, output_r, stride_r, output_w, stride_w, tx_type, t, bd))             \
            ryx_av1_inv_txfm2d_add_##s##_avx2_intrin(input, output_r, stride_r, output_w, stride_w, tx_type, tx_size, \
                                                     bd);                                                       \
    }
/* The targets that take an end of block: the rectangular sizes through the
 * selectors, the large ones through their entries (run: which). */
#define RYX_HBD_EOB_TARGET(s, t, run)                                                                            \
    void ryx_av1_inv_txfm2d_add_##s##_avx2(const int32_t *input, uint16_t *output_r, int32_t stride_r,         \
                                           uint16_t *output_w, int32_t stride_w, TxfmType tx_type, TxSize tx_size, \
                                           int32_t eob, int32_t bd) {                                           \
        if (!run(input, output_r, stride_r, output_w, stride_w, tx_type, t, eob, bd))                          \
            ryx_av1_inv_txfm2d_add_##s##_avx2_intrin(input, output_r, stride_r, output_w, stride_w, tx_type, tx_size, \
                                                     eob, bd);                                                  \
    }
#define RYX_HBD_RECT_TARGET(s, t) RYX_HBD_EOB_TARGET(s, t, run_hbd10_rect)
#define RYX_HBD_LARGE_TARGET(s, t) RYX_HBD_EOB_TARGET(s, t, run_hbd10_large)
#define RYX_HBD_LARGE_SQUARE_TARGET(s, t)                                                                        \
    void ryx_av1_inv_txfm2d_add_##s##_avx2(const int32_t *input, uint16_t *output_r, int32_t stride_r,         \
                                           uint16_t *output_w, int32_t stride_w, TxfmType tx_type, int32_t bd) { \
        if (!run_hbd10_large(input, output_r, stride_r, output_w, stride_w, tx_type, t, 0, bd))               \
            ryx_av1_inv_txfm2d_add_##s##_avx2_intrin(input, output_r, stride_r, output_w, stride_w, tx_type, bd);  \
    }
RYX_HBD_SQUARE_TARGET(4x4, TX_4X4)
RYX_HBD_SQUARE_TARGET(8x8, TX_8X8)
RYX_HBD_SQUARE_TARGET(16x16, TX_16X16)
RYX_HBD_LARGE_SQUARE_TARGET(32x32, TX_32X32)
RYX_HBD_LARGE_SQUARE_TARGET(64x64, TX_64X64)
RYX_INV_TXFM_SHORT_SIZES(RYX_HBD_SHORT_TARGET)
RYX_HBD_RECT_TARGET(8x16, TX_8X16)
RYX_HBD_RECT_TARGET(16x8, TX_16X8)
RYX_HBD_LARGE_TARGET(8x32, TX_8X32)
RYX_HBD_LARGE_TARGET(32x8, TX_32X8)
RYX_HBD_LARGE_TARGET(16x32, TX_16X32)
RYX_HBD_LARGE_TARGET(32x16, TX_32X16)
RYX_HBD_LARGE_TARGET(16x64, TX_16X64)
RYX_HBD_LARGE_TARGET(64x16, TX_64X16)
RYX_HBD_LARGE_TARGET(32x64, TX_32X64)
RYX_HBD_LARGE_TARGET(64x32, TX_64X32)
#undef RYX_HBD_SQUARE_TARGET
#undef RYX_HBD_SHORT_TARGET
#undef RYX_HBD_RECT_TARGET
#undef RYX_HBD_LARGE_TARGET
#undef RYX_HBD_EOB_TARGET
#undef RYX_HBD_LARGE_SQUARE_TARGET
