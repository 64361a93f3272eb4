/* The sub-pixel variance strip kernels (4, 8 and 16 wide, with their
 * averaging forms) against a plain transcription of the two-pass bilinear
 * filter: every offset pair, every height they serve, random blocks and 255
 * against 0 both ways. Each block ends at an inaccessible page (or starts 8
 * or 1 bytes past a 16-byte boundary, as the source picture's blocks do),
 * so that a read beyond the rows the filter needs faults; the plain forms
 * are called as any C caller calls them: callee-saved registers kept, dirty
 * upper halves in the 32-bit offsets and height. */
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <random>
#include <string>

#include "dsp/variance.h"
#include "gtest/gtest.h"
#include "kernels/simd_harness.h"

extern "C" uint32_t ryx_abi_checked_call(const void *fn, const uint64_t args[8], uint64_t *result);

namespace {

constexpr uint64_t kDirty = 0xA5A5A5A500000000ull;

/* Pages followed by an inaccessible one. */
class GuardedBuffer {
  public:
    explicit GuardedBuffer(size_t bytes) {
        page_  = (size_t)sysconf(_SC_PAGESIZE);
        size_  = (bytes + page_ - 1) / page_ * page_;
        void *m = mmap(nullptr, size_ + page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base_  = m == MAP_FAILED ? nullptr : (uint8_t *)m;
        if (base_)
            mprotect(base_ + size_, page_, PROT_NONE);
    }
    ~GuardedBuffer() {
        if (base_)
            munmap(base_, size_ + page_);
    }
    GuardedBuffer(const GuardedBuffer &)            = delete;
    GuardedBuffer &operator=(const GuardedBuffer &) = delete;
    bool ok() const { return base_ != nullptr; }

    /* A block of `rows` rows of `len` bytes at `stride` (either sign): its
     * last byte the last before the guard page (lead < 0), or its first row
     * at lead mod 16 as close to the guard as that allows. Returns row 0. */
    uint8_t *place(int rows, int len, ptrdiff_t stride, int lead) {
        const ptrdiff_t span = (ptrdiff_t)(rows - 1) * (stride < 0 ? -stride : stride) + len;
        uint8_t        *low  = base_ + size_ - span;
        if (lead >= 0) {
            // Row 0 at lead mod 16: move down the block by at most 15 bytes.
            uint8_t *row0 = stride < 0 ? low + (ptrdiff_t)(rows - 1) * -stride : low;
            low -= ((uintptr_t)row0 - (uintptr_t)lead) & 15;
        }
        return stride < 0 ? low + (ptrdiff_t)(rows - 1) * -stride : low;
    }

  private:
    uint8_t *base_ = nullptr;
    size_t   size_ = 0, page_ = 0;
};

/* The two passes of the bilinear filter, (a (128 - 16k) + b 16k + 64) >> 7,
 * the horizontal one on h + 1 rows, then the differences against ref. */
int32_t filtered_sums(const uint8_t *src, ptrdiff_t ss, int x, int y, const uint8_t *ref, ptrdiff_t rs,
                      const uint8_t *sec, ptrdiff_t cs, int w, int h, uint32_t *sse) {
    auto tap = [](int a, int b, int k) { return (a * (128 - 16 * k) + b * 16 * k + 64) >> 7; };
    int  across[65][16];
    for (int r = 0; r < h + (y ? 1 : 0); ++r)
        for (int c = 0; c < w; ++c)
            across[r][c] = tap(src[r * ss + c], x ? src[r * ss + c + 1] : 0, x);
    int32_t  sum = 0;
    uint32_t sq  = 0;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            int f = tap(across[r][c], y ? across[r + 1][c] : 0, y);
            if (sec)
                f = (f + sec[r * cs + c] + 1) >> 1;
            const int d = f - ref[r * rs + c];
            sum += d;
            sq += (uint32_t)(d * d);
        }
    *sse = sq;
    return sum;
}

struct Strip {
    const char         *name;
    int                 width;
    simd_test::Level    level;
    RyxSubpelStripFn    plain;
    RyxSubpelAvgStripFn avg;
};

class SubpelStripTest : public ::testing::TestWithParam<Strip> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SubpelStripTest);

