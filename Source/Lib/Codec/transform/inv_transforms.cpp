/*
 * Inverse transforms and reconstruction. The 1-D kernels run the transposed
 * butterfly networks of the forward kernels, with every sum clamped to the
 * stage range; the 2-D framework adds the row and column clamps, the shifts
 * and the residual clamp, and adds the residual to the prediction.
 */
#include "transform/inv_transforms.h"

#include <assert.h>
#include <string.h>

#include "common/definitions.h"
#include "transform/txfm_butterfly.h"

using namespace ryx_txfm;

/* ---- 1-D kernels ---- */

namespace {

/* Inverse DCT of 2^n values. `step` strides the input so that the even part
 * recurses on every other coefficient. The Hadamard outputs are clamped with
 * the range of their stage: the final combination at final_stage, the odd
 * butterfly B_k at final_stage - 2k, the nested even DCT one stage earlier. */
void idct_network(const int32_t *in, int step, int32_t *out, int n, const int32_t *cosv, int bit, const int8_t *sr,
                  int final_stage) {
    // Both halves hold at most 32 values, enough for 64 points. They are filled completely before
    // out is written, so out may be the same array as in.
    const int m_len = 1 << (n - 1), m = n - 1;
    int32_t   e[32], o[32];
    // Two even coefficients remain, in[0] and in[2 * step], and one rotation pair with the cosine
    // at index 32 finishes them. This ends the recursion, so n must be at least 2.
    if (m_len == 2) {
        const int32_t c = cosv[32], x0 = in[0], x1 = in[2 * step];
        e[0]            = rotate(c, x0, c, x1, bit);
        e[1]            = rotate(c, x0, wrap_neg(c), x1, bit);
    } else {
        idct_network(in, 2 * step, e, m, cosv, bit, sr, final_stage - 1);
    }
    // The odd coefficients are loaded in the order in which the forward network emits them: for 8
    // points that is 1, 5, 3, 7, each times step.
    for (int i = 0; i < m_len; ++i) o[i] = in[(2 * bit_reverse(i, m) + 1) * step];
    /* Transposed final rotations of the forward odd part. */
    for (int j = 0; j < m_len / 2; ++j) {
        const int     d = dct_final_angle(m_len, m, j);
        const int32_t ca = cosv[64 - d], cd = cosv[d], x = o[j], y = o[m_len - 1 - j];
        o[j]             = rotate(ca, x, wrap_neg(cd), y, bit);
        o[m_len - 1 - j] = rotate(cd, x, ca, y, bit);
    }
    // The forward pass does rotation k and then butterfly k for rising k; the transpose takes the
    // butterfly first and counts down. Each of the two steps is a symmetric matrix, so the forward
    // steps serve here as they are. For 64 points final_stage is 11 and k runs from 4 to 1,
    // reading ranges 3, 5, 7 and 9.
    for (int k = m - 1; k >= 1; --k) {
        dct_odd_butterfly(o, m_len, k, sr[final_stage - 2 * k]);
        dct_odd_rotation(o, m_len, k, cosv, bit);
    }
    const int8_t r = sr[final_stage];
    // The forward kernel stores its differences mirrored, o[i] = in[M - 1 - i] - in[M + i], hence
    // the reversed index into o. Sum and difference fill the output from both ends towards the
    // middle.
    for (int i = 0; i < m_len; ++i) {
        const int32_t ev = e[i], od = o[m_len - 1 - i];
        out[i]             = clamp_range(wrap_add(ev, od), r);
        out[2 * m_len - 1 - i] = clamp_range(wrap_sub(ev, od), r);
    }
}

template <int N>
void inv_dct_1d(const int32_t *input, int32_t *output, int8_t cos_bit, const int8_t *stage_range) {
    constexpr int n = N == 4 ? 2 : N == 8 ? 3 : N == 16 ? 4 : N == 32 ? 5 : 6;
    // The last argument is the index of the final stage: 3 for 4 points, 11 for 64, one less than
    // the kernel's entry in txfm_stage_num_list.
    idct_network(input, 1, output, n, cospi_arr(cos_bit), cos_bit, stage_range, 2 * n - 1);
}

// 4-point inverse ADST. The products are summed at full scale and rounded once at the end; these
// sums wrap and stage_range is not consulted.
void inv_adst4_1d(const int32_t *input, int32_t *output, int8_t cos_bit, const int8_t *stage_range) {
    if (adst4_zero_input(input, output))
        return;
    const int32_t  x0 = input[0], x1 = input[1], x2 = input[2], x3 = input[3];
    const int32_t *s  = sinpi_arr(cos_bit);
    int32_t        s0 = wrap_mul(s[1], x0), s1 = wrap_mul(s[2], x0), s2 = wrap_mul(s[3], x1);
    int32_t        s3 = wrap_mul(s[4], x2);
    const int32_t  s4 = wrap_mul(s[1], x2), s5 = wrap_mul(s[2], x3), s6 = wrap_mul(s[4], x3);
    const int32_t  b7 = wrap_add(wrap_sub(x0, x2), x3);
    // The order of these assignments matters: s0 takes the x2 product out of s3 before s3 is
    // overwritten, and s3 takes the x1 product out of s2 before s2 becomes the third output.
    s0                = wrap_add(wrap_add(s0, s3), s5);
    s1                = wrap_sub(wrap_sub(s1, s4), s6);
    s3                = s2;
    s2                = wrap_mul(s[3], b7);
    const int32_t out[4] = {wrap_add(s0, s3), wrap_add(s1, s3), s2, wrap_sub(wrap_add(s0, s1), s3)};
    for (int i = 0; i < 4; ++i) output[i] = round_shift(out[i], cos_bit);
}

/* Inverse ADST of 8 or 16 values: the forward network transposed. Add stage
 * l is clamped with the range of stage 3 + 2 * (n - 1 - l). */
template <int N>
void inv_adst_1d(const int32_t *input, int32_t *output, int8_t cos_bit, const int8_t *stage_range) {
    constexpr int  n    = N == 8 ? 3 : 4;
    const int32_t *cosv = cospi_arr(cos_bit);
    int32_t        p[N];
    // Undoes the forward output order. For N = 8, inputs 0 to 7 go to p[1], p[6], p[3], p[4],
    // p[5], p[2], p[7] and p[0].
    for (int k = 0; k < N / 2; ++k) {
        p[2 * k + 1]     = input[2 * k];
        p[N - 2 - 2 * k] = input[2 * k + 1];
    }
    for (int k = 0; k < N / 2; ++k) rotate_pair_p(p, 2 * k, (32 / N) * (1 + 4 * k), cosv, cos_bit);
    // Stages unwind from the widest span to the narrowest with the add before the rotation, the
    // reverse of the forward order. For 16 values l = 3, 2, 1 clamps with ranges 3, 5 and 7.
    for (int l = n - 1; l >= 1; --l) {
        adst_add_stage(p, N, l, stage_range[3 + 2 * (n - 1 - l)]);
        adst_rotation_stage(p, N, l, cosv, cos_bit);
    }
    // Value i returns to the position the forward kernel reads it from, with the matching sign.
    // All work happens in p, so output may be the same array as input.
    for (int i = 0; i < N; ++i) output[adst_permutation(i, N)] = adst_sign(p[i], i);
}

/* 32-point ADST-shaped kernel: twelve stages, all 32 values clamped with the
 * stage's range after each one (stage 0 clamps the input in place). */
void inv_adst32_1d(const int32_t *input, int32_t *output, int8_t cos_bit, const int8_t *stage_range) {
    static const int8_t kPerm[32] = {0, 31, 15, 16, 7, 24, 8,  23, 3, 28, 12, 19, 4, 27, 11, 20,
                                     1, 30, 14, 17, 6, 25, 9,  22, 2, 29, 13, 18, 5, 26, 10, 21};
    static const char   kSign[33] = "+--+-++--++-+--+-++-+--++--+-++-";
    const int32_t      *cosv      = cospi_arr(cos_bit);
    // The stage 0 clamp writes through the const pointer, so the caller must pass writable storage
    // whose contents it no longer needs. inv_txfm2d_add_core passes its line buffer, not the
    // coefficients.
    int32_t            *in        = const_cast<int32_t *>(input);
    int32_t             p[32];
    auto                clamp_all = [&](int32_t *v, int stage) {
        for (int i = 0; i < 32; ++i) v[i] = clamp_range(v[i], stage_range[stage]);
    };
    clamp_all(in, 0);
    for (int k = 0; k < 32; ++k) p[k] = kSign[k] == '-' ? wrap_neg(in[kPerm[k]]) : in[kPerm[k]];
    clamp_all(p, 1);
    // Unlike inv_adst_1d, this runs from the narrowest span to the widest, rotation before add.
    // Step l owns stages 2l and 2l + 1, so the loop covers stages 2 to 9 and the closing rotations
    // are stage 10.
    for (int l = 1; l <= 4; ++l) {
        adst_rotation_stage(p, 32, l, cosv, cos_bit);
        clamp_all(p, 2 * l);
        adst_add_stage(p, 32, l, 0);
        clamp_all(p, 2 * l + 1);
    }
    for (int i = 0; i < 16; ++i) rotate_pair_p(p, 2 * i, 1 + 4 * i, cosv, cos_bit);
    clamp_all(p, 10);
    for (int k = 0; k < 16; ++k) {
        output[2 * k]     = p[2 * k + 1];
        output[2 * k + 1] = p[30 - 2 * k];
    }
    clamp_all(output, 11);
}

// The scaling depends on neither cos_bit nor stage_range; they are parameters so that the kernel
// fits the TxfmFunc table.
template <int LOG2_N>
void inv_identity_1d(const int32_t *input, int32_t *output, int8_t cos_bit, const int8_t *stage_range) {
    identity_1d(input, output, LOG2_N, 1 << LOG2_N);
}

/* Side class of each transform type: 0 DCT, 1 ADST, 2 FLIPADST, 3 identity. */
enum { CLS_DCT = 0, CLS_ADST = 1, CLS_FLIP = 2, CLS_IDTX = 3 };
// Both tables are indexed by TxfmType, whose names give the vertical transform first: ADST_DCT is
// ADST down the columns and DCT along the rows. Their entries must follow the order of that enum.
const uint8_t kVerticalClass[TX_TYPES]   = {CLS_DCT,  CLS_ADST, CLS_DCT,  CLS_ADST, CLS_FLIP, CLS_DCT,
                                            CLS_FLIP, CLS_ADST, CLS_FLIP, CLS_IDTX, CLS_DCT,  CLS_IDTX,
                                            CLS_ADST, CLS_IDTX, CLS_FLIP, CLS_IDTX};
const uint8_t kHorizontalClass[TX_TYPES] = {CLS_DCT,  CLS_DCT,  CLS_ADST, CLS_ADST, CLS_DCT,  CLS_FLIP,
                                            CLS_FLIP, CLS_FLIP, CLS_ADST, CLS_IDTX, CLS_IDTX, CLS_DCT,
                                            CLS_IDTX, CLS_ADST, CLS_IDTX, CLS_FLIP};

// Relies on the kernels of one family having consecutive codes in order of size. ADST and FLIPADST
// share a kernel, as the mirroring is done by the 2-D code. There is no ADST of 64 points, so
// callers must not pair those types with a 64-sample side.
Txfm1dType kernel_of_class(int cls, int log2_side_minus_2) {
    switch (cls) {
    case CLS_DCT: return (Txfm1dType)(TXFM_TYPE_DCT4 + log2_side_minus_2);
    case CLS_IDTX: return (Txfm1dType)(TXFM_TYPE_IDENTITY4 + log2_side_minus_2);
    default: return log2_side_minus_2 == 4 ? TXFM_TYPE_INVALID : (Txfm1dType)(TXFM_TYPE_ADST4 + log2_side_minus_2);
    }
}

/* Row shift and column shift of each size. */
const int8_t kInvShift[TX_SIZES_ALL][2] = {{0, -4},  {-1, -4}, {-2, -4}, {-2, -4}, {-2, -4}, {0, -4},  {0, -4},
                                           {-1, -4}, {-1, -4}, {-1, -4}, {-1, -4}, {-1, -4}, {-1, -4}, {-1, -4},
                                           {-1, -4}, {-2, -4}, {-2, -4}, {-2, -4}, {-2, -4}};

/* Signed ranges of a bit depth: row and column kernel clamps. */
int8_t row_range(int32_t bd) { return bd == 8 ? 16 : bd == 10 ? 18 : 20; }
// For depths 8, 10 and 12 the row range equals bd + 8 and this one the larger of 16 and bd + 6,
// the same widths inv_txfm2d_add_core clamps each pass's input to.
int8_t column_range(int32_t bd) { return bd == 8 ? 16 : bd == 10 ? 16 : 18; }

// A depth other than 10 or 12 is clipped as 8 bits, to 0..255.
inline int32_t clip_to_bd(int64_t v, int32_t bd) {
    const int64_t hi = bd == 10 ? 1023 : bd == 12 ? 4095 : 255;
    return (int32_t)ryx_clamp64(v, 0, hi);
}

/* Bound of a residual before it is added: 2^(b+7) + 914 * 2^(b-7) - 1. */
inline int32_t residual_bound(int32_t bd) { return (1 << (bd + 7)) + ((914 << bd) >> 7) - 1; }

// Limits the residual to -l - 1..l before adding it. At 8 bits l = 32768 + 1828 - 1 = 34595, so
// the residual stays within -34596..34595 and the sum is then clipped to the pixel range.
inline uint16_t add_residual(uint16_t pred, int32_t residual, int32_t bd) {
    const int32_t l = residual_bound(bd);
    residual        = residual < -l - 1 ? -l - 1 : (residual > l ? l : residual);
    return (uint16_t)clip_to_bd((int64_t)pred + residual, bd);
}

/* Widens the stored coefficients (at most 32 x 32) of a size into a full W x H
 * block; sizes without a 64-sample side are used as they are. */
const int32_t *widen_coefficients(const int32_t *input, TxSize tx_size, int32_t *full) {
    const int w = Tx_Width[tx_size], h = Tx_Height[tx_size];
    if (w <= 32 && h <= 32)
        return input;
    // The stored rows are packed at the kept width, not at the block width: a 64x16 block reads
    // input[r * 32 + c], a 16x64 block input[r * 16 + c] for its first 32 rows. Positions beyond
    // the kept area become zero.
    const int cw = w < 32 ? w : 32, ch = h < 32 ? h : 32;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) full[r * w + c] = (r < ch && c < cw) ? input[r * cw + c] : 0;
    return full;
}

