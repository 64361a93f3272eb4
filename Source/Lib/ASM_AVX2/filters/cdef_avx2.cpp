/* CDEF block filter and direction search on 16 16-bit lanes: two rows of an
 * 8-wide block or four rows of a 4-wide one; two 8x8 blocks per search, one
 * in each 128-bit half. */
#include <immintrin.h>
#include <string.h>

#include "filters/cdef_lanes.h"

namespace {

// Stateless set of vector operations that the cdef_lanes templates take as a type parameter. A
// vector holds two rows of eight or four rows of four samples when filtering, and one row from
// each of two blocks in the direction search. Operations that move samples must therefore stay
// inside their 128-bit half.
struct Lanes256 {
    using T                   = __m256i;
    using C                   = __m128i;
    static constexpr int kLanes = 16;
    static T    set1(int32_t v) { return _mm256_set1_epi16((int16_t)v); }
    static T    zero() { return _mm256_setzero_si256(); }
    // The shift count sits in an XMM register and applies to all sixteen lanes; a count above 15
    // makes srl return zero.
    static C    count(int32_t n) { return _mm_cvtsi32_si128(n); }
    static T    add(T a, T b) { return _mm256_add_epi16(a, b); }
    static T    sub(T a, T b) { return _mm256_sub_epi16(a, b); }
    static T    mullo(T a, T b) { return _mm256_mullo_epi16(a, b); }
    static T    abs(T a) { return _mm256_abs_epi16(a); }
    // Negates a where b is negative and gives 0 where b is 0, so a magnitude can take back the
    // sign of its difference.
    static T    sign(T a, T b) { return _mm256_sign_epi16(a, b); }
    // Minimum, maximum and cmpgt are signed: a lane of 0x8000 or more counts as negative.
    static T    min(T a, T b) { return _mm256_min_epi16(a, b); }
    static T    max(T a, T b) { return _mm256_max_epi16(a, b); }
    static T    cmpeq(T a, T b) { return _mm256_cmpeq_epi16(a, b); }
    static T    cmpgt(T a, T b) { return _mm256_cmpgt_epi16(a, b); }
    // The first operand is the inverted one, (~a) & b, so the arguments cannot be swapped.
    static T    andnot(T a, T b) { return _mm256_andnot_si256(a, b); }
    // Arithmetic shift, rounding towards minus infinity: -17 gives -2. srl below shifts in zeros
    // and suits non-negative lanes.
    static T    srai4(T a) { return _mm256_srai_epi16(a, 4); }
    static T    srl(T a, C c) { return _mm256_srl_epi16(a, c); }
    static __m128i half(const uint16_t *const *rows, int32_t cols, int32_t h) {
        if (cols == 8)
            return _mm_loadu_si128((const __m128i *)rows[h]);
        // Four-wide rows fill eight bytes each, so half 0 takes rows 0 and 1 and half 1 takes rows
        // 2 and 3.
        return _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i *)rows[2 * h]),
                                  _mm_loadl_epi64((const __m128i *)rows[2 * h + 1]));
    }
    // There is no row count here: two row pointers must be readable for width 8 and four for width
    // 4, even when the matching store writes fewer rows.
    static T load(const uint16_t *const *rows, int32_t cols) {
        return _mm256_inserti128_si256(_mm256_castsi128_si256(half(rows, cols, 0)), half(rows, cols, 1), 1);
    }
    // Writes the first n rows, in the layout load uses; n may be at most 2 for width 8 and 4 for
    // width 4.
    static void store16(uint16_t *const *rows, T v, int32_t cols, int32_t n) {
        const __m128i h[2] = {_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)};
        if (cols == 8) {
            for (int32_t r = 0; r < n; ++r) _mm_storeu_si128((__m128i *)rows[r], h[r]);
            return;
        }
        // Odd rows lie in the upper eight bytes of their half: row 3 is h[1] shifted down by 8
        // bytes.
        for (int32_t r = 0; r < n; ++r)
            _mm_storel_epi64((__m128i *)rows[r], r & 1 ? _mm_srli_si128(h[r / 2], 8) : h[r / 2]);
    }
    static void store8(uint8_t *const *rows, T v, int32_t cols, int32_t n) {
        // The scalar kernel keeps the low byte of each result.
        const __m256i m = _mm256_and_si256(v, _mm256_set1_epi16(0xFF));
        // After the mask no lane exceeds 255, so the pack cannot saturate: 0x0123 is stored as
        // 0x23, where the unmasked value would become 255.
        const __m128i b = _mm_packus_epi16(_mm256_castsi256_si128(m), _mm256_extracti128_si256(m, 1));
        uint8_t       bytes[16];
        _mm_storeu_si128((__m128i *)bytes, b);
        // Going through the local array lets each row write exactly cols bytes, leaving the pixels
        // to its right untouched. For width 4, row 2 comes from bytes 8 to 11.
        for (int32_t r = 0; r < n; ++r) memcpy(rows[r], bytes + r * cols, (size_t)cols);
    }
    // Direction search.
    static T load_block_row(const uint16_t *const *imgs, int32_t stride, int32_t i) {
        // Row i of the first block goes low and row i of the second high. The two searches then
        // run side by side without mixing, as the shifts, shuffles and horizontal adds below do
        // not cross the halves.
        return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128((const __m128i *)(imgs[0] + i * stride))),
                                       _mm_loadu_si128((const __m128i *)(imgs[1] + i * stride)), 1);
    }
    // Moves samples S places towards higher indices within each half and fills with zeros; samples
    // pushed past index 7 are lost, not carried into the other block.
    template <int S> static T shift_up(T v) { return _mm256_slli_si256(v, 2 * S); }
    template <int S> static T shift_down(T v) { return _mm256_srli_si256(v, 2 * S); }
    static T reverse8(T v) {
        // Indices go in byte pairs (14, 15 first) so that each 16-bit sample keeps its byte order
        // while sample 7 moves to lane 0.
        return _mm256_shuffle_epi8(v, _mm256_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1, 14, 15, 12,
                                                       13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1));
    }
    static T reverse4_low(T v) {
        // Samples 3, 2, 1, 0 land in lanes 0 to 3; an index of -1 has its top bit set, which makes
        // the shuffle write zero in the upper four lanes.
        return _mm256_shuffle_epi8(v, _mm256_setr_epi8(6, 7, 4, 5, 2, 3, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1, 6, 7, 4,
                                                       5, 2, 3, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1));
    }
    // In each half the four pair sums of a come first, then those of b; sums wrap at 16 bits.
    static T hadd(T a, T b) { return _mm256_hadd_epi16(a, b); }
    // Shifting up and back down by eight bytes clears samples 4 to 7 and leaves 0 to 3 in place.
    static T low_half(T v) { return _mm256_srli_si256(_mm256_slli_si256(v, 8), 8); }
    static T high_half(T v) { return _mm256_srli_si256(v, 8); }
    // Lane j of each half becomes v[j]² * w[j] + v[j + 4]² * w[j + 4], so w must hold eight
    // weights. The arithmetic is modulo 2^32.
    static T weighted_squares(T v, const int32_t *w) {
        // Interleaving v with itself puts each sample in the top 16 bits of a 32-bit lane, and the
        // arithmetic shift then sign-extends it: 0xFFFBFFFB becomes -5.
        const T lo = _mm256_srai_epi32(_mm256_unpacklo_epi16(v, v), 16);
        const T hi = _mm256_srai_epi32(_mm256_unpackhi_epi16(v, v), 16);
        // Both halves get the same weights, since they hold the same row of partial sums for two
        // different blocks.
        const T wl = _mm256_broadcastsi128_si256(_mm_loadu_si128((const __m128i *)w));
        const T wh = _mm256_broadcastsi128_si256(_mm_loadu_si128((const __m128i *)(w + 4)));
        return _mm256_add_epi32(_mm256_mullo_epi32(_mm256_mullo_epi32(lo, lo), wl),
                                _mm256_mullo_epi32(_mm256_mullo_epi32(hi, hi), wh));
    }
    static T    add32(T a, T b) { return _mm256_add_epi32(a, b); }
    static void sum32(T v, int32_t (*cost)[8], int32_t d) {
        // Two horizontal adds reduce the four lanes of each half to one total: 1, 2, 3, 4 gives 3,
        // 7, 3, 7 and then 10 in every lane.
        v          = _mm256_hadd_epi32(v, v);
        v          = _mm256_hadd_epi32(v, v);
        // The low half belongs to block 0 and the high half to block 1, matching the order in
        // load_block_row.
        cost[0][d] = _mm256_cvtsi256_si32(v);
        cost[1][d] = _mm_cvtsi128_si32(_mm256_extracti128_si256(v, 1));
    }
    // Copy.
    static void widen(uint16_t *dst, const uint8_t *src) {
        // Reads sixteen bytes and writes sixteen samples whatever the caller needs, so both
        // buffers must have that much room; widen8 is the eight-sample form.
        _mm256_storeu_si256((__m256i *)dst, _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i *)src)));
    }
    static void widen8(uint16_t *dst, const uint8_t *src) {
        _mm_storeu_si128((__m128i *)dst, _mm_cvtepu8_epi16(_mm_loadl_epi64((const __m128i *)src)));
    }
};

