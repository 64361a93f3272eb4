/*
 * Deblocking edge filters, 8-bit and 16-bit samples, four positions per call.
 *
 * Every sample is widened to a 16-bit lane (one lane per position, lanes 4..7
 * unused), so one body serves both sample sizes and every bit depth up to 12:
 * differences stay below 4096, the mask sum below 10240, the narrow filter
 * below 15000 in magnitude, and the smoothing sums below 65536 (taken as
 * unsigned). No threshold saturates, so every threshold byte 0..255 gives the
 * scalar result. Only the samples the scalar filter can change are stored.
 */
#include <emmintrin.h>
#include <string.h>

#include "filters/deblocking_filter.h"

namespace {

/* |a - b| of lanes holding non-negative values. */
inline __m128i absdiff(__m128i a, __m128i b) { return _mm_or_si128(_mm_subs_epu16(a, b), _mm_subs_epu16(b, a)); }
/* m ? a : b, lane-wise, m all ones or zero. */
inline __m128i select(__m128i m, __m128i a, __m128i b) { return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b)); }

/* Loads and stores of N = 4, 6 or 8 consecutive samples as 16-bit lanes
 * (loads of 4 or 8). */
template <class S> struct Samples;
template <> struct Samples<uint8_t> {
    // Four samples go through memcpy, which reads exactly 4 bytes at any alignment; an 8-byte load
    // would touch samples beyond those asked for.
    template <int N> static __m128i load(const uint8_t *p) {
        static_assert(N == 4 || N == 8, "loads of 4 or 8 samples");
        if (N == 8)
            return _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)p), _mm_setzero_si128());
        uint32_t v;
        memcpy(&v, p, 4);
        return _mm_unpacklo_epi8(_mm_cvtsi32_si128((int32_t)v), _mm_setzero_si128());
    }
    template <int N> static void store(uint8_t *p, __m128i v) {
        // The pack narrows with saturation to 0..255, and the low eight bytes of b are the eight
        // lanes in order.
        const __m128i b = _mm_packus_epi16(v, v);
        if (N == 8) {
            _mm_storel_epi64((__m128i *)p, b);
            return;
        }
        const uint32_t lo = (uint32_t)_mm_cvtsi128_si32(b);
        memcpy(p, &lo, 4);
        // Samples 4 and 5 are bytes 4 and 5 of b, which together form its 16-bit lane 2. The bytes
        // after them in memory stay untouched.
        if (N == 6) {
            const uint16_t hi = (uint16_t)_mm_extract_epi16(b, 2);
            memcpy(p + 4, &hi, 2);
        }
    }
};
template <> struct Samples<uint16_t> {
    template <int N> static __m128i load(const uint16_t *p) {
        static_assert(N == 4 || N == 8, "loads of 4 or 8 samples");
        return N == 8 ? _mm_loadu_si128((const __m128i *)p) : _mm_loadl_epi64((const __m128i *)p);
    }
    template <int N> static void store(uint16_t *p, __m128i v) {
        if (N == 8) {
            _mm_storeu_si128((__m128i *)p, v);
            return;
        }
        _mm_storel_epi64((__m128i *)p, v);
        // Lanes 4 and 5 are moved down by 8 bytes and written as one 4-byte piece, so six samples
        // take 12 bytes and no more.
        if (N == 6) {
            const uint32_t hi = (uint32_t)_mm_cvtsi128_si32(_mm_srli_si128(v, 8));
            memcpy(p + 4, &hi, 4);
        }
    }
};

