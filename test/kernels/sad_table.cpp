/* The motion-search SAD kernels against their scalar kernels. */
#include "kernels/sad_table.h"

#include "dsp/sad.h"
#include "lookahead/picture_analysis.h"

using namespace simd_test;

namespace {

/* Every width to 72 (each routine, the 16-, 8- and 4-byte groups, the
 * scalar widths between) and the wide ones; heights 0 to 9 (four-row steps
 * and their two- and one-row tails), around 16, 32, 64 and 128. */
std::vector<Size> free_sizes() {
    std::vector<uint32_t> widths = range(1, 72);
    // The wide widths sit on and beside multiples of 16: 120, 124 and 132 leave a tail of 8 or 4
    // bytes after the 16-byte groups.
    for (uint32_t w : {80u, 96u, 112u, 120u, 124u, 128u, 132u}) widths.push_back(w);
    // Height 0 is included, so the free-size kernels are also called with no rows at all.
    std::vector<uint32_t> heights = range(0, 9);
    for (uint32_t h : {15u, 16u, 17u, 31u, 33u, 63u, 64u, 65u, 128u}) heights.push_back(h);
    return grid(widths, heights);
}

/* The references of a four-reference SAD: one plane, reference i at row i
 * and column i, so that each sum differs. */
Plane four_refs() { return in<uint8_t>().sized([](Size s) { return Size{s.w + 3, s.h + 3}; }); }

// Both kernels share one template type, so a pair whose signatures differ does not compile. The
// block size is both the only size given to the case and its benchmark size.
template <class Fn> void add_block_sad(std::vector<SimdCase> &t, const char *name, Fn c, Fn avx2, Size s) {
    t.push_back(reduction_case(name, c, avx2, Level::AVX2, s).bench_at({s}));
}

// Level defaults to AVX2 for the rows made by the block-size macro; the two 128-wide rows pass
// AVX512 themselves.
template <class Fn>
void add_block_x4d(std::vector<SimdCase> &t, const char *name, Fn c, Fn simd, Size s, Level level = Level::AVX2) {
    // The reference plane is 3 samples larger each way because the last reference starts at row 3,
    // column 3. For a 16x8 block it is 19x11, and that reference covers columns 3 to 18 and rows 3
    // to 10. The output holds four sums, one per reference.
    t.push_back(kernel_case(name, c, simd, level,
                            {in<uint8_t>().fixed(s.w, s.h), four_refs().fixed(s.w + 3, s.h + 3),
                             out<uint32_t>().packed().fixed(4, 1)},
                            {s},
                            [](auto k, const Call &call) {
                                const uint8_t *r = call.ptr<const uint8_t>(1);
                                const size_t   rs = call.stride[1];
                                // Reference i starts i * (rs + 1) samples into the plane. One
                                // stride is passed for all four, so they must stay in the same
                                // plane.
                                const uint8_t *refs[4] = {r, r + rs + 1, r + 2 * rs + 2, r + 3 * rs + 3};
                                k(call.ptr<const uint8_t>(0), (int32_t)call.stride[0], refs, (int32_t)rs,
                                  call.ptr<uint32_t>(2));
                            })
                    .bench_at({s}));
}

std::vector<SimdCase> make_table() {
    std::vector<SimdCase> t;
    // Block sizes of motion search and mode decision (sizes by name).
#define RYX_SAD_ROWS(w, h)                                                                                    \
    add_block_sad(t, "ryx_aom_sad" #w "x" #h, ryx_aom_sad##w##x##h##_c, ryx_aom_sad##w##x##h##_avx2, {w, h}); \
    add_block_x4d(t, "ryx_aom_sad" #w "x" #h "x4d", ryx_aom_sad##w##x##h##x4d_c, ryx_aom_sad##w##x##h##x4d_avx2, {w, h});
    // The list expands RYX_SAD_ROWS where it stands, so the macro has to be defined before this
    // line and undefined only after it.
    RYX_DSP_BLOCK_SIZES(RYX_SAD_ROWS)
#undef RYX_SAD_ROWS
#define RYX_SAD_ROWS_AVX512(w, h) \
    t.push_back(reduction_case("ryx_aom_sad" #w "x" #h, ryx_aom_sad##w##x##h##_c, ryx_aom_sad##w##x##h##_avx512, Level::AVX512, {w, h}).bench_at({{w, h}}));
    RYX_SAD_AVX512_SIZES(RYX_SAD_ROWS_AVX512)
#undef RYX_SAD_ROWS_AVX512
    add_block_x4d(t, "ryx_aom_sad128x64x4d", ryx_aom_sad128x64x4d_c, ryx_aom_sad128x64x4d_avx512, {128, 64}, Level::AVX512);
    add_block_x4d(t, "ryx_aom_sad128x128x4d", ryx_aom_sad128x128x4d_c, ryx_aom_sad128x128x4d_avx512, {128, 128}, Level::AVX512);

    // (height, width) in the kernels' argument order.
    auto free_size = [](auto k, const Call &c) {
        // Height goes before width. Both are plain integers, so swapping them would still compile
        // but measure a wrong area for every block that is not square.
        return k(c.ptr<const uint8_t>(0), c.stride[0], c.ptr<const uint8_t>(1), c.stride[1], c.h, c.w);
    };
    const std::vector<Size> kFreeBench = {{8, 8}, {16, 16}, {24, 16}, {32, 32}, {64, 64}};
    t.push_back(kernel_case("ryx_nxm_sad_kernel", ryx_nxm_sad_kernel_c, ryx_nxm_sad_kernel_sse4_1, Level::SSE4_1,
                            {in<uint8_t>(), in<uint8_t>()}, free_sizes(), free_size)
                    .bench_at(kFreeBench));
    t.push_back(kernel_case("ryx_nxm_sad_kernel", ryx_nxm_sad_kernel_c, ryx_nxm_sad_kernel_avx2, Level::AVX2,
                            {in<uint8_t>(), in<uint8_t>()}, free_sizes(), free_size)
                    .bench_at(kFreeBench));
    t.push_back(kernel_case("ryx_nxm_sad_kernel", ryx_nxm_sad_kernel_c, ryx_nxm_sad_kernel_avx512, Level::AVX512,
                            {in<uint8_t>(), in<uint8_t>()}, free_sizes(), free_size)
                    .bench_at({{64, 64}, {128, 128}}));
    // The 16-bit kernels need their own call because the pointer type differs; height still
    // precedes width.
    auto free_size16 = [](auto k, const Call &c) {
        return k(c.ptr<const uint16_t>(0), c.stride[0], c.ptr<const uint16_t>(1), c.stride[1], c.h, c.w);
    };
    t.push_back(kernel_case("sad_16b_kernel", ryx_aom_sad_16b_kernel_c, sad_16b_kernel_avx2, Level::AVX2,
                            {in<uint16_t>(), in<uint16_t>()}, free_sizes(), free_size16)
                    .bench_at({{8, 8}, {16, 16}, {64, 64}}));
    // 10-bit samples as the pictures hold them.
    t.push_back(kernel_case("sad_16b_kernel_10bit", ryx_aom_sad_16b_kernel_c, sad_16b_kernel_avx2, Level::AVX2,
                            {in<uint16_t>(10), in<uint16_t>(10)}, free_sizes(), free_size16));

    // The window search over a 21 x 9 area (two whole groups of eight
    // positions and a partial one), the reference plane as far as a group
    // reads; the result packs (best SAD, x, y).
    std::vector<Size> blocks = grid({4, 5, 6, 8, 12, 15, 16, 17, 24, 31, 32, 40, 48, 63, 64}, {1, 2, 3, 4, 5, 8, 15, 16, 17, 32, 33, 64});
    // These widths are tried at height 3 only, to add the narrowest blocks and two wider than 64
    // without a full set of heights.
    for (uint32_t w : {1u, 2u, 3u, 65u, 80u}) blocks.push_back({w, 3});
    // Nine rows of positions start at rows 0 to 8, hence h + 8. The last of 21 columns starts at
    // 20, and 8 more samples follow its block: for an 8x8 block the plane is 36x16, the last
    // position covers columns 20 to 27, and 28 to 35 remain for reads of a whole group.
    const Plane window = in<uint8_t>().sized([](Size s) { return Size{s.w + 28, s.h + 8}; });
    for (uint8_t skip : {0, 1}) {
        // skip is captured by value because the case keeps the call after this loop iteration has
        // ended.
        auto search = [skip](auto k, const Call &c) {
            uint64_t sad = 0;
            int16_t  x = -1, y = -1;
            // The search area 21 x 9 at the end of this call is tied to the size of the window
            // plane; enlarging one requires enlarging the other.
            k(c.ptr<const uint8_t>(0), c.stride[0], c.ptr<const uint8_t>(1), c.stride[1], c.h, c.w, &sad, &x, &y,
              c.stride[1], skip, 21, 9);
            // The casts through uint16_t stop a negative x from sign-extending over the bits of y.
            // The SAD stays below bit 32, as the largest block gives at most 64 * 64 * 255 =
            // 1,044,480. A SAD of 100 at (5, 2) packs as 100 | 5 << 32 | 2 << 48.
            return sad | (uint64_t)(uint16_t)x << 32 | (uint64_t)(uint16_t)y << 48;
        };
        const std::string name = skip ? "ryx_sad_loop_kernel_skip_even_rows" : "ryx_sad_loop_kernel";
        for (const auto &v : {std::make_pair(Level::SSE4_1, ryx_sad_loop_kernel_sse4_1),
                              std::make_pair(Level::AVX2, ryx_sad_loop_kernel_avx2),
                              std::make_pair(Level::AVX512, ryx_sad_loop_kernel_avx512)}) {
            SimdCase row = kernel_case(name, ryx_sad_loop_kernel_c, v.second, v.first, {in<uint8_t>(), window}, blocks,
                                       search);
            // Only the search over all rows is benchmarked; the skipping one is just compared.
            t.push_back(skip ? row : row.bench_at({{8, 8}, {16, 16}, {32, 32}, {64, 64}}));
        }
    }

    // Block statistics of picture analysis.
    t.push_back(kernel_case("ryx_compute_mean_8x8", ryx_compute_mean_8x8_c, ryx_compute_mean_8x8_avx2, Level::AVX2,
                            {in<uint8_t>()}, {{8, 8}, {8, 8}, {8, 8}, {16, 4}, {4, 8}},
                            [](auto k, const Call &c) { return k(c.ptr<const uint8_t>(0), c.stride[0], c.w, c.h); })
                    .bench_at({{8, 8}}));
    t.push_back(kernel_case("ryx_compute_interm_var_four8x8", ryx_compute_interm_var_four8x8_c,
                            ryx_compute_interm_var_four8x8_avx2, Level::AVX2,
                            {in<uint8_t>().fixed(32, 8), out<uint64_t>().packed().fixed(4, 1),
                             out<uint64_t>().packed().fixed(4, 1)},
                            std::vector<Size>(16, Size{32, 8}),
                            [](auto k, const Call &c) {
                                // The slot is filled inside the call, just before the kernel runs,
                                // so this row does not depend on what ran earlier.
                                fill_empty_sub_mean_slot();
                                k(c.ptr<const uint8_t>(0), (uint16_t)c.stride[0], c.ptr<uint64_t>(1),
                                  c.ptr<uint64_t>(2));
                            })
                    .bench_at({{32, 8}}));
    return t;
}

// The table function is handed over rather than a finished vector, so registering does not need
// the table to exist yet.
SimdTable registration("motion-search SADs", sad_table);

} // namespace

void fill_empty_sub_mean_slot() {
    using SubMean = uint64_t (*)(const uint8_t *, uint16_t);
    // Only a null slot is written, so a kernel that set-up has already chosen stays in place.
    if ((SubMean)ryx_compute_sub_mean_8x8 == nullptr)
        ryx_compute_sub_mean_8x8 = ryx_compute_sub_mean_8x8_c;
}

const std::vector<SimdCase> &sad_table() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and later calls give the same rows.
    static const std::vector<SimdCase> t = make_table();
    return t;
}
