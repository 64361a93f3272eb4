/*
 * Quantizer tables and the scalar quantizers. The b quantizers share one core
 * parameterised by how a scan value addresses the coefficient arrays (plain or
 * strided) and by whether magnitude plus rounding is clamped (8-bit) or not
 * (high bit depth); the fp quantizers share another.
 */
#include "transform/quantize.h"

#include <assert.h>
#include <string.h>

#include "common/av1_tables.h"
#include "common/definitions.h"

namespace {

// Row index shared by the DC and AC lookup tables. Depths other than 8, 10 and 12 give -1, which
// callers must test before they index with it.
int32_t quant_row(int32_t bit_depth) { return bit_depth == 8 ? 0 : bit_depth == 10 ? 1 : bit_depth == 12 ? 2 : -1; }

// Multiplies as unsigned so that a product beyond 32 bits wraps modulo 2^32; the same overflow in
// signed arithmetic would be undefined behaviour.
int32_t wrap_mul32(int32_t a, int32_t b) { return (int32_t)((uint32_t)a * (uint32_t)b); }

} // namespace

// DC step for qindex plus delta. The sum is clamped to 0..255, so a delta cannot index outside the
// row: qindex 250 with delta 10 reads entry 255. An unsupported depth returns -1, which must not
// be used as a divisor or step.
int32_t ryx_av1_dc_quant(int32_t qindex, int32_t delta, int32_t bit_depth) {
    const int32_t row = quant_row(bit_depth);
    return row < 0 ? -1 : Dc_Qlookup[row][ryx_clamp(qindex + delta, 0, 255)];
}

int32_t ryx_av1_ac_quant(int32_t qindex, int32_t delta, int32_t bit_depth) {
    const int32_t row = quant_row(bit_depth);
    return row < 0 ? -1 : Ac_Qlookup[row][ryx_clamp(qindex + delta, 0, 255)];
}

// Zero-bin width in 1/128 of a quantizer step: 64 is half a step, 80 is 0.625 and 84 about 0.656.
// Qindex 0 is decided before the step size is looked at, and an unsupported depth gives -1.
int32_t quant_zbin_factor(int32_t qindex, int32_t bit_depth) {
    const int32_t row = quant_row(bit_depth);
    if (row < 0)
        return -1;
    if (qindex == 0)
        return 64;
    // The limits scale with bit depth: 148 x 4 = 592 and 148 x 16 = 2368.
    static const int32_t kThreshold[3] = {148, 592, 2368};
    return (int16_t)ryx_av1_dc_quant(qindex, 0, bit_depth) < kThreshold[row] ? 84 : 80;
}

// Replaces division by d with a multiply and a shift. With l = floor(log2(d)), m is 2^(16+l) / d +
// 1, and quant keeps m - 65536 in signed 16 bits; the quantizer adds the value back once to make
// up for the removed 65536. For d = 10, l is 3, m is 52429, quant is -13107 and shift is 8192.
// Then t = 100 gives -20 + 100 = 80, and 80 x 8192 >> 16 = 10. d must be at least 4, because a
// smaller step gives a shift of 32768 or more, which int16_t cannot hold.
void invert_quantizer(int16_t *quant, int16_t *shift, int32_t d) {
    int32_t l = 0;
    for (uint32_t t = (uint32_t)d; t > 1; t >>= 1) ++l;
    const int64_t m = ((int64_t)1 << (16 + l)) / d + 1;
    *quant          = (int16_t)(uint16_t)(m & 0xFFFF);
    *shift          = (int16_t)(1 << (16 - l));
}

