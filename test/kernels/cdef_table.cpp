/* The CDEF kernels against their scalar kernels on values of the work
 * buffer: 10-bit blocks with their borders (block sizes as (w, h)), and the
 * direction search of 8-bit 8x8 blocks. */
#include "kernels/cdef_table.h"

#include "common/block_geometry.h"
#include "filters/cdef.h"

using namespace simd_test;

namespace {

using FilterFn = int32_t (*)(uint8_t *, uint16_t *, int32_t, const uint16_t *, int32_t, int32_t, int32_t, int32_t,
                             int32_t, int32_t, int32_t, uint8_t);
using DirFn    = int32_t (*)(const uint16_t *, int32_t, int32_t *, int32_t);
using DualFn   = void (*)(const uint16_t *, const uint16_t *, int32_t, int32_t *, int32_t *, int32_t, uint8_t *,
                        uint8_t *);

// Bit 1 stands for a width of 8 and bit 0 for a height of 8: 4x4 is 0, 4x8 is 1, 8x4 is 2 and 8x8
// is 3.
int32_t block_type(Size s) { return (s.w == 8) << 1 | (s.h == 8); }

/* The scalar filter takes its logarithm through the kernel table, which a
 * program that has not set it up leaves empty. */
void need_log2() {
    if (!ryx_log2f.load())
        ryx_log2f = ryx_log2f_c;
}

/* The companion's contract in terms of the block filter: an 8-wide block of
 * 4 or 8 rows, 16-bit output. */
void filter_8wide_16bit_c(const uint16_t *in, int32_t pri, int32_t sec, int32_t dir, int32_t pri_damping,
                          int32_t sec_damping, int32_t coeff_shift, uint16_t *dst, int32_t dstride, uint8_t height,
                          uint8_t row_step) {
    // The null first argument sends the output to the 16-bit destination. The filter's return
    // value is dropped, as the companion has none to compare it with, and any height other than 8
    // is taken as 4.
    ryx_cdef_filter_block_c(nullptr, dst, dstride, in, pri, sec, dir, pri_damping, sec_damping,
                            height == 8 ? CDEF_BLOCK_8X8 : CDEF_BLOCK_8X4, coeff_shift, row_step);
}

// Each case joins a scalar kernel, a SIMD kernel, the planes and sizes, and a lambda that turns
// the harness's call into the kernel's own arguments. The lambda takes the kernel as a parameter,
// so one argument list serves both sides.
std::vector<SimdCase> make_table() {
    std::vector<SimdCase>   t;
    const std::vector<Size> blocks = {{4, 4}, {4, 8}, {8, 4}, {8, 8}};
    // Rows 0..h+5 and columns 0..w+15 of the work buffer, the block at (3, 8).
    const Plane work = in_range<uint16_t>(0, 1023).packed().sized([](Size s) { return Size{CDEF_BSTRIDE, s.h + 6}; });
    const struct {
        Level    level;
        FilterFn f;
        DirFn    dir;
        DualFn   dual;
    } levels[] = {{Level::SSE4_1, ryx_cdef_filter_block_sse4_1, ryx_aom_cdef_find_dir_sse4_1,
                   ryx_aom_cdef_find_dir_dual_sse4_1},
                  {Level::AVX2, ryx_cdef_filter_block_avx2, ryx_aom_cdef_find_dir_avx2, ryx_aom_cdef_find_dir_dual_avx2}};
    using CopyFn = void (*)(uint16_t *, int32_t, const uint8_t *, int32_t, int32_t, int32_t);
    // Indexed by the comparison with Level::AVX2 below: false picks the SSE4.1 copy at 0, true the
    // AVX2 copy at 1, so the order matters.
    const CopyFn copies[] = {ryx_aom_copy_rect8_8bit_to_16bit_sse4_1, ryx_aom_copy_rect8_8bit_to_16bit_avx2};
    for (const auto &l : levels) {
        // Columns as w (every tail of the 16-, 8- and 1-sample steps), rows as h.
        t.push_back(kernel_case("ryx_aom_copy_rect8_8bit_to_16bit", ryx_aom_copy_rect8_8bit_to_16bit_c,
                                copies[l.level == Level::AVX2], l.level, {in<uint8_t>(), out<uint16_t>()},
                                grid({0, 1, 3, 7, 8, 9, 13, 15, 16, 17, 24, 31, 32, 33, 64, 70, 72, 80}, {0, 1, 2, 5, 8, 70}),
                                [](auto k, const Call &c) {
                                    // Plane 0 is the source and plane 1 the destination, but the
                                    // kernel takes the destination first, and the height before
                                    // the width.
                                    k(c.ptr<uint16_t>(1), (int32_t)c.stride[1], c.ptr<const uint8_t>(0),
                                      (int32_t)c.stride[0], (int32_t)c.h, (int32_t)c.w);
                                })
                        .bench_at({{72, 70}}));
        for (int32_t step : {1, 2})
            t.push_back(kernel_case("ryx_cdef_filter_block_16bit_step" + std::to_string(step), ryx_cdef_filter_block_c,
                                    l.f, l.level, {work, out<uint16_t>()}, blocks,
                                    [step](auto k, const Call &c) {
                                        need_log2();
                                        // The block begins at row 3, column 8, with three rows
                                        // above and three below it. Strengths 36 and 8 are 9 and 2
                                        // shifted for 10-bit samples, and the dampings grow by the
                                        // same 2. The direction comes from the low three bits of
                                        // the destination stride, which keeps it in 0 to 7: a
                                        // stride of 19 gives 3.
                                        return k(nullptr, c.ptr<uint16_t>(1), (int32_t)c.stride[1],
                                                 c.ptr<const uint16_t>(0) + 3 * CDEF_BSTRIDE + 8, 9 << 2, 2 << 2,
                                                 (int32_t)(c.stride[1] & 7), 5 + 2, 4 + 2, block_type({c.w, c.h}), 2,
                                                 (uint8_t)step);
                                    })
                            .bench_at(step == 1 ? std::vector<Size>{{8, 8}, {4, 4}} : std::vector<Size>{}));
        const Plane work8 = in_range<uint16_t>(0, 255).packed().sized([](Size s) { return Size{CDEF_BSTRIDE, s.h + 6}; });
        t.push_back(kernel_case("ryx_cdef_filter_block_8bit", ryx_cdef_filter_block_c, l.f, l.level,
                                {work8, out<uint8_t>()}, blocks, [](auto k, const Call &c) {
                                    need_log2();
                                    // Here the 16-bit destination is null and the byte one is
                                    // given; with shift 0 the strengths 7 and 1 go in unscaled.
                                    return k(c.ptr<uint8_t>(1), nullptr, (int32_t)c.stride[1],
                                             c.ptr<const uint16_t>(0) + 3 * CDEF_BSTRIDE + 8, 7, 1,
                                             (int32_t)(c.stride[1] % 8), 5, 3, block_type({c.w, c.h}), 0, 1);
                                })
                        .bench_at({{8, 8}}));
        t.push_back(kernel_case("ryx_aom_cdef_find_dir", ryx_aom_cdef_find_dir_c, l.dir, l.level,
                                {in<uint16_t>(8).fixed(8, 8)}, {{8, 8}}, [](auto k, const Call &c) {
                                    int32_t       var = 0;
                                    const int32_t dir = k(c.ptr<const uint16_t>(0), (int32_t)c.stride[0], &var, 0);
                                    // The direction sits in the low byte and the variance above
                                    // it: variance 5 with direction 3 gives 1283. The cast to
                                    // uint32_t keeps a negative variance from spreading its sign
                                    // over the upper bits.
                                    return (uint64_t)(uint32_t)var << 8 | (uint32_t)dir;
                                })
                        .bench_at({{8, 8}}));
        t.push_back(kernel_case("ryx_aom_cdef_find_dir_dual", ryx_aom_cdef_find_dir_dual_c, l.dual, l.level,
                                {in<uint16_t>(10).fixed(12, 8)}, {{8, 8}},
                                [](auto k, const Call &c) {
                                    int32_t var[2] = {0, 0};
                                    uint8_t dir[2] = {0, 0};
                                    // Two blocks of one plane, four columns apart.
                                    k(c.ptr<const uint16_t>(0), c.ptr<const uint16_t>(0) + 4, (int32_t)c.stride[0],
                                      &var[0], &var[1], 2, &dir[0], &dir[1]);
                                    // The second variance fills bits 16 to 47 and the first starts
                                    // at bit 40, so they can overlap; with XOR a change in one of
                                    // them alone still shows there, where OR could swallow it.
                                    return (uint64_t)(uint32_t)var[0] << 40 ^ (uint64_t)(uint32_t)var[1] << 16 ^
                                        (uint64_t)dir[0] << 8 ^ dir[1];
                                })
                        .bench_at({{8, 8}}));
    }
    // The 8-wide 16-bit companion: 12-bit samples, every row step the AVX2 filter hands it.
    using WideFn = void (*)(const uint16_t *, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint16_t *,
                            int32_t, uint8_t, uint8_t);
    const struct {
        Level  level;
        WideFn f;
    } wide[] = {{Level::AVX2, ryx_cdef_filter_block_8wide_16bit_avx2},
                {Level::AVX512, ryx_cdef_filter_block_8wide_16bit_avx512}};
    const Plane work12 = in_range<uint16_t>(0, 4095).packed().sized([](Size s) { return Size{CDEF_BSTRIDE, s.h + 6}; });
    for (const auto &l : wide)
        for (int32_t step : {1, 2, 3})
            t.push_back(kernel_case("ryx_cdef_filter_block_8wide_16bit_step" + std::to_string(step),
                                    filter_8wide_16bit_c, l.f, l.level, {work12, out<uint16_t>()}, {{8, 4}, {8, 8}},
                                    [step](auto k, const Call &c) {
                                        need_log2();
                                        // For 12-bit samples the shift is 4: strengths 208 and 64,
                                        // dampings 10 and 9. The height goes in as a byte and is 4
                                        // or 8 here, the two values the scalar wrapper tells
                                        // apart.
                                        k(c.ptr<const uint16_t>(0) + 3 * CDEF_BSTRIDE + 8, 13 << 4, 4 << 4,
                                          (int32_t)(c.stride[1] & 7), 6 + 4, 5 + 4, 4, c.ptr<uint16_t>(1),
                                          (int32_t)c.stride[1], (uint8_t)c.h, (uint8_t)step);
                                    })
                            .bench_at(step == 1 ? std::vector<Size>{{8, 8}} : std::vector<Size>{}));
    return t;
}

// Hands over the function, not the table, so the table need not exist yet while global objects are
// being initialised.
SimdTable registration("cdef", cdef_table);

} // namespace

const std::vector<SimdCase> &cdef_table() {
    // Built on the first call and kept until the program ends, so references to it stay valid.
    static const std::vector<SimdCase> t = make_table();
    return t;
}
