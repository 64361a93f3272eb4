/*
 * The quantizers' vector form, written once over a lane type: each
 * instruction-set level supplies `V` (its register type and the few
 * operations below, inside that level's own file) and instantiates these
 * templates there, so the arithmetic is the same at every level.
 *
 * One step handles V::N coefficients in 32-bit lanes. Only entries 0 (DC)
 * and 1 (AC) of each row are read, as the scalar kernels do. Results equal
 * the scalar kernels' for every coefficient whose magnitude times its weight
 * (32 without matrices) plus rounding stays below 2^30; larger magnitudes are
 * also exact for the 8-bit kernels, whose magnitude is clamped first. The end
 * of block is the largest inverse-scan index + 1 over nonzero levels.
 *
 * Required of V: type T, constant N; load/store of N int32, widening loads
 * of N int16 (signed) and N uint8; set1, add, sub, mullo, and_, andnot, xor_,
 * srai(T, count), slli(T, count), cmpgt, cmpeq_zero, abs, min_u32, clamp16
 * (to -32768..32767),
 * all_set (every lane's mask set), max, broadcast_last (the last lane
 * everywhere), mul_shift (low 32 bits of the signed
 * 64-bit product shifted right by 14 to 21), dc_lane (lane 0 from one value,
 * the others from another), hmax.
 */
#ifndef RYX_QUANTIZE_LANES_H
#define RYX_QUANTIZE_LANES_H

#include <stdint.h>

