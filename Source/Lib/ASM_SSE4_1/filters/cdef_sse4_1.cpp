/* CDEF block filter and direction search on 8 16-bit lanes: one row of an
 * 8-wide block or two rows of a 4-wide one; one 8x8 block per search. */
#include <smmintrin.h>
#include <string.h>

#include "filters/cdef_lanes.h"

namespace {

// Adapts SSE4.1 registers to the shared templates of ryx::cdef_lanes and exports the instantiated
// block filter, direction search, distortion and copy with C linkage. The entry points only
// forward their arguments, so the lane types decide how samples are read, combined and written.
// Lanes128 has no state: its row loads and stores take arrays of row pointers, so one register can
// hold an 8-wide row or two 4-wide rows. Dist128 does carry state, a running sum that grows with
// every add and is read by total.
struct Lanes128 {
    using T                   = __m128i;
    using C                   = __m128i;
    static constexpr int kLanes = 8;
    static T    set1(int32_t v) { return _mm_set1_epi16((int16_t)v); }
    static T    zero() { return _mm_setzero_si128(); }
    // The shift count travels in a register because _mm_srl_epi16 takes one count for all lanes. A
    // count above 15 clears every lane.
    static C    count(int32_t n) { return _mm_cvtsi32_si128(n); }
    static T    add(T a, T b) { return _mm_add_epi16(a, b); }
    static T    sub(T a, T b) { return _mm_sub_epi16(a, b); }
    static T    mullo(T a, T b) { return _mm_mullo_epi16(a, b); }
    static T    abs(T a) { return _mm_abs_epi16(a); }
    // Gives a where b is positive, -a where b is negative and 0 where b is 0: a = 5 with b = -3,
    // 0, 7 gives -5, 0, 5.
    static T    sign(T a, T b) { return _mm_sign_epi16(a, b); }
    static T    min(T a, T b) { return _mm_min_epi16(a, b); }
    static T    max(T a, T b) { return _mm_max_epi16(a, b); }
    static T    cmpeq(T a, T b) { return _mm_cmpeq_epi16(a, b); }
    static T    cmpgt(T a, T b) { return _mm_cmpgt_epi16(a, b); }
    // The first operand is the one inverted: the result is ~a & b, so swapping the arguments
    // changes it.
    static T    andnot(T a, T b) { return _mm_andnot_si128(a, b); }
    static T    srai4(T a) { return _mm_srai_epi16(a, 4); }
    static T    srl(T a, C c) { return _mm_srl_epi16(a, c); }
    // With cols 8 only rows[0] is read. Otherwise rows[0] fills lanes 0..3 and rows[1] lanes 4..7,
    // and both pointers must be readable since no row count is passed.
    static T    load(const uint16_t *const *rows, int32_t cols) {
        if (cols == 8)
            return _mm_loadu_si128((const __m128i *)rows[0]);
        return _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i *)rows[0]), _mm_loadl_epi64((const __m128i *)rows[1]));
    }
    // n is the number of rows wanted from a 4-wide vector. With n = 1 the upper half is dropped
    // and rows[1] is not touched; with cols 8, n has no effect.
    static void store16(uint16_t *const *rows, T v, int32_t cols, int32_t n) {
        if (cols == 8) {
            _mm_storeu_si128((__m128i *)rows[0], v);
            return;
        }
        _mm_storel_epi64((__m128i *)rows[0], v);
        if (n > 1)
            _mm_storel_epi64((__m128i *)rows[1], _mm_srli_si128(v, 8));
    }
    static void store8(uint8_t *const *rows, T v, int32_t cols, int32_t n) {
        // The scalar kernel keeps the low byte of each result.
        const T b = _mm_packus_epi16(_mm_and_si128(v, _mm_set1_epi16(0xFF)), _mm_setzero_si128());
        // The mask has to come before the pack, which saturates: a lane of 300 (0x12C) becomes 44
        // as in a plain byte cast, where the pack alone would give 255.
        if (cols == 8) {
            _mm_storel_epi64((__m128i *)rows[0], b);
            return;
        }
        // After the pack, bytes 0..3 belong to the first row and bytes 4..7 to the second. Copying
        // four bytes each leaves the pixels to the right of the block alone.
        const uint32_t lo = (uint32_t)_mm_cvtsi128_si32(b), hi = (uint32_t)_mm_extract_epi32(b, 1);
        memcpy(rows[0], &lo, 4);
        if (n > 1)
            memcpy(rows[1], &hi, 4);
    }
    // Direction search.
    static T load_block_row(const uint16_t *const *imgs, int32_t stride, int32_t i) {
        // One register holds a single row of eight samples, so just imgs[0] is used; stride counts
        // samples, not bytes.
        return _mm_loadu_si128((const __m128i *)(imgs[0] + i * stride));
    }
    // Moves lane k to lane k + S and fills the bottom with zeros; shift_down moves the other way.
    // The byte shift is 2 * S because a lane is two bytes.
    template <int S> static T shift_up(T v) { return _mm_slli_si128(v, 2 * S); }
    template <int S> static T shift_down(T v) { return _mm_srli_si128(v, 2 * S); }
    static T reverse8(T v) { return _mm_shuffle_epi8(v, _mm_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1)); }
    // Lanes 0..3 come out as 3, 2, 1, 0. The -1 selectors zero the upper four lanes, so they add
    // nothing to later sums.
    static T reverse4_low(T v) {
        return _mm_shuffle_epi8(v, _mm_setr_epi8(6, 7, 4, 5, 2, 3, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1));
    }
    static T hadd(T a, T b) { return _mm_hadd_epi16(a, b); }
    static T low_half(T v) { return _mm_move_epi64(v); }
    static T high_half(T v) { return _mm_srli_si128(v, 8); }
    // Widens to 32 bits before squaring, as a 16-bit product would overflow from 182 * 182 =
    // 33,124 on. Result lane k is v[k]^2 * w[k] + v[k+4]^2 * w[k+4], so w must hold eight weights.
    static T weighted_squares(T v, const int32_t *w) {
        const T lo = _mm_cvtepi16_epi32(v), hi = _mm_cvtepi16_epi32(_mm_srli_si128(v, 8));
        return _mm_add_epi32(_mm_mullo_epi32(_mm_mullo_epi32(lo, lo), _mm_loadu_si128((const __m128i *)w)),
                             _mm_mullo_epi32(_mm_mullo_epi32(hi, hi), _mm_loadu_si128((const __m128i *)(w + 4))));
    }
    static T    add32(T a, T b) { return _mm_add_epi32(a, b); }
    // Two horizontal adds reduce (a, b, c, d) to a+b+c+d in lane 0. The total goes to row 0 of
    // cost, the row of the one block this lane type handles.
    static void sum32(T v, int32_t (*cost)[8], int32_t d) {
        v          = _mm_hadd_epi32(v, v);
        cost[0][d] = _mm_cvtsi128_si32(_mm_hadd_epi32(v, v));
    }
    // Copy.
    static void widen(uint16_t *dst, const uint8_t *src) { widen8(dst, src); }
    // Reads exactly eight bytes and writes eight zero-extended samples. Being 128 bits wide, widen
    // has the same step, so it forwards here.
    static void widen8(uint16_t *dst, const uint8_t *src) {
        _mm_storeu_si128((__m128i *)dst, _mm_cvtepu8_epi16(_mm_loadl_epi64((const __m128i *)src)));
    }
};

