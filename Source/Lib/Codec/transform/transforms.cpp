/*
 * Forward transforms. One generic 2-D core serves every size and shape: it
 * reads the size's shifts, cosine precisions and 1-D kernels from tables, so
 * the 57 per-size functions only pick their size and shape.
 */
#include "transform/transforms.h"

#include <string.h>

#include "RyxAv1ErrorCodes.h"
#include "mode_decision/md_context.h"
#include "mode_decision/mode_decision.h"
#include "transform/txfm_butterfly.h"

using namespace ryx_txfm;

/* ---- 1-D kernels ---- */

namespace {

/* Forward DCT of 2^n values, only the first `count` outputs (at out[t * step]
 * for output t). The even part recurses on the mirrored sums, the odd part
 * runs R1, B1, .., R(m-1), B(m-1) and the final rotations F. */
void fdct_network(const int32_t *in, int32_t *out, int step, int n, int count, const int32_t *cosv, int bit) {
    // `m_len` is half the transform length, so `e` and `o` hold at most 32 values, which caps the
    // length at 64. The caller's input is fully read into them before `out` is written.
    const int m_len = 1 << (n - 1), m = n - 1;
    int32_t   e[32], o[32];
    for (int i = 0; i < m_len; ++i) {
        // The odd half is stored mirrored: o[0] is the difference of the two middle samples. For
        // eight values, e[0] = in[0] + in[7] and o[0] = in[3] - in[4]. The butterflies and the
        // final output order below depend on this arrangement.
        e[i] = wrap_add(in[i], in[2 * m_len - 1 - i]);
        o[i] = wrap_sub(in[m_len - 1 - i], in[m_len + i]);
    }
    // Length 4 ends the recursion: its two sums give outputs 0 and 2 with the same weight
    // cosv[32], differing only in sign.
    if (m_len == 2) {
        const int32_t c = cosv[32];
        out[0]          = rotate(c, e[0], c, e[1], bit);
        if (count > 2)
            out[2 * step] = rotate(c, e[0], wrap_neg(c), e[1], bit);
    } else {
        // The even outputs are a half-length DCT of the sums, so the step doubles and the count
        // halves, rounding up. With count 4 of 8, the inner call makes two values, which land at
        // outputs 0 and 2.
        fdct_network(e, out, 2 * step, m, (count + 1) / 2, cosv, bit);
    }
    // With a count of 1 only output 0 is wanted, so the whole odd part can be skipped.
    if (count < 2)
        return;
    for (int k = 1; k < m; ++k) {
        dct_odd_rotation(o, m_len, k, cosv, bit);
        dct_odd_butterfly(o, m_len, k, 0);
    }
    // Each pair (j, m_len - 1 - j) yields two odd outputs whose positions come from bit reversal.
    // For length 8, j = 0 gives outputs 1 and 7, and j = 1 gives outputs 5 and 3.
    for (int j = 0; j < m_len / 2; ++j) {
        const int     d = dct_final_angle(m_len, m, j), jj = m_len - 1 - j;
        const int32_t ca = cosv[64 - d], cd = cosv[d], x = o[j], y = o[jj];
        const int     t0 = 2 * bit_reverse(j, m) + 1, t1 = 2 * bit_reverse(jj, m) + 1;
        // Both tests are needed because the bit-reversed order scatters the low outputs over the
        // pairs. With count 4 of 8, pair 0 keeps only output 1 and pair 1 keeps only output 3.
        if (t0 < count)
            out[t0 * step] = rotate(ca, x, cd, y, bit);
        if (t1 < count)
            out[t1 * step] = rotate(ca, y, wrap_neg(cd), x, bit);
    }
}

// Lengths other than 4, 8, 16 and 32 fall through to 6, so the function is right only for the
// transform lengths 4 to 64.
constexpr int log2_of(int n) { return n == 4 ? 2 : n == 8 ? 3 : n == 16 ? 4 : n == 32 ? 5 : 6; }

// K divides the output count: 1 keeps every output, 2 the first half, 4 the first quarter. The
// input is still read in full, and outputs past N / K are not written.
template <int N, int K>
void fwd_dct_1d(const int32_t *input, int32_t *output, int8_t cos_bit, const int8_t *stage_range) {
    fdct_network(input, output, 1, log2_of(N), N / K, cospi_arr(cos_bit), cos_bit);
}

template <int K>
void fwd_adst4_1d(const int32_t *input, int32_t *output, int8_t cos_bit, const int8_t *stage_range) {
    if (adst4_zero_input(input, output))
        return;
    const int32_t  x0 = input[0], x1 = input[1], x2 = input[2], x3 = input[3];
    const int32_t *s = sinpi_arr(cos_bit);
    // `a` and `d` are the parts of outputs 0 and 2 without x2, whose product `t` is added or
    // subtracted afterwards. Output 3 is then d - a + t, needing no further multiplication.
    // Rounding happens once per output, after the sums, so intermediate rounding errors do not
    // build up.
    const int32_t  a = wrap_add(wrap_add(wrap_mul(s[1], x0), wrap_mul(s[2], x1)), wrap_mul(s[4], x3));
    const int32_t  d = wrap_add(wrap_sub(wrap_mul(s[4], x0), wrap_mul(s[1], x1)), wrap_mul(s[2], x3));
    const int32_t  t = wrap_mul(s[3], x2);
    const int32_t  v[4] = {wrap_add(a, t), wrap_mul(s[3], wrap_sub(wrap_add(x0, x1), x3)), wrap_sub(d, t),
                           wrap_add(wrap_sub(d, a), t)};
    for (int i = 0; i < 4 / K; ++i) output[i] = round_shift(v[i], cos_bit);
}

template <int N, int K>
void fwd_adst_1d(const int32_t *input, int32_t *output, int8_t cos_bit, const int8_t *stage_range) {
    constexpr int  n    = log2_of(N);
    const int32_t *cosv = cospi_arr(cos_bit);
    int32_t        p[N];
    // Inputs are permuted and given their signs first, which lets the stages below work in place
    // on `p`.
    for (int i = 0; i < N; ++i) p[i] = adst_sign(input[adst_permutation(i, N)], i);
    for (int l = 1; l < n; ++l) {
        adst_rotation_stage(p, N, l, cosv, cos_bit);
        adst_add_stage(p, N, l, 0);
    }
    // The last rotations use angles spread evenly over the cosine table: 4, 20, 36 and 52 for
    // length 8, and 2, 10, 18 up to 58 for length 16.
    for (int k = 0; k < N / 2; ++k) rotate_pair_p(p, 2 * k, (32 / N) * (1 + 4 * k), cosv, cos_bit);
    // Outputs alternate between odd slots going up and even slots going down. For length 8 the
    // order is p[1], p[6], p[3], p[4], p[5], p[2], p[7], p[0]. The partial variants run all the
    // stages and shorten only this copy.
    for (int k = 0; 2 * k < N / K; ++k) {
        output[2 * k] = p[2 * k + 1];
        if (2 * k + 1 < N / K)
            output[2 * k + 1] = p[N - 2 - 2 * k];
    }
}

// The 32-point ADST has no K parameter and writes all 32 outputs even when a partial variant is
// requested. Callers must provide room for 32 values and discard those beyond their region.
void fwd_adst32_1d(const int32_t *input, int32_t *output, int8_t cos_bit, const int8_t *stage_range) {
    static const int8_t kTau[32] = {0, 16, 24, 8,  12, 28, 20, 4,  6, 22, 30, 14, 10, 26, 18, 2,
                                    3, 19, 27, 11, 15, 31, 23, 7, 5, 21, 29, 13, 9,  25, 17, 1};
    const int32_t      *cosv     = cospi_arr(cos_bit);
    int32_t             p[32];
    // Inputs are paired from both ends: (31, 0), (29, 2), down to (1, 30).
    for (int k = 0; k < 16; ++k) {
        p[2 * k]     = input[31 - 2 * k];
        p[2 * k + 1] = input[2 * k];
    }
    // The stages run in the opposite order to fwd_adst_1d: the angle rotations come first, then
    // levels 4 down to 1, each adding before it rotates. Swapping either order changes the result.
    for (int k = 0; k < 16; ++k) rotate_pair_p(p, 2 * k, 1 + 4 * k, cosv, cos_bit);
    for (int l = 4; l >= 1; --l) {
        adst_add_stage(p, 32, l, 0);
        adst_rotation_stage(p, 32, l, cosv, cos_bit);
    }
    // kTau gives the slot of each output, and odd outputs are negated: output 1 is -p[16] and
    // output 2 is p[24].
    for (int k = 0; k < 32; ++k) output[k] = (k & 1) ? wrap_neg(p[kTau[k]]) : p[kTau[k]];
}

template <int LOG2_N, int K>
void fwd_identity_1d(const int32_t *input, int32_t *output, int8_t cos_bit, const int8_t *stage_range) {
    identity_1d(input, output, LOG2_N, (1 << LOG2_N) / K);
}

template <int K>
TxfmFunc fwd_lookup(int32_t txfm_type) {
    // The order must follow the 1-D type codes: DCT 4 to 64, ADST 4 to 32, then identity 4 to 64.
    // kStageRangeDoubled uses the same order, so a new kernel has to be entered in both.
    static const TxfmFunc kFuncs[TXFM_TYPES] = {
        fwd_dct_1d<4, K>,         fwd_dct_1d<8, K>,         fwd_dct_1d<16, K>,        fwd_dct_1d<32, K>,
        fwd_dct_1d<64, K>,        fwd_adst4_1d<K>,          fwd_adst_1d<8, K>,        fwd_adst_1d<16, K>,
        fwd_adst32_1d,            fwd_identity_1d<2, K>,    fwd_identity_1d<3, K>,    fwd_identity_1d<4, K>,
        fwd_identity_1d<5, K>,    fwd_identity_1d<6, K>};
    // Negative codes also give null, so an invalid type never indexes the table.
    return txfm_type >= 0 && txfm_type < TXFM_TYPES ? kFuncs[txfm_type] : nullptr;
}

} // namespace