void inv_txfm2d_add_sized(const int32_t *input, const uint16_t *output_r, int32_t stride_r, uint16_t *output_w,
                          int32_t stride_w, TxfmType tx_type, TxSize tx_size, int32_t bd) {
    // Room for two lines of the longer side plus the whole row-pass result, at the largest size of
    // 64x64.
    int32_t      buf[64 * 64 + 2 * 64];
    int32_t      full[64 * 64];
    Txfm2dConfig cfg;
    inv_txfm2d_cfg_init(tx_type, tx_size, &cfg);
    inv_txfm2d_add_core(widen_coefficients(input, tx_size, full), output_r, stride_r, output_w, stride_w, &cfg, buf,
                        tx_size, bd);
}

} // namespace

// Stage count by Txfm1dType, in the order of kFuncs below: five DCT sizes, four ADST sizes, five
// identities. A kernel may index its range array only below this count.
const int8_t txfm_stage_num_list[16] = {4, 6, 8, 10, 12, 7, 8, 10, 12, 1, 1, 1, 1, 1, 0, 0};

Txfm1dType txfm_kernel_vertical(TxfmType tx_type, int log2_side_minus_2) {
    return kernel_of_class(kVerticalClass[tx_type], log2_side_minus_2);
}
Txfm1dType txfm_kernel_horizontal(TxfmType tx_type, int log2_side_minus_2) {
    return kernel_of_class(kHorizontalClass[tx_type], log2_side_minus_2);
}

