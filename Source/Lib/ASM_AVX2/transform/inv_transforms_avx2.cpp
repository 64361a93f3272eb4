/*
 * AVX2 8-bit inverse transform and add. ryx_av1_inv_txfm_add_avx2 packs the
 * coefficients of the sizes 4x4 to 16x16 into 16-bit columns and hands them
 * to the instruction-level entries (inv_txfm_lowbd_avx2.asm); every other
 * block goes to ryx_av1_inv_txfm_add_avx2_intrin.
 *
 * ryx_av1_inv_txfm_add_avx2_intrin serves the sizes with both sides of 16
 * or more: the 1-D networks run on sixteen lines at once (two strips of
 * eight rows in the row pass, two tiles of eight columns in the column
 * pass); loads and transposes work on 8x8 tiles as in the SSSE3 path, with
 * the same exactness (see inv_transforms_ssse3.cpp). Smaller sizes go to the
 * SSSE3 path, lossless blocks and pairs without a 1-D kernel here to the
 * scalar kernel.
 */
#include <immintrin.h>
#include <string.h>

#include "common/definitions.h"
#include "transform/inv_transforms.h"
#include "transform/inv_txfm_network.h"
#include "transform/inv_txfm_rows_sse.h"
#include "../../ASM_X86/transform/inv_txfm_lowbd_avx2.h"

namespace {

// Turns coefficients into residuals and adds them to the prediction, clamped to 8 bits. One route
// narrows the coefficients to 16 bits in column order and calls an entry picked by size and type,
// which works in place on the destination; the other runs a row pass and a column pass here, with
// 8x8 tiles in between. A block the first route cannot take falls to the second, which in turn
// passes on what it has no kernel for. Both routes read at most 32 coefficients per side and take
// the rest of a 64-sample side as zero.
inline __m256i pair256(int lo, int hi) {
    // The casts through uint16_t keep a negative lo from spreading its sign into hi. Against
    // interleaved words a, b the multiply-add then gives a * lo + b * hi.
    return _mm256_set1_epi32((int32_t)(((uint32_t)(uint16_t)hi << 16) | (uint16_t)lo));
}

// Takes words interleaved by unpacklo and unpackhi, and returns the rounded sums of products in
// the original word order, since the pack works inside the same 128-bit halves as the unpacks.
// Results outside 16 bits saturate. For a pair (1000, 0) and a first factor of 2896: 2896000 +
// 2048, shifted by 12, is 707.
inline __m256i madd_round12(__m256i lo, __m256i hi, __m256i c) {
    const __m256i r = _mm256_set1_epi32(1 << 11);
    const __m256i a = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(lo, c), r), 12);
    const __m256i b = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(hi, c), r), 12);
    return _mm256_packs_epi32(a, b);
}

struct Ops {
    using V = __m256i;
    // Computes x = a * c - b * s and y = a * s + b * c in Q12. The inputs are passed by value, so
    // x and y may point to the places a and b came from.
    static void rotate(V a, V b, int c, int s, V *x, V *y) {
        const __m256i lo = _mm256_unpacklo_epi16(a, b), hi = _mm256_unpackhi_epi16(a, b);
        *x               = madd_round12(lo, hi, pair256(c, -s));
        *y               = madd_round12(lo, hi, pair256(s, c));
    }
    static V adds(V a, V b) { return _mm256_adds_epi16(a, b); }
    static V subs(V a, V b) { return _mm256_subs_epi16(a, b); }
    // Saturating, so -32768 becomes 32767 instead of staying negative.
    static V neg(V a) { return _mm256_subs_epi16(_mm256_setzero_si256(), a); }
};
using Net = ryx_inv_net::Network<Ops>;
using namespace ryx_inv_net;

// Transforms T[0] to T[2^log2n - 1] in place, each 16-bit lane being a separate line. Any kind
// other than K_DCT runs an ADST, so callers must handle K_IDTX themselves, and any log2n other
// than 3 then means 16 points. Flips are not done here; the caller reverses the order of the
// output.
void run_1d(__m256i *T, int kind, int log2n) {
    if (kind == K_DCT)
        Net::idct(T, log2n);
    else if (log2n == 3)
        Net::iadst8(T);
    else
        Net::iadst16(T);
}