TxfmFunc ryx_av1_fwd_txfm_type_to_func(int32_t txfm_type) { return fwd_lookup<1>(txfm_type); }
TxfmFunc fwd_txfm_type_to_func_n2(int32_t txfm_type) { return fwd_lookup<2>(txfm_type); }
TxfmFunc fwd_txfm_type_to_func_n4(int32_t txfm_type) { return fwd_lookup<4>(txfm_type); }

/* ---- 2-D framework ---- */

namespace {

/* Input, column and row shifts of each size. */
const int8_t kFwdShift[TX_SIZES_ALL][3] = {
    {2, 0, 0},  {2, -1, 0}, {2, -2, 0}, {2, -4, 0}, {0, -2, -2}, {2, -1, 0}, {2, -1, 0},
    {2, -2, 0}, {2, -2, 0}, {2, -4, 0}, {2, -4, 0}, {0, -2, -2}, {2, -4, -2}, {2, -1, 0},
    {2, -1, 0}, {2, -2, 0}, {2, -2, 0}, {0, -2, 0}, {2, -4, 0}};

/* Cosine precisions of the column and row kernels, indexed by
 * (log2 W - 2, log2 H - 2); 0 for pairs that are not transform sizes. */
const int8_t kFwdCosBitCol[5][5] = {
    {13, 13, 13, 0, 0}, {13, 13, 13, 12, 0}, {13, 13, 13, 12, 13}, {0, 13, 13, 12, 13}, {0, 0, 13, 12, 13}};
// As with the column table, the first index is the width. A 64x64 block runs its columns at 13
// bits and its rows at 10, which leaves the row sums more headroom in 32 bits.
const int8_t kFwdCosBitRow[5][5] = {
    {13, 13, 12, 0, 0}, {13, 13, 13, 12, 0}, {13, 13, 12, 13, 12}, {0, 12, 13, 12, 11}, {0, 0, 12, 11, 10}};

/* Doubled stage-range growth of each kernel, one value per stage. */
const int8_t kStageRangeDoubled[TXFM_TYPES][MAX_TXFM_STAGE_NUM] = {
    {0, 2, 3, 3},
    {0, 2, 4, 5, 5, 5},
    {0, 2, 4, 6, 7, 7, 7, 7},
    {0, 2, 4, 6, 8, 9, 9, 9, 9, 9},
    {0, 2, 4, 6, 8, 10, 11, 11, 11, 11, 11, 11},
    {0, 2, 4, 3, 3, 3, 3},
    {0, 0, 1, 3, 3, 5, 5, 5},
    {0, 0, 1, 3, 3, 5, 5, 7, 7, 7},
    {0, 0, 1, 3, 3, 5, 5, 7, 7, 9, 9, 9},
    {1},
    {2},
    {3},
    {4},
    {5}};

/* Shared body of the three cores: k = 1 (all), 2 (N2) or 4 (N4). */
void fwd_txfm2d_core_k(const int16_t *input, uint32_t stride, int32_t *output, const Txfm2dConfig *cfg, int32_t *buf,
                       int8_t bd, int k) {
    // Columns are transformed first into `buf`, then rows from `buf` into `output`. For a partial
    // shape just the first h / k rows and w / k columns are kept, so the row pass shrinks along
    // with the output.
    int8_t          range_col[MAX_TXFM_STAGE_NUM], range_row[MAX_TXFM_STAGE_NUM];
    const TxSize    size = (TxSize)cfg->size;
    const int       w = Tx_Width[size], h = Tx_Height[size], kw = w / k, kh = h / k;
    const int8_t   *s      = cfg->shifts;
    const int       aspect = Tx_Width_Log2[size] - Tx_Height_Log2[size];
    TxfmFunc (*lookup)(int32_t) = k == 1 ? ryx_av1_fwd_txfm_type_to_func
                                         : (k == 2 ? fwd_txfm_type_to_func_n2 : fwd_txfm_type_to_func_n4);
    const TxfmFunc func_col     = lookup(cfg->kernel_column);
    const TxfmFunc func_row     = lookup(cfg->kernel_row);
    // The output block doubles as scratch for the column pass: h input values followed by h
    // results. This fits because every size is at least 4 wide, and it is harmless because the row
    // pass starts only after the last column is done.
    int32_t       *temp_in = output, *temp_out = output + h;
    /* A type with no kernel on one side (an ADST on a 64-sample side) writes
     * nothing rather than calling through null. */
    if (!func_col || !func_row)
        return;
    fwd_txfm_stage_ranges(range_col, range_row, cfg, bd);

    for (int j = 0; j < w; ++j) {
        // A vertical flip reads the residual bottom up, so for height 8 the first value comes from
        // row 7.
        for (int i = 0; i < h; ++i)
            temp_in[i] = input[(cfg->flip_vertical ? h - 1 - i : i) * stride + j];
        // Table shifts are positive for scaling up, while the helper takes a right shift, hence
        // the negation. For 8x8 with {2, -1, 0}, inputs are multiplied by 4, column results are
        // halved with rounding, and row results stay as they are.
        ryx_av1_round_shift_array(temp_in, h, -s[0]);
        func_col(temp_in, temp_out, cfg->cos_bits_column, range_col);
        ryx_av1_round_shift_array(temp_out, kh, -s[1]);
        // A horizontal flip is done by storing the column at its mirrored place, so the row
        // kernels need no flipped variant. For width 8, column 0 goes to column 7.
        const int col = cfg->flip_horizontal ? w - 1 - j : j;
        for (int i = 0; i < kh; ++i) buf[i * w + col] = temp_out[i];
    }
    // Only the kh rows filled by the column pass are read; the rest of `buf` is uninitialised for
    // the partial shapes. Each row kernel still needs all w inputs, since every output depends on
    // the full row.
    for (int i = 0; i < kh; ++i) {
        int32_t *row = output + i * w;
        func_row(buf + i * w, row, cfg->cos_bits_row, range_row);
        ryx_av1_round_shift_array(row, kw, -s[2]);
        // Blocks with a 2:1 side ratio get an extra factor of 5793 / 4096, about the square root
        // of 2, so 1000 becomes 1414. Square and 4:1 blocks skip it.
        if (aspect == 1 || aspect == -1)
            for (int j = 0; j < kw; ++j) row[j] = scale_q12(row[j], 5793);
    }
    // This clearing is needed for correctness: the area outside the kept region may hold
    // column-pass scratch or the extra outputs of the 32-point ADST. For 16x16 with k = 2, only
    // the top-left 8x8 survives.
    if (k > 1)
        for (int t = 0; t < w * h; ++t)
            if (t % w >= kw || t / w >= kh)
                output[t] = 0;
}

void fwd_txfm2d_sized(const int16_t *input, int32_t *output, uint32_t stride, TxfmType tx_type, uint8_t bd,
                      TxSize tx_size, int k) {
    // The intermediate is sized for the largest block, 16 KiB on the stack, whatever the actual
    // size.
    int32_t      buf[64 * 64];
    Txfm2dConfig cfg;
    ryx_av1_fwd_txfm2d_cfg_init(tx_type, tx_size, &cfg);
    fwd_txfm2d_core_k(input, stride, output, &cfg, buf, (int8_t)bd, k);
}

} // namespace