TEST_P(SubpelStripTest, MatchesTheFilteredSumsAtEveryOffsetAndHeight) {
    const Strip &k = GetParam();
    if (!simd_test::cpu_has_level(k.level))
        GTEST_SKIP() << "the processor lacks " << simd_test::level_name(k.level);
    const int     w = k.width, max_h = 64, min_h = w == 16 ? 1 : 2, step = w == 16 ? 1 : 2;
    GuardedBuffer src_mem((max_h + 1) * (w + 40) + 64), ref_mem(max_h * (w + 40) + 64), sec_mem(max_h * (w + 40) + 64);
    ASSERT_TRUE(src_mem.ok() && ref_mem.ok() && sec_mem.ok());
    // Fills of (src, ref, sec): random, then each end of the range against
    // the other (the difference sums and squares at their largest).
    const struct {
        int src_lo, src_hi, ref_lo, ref_hi, sec_lo, sec_hi;
    } fills[] = {{0, 255, 0, 255, 0, 255}, {255, 255, 0, 0, 255, 255}, {0, 0, 255, 255, 0, 0}};
    // Where the blocks sit: against the guard page, 8 or 1 past a 16-byte
    // boundary, or upside down (negative strides).
    const struct {
        int lead, sign;
    } places[] = {{-1, 1}, {8, 1}, {1, 1}, {-1, -1}};
    std::mt19937 rng(91);
    for (int h = min_h; h <= max_h; h += step)
        for (int pair = 0; pair < 64; ++pair) {
            const int x = pair % 8, y = pair / 8;
            const int fill_i = (h + pair) % 3, place_i = (h / step + pair) % 4;
            const auto &f = fills[fill_i];
            const auto &p = places[place_i];
            // The rows and columns the filter needs, no more.
            const int       src_rows = h + (y ? 1 : 0), src_len = w + (x ? 1 : 0);
            const ptrdiff_t ss = p.sign * (ptrdiff_t)(src_len + rng() % 24), rs = p.sign * (ptrdiff_t)(w + rng() % 24),
                            cs = p.sign * (ptrdiff_t)(w + rng() % 24);
            uint8_t *src = src_mem.place(src_rows, src_len, ss, p.lead);
            uint8_t *ref = ref_mem.place(h, w, rs, p.lead);
            uint8_t *sec = sec_mem.place(h, w, cs, p.lead);
            std::uniform_int_distribution<int> ds(f.src_lo, f.src_hi), dr(f.ref_lo, f.ref_hi), dc(f.sec_lo, f.sec_hi);
            for (int r = 0; r < src_rows; ++r)
                for (int c = 0; c < src_len; ++c) src[r * ss + c] = (uint8_t)ds(rng);
            for (int r = 0; r < h; ++r)
                for (int c = 0; c < w; ++c) {
                    ref[r * rs + c] = (uint8_t)dr(rng);
                    sec[r * cs + c] = (uint8_t)dc(rng);
                }
            const std::string where = "h " + std::to_string(h) + " offsets (" + std::to_string(x) + ", " +
                                      std::to_string(y) + ") fill " + std::to_string(fill_i) + " place " +
                                      std::to_string(place_i);

            uint32_t       want_sse;
            const int32_t  want = filtered_sums(src, ss, x, y, ref, rs, nullptr, 0, w, h, &want_sse);
            uint32_t       sse  = 0;
            const uint64_t args[8] = {(uint64_t)(uintptr_t)src, (uint64_t)ss, kDirty | (uint32_t)x,
                                      kDirty | (uint32_t)y,     (uint64_t)(uintptr_t)ref, (uint64_t)rs,
                                      kDirty | (uint32_t)h,     (uint64_t)(uintptr_t)&sse};
            uint64_t       got = 0;
            ASSERT_EQ(ryx_abi_checked_call((const void *)k.plain, args, &got), 0u) << where;
            ASSERT_EQ((int32_t)got, want) << where;
            ASSERT_EQ(sse, want_sse) << where;

            const int32_t want_avg = filtered_sums(src, ss, x, y, ref, rs, sec, cs, w, h, &want_sse);
            sse                    = 0;
            ASSERT_EQ(k.avg(src, ss, x, y, ref, rs, sec, cs, h, &sse), want_avg) << "averaging, " << where;
            ASSERT_EQ(sse, want_sse) << "averaging, " << where;
        }
}

std::string strip_name(const ::testing::TestParamInfo<Strip> &info) { return info.param.name; }

#define RYX_STRIP(w, level, LEVEL)                                                                              \
    Strip {                                                                                                    \
        "w" #w, w, simd_test::Level::LEVEL, ryx_aom_sub_pixel_variance_w##w##_##level,                         \
            ryx_aom_sub_pixel_avg_variance_w##w##_##level                                                      \
    }
const Strip kSse2[]  = {RYX_STRIP(4, sse2, SSE2), RYX_STRIP(8, sse2, SSE2), RYX_STRIP(16, sse2, SSE2)};
const Strip kSsse3[] = {RYX_STRIP(4, ssse3, SSSE3), RYX_STRIP(8, ssse3, SSSE3), RYX_STRIP(16, ssse3, SSSE3)};
#undef RYX_STRIP
INSTANTIATE_TEST_SUITE_P(SSE2, SubpelStripTest, ::testing::ValuesIn(kSse2), strip_name);
INSTANTIATE_TEST_SUITE_P(SSSE3, SubpelStripTest, ::testing::ValuesIn(kSsse3), strip_name);

} // namespace