/* Identity of 2^log2n points then a rounding shift, in 32 bits, saturated. */
inline __m256i identity_shift(__m256i x, int log2n, int shift) {
    // Q12 factors for 4, 8, 16 and 32 points: the square root of 2, 2, twice that root, and 4.
    // log2n must therefore be 2 to 5.
    static const int kScale[4] = {5793, 8192, 11586, 16384};
    const __m256i    c         = _mm256_set1_epi32(kScale[log2n - 2]);
    // Folds two rounding steps into one shift: half of the Q12 scale plus half of the final shift,
    // moved up by 12 bits. For 16 points, x = 100 and shift 4: 1158600 + 2048 + 32768, shifted by
    // 16, is 18, the same as rounding to 283 first and then (283 + 8) >> 4.
    const __m256i    r         = _mm256_set1_epi32((1 << 11) + (shift ? 1 << (11 + shift) : 0));
    const __m256i    sign      = _mm256_srai_epi16(x, 15);
    // Each scale fits in 15 bits, so the upper word of c is zero: the multiply-add yields x times
    // the scale, and the sign words contribute nothing.
    const __m256i    lo = _mm256_unpacklo_epi16(x, sign), hi = _mm256_unpackhi_epi16(x, sign);
    const __m256i    a  = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(lo, c), r), 12 + shift);
    const __m256i    b  = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(hi, c), r), 12 + shift);
    return _mm256_packs_epi32(a, b);
}

inline void round_shift(__m256i *T, int n, int shift) {
    // The rounding high multiply by 2^(15 - shift) equals (x + half) >> shift without overflowing
    // 16 bits: 100 with shift 4 gives 6. The shift must be at least 1, because 0 would make the
    // factor -32768 and negate the values.
    const __m256i m = _mm256_set1_epi16((int16_t)(1 << (15 - shift)));
    for (int k = 0; k < n; ++k) T[k] = _mm256_mulhrs_epi16(T[k], m);
}

/* Sixteen residuals added to one prediction row. */
inline void add_row16(__m256i res, const uint8_t *dr, uint8_t *dw) {
    const __m256i p = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i *)dr));
    // The saturating add keeps a large residual from wrapping before the clamp to 0..255.
    const __m256i s = _mm256_packus_epi16(_mm256_adds_epi16(p, res), _mm256_setzero_si256());
    // The pack leaves its eight useful bytes at the bottom of each half; the permute brings
    // quarters 0 and 2 together.
    _mm_storeu_si128((__m128i *)dw, _mm256_castsi256_si128(_mm256_permute4x64_epi64(s, 0x08)));
}

/* Sizes 16x16 and up, pairs with a kernel: rows in strips of sixteen,
 * columns in tiles of sixteen. */
