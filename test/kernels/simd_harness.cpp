/*
 * Runs a scalar kernel and its SIMD counterpart on the same buffers and reports the first
 * difference in their outputs, their results or the bytes around them. run_case drives one Layout
 * in a fixed order: build, scalar call, check, snapshot of the outputs, reset, SIMD call, check,
 * compare. One generator supplies the strides, positions and values, so a seed reproduces a
 * failure. Beside that path stand a registry that static objects fill during start-up and a guard
 * that saves and restores the library's kernel pointers.
 */
#include "kernels/simd_harness.h"

#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "dsp/cpu_flags.h"
#include "dsp/rtcd.h"
#include "filters/cdef.h"

namespace simd_test {

const char *level_name(Level level) {
    switch (level) {
    case Level::SSE2: return "SSE2";
    case Level::SSSE3: return "SSSE3";
    case Level::SSE4_1: return "SSE4_1";
    case Level::AVX2: return "AVX2";
    case Level::AVX512: return "AVX512";
    }
    return "?";
}

uint64_t level_cpu_flag(Level level) {
    switch (level) {
    case Level::SSE2: return RYX_CPU_FLAGS_SSE2;
    case Level::SSSE3: return RYX_CPU_FLAGS_SSSE3;
    case Level::SSE4_1: return RYX_CPU_FLAGS_SSE4_1;
    case Level::AVX2: return RYX_CPU_FLAGS_AVX2;
    case Level::AVX512: return RYX_CPU_FLAGS_AVX512F;
    }
    // A value outside the enum asks for every bit, so cpu_has_level then holds as soon as the
    // processor reports one flag.
    return ~0ull;
}

bool cpu_has_level(Level level) { return (get_cpu_flags_to_use() & level_cpu_flag(level)) != 0; }

// Widths vary fastest: widths {4, 8} with heights {2, 16} give 4x2, 8x2, 4x16, 8x16.
std::vector<Size> grid(const std::vector<uint32_t> &widths, const std::vector<uint32_t> &heights) {
    std::vector<Size> sizes;
    for (uint32_t h : heights)
        for (uint32_t w : widths) sizes.push_back({w, h});
    return sizes;
}

// last is included only when a step lands on it: range(4, 15, 4) gives 4, 8, 12. The step must not
// be zero, or the loop would not end.
std::vector<uint32_t> range(uint32_t first, uint32_t last, uint32_t step) {
    std::vector<uint32_t> v;
    for (uint32_t x = first; x <= last; x += step) v.push_back(x);
    return v;
}

// The mapping ignores the case's size, but the kernel's Call still carries that size in w and h.
// Like packed and sized, this returns a changed copy, so the calls can be chained.
Plane Plane::fixed(uint32_t w, uint32_t h) const {
    return sized([w, h](Size) { return Size{w, h}; });
}

Plane Plane::packed() const {
    Plane p   = *this;
    p.strided = false;
    return p;
}

Plane Plane::sized(std::function<Size(Size)> f) const {
    Plane p  = *this;
    p.extent = std::move(f);
    return p;
}

SimdCase::SimdCase(std::string name, Level level, std::vector<Plane> planes, std::vector<Size> sizes, Invoke scalar,
                   Invoke simd)
    : name_(std::move(name)), level_(level), planes_(std::move(planes)), sizes_(std::move(sizes)),
      scalar_(std::move(scalar)), simd_(std::move(simd)) {}

SimdCase SimdCase::bench_at(std::vector<Size> sizes) const {
    SimdCase c     = *this;
    c.bench_sizes_ = std::move(sizes);
    return c;
}

const char *fill_name(Fill fill) {
    switch (fill) {
    case Fill::Random: return "random";
    case Fill::Extremes: return "extremes";
    case Fill::AllLow: return "all-low";
    case Fill::AllHigh: return "all-high";
    }
    return "?";
}

namespace {

constexpr size_t kGuard = 64; // bytes of canary before and after every output

size_t page_size() {
    static const size_t p = (size_t)sysconf(_SC_PAGESIZE);
    return p;
}

// Widens one element for a message. The copy fills the low bytes of v, which relies on
// little-endian order. Flipping the sign bit and subtracting it extends the sign: the 2-byte value
// 0xfffe becomes 0x7ffe, and minus 0x8000 that is -2.
int64_t read_elem(const uint8_t *p, int bytes, bool is_signed) {
    uint64_t v = 0;
    memcpy(&v, p, (size_t)bytes);
    if (is_signed && bytes < 8) {
        const uint64_t sign = uint64_t(1) << (8 * bytes - 1);
        v                   = (v ^ sign) - sign;
    }
    return (int64_t)v;
}

} // namespace

// One plane's storage, reused from build to build. An input uses the mapping and an output uses
// mem; block points into whichever the current role selects.
struct Layout::Buf {
    Role     role    = Role::In;
    int      bytes   = 1;
    bool     is_sign = false;
    uint32_t w = 0, h = 0, stride = 0;
    size_t   extent  = 0; // bytes from the first element to one past the last
    uint8_t *block   = nullptr;
    // Inputs: a mapping whose last page is inaccessible.
    uint8_t *map = nullptr;
    // usable counts the accessible bytes in front of the inaccessible page; map_len includes that
    // page.
    size_t   map_len = 0, usable = 0;
    // Outputs: guard, misalignment, block, guard.
    std::vector<uint8_t> mem, initial;
    // Offset of block within mem. It serves equally for initial and for a snapshot from outputs(),
    // which have the same layout.
    size_t               off = 0;