// Vertical flips belong to the types whose first name is FLIPADST, and V_FLIPADST; horizontal ones
// follow the second name in the same way.
int32_t txfm_flip_vertical(TxfmType tx_type) {
    return tx_type == FLIPADST_DCT || tx_type == FLIPADST_FLIPADST || tx_type == FLIPADST_ADST ||
        tx_type == V_FLIPADST;
}
int32_t txfm_flip_horizontal(TxfmType tx_type) {
    return tx_type == DCT_FLIPADST || tx_type == FLIPADST_FLIPADST || tx_type == ADST_FLIPADST ||
        tx_type == H_FLIPADST;
}

// A positive bit rounds to the right, a negative one shifts left with wrapping. The shift tables
// use the opposite sign, so callers negate: a stored -4 becomes a rounding shift by 4.
void ryx_av1_round_shift_array(int32_t *arr, size_t size, int bit) {
    if (bit == 0)
        return;
    for (size_t i = 0; i < size; ++i)
        arr[i] = bit > 0 ? round_shift(arr[i], bit) : wrap_shl(arr[i], -bit);
}

// The table must stay in the order of the Txfm1dType codes. A code outside it yields null, which
// inv_txfm2d_add_core does not test for.
TxfmFunc ryx_av1_inv_txfm_type_to_func(int32_t txfm_type) {
    static const TxfmFunc kFuncs[TXFM_TYPES] = {
        inv_dct_1d<4>,         inv_dct_1d<8>,         inv_dct_1d<16>,        inv_dct_1d<32>,        inv_dct_1d<64>,
        inv_adst4_1d,          inv_adst_1d<8>,        inv_adst_1d<16>,       inv_adst32_1d,         inv_identity_1d<2>,
        inv_identity_1d<3>,    inv_identity_1d<4>,    inv_identity_1d<5>,    inv_identity_1d<6>};
    return txfm_type >= 0 && txfm_type < TXFM_TYPES ? kFuncs[txfm_type] : nullptr;
}