/* Thresholds of one call, scaled to the bit depth. */
struct Thresholds {
    // Byte thresholds are given on the 8-bit scale and shifted by bd - 8: a limit of 10 becomes 40
    // at 10 bits. At 12 bits the largest is 255 << 4 = 4080, still a positive 16-bit lane. offset,
    // lo and hi serve the signed form of the samples, at 8 bits 128, -128 and 127.
    __m128i blimit, limit, thresh, flat, offset, lo, hi;
    Thresholds(const uint8_t *bl, const uint8_t *li, const uint8_t *th, int32_t bd) {
        const int32_t sh = bd - 8;
        blimit           = _mm_set1_epi16((int16_t)(*bl << sh));
        limit            = _mm_set1_epi16((int16_t)(*li << sh));
        thresh           = _mm_set1_epi16((int16_t)(*th << sh));
        flat             = _mm_set1_epi16((int16_t)(1 << sh));
        offset           = _mm_set1_epi16((int16_t)(0x80 << sh));
        lo               = _mm_set1_epi16((int16_t)-(1 << (bd - 1)));
        hi               = _mm_set1_epi16((int16_t)((1 << (bd - 1)) - 1));
    }
};

/* Largest |x[k] - x[0]| and |y[k] - y[0]| for k in [from, to]. */
inline __m128i flat_spread(const __m128i *x, const __m128i *y, int from, int to) {
    // Distances are measured from the sample next to the edge on each side separately, so a step
    // across the edge itself does not count against flatness.
    __m128i m = _mm_setzero_si128();
    for (int k = from; k <= to; ++k)
        m = _mm_max_epi16(m, _mm_max_epi16(absdiff(x[k], x[0]), absdiff(y[k], y[0])));
    return m;
}

// Rounds to nearest by adding half of 8. With 12-bit samples the sum is at most 8 * 4095 + 4 =
// 32764.
inline __m128i round_shift3(__m128i sum) { return _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(4)), 3); }