void ryx_av1_fwd_txfm2d_cfg_init(TxfmType tx_type, TxSize tx_size, Txfm2dConfig *cfg) {
    // Maps side lengths 4 to 64 onto indices 0 to 4. The column kernel is chosen by the height and
    // the row kernel by the width, since a column holds h samples.
    const int w = Tx_Width_Log2[tx_size] - 2, h = Tx_Height_Log2[tx_size] - 2;
    cfg->size            = (uint8_t)tx_size;
    cfg->flip_vertical   = txfm_flip_vertical(tx_type);
    cfg->flip_horizontal = txfm_flip_horizontal(tx_type);
    cfg->shifts          = kFwdShift[tx_size];
    cfg->cos_bits_column = kFwdCosBitCol[w][h];
    cfg->cos_bits_row    = kFwdCosBitRow[w][h];
    cfg->kernel_column   = txfm_kernel_vertical(tx_type, h);
    cfg->kernel_row      = txfm_kernel_horizontal(tx_type, w);
    cfg->stages_column   = txfm_stage_num_list[cfg->kernel_column];
    cfg->stages_row      = txfm_stage_num_list[cfg->kernel_row];
    memset(cfg->stage_ranges_column, 0, sizeof(cfg->stage_ranges_column));
    memset(cfg->stage_ranges_row, 0, sizeof(cfg->stage_ranges_row));
    // Growth is tabulated in half bits and rounded up here: the 8-point DCT's 0, 2, 4, 5, 5, 5
    // become 0, 1, 2, 3, 3, 3. An invalid kernel skips the table and keeps the zeros set above.
    if (cfg->kernel_column != TXFM_TYPE_INVALID)
        for (int i = 0; i < cfg->stages_column; ++i)
            cfg->stage_ranges_column[i] = (int8_t)((kStageRangeDoubled[cfg->kernel_column][i] + 1) >> 1);
    if (cfg->kernel_row != TXFM_TYPE_INVALID) {
        /* Grows on top of the column kernel's last stage (an invalid column kernel counts as 0). */
        const int last = cfg->kernel_column != TXFM_TYPE_INVALID
            ? kStageRangeDoubled[cfg->kernel_column][cfg->stages_column - 1]
            : 0;
        // Column and row growth are added in half bits before the single rounding, which avoids
        // rounding up twice. For an 8x8 DCT, `last` is 5 and the row ranges become 3, 4, 5, 5, 5,
        // 5.
        for (int i = 0; i < cfg->stages_row; ++i)
            cfg->stage_ranges_row[i] = (int8_t)((last + kStageRangeDoubled[cfg->kernel_row][i] + 1) >> 1);
    }
}

