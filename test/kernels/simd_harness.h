/*
 * Table-driven comparison of SIMD kernels against their scalar kernels.
 *
 * A family lists its kernels in a table of SimdCase rows: (name, scalar
 * kernel, SIMD kernel, level), the buffers the kernel reads and writes
 * (Plane: element type, role, range of values, extent) and the sizes it
 * serves. The runner calls both kernels on the same inputs for every size,
 * with random and extreme values, random strides and the unaligned
 * positions that padded pictures give, and requires:
 *   - every output element equal (and the returned value, if any);
 *   - the guard zones around every output, and the gaps between its rows,
 *     untouched;
 *   - inputs untouched; inputs end at an inaccessible page, so that a read
 *     past the last row's end faults.
 * Its generator is seeded from the per-test sequence that the program's entry
 * reseeds from the test's name (RYX_TEST_SEED overrides it).
 *
 * Kernels are bound to a row by an adapter: block_case for the
 * (src, stride, [src, stride,] dst, stride, w, h) shape, reduction_case for
 * (src, stride, src, stride[, w, h]) returning a value, and kernel_case with
 * a small binder (a generic lambda taking the kernel and the Call) for any
 * other argument order, in-place kernels (Role::InOut) included.
 *
 * Suites: RYX_SIMD_SUITE(Family, LEVEL, table) makes the suite FamilyLEVEL
 * (PixelUtilsSSE2, ...AVX2) from the rows of the table at that level; its
 * tests are named "FamilyLEVEL.MatchesScalar/<kernel>". The level names are
 * those of the instruction-set filter (SSE2, SSSE3, SSE4_1, AVX2, AVX512),
 * so the filter skips the suites of a level the processor lacks, and
 *     --gtest_filter='*SSE2.*'
 * selects every SIMD test of one level (an emulator stage that runs a level
 * on a processor model uses this pattern).
 */
#ifndef RYX_TEST_SIMD_HARNESS_H
#define RYX_TEST_SIMD_HARNESS_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace simd_test {

/* The SIMD levels, named as the instruction-set filter names them. */
enum class Level { SSE2, SSSE3, SSE4_1, AVX2, AVX512 };
const char *level_name(Level level);
/* The processor flag (dsp/cpu_flags.h) that the level needs. */
uint64_t level_cpu_flag(Level level);
bool     cpu_has_level(Level level);

struct Size {
    uint32_t w, h;
};

/* Every (w, h) of the two lists. */
std::vector<Size> grid(const std::vector<uint32_t> &widths, const std::vector<uint32_t> &heights);
/* first, first + step, ..., up to last. */
std::vector<uint32_t> range(uint32_t first, uint32_t last, uint32_t step = 1);

enum class Role { In, Out, InOut };

/* One buffer of a kernel. Values are drawn from [lo, hi]; the extent is the
 * case's size unless `extent` maps it to another one (a fixed 8x8 block, 64
 * coefficients, 4 x groups + extra words). Strided planes get random
 * strides; packed ones have stride = width. */
struct Plane {
    Role                       role;
    uint8_t                    bytes;
    int64_t                    lo, hi;
    bool                       strided = true;
    std::function<Size(Size)>  extent;

    Plane fixed(uint32_t w, uint32_t h) const;
    Plane packed() const;
    Plane sized(std::function<Size(Size)> f) const;
};

template <class T> constexpr int64_t type_min() { return std::is_signed<T>::value ? -(int64_t(1) << (8 * sizeof(T) - 1)) : 0; }
template <class T> constexpr int64_t type_max() {
    return std::is_signed<T>::value ? (int64_t(1) << (8 * sizeof(T) - 1)) - 1 : (int64_t)(~uint64_t(0) >> (64 - 8 * sizeof(T)));
}

/* An input of `bits` significant bits (signed types: -2^(bits-1) .. 2^(bits-1) - 1). */
template <class T> Plane in(int bits = 8 * (int)sizeof(T)) {
    static_assert(sizeof(T) <= 4, "elements of at most 32 bits");
    const int64_t lo = std::is_signed<T>::value ? -(int64_t(1) << (bits - 1)) : 0;
    const int64_t hi = std::is_signed<T>::value ? (int64_t(1) << (bits - 1)) - 1 : (int64_t(1) << bits) - 1;
    return Plane{Role::In, (uint8_t)sizeof(T), lo, hi, true, nullptr};
}
template <class T> Plane in_range(int64_t lo, int64_t hi) { return Plane{Role::In, (uint8_t)sizeof(T), lo, hi, true, nullptr}; }
template <class T> Plane out() { return Plane{Role::Out, (uint8_t)sizeof(T), type_min<T>(), type_max<T>(), true, nullptr}; }
/* Read and rewritten in place: starts with values of `bits` bits. */
template <class T> Plane inout(int bits = 8 * (int)sizeof(T)) {
    Plane p = in<T>(bits);
    p.role  = Role::InOut;
    return p;
}