/* Filters p[0..] / q[0..] (p[k] = p_k, q[k] = q_k) in place for length L. */
template <int L> void filter_lanes(__m128i *p, __m128i *q, const Thresholds &t) {
    // Samples per side whose neighbour differences count towards the mask. Each one must have been
    // loaded by the caller, so this may not exceed taps_read(L).
    constexpr int mask_taps = L == 4 ? 2 : L == 6 ? 3 : 4;
    __m128i       spread    = _mm_setzero_si128();
    for (int k = 1; k < mask_taps; ++k)
        spread = _mm_max_epi16(spread, _mm_max_epi16(absdiff(p[k], p[k - 1]), absdiff(q[k], q[k - 1])));
    const __m128i sum  = _mm_add_epi16(_mm_slli_epi16(absdiff(p[0], q[0]), 1), _mm_srli_epi16(absdiff(p[1], q[1]), 1));
    // SSE2 compares signed 16-bit lanes for greater-than but has no less-or-equal, so the failing
    // lanes are found and inverted. A value equal to its threshold passes.
    const __m128i mask = _mm_xor_si128(_mm_or_si128(_mm_cmpgt_epi16(spread, t.limit), _mm_cmpgt_epi16(sum, t.blimit)),
                                       _mm_set1_epi16(-1));

    // Narrow filter on the signed samples.
    const __m128i hev = _mm_cmpgt_epi16(_mm_max_epi16(absdiff(p[1], p[0]), absdiff(q[1], q[0])), t.thresh);
    // Keeps a value inside the signed range of the bit depth. The 16-bit lanes are wider than a
    // sample, so saturating arithmetic would not stop at the right bound.
    auto          clip = [&](__m128i v) { return _mm_min_epi16(_mm_max_epi16(v, t.lo), t.hi); };
    const __m128i ps1 = _mm_sub_epi16(p[1], t.offset), ps0 = _mm_sub_epi16(p[0], t.offset);
    const __m128i qs0 = _mm_sub_epi16(q[0], t.offset), qs1 = _mm_sub_epi16(q[1], t.offset);
    // The outer difference p1 - q1 contributes only in lanes with high variation beside the edge;
    // elsewhere f starts from zero and the outer samples are adjusted through g instead.
    __m128i       f   = _mm_and_si128(hev, clip(_mm_sub_epi16(ps1, qs1)));
    const __m128i d   = _mm_sub_epi16(qs0, ps0);
    f                 = clip(_mm_add_epi16(f, _mm_add_epi16(d, _mm_add_epi16(d, d))));
    // The two roundings differ by one, so q0 and p0 may move by different amounts: f = 4 gives f1
    // = 8 >> 3 = 1 but f2 = 7 >> 3 = 0.
    const __m128i f1  = _mm_srai_epi16(clip(_mm_add_epi16(f, _mm_set1_epi16(4))), 3);
    const __m128i f2  = _mm_srai_epi16(clip(_mm_add_epi16(f, _mm_set1_epi16(3))), 3);
    // Half of f1, rounded, for p1 and q1, and zero where hev is set. With 8-bit samples 100, 100 |
    // 108, 108 and hev clear, f = 24, f1 = f2 = 3 and g = 2, giving 102, 103 | 105, 106.
    const __m128i g   = _mm_andnot_si128(hev, _mm_srai_epi16(_mm_add_epi16(f1, _mm_set1_epi16(1)), 1));
    __m128i       n_q0 = _mm_add_epi16(clip(_mm_sub_epi16(qs0, f1)), t.offset);
    __m128i       n_p0 = _mm_add_epi16(clip(_mm_add_epi16(ps0, f2)), t.offset);
    __m128i       n_q1 = _mm_add_epi16(clip(_mm_sub_epi16(qs1, g)), t.offset);
    __m128i       n_p1 = _mm_add_epi16(clip(_mm_add_epi16(ps1, g)), t.offset);

    if (L == 6) {
        // Smoothing needs the edge mask as well as flat sides; the remaining lanes keep the narrow
        // result.
        const __m128i flat = _mm_andnot_si128(_mm_cmpgt_epi16(flat_spread(p, q, 1, 2), t.flat), mask);
        const __m128i p2 = p[2], p1 = p[1], p0 = p[0], q0 = q[0], q1 = q[1], q2 = q[2];
        auto          x3 = [](__m128i v) { return _mm_add_epi16(v, _mm_add_epi16(v, v)); };
        auto          x2 = [](__m128i v) { return _mm_add_epi16(v, v); };
        auto          add = [](__m128i a, __m128i b) { return _mm_add_epi16(a, b); };
        // The weights of each output add up to 8, with p2 and q2 standing in for samples farther
        // out. Sides of 100 and 108 turn p1, p0, q0, q1 into 101, 103, 105, 107.
        n_p1 = select(flat, round_shift3(add(add(x3(p2), x2(p1)), add(x2(p0), q0))), n_p1);
        n_p0 = select(flat, round_shift3(add(add(p2, x2(p1)), add(add(x2(p0), x2(q0)), q1))), n_p0);
        n_q0 = select(flat, round_shift3(add(add(p1, x2(p0)), add(add(x2(q0), x2(q1)), q2))), n_q0);
        n_q1 = select(flat, round_shift3(add(add(p0, x2(q0)), add(x2(q1), x3(q2)))), n_q1);
    }
    // Lengths 4 and 6 never use these two, and at length 4 p[2] has not been loaded, so index 0 is
    // named to avoid reading it.
    __m128i n_p2 = p[L >= 8 ? 2 : 0], n_q2 = q[L >= 8 ? 2 : 0];
    __m128i flat = _mm_setzero_si128();
    if (L >= 8) {
        flat = _mm_andnot_si128(_mm_cmpgt_epi16(flat_spread(p, q, 1, 3), t.flat), mask);
        // Skipping is purely a shortcut: with no flat lane every select below would return the
        // value already held.
        if (_mm_movemask_epi8(flat)) {
            const __m128i p3 = p[3], p2 = p[2], p1 = p[1], p0 = p[0], q0 = q[0], q1 = q[1], q2 = q[2], q3 = q[3];
            auto          add = [](__m128i a, __m128i b) { return _mm_add_epi16(a, b); };
            // Sliding sum over the eight taps, two centre samples counted twice.
            __m128i s = add(add(add(p3, p3), add(p3, p2)), add(add(p2, p1), add(p0, q0)));
            // The first window is 3 p3 + 2 p2 + p1 + p0 + q0. Each later output drops two samples
            // and adds two, so the weight stays 8. Sides of 100 and 108 give sums 808, 816, 824,
            // 840, 848, 856 and outputs 101, 102, 103 | 105, 106, 107.
            n_p2      = select(flat, round_shift3(s), p2);
            s         = add(_mm_sub_epi16(s, add(p3, p2)), add(p1, q1));
            n_p1      = select(flat, round_shift3(s), n_p1);
            s         = add(_mm_sub_epi16(s, add(p3, p1)), add(p0, q2));
            n_p0      = select(flat, round_shift3(s), n_p0);
            s         = add(_mm_sub_epi16(s, add(p3, p0)), add(q0, q3));
            n_q0      = select(flat, round_shift3(s), n_q0);
            s         = add(_mm_sub_epi16(s, add(p2, q0)), add(q1, q3));
            n_q1      = select(flat, round_shift3(s), n_q1);
            s         = add(_mm_sub_epi16(s, add(p1, q1)), add(q2, q3));
            n_q2      = select(flat, round_shift3(s), q2);
        }
    }
    if (L == 14) {
        // Built on flat, so the wide filter applies only where the eight-tap one would, and
        // through flat only where the mask holds.
        const __m128i flat2 = _mm_andnot_si128(_mm_cmpgt_epi16(flat_spread(p, q, 4, 6), t.flat), flat);
        if (_mm_movemask_epi8(flat2)) {
            // v[0..13] = p6..p0, q0..q6; output i (1..12) weighs v[clamp(i + j)],
            // j = -6..6, by 2 for |j| <= 1 and 1 otherwise.
            __m128i v[14];
            // The copy is needed because p[3..5] and q[3..5] are overwritten below, while the
            // window still has to be taken from unfiltered samples.
            for (int k = 0; k < 7; ++k) {
                v[6 - k] = p[k];
                v[7 + k] = q[k];
            }
            // Indices past either end repeat p6 or q6, which is how the outermost samples collect
            // extra weight.
            auto    at  = [&](int i) { return v[i < 0 ? 0 : i > 13 ? 13 : i]; };
            // The rounding term 8 is part of the running sum from the start, so each output needs
            // only the shift. The weights total 16, and 16 * 4095 + 8 = 65528 still fits an
            // unsigned lane, which is why the shift is logical.
            __m128i s   = _mm_set1_epi16(8);
            for (int j = -6; j <= 6; ++j) {
                s = _mm_add_epi16(s, at(1 + j));
                if (j >= -1 && j <= 1)
                    s = _mm_add_epi16(s, at(1 + j));
            }
            __m128i out[12];
            for (int i = 1; i <= 12; ++i) {
                out[i - 1] = _mm_srli_epi16(s, 4);
                // Moving the window on by one drops its oldest sample and one double weight, then
                // adds the next of each. From i = 1 to 2, v[0] leaves twice while v[8] and v[3]
                // enter.
                if (i < 12)
                    s = _mm_add_epi16(_mm_sub_epi16(s, _mm_add_epi16(at(i - 6), at(i - 1))),
                                      _mm_add_epi16(at(i + 7), at(i + 2)));
            }
            // out[i - 1] belongs to v[i], so p[k] is out[5 - k] and q[k] is out[6 + k]. These
            // outer samples have no narrow version and go straight into the arrays.
            for (int k = 3; k < 6; ++k) {
                p[k] = select(flat2, out[5 - k], p[k]);
                q[k] = select(flat2, out[6 + k], q[k]);
            }
            n_p2 = select(flat2, out[3], n_p2);
            n_p1 = select(flat2, out[4], n_p1);
            n_p0 = select(flat2, out[5], n_p0);
            n_q0 = select(flat2, out[6], n_q0);
            n_q1 = select(flat2, out[7], n_q1);
            n_q2 = select(flat2, out[8], n_q2);
        }
    }
    // Where the mask fails the narrow outputs are dropped; the smoothed ones
    // only exist where it holds.
    p[0] = select(mask, n_p0, p[0]);
    q[0] = select(mask, n_q0, q[0]);
    p[1] = select(mask, n_p1, p[1]);
    q[1] = select(mask, n_q1, q[1]);
    // No mask is applied here: n_p2 and n_q2 start as the original samples and are replaced only
    // in flat lanes, where the mask already holds.
    if (L >= 8) {
        p[2] = n_p2;
        q[2] = n_q2;
    }
}