void fwd_txfm_stage_ranges(int8_t *stage_range_col, int8_t *stage_range_row, const Txfm2dConfig *cfg, int8_t bd) {
    // Turns growth into bit widths by adding the bit depth, a sign bit and the shifts applied so
    // far. For an 8x8 DCT at 8 bits, the last column stage needs 3 + 2 + 8 + 1 = 14 bits and the
    // last row stage 5 + 2 - 1 + 8 + 1 = 15. Entries beyond the stage count are left unset.
    for (int i = 0; i < cfg->stages_column && i < MAX_TXFM_STAGE_NUM; ++i)
        stage_range_col[i] = (int8_t)(cfg->stage_ranges_column[i] + cfg->shifts[0] + bd + 1);
    for (int i = 0; i < cfg->stages_row && i < MAX_TXFM_STAGE_NUM; ++i)
        stage_range_row[i] = (int8_t)(cfg->stage_ranges_row[i] + cfg->shifts[0] + cfg->shifts[1] + bd + 1);
}

void fwd_txfm2d_core(const int16_t *input, uint32_t stride, int32_t *output, const Txfm2dConfig *cfg, int32_t *buf,
                     int8_t bd) {
    fwd_txfm2d_core_k(input, stride, output, cfg, buf, bd, 1);
}
void fwd_txfm2d_core_n2(const int16_t *input, uint32_t stride, int32_t *output, const Txfm2dConfig *cfg,
                        int32_t *buf, int8_t bd) {
    fwd_txfm2d_core_k(input, stride, output, cfg, buf, bd, 2);
}
void fwd_txfm2d_core_n4(const int16_t *input, uint32_t stride, int32_t *output, const Txfm2dConfig *cfg,
                        int32_t *buf, int8_t bd) {
    fwd_txfm2d_core_k(input, stride, output, cfg, buf, bd, 4);
}