/* ---- 2-D framework ---- */

void inv_txfm2d_cfg_init(TxfmType tx_type, TxSize tx_size, Txfm2dConfig *cfg) {
    // Sides become table offsets: 4 samples give 0 and 64 give 4.
    const int w = Tx_Width_Log2[tx_size] - 2, h = Tx_Height_Log2[tx_size] - 2;
    cfg->size            = (uint8_t)tx_size;
    cfg->flip_vertical   = txfm_flip_vertical(tx_type);
    cfg->flip_horizontal = txfm_flip_horizontal(tx_type);
    memset(cfg->stage_ranges_column, 0, sizeof(cfg->stage_ranges_column));
    memset(cfg->stage_ranges_row, 0, sizeof(cfg->stage_ranges_row));
    cfg->shifts          = kInvShift[tx_size];
    cfg->cos_bits_column = 12;
    cfg->cos_bits_row    = 12;
    // The column kernel runs down the block, so it is sized by the height h, and the row kernel by
    // the width w. For 8x16 that means a 16-point column kernel and an 8-point row kernel.
    cfg->kernel_column   = txfm_kernel_vertical(tx_type, h);
    cfg->kernel_row      = txfm_kernel_horizontal(tx_type, w);
    cfg->stages_column   = txfm_stage_num_list[cfg->kernel_column];
    cfg->stages_row      = txfm_stage_num_list[cfg->kernel_row];
}