// Samples per side a length needs. The outermost one only feeds the smoothing or the mask at
// lengths 6, 8 and 14, hence the smaller count in taps_written.
constexpr int taps_read(int L) { return L == 14 ? 7 : L == 8 ? 4 : L == 6 ? 3 : 2; }
constexpr int taps_written(int L) { return L == 14 ? 6 : L == 8 ? 3 : 2; }

// Edge between rows: s is the first sample below it, so q_k lies k rows down and p_k k + 1 rows
// up. Each lane is one column and no transpose is needed. The pitch counts samples of S, not
// bytes.
template <int L, class S>
void filter_horizontal(S *s, int32_t pitch, const uint8_t *blimit, const uint8_t *limit, const uint8_t *thresh,
                       int32_t bd) {
    const Thresholds t(blimit, limit, thresh, bd);
    const ptrdiff_t  step = pitch;
    __m128i          p[7], q[7];
    for (int k = 0; k < taps_read(L); ++k) {
        p[k] = Samples<S>::template load<4>(s - (k + 1) * step);
        q[k] = Samples<S>::template load<4>(s + k * step);
    }
    // All rows are in registers by now, so the stores below cannot disturb an input.
    filter_lanes<L>(p, q, t);
    for (int k = 0; k < taps_written(L); ++k) {
        Samples<S>::template store<4>(s - (k + 1) * step, p[k]);
        Samples<S>::template store<4>(s + k * step, q[k]);
    }
}