// For each size this defines the three scalar functions, which differ only in k, and the three
// kernel pointers that the header declares.
#define RYX_DEFINE_FWD(s, t)                                                                                       \
    void ryx_av1_fwd_txfm2d_##s##_c(const int16_t *input, int32_t *output, uint32_t stride, TxfmType tx_type, uint8_t bd) { \
        fwd_txfm2d_sized(input, output, stride, tx_type, bd, t, 1);                                                \
    }                                                                                                              \
    void ryx_av1_fwd_txfm2d_##s##_N2_c(const int16_t *input, int32_t *output, uint32_t stride, TxfmType tx_type,         \
                                       uint8_t bd) {                                                               \
        fwd_txfm2d_sized(input, output, stride, tx_type, bd, t, 2);                                                \
    }                                                                                                              \
    void ryx_av1_fwd_txfm2d_##s##_N4_c(const int16_t *input, int32_t *output, uint32_t stride, TxfmType tx_type,         \
                                       uint8_t bd) {                                                               \
        fwd_txfm2d_sized(input, output, stride, tx_type, bd, t, 4);                                                \
    }                                                                                                              \
    RYX_KERNEL(FwdTxfm2dFunc) ryx_av1_fwd_txfm2d_##s;                                                              \
    RYX_KERNEL(FwdTxfm2dFunc) ryx_av1_fwd_txfm2d_##s##_N2;                                                         \
    RYX_KERNEL(FwdTxfm2dFunc) ryx_av1_fwd_txfm2d_##s##_N4;
RYX_FWD_TXFM_SIZES(RYX_DEFINE_FWD)
#undef RYX_DEFINE_FWD

/* ---- 64-point handling and Walsh-Hadamard ---- */

uint64_t sum_squares_i32_region(const int32_t *src, uint32_t stride, uint32_t width, uint32_t height) {
    uint64_t sum = 0;
    for (uint32_t r = 0; r < height; ++r)
        for (uint32_t c = 0; c < width; ++c) {
            // Widening before the multiplication matters: 50000 squared is 2500000000, which no
            // longer fits a signed 32-bit value.
            const int64_t v = src[r * stride + c];
            sum += (uint64_t)(v * v);
        }
    return sum;
}