/* Squared differences in 32-bit lanes (exact for any 16-bit samples),
 * summed in 64-bit lanes. */
struct Dist128 {
    __m128i acc = _mm_setzero_si128();
    // A difference of 65,535 squares to 4,294,836,225, which fits 32 bits only when read as
    // unsigned. Interleaving with zeros therefore extends the squares to 64 bits; a sign extension
    // would turn the large ones negative.
    void    add4(__m128i s, __m128i f) {
        const __m128i d  = _mm_sub_epi32(s, f);
        const __m128i sq = _mm_mullo_epi32(d, d);
        acc = _mm_add_epi64(acc, _mm_add_epi64(_mm_unpacklo_epi32(sq, _mm_setzero_si128()),
                                               _mm_unpackhi_epi32(sq, _mm_setzero_si128())));
    }
    // Takes four samples a step, so w has to be a multiple of 4: a width of 6 would also add
    // samples 6 and 7.
    void add(const uint16_t *s, const uint16_t *f, int32_t w) {
        for (int32_t c = 0; c < w; c += 4)
            add4(_mm_cvtepu16_epi32(_mm_loadl_epi64((const __m128i *)(s + c))),
                 _mm_cvtepu16_epi32(_mm_loadl_epi64((const __m128i *)(f + c))));
    }
    // Copies four bytes at a time through memcpy, which needs no alignment and reads nothing
    // beyond the group.
    void add(const uint8_t *s, const uint8_t *f, int32_t w) {
        for (int32_t c = 0; c < w; c += 4) {
            uint32_t a, b;
            memcpy(&a, s + c, 4);
            memcpy(&b, f + c, 4);
            add4(_mm_cvtepu8_epi32(_mm_cvtsi32_si128((int32_t)a)), _mm_cvtepu8_epi32(_mm_cvtsi32_si128((int32_t)b)));
        }
    }
    uint64_t total() const { return (uint64_t)_mm_cvtsi128_si64(acc) + (uint64_t)_mm_extract_epi64(acc, 1); }
};

} // namespace