/* The buffers of one call: pointers to each plane's first element, strides
 * in elements, and the case's size. */
struct Call {
    static constexpr int kMaxPlanes = 8;
    void    *p[kMaxPlanes];
    uint32_t stride[kMaxPlanes];
    uint32_t w, h;
    template <class T> T *ptr(int i) const { return static_cast<T *>(p[i]); }
};

/* Calls one kernel; the result (0 for a void kernel) is compared too. */
using Invoke = std::function<uint64_t(const Call &)>;

class SimdCase {
  public:
    /* The level is part of every row: a row cannot be written without it. */
    SimdCase(std::string name, Level level, std::vector<Plane> planes, std::vector<Size> sizes, Invoke scalar,
             Invoke simd);

    const std::string        &name() const { return name_; }
    Level                     level() const { return level_; }
    const std::vector<Plane> &planes() const { return planes_; }
    const std::vector<Size>  &sizes() const { return sizes_; }
    /* Representative sizes the benchmark times this row at; a row without
     * them (another value range of a kernel already timed) is not timed. */
    const std::vector<Size>  &bench_sizes() const { return bench_sizes_; }
    SimdCase                  bench_at(std::vector<Size> sizes) const;
    const Invoke             &scalar() const { return scalar_; }
    const Invoke             &simd() const { return simd_; }

  private:
    std::string        name_;
    Level              level_;
    std::vector<Plane> planes_;
    std::vector<Size>  sizes_, bench_sizes_;
    Invoke             scalar_, simd_;
};

namespace detail {
template <class R> struct AsResult {
    template <class F> static uint64_t call(F &&f) { return (uint64_t)f(); }
};
template <> struct AsResult<void> {
    template <class F> static uint64_t call(F &&f) {
        f();
        return 0;
    }
};
template <class Bind, class Fn> Invoke bound(Bind bind, Fn kernel) {
    return [bind, kernel](const Call &c) -> uint64_t {
        using R = decltype(bind(kernel, c));
        return AsResult<R>::call([&] { return bind(kernel, c); });
    };
}
} // namespace detail

/* Any kernel: `bind(kernel, call)` calls it with the planes in its own
 * argument order and returns what is to be compared (or nothing). */
template <class Fn, class Bind>
SimdCase kernel_case(std::string name, Fn scalar, Fn simd, Level level, std::vector<Plane> planes,
                     std::vector<Size> sizes, Bind bind) {
    return SimdCase(std::move(name), level, std::move(planes), std::move(sizes), detail::bound(bind, scalar),
                    detail::bound(bind, simd));
}

/* void(const S *src, stride, D *dst, stride, w, h) */
template <class S, class SS, class D, class DS, class W, class H>
SimdCase block_case(std::string name, void (*scalar)(const S *, SS, D *, DS, W, H),
                    void (*simd)(const S *, SS, D *, DS, W, H), Level level, std::vector<Size> sizes,
                    int src_bits = 8 * sizeof(S)) {
    return kernel_case(std::move(name), scalar, simd, level, {in<S>(src_bits), out<D>()}, std::move(sizes),
                       [](auto k, const Call &c) {
                           k(c.ptr<const S>(0), (SS)c.stride[0], c.ptr<D>(1), (DS)c.stride[1], (W)c.w, (H)c.h);
                       });
}

/* void(const S0 *a, stride, const S1 *b, stride, D *dst, stride, w, h) */
template <class S0, class A, class S1, class B, class D, class DS, class W, class H>
SimdCase block_case(std::string name, void (*scalar)(const S0 *, A, const S1 *, B, D *, DS, W, H),
                    void (*simd)(const S0 *, A, const S1 *, B, D *, DS, W, H), Level level,
                    std::vector<Size> sizes, int bits0 = 8 * sizeof(S0), int bits1 = 8 * sizeof(S1)) {
    return kernel_case(std::move(name), scalar, simd, level, {in<S0>(bits0), in<S1>(bits1), out<D>()},
                       std::move(sizes), [](auto k, const Call &c) {
                           k(c.ptr<const S0>(0), (A)c.stride[0], c.ptr<const S1>(1), (B)c.stride[1], c.ptr<D>(2),
                             (DS)c.stride[2], (W)c.w, (H)c.h);
                       });
}