// Fills one row per qindex for the three planes. Zero bin z and rounding r start as fractions of
// 128 and are moved in opposite directions by sharpness, depending on which side of base_qindex
// the row lies. The rows therefore depend on base_qindex and sharpness as well as on the deltas,
// and must be rebuilt when one of these changes. bit_depth must be 8, 10 or 12, since the -1 step
// of other depths would reach invert_quantizer.
int32_t build_quantizer_tables(int32_t base_qindex, int8_t sharpness, int32_t bit_depth, int32_t y_dc_delta_q,
                               int32_t u_dc_delta_q, int32_t u_ac_delta_q, int32_t v_dc_delta_q,
                               int32_t v_ac_delta_q, Quants *quants, Dequants *deq) {
    for (int32_t q = 0; q < QINDEX_RANGE; ++q) {
        int32_t       z = quant_zbin_factor(q, bit_depth), r = q == 0 ? 64 : 48;
        const int32_t m = q - base_qindex, s = sharpness;
        // Below the base, positive sharpness narrows the zero bin and raises the rounding by the
        // larger of the distance and 2 x s. With s = 2 and a row 10 below the base, z = 84 becomes
        // 74 and r = 48 becomes 58, so more coefficients survive.
        if (s > 0 && m < 0) {
            const int32_t g = -m > 2 * s ? -m : 2 * s;
            z -= g;
            r += g;
        } else if (s < 0 && m > 0) {
            // Above the base, negative sharpness widens the zero bin by the smaller of the two
            // amounts. With s = -3 and a row 4 above the base, g is min(6, 4) = 4, so z = 84
            // becomes 88 and r = 48 becomes 44.
            const int32_t g = -2 * s < m ? -2 * s : m;
            z += g;
            r -= g;
        }
        // Needed because the distance to the base can exceed the factor itself: z = 84 less 200
        // would be negative, and a negative zero bin would let zero coefficients through.
        z = ryx_clamp(z, 1, 256);
        r = ryx_clamp(r, 1, 256);

        typedef QuantRow QuantTable[QINDEX_RANGE];
        // Pairs each plane's destination tables with its deltas so that one loop serves all three.
        // Luma has no AC delta, hence the constant 0.
        struct Plane {
            QuantTable *quant, *shift, *zbin, *round, *quant_fp, *round_fp, *dequant;
            int32_t   dc_delta, ac_delta;
        } planes[3] = {
            {&quants->y_quant, &quants->y_quant_shift, &quants->y_zbin, &quants->y_round, &quants->y_quant_fp,
             &quants->y_round_fp, &deq->y_dequant, y_dc_delta_q, 0},
            {&quants->u_quant, &quants->u_quant_shift, &quants->u_zbin, &quants->u_round, &quants->u_quant_fp,
             &quants->u_round_fp, &deq->u_dequant, u_dc_delta_q, u_ac_delta_q},
            {&quants->v_quant, &quants->v_quant_shift, &quants->v_zbin, &quants->v_round, &quants->v_quant_fp,
             &quants->v_round_fp, &deq->v_dequant, v_dc_delta_q, v_ac_delta_q}};
        for (const Plane &p : planes)
            for (int32_t k = 0; k < 2; ++k) {
                // k = 0 is the DC step and k = 1 the AC step. Both lookups clamp q plus delta, so
                // rows near the ends of the range can repeat the same step.
                const int32_t d = k == 0 ? ryx_av1_dc_quant(q, p.dc_delta, bit_depth)
                                         : ryx_av1_ac_quant(q, p.ac_delta, bit_depth);
                int16_t quant, shift;
                invert_quantizer(&quant, &shift, d);
                // The order must match rows below, as the two arrays are walked with one index.
                // The zero bin is rounded to nearest, the other products are truncated. For d =
                // 100, z = 80 and r = 48 the zero bin is 63, the rounding 37, the fp multiplier
                // 655 and the fp rounding 50, which is half a step.
                const int16_t values[7] = {quant,
                                           shift,
                                           (int16_t)((z * d + 64) >> 7),
                                           (int16_t)((r * d) >> 7),
                                           (int16_t)(65536 / d),
                                           (int16_t)((64 * d) >> 7),
                                           (int16_t)d};
                QuantTable *rows[7] = {p.quant, p.shift, p.zbin, p.round, p.quant_fp, p.round_fp, p.dequant};
                // DC goes to entry 0 and the AC value is repeated in entries 1 to 7. The scalar
                // quantizers read just entries 0 and 1.
                for (int32_t t = 0; t < 7; ++t)
                    for (int32_t e = (k == 0 ? 0 : 1); e < (k == 0 ? 1 : 8); ++e) (*rows[t])[q][e] = values[t];
            }
    }
    return QINDEX_RANGE;
}

// AV1 codes at most 32 coefficients along a 64-long side, so such a size borrows the matrix of the
// size with that side halved. A returned size maps to itself, which init_quantizer_matrices uses
// to tell owners of a matrix from borrowers.
TxSize tx_size_for_matrix(TxSize tx_size) {
    switch (tx_size) {
    case TX_64X64:
    case TX_32X64:
    case TX_64X32: return TX_32X32;
    case TX_16X64: return TX_16X32;
    case TX_64X16: return TX_32X16;
    default: return tx_size;
    }
}

