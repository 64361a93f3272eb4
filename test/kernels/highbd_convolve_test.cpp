/*
 * The 16-bit sample sub-pixel convolutions' SIMD kernels: the harness table
 * at each level, and through the kernel pointers the calls the vector paths
 * hand to the scalar kernels, every phase pair, the extreme sums of the
 * sharp filter at 12 bits, and compound pairs whose halves come from
 * different kernels.
 */
#include <string.h>

#include <string>
#include <vector>

#include "dsp/cpu_flags.h"
#include "dsp/rtcd.h"
#include "gtest/gtest.h"
#include "kernels/convolve_table.h"
#include "kernels/highbd_convolve_table.h"
#include "kernels/simd_suite.h"
#include "prediction/convolve.h"
#include "support/test_buffer_utils.h"

namespace {

using convolve_test::filters;
using highbd_convolve_test::params;

RYX_SIMD_SUITE(HighbdConvolve, SSSE3, highbd_convolve_table);
RYX_SIMD_SUITE(HighbdConvolve, SSE4_1, highbd_convolve_table);
RYX_SIMD_SUITE(HighbdConvolve, AVX2, highbd_convolve_table);

/* A padded source (3 before, 4 after the block) of bd-bit samples. */
struct Source {
    static constexpr int  kStride = 160;
    std::vector<uint16_t> data    = std::vector<uint16_t>((size_t)kStride * kStride);
    const uint16_t       *block() const { return data.data() + 3 * kStride + 3; }
    void                  fill_random(int bd) {
        for (auto &v : data) v = (uint16_t)(ryx_test_rand() & ((1u << bd) - 1));
    }
};

constexpr uint16_t kCanary = 0xA55A;

struct Pointer {
    const char *name;
    RYX_KERNEL(HighbdConvolveFn) *ptr;
    HighbdConvolveFn scalar;
    bool             compound;
};
const Pointer kPointers[] = {
    {"ryx_av1_highbd_convolve_2d_sr", &ryx_av1_highbd_convolve_2d_sr, ryx_av1_highbd_convolve_2d_sr_c, false},
    {"ryx_av1_highbd_convolve_x_sr", &ryx_av1_highbd_convolve_x_sr, ryx_av1_highbd_convolve_x_sr_c, false},
    {"ryx_av1_highbd_convolve_y_sr", &ryx_av1_highbd_convolve_y_sr, ryx_av1_highbd_convolve_y_sr_c, false},
    {"ryx_av1_highbd_convolve_2d_copy_sr", &ryx_av1_highbd_convolve_2d_copy_sr, ryx_av1_highbd_convolve_2d_copy_sr_c,
     false},
    {"ryx_av1_highbd_jnt_convolve_2d", &ryx_av1_highbd_jnt_convolve_2d, ryx_av1_highbd_jnt_convolve_2d_c, true},
    {"ryx_av1_highbd_jnt_convolve_x", &ryx_av1_highbd_jnt_convolve_x, ryx_av1_highbd_jnt_convolve_x_c, true},
    {"ryx_av1_highbd_jnt_convolve_y", &ryx_av1_highbd_jnt_convolve_y, ryx_av1_highbd_jnt_convolve_y_c, true},
    {"ryx_av1_highbd_jnt_convolve_2d_copy", &ryx_av1_highbd_jnt_convolve_2d_copy,
     ryx_av1_highbd_jnt_convolve_2d_copy_c, true},
};

/* The pointers filled for the processor, restored afterwards. */
class HighbdConvolvePointers : public ::testing::Test {
  protected:
    void SetUp() override {
        guard_ = new simd_test::KernelTableGuard;
        setup_common_dsp_rtcd(get_cpu_flags_to_use());
    }
    void TearDown() override { delete guard_; }