namespace {

/* Energy of what AV1 drops from a W x H block (when asked), then the kept
 * region of a 64-wide block is moved to stride 32, row by row upwards. */
uint64_t handle_transform(int32_t *output, int w, int h, bool energy) {
    // The energy has to be summed before the move, because the packed rows overwrite dropped
    // coefficients. Without `energy` the result is 0, which matches the N2 and N4 shapes: they
    // leave nothing nonzero outside the top-left 32x32.
    uint64_t e = 0;
    if (energy) {
        // The two regions do not overlap: the right half of the first 32 rows at most, then every
        // row from 32 on at full width. For 64x64 that is 1024 + 2048 = 3072 of 4096 coefficients.
        if (w == 64)
            e += sum_squares_i32_region(output + 32, 64, 32, h < 32 ? h : 32);
        if (h == 64)
            e += sum_squares_i32_region(output + 32 * w, w, w, 32);
    }
    // Row 0 is already in place. Going upwards is required, as row r lands at 32 * r, below the
    // sources of all later rows. Values past the packed region are left stale.
    if (w == 64)
        for (int r = 1; r < (h < 32 ? h : 32); ++r) memmove(output + 32 * r, output + 64 * r, 32 * sizeof(*output));
    return e;
}

} // namespace

#define RYX_DEFINE_HANDLE(w, h)                                                                                 \
    uint64_t ryx_handle_transform##w##x##h##_c(int32_t *output) { return handle_transform(output, w, h, true); } \
    uint64_t ryx_handle_transform##w##x##h##_N2_N4_c(int32_t *output) {                                         \
        return handle_transform(output, w, h, false);                                                          \
    }                                                                                                           \
    RYX_KERNEL(HandleTransformFunc) ryx_handle_transform##w##x##h;                                              \
    RYX_KERNEL(HandleTransformFunc) ryx_handle_transform##w##x##h##_N2_N4;
RYX_DEFINE_HANDLE(16, 64)
RYX_DEFINE_HANDLE(32, 64)
RYX_DEFINE_HANDLE(64, 16)
RYX_DEFINE_HANDLE(64, 32)
RYX_DEFINE_HANDLE(64, 64)
#undef RYX_DEFINE_HANDLE

namespace {

/* One Walsh-Hadamard step: (w, x, y, z) -> (w, y, z, x) as computed below. */
void fwht_step(int32_t v[4]) {
    // Each line uses values updated by the lines before it, so the order is fixed. The halving
    // loses no information, because the steps can be undone one by one in integers. Input (10, 4,
    // 2, 6) gives t = 5 and the result (11, 3, 5, 1).
    int32_t w = v[0], x = v[1], y = v[2], z = v[3];
    w               = wrap_add(w, x);
    z               = wrap_sub(z, y);
    const int32_t t = wrap_sub(w, z) >> 1;
    x               = wrap_sub(t, x);
    y               = wrap_sub(t, y);
    w               = wrap_sub(w, y);
    z               = wrap_add(z, x);
    v[0] = w, v[1] = y, v[2] = z, v[3] = x;
}

} // namespace

void ryx_av1_fwht4x4_c(const int16_t *input, int32_t *output, uint32_t stride) {
    int32_t t[4][4];
    // The first pass transforms columns, storing column j in t[j]; the second combines the four
    // columns for each vertical frequency k.
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) t[j][i] = input[i * stride + j];
        fwht_step(t[j]);
    }
    for (int k = 0; k < 4; ++k) {
        int32_t v[4] = {t[0][k], t[1][k], t[2][k], t[3][k]};
        fwht_step(v);
        // The row index is the horizontal frequency, so the block comes out transposed. The factor
        // 4 scales the result: a flat residual of 8 gives 16 per column, 32 after the second pass
        // and 128 as the DC output.
        for (int r = 0; r < 4; ++r) output[4 * r + k] = wrap_mul(v[r], 4);
    }
}

RYX_KERNEL(Fwht4x4Func) ryx_av1_fwht4x4;

/* ---- entries ---- */

