/*
 * The 8-bit and high-bit-depth DC, V, H, SMOOTH and PAETH predictors
 * against their scalar kernels (high bit depth at 8, 10 and 12 bits). The above row is given with its corner (above[-1]) and ends where
 * its mapping ends, as does the left column: a kernel reading one sample past
 * what its mode uses faults.
 */
#include "kernels/intra_pred_table.h"

#include <string>

#include "prediction/intra_prediction.h"

using namespace simd_test;

namespace {

// Builds the list of cases that pairs each SIMD predictor named here with the scalar kernel of the
// same mode and size. The macros in make_table paste the kernel names together and hand each pair
// to predictor_case or highbd_case, which describe the two edges and the output and supply a
// lambda that puts the harness's planes into the kernel's argument order. The rows are built once,
// on the first call of intra_pred_table, which the test suites and the registration object both
// use.
SimdCase predictor_case(const char *name, IntraPredFn c, IntraPredFn simd, Level level, uint32_t w, uint32_t h,
                        bool timed) {
    // Plane 0 is the above row with its corner, plane 1 the left column stored as one row, plane 2
    // the output; a 16x8 block gets edges of 17 and 8 samples. The kernel receives plane 0 plus
    // one, so above[-1] is the corner. The lambda takes the kernel as a parameter, so one body
    // serves both the scalar and the SIMD function.
    SimdCase row = kernel_case(std::string(name), c, simd, level,
                               {in<uint8_t>().packed().fixed(w + 1, 1), in<uint8_t>().packed().fixed(h, 1),
                                out<uint8_t>()},
                               {{w, h}}, [](auto k, const Call &call) {
                                   k(call.ptr<uint8_t>(2), (ptrdiff_t)call.stride[2],
                                     call.ptr<const uint8_t>(0) + 1, call.ptr<const uint8_t>(1));
                               });
    // The common blocks are timed; the rest only checked.
    if (timed && ((w == 8 && h == 8) || (w == 16 && h == 16) || (w == 32 && h == 32) || (w == 64 && h == 64) ||
        (w == 4 && h == 8) || (w == 16 && h == 32)))
        row = row.bench_at({{w, h}});
    // A size outside the timed set, such as 16x64, or a mode with timing off still comes back as a
    // checked case.
    return row;
}

// High bit depth at `bits`: the edges hold samples of that depth. The
// common blocks are timed at 10 bits when `timed`.
SimdCase highbd_case(const char *name, IntraHighPredFn c, IntraHighPredFn simd, uint32_t w, uint32_t h, int bits,
                     Level level = Level::SSE2, bool timed = false) {
    // The depth goes into the name to keep the rows of one kernel apart, as in a name ending in
    // _10bit. It is captured by value because the lambda outlives this call, and it becomes the
    // kernel's last argument.
    SimdCase row = kernel_case(std::string(name) + "_" + std::to_string(bits) + "bit", c, simd, level,
                               {in<uint16_t>(bits).packed().fixed(w + 1, 1), in<uint16_t>(bits).packed().fixed(h, 1),
                                out<uint16_t>()},
                               {{w, h}}, [bits](auto k, const Call &call) {
                                   k(call.ptr<uint16_t>(2), (ptrdiff_t)call.stride[2], call.ptr<const uint16_t>(0) + 1,
                                     call.ptr<const uint16_t>(1), bits);
                               });
    // A kernel has a row for each of three depths; timing only the 10-bit one keeps it from being
    // benchmarked three times.
    if (timed && bits == 10 &&
        ((w == 4 && h == 8) || (w == 8 && h == 8) || (w == 16 && h == 16) || (w == 32 && h == 32) ||
         (w == 64 && h == 64) || (w == 16 && h == 32)))
        row = row.bench_at({{w, h}});
    return row;
}

// The scalar V copies rows through the kernel table, which the benchmark
// does not fill: checked, not timed.
constexpr bool kTimed_dc = true, kTimed_dc_top = true, kTimed_dc_left = true, kTimed_dc_128 = true, kTimed_v = false,
               kTimed_h = true, kTimed_smooth = true, kTimed_smooth_v = true, kTimed_smooth_h = true,
               kTimed_paeth = true;

// The row macros are local to this function and end in a semicolon, so they can be listed without
// separators. A row whose scalar or SIMD kernel is not declared fails to compile.
std::vector<SimdCase> make_table() {
    std::vector<SimdCase> t;
// ROW(h, 32, 16, sse2, SSE2) compares ryx_aom_h_predictor_32x16_sse2 with
// ryx_aom_h_predictor_32x16_c at Level::SSE2, timed according to kTimed_h. A new mode therefore
// needs its own kTimed_ constant. Suffix and level are separate arguments because the preprocessor
// cannot change case.
#define ROW(k, w, h, sfx, LEVEL)                                                                              \
    t.push_back(predictor_case("ryx_aom_" #k "_predictor_" #w "x" #h "_" #sfx, ryx_aom_##k##_predictor_##w##x##h##_c, \
                               ryx_aom_##k##_predictor_##w##x##h##_##sfx, Level::LEVEL, w, h, kTimed_##k));
// Fourteen sizes. The missing ones, 32x16, 32x64 and those 64 wide, come from AVX2_ROWS for the DC
// modes and V, and from the separate SSE2 rows below for H.
#define SSE2_ROWS(k)                                                                                          \
    ROW(k, 4, 4, sse2, SSE2) ROW(k, 4, 8, sse2, SSE2) ROW(k, 4, 16, sse2, SSE2) ROW(k, 8, 4, sse2, SSE2)      \
    ROW(k, 8, 8, sse2, SSE2) ROW(k, 8, 16, sse2, SSE2) ROW(k, 8, 32, sse2, SSE2) ROW(k, 16, 4, sse2, SSE2)    \
    ROW(k, 16, 8, sse2, SSE2) ROW(k, 16, 16, sse2, SSE2) ROW(k, 16, 32, sse2, SSE2)                           \
    ROW(k, 16, 64, sse2, SSE2) ROW(k, 32, 8, sse2, SSE2)                                                      \
    ROW(k, 32, 32, sse2, SSE2)
    // 32x32 at SSE2: kernels the pointers do not take (AVX2 serves them),
    // checked here directly.
    SSE2_ROWS(dc) SSE2_ROWS(dc_top) SSE2_ROWS(dc_left) SSE2_ROWS(dc_128) SSE2_ROWS(v) SSE2_ROWS(h)
    ROW(h, 32, 16, sse2, SSE2) ROW(h, 32, 64, sse2, SSE2) ROW(h, 64, 16, sse2, SSE2) ROW(h, 64, 32, sse2, SSE2)
    ROW(h, 64, 64, sse2, SSE2)
#define SSSE3_ROW(k, w, h, tx) ROW(k, w, h, ssse3, SSSE3)
    RYX_INTRA_PRED_SIZES(SSSE3_ROW, smooth)
    RYX_INTRA_PRED_SIZES(SSSE3_ROW, smooth_v)
    RYX_INTRA_PRED_SIZES(SSSE3_ROW, smooth_h)
    RYX_INTRA_PRED_SIZES(SSSE3_ROW, paeth)
#define AVX2_ROWS(k)                                                                                          \
    ROW(k, 32, 16, avx2, AVX2) ROW(k, 32, 32, avx2, AVX2) ROW(k, 32, 64, avx2, AVX2) ROW(k, 64, 16, avx2, AVX2) \
    ROW(k, 64, 32, avx2, AVX2) ROW(k, 64, 64, avx2, AVX2)
    AVX2_ROWS(dc) AVX2_ROWS(dc_top) AVX2_ROWS(dc_left) AVX2_ROWS(dc_128) AVX2_ROWS(v)
    ROW(h, 32, 32, avx2, AVX2)
    ROW(paeth, 16, 8, avx2, AVX2) ROW(paeth, 16, 16, avx2, AVX2) ROW(paeth, 16, 32, avx2, AVX2)
    ROW(paeth, 16, 64, avx2, AVX2) AVX2_ROWS(paeth)
    for (int bits : {8, 10, 12}) {
// Takes `bits` from the enclosing loop and leaves level and timing at the defaults of highbd_case,
// so these SSE2 rows are checked but never timed. HBD_LEVEL_ROW below passes both.
#define HBD_ROW(k, w, h)                                                                                      \
    t.push_back(highbd_case("ryx_aom_highbd_" #k "_predictor_" #w "x" #h "_sse2",                             \
                            ryx_aom_highbd_##k##_predictor_##w##x##h##_c,                                     \
                            ryx_aom_highbd_##k##_predictor_##w##x##h##_sse2, w, h, bits));
// The six sizes shared by the modes below; 8x32 is written out separately because dc_top uses this
// list without it.
#define HBD_ROWS(k) HBD_ROW(k, 4, 4) HBD_ROW(k, 4, 8) HBD_ROW(k, 4, 16) HBD_ROW(k, 8, 4) HBD_ROW(k, 8, 8) HBD_ROW(k, 8, 16)
        // H goes on to widths 16 and 32 here; the sizes it skips, such as 16x4, 32x8 and 64x64,
        // are picked up by its AVX2 rows further down.
        HBD_ROWS(dc) HBD_ROW(dc, 8, 32) HBD_ROWS(dc_left) HBD_ROW(dc_left, 8, 32) HBD_ROWS(dc_128)
        HBD_ROW(dc_128, 8, 32) HBD_ROWS(v) HBD_ROW(v, 8, 32) HBD_ROWS(dc_top) HBD_ROWS(h) HBD_ROW(h, 8, 32)
        HBD_ROW(h, 16, 8) HBD_ROW(h, 16, 16) HBD_ROW(h, 16, 32) HBD_ROW(h, 32, 16) HBD_ROW(h, 32, 32)
#undef HBD_ROWS
#undef HBD_ROW
#define HBD_LEVEL_ROW(k, w, h, sfx, LEVEL)                                                                    \
    t.push_back(highbd_case("ryx_aom_highbd_" #k "_predictor_" #w "x" #h "_" #sfx,                            \
                            ryx_aom_highbd_##k##_predictor_##w##x##h##_c,                                     \
                            ryx_aom_highbd_##k##_predictor_##w##x##h##_##sfx, w, h, bits, Level::LEVEL, kTimed_##k));
#define HBD_SSSE3_ROWS(k) HBD_LEVEL_ROW(k, 4, 4, ssse3, SSSE3) HBD_LEVEL_ROW(k, 4, 8, ssse3, SSSE3) HBD_LEVEL_ROW(k, 4, 16, ssse3, SSSE3)
        HBD_SSSE3_ROWS(smooth) HBD_SSSE3_ROWS(smooth_v) HBD_SSSE3_ROWS(smooth_h)
#define HBD_AVX2_ROW(k, w, h) HBD_LEVEL_ROW(k, w, h, avx2, AVX2)
#define HBD_AVX2_WIDE(k)                                                                                      \
    HBD_AVX2_ROW(k, 16, 4) HBD_AVX2_ROW(k, 16, 8) HBD_AVX2_ROW(k, 16, 16) HBD_AVX2_ROW(k, 16, 32)                 \
    HBD_AVX2_ROW(k, 16, 64) HBD_AVX2_ROW(k, 32, 8) HBD_AVX2_ROW(k, 32, 16) HBD_AVX2_ROW(k, 32, 32)                \
    HBD_AVX2_ROW(k, 32, 64) HBD_AVX2_ROW(k, 64, 16) HBD_AVX2_ROW(k, 64, 32) HBD_AVX2_ROW(k, 64, 64)
#define HBD_AVX2_FROM8(k)                                                                                     \
    HBD_AVX2_ROW(k, 8, 4) HBD_AVX2_ROW(k, 8, 8) HBD_AVX2_ROW(k, 8, 16) HBD_AVX2_ROW(k, 8, 32) HBD_AVX2_WIDE(k)
        HBD_AVX2_WIDE(dc) HBD_AVX2_WIDE(dc_top) HBD_AVX2_WIDE(dc_left) HBD_AVX2_WIDE(dc_128) HBD_AVX2_WIDE(v)
        HBD_AVX2_ROW(h, 16, 4) HBD_AVX2_ROW(h, 16, 64) HBD_AVX2_ROW(h, 32, 8) HBD_AVX2_ROW(h, 32, 64)
        HBD_AVX2_ROW(h, 64, 16) HBD_AVX2_ROW(h, 64, 32) HBD_AVX2_ROW(h, 64, 64)
        HBD_AVX2_FROM8(smooth) HBD_AVX2_FROM8(smooth_v) HBD_AVX2_FROM8(smooth_h)
        HBD_AVX2_ROW(paeth, 4, 4) HBD_AVX2_ROW(paeth, 4, 8) HBD_AVX2_ROW(paeth, 4, 16) HBD_AVX2_FROM8(paeth)
#define HBD_AVX512_ROW(k, w, h) HBD_LEVEL_ROW(k, w, h, avx512, AVX512)
#define HBD_AVX512_ROWS(k)                                                                                    \
    HBD_AVX512_ROW(k, 32, 8) HBD_AVX512_ROW(k, 32, 16) HBD_AVX512_ROW(k, 32, 32) HBD_AVX512_ROW(k, 32, 64)       \
    HBD_AVX512_ROW(k, 64, 16) HBD_AVX512_ROW(k, 64, 32) HBD_AVX512_ROW(k, 64, 64)
        HBD_AVX512_ROWS(dc) HBD_AVX512_ROWS(dc_top) HBD_AVX512_ROWS(dc_left) HBD_AVX512_ROWS(v) HBD_AVX512_ROWS(h)
        HBD_AVX512_ROWS(smooth) HBD_AVX512_ROWS(smooth_v) HBD_AVX512_ROWS(smooth_h)
#undef HBD_AVX512_ROWS
#undef HBD_AVX512_ROW
#undef HBD_AVX2_FROM8
#undef HBD_AVX2_WIDE
#undef HBD_AVX2_ROW
#undef HBD_SSSE3_ROWS
#undef HBD_LEVEL_ROW
    }
#undef AVX2_ROWS
#undef SSSE3_ROW
#undef SSE2_ROWS
#undef ROW
    // The 8-bit rows come first, then all high-bit-depth rows at 8 bits, followed by those at 10
    // and at 12.
    return t;
}

} // namespace

const std::vector<SimdCase> &intra_pred_table() {
    // A function-local static is built on the first call, whichever caller comes first, and lasts
    // until the program ends, so the returned reference stays valid.
    static const std::vector<SimdCase> table = make_table();
    return table;
}

namespace {
// Constructed during static initialisation. It is given the function rather than the vector, so it
// does not depend on the order in which globals in different sources are set up.
SimdTable registration("intra predictors", intra_pred_table);
} // namespace