/* Squared differences of up to eight samples in 32-bit lanes (exact for any
 * 16-bit samples), summed in 64-bit lanes. */
struct Dist256 {
    __m256i acc = _mm256_setzero_si256();
    void    add8(__m256i s, __m256i f) {
        const __m256i d  = _mm256_sub_epi32(s, f);
        // The largest difference, 65535, squares to 4294836225, which fits 32 bits only as an
        // unsigned value. The unpacking with zero below relies on that; a sign extension would
        // turn such squares negative.
        const __m256i sq = _mm256_mullo_epi32(d, d);
        acc = _mm256_add_epi64(acc, _mm256_add_epi64(_mm256_unpacklo_epi32(sq, _mm256_setzero_si256()),
                                                     _mm256_unpackhi_epi32(sq, _mm256_setzero_si256())));
    }
    void add(const uint16_t *s, const uint16_t *f, int32_t w) {
        // Any width other than 8 is taken as 4: the short load zeroes the upper four samples of
        // both inputs, so those lanes add nothing.
        if (w == 8)
            add8(_mm256_cvtepu16_epi32(_mm_loadu_si128((const __m128i *)s)),
                 _mm256_cvtepu16_epi32(_mm_loadu_si128((const __m128i *)f)));
        else
            add8(_mm256_cvtepu16_epi32(_mm_loadl_epi64((const __m128i *)s)),
                 _mm256_cvtepu16_epi32(_mm_loadl_epi64((const __m128i *)f)));
    }
    void add(const uint8_t *s, const uint8_t *f, int32_t w) {
        // The zeroed buffers keep the eight-byte loads from reading past the w samples of a row,
        // and unused lanes give a difference of 0. w must not exceed 8.
        uint8_t a[8] = {0}, b[8] = {0};
        memcpy(a, s, (size_t)w);
        memcpy(b, f, (size_t)w);
        add8(_mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i *)a)),
             _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i *)b)));
    }
    uint64_t total() const {
        const __m128i t = _mm_add_epi64(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
        return (uint64_t)_mm_cvtsi128_si64(t) + (uint64_t)_mm_extract_epi64(t, 1);
    }
};