void inv_txfm2d_add_16up(const int32_t *input, uint8_t *dst_r, int32_t stride_r, uint8_t *dst_w, int32_t stride_w,
                         TxfmType tx_type, TxSize tx_size, int32_t eob) {
    const int  wl = Tx_Width_Log2[tx_size], hl = Tx_Height_Log2[tx_size];
    const int  rk = kRowKind[tx_type], ck = kColKind[tx_type];
    // cw and ch bound the coded area. Input rows are cw apart, not w: a 64x16 block has cw = 32
    // and ch = 16.
    const int  w = 1 << wl, h = 1 << hl, cw = w < 32 ? w : 32, ch = h < 32 ? h : 32;
    // True only for 2:1 and 1:2 shapes. A 16x64 block, whose logs differ by two, is not rect.
    const bool rect    = wl - hl == 1 || hl - wl == 1;
    const int  shift   = kRowShift[tx_size];
    // The first part of a type's name is the vertical transform, so these types reverse the rows,
    // and those of flip_lr the columns.
    const bool flip_ud = tx_type == FLIPADST_DCT || tx_type == FLIPADST_FLIPADST || tx_type == FLIPADST_ADST ||
        tx_type == V_FLIPADST;
    const bool flip_lr = tx_type == DCT_FLIPADST || tx_type == FLIPADST_FLIPADST || tx_type == ADST_FLIPADST ||
        tx_type == H_FLIPADST;
    const int tiles = w / 8;

    // Start from the whole coded area. Only the types up to FLIPADST_ADST get tighter bounds from
    // eob; the others load everything.
    int last_row = ch - 1, last_col = cw - 1;
    if (tx_type <= FLIPADST_ADST)
        last_row = last_row_of_eob(tx_size, w, h, eob, &last_col);
    // last_row = 20 and last_col = 9, for instance, give two strips of sixteen rows and two loaded
    // tiles of eight columns.
    const int strips = last_row / 16 + 1, loaded = last_col / 8 + 1;
    const int rows_done = strips * 16 < h ? strips * 16 : h;

    // Row-pass output, tiles vectors per row: vector r * tiles + j holds the eight samples of row
    // r from column 8 * j. The size covers 64 rows of 64.
    __m128i       blk[64 * 8];
    __m256i       T[64];
    const __m128i zero = _mm_setzero_si128();
    for (int si = 0; si < strips; ++si) {
        const int r0 = si * 16;
        // After the two transposes T[k] holds coefficient column k, rows r0 to r0 + 7 in the low
        // half and the next eight in the high half, so the 1-D transform along k handles sixteen
        // rows at once.
        for (int lt = 0; lt < cw / 8; ++lt) {
            __m128i rows[8], a[8], b[8];
            for (int i = 0; i < 8; ++i)
                rows[i] = lt < loaded && r0 + i <= last_row ? load_row(input + (r0 + i) * cw + 8 * lt, 8, rect) : zero;
            transpose8x8(rows, a);
            for (int i = 0; i < 8; ++i)
                rows[i] = lt < loaded && r0 + 8 + i <= last_row ? load_row(input + (r0 + 8 + i) * cw + 8 * lt, 8, rect)
                                                                 : zero;
            transpose8x8(rows, b);
            for (int m = 0; m < 8; ++m) T[8 * lt + m] = _mm256_set_m128i(b[m], a[m]);
        }
        // A 64-point row has only 32 coded columns, but the network reads all of T[0] to T[w - 1].
        for (int k = cw; k < w; ++k) T[k] = _mm256_setzero_si256();
        if (rk == K_IDTX) {
            for (int k = 0; k < w; ++k) T[k] = identity_shift(T[k], wl, shift);
        } else {
            // The shift is applied separately here, and skipped when zero because round_shift
            // cannot take zero; identity_shift folds it into its own rounding.
            run_1d(T, rk, wl);
            if (shift)
                round_shift(T, w, shift);
        }
        // Each vector is one output column, so swapping whole vectors mirrors the rows left to
        // right.
        if (flip_lr)
            for (int k = 0; k < w / 2; ++k) {
                const __m256i t = T[k];
                T[k]            = T[w - 1 - k];
                T[w - 1 - k]    = t;
            }
        // Turns the columns back into rows, one transpose for the upper eight rows of the strip
        // and one for the lower eight.
        for (int j = 0; j < tiles; ++j) {
            __m128i lo[8], hi[8], out[8];
            for (int m = 0; m < 8; ++m) {
                lo[m] = _mm256_castsi256_si128(T[8 * j + m]);
                hi[m] = _mm256_extracti128_si256(T[8 * j + m], 1);
            }
            transpose8x8(lo, out);
            for (int i = 0; i < 8; ++i) blk[(r0 + i) * tiles + j] = out[i];
            transpose8x8(hi, out);
            for (int i = 0; i < 8; ++i) blk[(r0 + 8 + i) * tiles + j] = out[i];
        }
    }
    // Rows beyond the processed strips have only zero coefficients and so a zero row pass, but blk
    // is uninitialised and the column pass reads every row. In a 16x64 block this covers at least
    // rows 32 to 63.
    for (int r = rows_done; r < h; ++r)
        for (int j = 0; j < tiles; ++j) blk[r * tiles + j] = zero;

    // Each turn joins two neighbouring tiles, so T[r] is row r of sixteen columns. The final shift
    // is 4 for every size.
    for (int j = 0; j < tiles / 2; ++j) {
        for (int r = 0; r < h; ++r) T[r] = _mm256_set_m128i(blk[r * tiles + 2 * j + 1], blk[r * tiles + 2 * j]);
        if (ck == K_IDTX) {
            for (int r = 0; r < h; ++r) T[r] = identity_shift(T[r], hl, 4);
        } else {
            run_1d(T, ck, hl);
            round_shift(T, h, 4);
        }
        // For an upside-down type, destination row r takes residual row h - 1 - r.
        for (int r = 0; r < h; ++r)
            add_row16(T[flip_ud ? h - 1 - r : r], dst_r + r * stride_r + 16 * j, dst_w + r * stride_w + 16 * j);
    }
}

} // namespace