/* Four rows of eight lanes to eight column vectors (rows in lanes 0..3). */
inline void rows_to_columns(const __m128i *r, __m128i *c) {
    // Interleaving by 16 and then by 32 bits leaves two columns per register: b0 holds column 0 in
    // lanes 0..3 and column 1 in lanes 4..7. The shift brings the second one down; the leftover
    // upper lanes of the even columns are harmless, as nothing reads a result from them.
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpacklo_epi16(r[2], r[3]);
    const __m128i a2 = _mm_unpackhi_epi16(r[0], r[1]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a1), b1 = _mm_unpackhi_epi32(a0, a1);
    const __m128i b2 = _mm_unpacklo_epi32(a2, a3), b3 = _mm_unpackhi_epi32(a2, a3);
    c[0] = b0;
    c[1] = _mm_srli_si128(b0, 8);
    c[2] = b1;
    c[3] = _mm_srli_si128(b1, 8);
    c[4] = b2;
    c[5] = _mm_srli_si128(b2, 8);
    c[6] = b3;
    c[7] = _mm_srli_si128(b3, 8);
}

/* Eight column vectors (rows in lanes 0..3) to four rows of eight lanes. */
inline void columns_to_rows(const __m128i *c, __m128i *r) {
    // Only the low four lanes of each column enter. b0 gathers columns 0..3 of rows 0 and 1, b2
    // columns 4..7 of the same rows, and the 64-bit unpacks join them into whole rows.
    const __m128i a0 = _mm_unpacklo_epi16(c[0], c[1]), a1 = _mm_unpacklo_epi16(c[2], c[3]);
    const __m128i a2 = _mm_unpacklo_epi16(c[4], c[5]), a3 = _mm_unpacklo_epi16(c[6], c[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a1), b1 = _mm_unpackhi_epi32(a0, a1);
    const __m128i b2 = _mm_unpacklo_epi32(a2, a3), b3 = _mm_unpackhi_epi32(a2, a3);
    r[0] = _mm_unpacklo_epi64(b0, b2);
    r[1] = _mm_unpackhi_epi64(b0, b2);
    r[2] = _mm_unpacklo_epi64(b1, b3);
    r[3] = _mm_unpackhi_epi64(b1, b3);
}

// Edge between columns: s is the first sample to its right in the first of four rows. The rows are
// transposed so that filter_lanes sees the same layout as for a horizontal edge, and the results
// are transposed back.
template <int L, class S>
void filter_vertical(S *s, int32_t pitch, const uint8_t *blimit, const uint8_t *limit, const uint8_t *thresh,
                     int32_t bd) {
    const Thresholds t(blimit, limit, thresh, bd);
    constexpr int    R = taps_read(L), W = taps_written(L);
    // Rows of columns -8..7 for the 14-tap filter, -3..4 for the 6-tap one
    // and -4..3 for the others (the area the caller gives).
    constexpr int    groups = L == 14 ? 2 : 1;
    constexpr int    first  = L == 14 ? -8 : L == 6 ? -3 : -4;
    const ptrdiff_t  step   = pitch;
    __m128i          col[16];
    for (int g = 0; g < groups; ++g) {
        __m128i rows[4];
        for (int r = 0; r < 4; ++r) rows[r] = Samples<S>::template load<8>(s + r * step + first + 8 * g);
        rows_to_columns(rows, col + 8 * g);
    }
    __m128i p[7], q[7];
    for (int k = 0; k < R; ++k) {
        // col[i] holds column first + i, so q0, column 0, is col[-first]. At length 14 that makes
        // p0 col[7] and q0 col[8]; at length 6 they are col[2] and col[3].
        p[k] = col[-first - 1 - k];
        q[k] = col[-first + k];
    }
    filter_lanes<L>(p, q, t);
    // Columns -W..W-1, in groups of eight.
    __m128i out[16];
    for (int k = 0; k < W; ++k) {
        out[W - 1 - k] = p[k];
        out[W + k]     = q[k];
    }
    // columns_to_rows reads eight vectors per group, more than are filled, so the rest gets a
    // defined value. These zeros are never stored.
    for (int k = 2 * W; k < 16; ++k) out[k] = _mm_setzero_si128();
    for (int g = 0; g * 8 < 2 * W; ++g) {
        __m128i rows[4];
        columns_to_rows(out + 8 * g, rows);
        for (int r = 0; r < 4; ++r) {
            S *dst = s + r * step - W + 8 * g;
            // The rows are written as 4 samples at length 4 or 6, 6 at length 8, and 8 followed by
            // 4 at length 14, so no column outside -W..W-1 is changed.
            if (2 * W - 8 * g >= 8)
                Samples<S>::template store<8>(dst, rows[r]);
            else
                Samples<S>::template store<(2 * W) % 8>(dst, rows[r]);
        }
    }
}

} // namespace