namespace ryx_quant_lanes {

/* Per-call constants of one row entry (DC or AC), broadcast to lanes. */
template <class V> struct Entry {
    typename V::T zbin32, round, quant, quant_shift, dequant, threshold;
};

/* Shared loop: `quantize(x, m, w, iw, entry, &q, &dq)` returns the mask of
 * lanes below the threshold. */
template <class V, class Body>
void run(const int32_t *coeff, intptr_t n_coeffs, int32_t *qcoeff, int32_t *dqcoeff, uint16_t *eob,
         const int16_t *iscan, const uint8_t *qm, const uint8_t *iqm, const Entry<V> &dc, const Entry<V> &ac,
         Body quantize) {
    using T           = typename V::T;
    const T one       = V::set1(1);
    const T unity     = V::set1(32);
    T       last      = V::set1(0);
    for (intptr_t i = 0; i < n_coeffs; i += V::N) {
        const Entry<V> &e = i == 0 ? dc : ac;
        const T         x = V::load(coeff + i);
        const T         w = qm ? V::load_u8(qm + i) : unity;
        const T         iw = iqm ? V::load_u8(iqm + i) : unity;
        T               q, dq;
        const T         below = quantize(x, w, iw, e, &q, &dq);
        if (V::all_set(below)) {
            V::store(qcoeff + i, V::set1(0));
            V::store(dqcoeff + i, V::set1(0));
            continue;
        }
        const T sign = V::srai(x, 31);
        q            = V::andnot(below, q);
        dq           = V::andnot(below, dq);
        q            = V::sub(V::xor_(q, sign), sign);
        dq           = V::sub(V::xor_(dq, sign), sign);
        V::store(qcoeff + i, q);
        V::store(dqcoeff + i, dq);
        const T offer = V::andnot(V::cmpeq_zero(q), V::add(V::load_i16(iscan + i), one));
        last          = V::max(last, offer);
    }
    *eob = (uint16_t)V::hmax(last);
}

template <class V>
Entry<V> entry(const int16_t *zbin, const int16_t *round, const int16_t *quant, const int16_t *quant_shift,
               const int16_t *dequant, int32_t log_scale) {
    const int32_t s = log_scale, h = (1 << s) >> 1;
    Entry<V>      e;
    e.zbin32      = V::dc_lane(zbin ? ((zbin[0] + h) >> s) * 32 : 0, zbin ? ((zbin[1] + h) >> s) * 32 : 0);
    e.round       = V::dc_lane((round[0] + h) >> s, (round[1] + h) >> s);
    e.quant       = V::dc_lane(quant[0], quant[1]);
    e.quant_shift = V::dc_lane(quant_shift ? quant_shift[0] : 0, quant_shift ? quant_shift[1] : 0);
    e.dequant     = V::dc_lane(dequant[0], dequant[1]);
    e.threshold   = V::dc_lane(dequant[0] * (1 << (4 - s)), dequant[1] * (1 << (4 - s)));
    return e;
}

/* Broadcasts the AC entry over every lane. */
template <class V> Entry<V> ac_only(const Entry<V> &dc) {
    Entry<V> e;
    e.zbin32      = V::broadcast_last(dc.zbin32);
    e.round       = V::broadcast_last(dc.round);
    e.quant       = V::broadcast_last(dc.quant);
    e.quant_shift = V::broadcast_last(dc.quant_shift);
    e.dequant     = V::broadcast_last(dc.dequant);
    e.threshold   = V::broadcast_last(dc.threshold);
    return e;
}

/* Magnitude bound past which every threshold is passed and every 8-bit
 * clamp saturates, so clamping to it changes no result. */
constexpr int32_t kMagnitudeCap = 1 << 21;

/* The fp quantizer. `clamp16`: magnitude plus rounding limited to 16 bits
 * (8-bit kernels). `matrix`: weighted threshold and products. */
template <class V, bool clamp16, bool matrix>
void quantize_fp(const int32_t *coeff, intptr_t n_coeffs, const int16_t *round, const int16_t *quant,
                 int32_t *qcoeff, int32_t *dqcoeff, const int16_t *dequant, uint16_t *eob, const int16_t *iscan,
                 const uint8_t *qm, const uint8_t *iqm, int32_t log_scale) {
    using T               = typename V::T;
    const int32_t s       = log_scale;
    const Entry<V> dc     = entry<V>(nullptr, round, quant, nullptr, dequant, s);
    const Entry<V> ac     = ac_only<V>(dc);
    const T        cap    = V::set1(kMagnitudeCap);
    auto body = [&](T x, T w, T iw, const Entry<V> &e, T *q, T *dq) {
        const T a = V::abs(x);
        const T m = V::min_u32(a, cap);
        T       below, t;
        if (matrix)
            below = V::cmpgt(e.threshold, V::mullo(m, w));
        else if (clamp16)
            below = V::cmpgt(e.dequant, V::slli(m, s + 1));
        else /* as the scalar kernel: the 32-bit shifted magnitude, wrapped */
            below = V::cmpgt(e.dequant, V::slli(a, s + 1));
        t = clamp16 ? V::clamp16(V::add(m, e.round)) : V::add(a, e.round);
        if (matrix) {
            *q             = V::mul_shift(V::mullo(t, w), e.quant, 21 - s);
            const T weight = V::srai(V::add(V::mullo(e.dequant, iw), V::set1(16)), 5);
            *dq            = V::srai(V::mullo(*q, weight), s);
        } else {
            *q  = clamp16 ? V::srai(V::mullo(t, e.quant), 16 - s) : V::mul_shift(t, e.quant, 16 - s);
            *dq = V::srai(V::mullo(*q, e.dequant), s);
        }
        return below;
    };
    run<V>(coeff, n_coeffs, qcoeff, dqcoeff, eob, iscan, matrix ? qm : nullptr, matrix ? iqm : nullptr, dc, ac,
           body);
}

/* The b quantizer (zero bin and two-stage reciprocal). */
template <class V, bool clamp16>
void quantize_b(const int32_t *coeff, intptr_t n_coeffs, const int16_t *zbin, const int16_t *round,
                const int16_t *quant, const int16_t *quant_shift, int32_t *qcoeff, int32_t *dqcoeff,
                const int16_t *dequant, uint16_t *eob, const int16_t *iscan, const uint8_t *qm, const uint8_t *iqm,
                int32_t log_scale) {
    using T           = typename V::T;
    const int32_t s   = log_scale;
    const Entry<V> dc = entry<V>(zbin, round, quant, quant_shift, dequant, s);
    const Entry<V> ac = ac_only<V>(dc);
    const T        cap = V::set1(kMagnitudeCap);
    auto body = [&](T x, T w, T iw, const Entry<V> &e, T *q, T *dq) {
        const T a     = V::abs(x);
        const T m     = V::min_u32(a, cap);
        const T below = V::cmpgt(e.zbin32, V::mullo(m, w));
        T       t     = V::add(clamp16 ? m : a, e.round);
        t             = V::mullo(clamp16 ? V::clamp16(t) : t, w);
        const T t2    = V::add(V::mul_shift(t, e.quant, 16), t);
        *q            = V::mul_shift(t2, e.quant_shift, 21 - s);
        const T weight = V::srai(V::add(V::mullo(e.dequant, iw), V::set1(16)), 5);
        *dq           = V::srai(V::mullo(*q, weight), s);
        return below;
    };
    run<V>(coeff, n_coeffs, qcoeff, dqcoeff, eob, iscan, qm, iqm, dc, ac, body);
}

/* What the vector form serves: whole steps and the three log scales; any
 * other call goes to the scalar kernel. */
inline bool serves(intptr_t n_coeffs, int32_t log_scale, int32_t lanes) {
    return n_coeffs > 0 && n_coeffs % lanes == 0 && log_scale >= 0 && log_scale <= 2;
}

} // namespace ryx_quant_lanes