/* R(const S0 *a, stride, const S1 *b, stride): a fixed-size reduction (its
 * block is the one size given). */
template <class R, class S0, class A, class S1, class B>
SimdCase reduction_case(std::string name, R (*scalar)(const S0 *, A, const S1 *, B),
                        R (*simd)(const S0 *, A, const S1 *, B), Level level, Size size,
                        int bits0 = 8 * sizeof(S0), int bits1 = 8 * sizeof(S1)) {
    return kernel_case(std::move(name), scalar, simd, level, {in<S0>(bits0), in<S1>(bits1)}, {size},
                       [](auto k, const Call &c) {
                           return k(c.ptr<const S0>(0), (A)c.stride[0], c.ptr<const S1>(1), (B)c.stride[1]);
                       });
}

/* R(const S0 *a, stride, const S1 *b, stride, w, h) */
template <class R, class S0, class A, class S1, class B, class W, class H>
SimdCase reduction_case(std::string name, R (*scalar)(const S0 *, A, const S1 *, B, W, H),
                        R (*simd)(const S0 *, A, const S1 *, B, W, H), Level level, std::vector<Size> sizes,
                        int bits0 = 8 * sizeof(S0), int bits1 = 8 * sizeof(S1)) {
    return kernel_case(std::move(name), scalar, simd, level, {in<S0>(bits0), in<S1>(bits1)}, std::move(sizes),
                       [](auto k, const Call &c) {
                           return k(c.ptr<const S0>(0), (A)c.stride[0], c.ptr<const S1>(1), (B)c.stride[1], (W)c.w,
                                    (H)c.h);
                       });
}

/* How values are drawn for one run. */
enum class Fill { Random, Extremes, AllLow, AllHigh };
const char *fill_name(Fill fill);

/* The buffers of one run of a case at one size: inputs at the end of a
 * page-guarded mapping, outputs inside canary-filled guard zones, each with
 * a random stride and (outputs) a random misalignment. */
class Layout {
  public:
    Layout();
    ~Layout();
    Layout(const Layout &)            = delete;
    Layout &operator=(const Layout &) = delete;

    /* Draws strides, positions and values for the case at `size`. */
    void build(const SimdCase &c, Size size, Fill fill, std::mt19937 &rng);
    Call call() const { return call_; }
    /* Whole buffers of the outputs, guard zones included. */
    std::vector<std::vector<uint8_t>> outputs() const;
    /* Puts the outputs back to their initial contents. */
    void reset_outputs();
    /* An empty string when every output equals `expected` (outputs() after
     * the other kernel ran); else where the first one differs. */
    std::string compare_outputs(const std::vector<std::vector<uint8_t>> &expected) const;
    /* An empty string when every guard zone, row gap and input is as built. */
    std::string check_untouched() const;
    /* Strides and misalignments, for messages. */
    std::string describe() const;

  private:
    struct Buf;
    std::vector<Buf *> bufs_;
    size_t             nplanes_ = 0;
    Call               call_{};
};

/* Runs every size and fill of a case; returns the failures (empty when the
 * SIMD kernel matched everywhere), stopping at the first failing run. */
std::string run_case(const SimdCase &c, uint32_t seed);

/* Rows of a table at one level. */
std::vector<SimdCase> at_level(const std::vector<SimdCase> &table, Level level);

/* The tables of every family, for the benchmark: a table registers itself
 * with a static SimdTable object. */
using TableFn = const std::vector<SimdCase> &(*)();
struct SimdTable {
    SimdTable(const char *family, TableFn table);
};
struct RegisteredTable {
    const char *family;
    TableFn     table;
};
const std::vector<RegisteredTable> &registered_tables();

/* Restores every kernel pointer of the table that the set-ups fill to the
 * value it had when the guard was made. */
class KernelTableGuard {
  public:
    KernelTableGuard();
    ~KernelTableGuard();
    KernelTableGuard(const KernelTableGuard &)            = delete;
    KernelTableGuard &operator=(const KernelTableGuard &) = delete;

  private:
    std::vector<std::pair<void **, void *>> saved_;
    void (*cdef_companion_)(const uint16_t *, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint16_t *,
                            int32_t, uint8_t, uint8_t) = nullptr;
};

} // namespace simd_test

#endif