// Log2 of the extra downscaling of large transforms: 0 up to 256 samples, 1 up to 1024, 2 above.
// So 8x32 gives 0, 16x64 gives 1 and 32x64 gives 2. Entries follow the TxSize enumeration. The
// quantizers take such a value as log_scale.
int32_t av1_get_tx_scale(TxSize tx_size) {
    static const uint8_t kLogScale[TX_SIZES_ALL] = {0, 0, 0, 1, 2, 0, 0, 0, 0, 1, 1, 2, 2, 0, 0, 0, 0, 1, 1};
    return kLogScale[tx_size];
}

namespace {

/* 1024 / dequantization weight, rounded to the nearest integer (no ties
 * exist for 8-bit weights). */
struct QuantWeights {
    // Indexed by level, luma or chroma, and position. 3344 is the total area of the 14 transform
    // sizes that own a matrix, stored one after another. A weight of 32 gives 32, and 43 gives
    // 2091 / 86 = 24.
    uint8_t w[15][2][3344];
    QuantWeights() {
        for (int l = 0; l < 15; ++l)
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 3344; ++i) w[l][c][i] = (uint8_t)((2048 + Quantizer_Matrix[l][c][i]) / (2 * Quantizer_Matrix[l][c][i]));
    }
};

// Built on the first call and kept until the program ends, so the pointers into it that
// init_quantizer_matrices hands out stay valid.
const QuantWeights &quant_weights() {
    static const QuantWeights weights;
    return weights;
}

} // namespace

// Fills both pointer sets without copying weights: quantizer weights point into the reciprocal
// table, dequantizer weights into Quantizer_Matrix. The two chroma planes share one set.
void init_quantizer_matrices(QmMatrixSet quant_weights_out, QmMatrixSet dequant_weights_out) {
    const QuantWeights &qw = quant_weights();
    for (int l = 0; l < QM_LEVELS; ++l)
        for (int plane = 0; plane < 3; ++plane) {
            const int c      = plane > 0;
            int       offset = 0;
            for (int s = 0; s < TX_SIZES_ALL; ++s) {
                const TxSize ts = (TxSize)s;
                // Level 15 lies past the 15 stored tables and means no matrix. The quantizers read
                // a null pointer as a flat weight of 32, which is 1.0 in their 5-bit fraction.
                if (l == 15) {
                    quant_weights_out[l][plane][s] = dequant_weights_out[l][plane][s] = nullptr;
                    continue;
                }
                // Borrowing sizes must not advance offset, as they have no storage of their own;
                // counting them would shift the matrices of later sizes.
                if (tx_size_for_matrix(ts) != ts)
                    continue;
                quant_weights_out[l][plane][s]   = &qw.w[l][c][offset];
                dequant_weights_out[l][plane][s] = &Quantizer_Matrix[l][c][offset];
                offset += coded_tx_count(ts);
            }
            // Runs once the owners are set, so a borrower copies a finished pointer. Owners, and
            // the nulls of level 15, are copied onto themselves.
            for (int s = 0; s < TX_SIZES_ALL; ++s) {
                const TxSize m                   = tx_size_for_matrix((TxSize)s);
                quant_weights_out[l][plane][s]   = quant_weights_out[l][plane][m];
                dequant_weights_out[l][plane][s] = dequant_weights_out[l][plane][m];
            }
        }
}