/* The level's variants of the six plain quantizer pointers, from its lane
 * type V (declared in transform/quantize.h). */
#define RYX_QUANT_LANES_PLAIN_KERNELS(V, level)                                                                  \
    void ryx_av1_quantize_fp_##level(RYX_QUANT_B_ARGS) {                                                       \
        if (!ryx_quant_lanes::serves(n_coeffs, 0, V::N))                                                       \
            return ryx_av1_quantize_fp_c(coeff, n_coeffs, zbin, round, quant, quant_shift, qcoeff, dqcoeff,    \
                                         dequant, eob, scan, iscan);                                           \
        ryx_quant_lanes::quantize_fp<V, true, false>(coeff, n_coeffs, round, quant, qcoeff, dqcoeff, dequant,  \
                                                     eob, iscan, nullptr, nullptr, 0);                         \
    }                                                                                                          \
    void ryx_av1_quantize_fp_32x32_##level(RYX_QUANT_B_ARGS) {                                                 \
        if (!ryx_quant_lanes::serves(n_coeffs, 1, V::N))                                                       \
            return ryx_av1_quantize_fp_32x32_c(coeff, n_coeffs, zbin, round, quant, quant_shift, qcoeff,       \
                                               dqcoeff, dequant, eob, scan, iscan);                            \
        ryx_quant_lanes::quantize_fp<V, true, false>(coeff, n_coeffs, round, quant, qcoeff, dqcoeff, dequant,  \
                                                     eob, iscan, nullptr, nullptr, 1);                         \
    }                                                                                                          \
    void ryx_av1_quantize_fp_64x64_##level(RYX_QUANT_B_ARGS) {                                                 \
        if (!ryx_quant_lanes::serves(n_coeffs, 2, V::N))                                                       \
            return ryx_av1_quantize_fp_64x64_c(coeff, n_coeffs, zbin, round, quant, quant_shift, qcoeff,       \
                                               dqcoeff, dequant, eob, scan, iscan);                            \
        ryx_quant_lanes::quantize_fp<V, true, false>(coeff, n_coeffs, round, quant, qcoeff, dqcoeff, dequant,  \
                                                     eob, iscan, nullptr, nullptr, 2);                         \
    }                                                                                                          \
    void ryx_av1_highbd_quantize_fp_##level(RYX_QUANT_B_ARGS, int32_t log_scale) {                             \
        if (!ryx_quant_lanes::serves(n_coeffs, log_scale, V::N))                                               \
            return ryx_av1_highbd_quantize_fp_c(coeff, n_coeffs, zbin, round, quant, quant_shift, qcoeff,      \
                                                dqcoeff, dequant, eob, scan, iscan, log_scale);                \
        ryx_quant_lanes::quantize_fp<V, false, false>(coeff, n_coeffs, round, quant, qcoeff, dqcoeff, dequant, \
                                                      eob, iscan, nullptr, nullptr, log_scale);                \
    }                                                                                                          \
    void ryx_aom_quantize_b_##level(RYX_QUANT_B_ARGS, const uint8_t *qm, const uint8_t *iqm,                   \
                                    int32_t log_scale) {                                                       \
        if (!ryx_quant_lanes::serves(n_coeffs, log_scale, V::N))                                               \
            return ryx_aom_quantize_b_c(coeff, n_coeffs, zbin, round, quant, quant_shift, qcoeff, dqcoeff,     \
                                        dequant, eob, scan, iscan, qm, iqm, log_scale);                        \
        ryx_quant_lanes::quantize_b<V, true>(coeff, n_coeffs, zbin, round, quant, quant_shift, qcoeff,         \
                                             dqcoeff, dequant, eob, iscan, qm, iqm, log_scale);                \
    }                                                                                                          \
    void ryx_aom_highbd_quantize_b_##level(RYX_QUANT_B_ARGS, const uint8_t *qm, const uint8_t *iqm,            \
                                           int32_t log_scale) {                                                \
        if (!ryx_quant_lanes::serves(n_coeffs, log_scale, V::N))                                               \
            return ryx_aom_highbd_quantize_b_c(coeff, n_coeffs, zbin, round, quant, quant_shift, qcoeff,       \
                                               dqcoeff, dequant, eob, scan, iscan, qm, iqm, log_scale);        \
        ryx_quant_lanes::quantize_b<V, false>(coeff, n_coeffs, zbin, round, quant, quant_shift, qcoeff,        \
                                              dqcoeff, dequant, eob, iscan, qm, iqm, log_scale);               \
    }