    ~Buf() {
        if (map)
            munmap(map, map_len);
    }

    // Tells an element's byte from a gap between rows. With w 5, stride 8 and 2-byte elements a
    // row spans 16 bytes: byte 25 is row 1, offset 9, inside; byte 26 has offset 10, in the gap.
    bool in_block(size_t byte) const { // byte offset from the block start
        if (!w || !h)
            return false;
        const size_t row_bytes = (size_t)stride * bytes;
        const size_t r = byte / row_bytes, x = byte % row_bytes;
        return r < h && x < (size_t)w * bytes;
    }

    // Returns n bytes that end right at the inaccessible page. With 4096-byte pages, n = 100 makes
    // 8192 usable bytes and returns map + 8092. For n = 0 the pointer is the inaccessible page
    // itself, so even one read faults.
    uint8_t *tail_of_guarded(size_t n) {
        const size_t page = page_size();
        const size_t need = (n + page - 1) / page * page + page;
        // The mapping only grows; a smaller request reuses it, since the block is placed from the
        // end. Growing discards the old contents, which build rewrites anyway.
        if (need > usable) {
            if (map)
                munmap(map, map_len);
            map_len = need + page;
            void *m = mmap(nullptr, map_len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (m == MAP_FAILED) {
                perror("mmap");
                abort();
            }
            map    = static_cast<uint8_t *>(m);
            usable = need;
            if (mprotect(map + usable, page, PROT_NONE)) {
                perror("mprotect");
                abort();
            }
        }
        return map + usable - n;
    }
};

Layout::Layout() = default;

// Layout owns the buffers through raw pointers, which is why it must not be copied.
Layout::~Layout() {
    for (Buf *b : bufs_) delete b;
}

void Layout::build(const SimdCase &c, Size size, Fill fill, std::mt19937 &rng) {
    const auto &planes = c.planes();
    // Call holds its pointers and strides in arrays of kMaxPlanes entries, so more planes would
    // write past them.
    if (planes.size() > (size_t)Call::kMaxPlanes)
        abort();
    while (bufs_.size() < planes.size()) bufs_.push_back(new Buf);
    // Buffers left from a case with more planes stay in bufs_; nplanes_ limits the other methods
    // to the current ones.
    std::uniform_int_distribution<int> byte(0, 255);
    call_ = Call{};
    for (size_t i = 0; i < planes.size(); ++i) {
        const Plane &p = planes[i];
        Buf         &b = *bufs_[i];
        const Size   e = p.extent ? p.extent(size) : size;
        b.role         = p.role;
        b.bytes        = p.bytes;
        // Signedness is taken from the value range and affects only how a mismatch is printed.
        b.is_sign      = p.lo < 0;
        b.w            = e.w;
        b.h            = e.h;
        // Strides as padded pictures give them: often wider than the block,
        // sometimes exactly as wide.
        uint32_t extra = 0;
        // Three times in four the plane gets 1 to 96 extra elements per row. A single row has no
        // gap, so its stride stays equal to its width.
        if (p.strided && e.h > 1 && std::uniform_int_distribution<int>(0, 3)(rng))
            extra = std::uniform_int_distribution<uint32_t>(1, 96)(rng);
        b.stride = e.w + extra;
        // The last row counts only its w elements, not the rest of its stride: 5x3 with stride 8
        // is 2 * 8 + 5 = 21 elements. An empty plane has extent 0.
        b.extent = (e.w && e.h) ? ((size_t)(e.h - 1) * b.stride + e.w) * (size_t)p.bytes : 0;
        if (p.role == Role::In) {
            // The last element is the last readable byte.
            b.block = b.tail_of_guarded(b.extent);
            // Fills the row gaps with noise too, so a kernel that lets them affect its result is
            // likely to differ from the scalar one.
            for (size_t k = 0; k < b.extent; ++k) b.block[k] = (uint8_t)byte(rng);
        } else {
            // A random misalignment (in whole elements) within 64 bytes.
            const size_t mis = (size_t)std::uniform_int_distribution<int>(0, 63)(rng) / p.bytes * p.bytes;
            // Guard, up to 63 bytes to reach a 64-byte boundary, the
            // misalignment, the block, guard.
            b.mem.resize(kGuard + 64 + 64 + b.extent + kGuard);
            // The address must be taken after the resize, which may move the storage. If base is
            // 16 past a 64-byte boundary, 48 bytes of padding reach the next one. A draw of 63
            // with 4-byte elements gives a misalignment of 60, so elements stay aligned to their
            // own size.
            const uintptr_t base = reinterpret_cast<uintptr_t>(b.mem.data()) + kGuard;
            b.off                = kGuard + (size_t)((64 - base % 64) % 64) + mis;
            b.block              = b.mem.data() + b.off;
            for (auto &m : b.mem) m = (uint8_t)byte(rng);
        }
        // Pure outputs keep their random bytes, so an element that the SIMD kernel fails to write
        // shows up as a difference unless the bytes happen to match.
        if (p.role != Role::Out) {
            std::uniform_int_distribution<int64_t> value(p.lo, p.hi);
            std::bernoulli_distribution            coin(0.5);
            for (uint32_t y = 0; y < e.h; ++y)
                for (uint32_t x = 0; x < e.w; ++x) {
                    int64_t v = 0;
                    switch (fill) {
                    case Fill::Random: v = value(rng); break;
                    case Fill::Extremes: v = coin(rng) ? p.hi : p.lo; break;
                    case Fill::AllLow: v = p.lo; break;
                    case Fill::AllHigh: v = p.hi; break;
                    }
                    // Stores the low bytes of v, the little-endian counterpart of read_elem.
                    memcpy(b.block + ((size_t)y * b.stride + x) * p.bytes, &v, (size_t)p.bytes);
                }
        }
        // An input's copy starts at its block, while an output's covers the whole of mem, guards
        // included; check_untouched indexes them accordingly.
        if (p.role == Role::In)
            b.initial.assign(b.block, b.block + b.extent);
        else
            b.initial = b.mem;
        call_.p[i]      = b.block;
        call_.stride[i] = b.stride;
    }
    // This is the case's size, which a plane with its own extent need not share.
    call_.w = size.w;
    call_.h = size.h;
    nplanes_ = planes.size();
}

// The result is indexed by plane number; inputs leave an empty entry so that the numbers stay
// aligned.
std::vector<std::vector<uint8_t>> Layout::outputs() const {
    std::vector<std::vector<uint8_t>> o(nplanes_);
    for (size_t i = 0; i < nplanes_; ++i)
        if (bufs_[i]->role != Role::In)
            o[i] = bufs_[i]->mem;
    return o;
}

// The copy has the same size as mem and fits its storage, so the pointers already in call_ stay
// valid. In-place planes get their starting values back, so the second kernel reads what the first
// one read.
void Layout::reset_outputs() {
    for (size_t i = 0; i < nplanes_; ++i)
        if (bufs_[i]->role != Role::In)
            bufs_[i]->mem = bufs_[i]->initial;
}

// Looks only at elements inside the blocks; check_untouched covers the rest. The layout must not
// be rebuilt after `expected` was taken, since b.off locates the block in both buffers.
std::string Layout::compare_outputs(const std::vector<std::vector<uint8_t>> &expected) const {
    for (size_t i = 0; i < nplanes_; ++i) {
        const Buf &b = *bufs_[i];
        if (b.role == Role::In)
            continue;
        const uint8_t *want = expected[i].data() + b.off;
        for (uint32_t y = 0; y < b.h; ++y)
            for (uint32_t x = 0; x < b.w; ++x) {
                const size_t k = ((size_t)y * b.stride + x) * b.bytes;
                if (memcmp(want + k, b.block + k, (size_t)b.bytes)) {
                    std::ostringstream m;
                    m << "plane " << i << " (" << x << ", " << y << "): scalar "
                      << read_elem(want + k, b.bytes, b.is_sign) << ", SIMD " << read_elem(b.block + k, b.bytes, b.is_sign);
                    return m.str();
                }
            }
    }
    return "";
}

std::string Layout::check_untouched() const {
    for (size_t i = 0; i < nplanes_; ++i) {
        const Buf &b = *bufs_[i];
        if (b.role == Role::In) {
            if (b.extent && memcmp(b.block, b.initial.data(), b.extent)) {
                // The memcmp has found a difference, so this search ends within the block.
                size_t k = 0;
                while (b.block[k] == b.initial[k]) ++k;
                std::ostringstream m;
                m << "input plane " << i << " written at byte " << k;
                return m.str();
            }
            continue;
        }
        for (size_t k = 0; k < b.mem.size(); ++k) {
            if (b.mem[k] == b.initial[k])
                continue;
            // Negative in front of the block. The sign is tested before the cast to size_t, which
            // would turn it into a huge offset.
            const ptrdiff_t rel = (ptrdiff_t)k - (ptrdiff_t)b.off;
            if (rel >= 0 && b.in_block((size_t)rel))
                continue;
            std::ostringstream m;
            m << "plane " << i << " written outside its block at byte " << rel << " from its start ("
              << (rel < 0 ? "before it" : (size_t)rel >= b.extent ? "after it" : "between rows") << ")";
            return m.str();
        }
    }
    return "";
}

std::string Layout::describe() const {
    std::ostringstream m;
    for (size_t i = 0; i < nplanes_; ++i) {
        const Buf &b = *bufs_[i];
        m << (i ? ", " : "") << "plane " << i << " " << b.w << "x" << b.h << " stride " << b.stride << " at "
          << (reinterpret_cast<uintptr_t>(b.block) % 64) << " mod 64";
    }
    return m.str();
}

std::string run_case(const SimdCase &c, uint32_t seed) {
    std::mt19937 rng(seed);
    Layout       layout;
    // Random appears twice because each build draws new values, strides and positions.
    const Fill   fills[] = {Fill::Random, Fill::Random, Fill::Extremes, Fill::AllLow, Fill::AllHigh};
    for (const Size &s : c.sizes())
        for (Fill fill : fills) {
            layout.build(c, s, fill, rng);
            // Describes the layout as it stands, so it must be called before the next build.
            auto where = [&](const std::string &what) {
                std::ostringstream m;
                m << c.name() << " at " << s.w << "x" << s.h << ", " << fill_name(fill) << " values: " << what
                  << " [" << layout.describe() << "]";
                return m.str();
            };
            // The scalar kernel is checked as well: had it changed an input, the SIMD kernel would
            // run on different data.
            const uint64_t want = c.scalar()(layout.call());
            std::string    err  = layout.check_untouched();
            if (!err.empty())
                return where("the scalar kernel: " + err);
            const auto expected = layout.outputs();
            layout.reset_outputs();
            const uint64_t got = c.simd()(layout.call());
            // Stray writes are reported ahead of wrong values, and the returned value is compared
            // last.
            err                = layout.check_untouched();
            if (err.empty())
                err = layout.compare_outputs(expected);
            if (err.empty() && got != want)
                err = "result " + std::to_string(got) + ", scalar " + std::to_string(want);
            if (!err.empty())
                return where(err);
        }
    return "";
}

std::vector<SimdCase> at_level(const std::vector<SimdCase> &table, Level level) {
    std::vector<SimdCase> rows;
    for (const auto &c : table)
        if (c.level() == level)
            rows.push_back(c);
    return rows;
}

namespace {
// A function-local static is built on first use, so SimdTable objects in other source files can
// register whatever order the static initializers run in.
std::vector<RegisteredTable> &tables() {
    static std::vector<RegisteredTable> t;
    return t;
}
} // namespace

SimdTable::SimdTable(const char *family, TableFn table) { tables().push_back({family, table}); }

const std::vector<RegisteredTable> &registered_tables() { return tables(); }

// Saves each slot's address with its current value. The cdef pointer is kept apart because the
// records do not list it.
KernelTableGuard::KernelTableGuard() {
    for (int setup : {ryx::RTCD_COMMON, ryx::RTCD_AOM})
        for (const auto &r : ryx::rtcd_records(setup)) saved_.emplace_back(r.ptr, *r.ptr);
    cdef_companion_ = ryx_cdef_filter_block_8wide_16bit.load();
}

KernelTableGuard::~KernelTableGuard() {
    // A slot that no set-up had filled when the guard was made was empty.
    std::map<void **, void *> was(saved_.begin(), saved_.end());
    // Walks the records as they are now, so slots recorded during the guard's lifetime are reset
    // too. A slot listed by both set-ups is simply written twice with the same value.
    for (int setup : {ryx::RTCD_COMMON, ryx::RTCD_AOM})
        for (const auto &r : ryx::rtcd_records(setup)) {
            const auto it = was.find(r.ptr);
            *r.ptr        = it == was.end() ? nullptr : it->second;
        }
    // The one pointer that a set-up fills without a record of its own.
    ryx_cdef_filter_block_8wide_16bit.store(cdef_companion_);
}

} // namespace simd_test