// Picks the coefficient order for a transform. Sizes with a 64-long side, the identity type and
// two-dimensional types use the default scan; one-dimensional types use a row or column scan. The
// result points to static storage, so callers never free it.
const ScanOrder *get_scan_order(TxSize tx_size, TxfmType tx_type) {
#define RYX_SCAN(kind, s) {kind##_Scan_##s, kind##_Iscan_##s}
    // Indexed directly by TxSize, so the entries must stay in enumeration order. Sizes with a
    // 64-long side list the scan of their reduced size, such as 16x32 for 16x64.
    static const ScanOrder kDefault[TX_SIZES_ALL] = {
        RYX_SCAN(Default, 4x4),   RYX_SCAN(Default, 8x8),   RYX_SCAN(Default, 16x16), RYX_SCAN(Default, 32x32),
        RYX_SCAN(Default, 32x32), RYX_SCAN(Default, 4x8),   RYX_SCAN(Default, 8x4),   RYX_SCAN(Default, 8x16),
        RYX_SCAN(Default, 16x8),  RYX_SCAN(Default, 16x32), RYX_SCAN(Default, 32x16), RYX_SCAN(Default, 32x32),
        RYX_SCAN(Default, 32x32), RYX_SCAN(Default, 4x16),  RYX_SCAN(Default, 16x4),  RYX_SCAN(Default, 8x32),
        RYX_SCAN(Default, 32x8),  RYX_SCAN(Default, 16x32), RYX_SCAN(Default, 32x16)};
    /* One-dimensional scans exist up to 16x16; other sizes take the last entry, as AV1 does. */
    static const ScanOrder kMrow[] = {RYX_SCAN(Mrow, 4x4),   RYX_SCAN(Mrow, 4x8),  RYX_SCAN(Mrow, 8x4),
                                      RYX_SCAN(Mrow, 8x8),   RYX_SCAN(Mrow, 8x16), RYX_SCAN(Mrow, 16x8),
                                      RYX_SCAN(Mrow, 16x16), RYX_SCAN(Mrow, 4x16), RYX_SCAN(Mrow, 16x4)};
    static const ScanOrder kMcol[] = {RYX_SCAN(Mcol, 4x4),   RYX_SCAN(Mcol, 4x8),  RYX_SCAN(Mcol, 8x4),
                                      RYX_SCAN(Mcol, 8x8),   RYX_SCAN(Mcol, 8x16), RYX_SCAN(Mcol, 16x8),
                                      RYX_SCAN(Mcol, 16x16), RYX_SCAN(Mcol, 4x16), RYX_SCAN(Mcol, 16x4)};
#undef RYX_SCAN
    if (Tx_Size_Sqr_Up[tx_size] == TX_64X64 || tx_type == IDTX)
        return &kDefault[tx_size];
    const TxClass cls = get_tx_class(tx_type);
    if (cls == TX_CLASS_2D)
        return &kDefault[tx_size];
    // Must list sizes in the order of kMrow and kMcol. TX_16X4 is left out because it is the ninth
    // entry, index 8, which is also the starting value of idx.
    static const TxSize kOneDimOrder[] = {TX_4X4, TX_4X8, TX_8X4, TX_8X8, TX_8X16, TX_16X8, TX_16X16, TX_4X16};
    int                 idx            = 8;
    for (int i = 0; i < 8; ++i)
        if (kOneDimOrder[i] == tx_size)
            idx = i;
    return cls == TX_CLASS_VERT ? &kMrow[idx] : &kMcol[idx];
}

/* ---- b quantizers ---- */

