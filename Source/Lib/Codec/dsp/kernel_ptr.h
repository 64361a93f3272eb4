/*
 * Process-wide kernel pointers. Every encoder's initialisation refills them
 * from its own instruction-set flags while other encoders call through them,
 * so each slot is an atomic pointer: loads and stores are relaxed, since
 * every variant of a kernel computes the same result and the slot only has
 * to be read whole.
 *
 * Declared and defined through one macro, in the usual extern style:
 *
 *     extern RYX_KERNEL(RyxSadFn) ryx_aom_sad4x4;                 // pointer typedef
 *     extern RYX_KERNEL(void *(void *d, const void *s, size_t n)) ryx_memcpy; // function type
 *
 * and called, tested and assigned as a plain function pointer.
 */
#ifndef RYX_KERNEL_PTR_H
#define RYX_KERNEL_PTR_H

#ifdef __cplusplus
#include <atomic>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace ryx {

template <class Fn> class KernelPtr;

template <class R, class... A> class KernelPtr<R(A...)> {
public:
    using pointer = R (*)(A...);

    constexpr KernelPtr() noexcept : p_(nullptr) {}
    constexpr KernelPtr(pointer f) noexcept : p_(f) {}
    KernelPtr(const KernelPtr &o) noexcept : p_(o.load()) {}
    KernelPtr &operator=(const KernelPtr &o) noexcept {
        store(o.load());
        return *this;
    }
    KernelPtr &operator=(pointer f) noexcept {
        store(f);
        return *this;
    }

    pointer load() const noexcept { return p_.load(std::memory_order_relaxed); }
    void    store(pointer f) noexcept { p_.store(f, std::memory_order_relaxed); }

    operator pointer() const noexcept { return load(); }
    R operator()(A... a) const { return load()(std::forward<A>(a)...); }

    friend bool operator==(const KernelPtr &k, pointer f) noexcept { return k.load() == f; }
    friend bool operator==(pointer f, const KernelPtr &k) noexcept { return k.load() == f; }
    friend bool operator==(const KernelPtr &a, const KernelPtr &b) noexcept { return a.load() == b.load(); }
    friend bool operator!=(const KernelPtr &k, pointer f) noexcept { return k.load() != f; }
    friend bool operator!=(pointer f, const KernelPtr &k) noexcept { return k.load() != f; }
    friend bool operator!=(const KernelPtr &a, const KernelPtr &b) noexcept { return a.load() != b.load(); }

private:
    std::atomic<pointer> p_;
};

/* Accepts a function type or a pointer-to-function typedef. */
template <class F> using Kernel = KernelPtr<std::remove_pointer_t<F>>;

/* Process-wide tables of kernel pointers are refilled by every encoder's
 * initialisation while other encoders may read them: a refill with the same
 * kernels must write nothing. */
template <class T> inline void store_if_changed(T &slot, T value) {
    if (slot != value)
        slot = value;
}
template <class Fn> inline void store_if_changed(KernelPtr<Fn> &slot, typename KernelPtr<Fn>::pointer value) {
    if (slot.load() != value)
        slot.store(value);
}

} // namespace ryx

#define RYX_KERNEL(type) ::ryx::Kernel<type>
#endif /* __cplusplus */

#endif
