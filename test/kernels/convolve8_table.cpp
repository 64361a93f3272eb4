/* The one-dimensional 8-tap pair (ryx_aom_convolve8_horiz / _vert) against
 * its scalar kernels: the vector entries over every route, width and height,
 * with calls they must hand to the scalar kernel, and each column strip by
 * itself against the scalar kernel at the strip's width. */
#include "kernels/convolve8_table.h"

#include <string.h>

#include <string>

#include "common/av1_tables.h"
#include "kernels/convolve_table.h"
#include "prediction/convolve_served.h"

using namespace simd_test;

namespace convolve8_test {

const std::vector<NamedTable> &tables() {
    // The regular table at another 256-byte boundary, and a table of taps
    // no route can take exactly (odd, large, or summing past 16 bits), with
    // phases the vector entries would otherwise route to 2, 4 and 8 taps.
    alignas(256) static int16_t copy[SUBPEL_SHIFTS][SUBPEL_TAPS];
    alignas(256) static int16_t hostile[SUBPEL_SHIFTS][SUBPEL_TAPS] = {
        {0, 0, 0, 127, 127, 0, 0, 0},       {0, 0, 0, -128, 127, 0, 0, 0},    {0, 0, -3, 129, 5, -3, 0, 0},
        {0, 0, -200, 128, 256, -56, 0, 0},  {1, 2, -6, 126, 8, -2, 0, -1},    {-128, 127, -128, 127, 127, 0, 0, 3},
        {0, 0, 0, 128, 0, 0, 0, 1},         {0, 0, 0, 64, 64, 0, 0, 2},       {100, -100, 100, 128, 100, -100, 100, -200},
        {0, 60, 0, 128, 128, 0, 60, 0},     {0, 0, 2, 128, 0, 0, 0, 0},       {0, 0, 0, 128, 2, 0, 0, 0},
        {-2, 126, -2, 126, -2, 126, -2, 126}, {0, 0, 0, 0, 0, 0, 0, 0},       {0, 0, 0, 128, 0, 0, 0, 0},
        {0, 0, 128, 0, 0, 0, 0, 0},
    };
    static const std::vector<NamedTable> t = [] {
        memcpy(copy, Subpel_Filters[0], sizeof(copy));
        return std::vector<NamedTable>{
            {"regular", Subpel_Filters[0]},  {"smooth", Subpel_Filters[1]},   {"sharp", Subpel_Filters[2]},
            {"bilinear", Subpel_Filters[3]}, {"regular4", Subpel_Filters[4]}, {"smooth4", Subpel_Filters[5]},
            {"regular_copy", copy},          {"hostile", hostile},
        };
    }();
    return t;
}

} // namespace convolve8_test

