/*
 * Debug build RYX_CHECK_SIMD: every kernel pointer whose family states its
 * outputs below holds, instead of its SIMD variant, a checker that calls the
 * variant and the scalar kernel on the same arguments and stops the process,
 * naming the pointer, when their outputs differ. It catches inputs that no
 * random test produces. The set-ups register every kernel-list line through
 * set_checked; a family joins with one Outputs specialisation.
 */
#ifndef RYX_SIMD_CHECK_H
#define RYX_SIMD_CHECK_H

#ifdef RYX_CHECK_SIMD
#include <atomic>
#include <cstddef>
#include <cstring>
#include <vector>

#include "dsp/kernel_ptr.h"

namespace ryx {
namespace simd_check {

/* Prints "SIMD check: <pointer> differs from its scalar kernel" and aborts. */
[[noreturn]] void report_mismatch(const char *name);

/* What the checker of a slot compares; by default nothing (the slot keeps its
 * SIMD variant). */
template <auto *Slot> struct Outputs {
    static constexpr bool kChecked = false;
};

/* The variants a slot's checker stands for. */
template <auto *Slot, class P> struct Variants {
    static inline std::atomic<P> c{nullptr}, simd{nullptr};
    static inline const char    *name = "";
};

template <auto *Slot, class R, class... A> R checked(A... a) {
    using V = Variants<Slot, R (*)(A...)>;
    return Outputs<Slot>::run(V::c.load(std::memory_order_relaxed), V::simd.load(std::memory_order_relaxed), V::name,
                              a...);
}
template <auto *Slot, class R, class... A> auto checker_of(R (*)(A...)) { return &checked<Slot, R, A...>; }

/* Kernels whose whole output is their result. */
struct Result {
    static constexpr bool kChecked = true;
    template <class R, class... A> static R run(R (*c)(A...), R (*simd)(A...), const char *name, A... a) {
        const R got = simd(a...);
        if (got != c(a...))
            report_mismatch(name);
        return got;
    }
};

/* A block output: h rows of w elements, stride elements apart. The scalar
 * kernel writes a scratch block of the same layout, the variant the real
 * one; `call(bool scalar, T *out)` calls one of them. */
template <class T, class Call>
void compare_block(const char *name, T *out, size_t stride, size_t w, size_t h, Call call) {
    if (!out || !w || !h) {
        call(false, out);
        return;
    }
    std::vector<T> ref((h - 1) * stride + w);
    call(true, ref.data());
    call(false, out);
    for (size_t r = 0; r < h; ++r)
        if (memcmp(out + r * stride, ref.data() + r * stride, w * sizeof(T)))
            report_mismatch(name);
}

} // namespace simd_check
} // namespace ryx
#endif /* RYX_CHECK_SIMD */

#endif