/* The level's variants of the four matrix pointers. Callers give both
 * matrices or none; any other call is the scalar kernel's. */
#define RYX_QUANT_LANES_MATRIX_KERNELS(V, level)                                                                 \
    void ryx_av1_quantize_fp_qm_##level(RYX_QUANT_B_ARGS, const uint8_t *qm, const uint8_t *iqm,               \
                                        int32_t log_scale) {                                                   \
        if (!qm || !iqm || !ryx_quant_lanes::serves(n_coeffs, log_scale, V::N))                                \
            return ryx_av1_quantize_fp_qm_c(coeff, n_coeffs, zbin, round, quant, quant_shift, qcoeff, dqcoeff, \
                                            dequant, eob, scan, iscan, qm, iqm, log_scale);                    \
        ryx_quant_lanes::quantize_fp<V, true, true>(coeff, n_coeffs, round, quant, qcoeff, dqcoeff, dequant,   \
                                                    eob, iscan, qm, iqm, log_scale);                           \
    }                                                                                                          \
    void ryx_av1_highbd_quantize_fp_qm_##level(RYX_QUANT_B_ARGS, const uint8_t *qm, const uint8_t *iqm,        \
                                               int32_t log_scale) {                                            \
        if (!qm || !iqm || !ryx_quant_lanes::serves(n_coeffs, log_scale, V::N))                                \
            return ryx_av1_highbd_quantize_fp_qm_c(coeff, n_coeffs, zbin, round, quant, quant_shift, qcoeff,   \
                                                   dqcoeff, dequant, eob, scan, iscan, qm, iqm, log_scale);    \
        ryx_quant_lanes::quantize_fp<V, false, true>(coeff, n_coeffs, round, quant, qcoeff, dqcoeff, dequant,  \
                                                     eob, iscan, qm, iqm, log_scale);                          \
    }                                                                                                          \
    void ryx_av1_quantize_b_qm_##level(RYX_QUANT_B_ARGS, const uint8_t *qm, const uint8_t *iqm,                \
                                       int32_t log_scale) {                                                    \
        if (!qm || !iqm)                                                                                       \
            return ryx_aom_quantize_b_c(coeff, n_coeffs, zbin, round, quant, quant_shift, qcoeff, dqcoeff,     \
                                        dequant, eob, scan, iscan, qm, iqm, log_scale);                        \
        ryx_aom_quantize_b_##level(coeff, n_coeffs, zbin, round, quant, quant_shift, qcoeff, dqcoeff, dequant, \
                                   eob, scan, iscan, qm, iqm, log_scale);                                      \
    }                                                                                                          \
    void ryx_av1_highbd_quantize_b_qm_##level(RYX_QUANT_B_ARGS, const uint8_t *qm, const uint8_t *iqm,         \
                                              int32_t log_scale) {                                             \
        if (!qm || !iqm)                                                                                       \
            return ryx_aom_highbd_quantize_b_c(coeff, n_coeffs, zbin, round, quant, quant_shift, qcoeff,       \
                                               dqcoeff, dequant, eob, scan, iscan, qm, iqm, log_scale);        \
        ryx_aom_highbd_quantize_b_##level(coeff, n_coeffs, zbin, round, quant, quant_shift, qcoeff, dqcoeff,   \
                                          dequant, eob, scan, iscan, qm, iqm, log_scale);                      \
    }


#endif
