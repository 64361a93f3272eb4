/*
 * The film-grain noise model's kernels against their scalar kernels. The
 * floating-point buffers are drawn as bit patterns of positive finite values
 * over many binades (single: 2^-23 .. 2^15, double: 2^-15 .. 2^15), so that
 * every product and sum rounds; the kernels read and write the harness
 * buffers themselves (guard zones, reads up to the inputs' last byte).
 * Block extraction runs with blocks inside the picture, across its top-left
 * and bottom-right edges and wholly outside it, for 8- and 16-bit samples.
 */
#include "kernels/film_grain_model_table.h"

#include <memory>
#include <string>

#include "filters/noise_model.h"

using namespace simd_test;

namespace {

// Positive IEEE values sort like their bit patterns, so an integer range is also a value range.
// The exponent field of 0x34000000 is 104, and 104 - 127 = -23; that of the double bound
// 0x3F00000000000000 is 1008, and 1008 - 1023 = -15.
constexpr int64_t kFloatLo = 0x34000000, kFloatHi = 0x47000000;
constexpr int64_t kDoubleLo = 0x3F00000000000000, kDoubleHi = 0x40E0000000000000;

// The second field is the sample size in bytes, 4 for float and 8 for double; it has to fit the
// type that the bind lambdas pass to c.ptr.
Plane floats(Role role, int64_t lo = kFloatLo) { return Plane{role, 4, lo, kFloatHi, true, nullptr}; }
Plane doubles(Role role) { return Plane{role, 8, kDoubleLo, kDoubleHi, true, nullptr}; }

// The width carries the element count and the height stays 1. An AVX2 register holds 8 floats or 4
// doubles, so the run from 1 to 40 meets each possible tail length several times, also with no
// full vector before it.
std::vector<Size> counts() {
    std::vector<Size> s = grid(range(1, 40), {1});
    for (uint32_t n : {64, 220, 1024}) s.push_back(Size{n, 1});
    return s;
}

// The number given to c.ptr is the position of the plane in the list, so planes and lambda must be
// changed together.
void add_products(std::vector<SimdCase> &t) {
    t.push_back(kernel_case("ryx_av1_pointwise_multiply_avx2", ryx_av1_pointwise_multiply_c,
                            ryx_av1_pointwise_multiply_avx2, Level::AVX2,
                            {floats(Role::In).packed(), floats(Role::Out).packed(), floats(Role::Out).packed(),
                             doubles(Role::In).packed(), doubles(Role::In).packed()},
                            counts(),
                            [](auto k, const Call &c) {
                                k(c.ptr<const float>(0), c.ptr<float>(1), c.ptr<float>(2), c.ptr<double>(3),
                                  c.ptr<double>(4), (int32_t)c.w);
                            })
                    .bench_at({{1024, 1}}));
    // Widths lie on, just below and just above multiples of the vector size, to reach both the
    // vector loop and the tail.
    std::vector<Size> blocks = grid({1, 2, 3, 4, 5, 7, 8, 9, 12, 13, 16, 17, 32, 33}, {1, 2, 3, 8});
    blocks.push_back(Size{64, 64});
    auto same = [](Size s) { return s; };
    t.push_back(kernel_case("ryx_av1_apply_window_function_to_plane_avx2", ryx_av1_apply_window_function_to_plane_c,
                            ryx_av1_apply_window_function_to_plane_avx2, Level::AVX2,
                            {floats(Role::InOut), floats(Role::In).packed().sized(same),
                             floats(Role::In).packed().sized(same), floats(Role::In).packed().sized(same)},
                            blocks,
                            [](auto k, const Call &c) {
                                // Height comes before width in this kernel. Only the first plane
                                // is passed with a stride, so the other three have to be packed.
                                k((int32_t)c.h, (int32_t)c.w, c.ptr<float>(0), c.stride[0], c.ptr<float>(1),
                                  c.ptr<float>(2), c.ptr<const float>(3));
                            })
                    .bench_at({{32, 32}, {64, 64}}));
    // Here the width is the number n of values in a vector, and the last plane is an n x n matrix:
    // 625 doubles for n = 25, about a million for n = 1024.
    t.push_back(kernel_case("ryx_av1_add_block_observations_internal_avx2",
                            ryx_av1_add_block_observations_internal_c, ryx_av1_add_block_observations_internal_avx2,
                            Level::AVX2,
                            {doubles(Role::In).packed(), doubles(Role::Out).packed(), doubles(Role::InOut).packed(),
                             doubles(Role::InOut).packed().sized([](Size s) { return Size{s.w, s.w}; })},
                            counts(),
                            [](auto k, const Call &c) {
                                // Neither 0.37 nor 1/37 is an exact binary fraction, so products
                                // with them round and a different order of operations can show.
                                k(c.w, 0.37, 1.0 / 37.0, c.ptr<double>(0), c.ptr<double>(1), c.ptr<double>(2),
                                  c.ptr<double>(3));
                            })
                    .bench_at({{25, 1}, {64, 1}}));
}

void add_tx_filter(std::vector<SimdCase> &t) {
    // Noise powers below every coefficient, among them and above them; the
    // smallest coefficients (down to 2^-23) fall under the 1e-6 floor.
    const float psds[] = {0.0f, 1.0f, 1e4f, 1e8f};
    for (int i = 0; i < 4; ++i) {
        const float psd = psds[i];
        // The width is the block side and the plane holds its n x n complex values as pairs of
        // floats: 2048 floats for a side of 32. The index in the name tells the four rows apart.
        SimdCase row = kernel_case("ryx_aom_noise_tx_filter_avx2_psd" + std::to_string(i), ryx_aom_noise_tx_filter_c,
                                   ryx_aom_noise_tx_filter_avx2, Level::AVX2,
                                   {floats(Role::InOut).packed().sized([](Size s) { return Size{2 * s.w * s.w, 1}; })},
                                   grid({1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 16, 24, 32, 40, 64}, {1}),
                                   [psd](auto k, const Call &c) { k((int32_t)c.w, c.ptr<float>(0), psd); });
        // One noise power is enough for timing.
        t.push_back(i == 2 ? row.bench_at({{32, 1}}) : row);
    }
}

/* Where a block of size bs is taken from a w x h picture. */
struct Placement {
    const char *name;
    // Writes the block's top-left corner to x and y; negative values are allowed. A plain function
    // pointer works because the lambdas capture nothing.
    void (*at)(int w, int h, int bs, int *x, int *y);
};
// For a 64x40 picture and bs = 32, "inside" gives (16, 4) and "bottom_right" gives (35, 10), three
// columns and two rows over the edge. In a picture smaller than the block, "inside" falls back to
// 0 and the block still overhangs. "outside" ends above row 0 for each bs used, as its last row is
// at most -h - 9.
const Placement kPlacements[] = {
    {"inside", [](int w, int h, int bs, int *x, int *y) { *x = w > bs ? (w - bs) / 2 : 0, *y = h > bs ? (h - bs) / 2 : 0; }},
    {"top_left", [](int, int, int, int *x, int *y) { *x = -2, *y = -1; }},
    {"bottom_right", [](int w, int h, int bs, int *x, int *y) { *x = w - bs + 3, *y = h - bs + 2; }},
    {"outside", [](int w, int h, int, int *x, int *y) { *x = w + 5, *y = -h - 40; }},
};

// Builds 24 rows: three block sizes, two bit depths and four placements, each run over all picture
// sizes.
void add_extract(std::vector<SimdCase> &t) {
    const std::vector<Size> pictures = grid({1, 8, 31, 32, 33, 50, 64}, {1, 8, 32, 40});
    for (int bs : {8, 17, 32})
        for (int bd : {8, 10})
            for (const Placement &p : kPlacements) {
                const bool hbd = bd > 8;
                // The row's lambda holds a copy of this pointer, so the finder lives as long as
                // the row. The deleter first releases what init attached to the struct, then the
                // struct itself.
                std::shared_ptr<FlatBlockFinder> finder(new FlatBlockFinder{}, [](FlatBlockFinder *f) {
                    ryx_aom_flat_block_finder_free(f);
                    delete f;
                });
                // The table is built outside a test body, so a failed setup stops the program
                // instead of failing an assertion.
                if (!ryx_aom_flat_block_finder_init(finder.get(), bs, bd, hbd))
                    abort();
                const std::string name = "ryx_aom_flat_block_finder_extract_block_avx2_bs" + std::to_string(bs) +
                                         (hbd ? "_hbd_" : "_") + p.name;
                // The output depends on the block, not on the picture, so the Size argument is
                // ignored: bs = 17 gives 289 doubles.
                auto     block = [bs](Size) { return Size{(uint32_t)(bs * bs), 1}; };
                auto     at    = p.at;
                SimdCase row   = kernel_case(
                    name, ryx_aom_flat_block_finder_extract_block_c, ryx_aom_flat_block_finder_extract_block_avx2,
                    Level::AVX2,
                    {hbd ? in<uint16_t>(bd) : in<uint8_t>(), doubles(Role::Out).packed().sized(block),
                     doubles(Role::Out).packed().sized(block)},
                    pictures, [finder, at, bs](auto k, const Call &c) {
                        int x, y;
                        at((int)c.w, (int)c.h, bs, &x, &y);
                        // The call has no bit depth argument and takes bytes for both sample
                        // types; the depth was given to the finder at init.
                        k(finder.get(), c.ptr<const uint8_t>(0), (int)c.w, (int)c.h, (int)c.stride[0], x, y,
                          c.ptr<double>(1), c.ptr<double>(2));
                    });
                // Placements are told apart by function pointer, so "inside" must stay the first
                // entry for the benchmark to time a block within the picture.
                t.push_back(bs == 32 && p.at == kPlacements[0].at ? row.bench_at({{64, 64}}) : row);
            }
}

std::vector<SimdCase> make_table() {
    std::vector<SimdCase> t;
    add_products(t);
    add_tx_filter(t);
    add_extract(t);
    return t;
}

// Passes the function, not its result; the table itself is built when the function is first
// called.
SimdTable registration("film_grain_model", film_grain_model_table);

} // namespace

const std::vector<SimdCase> &film_grain_model_table() {
    // Built once, on the first call; the returned reference stays valid afterwards.
    static const std::vector<SimdCase> table = make_table();
    return table;
}