void ryx_av1_inv_txfm_add_avx2_intrin(const int32_t *input, uint8_t *dst_r, int32_t stride_r, uint8_t *dst_w,
                                      int32_t stride_w, const TxfmParam *param) {
    const TxSize   s = (TxSize)param->tx_size;
    const TxfmType t = (TxfmType)param->tx_type;
    // These range checks must come before the size and type are used as table indices below.
    if (param->lossless || s >= TX_SIZES_ALL || t >= TX_TYPES) {
        ryx_av1_inv_txfm_add_c(input, dst_r, stride_r, dst_w, stride_w, param);
        return;
    }
    const int wl = Tx_Width_Log2[s], hl = Tx_Height_Log2[s];
    if (wl < 4 || hl < 4 || !kind_served(kRowKind[t], wl) || !kind_served(kColKind[t], hl)) {
        // The SSSE3 path serves the small sizes and hands the pairs it has
        // no kernel for to the scalar kernel.
        lowbd_inv_txfm2d_add_ssse3(input, dst_r, stride_r, dst_w, stride_w, t, s, param->eob);
        return;
    }
    inv_txfm2d_add_16up(input, dst_r, stride_r, dst_w, stride_w, t, s, param->eob);
}

/* ---- the instruction-level entries ---- */

#define RYX_LOWBD_ENTRY(t, s) ryx_av1_lowbd_inv_txfm_add_##t##_##s##_avx2,
// Builds one selector per size, with a table indexed by tx_type. A type of 16 or more writes
// nothing. The entries take a single destination, so the prediction must already be there.
#define RYX_LOWBD_SELECTOR(s)                                                                                   \
    void ryx_av1_lowbd_inv_txfm_add_##s##_avx2(int16_t *coeff, uint8_t *dst, int32_t stride, uint8_t tx_type,   \
                                               int32_t eob) {                                                   \
        static const LowbdInvTxfmEntry kEntries[16] = {RYX_LOWBD_INV_TYPES_16(RYX_LOWBD_ENTRY, s)};             \
        if (tx_type < 16)                                                                                       \
            kEntries[tx_type](dst, stride, coeff, eob);                                                         \
    }
RYX_LOWBD_INV_SIZES_16(RYX_LOWBD_SELECTOR)
#undef RYX_LOWBD_SELECTOR

void ryx_av1_lowbd_inv_txfm_add_16x16_avx2(int16_t *coeff, uint8_t *dst_r, int32_t stride_r, uint8_t *dst_w,
                                           int32_t stride_w, const TxfmParam *param, const int32_t *input) {
    // Only types 0 to 11 have a 16x16 entry. The others go back to the 32-bit input and the
    // intrinsics route, which is why both forms of the coefficients are parameters. The table
    // route uses dst_w alone and ignores dst_r.
    static const LowbdInvTxfmEntry kEntries[12] = {RYX_LOWBD_INV_TYPES_12(RYX_LOWBD_ENTRY, 16x16)};
    // A count becomes the position of the last coefficient; a count of zero or less selects 255,
    // the last position of a 16x16 block.
    const int32_t                  eob          = param->eob > 0 ? param->eob - 1 : 255;
    if (param->tx_type < 12)
        kEntries[param->tx_type](dst_w, stride_w, coeff, eob);
    else
        ryx_av1_inv_txfm_add_avx2_intrin(input, dst_r, stride_r, dst_w, stride_w, param);
}
#undef RYX_LOWBD_ENTRY