namespace {

struct PlainAddress {
    int32_t operator()(int32_t p) const { return p; }
};

// Maps a position in a packed block w wide to a buffer with a longer row pitch. With w = 32 and
// stride 64, position 70 is row 2, column 6, hence index 134.
struct StridedAddress {
    int32_t w, stride;
    int32_t operator()(int32_t p) const { return (p / w) * stride + p % w; }
};

/* Quantizes the scan positions outside the zero bin. `clamp` limits
 * magnitude plus rounding to 16 bits before the multiply (8-bit kernels). */
template <class Address>
void quantize_b_core(const int32_t *coeff, intptr_t n_coeffs, const int16_t *zbin, const int16_t *round,
                     const int16_t *quant, const int16_t *quant_shift, int32_t *qcoeff, int32_t *dqcoeff,
                     const int16_t *dequant, uint16_t *eob, const int16_t *scan, const uint8_t *qm,
                     const uint8_t *iqm, int32_t log_scale, bool clamp, Address addr) {
    // h is half of the divisor 2^s, so the shifts below round to nearest; it is 0 when s is 0.
    const int32_t s = log_scale, h = (1 << s) >> 1;
    const int32_t zb[2] = {(zbin[0] + h) >> s, (zbin[1] + h) >> s};
    intptr_t      end   = n_coeffs;
    /* Trailing positions inside the zero bin are never quantized. */
    for (intptr_t i = n_coeffs - 1; i >= 0; --i) {
        // rc is the packed position and k selects the DC (0) or AC (1) parameters. Matrices are
        // indexed by rc itself and only the coefficient arrays through addr, because the weights
        // are always packed.
        const int32_t rc = scan[i], k = rc != 0, wt = qm ? qm[rc] : 32;
        const int64_t v = wrap_mul32(coeff[addr(rc)], wt);
        // Both sides carry the 5 fraction bits of the weight, hence the factor 32. This is the
        // skip test of the main loop, so trimming the tail changes no result as long as the
        // weighted product fits in 32 bits.
        if (v > -(int64_t)zb[k] * 32 && v < (int64_t)zb[k] * 32)
            end = i;
        else
            break;
    }
    // Stays -1 when nothing survives, which makes the end-of-block count 0.
    intptr_t last = -1;
    for (intptr_t i = 0; i < end; ++i) {
        const int32_t rc = scan[i], k = rc != 0, a_rc = addr(rc);
        const int32_t wt = qm ? qm[rc] : 32, iwt = iqm ? iqm[rc] : 32;
        const int64_t c = coeff[a_rc], a = c < 0 ? -c : c;
        // A skipped position is not written, so the caller must have cleared both output arrays. A
        // magnitude equal to the zero bin is kept.
        if (a * wt < (int64_t)zb[k] * 32)
            continue;
        int64_t t = a + ((round[k] + h) >> s);
        t         = (clamp ? ryx_clamp64(t, -32768, 32767) : t) * wt;
        // Undoes the reciprocal of invert_quantizer: 16 bits for the shift, 5 for the weight, less
        // s because the effective step is divided by 2^s. With step 10, magnitude 95, rounding 3
        // and no matrix, t is 98 x 32 = 3136; the multiply gives -628 + 3136 = 2508, and 2508 x
        // 8192 >> 21 = 9. The reconstructed value is 90.
        const int32_t q  = (int32_t)(((((t * quant[k]) >> 16) + t) * quant_shift[k]) >> (21 - s));
        const int32_t d  = (dequant[k] * iwt + 16) >> 5;
        const int32_t dq = wrap_mul32(q, d) >> s;
        // The sign is put back by unsigned negation, which stays defined even for the lowest
        // 32-bit value.
        qcoeff[a_rc]     = c < 0 ? (int32_t)(0u - (uint32_t)q) : q;
        dqcoeff[a_rc]    = c < 0 ? (int32_t)(0u - (uint32_t)dq) : dq;
        // A coefficient outside the zero bin can still round down to 0, so the end of block
        // follows the result and not the test above.
        if (q)
            last = i;
    }
    *eob = (uint16_t)(last + 1);
}

} // namespace

// Clears n_coeffs packed entries first, since the core writes only the positions it keeps.
void ryx_aom_quantize_b_c(RYX_QUANT_B_ARGS, const uint8_t *qm, const uint8_t *iqm, int32_t log_scale) {
    memset(qcoeff, 0, n_coeffs * sizeof(*qcoeff));
    memset(dqcoeff, 0, n_coeffs * sizeof(*dqcoeff));
    quantize_b_core(coeff, n_coeffs, zbin, round, quant, quant_shift, qcoeff, dqcoeff, dequant, eob, scan, qm, iqm,
                    log_scale, true, PlainAddress());
}

void ryx_aom_highbd_quantize_b_c(RYX_QUANT_B_ARGS, const uint8_t *qm, const uint8_t *iqm, int32_t log_scale) {
    memset(qcoeff, 0, n_coeffs * sizeof(*qcoeff));
    memset(dqcoeff, 0, n_coeffs * sizeof(*dqcoeff));
    quantize_b_core(coeff, n_coeffs, zbin, round, quant, quant_shift, qcoeff, dqcoeff, dequant, eob, scan, qm, iqm,
                    log_scale, false, PlainAddress());
}

