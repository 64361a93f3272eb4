/* The 10-bit variances, the 16x16 sum of squares of 16-bit words and the
 * any-size 16-bit variance against their scalar kernels. */
#include "kernels/highbd_variance_table.h"

#include <string>

#include "dsp/variance.h"

using namespace simd_test;

namespace {

/* The sized kernels take the sample addresses halved. */
inline const uint8_t *halved(const uint16_t *p) { return (const uint8_t *)((uintptr_t)p >> 1); }

/* Random 10-bit blocks (and the harness's extreme fills), then 1023 against
 * 0 both ways: the largest sums of squares (128x128 stores 1,071,645,696). */
void add_rows(std::vector<SimdCase> &t, const std::string &name, RyxVarianceFn c, RyxVarianceFn simd, Level level,
              Size size) {
    // The lambda is generic, so the scalar and the SIMD kernel are called by the same code: planes
    // 0 and 1 are the two blocks, plane 2 takes the sum of squares, and the variance is the return
    // value.
    auto bind = [](auto k, const Call &call) {
        return k(halved(call.ptr<const uint16_t>(0)), (int32_t)call.stride[0], halved(call.ptr<const uint16_t>(1)),
                 (int32_t)call.stride[1], call.ptr<uint32_t>(2));
    };
    // The kernels store one 32-bit word whatever the block size, hence a plane fixed at 1x1.
    const Plane sse = out<uint32_t>().fixed(1, 1);
    t.push_back(kernel_case(name, c, simd, level, {in<uint16_t>(10), in<uint16_t>(10), sse}, {size}, bind)
                    .bench_at({size}));
    // At 128x128 the raw squares come to 16,384 * 1,046,529 = 17,146,331,136, past 32 bits, so a
    // kernel has to widen its total before the division by 16. The rounded sum is 4,190,208 and
    // the variance exactly 0.
    t.push_back(kernel_case(name + "_1023_against_0", c, simd, level,
                            {in_range<uint16_t>(1023, 1023), in_range<uint16_t>(0, 0), sse}, {size}, bind));
    // Swapping the fills keeps the squares and makes the sum negative, which tests sign extension
    // and the rounding of a negative sum.
    t.push_back(kernel_case(name + "_0_against_1023", c, simd, level,
                            {in_range<uint16_t>(0, 0), in_range<uint16_t>(1023, 1023), sse}, {size}, bind));
}

using HighbdMseFn = void (*)(const uint8_t *, int32_t, const uint8_t *, int32_t, uint32_t *);
using AnySizeFn   = uint32_t (*)(const uint16_t *, int32_t, const uint16_t *, int32_t, int32_t, int32_t, uint32_t *);

/* Every size the kernels serve and many they hand to the scalar kernel
 * (widths not a multiple of 8); full 16-bit words, whose squares wrap. */
void add_any_size_rows(std::vector<SimdCase> &t, AnySizeFn simd, Level level) {
    // Unlike the sized kernels, these take true sample addresses, and the block size as arguments.
    auto bind = [](auto k, const Call &call) {
        return k(call.ptr<const uint16_t>(0), (int32_t)call.stride[0], call.ptr<const uint16_t>(1),
                 (int32_t)call.stride[1], (int32_t)call.w, (int32_t)call.h, call.ptr<uint32_t>(2));
    };
    const Plane sse = out<uint32_t>().fixed(1, 1);
    std::vector<Size> sizes = grid({1, 4, 8, 12, 16, 24, 32, 64, 128}, {1, 2, 7, 8, 16, 32, 64, 128});
    t.push_back(kernel_case("variance_highbd", variance_highbd_c, simd, level,
                            {in<uint16_t>(10), in<uint16_t>(10), sse}, sizes, bind)
                    .bench_at({{16, 16}, {32, 32}}));
    // A difference of 65,535 squares to 4,294,836,225, just below 2^32, so a second such sample
    // already carries the total past the 32-bit output.
    t.push_back(kernel_case("variance_highbd_16_bit_words", variance_highbd_c, simd, level,
                            {in<uint16_t>(), in<uint16_t>(), sse}, sizes, bind));
}

std::vector<SimdCase> make_table() {
    std::vector<SimdCase> t;
#define RYX_ROW(w, h, level, LEVEL)                                                                      \
    add_rows(t, "ryx_aom_highbd_10_variance" #w "x" #h, ryx_aom_highbd_10_variance##w##x##h##_c,        \
             ryx_aom_highbd_10_variance##w##x##h##_##level, Level::LEVEL, {w, h});
// The size lists apply a macro of two arguments, so the level is bound here: RYX_ROW_SSE2(8, 16)
// names the _c and _sse2 kernels of 8x16.
#define RYX_ROW_SSE2(w, h) RYX_ROW(w, h, sse2, SSE2)
#define RYX_ROW_AVX2(w, h) RYX_ROW(w, h, avx2, AVX2)
    RYX_HIGHBD_VARIANCE_SIZES_SSE2(RYX_ROW_SSE2)
    RYX_HIGHBD_VARIANCE_SIZES_AVX2(RYX_ROW_AVX2)
#undef RYX_ROW_SSE2
#undef RYX_ROW_AVX2
#undef RYX_ROW
    auto mse = [](auto k, const Call &call) {
        // Nothing is returned: the result is the word stored through the third pointer.
        k(halved(call.ptr<const uint16_t>(0)), (int32_t)call.stride[0], halved(call.ptr<const uint16_t>(1)),
          (int32_t)call.stride[1], call.ptr<uint32_t>(2));
    };
    const Plane sse = out<uint32_t>().fixed(1, 1);
    t.push_back(kernel_case("ryx_aom_highbd_8_mse16x16", (HighbdMseFn)ryx_aom_highbd_8_mse16x16_c,
                            (HighbdMseFn)ryx_aom_highbd_8_mse16x16_sse2, Level::SSE2,
                            {in<uint16_t>(10), in<uint16_t>(10), sse}, {{16, 16}}, mse)
                    .bench_at({{16, 16}}));
    t.push_back(kernel_case("ryx_aom_highbd_8_mse16x16_1023_against_0", (HighbdMseFn)ryx_aom_highbd_8_mse16x16_c,
                            (HighbdMseFn)ryx_aom_highbd_8_mse16x16_sse2, Level::SSE2,
                            {in_range<uint16_t>(1023, 1023), in_range<uint16_t>(0, 0), sse}, {{16, 16}}, mse));
    // Both calls add rows of the same names; only the level tells them apart.
    add_any_size_rows(t, variance_highbd_sse4_1, Level::SSE4_1);
    add_any_size_rows(t, variance_highbd_avx2, Level::AVX2);
    return t;
}

SimdTable registration("highbd_variance", highbd_variance_table);

} // namespace

// The table is built on the first call and then shared, so the reference stays valid and does not
// depend on the order in which files initialise their statics.
const std::vector<SimdCase> &highbd_variance_table() {
    static const std::vector<SimdCase> t = make_table();
    return t;
}