namespace {

/* out[j * h + i] = saturate16(input[i * w + j]) for w, h of 4, 8 or 16: 8x8
 * tiles of rows narrowed to 16 bits (missing rows and columns zero),
 * transposed, and their columns stored as far as the block reaches. */
void pack_coeffs_16bit(const int32_t *input, int w, int h, int16_t *out) {
    // The large sizes also come through here, with sides of up to 32.
    for (int rb = 0; rb < h; rb += 8) {
        const int rows = h - rb < 8 ? h - rb : 8;
        for (int cb = 0; cb < w; cb += 8) {
            const int cols = w - cb < 8 ? w - cb : 8;
            __m128i   in[8], t[8];
            for (int i = 0; i < 8; ++i)
                in[i] = i < rows ? load_row(input + (rb + i) * w + cb, cols, false) : _mm_setzero_si128();
            transpose8x8(in, t);
            for (int j = 0; j < cols; ++j) {
                // Columns are h apart in the output: in an 8x4 block the coefficient at row 2,
                // column 5 goes to out[5 * 4 + 2], that is out[22].
                int16_t *col = out + (cb + j) * h + rb;
                if (rows == 8)
                    _mm_storeu_si128((__m128i *)col, t[j]);
                else
                    _mm_storel_epi64((__m128i *)col, t[j]);
            }
        }
    }
}

/* The sizes whose every type has an entry: 4x4 to 16x16 (TxSize order). */
bool small_size(TxSize s) { return s <= TX_16X16 || (s >= TX_4X8 && s <= TX_16X8) || s == TX_4X16 || s == TX_16X4; }

/* The entry of a size with a side of 32 or 64 for DCT_DCT and IDTX. */
LowbdInvTxfmEntry large_entry(TxSize s, int t) {
    // Both tables are indexed by TxSize, so the position of each entry matters. A null entry sends
    // the caller to the intrinsics route, as happens for IDTX with a side of 64.
    static const LowbdInvTxfmEntry kDct[TX_SIZES_ALL] = {
        nullptr, nullptr, nullptr, ryx_av1_lowbd_inv_txfm_add_dct_dct_32x32_avx2,
        ryx_av1_lowbd_inv_txfm_add_dct_dct_64x64_avx2, nullptr, nullptr, nullptr, nullptr,
        ryx_av1_lowbd_inv_txfm_add_dct_dct_16x32_avx2, ryx_av1_lowbd_inv_txfm_add_dct_dct_32x16_avx2,
        ryx_av1_lowbd_inv_txfm_add_dct_dct_32x64_avx2, ryx_av1_lowbd_inv_txfm_add_dct_dct_64x32_avx2, nullptr, nullptr,
        ryx_av1_lowbd_inv_txfm_add_dct_dct_8x32_avx2, ryx_av1_lowbd_inv_txfm_add_dct_dct_32x8_avx2,
        ryx_av1_lowbd_inv_txfm_add_dct_dct_16x64_avx2, ryx_av1_lowbd_inv_txfm_add_dct_dct_64x16_avx2};
    static const LowbdInvTxfmEntry kIdtx[TX_SIZES_ALL] = {
        nullptr, nullptr, nullptr, ryx_av1_lowbd_inv_txfm_add_idtx_32x32_avx2, nullptr, nullptr, nullptr, nullptr,
        nullptr, ryx_av1_lowbd_inv_txfm_add_idtx_16x32_avx2, ryx_av1_lowbd_inv_txfm_add_idtx_32x16_avx2, nullptr,
        nullptr, nullptr, nullptr, ryx_av1_lowbd_inv_txfm_add_idtx_8x32_avx2, ryx_av1_lowbd_inv_txfm_add_idtx_32x8_avx2,
        nullptr, nullptr};
    return t == DCT_DCT ? kDct[s] : t == IDTX ? kIdtx[s] : nullptr;
}

} // namespace