// Form for blocks stored inside a wider buffer. Scan positions count in rows of at most 32, so a
// 64-wide block is addressed as 32 wide while its rows stay coeff_stride apart.
void quantize_b_strided(const int32_t *coeff, int32_t coeff_stride, int32_t width, int32_t height, intptr_t n_coeffs,
                        const int16_t *zbin, const int16_t *round, const int16_t *quant, const int16_t *quant_shift,
                        int32_t *qcoeff, int32_t *dqcoeff, const int16_t *dequant, uint16_t *eob,
                        const int16_t *scan, const int16_t *iscan, const uint8_t *qm, const uint8_t *iqm,
                        int32_t log_scale) {
    // Clears the full width and height, including the part of a 64-long side that the scan does
    // not reach. Entries between the end of a row and the next stride are left alone.
    for (int32_t r = 0; r < height; ++r) {
        memset(qcoeff + r * coeff_stride, 0, width * sizeof(*qcoeff));
        memset(dqcoeff + r * coeff_stride, 0, width * sizeof(*dqcoeff));
    }
    quantize_b_core(coeff, n_coeffs, zbin, round, quant, quant_shift, qcoeff, dqcoeff, dequant, eob, scan, qm, iqm,
                    log_scale, true, StridedAddress{width < 32 ? width : 32, coeff_stride});
}

/* ---- fp quantizers ---- */

namespace {

/* `hbd`: no clamp, a 32-bit threshold product, and every scanned position
 * written (the 8-bit form clears the first n_coeffs entries first). */
void quantize_fp_core(const int32_t *coeff, intptr_t n_coeffs, const int16_t *round, const int16_t *quant,
                      int32_t *qcoeff, int32_t *dqcoeff, const int16_t *dequant, uint16_t *eob, const int16_t *scan,
                      const uint8_t *qm, const uint8_t *iqm, int32_t log_scale, bool hbd) {
    const int32_t s = log_scale, h = (1 << s) >> 1;
    const int32_t rr[2] = {(round[0] + h) >> s, (round[1] + h) >> s};
    // One matrix is enough to take the weighted path; the absent one then counts as 32.
    const bool    matrix = qm || iqm;
    if (!hbd) {
        memset(qcoeff, 0, n_coeffs * sizeof(*qcoeff));
        memset(dqcoeff, 0, n_coeffs * sizeof(*dqcoeff));
    }
    intptr_t last = -1;
    for (intptr_t i = 0; i < n_coeffs; ++i) {
        const int32_t rc = scan[i], k = rc != 0;
        const int32_t wt = qm ? qm[rc] : 32, iwt = iqm ? iqm[rc] : 32;
        const int64_t c = coeff[rc], a = c < 0 ? -c : c;
        int32_t       q = 0, dq = 0;
        if (!matrix) {
            const int64_t lhs = hbd ? (int64_t)(int32_t)((uint32_t)a << (s + 1)) : a << (s + 1);
            // Drops magnitudes below half the effective step. Passing does not ensure a nonzero
            // result: with step 100, multiplier 655 and rounding 50, magnitude 50 gives 65500 >>
            // 16 = 0, whereas 260 gives 310 x 655 >> 16 = 3 and reconstructs to 300.
            if (lhs >= dequant[k]) {
                const int64_t t = hbd ? a + rr[k] : ryx_clamp64(a + rr[k], -32768, 32767);
                q               = (int32_t)((t * quant[k]) >> (16 - s));
                dq              = wrap_mul32(q, dequant[k]) >> s;
            }
        } else if (a * wt >= ((int64_t)dequant[k] << (4 - s))) {
            const int64_t t = hbd ? a + rr[k] : ryx_clamp64(a + rr[k], -32768, 32767);
            // The shift is 5 larger than in the unweighted branch to remove the fraction bits of
            // wt. The threshold is the same half step, with those bits moved to the other side.
            q               = (int32_t)((t * wt * quant[k]) >> (21 - s));
            dq              = wrap_mul32(q, (dequant[k] * iwt + 16) >> 5) >> s;
        }
        // High bit depth must store zeros too, because its output arrays were not cleared above.
        if (q || hbd) {
            qcoeff[rc]  = c < 0 ? (int32_t)(0u - (uint32_t)q) : q;
            dqcoeff[rc] = c < 0 ? (int32_t)(0u - (uint32_t)dq) : dq;
        }
        if (q)
            last = i;
    }
    *eob = (uint16_t)(last + 1);
}

} // namespace