// S follows from the type of s. The 8-bit entries fix the depth at 8, which makes the threshold
// shift zero, while the highbd ones pass on bd.
#define RYX_DEFINE_LPF_SSE2(len)                                                                                  \
    extern "C" void ryx_aom_lpf_horizontal_##len##_sse2(RYX_LPF_ARGS) {                                          \
        filter_horizontal<len>(s, pitch, blimit, limit, thresh, 8);                                               \
    }                                                                                                             \
    extern "C" void ryx_aom_lpf_vertical_##len##_sse2(RYX_LPF_ARGS) {                                            \
        filter_vertical<len>(s, pitch, blimit, limit, thresh, 8);                                                 \
    }                                                                                                             \
    extern "C" void ryx_aom_highbd_lpf_horizontal_##len##_sse2(RYX_HBD_LPF_ARGS) {                               \
        filter_horizontal<len>(s, pitch, blimit, limit, thresh, bd);                                              \
    }                                                                                                             \
    extern "C" void ryx_aom_highbd_lpf_vertical_##len##_sse2(RYX_HBD_LPF_ARGS) {                                 \
        filter_vertical<len>(s, pitch, blimit, limit, thresh, bd);                                                \
    }
// Each length relies on its own case in mask_taps, taps_read, taps_written and first. Their
// fallbacks do not fit together for other values, so a new length needs all four extended.
RYX_DEFINE_LPF_SSE2(4)
RYX_DEFINE_LPF_SSE2(6)
RYX_DEFINE_LPF_SSE2(8)
RYX_DEFINE_LPF_SSE2(14)
#undef RYX_DEFINE_LPF_SSE2
