/* The SSE4.1 and AVX2 CDEF kernels against the scalar kernels: block filter
 * outputs for every block type, direction, coefficient shift and row step,
 * strengths and dampings drawn, on random, flat, striped and extreme blocks
 * and blocks next to unavailable borders; directions and variances of
 * random and extreme blocks. */
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "dsp/cpu_flags.h"
#include "dsp/rtcd.h"
#include "filters/cdef.h"
#include "gtest/gtest.h"
#include "kernels/cdef_table.h"
#include "kernels/simd_harness.h"
#include "kernels/simd_suite.h"
#include "support/test_buffer_utils.h"

namespace {

RYX_SIMD_SUITE(Cdef, SSE4_1, cdef_table);
RYX_SIMD_SUITE(Cdef, AVX2, cdef_table);
RYX_SIMD_SUITE(Cdef, AVX512, cdef_table);

using FilterFn = int32_t (*)(uint8_t *, uint16_t *, int32_t, const uint16_t *, int32_t, int32_t, int32_t, int32_t,
                             int32_t, int32_t, int32_t, uint8_t);
using DirFn    = int32_t (*)(const uint16_t *, int32_t, int32_t *, int32_t);
using DualFn   = void (*)(const uint16_t *, const uint16_t *, int32_t, int32_t *, int32_t *, int32_t, uint8_t *,
                        uint8_t *);

enum class Pattern { Random, Flat, Stripes, Extremes, BorderAbove, BorderLeft, BorderBelowRight };
// check_filter loops over this list, not over the enum, so a pattern added to the enum is tested
// only once it is listed here too. Failure messages print the enum's number: 0 is Random, 6 is
// BorderBelowRight.
const Pattern kPatterns[] = {Pattern::Random,   Pattern::Flat,        Pattern::Stripes,         Pattern::Extremes,
                             Pattern::BorderAbove, Pattern::BorderLeft, Pattern::BorderBelowRight};

constexpr int32_t kTop = 3, kLeft = 8, kRows = 16; // the block at (kTop, kLeft) of a 16-row work area

/* A work area of samples of `bits` bits around a block of w x h; borders
 * marked unavailable at the block's own edges. */
void fill_work(std::vector<uint16_t> &work, Pattern pattern, int32_t bits, int32_t w, int32_t h, std::mt19937 &rng) {
    const int32_t max = (1 << bits) - 1;
    work.assign(CDEF_BSTRIDE * kRows, 0);
    const int32_t base = (int32_t)(rng() % (max + 1));
    for (int32_t y = 0; y < kRows; ++y)
        for (int32_t x = 0; x < CDEF_BSTRIDE; ++x) {
            uint16_t &v = work[y * CDEF_BSTRIDE + x];
            switch (pattern) {
            case Pattern::Flat: v = (uint16_t)base; break;
            // Stripes two samples wide: in row 0, columns 0 and 1 are 0, columns 2 and 3 are max.
            // Lower rows are shifted by y or 2y, drawn for each sample.
            case Pattern::Stripes: v = (uint16_t)(((x + y * (int32_t)(rng() % 2 + 1)) / 2) % 2 ? max : 0); break;
            case Pattern::Extremes: v = (uint16_t)(rng() % 2 ? max : 0); break;
            default: {
                // Random around a level, so that the taps fall inside and outside the thresholds.
                const int32_t spread = 1 << (rng() % (bits + 1));
                // The offset lies between -spread and spread, and the clamp keeps the sample
                // within its bits: base 2 with spread 4 gives -2 to 6 and so 0 to 6. With spreads
                // from 1 to 2^bits some blocks are nearly flat and others can cover the whole
                // range.
                v = (uint16_t)std::min(max, std::max(0, base + (int32_t)(rng() % (2 * spread + 1)) - spread));
            }
            }
        }
    // The marking is a second pass over finished samples, so it simply overwrites them. The border
    // conditions stop at the block's edges: for an 8x8 block BorderBelowRight marks rows from 11
    // and columns from 16, and the block itself keeps its samples.
    for (int32_t y = 0; y < kRows; ++y)
        for (int32_t x = 0; x < CDEF_BSTRIDE; ++x) {
            const bool off = (pattern == Pattern::BorderAbove && y < kTop) ||
                (pattern == Pattern::BorderLeft && x < kLeft) ||
                (pattern == Pattern::BorderBelowRight && (y >= kTop + h || x >= kLeft + w));
            if (off)
                work[y * CDEF_BSTRIDE + x] = CDEF_VERY_LARGE;
        }
    // Single marks at random places, the block's own samples included, so that taps can also meet
    // unavailable samples that do not form a whole border. Places can repeat, so there may be
    // fewer than six.
    if (pattern == Pattern::Random)
        for (int32_t n = 0; n < 6; ++n) work[(rng() % kRows) * CDEF_BSTRIDE + rng() % CDEF_BSTRIDE] = CDEF_VERY_LARGE;
}

void check_filter(FilterFn simd, const char *level) {
    simd_test::KernelTableGuard guard;
    // The scalar filter takes its logarithm through the kernel table, so the table must be set up
    // before the first filter call.
    setup_common_dsp_rtcd(get_cpu_flags_to_use());
    std::mt19937          rng((uint32_t)ryx_test_rand());
    std::vector<uint16_t> work;
    const int32_t         dstride = 24;
    for (int32_t bsize = 0; bsize < 4; ++bsize) {
        const int32_t w = bsize & 2 ? 8 : 4, h = bsize & 1 ? 8 : 4;
        // The coefficient shift is also the number of bits beyond 8: shift 2 goes with 10-bit
        // samples, and strengths and dampings are raised by it too.
        for (int32_t cs = 0; cs <= 4; ++cs)
            for (Pattern pattern : kPatterns)
                for (int32_t dir = 0; dir < 8; ++dir)
                    for (int32_t draw = 0; draw < 6; ++draw) {
                        fill_work(work, pattern, 8 + cs, w, h, rng);
                        const uint16_t *in  = work.data() + kTop * CDEF_BSTRIDE + kLeft;
                        // Every strength, damping and step the encoder gives, and beyond.
                        const int32_t pri = (int32_t)(rng() % 16) << cs, sec = (int32_t)(rng() % 5) << cs;
                        const int32_t pd = (int32_t)(rng() % 4) + 3 + cs, sd = (int32_t)(rng() % 4) + 3 + cs;
                        // Of the six draws two take step 1, two take step 2, and the last two a
                        // step from 3 to 8, which may equal or exceed the block's height.
                        const uint8_t step = (uint8_t)(draw < 2 ? 1 : draw < 4 ? 2 : 3 + rng() % 6);
                        // Output in bytes is tried only at shift 0, where samples fit in 8 bits;
                        // at other shifts the loop runs once, for 16-bit output.
                        for (int32_t eight = 0; eight < (cs == 0 ? 2 : 1); ++eight) {
                            std::vector<uint16_t> d16[2];
                            std::vector<uint8_t>  d8[2];
                            int32_t               rows[2];
                            for (int32_t k = 0; k < 2; ++k) {
                                // Ten rows of 24 around an output that starts at row 1, column 2,
                                // so an 8x8 block leaves a margin on all four sides. The fill
                                // pattern lets the full comparison catch a write by one kernel
                                // alone outside the block or in a row that the step skips.
                                d16[k].assign(dstride * 10, 0xA5A5);
                                d8[k].assign(dstride * 10, 0xA5);
                                const FilterFn f = k ? simd : ryx_cdef_filter_block_c;
                                // Exactly one destination is non-null and decides the output
                                // width. The buffer of the other width keeps its fill on both
                                // sides, so both comparisons below can run every time.
                                rows[k] = eight ? f(d8[k].data() + dstride + 2, nullptr, dstride, in, pri, sec, dir, pd,
                                                    sd, bsize, cs, step)
                                                : f(nullptr, d16[k].data() + dstride + 2, dstride, in, pri, sec, dir,
                                                    pd, sd, bsize, cs, step);
                            }
                            const std::string where = std::string(level) + " block " + std::to_string(bsize) +
                                " shift " + std::to_string(cs) + " pattern " + std::to_string((int)pattern) +
                                " dir " + std::to_string(dir) + " pri " + std::to_string(pri) + " sec " +
                                std::to_string(sec) + " damping " + std::to_string(pd) + "/" + std::to_string(sd) +
                                " step " + std::to_string(step) + (eight ? " 8-bit" : " 16-bit");
                            ASSERT_EQ(rows[0], rows[1]) << where;
                            ASSERT_EQ(d16[0], d16[1]) << where;
                            ASSERT_EQ(d8[0], d8[1]) << where;
                        }
                    }
    }
}

TEST(CdefFilterBlockSSE4_1, MatchesScalarEveryBlockDirectionShiftAndStep) {
    // The kernel is called directly, not through the table, so the processor must be asked first:
    // an unsupported instruction would end the whole test program.
    if (!simd_test::cpu_has_level(simd_test::Level::SSE4_1))
        GTEST_SKIP();
    check_filter(ryx_cdef_filter_block_sse4_1, "SSE4.1");
}
TEST(CdefFilterBlockAVX2, MatchesScalarEveryBlockDirectionShiftAndStep) {
    if (!simd_test::cpu_has_level(simd_test::Level::AVX2))
        GTEST_SKIP();
    check_filter(ryx_cdef_filter_block_avx2, "AVX2");
}

/* Directions and variances of 8x8 blocks: random, all samples 0 (every
 * reduced sample -128), all at the maximum, flat, stripes in each direction. */
void check_find_dir(DirFn single, DualFn dual, const char *level) {
    std::mt19937 rng((uint32_t)ryx_test_rand());
    for (int32_t cs = 0; cs <= 4; ++cs)
        for (int32_t kind = 0; kind < 8; ++kind)
            for (int32_t draw = 0; draw < 40; ++draw) {
                // The same as 2^(8 + cs) - 1: at shift 2, 1020 | 3 is 1023.
                const int32_t         max = (255 << cs) | ((1 << cs) - 1);
                const int32_t         stride = 8 + (int32_t)(rng() % 9);
                std::vector<uint16_t> img(stride * 8 * 2);
                const int32_t         slope = (int32_t)(rng() % 5) - 2;
                // The second block lies directly below the first, stride * 8 samples on, and both
                // follow the same kind and slope.
                for (int32_t n = 0; n < 2; ++n)
                    for (int32_t i = 0; i < 8; ++i)
                        for (int32_t j = 0; j < 8; ++j) {
                            int32_t v;
                            switch (kind) {
                            case 0: v = (int32_t)(rng() % (max + 1)); break;
                            case 1: v = 0; break;
                            case 2: v = max; break;
                            case 3: v = draw * 6 << cs; break;
                            // Bands two samples thick. With slope 0, rows 0 and 1 are 0 and rows 2
                            // and 3 are max; other slopes tilt them. A negative sum works too, as
                            // the mask reads its two's complement bits: -1 & 2 is 2.
                            case 4: v = ((i + slope * j) & 2) ? max : 0; break;
                            case 5: v = ((j + slope * i) & 1) ? max : 0; break;
                            // Half pattern, half noise: in row 0 columns 0 and 1 are max and
                            // columns 2 and 3 random, and each further row moves this by two
                            // columns.
                            case 6: v = ((2 * i + j) & 3) < 2 ? max : (int32_t)(rng() % (max + 1)); break;
                            default: v = (rng() % 2) ? max : 0; break;
                            }
                            img[n * stride * 8 + i * stride + j] = (uint16_t)std::min(v, max);
                        }
                const uint16_t *a = img.data(), *b = img.data() + stride * 8;
                int32_t         var_c[2], var_s[2];
                // The single kernels see only the first block. Their results must be compared
                // before the dual calls, which write the same variance slots again.
                const int32_t   dir_c = ryx_aom_cdef_find_dir_c(a, stride, &var_c[0], cs);
                const int32_t   dir_s = single(a, stride, &var_s[0], cs);
                const std::string where = std::string(level) + " shift " + std::to_string(cs) + " kind " +
                    std::to_string(kind) + " draw " + std::to_string(draw);
                ASSERT_EQ(dir_c, dir_s) << where;
                ASSERT_EQ(var_c[0], var_s[0]) << where;
                uint8_t d_c[2], d_s[2];
                ryx_aom_cdef_find_dir_dual_c(a, b, stride, &var_c[0], &var_c[1], cs, &d_c[0], &d_c[1]);
                dual(a, b, stride, &var_s[0], &var_s[1], cs, &d_s[0], &d_s[1]);
                for (int32_t k = 0; k < 2; ++k) {
                    ASSERT_EQ(d_c[k], d_s[k]) << where << " dual " << k;
                    ASSERT_EQ(var_c[k], var_s[k]) << where << " dual " << k;
                }
            }
}

TEST(CdefFindDirSSE4_1, MatchesScalarOnRandomAndExtremeBlocks) {
    if (!simd_test::cpu_has_level(simd_test::Level::SSE4_1))
        GTEST_SKIP();
    check_find_dir(ryx_aom_cdef_find_dir_sse4_1, ryx_aom_cdef_find_dir_dual_sse4_1, "SSE4.1");
}
TEST(CdefFindDirAVX2, MatchesScalarOnRandomAndExtremeBlocks) {
    if (!simd_test::cpu_has_level(simd_test::Level::AVX2))
        GTEST_SKIP();
    check_find_dir(ryx_aom_cdef_find_dir_avx2, ryx_aom_cdef_find_dir_dual_avx2, "AVX2");
}

/* Distortions of lists of blocks: every block type, row steps 1 to 5
 * (the encoder takes 1 and 2), random, extreme and equal samples, 8- and
 * 16-bit, coefficient shifts 0 to 4. */
template <class S, class Fn> void check_dist(Fn c_fn, Fn simd, const char *what) {
    std::mt19937  rng((uint32_t)ryx_test_rand());
    const int32_t sstride = 80;
    for (int32_t bsize = 0; bsize < 4; ++bsize) {
        const int32_t w = bsize & 2 ? 8 : 4, h = bsize & 1 ? 8 : 4;
        for (int32_t step = 1; step <= 5; ++step)
            for (int32_t fill = 0; fill < 4; ++fill)
                for (int32_t cs = 0; cs <= 4; ++cs) {
                    // The 16-bit kernels get samples of 8 + cs bits, except in fill 3, which takes
                    // the full 16 bits whatever the shift, for differences as large as the type
                    // allows. Bytes always have 8 bits.
                    const int32_t  bits = sizeof(S) == 1 ? 8 : (fill == 3 ? 16 : 8 + cs);
                    const uint32_t max  = (1u << bits) - 1;
                    auto           draw = [&]() -> S {
                        // Fill 1 picks 0 or max, fill 2 a constant third of max (85 for bytes),
                        // fills 0 and 3 any value; for bytes these two are alike.
                        return (S)(fill == 0 ? rng() & max : fill == 1 ? (rng() % 2) * max : fill == 2 ? max / 3 : rng() & max);
                    };
                    // Room for the farthest block a list entry can name: 8 block rows of h sample
                    // rows in the source, and 64 packed blocks of w x h in the filtered samples,
                    // one for each possible entry.
                    std::vector<S> src(sstride * 8 * h), filtered(64 * w * h);
                    for (S &v : src) v = draw();
                    for (S &v : filtered) v = fill == 2 ? (S)(max / 3) : draw();
                    CdefList list[64];
                    const int32_t count = (int32_t)(rng() % 65);
                    for (int32_t i = 0; i < count; ++i) {
                        list[i].by = (uint8_t)(rng() % 8);
                        // The limit of sstride / w block columns, 20 for a width of 4 and 10 for
                        // 8, keeps the block within a source row. Positions are drawn
                        // independently, so they come unsorted and may repeat.
                        list[i].bx = (uint8_t)(rng() % (sstride / w));
                    }
                    const uint64_t expect = c_fn(src.data(), sstride, filtered.data(), list, count, bsize, cs, (uint8_t)step);
                    const uint64_t got    = simd(src.data(), sstride, filtered.data(), list, count, bsize, cs, (uint8_t)step);
                    ASSERT_EQ(expect, got) << what << " block " << bsize << " step " << step << " fill " << fill
                                           << " shift " << cs << " count " << count;
                }
    }
}

TEST(CdefDistortionSSE4_1, MatchesScalarEveryBlockTypeAndRowStep) {
    if (!simd_test::cpu_has_level(simd_test::Level::SSE4_1))
        GTEST_SKIP();
    check_dist<uint8_t>(ryx_compute_cdef_dist_8bit_c, ryx_compute_cdef_dist_8bit_sse4_1, "8-bit");
    check_dist<uint16_t>(ryx_compute_cdef_dist_16bit_c, ryx_compute_cdef_dist_16bit_sse4_1, "16-bit");
}
TEST(CdefDistortionAVX2, MatchesScalarEveryBlockTypeAndRowStep) {
    if (!simd_test::cpu_has_level(simd_test::Level::AVX2))
        GTEST_SKIP();
    check_dist<uint8_t>(ryx_compute_cdef_dist_8bit_c, ryx_compute_cdef_dist_8bit_avx2, "8-bit");
    check_dist<uint16_t>(ryx_compute_cdef_dist_16bit_c, ryx_compute_cdef_dist_16bit_avx2, "16-bit");
}

/* The pair search: random and equal distortions (ties: the first pair in
 * raster order), ranges from empty ((0, 0): the empty total) to all 64
 * candidates, 0 to 8 pairs already chosen. */
using SearchFn = uint64_t (*)(int32_t *, int32_t *, int32_t, uint64_t **[2], int32_t, int32_t, int32_t);
void check_search_one_dual(SearchFn simd) {
    std::mt19937_64 rng((uint64_t)ryx_test_rand());
    for (int32_t run = 0; run < 400; ++run) {
        const int32_t sb_count = (int32_t)(rng() % 12);
        // The kinds take turns: values below 2^40, all 1000 so that every pair ties, 0 to 3 for
        // frequent ties, and values below 2^62, where one from each plane still adds up to less
        // than 2^63.
        const int32_t kind     = run % 4;
        std::vector<std::vector<uint64_t>> planes[2];
        std::vector<uint64_t *>            rows[2];
        for (int32_t p = 0; p < 2; ++p) {
            planes[p].assign(sb_count, std::vector<uint64_t>(CDEF_MAX_CANDIDATES));
            for (auto &block : planes[p])
                for (uint64_t &v : block)
                    v = kind == 0 ? rng() >> 24 : kind == 1 ? 1000 : kind == 2 ? rng() % 4 : rng() >> 2;
            // These pointers refer into planes, so planes must not be resized from here on.
            for (auto &block : planes[p]) rows[p].push_back(block.data());
        }
        uint64_t **mse[2] = {rows[0].data(), rows[1].data()};
        // Range bounds from 0 to 64. Every tenth run forces the empty range at 0; in the others a
        // swap puts the bounds in order, and equal draws give an empty range elsewhere.
        int32_t    start = (int32_t)(rng() % 65), end = (int32_t)(rng() % 65);
        if (run % 10 == 0)
            start = end = 0;
        else if (start > end)
            std::swap(start, end);
        const int32_t nb = (int32_t)(rng() % 9);
        int32_t       lev[2][2][CDEF_MAX_STRENGTHS + 1];
        for (int32_t j = 0; j <= CDEF_MAX_STRENGTHS; ++j) {
            // Both copies start with the same levels, the scalar kernel working on lev[0] and the
            // SIMD kernel on lev[1]. All entries are filled, also those from nb on, so the memcmp
            // below compares defined values and shows a difference in any of them.
            lev[0][0][j] = lev[1][0][j] = (int32_t)(rng() % 64);
            lev[0][1][j] = lev[1][1][j] = (int32_t)(rng() % 64);
        }
        const uint64_t want = ryx_search_one_dual_c(lev[0][0], lev[0][1], nb, mse, sb_count, start, end);
        const uint64_t got  = simd(lev[1][0], lev[1][1], nb, mse, sb_count, start, end);
        ASSERT_EQ(want, got) << "run " << run << " range " << start << ".." << end;
        // Equal totals alone would not prove the tie rule, since tied pairs give the same total;
        // the levels show which pair was chosen.
        ASSERT_EQ(0, memcmp(lev[0], lev[1], sizeof(lev[0]))) << "run " << run;
    }
}

TEST(CdefSearchOneDualAVX2, MatchesScalarPairsTiesAndEmptyRanges) {
    if (!simd_test::cpu_has_level(simd_test::Level::AVX2))
        GTEST_SKIP();
    check_search_one_dual(ryx_search_one_dual_avx2);
}
TEST(CdefSearchOneDualAVX512, MatchesScalarPairsTiesAndEmptyRanges) {
    if (!simd_test::cpu_has_level(simd_test::Level::AVX512))
        GTEST_SKIP();
    check_search_one_dual(ryx_search_one_dual_avx512);
}

/* Through the pointers at the highest level: a 4x4 block with row step 2
 * and an 8x4 block with step 4 give the scalar kernels' results. */
TEST(CdefStepsAVX2, UnusualRowStepsThroughThePointersEqualTheScalarKernels) {
    if (!simd_test::cpu_has_level(simd_test::Level::AVX2))
        GTEST_SKIP();
    simd_test::KernelTableGuard guard;
    setup_common_dsp_rtcd(get_cpu_flags_to_use());
    setup_aom_dsp_rtcd(get_cpu_flags_to_use());
    // Without these two checks the comparisons below could pit the scalar kernels against
    // themselves and pass without testing anything.
    ASSERT_NE(ryx_cdef_filter_block.load(), ryx_cdef_filter_block_c);
    ASSERT_NE(ryx_compute_cdef_dist_8bit.load(), ryx_compute_cdef_dist_8bit_c);
    std::mt19937          rng((uint32_t)ryx_test_rand());
    std::vector<uint16_t> work;
    for (const auto &bs : {std::make_pair(CDEF_BLOCK_4X4, 2), std::make_pair(CDEF_BLOCK_8X4, 4)}) {
        fill_work(work, Pattern::Random, 8, 8, 8, rng);
        const uint16_t *in = work.data() + kTop * CDEF_BSTRIDE + kLeft;
        uint8_t         out[2][16 * 10];
        memset(out, 0x5A, sizeof(out));
        EXPECT_EQ(ryx_cdef_filter_block_c(out[0] + 16, nullptr, 16, in, 6, 2, 5, 5, 4, bs.first, 0, (uint8_t)bs.second),
                  ryx_cdef_filter_block(out[1] + 16, nullptr, 16, in, 6, 2, 5, 5, 4, bs.first, 0, (uint8_t)bs.second));
        EXPECT_EQ(0, memcmp(out[0], out[1], sizeof(out[0]))) << "block " << bs.first;
        uint8_t src[16 * 8], filtered[4 * 64];
        for (uint8_t &v : src) v = (uint8_t)rng();
        for (uint8_t &v : filtered) v = (uint8_t)rng();
        const CdefList list[3] = {{0, 0}, {1, 1}, {0, 1}};
        EXPECT_EQ(ryx_compute_cdef_dist_8bit_c(src, 16, filtered, list, 3, bs.first, 0, (uint8_t)bs.second),
                  ryx_compute_cdef_dist_8bit(src, 16, filtered, list, 3, bs.first, 0, (uint8_t)bs.second));
    }
}

/* The companion of the block filter follows the level: set (to the AVX2
 * kernel or a higher one) exactly when the block filter holds its AVX2
 * kernel, and null again when a later set-up goes below AVX2. */
TEST(CdefCompanionAVX2, SetWithTheBlockFilterAndFollowsTheLevel) {
    if (!simd_test::cpu_has_level(simd_test::Level::AVX2))
        GTEST_SKIP();
    simd_test::KernelTableGuard guard;
    const uint64_t              all = get_cpu_flags_to_use();
    // Keeps the flags below the AVX2 bit: one less than a single bit is a mask of all lower ones,
    // as 16 - 1 is 15.
    const uint64_t below_avx2 = all & (uint64_t)(RYX_CPU_FLAGS_AVX2 - 1);
    // The order matters: the list leaves the AVX2 level twice and returns to it, so a companion
    // left over from an earlier set-up would be found. The fourth entry has AVX2 as its highest
    // flag, which is what selects the AVX2 companion on a processor that also has AVX-512.
    for (uint64_t flags : {all, (uint64_t)0, below_avx2, (uint64_t)(below_avx2 | RYX_CPU_FLAGS_AVX2), below_avx2, all}) {
        setup_common_dsp_rtcd(flags);
        const bool avx2 = ryx_cdef_filter_block.load() == ryx_cdef_filter_block_avx2;
        EXPECT_EQ(avx2, (flags & RYX_CPU_FLAGS_AVX2) != 0) << std::hex << flags;
        if (avx2)
            EXPECT_NE(ryx_cdef_filter_block_8wide_16bit.load(), nullptr) << std::hex << flags;
        else
            EXPECT_EQ(ryx_cdef_filter_block_8wide_16bit.load(), nullptr) << std::hex << flags;
        if (flags & RYX_CPU_FLAGS_AVX512F)
            EXPECT_EQ(ryx_cdef_filter_block_8wide_16bit.load(), ryx_cdef_filter_block_8wide_16bit_avx512);
        else if (flags & RYX_CPU_FLAGS_AVX2)
            EXPECT_EQ(ryx_cdef_filter_block_8wide_16bit.load(), ryx_cdef_filter_block_8wide_16bit_avx2);
    }
}

// A global, because the kernel pointer takes a plain function, which cannot carry state of its
// own.
int32_t g_wide_calls = 0;
void    counting_wide(const uint16_t *in, int32_t pri, int32_t sec, int32_t dir, int32_t pd, int32_t sd, int32_t cs,
                      uint16_t *dst, int32_t dstride, uint8_t height, uint8_t step) {
    ++g_wide_calls;
    ryx_cdef_filter_block_8wide_16bit_avx2(in, pri, sec, dir, pd, sd, cs, dst, dstride, height, step);
}

/* Through the pointer: 8x8 blocks with 16-bit output reach the companion
 * for the encoder's row steps 1 and 2 (step 4 and the other outputs stay in
 * the AVX2 kernel), and every result equals the scalar kernel's. */
TEST(CdefCompanionAVX2, EightByEightSixteenBitBlocksReachTheCompanion) {
    if (!simd_test::cpu_has_level(simd_test::Level::AVX2))
        GTEST_SKIP();
    simd_test::KernelTableGuard guard;
    setup_common_dsp_rtcd(get_cpu_flags_to_use());
    // Must follow the set-up, which assigns this pointer itself and would replace the counter.
    ryx_cdef_filter_block_8wide_16bit = counting_wide;
    std::mt19937          rng((uint32_t)ryx_test_rand());
    std::vector<uint16_t> work;
    for (int32_t bsize = 0; bsize < 4; ++bsize)
        for (int32_t eight = 0; eight < 2; ++eight)
            for (uint8_t step : {1, 2, 4}) {
                const int32_t w = bsize & 2 ? 8 : 4, h = bsize & 1 ? 8 : 4, cs = eight ? 0 : 2;
                fill_work(work, Pattern::Random, 8 + cs, w, h, rng);
                const uint16_t *in = work.data() + kTop * CDEF_BSTRIDE + kLeft;
                std::vector<uint16_t> d16[2];
                std::vector<uint8_t>  d8[2];
                const int32_t dir = (int32_t)(rng() % 8);
                g_wide_calls      = 0;
                for (int32_t k = 0; k < 2; ++k) {
                    d16[k].assign(16 * 10, 0x3C3C);
                    d8[k].assign(16 * 10, 0x3C);
                    const FilterFn f = k ? ryx_cdef_filter_block.load() : ryx_cdef_filter_block_c;
                    // Offset 17 is row 1, column 1 at stride 16. At shift 2 the strengths are 44
                    // and 8 and the dampings 7 and 6; at shift 0 they are 11 and 2, and 5 and 4.
                    f(eight ? d8[k].data() + 17 : nullptr, eight ? nullptr : d16[k].data() + 17, 16, in, 11 << cs,
                      2 << cs, dir, 5 + cs, 4 + cs, bsize, cs, step);
                }
                const bool reach = !eight && bsize == CDEF_BLOCK_8X8 && step != 4;
                EXPECT_EQ(g_wide_calls, reach ? 1 : 0) << "block " << bsize << " step " << (int)step;
                EXPECT_EQ(d16[0], d16[1]) << "block " << bsize << " step " << (int)step;
                EXPECT_EQ(d8[0], d8[1]) << "block " << bsize << " step " << (int)step;
            }
}

} // namespace