void inv_txfm_stage_ranges(int8_t *stage_range_col, int8_t *stage_range_row, const Txfm2dConfig *cfg, TxSize tx_size,
                           int32_t bd) {
    // Only the entries below the kernel's stage count are set; the rest of each array stays
    // uninitialised. Every stage of a pass gets the same range.
    for (int i = 0; i < cfg->stages_row && i < MAX_TXFM_STAGE_NUM; ++i) stage_range_row[i] = row_range(bd);
    for (int i = 0; i < cfg->stages_column && i < MAX_TXFM_STAGE_NUM; ++i) stage_range_col[i] = column_range(bd);
}

void inv_txfm2d_add_core(const int32_t *input, const uint16_t *output_r, int32_t stride_r, uint16_t *output_w,
                         int32_t stride_w, const Txfm2dConfig *cfg, int32_t *buf, TxSize tx_size, int32_t bd) {
    int8_t    range_col[MAX_TXFM_STAGE_NUM], range_row[MAX_TXFM_STAGE_NUM];
    const int w = Tx_Width[cfg->size], h = Tx_Height[cfg->size], side = w > h ? w : h;
    inv_txfm_stage_ranges(range_col, range_row, cfg, tx_size, bd);
    const TxfmFunc func_col = ryx_av1_inv_txfm_type_to_func(cfg->kernel_column);
    const TxfmFunc func_row = ryx_av1_inv_txfm_type_to_func(cfg->kernel_row);
    const int      aspect   = Tx_Width_Log2[cfg->size] - Tx_Height_Log2[cfg->size];
    // The layout of buf is one input line, one output line, then the w * h row results, so the
    // caller must supply at least w * h + 2 * max(w, h) values.
    int32_t       *temp_in = buf, *temp_out = buf + side, *rows = buf + 2 * side;

    for (int i = 0; i < h; ++i) {
        for (int j = 0; j < w; ++j) {
            int32_t x  = input[i * w + j];
            // Blocks with a 2:1 side ratio are scaled by 2896 / 4096, about 1 / sqrt(2), before
            // the clamp: 1000 becomes 707. The copy in temp_in also keeps the const input intact,
            // since a row kernel may write to its source.
            x          = (aspect == 1 || aspect == -1) ? scale_q12(x, 2896) : x;
            temp_in[j] = clamp_range(x, (int8_t)(bd + 8));
        }
        func_row(temp_in, rows + i * w, cfg->cos_bits_row, range_row);
        ryx_av1_round_shift_array(rows + i * w, w, -cfg->shifts[0]);
    }
    const int8_t col_clamp = (int8_t)(bd + 6 > 16 ? bd + 6 : 16);
    for (int j = 0; j < w; ++j) {
        // A horizontal flip is applied by reading the row results from the mirrored column, a
        // vertical one below by reading the finished residual bottom-up. The prediction itself is
        // never mirrored.
        const int src = cfg->flip_horizontal ? w - 1 - j : j;
        for (int i = 0; i < h; ++i) temp_in[i] = clamp_range(rows[i * w + src], col_clamp);
        func_col(temp_in, temp_out, cfg->cos_bits_column, range_col);
        ryx_av1_round_shift_array(temp_out, h, -cfg->shifts[1]);
        for (int i = 0; i < h; ++i) {
            const int32_t res            = temp_out[cfg->flip_vertical ? h - 1 - i : i];
            // Each prediction sample is read just before the sample at the same position is
            // written, so output_r and output_w may be the same buffer with the same stride.
            output_w[i * stride_w + j] = add_residual(output_r[i * stride_r + j], res, bd);
        }
    }
}