/* Four 64-bit lanes of the pair search. */
struct Lanes64x4 {
    using T                     = __m256i;
    static constexpr int kLanes = 4;
    static T set1(uint64_t v) { return _mm256_set1_epi64x((int64_t)v); }
    static T load(const uint64_t *p) { return _mm256_loadu_si256((const __m256i *)p); }
    static void store(uint64_t *p, T v) { _mm256_storeu_si256((__m256i *)p, v); }
    static T add(T a, T b) { return _mm256_add_epi64(a, b); }
    static T minu(T a, T b) {
        // Unsigned minimum: compare with the sign bits flipped.
        const __m256i sign = _mm256_set1_epi64x((int64_t)((uint64_t)1 << 63));
        // AVX2 compares 64-bit lanes as signed only. Flipping the top bit maps unsigned order onto
        // signed order: 2^63 becomes 0 and 1 becomes -2^63 + 1, so 2^63 is rightly the larger.
        const __m256i gt   = _mm256_cmpgt_epi64(_mm256_xor_si256(a, sign), _mm256_xor_si256(b, sign));
        // Takes b where a is greater, otherwise a; equal lanes give the same value either way.
        return _mm256_blendv_epi8(a, b, gt);
    }
};

} // namespace

// A null dst8 selects 16-bit output. A row_step of 0 fails the test below and is left to
// filter_block.
extern "C" int32_t ryx_cdef_filter_block_avx2(uint8_t *dst8, uint16_t *dst16, int32_t dstride, const uint16_t *in,
                                              int32_t pri, int32_t sec, int32_t dir, int32_t pri_damping,
                                              int32_t sec_damping, int32_t bsize, int32_t coeff_shift,
                                              uint8_t row_step) {
    // 8x8 blocks with 16-bit output go to the best 8-wide kernel there is (row step 4 stays here: one
    // pair of rows).
    if (!dst8 && bsize == CDEF_BLOCK_8X8 && row_step && row_step != 4) {
        // Loaded once into a local, so the pointer tested is the pointer called. While none is
        // set, the call falls through to the two-row code below.
        const auto wide = ryx_cdef_filter_block_8wide_16bit.load();
        if (wide) {
            wide(in, pri, sec, dir, pri_damping, sec_damping, coeff_shift, dst16, dstride, 8, row_step);
            return 8;
        }
    }
    return ryx::cdef_lanes::filter_block<Lanes256>(dst8, dst16, dstride, in, pri, sec, dir, pri_damping,
                                                   sec_damping, bsize, coeff_shift, row_step);
}