namespace {

// Holds the addresses of the kernel pointers rather than their current targets, so a pointer that
// is set later still takes effect through this table.
struct FwdSizeEntry {
    RYX_KERNEL(FwdTxfm2dFunc) *ptr[3]; /* ALL, N2, N4 */
    FwdTxfm2dFunc              scalar[3]; /* their scalar references */
};

#define RYX_FWD_ENTRY(s, t)                                                                     \
    {{&ryx_av1_fwd_txfm2d_##s, &ryx_av1_fwd_txfm2d_##s##_N2, &ryx_av1_fwd_txfm2d_##s##_N4}, \
     {ryx_av1_fwd_txfm2d_##s##_c, ryx_av1_fwd_txfm2d_##s##_N2_c, ryx_av1_fwd_txfm2d_##s##_N4_c}},
// The table is indexed by TxSize, but the macro ignores its second argument, so the order of
// RYX_FWD_TXFM_SIZES must match the enum.
const FwdSizeEntry kFwdSizes[TX_SIZES_ALL] = {RYX_FWD_TXFM_SIZES(RYX_FWD_ENTRY)};
#undef RYX_FWD_ENTRY

/* The kernel pointers serve the sizes and types that AV1 codes at each size;
 * the other combinations go to the scalar reference. */
bool uses_kernel_pointer(TxSize tx_size, TxfmType tx_type) {
    switch (tx_size) {
    // This comparison relies on the enum order: the types numbered after IDTX take the scalar path
    // at 32x32.
    case TX_32X32: return tx_type <= IDTX;
    case TX_16X32:
    case TX_32X16:
    case TX_8X32:
    case TX_32X8: return tx_type == DCT_DCT || tx_type == IDTX;
    case TX_32X64:
    case TX_64X32:
    case TX_16X64:
    case TX_64X16: return tx_type == DCT_DCT;
    default: return true;
    }
}

// Null means that the size has no 64-sample side and its coefficients stay as the transform left
// them.
HandleTransformFunc handle_for(TxSize tx_size, bool all) {
    switch (tx_size) {
    case TX_64X64: return all ? ryx_handle_transform64x64 : ryx_handle_transform64x64_N2_N4;
    case TX_32X64: return all ? ryx_handle_transform32x64 : ryx_handle_transform32x64_N2_N4;
    case TX_64X32: return all ? ryx_handle_transform64x32 : ryx_handle_transform64x32_N2_N4;
    case TX_16X64: return all ? ryx_handle_transform16x64 : ryx_handle_transform16x64_N2_N4;
    case TX_64X16: return all ? ryx_handle_transform64x16 : ryx_handle_transform64x16_N2_N4;
    default: return nullptr;
    }
}

/* shape_index 0 ALL, 1 N2, 2 N4. */
int32_t forward_transform_shape(int shape_index, const int16_t *residual, uint32_t residual_stride, int32_t *coeff,
                                TxSize tx_size, uint64_t *three_quad_energy, uint32_t bit_depth, TxfmType tx_type) {
    // An out-of-range size returns before any table is indexed, leaving the coefficients and the
    // energy untouched.
    if (tx_size >= TX_SIZES_ALL)
        return UD_ErrorNone;
    const FwdSizeEntry &e = kFwdSizes[tx_size];
    const FwdTxfm2dFunc f = uses_kernel_pointer(tx_size, tx_type) ? e.ptr[shape_index]->load() : e.scalar[shape_index];
    f(residual, coeff, residual_stride, tx_type, (uint8_t)bit_depth);
    // The energy is stored only for sizes with a 64-sample side; for the others the caller's value
    // stays, so it must be initialised beforehand. After this step a 64-wide block has stride 32.
    if (const HandleTransformFunc h = handle_for(tx_size, shape_index == 0))
        *three_quad_energy = h(coeff);
    return UD_ErrorNone;
}

} // namespace

int32_t forward_transform_default(const int16_t *residual, uint32_t residual_stride, int32_t *coeff, uint32_t coeff_stride,
                                  TxSize tx_size, uint64_t *three_quad_energy, uint32_t bit_depth, TxfmType tx_type,
                                  int32_t component_type) {
    // coeff_stride and component_type have no effect in these dispatchers; they are there so that
    // all four share one signature and fit one table.
    return forward_transform_shape(0, residual, residual_stride, coeff, tx_size, three_quad_energy, bit_depth, tx_type);
}

int32_t forward_transform_n2(const int16_t *residual, uint32_t residual_stride, int32_t *coeff, uint32_t coeff_stride,
                             TxSize tx_size, uint64_t *three_quad_energy, uint32_t bit_depth, TxfmType tx_type,
                             int32_t component_type) {
    return forward_transform_shape(1, residual, residual_stride, coeff, tx_size, three_quad_energy, bit_depth, tx_type);
}

int32_t forward_transform_n4(const int16_t *residual, uint32_t residual_stride, int32_t *coeff, uint32_t coeff_stride,
                             TxSize tx_size, uint64_t *three_quad_energy, uint32_t bit_depth, TxfmType tx_type,
                             int32_t component_type) {
    return forward_transform_shape(2, residual, residual_stride, coeff, tx_size, three_quad_energy, bit_depth, tx_type);
}

int32_t forward_transform_only_dc(const int16_t *residual, uint32_t residual_stride, int32_t *coeff, uint32_t coeff_stride,
                                  TxSize tx_size, uint64_t *three_quad_energy, uint32_t bit_depth, TxfmType tx_type,
                                  int32_t component_type) {
    // The N4 transform does the work, including the 64-point handling and the stored energy, and
    // then everything but coefficient 0 is cleared.
    forward_transform_n4(residual, residual_stride, coeff, coeff_stride, tx_size, three_quad_energy, bit_depth, tx_type,
                         component_type);
    // The N4 call has already ignored such a size; this second check protects the width and height
    // lookups below.
    if (tx_size >= TX_SIZES_ALL)
        return UD_ErrorNone;
    const int w = Tx_Width[tx_size], h = Tx_Height[tx_size];
    // Either condition suffices, so the sweep also reaches rows that were packed to stride 32. In
    // a 64x64 block, packed row 1 starts at index 32, where i % 64 is not below 16, but i / 64 is
    // 0 and the value is cleared.
    for (int i = 1; i < w * h; ++i)
        if (i % w < w / 4 || i / w < h / 4)
            coeff[i] = 0;
    return UD_ErrorNone;
}

int32_t forward_transform_select(uint8_t lossless, const int16_t *residual, uint32_t residual_stride, int32_t *coeff,
                                 uint32_t coeff_stride, TxSize tx_size, uint64_t *three_quad_energy,
                                 uint32_t bit_depth, TxfmType tx_type, int32_t component_type, int32_t shape) {
    // Indexed directly by `shape`, so the order must match the coefficient shape codes; the range
    // check below guards the access.
    static const ForwardTransformShapeFunc kShapes[4] = {forward_transform_default, forward_transform_n2,
                                                         forward_transform_n4, forward_transform_only_dc};
    // The lossless path handles one 4x4 block whatever `tx_size` and `shape` say, and does not
    // store the energy. A local buffer is needed because the loop transposes the kernel's output
    // back, making rows the vertical frequency.
    if (lossless) {
        int32_t t[16];
        ryx_av1_fwht4x4(residual, t, residual_stride);
        for (int v = 0; v < 4; ++v)
            for (int u = 0; u < 4; ++u) coeff[4 * v + u] = t[4 * u + v];
        return UD_ErrorNone;
    }
    if (shape < COEFF_SHAPE_ALL || shape > COEFF_SHAPE_DC)
        return UD_ErrorBadParameter;
    return kShapes[shape](residual, residual_stride, coeff, coeff_stride, tx_size, three_quad_energy, bit_depth,
                          tx_type, component_type);
}

int32_t ryx_aom_forward_transform(const PictureControlSet *pcs, const ModeDecisionContext *ctx, const int16_t *residual,
                                  uint32_t residual_stride, int32_t *coeff, uint32_t coeff_stride, TxSize tx_size,
                                  uint64_t *three_quad_energy, uint32_t bit_depth, TxfmType tx_type,
                                  int32_t component_type, int32_t shape) {
    // The lossless state is looked up per segment, so the context's current block must be set and
    // carry its segment id before this call.
    return forward_transform_select(ryx_av1_get_lossless(pcs, ctx->current_block->segment_id), residual,
                                    residual_stride, coeff, coeff_stride, tx_size, three_quad_energy, bit_depth,
                                    tx_type, component_type, shape);
}

namespace {

/* By-size path of the open-loop searches: the size's pointer of the shape,
 * except 4x16, whose partial shapes use the full transform. */
void fwd_txfm_by_size(int shape_index, const int16_t *residual, int32_t *coeff, uint32_t residual_stride,
                      TxfmParam *txfm_param) {
    // For 4x4 and out-of-range sizes the coefficients are left untouched, so the caller cannot
    // rely on them being cleared.
    const TxSize s = (TxSize)txfm_param->tx_size;
    if (s == TX_4X4 || s >= TX_SIZES_ALL)
        return;
    // This path calls the kernel pointer directly, without the scalar fallback for rarer types or
    // the 64-point packing. A 64-wide block therefore keeps stride 64.
    const int k = s == TX_4X16 ? 0 : shape_index;
    (*kFwdSizes[s].ptr[k])(residual, coeff, residual_stride, (TxfmType)txfm_param->tx_type,
                           (uint8_t)txfm_param->bd);
}

} // namespace

void fwd_txfm_by_size_default(const int16_t *residual, int32_t *coeff, uint32_t residual_stride, TxfmParam *txfm_param) {
    fwd_txfm_by_size(0, residual, coeff, residual_stride, txfm_param);
}
void fwd_txfm_by_size_n2(const int16_t *residual, int32_t *coeff, uint32_t residual_stride, TxfmParam *txfm_param) {
    fwd_txfm_by_size(1, residual, coeff, residual_stride, txfm_param);
}
void fwd_txfm_by_size_n4(const int16_t *residual, int32_t *coeff, uint32_t residual_stride, TxfmParam *txfm_param) {
    fwd_txfm_by_size(2, residual, coeff, residual_stride, txfm_param);
}

void ryx_aom_fwd_txfm_by_shape(const int16_t *residual, uint32_t residual_stride, int32_t *coeff, TxSize tx_size,
                               int32_t shape, int32_t bit_depth, int32_t is_hbd) {
    // The by-size path reads only the type, size and bit depth from this structure.
    TxfmParam p;
    p.tx_type     = DCT_DCT;
    p.tx_size     = (uint8_t)tx_size;
    p.lossless    = 0;
    p.bd          = bit_depth;
    p.hbd_buffers = is_hbd;
    p.tx_set_code = 5;
    p.eob         = 0;
    // Every other shape, COEFF_SHAPE_DC included, runs the full transform; unlike
    // forward_transform_select, no shape is rejected.
    if (shape == COEFF_SHAPE_N2)
        fwd_txfm_by_size_n2(residual, coeff, residual_stride, &p);
    else if (shape == COEFF_SHAPE_N4)
        fwd_txfm_by_size_n4(residual, coeff, residual_stride, &p);
    else
        fwd_txfm_by_size_default(residual, coeff, residual_stride, &p);
}