extern "C" int32_t ryx_cdef_filter_block_sse4_1(uint8_t *dst8, uint16_t *dst16, int32_t dstride, const uint16_t *in,
                                                int32_t pri, int32_t sec, int32_t dir, int32_t pri_damping,
                                                int32_t sec_damping, int32_t bsize, int32_t coeff_shift,
                                                uint8_t row_step) {
    return ryx::cdef_lanes::filter_block<Lanes128>(dst8, dst16, dstride, in, pri, sec, dir, pri_damping,
                                                   sec_damping, bsize, coeff_shift, row_step);
}

// The address of img serves as a one-element array of block pointers, matching load_block_row and
// sum32, which use index 0 only. The direction is the return value, while the variance output goes
// straight to var.
extern "C" int32_t ryx_aom_cdef_find_dir_sse4_1(const uint16_t *img, int32_t stride, int32_t *var,
                                                int32_t coeff_shift) {
    int32_t dir;
    ryx::cdef_lanes::find_dir<Lanes128>(&img, stride, coeff_shift, &dir, var);
    return dir;
}

// Runs two independent single-block searches, one after the other, and narrows each direction to a
// byte.
extern "C" void ryx_aom_cdef_find_dir_dual_sse4_1(const uint16_t *img1, const uint16_t *img2, int32_t stride,
                                                  int32_t *var1, int32_t *var2, int32_t coeff_shift, uint8_t *out1,
                                                  uint8_t *out2) {
    *out1 = (uint8_t)ryx_aom_cdef_find_dir_sse4_1(img1, stride, var1, coeff_shift);
    *out2 = (uint8_t)ryx_aom_cdef_find_dir_sse4_1(img2, stride, var2, coeff_shift);
}

extern "C" uint64_t ryx_compute_cdef_dist_16bit_sse4_1(const uint16_t *src, int32_t sstride, const uint16_t *filtered,
                                                       const CdefList *dlist, int32_t count, int32_t bsize,
                                                       int32_t coeff_shift, uint8_t row_step) {
    return ryx::cdef_lanes::distortion<Dist128>(src, sstride, filtered, dlist, count, bsize, coeff_shift, row_step);
}

extern "C" uint64_t ryx_compute_cdef_dist_8bit_sse4_1(const uint8_t *src, int32_t sstride, const uint8_t *filtered,
                                                      const CdefList *dlist, int32_t count, int32_t bsize,
                                                      int32_t coeff_shift, uint8_t row_step) {
    return ryx::cdef_lanes::distortion<Dist128>(src, sstride, filtered, dlist, count, bsize, coeff_shift, row_step);
}

extern "C" void ryx_aom_copy_rect8_8bit_to_16bit_sse4_1(uint16_t *dst, int32_t dstride, const uint8_t *src,
                                                        int32_t sstride, int32_t v, int32_t h) {
    ryx::cdef_lanes::copy_rect<Lanes128>(dst, dstride, src, sstride, v, h);
}