void ryx_av1_quantize_fp_c(RYX_QUANT_B_ARGS) {
    quantize_fp_core(coeff, n_coeffs, round, quant, qcoeff, dqcoeff, dequant, eob, scan, nullptr, nullptr, 0, false);
}
// Fixes log_scale at 1, so the step is halved in effect; the 64x64 form below uses 2 and quarters
// it.
void ryx_av1_quantize_fp_32x32_c(RYX_QUANT_B_ARGS) {
    quantize_fp_core(coeff, n_coeffs, round, quant, qcoeff, dqcoeff, dequant, eob, scan, nullptr, nullptr, 1, false);
}
void ryx_av1_quantize_fp_64x64_c(RYX_QUANT_B_ARGS) {
    quantize_fp_core(coeff, n_coeffs, round, quant, qcoeff, dqcoeff, dequant, eob, scan, nullptr, nullptr, 2, false);
}
void ryx_av1_quantize_fp_qm_c(RYX_QUANT_B_ARGS, const uint8_t *qm, const uint8_t *iqm, int32_t log_scale) {
    quantize_fp_core(coeff, n_coeffs, round, quant, qcoeff, dqcoeff, dequant, eob, scan, qm, iqm, log_scale, false);
}
void ryx_av1_highbd_quantize_fp_c(RYX_QUANT_B_ARGS, int32_t log_scale) {
    quantize_fp_core(coeff, n_coeffs, round, quant, qcoeff, dqcoeff, dequant, eob, scan, nullptr, nullptr, log_scale,
                     true);
}
void ryx_av1_highbd_quantize_fp_qm_c(RYX_QUANT_B_ARGS, const uint8_t *qm, const uint8_t *iqm, int32_t log_scale) {
    quantize_fp_core(coeff, n_coeffs, round, quant, qcoeff, dqcoeff, dequant, eob, scan, qm, iqm, log_scale, true);
}

// The facades below call the quantizers through these names. Plain and matrix b quantizers have
// the same type, so a facade can select one and pass a single argument list.
RYX_KERNEL(QuantizeBFunc) ryx_aom_quantize_b;
RYX_KERNEL(QuantizeBFunc) ryx_av1_quantize_b_qm;
RYX_KERNEL(QuantizeBFunc) ryx_aom_highbd_quantize_b;
RYX_KERNEL(QuantizeBFunc) ryx_av1_highbd_quantize_b_qm;
RYX_KERNEL(QuantizeFpFunc) ryx_av1_quantize_fp;
RYX_KERNEL(QuantizeFpFunc) ryx_av1_quantize_fp_32x32;
RYX_KERNEL(QuantizeFpFunc) ryx_av1_quantize_fp_64x64;
RYX_KERNEL(QuantizeBFunc) ryx_av1_quantize_fp_qm;
RYX_KERNEL(HighbdQuantizeFpFunc) ryx_av1_highbd_quantize_fp;
RYX_KERNEL(QuantizeBFunc) ryx_av1_highbd_quantize_fp_qm;
RYX_KERNEL(BlockErrorFunc) ryx_av1_block_error;

/* ---- facades ---- */

/* A block has both weight matrices or neither; the vector matrix kernels
 * rely on it (they hand any other call to the scalar kernel). */
#define RYX_ASSERT_BOTH_OR_NO_MATRIX(qparam) assert(!(qparam)->weights == !(qparam)->inverse_weights)

void quantize_b_facade(const int32_t *coeff, intptr_t n_coeffs, const PlaneQuantizer *p, int32_t *qcoeff,
                       int32_t *dqcoeff, uint16_t *eob, const ScanOrder *sc, const QuantizerSetup *qparam) {
    RYX_ASSERT_BOTH_OR_NO_MATRIX(qparam);
    // Uses "or", so if asserts are compiled out, a setup with one matrix still goes to the matrix
    // kernel.
    const bool qm = qparam->weights || qparam->inverse_weights;
    (qm ? ryx_av1_quantize_b_qm : ryx_aom_quantize_b)(coeff, n_coeffs, p->zero_bin, p->rounding, p->quantizer,
                                                      p->quantizer_shift, qcoeff, dqcoeff, p->dequantizer, eob,
                                                      sc->scan, sc->iscan, qm ? qparam->weights : nullptr,
                                                      qm ? qparam->inverse_weights : nullptr, qparam->log_scale);
}