// Takes the size as a run-time argument and goes straight to the scalar path, where the macro-made
// functions below each fix one size.
void ryx_av1_inv_txfm2d_add_c_of_size(const int32_t *input, const uint16_t *output_r, int32_t stride_r,
                                      uint16_t *output_w, int32_t stride_w, TxfmType tx_type, TxSize tx_size,
                                      int32_t bd) {
    inv_txfm2d_add_sized(input, output_r, stride_r, output_w, stride_w, tx_type, tx_size, bd);
}

// The three macros differ only in the signature they give the scalar function and its kernel
// pointer. This one has no size argument; t, the size bound to the name, is used instead.
#define RYX_DEFINE_INV_SQUARE(s, t)                                                                                     \
    void ryx_av1_inv_txfm2d_add_##s##_c(const int32_t *input, uint16_t *output_r, int32_t stride_r, uint16_t *output_w, \
                                        int32_t stride_w, TxfmType tx_type, int32_t bd) {                             \
        inv_txfm2d_add_sized(input, output_r, stride_r, output_w, stride_w, tx_type, t, bd);                     \
    }                                                                                                                 \
    RYX_KERNEL(InvTxfm2dAddSquareFunc) ryx_av1_inv_txfm2d_add_##s;
// Same, but the signature carries tx_size. The scalar body still uses t, so the function always
// transforms the size in its name.
#define RYX_DEFINE_INV_SHORT(s, t)                                                                                      \
    void ryx_av1_inv_txfm2d_add_##s##_c(const int32_t *input, uint16_t *output_r, int32_t stride_r, uint16_t *output_w, \
                                        int32_t stride_w, TxfmType tx_type, TxSize tx_size, int32_t bd) {             \
        inv_txfm2d_add_sized(input, output_r, stride_r, output_w, stride_w, tx_type, t, bd);                     \
    }                                                                                                                 \
    RYX_KERNEL(InvTxfm2dAddShortFunc) ryx_av1_inv_txfm2d_add_##s;
// Adds eob to the signature. The scalar body transforms the full block whatever eob is, so its
// result does not depend on that count.
#define RYX_DEFINE_INV_LONG(s, t)                                                                                       \
    void ryx_av1_inv_txfm2d_add_##s##_c(const int32_t *input, uint16_t *output_r, int32_t stride_r, uint16_t *output_w, \
                                        int32_t stride_w, TxfmType tx_type, TxSize tx_size, int32_t eob, int32_t bd) { \
        inv_txfm2d_add_sized(input, output_r, stride_r, output_w, stride_w, tx_type, t, bd);                     \
    }                                                                                                                 \
    RYX_KERNEL(InvTxfm2dAddLongFunc) ryx_av1_inv_txfm2d_add_##s;

// Each list expands to one scalar function and one kernel pointer per size.
RYX_INV_TXFM_SQUARE_SIZES(RYX_DEFINE_INV_SQUARE)
RYX_INV_TXFM_SHORT_SIZES(RYX_DEFINE_INV_SHORT)
RYX_INV_TXFM_LONG_SIZES(RYX_DEFINE_INV_LONG)

/* ---- lossless inverse Walsh-Hadamard ---- */

namespace {

/* One inverse Walsh-Hadamard step on t[0], t[s], t[2s], t[3s]; inputs
 * pre-shifted right by `shift`. */
void iwht4(int32_t *t, int s, int shift) {
    // All four inputs are read before any is written, so the step works in place. With x0 = 4 and
    // the rest 0, p = 4 and e = 2, and all four outputs become 2.
    const int32_t x0 = t[0] >> shift, x1 = t[s] >> shift, x2 = t[2 * s] >> shift, x3 = t[3 * s] >> shift;
    const int32_t p = wrap_add(x0, x1), q = wrap_sub(x2, x3);
    const int32_t e  = wrap_sub(p, q) >> 1;
    const int32_t t1 = wrap_sub(e, x3), t2 = wrap_sub(e, x1);
    t[0]             = wrap_sub(p, t1);
    t[s]             = t1;
    t[2 * s]         = t2;
    t[3 * s]         = wrap_add(q, t2);
}

void add_block4x4(const int32_t *res, const uint16_t *output_r, int32_t stride_r, uint16_t *output_w, int32_t stride_w,
                  int32_t bd) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) output_w[i * stride_w + j] = add_residual(output_r[i * stride_r + j], res[4 * i + j], bd);
}

} // namespace

void inv_wht4x4_add_full(const int32_t *input, const uint16_t *output_r, int32_t stride_r, uint16_t *output_w,
                         int32_t stride_w, int32_t bd) {
    int32_t t[16];
    memcpy(t, input, sizeof(t));
    // Rows come first and remove the two extra scale bits; columns then run without a shift. The
    // halving in iwht4 drops a bit, so swapping the passes could change the residual.
    for (int i = 0; i < 4; ++i) iwht4(t + 4 * i, 1, 2);
    for (int j = 0; j < 4; ++j) iwht4(t + j, 4, 0);
    add_block4x4(t, output_r, stride_r, output_w, stride_w, bd);
}

