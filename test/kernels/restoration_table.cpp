/* The loop-restoration SIMD kernels against their scalar kernels. */
#include "kernels/restoration_table.h"

#include <string.h>

#include <string>

#include "filters/restoration.h"
#include "filters/restoration_search.h"
#include "filters/restoration_simd.h"
#include "prediction/convolve_ref.h"

using namespace simd_test;

namespace {

/* Widths the vector bodies serve (8 to 128 in steps of 8) and some they hand
 * to the scalar kernel; heights 1, odd, and up to 128. */
std::vector<Size> wiener_sizes() {
    // 16 widths, and 3 that are no multiple of 8, each with 9 heights: 171 sizes.
    std::vector<uint32_t> widths = range(8, 128, 8);
    for (uint32_t w : {4u, 12u, 20u}) widths.push_back(w);
    return grid(widths, {1, 2, 3, 7, 8, 33, 64, 127, 128});
}

const std::vector<Size> kWienerBench = {{64, 64}, {32, 32}, {16, 16}};

/* The outer three taps of a Wiener filter, horizontal then vertical, over
 * the coefficient ranges of the format (the extremes fill takes the ends). */
void add_tap_planes(std::vector<Plane> &planes) {
    // Appends six 1 x 1 planes: the outer, second and third tap of the horizontal filter, then
    // those of the vertical one. taps_of finds them by this order, so a plane put between them
    // would shift the taps.
    for (int dir = 0; dir < 2; ++dir) {
        planes.push_back(in_range<int16_t>(-5, 10).fixed(1, 1));
        planes.push_back(in_range<int16_t>(-23, 8).fixed(1, 1));
        planes.push_back(in_range<int16_t>(-17, 46).fixed(1, 1));
    }
}

/* A symmetric 7-tap filter (the window zeroes the outer taps) from planes
 * first..first + 2, the centre making the taps sum to 0. */
struct Taps {
    // Seven taps and a zero make each filter one whole 16-byte vector, aligned as such.
    alignas(16) int16_t x[8], y[8];
};
Taps taps_of(const Call &c, int first, int window) {
    Taps t{};
    for (int dir = 0; dir < 2; ++dir) {
        int16_t *f = dir ? t.y : t.x;
        int16_t  o[3];
        // With first = 2 the horizontal taps come from planes 2 to 4 and the vertical ones from
        // planes 5 to 7.
        for (int k = 0; k < 3; ++k) o[k] = *c.ptr<const int16_t>(first + 3 * dir + k);
        // The zeroing has to come before the centre is computed, or the centre would balance taps
        // that are no longer there and the sum would not be 0.
        if (window <= 5)
            o[0] = 0;
        if (window <= 3)
            o[1] = 0;
        f[0] = f[6] = o[0];
        f[1] = f[5] = o[1];
        f[2] = f[4] = o[2];
        // Taps of 10, 8 and 46 give a centre of -128, and -5, -23 and -17 give 90; these are the
        // ends of its range, so the cast to int16_t loses nothing.
        f[3]        = (int16_t)(-2 * (o[0] + o[1] + o[2]));
        f[7]        = 0;
    }
    return t;
}

using WienerFn   = void (*)(const uint8_t *, ptrdiff_t, uint8_t *, ptrdiff_t, const int16_t *, const int16_t *,
                          int32_t, int32_t, const ConvolveParams *);
using HbdWienerFn = void (*)(const uint8_t *, ptrdiff_t, uint8_t *, ptrdiff_t, const int16_t *, const int16_t *,
                             int32_t, int32_t, const ConvolveParams *, int32_t);

/* The source plane: the block with 3 columns (rows) before it and 4 columns
 * (3 rows) after it, what the scalar kernel reads. */
template <class S> Plane wiener_source(int bits) {
    // A 64 x 64 block gets a 71 x 70 plane. The callers step over the first 3 rows and 3 columns
    // to reach the block itself.
    return in<S>(bits).sized([](Size s) { return Size{s.w + 7, s.h + 6}; });
}

// Adds one case per window. The lambda addresses the planes by number: source 0, destination 1,
// taps 2 to 7, so the list must keep that order. It captures the window by value, as the case
// outlives the loop.
void add_wiener(std::vector<SimdCase> &t, const char *name, WienerFn simd, Level level) {
    for (int window : {7, 5, 3}) {
        std::vector<Plane> planes = {wiener_source<uint8_t>(8), out<uint8_t>()};
        add_tap_planes(planes);
        SimdCase row = kernel_case(std::string(name) + "_tap" + std::to_string(window),
                                   ryx_av1_wiener_convolve_add_src_c, simd, level, planes, wiener_sizes(),
                                   [window](auto k, const Call &c) {
                                       const Taps     f = taps_of(c, 2, window);
                                       ConvolveParams cp{};
                                       // cp starts zeroed, so a field this call does not set has
                                       // the same known value for both kernels.
                                       set_convolve_rounding(&cp, 0, 8);
                                       const uint8_t *src = c.ptr<const uint8_t>(0) + 3 * (ptrdiff_t)c.stride[0] + 3;
                                       k(src, (ptrdiff_t)c.stride[0], c.ptr<uint8_t>(1), (ptrdiff_t)c.stride[1], f.x,
                                         f.y, (int32_t)c.w, (int32_t)c.h, &cp);
                                   });
        t.push_back(window == 7 ? row.bench_at(kWienerBench) : row);
    }
}

// Adds nine cases, three depths by three windows. The one depth bd limits the source samples, sets
// up the rounding and goes to the kernel; the three uses have to agree.
void add_highbd_wiener(std::vector<SimdCase> &t, const char *name, HbdWienerFn simd, Level level) {
    for (int bd : {8, 10, 12})
        for (int window : {7, 5, 3}) {
            std::vector<Plane> planes = {wiener_source<uint16_t>(bd), out<uint16_t>()};
            add_tap_planes(planes);
            SimdCase row = kernel_case(
                std::string(name) + "_" + std::to_string(bd) + "bit_tap" + std::to_string(window),
                ryx_av1_highbd_wiener_convolve_add_src_c, simd, level, planes, wiener_sizes(),
                [window, bd](auto k, const Call &c) {
                    const Taps     f = taps_of(c, 2, window);
                    ConvolveParams cp{};
                    set_convolve_rounding(&cp, 0, bd);
                    const uint16_t *src = c.ptr<const uint16_t>(0) + 3 * (ptrdiff_t)c.stride[0] + 3;
                    // 16-bit planes travel as halved byte addresses.
                    const uint8_t *src8 = reinterpret_cast<const uint8_t *>(reinterpret_cast<uintptr_t>(src) >> 1);
                    // The destination is halved like the source, while both strides stay in 16-bit
                    // samples.
                    uint8_t *dst8 = reinterpret_cast<uint8_t *>(reinterpret_cast<uintptr_t>(c.ptr<uint16_t>(1)) >> 1);
                    k(src8, (ptrdiff_t)c.stride[0], dst8, (ptrdiff_t)c.stride[1], f.x, f.y, (int32_t)c.w,
                      (int32_t)c.h, &cp, bd);
                });
            t.push_back(window == 7 && bd == 10 ? row.bench_at(kWienerBench) : row);
        }
}

/* Unit widths at and around the pixel pairs' and vectors' edges, heights 1
 * to 9, and large units (the 8-bit sums move to 64 bits every 33,024
 * pixels, the 12-bit ones every 128). */
std::vector<Size> stats_sizes() {
    // The sizes fall on both sides of the limits above: 64 x 2 is exactly 128 pixels and 33 x 5 =
    // 165 passes that limit, while 384 x 384 = 147456 pixels passes 33,024 four times over.
    std::vector<Size> s = grid({1, 2, 15, 16, 17, 31, 32, 33, 64}, {1, 2, 3, 5, 8, 9});
    for (Size big : {Size{384, 4}, Size{100, 64}, Size{64, 257}, Size{384, 384}}) s.push_back(big);
    return s;
}

using StatsFn    = void (*)(int32_t, const uint8_t *, const uint8_t *, int32_t, int32_t, int32_t, int32_t, int32_t,
                         int32_t, int64_t *, int64_t *);
using HbdStatsFn = void (*)(int32_t, const uint8_t *, const uint8_t *, int32_t, int32_t, int32_t, int32_t, int32_t,
                            int32_t, int64_t *, int64_t *, int32_t);

/* The degraded plane with 3 samples around the unit, the source, M and H
 * (room for 7 x 7 windows, 64-bit entries as 32-bit pairs). */
template <class S> std::vector<Plane> stats_planes(int bits) {
    // The plane for H has 98 x 49 entries of 32 bits, 19208 bytes, the size of 49 x 49 int64_t. It
    // must be packed because with_aligned_stats copies it as one block, which leaves no room for
    // gaps between rows.
    return {in<S>(bits).sized([](Size s) { return Size{s.w + 6, s.h + 6}; }), in<S>(bits),
            out<uint32_t>().fixed(2 * 49, 1).packed(), out<uint32_t>().fixed(2 * 49, 49).packed()};
}

/* Runs `k(M, H)` on 8-byte aligned copies of the outputs (the planes hold
 * them as 32-bit pairs, which are only 4-byte aligned). */
template <class K> void with_aligned_stats(const Call &c, K k) {
    alignas(8) int64_t M[49], H[49 * 49];
    // Copying in first keeps what the planes held in the entries a kernel does not write, as with
    // windows of 5 and 3. Without it the copy back would put uninitialised values into the planes.
    memcpy(M, c.ptr<uint32_t>(2), sizeof(M));
    memcpy(H, c.ptr<uint32_t>(3), sizeof(H));
    k(M, H);
    memcpy(c.ptr<uint32_t>(2), M, sizeof(M));
    memcpy(c.ptr<uint32_t>(3), H, sizeof(H));
}

// Adds 12 cases a level: for each window one at 8 bits and three at high bit depth. Both vector
// kernels must be of the level given, as it is attached to the cases of each.
void add_stats(std::vector<SimdCase> &t, StatsFn simd, HbdStatsFn simd_hbd, Level level) {
    for (int win : {7, 5, 3}) {
        SimdCase row = kernel_case(std::string("ryx_av1_compute_stats_win") + std::to_string(win),
                                   ryx_av1_compute_stats_c, simd, level, stats_planes<uint8_t>(8), stats_sizes(),
                                   [win](auto k, const Call &c) {
                                       with_aligned_stats(c, [&](int64_t *M, int64_t *H) {
                                           // The unit starts 3 rows and 3 columns into the
                                           // degraded plane; the source plane has no margin and
                                           // starts at its first sample.
                                           k(win, c.ptr<const uint8_t>(0) + 3 * (ptrdiff_t)c.stride[0] + 3,
                                             c.ptr<const uint8_t>(1), 0, (int32_t)c.w, 0, (int32_t)c.h,
                                             (int32_t)c.stride[0], (int32_t)c.stride[1], M, H);
                                       });
                                   });
        t.push_back(win == 7 ? row.bench_at({{64, 64}}) : row);
        for (int bd : {8, 10, 12}) {
            SimdCase hrow = kernel_case(
                std::string("ryx_av1_compute_stats_highbd_") + std::to_string(bd) + "bit_win" + std::to_string(win),
                ryx_av1_compute_stats_highbd_c, simd_hbd, level, stats_planes<uint16_t>(bd), stats_sizes(),
                [win, bd](auto k, const Call &c) {
                    const uint16_t *dgd = c.ptr<const uint16_t>(0) + 3 * (ptrdiff_t)c.stride[0] + 3;
                    with_aligned_stats(c, [&](int64_t *M, int64_t *H) {
                        k(win, reinterpret_cast<const uint8_t *>(reinterpret_cast<uintptr_t>(dgd) >> 1),
                          reinterpret_cast<const uint8_t *>(reinterpret_cast<uintptr_t>(c.ptr<const uint16_t>(1)) >> 1),
                          0, (int32_t)c.w, 0, (int32_t)c.h, (int32_t)c.stride[0], (int32_t)c.stride[1], M, H, bd);
                    });
                });
            t.push_back(win == 7 && bd == 10 ? hrow.bench_at({{64, 64}}) : hrow);
        }
    }
}

/* Widths around every level's vector and its remainder, and a 384 x 384
 * unit (extreme samples: differences near 255 whose squares pass 2^31). */
std::vector<Size> proj_sizes() {
    // 16 widths by 4 heights and the large unit, 65 sizes. In the plain difference case the large
    // unit can sum to 147456 x 255 x 255, about 9.6 x 10^9, which needs 64 bits.
    std::vector<Size> s = grid({1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 64, 100}, {1, 2, 7, 64});
    s.push_back({384, 384});
    return s;
}

using ProjFn = int64_t (*)(const uint8_t *, int32_t, int32_t, int32_t, const uint8_t *, int32_t, int32_t *, int32_t,
                           int32_t *, int32_t, int32_t[2], const SgrParamsType *);

/* Radius pairs: both passes, either one, neither (the plain difference). */
const SgrParamsType kRadii[] = {{{2, 1}, {140, 3236}}, {{2, 0}, {140, 0}}, {{0, 1}, {0, 3236}}, {{0, 0}, {0, 0}}};

// Adds one case per entry of kRadii. The list has no output plane: the error the kernel returns,
// which the lambda passes on, is the result.
void add_proj(std::vector<SimdCase> &t, const char *name, ProjFn scalar, ProjFn simd, Level level, int bd) {
    for (const SgrParamsType &par : kRadii) {
        // Source, restored, the two filter outputs (around their range at
        // the bit depth) and the two weights.
        const int64_t      fmax   = (int64_t(1) << (bd + 4)) * 2;
        // At 8 bits fmax is 8192 and the filter outputs run from -4096 to 8192; at 12 bits they
        // run from -65536 to 131072. The first two planes are replaced below where samples are 16
        // bits wide.
        std::vector<Plane> planes = {in<uint8_t>(8), in<uint8_t>(8), in_range<int32_t>(-fmax / 2, fmax),
                                     in_range<int32_t>(-fmax / 2, fmax), in_range<int32_t>(-256, 256).fixed(2, 1)};
        if (bd > 8)
            planes[0] = in<uint16_t>(bd), planes[1] = in<uint16_t>(bd);
        // The depth alone does not settle the sample type: the high bit-depth kernels also run at
        // 8 bits, on 16-bit samples, and the name is what tells that case from the low bit-depth
        // one. The name given for such a kernel must therefore contain highbd.
        const bool hbd  = bd > 8 || strstr(name, "highbd");
        if (hbd && bd == 8)
            planes[0] = in<uint16_t>(8), planes[1] = in<uint16_t>(8);
        // Radii 2 and 0 give the ending _r20, or _8bit_r20 for a high bit-depth kernel at 8 bits.
        SimdCase row = kernel_case(
            std::string(name) + (hbd ? "_" + std::to_string(bd) + "bit" : "") + "_r" + std::to_string(par.r[0]) +
                std::to_string(par.r[1]),
            scalar, simd, level, planes, proj_sizes(), [par, hbd](auto k, const Call &c) {
                // One byte pointer signature serves both sample types; 16-bit planes go in as
                // halved addresses.
                auto addr = [hbd](const Call &cc, int i) {
                    return hbd ? reinterpret_cast<const uint8_t *>(reinterpret_cast<uintptr_t>(cc.p[i]) >> 1)
                               : static_cast<const uint8_t *>(cc.p[i]);
                };
                // The kernels take the weights through a non-const pointer; a local copy keeps a
                // write from changing the input plane. The address of par is that of the lambda's
                // own copy, valid throughout the call.
                int32_t xq[2] = {c.ptr<int32_t>(4)[0], c.ptr<int32_t>(4)[1]};
                return k(addr(c, 0), (int32_t)c.w, (int32_t)c.h, (int32_t)c.stride[0], addr(c, 1),
                         (int32_t)c.stride[1], c.ptr<int32_t>(2), (int32_t)c.stride[2], c.ptr<int32_t>(3),
                         (int32_t)c.stride[3], xq, &par);
            });
        // Benchmarks the radius pair with both passes, at 8 and 10 bits.
        t.push_back(par.r[0] && par.r[1] && bd <= 10 ? row.bench_at({{64, 64}}) : row);
    }
}

using SubspaceFn = void (*)(const uint8_t *, int32_t, int32_t, int32_t, const uint8_t *, int32_t, int32_t,
                           int32_t *, int32_t, int32_t *, int32_t, int32_t *, const SgrParamsType *);

/* Units up to 383 columns; filter outputs around the restored samples (the
 * extremes fill makes ill-posed systems and the largest sums), the weights
 * the comparison. */
void add_subspace(std::vector<SimdCase> &t) {
    // Widths on both sides of 8 and 16, heights from 1, and three large units: 35 sizes.
    std::vector<Size> sizes = grid({1, 7, 8, 9, 16, 17, 64, 100}, {1, 2, 9, 64});
    for (Size big : {Size{383, 64}, Size{383, 383}, Size{256, 256}}) sizes.push_back(big);
    for (int bd : {8, 10})
        for (const SgrParamsType &par : kRadii) {
            // Filter outputs run from 0 to 4095 at 8 bits and to 16383 at 10 bits, the range of
            // samples with 4 more bits: 255 x 16 = 4080.
            const int64_t      fmax   = int64_t(1) << (bd + 4);
            std::vector<Plane> planes = {bd > 8 ? in<uint16_t>(bd) : in<uint8_t>(8),
                                         bd > 8 ? in<uint16_t>(bd) : in<uint8_t>(8), in_range<int32_t>(0, fmax - 1),
                                         in_range<int32_t>(0, fmax - 1), out<int32_t>().fixed(2, 1)};
            SimdCase row = kernel_case(
                std::string("ryx_get_proj_subspace_") + std::to_string(bd) + "bit_r" + std::to_string(par.r[0]) +
                    std::to_string(par.r[1]),
                (SubspaceFn)ryx_get_proj_subspace_c, (SubspaceFn)ryx_get_proj_subspace_avx2, Level::AVX2, planes,
                sizes, [par, bd](auto k, const Call &c) {
                    auto addr = [bd](const Call &cc, int i) {
                        return bd > 8 ? reinterpret_cast<const uint8_t *>(reinterpret_cast<uintptr_t>(cc.p[i]) >> 1)
                                      : static_cast<const uint8_t *>(cc.p[i]);
                    };
                    // bd > 8 tells the kernel that the addresses are halved, so it must be the
                    // same test that addr uses.
                    k(addr(c, 0), (int32_t)c.w, (int32_t)c.h, (int32_t)c.stride[0], addr(c, 1), (int32_t)c.stride[1],
                      bd > 8, c.ptr<int32_t>(2), (int32_t)c.stride[2], c.ptr<int32_t>(3), (int32_t)c.stride[3],
                      c.ptr<int32_t>(4), &par);
                });
            t.push_back(par.r[0] && par.r[1] && bd == 8 ? row.bench_at({{64, 64}}) : row);
        }
    // Filter outputs of any 32-bit value: deviations that would wrap, or sums
    // past exact doubles, go to the scalar kernel.
    const SgrParamsType both = kRadii[0];
    // Takes the radius pair with both passes, so that both filter outputs matter. The first spans
    // all of int32_t, where subtracting a scaled sample can leave 32 bits; the second stays within
    // 2^29 of zero. The samples are 8-bit, hence the plain pointers and the flag of 0.
    t.push_back(kernel_case("ryx_get_proj_subspace_any_output", (SubspaceFn)ryx_get_proj_subspace_c,
                            (SubspaceFn)ryx_get_proj_subspace_avx2, Level::AVX2,
                            {in<uint8_t>(8), in<uint8_t>(8), in_range<int32_t>(INT32_MIN, INT32_MAX),
                             in_range<int32_t>(-(1 << 29), 1 << 29), out<int32_t>().fixed(2, 1)},
                            grid({8, 17, 64}, {1, 64}), [both](auto k, const Call &c) {
                                k(c.ptr<const uint8_t>(0), (int32_t)c.w, (int32_t)c.h, (int32_t)c.stride[0],
                                  c.ptr<const uint8_t>(1), (int32_t)c.stride[1], 0, c.ptr<int32_t>(2),
                                  (int32_t)c.stride[2], c.ptr<int32_t>(3), (int32_t)c.stride[3], c.ptr<int32_t>(4),
                                  &both);
                            }));
}

// Gathers 108 cases: 9 Wiener, 18 high bit-depth Wiener, 36 statistics, 36 projection error and 9
// subspace cases.
std::vector<SimdCase> make_table() {
    std::vector<SimdCase> t;
    add_wiener(t, "ryx_av1_wiener_convolve_add_src", ryx_av1_wiener_convolve_add_src_sse2, Level::SSE2);
    add_wiener(t, "ryx_av1_wiener_convolve_add_src", ryx_av1_wiener_convolve_add_src_avx2, Level::AVX2);
    add_wiener(t, "ryx_av1_wiener_convolve_add_src", ryx_av1_wiener_convolve_add_src_avx512, Level::AVX512);
    add_highbd_wiener(t, "ryx_av1_highbd_wiener_convolve_add_src", ryx_av1_highbd_wiener_convolve_add_src_ssse3,
                      Level::SSSE3);
    add_highbd_wiener(t, "ryx_av1_highbd_wiener_convolve_add_src", ryx_av1_highbd_wiener_convolve_add_src_avx2,
                      Level::AVX2);
    add_stats(t, ryx_av1_compute_stats_sse4_1, ryx_av1_compute_stats_highbd_sse4_1, Level::SSE4_1);
    add_stats(t, ryx_av1_compute_stats_avx2, ryx_av1_compute_stats_highbd_avx2, Level::AVX2);
    add_stats(t, ryx_av1_compute_stats_avx512, ryx_av1_compute_stats_highbd_avx512, Level::AVX512);
    const ProjFn lowbd[]  = {ryx_av1_lowbd_pixel_proj_error_sse4_1, ryx_av1_lowbd_pixel_proj_error_avx2,
                             ryx_av1_lowbd_pixel_proj_error_avx512};
    const ProjFn highbd[] = {ryx_av1_highbd_pixel_proj_error_sse4_1, ryx_av1_highbd_pixel_proj_error_avx2};
    const Level  levels[] = {Level::SSE4_1, Level::AVX2, Level::AVX512};
    // l indexes lowbd, highbd and levels together, so their orders must agree. highbd has two
    // entries, and the test of l < 2 keeps the AVX512 round from reading past its end.
    for (int l = 0; l < 3; ++l) {
        add_proj(t, "ryx_av1_lowbd_pixel_proj_error", ryx_av1_lowbd_pixel_proj_error_c, lowbd[l], levels[l], 8);
        if (l < 2)
            for (int bd : {8, 10, 12})
                add_proj(t, "ryx_av1_highbd_pixel_proj_error", ryx_av1_highbd_pixel_proj_error_c, highbd[l],
                         levels[l], bd);
    }
    add_subspace(t);
    return t;
}

// Stands after kWienerBench, which make_table uses: objects of one source file are initialised in
// order, so that vector is ready even if the registration calls the function at once.
SimdTable registration("restoration", restoration_table);

} // namespace

const std::vector<SimdCase> &restoration_table() {
    // The first call builds the table; later calls return the same vector, so references into it
    // stay valid.
    static const std::vector<SimdCase> t = make_table();
    return t;
}