namespace {

using convolve8_test::tables;
using Convolve8Fn = void (*)(RYX_CONVOLVE8_ARGS);

/* The source: the block with 3 samples (rows) before and 4 after it. */
Plane source() {
    return in<uint8_t>().sized([](Size s) { return Size{s.w + SUBPEL_TAPS - 1, s.h + SUBPEL_TAPS - 1}; });
}
const uint8_t *block_of(const Call &c) { return c.ptr<const uint8_t>(0) + 3 * (ptrdiff_t)c.stride[0] + 3; }
/* The phase, drawn by the harness (extremes 0 and 15). */
Plane phase() { return in_range<uint8_t>(0, 15).fixed(1, 1); }
int32_t phase_of(const Call &c) { return *c.ptr<const uint8_t>(1); }

/* The block sizes, widths that leave 1 to 3 columns or one 8- or 4-wide
 * strip, and odd heights. */
std::vector<Size> entry_sizes() {
    std::vector<Size> out = convolve_test::block_and_half_sizes();
    for (const Size &s : grid({1, 3, 6, 7, 12, 17, 20, 22, 24, 28, 36}, {1, 3, 5, 8})) out.push_back(s);
    return out;
}

/* How an entry row calls: the filter at its phase with step 16; at step 32
 * (the scalar kernel then walks the phases); or 2 bytes past the phase (the
 * scalar kernel then takes the phase the pointer lies in). */
enum class Call8 { Plain, Step32, OffPhase };

void add_entry_row(std::vector<SimdCase> &t, const char *name, Convolve8Fn scalar, Convolve8Fn simd, Level level,
                   bool vertical, size_t table, Call8 how, bool bench) {
    const int16_t(*filters)[SUBPEL_TAPS] = tables()[table].taps;
    const char *suffix = how == Call8::Step32 ? "_step32" : how == Call8::OffPhase ? "_off_phase" : "";
    SimdCase    row    = kernel_case(
        std::string(name) + "_" + tables()[table].name + suffix, scalar, simd, level,
        {source(), phase(), out<uint8_t>()}, entry_sizes(), [filters, how, vertical](auto k, const Call &c) {
            const int16_t *f    = filters[phase_of(c)] + (how == Call8::OffPhase ? 1 : 0);
            const int32_t  step = how == Call8::Step32 ? 32 : 16;
            // A step past 16 reads further: only as many outputs as the source holds.
            const int32_t w = how == Call8::Step32 && !vertical ? ((int32_t)c.w + 1) / 2 : (int32_t)c.w;
            const int32_t h = how == Call8::Step32 && vertical ? ((int32_t)c.h + 1) / 2 : (int32_t)c.h;
            k(block_of(c), c.stride[0], c.ptr<uint8_t>(2), c.stride[2], f, step, f, step, w, h);
        });
    t.push_back(bench ? row.bench_at({{8, 8}, {16, 16}, {32, 32}, {64, 64}}) : row);
}

/* The scalar kernel over one strip, given the strip's arguments. */
template <int W, bool Vertical, bool FromAbove>
void strip_reference(const uint8_t *src, ptrdiff_t src_stride, uint8_t *dst, ptrdiff_t dst_stride, int32_t h,
                     const int16_t *f) {
    if (Vertical)
        ryx_aom_convolve8_vert_c(src + (FromAbove ? 3 * src_stride : 0), src_stride, dst, dst_stride, f, 16, f, 16,
                                 W, h);
    else
        ryx_aom_convolve8_horiz_c(src, src_stride, dst, dst_stride, f, 16, f, 16, W, h);
}

struct Strip {
    const char    *name;
    Convolve8Strip simd, scalar;
    Level          level;
    uint32_t       width;
    bool           from_above; // a vertical 8-tap strip: src 3 rows above
    bool           two_tap;
};

#define STRIP8(dir, v, w, lvl, level)                                                                             \
    {"ryx_aom_convolve8_" #dir "_w" #w "_" #lvl, ryx_aom_convolve8_##dir##_w##w##_##lvl, strip_reference<w, v, v>, \
     Level::level, w, v, false}
#define STRIP2(dir, v, w)                                                                                         \
    {"ryx_aom_convolve8_" #dir "_2tap_w" #w "_ssse3", ryx_aom_convolve8_##dir##_2tap_w##w##_ssse3,              \
     strip_reference<w, v, false>, Level::SSSE3, w, false, true}

const Strip kStrips[] = {
    STRIP8(horiz, false, 4, ssse3, SSSE3), STRIP8(horiz, false, 8, ssse3, SSSE3), STRIP8(horiz, false, 16, ssse3, SSSE3),
    STRIP8(vert, true, 4, ssse3, SSSE3),   STRIP8(vert, true, 8, ssse3, SSSE3),   STRIP8(vert, true, 16, ssse3, SSSE3),
    STRIP8(horiz, false, 4, sse2, SSE2),  STRIP8(horiz, false, 8, sse2, SSE2),  STRIP8(horiz, false, 16, sse2, SSE2),
    STRIP8(vert, true, 4, sse2, SSE2),    STRIP8(vert, true, 8, sse2, SSE2),    STRIP8(vert, true, 16, sse2, SSE2),
    STRIP2(horiz, false, 4),        STRIP2(horiz, false, 8),        STRIP2(horiz, false, 16),
    STRIP2(vert, true, 4),          STRIP2(vert, true, 8),          STRIP2(vert, true, 16),
};

/* A strip at its width over heights 1 to 9 and two tall ones, with the
 * phases 1 to 15 of a codec table (the strips' callers never give them the
 * identity phase: its tap 128 does not fit a signed byte). */
void add_strip_row(std::vector<SimdCase> &t, const Strip &s, size_t table) {
    const int16_t(*filters)[SUBPEL_TAPS] = tables()[table].taps;
    std::vector<Size> sizes;
    for (uint32_t h : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 16u, 33u}) sizes.push_back({s.width, h});
    const bool above = s.from_above;
    t.push_back(kernel_case(std::string(s.name) + "_" + tables()[table].name, s.scalar, s.simd, s.level,
                            {source(), in_range<uint8_t>(1, 15).fixed(1, 1), out<uint8_t>()}, sizes,
                            [filters, above](auto k, const Call &c) {
                                const uint8_t *src = block_of(c) - (above ? 3 * (ptrdiff_t)c.stride[0] : 0);
                                k(src, c.stride[0], c.ptr<uint8_t>(2), c.stride[2], (int32_t)c.h,
                                  filters[phase_of(c)]);
                            }));
}

std::vector<SimdCase> make_table() {
    struct Entry {
        const char *name;
        Convolve8Fn scalar, simd;
        Level       level;
        bool        vertical;
    };
    const Entry entries[] = {
        {"ryx_aom_convolve8_horiz", ryx_aom_convolve8_horiz_c, ryx_aom_convolve8_horiz_ssse3, Level::SSSE3, false},
        {"ryx_aom_convolve8_vert", ryx_aom_convolve8_vert_c, ryx_aom_convolve8_vert_ssse3, Level::SSSE3, true},
        {"ryx_aom_convolve8_horiz", ryx_aom_convolve8_horiz_c, ryx_aom_convolve8_horiz_avx2, Level::AVX2, false},
        {"ryx_aom_convolve8_vert", ryx_aom_convolve8_vert_c, ryx_aom_convolve8_vert_avx2, Level::AVX2, true},
    };
    std::vector<SimdCase> t;
    for (const Entry &e : entries) {
        for (size_t f = 0; f < tables().size(); ++f)
            add_entry_row(t, e.name, e.scalar, e.simd, e.level, e.vertical, f, Call8::Plain, f == 0);
        add_entry_row(t, e.name, e.scalar, e.simd, e.level, e.vertical, 0, Call8::Step32, false);
        add_entry_row(t, e.name, e.scalar, e.simd, e.level, e.vertical, 2, Call8::OffPhase, false);
    }
    const size_t bilinear = 3;
    for (const Strip &s : kStrips) {
        if (s.two_tap)
            add_strip_row(t, s, bilinear);
        else
            for (size_t f = 0; f < 6; ++f)
                if (f != bilinear)
                    add_strip_row(t, s, f);
    }
    return t;
}

SimdTable registration("convolve8", convolve8_table);

} // namespace

const std::vector<SimdCase> &convolve8_table() {
    static const std::vector<SimdCase> t = make_table();
    return t;
}