void ryx_av1_inv_txfm_add_avx2(const int32_t *input, uint8_t *dst_r, int32_t stride_r, uint8_t *dst_w,
                               int32_t stride_w, const TxfmParam *param) {
    const TxSize s = (TxSize)param->tx_size;
    // Checked before s or the type indexes a table; the function called here makes the same checks
    // and passes such blocks to the scalar kernel.
    if (param->lossless || s >= TX_SIZES_ALL || param->tx_type >= TX_TYPES) {
        ryx_av1_inv_txfm_add_avx2_intrin(input, dst_r, stride_r, dst_w, stride_w, param);
        return;
    }
    const LowbdInvTxfmEntry large = small_size(s) ? nullptr : large_entry(s, param->tx_type);
    if (!small_size(s) && !large) {
        ryx_av1_inv_txfm_add_avx2_intrin(input, dst_r, stride_r, dst_w, stride_w, param);
        return;
    }
    const int w = Tx_Width[s], h = Tx_Height[s], cw = w < 32 ? w : 32, ch = h < 32 ? h : 32;
    // The entries read the prediction from where they write, so it is copied over first. The
    // fallbacks above return before this point and read dst_r themselves.
    if (dst_r != dst_w)
        for (int i = 0; i < h; ++i) memcpy(dst_w + i * stride_w, dst_r + i * stride_r, w);
    alignas(32) int16_t coeff[32 * 32];
    if (param->eob == 1) {
        // The DC alone: the DCT_DCT entries read nothing else.
        if (param->tx_type != DCT_DCT)
            memset(coeff, 0, sizeof(coeff[0]) * cw * ch);
        // Clamped to 16 bits as the packing would do: 40000 becomes 32767 instead of wrapping to a
        // negative value.
        coeff[0] = (int16_t)(input[0] > 32767 ? 32767 : input[0] < -32768 ? -32768 : input[0]);
    } else {
        pack_coeffs_16bit(input, cw, ch, coeff);
    }
    // The entries read eob as the scan position of the last coefficient; an
    // empty count gives the whole block.
    const int32_t eob = param->eob > 0 ? param->eob - 1 : cw * ch - 1;
    if (large) {
        large(dst_w, stride_w, coeff, eob);
        return;
    }
    switch (s) {
    case TX_4X4: ryx_av1_lowbd_inv_txfm_add_4x4_avx2(coeff, dst_w, stride_w, param->tx_type, eob); break;
    case TX_8X8: ryx_av1_lowbd_inv_txfm_add_8x8_avx2(coeff, dst_w, stride_w, param->tx_type, eob); break;
    case TX_4X8: ryx_av1_lowbd_inv_txfm_add_4x8_avx2(coeff, dst_w, stride_w, param->tx_type, eob); break;
    case TX_8X4: ryx_av1_lowbd_inv_txfm_add_8x4_avx2(coeff, dst_w, stride_w, param->tx_type, eob); break;
    case TX_8X16: ryx_av1_lowbd_inv_txfm_add_8x16_avx2(coeff, dst_w, stride_w, param->tx_type, eob); break;
    case TX_16X8: ryx_av1_lowbd_inv_txfm_add_16x8_avx2(coeff, dst_w, stride_w, param->tx_type, eob); break;
    case TX_4X16: ryx_av1_lowbd_inv_txfm_add_4x16_avx2(coeff, dst_w, stride_w, param->tx_type, eob); break;
    case TX_16X4: ryx_av1_lowbd_inv_txfm_add_16x4_avx2(coeff, dst_w, stride_w, param->tx_type, eob); break;
    // Only TX_16X16 gets here, since small_size admits nine sizes and the other eight have a case.
    // dst_w is passed as the source too, because it already holds the prediction.
    default: ryx_av1_lowbd_inv_txfm_add_16x16_avx2(coeff, dst_w, stride_w, dst_w, stride_w, param, input); break;
    }
}