void highbd_quantize_b_facade(const int32_t *coeff, intptr_t n_coeffs, const PlaneQuantizer *p, int32_t *qcoeff,
                              int32_t *dqcoeff, uint16_t *eob, const ScanOrder *sc, const QuantizerSetup *qparam) {
    RYX_ASSERT_BOTH_OR_NO_MATRIX(qparam);
    const bool qm = qparam->weights || qparam->inverse_weights;
    (qm ? ryx_av1_highbd_quantize_b_qm : ryx_aom_highbd_quantize_b)(
        coeff, n_coeffs, p->zero_bin, p->rounding, p->quantizer, p->quantizer_shift, qcoeff, dqcoeff, p->dequantizer,
        eob, sc->scan, sc->iscan, qm ? qparam->weights : nullptr, qm ? qparam->inverse_weights : nullptr,
        qparam->log_scale);
}

// Uses the fp rounding and multiplier of the plane. The zero bin and shift are passed only to fill
// the common argument list; the scalar fp core does not take them.
void quantize_fp_facade(const int32_t *coeff, intptr_t n_coeffs, const PlaneQuantizer *p, int32_t *qcoeff,
                        int32_t *dqcoeff, uint16_t *eob, const ScanOrder *sc, const QuantizerSetup *qparam) {
    RYX_ASSERT_BOTH_OR_NO_MATRIX(qparam);
    if (qparam->weights || qparam->inverse_weights) {
        ryx_av1_quantize_fp_qm(coeff, n_coeffs, p->zero_bin, p->fp_rounding, p->fp_quantizer, p->quantizer_shift,
                               qcoeff, dqcoeff, p->dequantizer, eob, sc->scan, sc->iscan, qparam->weights,
                               qparam->inverse_weights, qparam->log_scale);
        return;
    }
    // These kernels have no log_scale parameter, so the scale is expressed by the choice of
    // function. A scale other than 0 or 1 selects the 64x64 form.
    const QuantizeFpFunc f = qparam->log_scale == 0 ? ryx_av1_quantize_fp
                                                    : (qparam->log_scale == 1 ? ryx_av1_quantize_fp_32x32
                                                                              : ryx_av1_quantize_fp_64x64);
    f(coeff, n_coeffs, p->zero_bin, p->fp_rounding, p->fp_quantizer, p->quantizer_shift, qcoeff, dqcoeff,
      p->dequantizer, eob, sc->scan, sc->iscan);
}

// Needs no choice by size, because the high bit depth kernels take log_scale as an argument.
void highbd_quantize_fp_facade(const int32_t *coeff, intptr_t n_coeffs, const PlaneQuantizer *p, int32_t *qcoeff,
                               int32_t *dqcoeff, uint16_t *eob, const ScanOrder *sc, const QuantizerSetup *qparam) {
    RYX_ASSERT_BOTH_OR_NO_MATRIX(qparam);
    if (qparam->weights && qparam->inverse_weights)
        ryx_av1_highbd_quantize_fp_qm(coeff, n_coeffs, p->zero_bin, p->fp_rounding, p->fp_quantizer,
                                      p->quantizer_shift, qcoeff, dqcoeff, p->dequantizer, eob, sc->scan, sc->iscan,
                                      qparam->weights, qparam->inverse_weights, qparam->log_scale);
    else
        ryx_av1_highbd_quantize_fp(coeff, n_coeffs, p->zero_bin, p->fp_rounding, p->fp_quantizer, p->quantizer_shift,
                                   qcoeff, dqcoeff, p->dequantizer, eob, sc->scan, sc->iscan, qparam->log_scale);
}

// Returns the sum of squared differences between the coefficients and their reconstruction, and
// stores the coefficients' own energy in ssz. A pair of 100 and 90 adds 100 to the error and 10000
// to the energy. An empty block gives 0 for both.
int64_t ryx_av1_block_error_c(const int32_t *coeff, const int32_t *dqcoeff, intptr_t block_size, int64_t *ssz) {
    // 64-bit products (10-bit coefficient ranges overflow 32 bits), summed
    // modulo 2^64: defined for any coefficients, exact for the encoder's.
    uint64_t error = 0, sqcoeff = 0;
    for (intptr_t i = 0; i < block_size; ++i) {
        // Widened before subtracting, since the difference of two 32-bit values may need 33 bits.
        const int64_t diff = (int64_t)coeff[i] - dqcoeff[i];
        error += (uint64_t)diff * (uint64_t)diff;
        sqcoeff += (uint64_t)((int64_t)coeff[i] * coeff[i]);
    }
    *ssz = (int64_t)sqcoeff;
    return (int64_t)error;
}