void inv_wht4x4_add_dc(const int32_t *input, const uint16_t *output_r, int32_t stride_r, uint16_t *output_w,
                       int32_t stride_w, int32_t bd) {
    // Shortcut for a block whose only nonzero coefficient is input[0]; it gives what the two full
    // passes would. An input of 20 gives p = 5 and e = 2, so the row is 3, 2, 2, 2; the first
    // column then becomes 2, 1, 1, 1 and every other residual is 1.
    const int32_t p = input[0] >> 2, e = p >> 1;
    const int32_t row[4] = {wrap_sub(p, e), e, e, e};
    int32_t       t[16];
    for (int j = 0; j < 4; ++j) {
        const int32_t v = row[j], h = v >> 1;
        t[j]            = wrap_sub(v, h);
        t[4 + j] = t[8 + j] = t[12 + j] = h;
    }
    add_block4x4(t, output_r, stride_r, output_w, stride_w, bd);
}

// An eob of 1 or less selects the shortcut, which ignores every coefficient after the first, so
// eob must not understate the block.
void inv_wht4x4_add(const int32_t *input, const uint16_t *output_r, int32_t stride_r, uint16_t *output_w,
                    int32_t stride_w, int32_t eob, int32_t bd) {
    if (eob > 1)
        inv_wht4x4_add_full(input, output_r, stride_r, output_w, stride_w, bd);
    else
        inv_wht4x4_add_dc(input, output_r, stride_r, output_w, stride_w, bd);
}

/* ---- entries ---- */

RYX_KERNEL(InvTxfmAddFunc) ryx_av1_inv_txfm_add;

// Largest end-of-block position for a size, or 0 when the size is out of range.
int32_t inv_txfm_max_eob(TxSize tx_size) { return tx_size < TX_SIZES_ALL ? coded_tx_count(tx_size) : 0; }

void inv_txfm2d_add_dispatch(const int32_t *input, uint16_t *output_r, int32_t stride_r, uint16_t *output_w,
                             int32_t stride_w, const TxfmParam *txfm_param) {
    const TxfmType t   = (TxfmType)txfm_param->tx_type;
    const TxSize   s   = (TxSize)txfm_param->tx_size;
    const int32_t  eob = txfm_param->eob, bd = txfm_param->bd;
    switch (txfm_param->tx_size) {
    case TX_4X4:
        // Only 4x4 looks at the lossless flag; larger sizes ignore it.
        if (txfm_param->lossless)
            inv_wht4x4_add(input, output_r, stride_r, output_w, stride_w, eob, bd);
        else
            ryx_av1_inv_txfm2d_add_4x4(input, output_r, stride_r, output_w, stride_w, t, bd);
        break;
    case TX_8X8: ryx_av1_inv_txfm2d_add_8x8(input, output_r, stride_r, output_w, stride_w, t, bd); break;
    case TX_16X16: ryx_av1_inv_txfm2d_add_16x16(input, output_r, stride_r, output_w, stride_w, t, bd); break;
    case TX_32X32:
        /* AV1 allows only DCT_DCT and IDTX at 32x32; anything else is a caller fault. */
        assert(t == DCT_DCT || t == IDTX);
        // The assert disappears in builds with NDEBUG; this test then leaves the output untouched
        // for other types.
        if (t == DCT_DCT || t == IDTX)
            ryx_av1_inv_txfm2d_add_32x32(input, output_r, stride_r, output_w, stride_w, t, bd);
        break;
    case TX_64X64: ryx_av1_inv_txfm2d_add_64x64(input, output_r, stride_r, output_w, stride_w, t, bd); break;
    case TX_4X8: ryx_av1_inv_txfm2d_add_4x8(input, output_r, stride_r, output_w, stride_w, t, s, bd); break;
    case TX_8X4: ryx_av1_inv_txfm2d_add_8x4(input, output_r, stride_r, output_w, stride_w, t, s, bd); break;
    case TX_4X16: ryx_av1_inv_txfm2d_add_4x16(input, output_r, stride_r, output_w, stride_w, t, s, bd); break;
    case TX_16X4: ryx_av1_inv_txfm2d_add_16x4(input, output_r, stride_r, output_w, stride_w, t, s, bd); break;
    // From here on the pointers also take eob, which lets a kernel limit its work to the coded
    // part of the block.
    case TX_8X16: ryx_av1_inv_txfm2d_add_8x16(input, output_r, stride_r, output_w, stride_w, t, s, eob, bd); break;
    case TX_16X8: ryx_av1_inv_txfm2d_add_16x8(input, output_r, stride_r, output_w, stride_w, t, s, eob, bd); break;
    case TX_8X32: ryx_av1_inv_txfm2d_add_8x32(input, output_r, stride_r, output_w, stride_w, t, s, eob, bd); break;
    case TX_32X8: ryx_av1_inv_txfm2d_add_32x8(input, output_r, stride_r, output_w, stride_w, t, s, eob, bd); break;
    case TX_16X32: ryx_av1_inv_txfm2d_add_16x32(input, output_r, stride_r, output_w, stride_w, t, s, eob, bd); break;
    case TX_32X16: ryx_av1_inv_txfm2d_add_32x16(input, output_r, stride_r, output_w, stride_w, t, s, eob, bd); break;
    case TX_16X64: ryx_av1_inv_txfm2d_add_16x64(input, output_r, stride_r, output_w, stride_w, t, s, eob, bd); break;
    case TX_64X16: ryx_av1_inv_txfm2d_add_64x16(input, output_r, stride_r, output_w, stride_w, t, s, eob, bd); break;
    case TX_32X64: ryx_av1_inv_txfm2d_add_32x64(input, output_r, stride_r, output_w, stride_w, t, s, eob, bd); break;
    case TX_64X32: ryx_av1_inv_txfm2d_add_64x32(input, output_r, stride_r, output_w, stride_w, t, s, eob, bd); break;
    // An unknown size writes nothing.
    default: break;
    }
}

