/* The self-guided filter and its application against their scalar kernels:
 * every parameter set at 8 bits (8-bit and 16-bit samples), 10 and 12 bits,
 * units 1 to 64 on a side. */
#include "kernels/selfguided_table.h"

#include <string>
#include <vector>

#include "filters/restoration.h"
#include "filters/restoration_simd.h"

using namespace simd_test;

namespace {

/* Units of every width and every height from 1 to 64 over the sixteen sets
 * (set s takes widths and heights 4s + 1 .. 4s + 4 against a few of the
 * other side), the sizes the encoder filters (64 and 32 wide, stripes of 64,
 * 56, 32 and 28 rows) and the edges of the 4- and 8-lane vectors. */
std::vector<Size> unit_sizes(int set) {
    std::vector<Size> s = {{1, 1},   {64, 64}, {64, 56}, {32, 32}, {32, 28}, {1, 64}, {64, 1},
                           {3, 5},   {7, 9},   {17, 33}, {63, 63}, {60, 61}, {9, 2},  {2, 9}};
    for (uint32_t k = 1; k <= 4; ++k) {
        const uint32_t n = 4 * (uint32_t)set + k;
        for (uint32_t o : {1u, 7u, 64u}) {
            s.push_back({n, o});
            s.push_back({o, n});
        }
    }
    return s;
}

/* A 16-bit plane's first sample as the halved byte address the kernels take. */
inline uint8_t *halved(void *p) { return reinterpret_cast<uint8_t *>(reinterpret_cast<uintptr_t>(p) >> 1); }

using FilterFn = int32_t (*)(const uint8_t *, int32_t, int32_t, int32_t, int32_t *, int32_t *, int32_t, int32_t,
                             int32_t, int32_t);
using ApplyFn  = void (*)(const uint8_t *, int32_t, int32_t, int32_t, int32_t, const int32_t *, uint8_t *, int32_t,
                         int32_t *, int32_t, int32_t);

/* Sample width, bit depth. */
struct Depth {
    int  bd;
    bool highbd;
    std::string name() const { return (highbd ? "_highbd" : "") + std::string("_") + std::to_string(bd) + "bit"; }
};
const Depth kDepths[] = {{8, false}, {8, true}, {10, true}, {12, true}};

/* The unit with the 3 samples around it that the kernels read (the source
 * plane ends at the last one). */
Plane source(const Depth &d) {
    return (d.highbd ? in<uint16_t>(d.bd) : in<uint8_t>(8)).sized([](Size s) { return Size{s.w + 6, s.h + 6}; });
}

const uint8_t *unit_of(const Call &c, const Depth &d) {
    if (d.highbd)
        return halved(c.ptr<uint16_t>(0) + 3 * (ptrdiff_t)c.stride[0] + 3);
    return c.ptr<const uint8_t>(0) + 3 * (ptrdiff_t)c.stride[0] + 3;
}

/* Both outputs in one plane, the second 8 entries right of the first, so
 * that an entry past the width of either lands where the scalar kernel
 * writes nothing. */
void add_filter(std::vector<SimdCase> &t, FilterFn simd, Level level) {
    for (const Depth &d : kDepths)
        for (int set = 0; set < SGRPROJ_PARAMS; ++set) {
            SimdCase row = kernel_case(
                "ryx_av1_selfguided_restoration" + d.name() + "_set" + std::to_string(set),
                ryx_av1_selfguided_restoration_c, simd, level,
                {source(d), out<int32_t>().sized([](Size s) { return Size{2 * s.w + 8, s.h}; })}, unit_sizes(set),
                [d, set](auto k, const Call &c) {
                    int32_t *flt = c.ptr<int32_t>(1);
                    return k(unit_of(c, d), (int32_t)c.w, (int32_t)c.h, (int32_t)c.stride[0], flt, flt + c.w + 8,
                             (int32_t)c.stride[1], set, d.bd, d.highbd);
                });
            t.push_back(set == 0 && (d.bd == 8 || !d.highbd) ? row.bench_at({{64, 64}, {32, 32}}) : row);
        }
}

/* The work area as the restoration gives it (two halves of
 * RESTORATION_WORK_HALF entries); the entries right after each half's w x h
 * outputs are a guard, and the result of a call is the number of guard
 * entries it changed. */
uint64_t with_work(uint32_t w, uint32_t h, int32_t *&work) {
    static thread_local std::vector<int32_t> area(2 * RESTORATION_WORK_HALF + 64);
    constexpr int32_t                        kGuard = 0x5a5a5a5a;
    work                                           = area.data();
    for (size_t half : {size_t(0), size_t(RESTORATION_WORK_HALF)})
        for (size_t k = 0; k < 16; ++k) area[half + (size_t)w * h + k] = kGuard;
    return kGuard;
}
uint64_t guard_changes(uint32_t w, uint32_t h, const int32_t *work, uint64_t guard) {
    uint64_t changed = 0;
    for (size_t half : {size_t(0), size_t(RESTORATION_WORK_HALF)})
        for (size_t k = 0; k < 16; ++k) changed += work[half + (size_t)w * h + k] != (int32_t)guard;
    return changed;
}

/* The projection values over their signalled ranges (the extremes fill
 * takes the ends). */
void add_apply(std::vector<SimdCase> &t, ApplyFn simd, Level level) {
    for (const Depth &d : kDepths)
        for (int set = 0; set < SGRPROJ_PARAMS; ++set) {
            SimdCase row = kernel_case(
                "ryx_apply_selfguided_restoration" + d.name() + "_set" + std::to_string(set),
                ryx_apply_selfguided_restoration_c, simd, level,
                {source(d), in_range<int32_t>(-96, 31).fixed(1, 1), in_range<int32_t>(-32, 95).fixed(1, 1),
                 d.highbd ? out<uint16_t>() : out<uint8_t>()},
                unit_sizes(set), [d, set](auto k, const Call &c) {
                    const int32_t xqd[2] = {*c.ptr<int32_t>(1), *c.ptr<int32_t>(2)};
                    uint8_t      *dst    = d.highbd ? halved(c.ptr<uint16_t>(3)) : c.ptr<uint8_t>(3);
                    int32_t      *work   = nullptr;
                    const uint64_t guard = with_work(c.w, c.h, work);
                    k(unit_of(c, d), (int32_t)c.w, (int32_t)c.h, (int32_t)c.stride[0], set, xqd, dst,
                      (int32_t)c.stride[3], work, d.bd, d.highbd);
                    return guard_changes(c.w, c.h, work, guard);
                });
            t.push_back(set == 0 && d.bd != 12 ? row.bench_at({{64, 64}, {32, 32}}) : row);
        }
}

std::vector<SimdCase> make_table() {
    std::vector<SimdCase> t;
    add_filter(t, ryx_av1_selfguided_restoration_sse4_1, Level::SSE4_1);
    add_filter(t, ryx_av1_selfguided_restoration_avx2, Level::AVX2);
    add_apply(t, ryx_apply_selfguided_restoration_sse4_1, Level::SSE4_1);
    add_apply(t, ryx_apply_selfguided_restoration_avx2, Level::AVX2);
    return t;
}

SimdTable registration("selfguided", selfguided_table);

} // namespace

const std::vector<SimdCase> &selfguided_table() {
    static const std::vector<SimdCase> t = make_table();
    return t;
}