    /* Destination and compound buffer of one call, guard columns and rows
     * included (canary-filled before the call). */
    struct Result {
        std::vector<uint16_t> dst, buf;
        bool operator==(const Result &o) const { return dst == o.dst && buf == o.buf; }
    };
    static constexpr int kDstStride = 150, kBufStride = 140;
    /* do_average -1: single reference. */
    Result run(HighbdConvolveFn fn, const uint16_t *src, int w, int h, const InterpFilterParams *fx,
               const InterpFilterParams *fy, int px, int py, int do_average, int weight_pair, int bd,
               const std::vector<uint16_t> *first = nullptr, int dst_offset = 1) {
        Result r;
        r.dst.assign((size_t)kDstStride * (h + 2), kCanary);
        r.buf = first ? *first : std::vector<uint16_t>((size_t)kBufStride * (h + 2), kCanary);
        const ConvolveParams cp = params(bd, 1, r.buf.data() + kBufStride + 1, kBufStride, do_average, weight_pair);
        const ConvolveParams sp = params(bd, 0, nullptr, 0, 0, -1);
        fn(src, Source::kStride, r.dst.data() + kDstStride + dst_offset, kDstStride, w, h, fx, fy, px, py,
           do_average >= 0 ? &cp : &sp, bd);
        return r;
    }
    simd_test::KernelTableGuard *guard_ = nullptr;
};

/* Calls the vector paths do not serve (widths 6, 12, 24 and 48, a bit depth
 * of 9, a 3-wide copy) and the narrowest ones they do (width 2, the compound
 * copy included) give the scalar kernel's output through the pointers and
 * write nothing outside the block. */
TEST_F(HighbdConvolvePointers, UnservedCallsGiveTheScalarResult) {
    struct Case {
        int w, h, bd;
    };
    const Case cases[] = {{6, 4, 10}, {12, 6, 10}, {24, 8, 12}, {48, 4, 10}, {3, 5, 10}, {16, 16, 9},
                          {2, 7, 10}, {2, 1, 12}, {128, 1, 12}, {64, 63, 10}, {20, 20, 8}};
    const InterpFilterParams *f = &interp_filter_params_list[EIGHTTAP_SHARP];
    for (const Case &c : cases) {
        Source src;
        src.fill_random(c.bd);
        for (const Pointer &p : kPointers)
            for (int mode = p.compound ? 0 : -1; mode <= (p.compound ? 2 : -1); ++mode) {
                SCOPED_TRACE(std::string(p.name) + " " + std::to_string(c.w) + "x" + std::to_string(c.h) + " bd " +
                             std::to_string(c.bd) + " mode " + std::to_string(mode));
                const int   avg = mode < 0 ? -1 : mode > 0, wp = mode == 2 ? 5 : -1;
                const auto  first = run(p.scalar, src.block(), c.w, c.h, f, f, 5, 11, 0, -1, c.bd).buf;
                const auto *seed  = mode > 0 ? &first : nullptr;
                EXPECT_TRUE(run(*p.ptr, src.block(), c.w, c.h, f, f, 5, 11, avg, wp, c.bd, seed) ==
                            run(p.scalar, src.block(), c.w, c.h, f, f, 5, 11, avg, wp, c.bd, seed));
            }
    }
}

/* Every phase pair of every table at 16x8 and 4x4 and 10 bits, through the
 * pointers, with a destination at an odd offset. */
TEST_F(HighbdConvolvePointers, EveryPhasePairMatchesTheScalarKernel) {
    Source src;
    src.fill_random(10);
    for (const Pointer &p : kPointers)
        for (const auto &f : filters())
            for (int size : {16, 4})
                for (int py = 0; py < 16; ++py)
                    for (int px = 0; px < 16; ++px) {
                        SCOPED_TRACE(std::string(p.name) + " " + f.name + " " + std::to_string(size) + " phases " +
                                     std::to_string(px) + "," + std::to_string(py));
                        for (int mode = p.compound ? 0 : -1; mode <= (p.compound ? 2 : -1); ++mode) {
                            const int   avg = mode < 0 ? -1 : mode > 0, wp = mode == 2 ? (px + py) & 7 : -1;
                            const auto  first = run(p.scalar, src.block() + 1, size, size / 2, f.params, f.params,
                                                    15 - px, 15 - py, 0, -1, 10).buf;
                            const auto *seed  = mode > 0 ? &first : nullptr;
                            ASSERT_TRUE(run(*p.ptr, src.block(), size, size / 2, f.params, f.params, px, py, avg, wp,
                                            10, seed, 3) == run(p.scalar, src.block(), size, size / 2, f.params,
                                                                f.params, px, py, avg, wp, 10, seed, 3));
                        }
                    }
}

/* The sharp filter at phase 8 on 0/max samples set by the signs of its taps
 * (rows too, so the 2-D sums peak), at each bit depth: every kernel equals
 * its scalar kernel at its extreme sums, and the pixels reach 0 and max. */
TEST_F(HighbdConvolvePointers, SharpFilterExtremesAreExact) {
    const InterpFilterParams *sharp = &interp_filter_params_list[EIGHTTAP_SHARP];
    const int16_t            *taps  = filter_kernel_of_phase(sharp, 8);
    for (int bd : {8, 10, 12})
        for (int sign : {1, -1}) {
            const uint16_t max = (uint16_t)((1 << bd) - 1);
            Source         src;
            for (int r = 0; r < Source::kStride; ++r)
                for (int c = 0; c < Source::kStride; ++c)
                    src.data[(size_t)r * Source::kStride + c] = sign * taps[c % 8] * taps[r % 8] > 0 ? max : 0;
            for (const Pointer &p : kPointers)
                for (int mode = p.compound ? 0 : -1; mode <= (p.compound ? 2 : -1); ++mode) {
                    SCOPED_TRACE(std::string(p.name) + " bd " + std::to_string(bd) + " sign " + std::to_string(sign) +
                                 " mode " + std::to_string(mode));
                    const int   avg = mode < 0 ? -1 : mode > 0, wp = mode == 2 ? 0 : -1;
                    const auto  first = run(p.scalar, src.block(), 32, 16, sharp, sharp, 8, 8, 0, -1, bd).buf;
                    const auto *seed  = mode > 0 ? &first : nullptr;
                    EXPECT_TRUE(run(*p.ptr, src.block(), 32, 16, sharp, sharp, 8, 8, avg, wp, bd, seed) ==
                                run(p.scalar, src.block(), 32, 16, sharp, sharp, 8, 8, avg, wp, bd, seed));
                }
            const auto x_px = run(ryx_av1_highbd_convolve_x_sr, src.block(), 8, 2, sharp, sharp, 8, 0, -1, -1, bd);
            const auto d2   = run(ryx_av1_highbd_convolve_2d_sr, src.block(), 8, 2, sharp, sharp, 8, 8, -1, -1, bd);
            EXPECT_EQ(x_px.dst[kDstStride + 1], sign > 0 ? max : 0);
            EXPECT_EQ(d2.dst[kDstStride + 1], sign > 0 ? max : 0);
        }
}

/* A first prediction stored by any compound kernel (pointer or scalar),
 * combined by any other, gives the scalar kernels' pixels. */
TEST_F(HighbdConvolvePointers, CompoundHalvesMixAcrossKernels) {
    for (int bd : {10, 12}) {
        Source src;
        src.fill_random(bd);
        const InterpFilterParams *f = &interp_filter_params_list[EIGHTTAP_SMOOTH];
        for (int size : {4, 8, 32})
            for (const Pointer &a : kPointers)
                for (const Pointer &b : kPointers) {
                    if (!a.compound || !b.compound)
                        continue;
                    for (int wp = -1; wp < 8; wp += 3) {
                        SCOPED_TRACE(std::string(a.name) + " then " + b.name + " bd " + std::to_string(bd) +
                                     " weights " + std::to_string(wp));
                        const auto first = run(*a.ptr, src.block(), size, size, f, f, 3, 9, 0, -1, bd).buf;
                        ASSERT_EQ(first, run(a.scalar, src.block(), size, size, f, f, 3, 9, 0, -1, bd).buf);
                        EXPECT_TRUE(run(*b.ptr, src.block() + 7, size, size, f, f, 12, 6, 1, wp, bd, &first) ==
                                    run(b.scalar, src.block() + 7, size, size, f, f, 12, 6, 1, wp, bd, &first));
                    }
                }
    }
}

} // namespace