void ryx_av1_inv_txfm_add_c(const int32_t *dqcoeff, uint8_t *dst_r, int32_t stride_r, uint8_t *dst_w,
                            int32_t stride_w, const TxfmParam *txfm_param) {
    const TxSize s = (TxSize)txfm_param->tx_size;
    if (s >= TX_SIZES_ALL)
        return;
    const int w = Tx_Width[s], h = Tx_Height[s];
    // The 2-D code works on 16-bit samples, so 8-bit pixels pass through this block at a fixed
    // stride of 64, whatever the width.
    uint16_t  scratch[64 * 64];
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) scratch[i * 64 + j] = dst_r[i * stride_r + j];
    // Prediction and result share scratch. If the dispatcher skips the transform, scratch still
    // holds the prediction, and that is what gets copied to dst_w.
    inv_txfm2d_add_dispatch(dqcoeff, scratch, 64, scratch, 64, txfm_param);
    // The narrowing loses nothing as long as bd is 8, when add_residual has already clipped each
    // sample to 0..255.
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) dst_w[i * stride_w + j] = (uint8_t)scratch[i * 64 + j];
}

namespace {

TxfmParam recon_param(const void *pred, const void *recon, uint8_t tx_size, uint8_t tx_type, int32_t bd, int32_t eob,
                      uint8_t lossless) {
    TxfmParam p;
    p.tx_type     = tx_type;
    p.tx_size     = tx_size;
    p.lossless    = lossless;
    p.bd          = bd;
    p.hbd_buffers = 1;
    p.tx_set_code = 0;
    // With separate prediction and reconstruction buffers the caller's eob is replaced by the
    // maximum for the size, so no eob-based shortcut is taken. Only an in-place call passes its
    // own eob on.
    p.eob         = pred != recon ? inv_txfm_max_eob((TxSize)tx_size) : eob;
    return p;
}

} // namespace

int32_t inv_txfm_recon_lbd(const int32_t *coeffs, uint8_t *pred, int32_t pred_stride, uint8_t *recon,
                           int32_t recon_stride, uint8_t tx_size, uint8_t tx_type, uint8_t plane_type, int32_t eob,
                           uint8_t lossless) {
    // Depth is fixed at 8 here, and the call goes through the kernel pointer, which takes 8-bit
    // buffers.
    const TxfmParam p = recon_param(pred, recon, tx_size, tx_type, 8, eob, lossless);
    ryx_av1_inv_txfm_add(coeffs, pred, pred_stride, recon, recon_stride, &p);
    return 0;
}

int32_t inv_txfm_recon_hbd(const int32_t *coeffs, uint16_t *pred, int32_t pred_stride, uint16_t *recon,
                           int32_t recon_stride, uint8_t tx_size, int32_t bd, uint8_t tx_type, uint8_t plane_type,
                           int32_t eob, uint8_t lossless) {
    const TxfmParam p = recon_param(pred, recon, tx_size, tx_type, bd, eob, lossless);
    // Samples are already 16 bits wide, so this skips the scratch copy and calls the dispatcher
    // directly on the caller's buffers, with the caller's bit depth.
    inv_txfm2d_add_dispatch(coeffs, pred, pred_stride, recon, recon_stride, &p);
    return 0;
}