extern "C" void ryx_cdef_filter_block_8wide_16bit_avx2(const uint16_t *in, int32_t pri, int32_t sec, int32_t dir,
                                                       int32_t pri_damping, int32_t sec_damping, int32_t coeff_shift,
                                                       uint16_t *dst, int32_t dstride, uint8_t height,
                                                       uint8_t row_step) {
    if (!row_step)
        return; // no row to filter (the scalar walk would never end)
    // Calls the row filter directly rather than ryx_cdef_filter_block_avx2, which could dispatch
    // back to this kernel through the function pointer.
    ryx::cdef_lanes::filter_rows<Lanes256, 8>(nullptr, dst, dstride, in, pri, sec, dir, pri_damping, sec_damping,
                                              height, coeff_shift, row_step);
}

extern "C" void ryx_aom_cdef_find_dir_dual_avx2(const uint16_t *img1, const uint16_t *img2, int32_t stride,
                                                int32_t *var1, int32_t *var2, int32_t coeff_shift, uint8_t *out1,
                                                uint8_t *out2) {
    const uint16_t *imgs[2] = {img1, img2};
    int32_t         dirs[2], vars[2];
    // Index 0 of dirs and vars belongs to img1 and index 1 to img2, following the order of imgs.
    // Both blocks share one stride and one coeff_shift.
    ryx::cdef_lanes::find_dir<Lanes256>(imgs, stride, coeff_shift, dirs, vars);
    *var1 = vars[0];
    *var2 = vars[1];
    *out1 = (uint8_t)dirs[0];
    *out2 = (uint8_t)dirs[1];
}

extern "C" int32_t ryx_aom_cdef_find_dir_avx2(const uint16_t *img, int32_t stride, int32_t *var, int32_t coeff_shift) {
    // One block: both halves search it.
    uint8_t dir, dir2;
    // Receives the second half's variance, which equals the first because both halves search the
    // same block; it is dropped, as is dir2.
    int32_t var2;
    ryx_aom_cdef_find_dir_dual_avx2(img, img, stride, var, &var2, coeff_shift, &dir, &dir2);
    return dir;
}

extern "C" uint64_t ryx_compute_cdef_dist_16bit_avx2(const uint16_t *src, int32_t sstride, const uint16_t *filtered,
                                                     const CdefList *dlist, int32_t count, int32_t bsize,
                                                     int32_t coeff_shift, uint8_t row_step) {
    // The sample type of the pointers picks the Dist256::add overload, so this and the 8-bit entry
    // share the same accumulator and template.
    return ryx::cdef_lanes::distortion<Dist256>(src, sstride, filtered, dlist, count, bsize, coeff_shift, row_step);
}

extern "C" uint64_t ryx_compute_cdef_dist_8bit_avx2(const uint8_t *src, int32_t sstride, const uint8_t *filtered,
                                                    const CdefList *dlist, int32_t count, int32_t bsize,
                                                    int32_t coeff_shift, uint8_t row_step) {
    return ryx::cdef_lanes::distortion<Dist256>(src, sstride, filtered, dlist, count, bsize, coeff_shift, row_step);
}

extern "C" void ryx_aom_copy_rect8_8bit_to_16bit_avx2(uint16_t *dst, int32_t dstride, const uint8_t *src,
                                                      int32_t sstride, int32_t v, int32_t h) {
    ryx::cdef_lanes::copy_rect<Lanes256>(dst, dstride, src, sstride, v, h);
}

extern "C" uint64_t ryx_search_one_dual_avx2(int32_t *lev0, int32_t *lev1, int32_t nb_strengths, uint64_t **mse[2],
                                             int32_t sb_count, int32_t start, int32_t end) {
    // The pair search compares 64-bit error sums, hence four lanes per vector and the unsigned
    // minimum of Lanes64x4 instead of the 16-bit lanes used elsewhere.
    return ryx::cdef_lanes::search_one_dual<Lanes64x4>(lev0, lev1, nb_strengths, mse, sb_count, start, end);
}
