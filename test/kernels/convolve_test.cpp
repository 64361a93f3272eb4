/*
 * The 8-bit sub-pixel convolutions' SIMD kernels: the harness table at each
 * level, and through the kernel pointers the calls the vector paths hand to
 * the scalar kernels, the extreme sums of the sharp filter, and compound
 * pairs whose two halves come from different kernels and levels, and the
 * tap classes: which table runs which pass, and each pass at its extremes.
 */
#include <string.h>

#include <string>
#include <vector>

#include "RyxAv1Enc.h"
#include "dsp/cpu_flags.h"
#include "dsp/rtcd.h"
#include "gtest/gtest.h"
#include "kernels/convolve_table.h"
#include "kernels/simd_suite.h"
#include "prediction/convolve.h"
#include "prediction/convolve_served.h"
#include "support/test_buffer_utils.h"

namespace {

using convolve_test::filters;
using convolve_test::params;

RYX_SIMD_SUITE(Convolve, SSE2, convolve_table);
RYX_SIMD_SUITE(Convolve, SSSE3, convolve_table);
RYX_SIMD_SUITE(Convolve, AVX2, convolve_table);
RYX_SIMD_SUITE(Convolve, AVX512, convolve_table);

/* A padded source (3 before, 4 after the block) and its block pointer. */
struct Source {
    static constexpr int kStride = 160;
    std::vector<uint8_t> data = std::vector<uint8_t>((size_t)kStride * kStride);
    const uint8_t       *block() const { return data.data() + 3 * kStride + 3; }
    void                 fill_random() {
        for (auto &v : data) v = (uint8_t)ryx_test_rand();
    }
};

constexpr uint8_t  kCanary  = 0x5A;
constexpr uint16_t kCanary16 = 0xA55A;

struct Pointer {
    const char *name;
    RYX_KERNEL(ConvolveFn) *ptr;
    ConvolveFn  scalar;
    bool        compound;
};
const Pointer kPointers[] = {
    {"ryx_av1_convolve_2d_sr", &ryx_av1_convolve_2d_sr, ryx_av1_convolve_2d_sr_c, false},
    {"ryx_av1_convolve_x_sr", &ryx_av1_convolve_x_sr, ryx_av1_convolve_x_sr_c, false},
    {"ryx_av1_convolve_y_sr", &ryx_av1_convolve_y_sr, ryx_av1_convolve_y_sr_c, false},
    {"ryx_av1_convolve_2d_copy_sr", &ryx_av1_convolve_2d_copy_sr, ryx_av1_convolve_2d_copy_sr_c, false},
    {"ryx_av1_jnt_convolve_2d", &ryx_av1_jnt_convolve_2d, ryx_av1_jnt_convolve_2d_c, true},
    {"ryx_av1_jnt_convolve_x", &ryx_av1_jnt_convolve_x, ryx_av1_jnt_convolve_x_c, true},
    {"ryx_av1_jnt_convolve_y", &ryx_av1_jnt_convolve_y, ryx_av1_jnt_convolve_y_c, true},
    {"ryx_av1_jnt_convolve_2d_copy", &ryx_av1_jnt_convolve_2d_copy, ryx_av1_jnt_convolve_2d_copy_c, true},
};

/* The pointers filled for the processor, restored afterwards. */
class ConvolvePointers : public ::testing::Test {
  protected:
    void SetUp() override {
        guard_ = new simd_test::KernelTableGuard;
        setup_common_dsp_rtcd(get_cpu_flags_to_use());
    }
    void TearDown() override { delete guard_; }

    /* Calls fn (pointer or scalar kernel) with fresh canary-filled outputs;
     * returns the destination and the compound buffer, guard columns and
     * rows included. */
    struct Result {
        std::vector<uint8_t>  dst;
        std::vector<uint16_t> buf;
        bool operator==(const Result &o) const { return dst == o.dst && buf == o.buf; }
    };
    static constexpr int kDstStride = 150, kBufStride = 140;
    Result run(ConvolveFn fn, const uint8_t *src, int w, int h, const InterpFilterParams *fx,
               const InterpFilterParams *fy, int px, int py, int do_average, int weight_pair,
               const std::vector<uint16_t> *first = nullptr, int dst_offset = 1) {
        Result r;
        r.dst.assign((size_t)kDstStride * (h + 2), kCanary);
        r.buf = first ? *first : std::vector<uint16_t>((size_t)kBufStride * (h + 2), kCanary16);
        const ConvolveParams cp = params(1, r.buf.data() + kBufStride + 1, kBufStride, do_average, weight_pair);
        ConvolveParams       sp = params(0, nullptr, 0, 0, -1);
        fn(src, Source::kStride, r.dst.data() + kDstStride + dst_offset, kDstStride, w, h, fx, fy, px, py,
           do_average >= 0 ? &cp : &sp);
        return r;
    }
    simd_test::KernelTableGuard *guard_ = nullptr;
};

/* Calls at the edges of the paths' widths (a 6-tap filter 4 wide, a 4-tap
 * one 16 wide or wider than 32, odd heights) and calls the vector paths do
 * not serve (widths 6, 12, 24, 48 and 96) give the scalar kernel's output
 * through the pointers, and write nothing outside the block. */
TEST_F(ConvolvePointers, UnservedCallsGiveTheScalarResult) {
    Source src;
    src.fill_random();
    const InterpFilterParams *six = &interp_filter_params_list[EIGHTTAP], *four = &interp_filter_params_short[0];
    struct Case {
        int                       w, h;
        const InterpFilterParams *f;
    };
    const Case cases[] = {{4, 4, six}, {4, 8, six}, {16, 4, four}, {16, 16, four}, {24, 8, six}, {24, 4, four},
                          {6, 4, six}, {12, 6, six}, {8, 1, six}, {16, 3, six}, {32, 5, four}, {2, 7, four},
                          {128, 1, six}, {64, 63, six}, {48, 4, six}, {96, 2, four}, {64, 5, four}};
    for (const Pointer &p : kPointers)
        for (const Case &c : cases)
            for (int mode = p.compound ? 0 : -1; mode <= (p.compound ? 2 : -1); ++mode) {
                SCOPED_TRACE(std::string(p.name) + " " + std::to_string(c.w) + "x" + std::to_string(c.h) + " mode " +
                             std::to_string(mode));
                const int  avg = mode < 0 ? -1 : mode > 0, wp = mode == 2 ? 3 : -1;
                const auto first = run(p.scalar, src.block(), c.w, c.h, c.f, c.f, 5, 11, 0, -1).buf;
                const auto *seed = mode > 0 ? &first : nullptr;
                EXPECT_TRUE(run(*p.ptr, src.block(), c.w, c.h, c.f, c.f, 5, 11, avg, wp, seed) ==
                            run(p.scalar, src.block(), c.w, c.h, c.f, c.f, 5, 11, avg, wp, seed));
            }
}

/* Every phase pair (phase 0 included) of every table at 16x16 and at 64x4
 * (the widest vectors' paths), through the pointers, with an unaligned
 * destination. */
TEST_F(ConvolvePointers, EveryPhasePairMatchesTheScalarKernel) {
    Source src;
    src.fill_random();
    struct Block {
        int w, h;
    };
    for (const Block b : {Block{16, 16}, Block{64, 4}})
    for (const Pointer &p : kPointers)
        for (const auto &f : filters())
            for (int py = 0; py < 16; ++py)
                for (int px = 0; px < 16; ++px) {
                    SCOPED_TRACE(std::string(p.name) + " " + f.name + " " + std::to_string(b.w) + "x" +
                                 std::to_string(b.h) + " phases " + std::to_string(px) + "," + std::to_string(py));
                    for (int mode = p.compound ? 0 : -1; mode <= (p.compound ? 2 : -1); ++mode) {
                        const int   avg = mode < 0 ? -1 : mode > 0, wp = mode == 2 ? (px + py) & 7 : -1;
                        const auto  first = run(p.scalar, src.block() + 1, b.w, b.h, f.params, f.params, 15 - px,
                                                15 - py, 0, -1).buf;
                        const auto *seed  = mode > 0 ? &first : nullptr;
                        ASSERT_TRUE(run(*p.ptr, src.block(), b.w, b.h, f.params, f.params, px, py, avg, wp, seed, 3) ==
                                    run(p.scalar, src.block(), b.w, b.h, f.params, f.params, px, py, avg, wp, seed, 3));
                    }
                }
}

/* The sharp filter at phase 8 on 0/255 samples set by the signs of its taps
 * (rows too, so that the 2-D sums peak): the extreme first-stage values
 * 5865 and -1785 (compound 12009 and 4359) and pixels 255 and 0, with every
 * kernel equal to its scalar kernel. */
TEST_F(ConvolvePointers, SharpFilterExtremesAreExact) {
    const InterpFilterParams *sharp = &interp_filter_params_list[EIGHTTAP_SHARP];
    const int16_t            *taps  = filter_kernel_of_phase(sharp, 8);
    for (int sign : {1, -1}) {
        Source src;
        for (int r = 0; r < Source::kStride; ++r)
            for (int c = 0; c < Source::kStride; ++c)
                src.data[(size_t)r * Source::kStride + c] =
                    (uint8_t)(sign * taps[c % 8] * taps[r % 8] > 0 ? 255 : 0);
        for (int w : {32, 64})
        for (const Pointer &p : kPointers)
            for (int mode = p.compound ? 0 : -1; mode <= (p.compound ? 2 : -1); ++mode) {
                SCOPED_TRACE(std::string(p.name) + " sign " + std::to_string(sign) + " width " + std::to_string(w) +
                             " mode " + std::to_string(mode));
                const int   avg = mode < 0 ? -1 : mode > 0, wp = mode == 2 ? 0 : -1;
                const auto  first = run(p.scalar, src.block(), w, 16, sharp, sharp, 8, 8, 0, -1).buf;
                const auto *seed  = mode > 0 ? &first : nullptr;
                const auto  got   = run(*p.ptr, src.block(), w, 16, sharp, sharp, 8, 8, avg, wp, seed);
                EXPECT_TRUE(got == run(p.scalar, src.block(), w, 16, sharp, sharp, 8, 8, avg, wp, seed));
            }
        // Output (0, 0) sits on the pattern's peak.
        const auto x_px  = run(ryx_av1_convolve_x_sr, src.block(), 8, 2, sharp, sharp, 8, 0, -1, -1);
        const auto x_cmp = run(ryx_av1_jnt_convolve_x, src.block(), 8, 2, sharp, sharp, 8, 0, 0, -1);
        const auto d2    = run(ryx_av1_convolve_2d_sr, src.block(), 8, 2, sharp, sharp, 8, 8, -1, -1);
        EXPECT_EQ(x_px.dst[kDstStride + 1], sign > 0 ? 255 : 0);
        EXPECT_EQ(x_cmp.buf[kBufStride + 1], sign > 0 ? 6144 + 5865 : 6144 - 1785);
        EXPECT_EQ(d2.dst[kDstStride + 1], sign > 0 ? 255 : 0);
    }
}

/* A first prediction stored by any compound kernel (pointer or scalar),
 * averaged by any other, gives the pixels the scalar kernels give. */
TEST_F(ConvolvePointers, CompoundHalvesMixAcrossKernels) {
    Source src;
    src.fill_random();
    std::vector<const Pointer *> compound;
    for (const Pointer &p : kPointers)
        if (p.compound)
            compound.push_back(&p);
    const InterpFilterParams *f = &interp_filter_params_list[EIGHTTAP_SMOOTH];
    for (int size : {8, 32, 64})
        for (const Pointer *a : compound)
            for (const Pointer *b : compound)
                for (bool a_simd : {false, true})
                    for (int wp = -1; wp < 8; wp += 3) {
                        SCOPED_TRACE(std::string(a->name) + (a_simd ? " (pointer)" : " (scalar)") + " then " +
                                     b->name + " weights " + std::to_string(wp));
                        const auto first = run(a_simd ? (ConvolveFn)*a->ptr : a->scalar, src.block(), size, size, f, f, 3, 9, 0, -1).buf;
                        const auto scalar_first = run(a->scalar, src.block(), size, size, f, f, 3, 9, 0, -1).buf;
                        ASSERT_EQ(first, scalar_first);
                        EXPECT_TRUE(run(*b->ptr, src.block() + 7, size, size, f, f, 12, 6, 1, wp, &first) ==
                                    run(b->scalar, src.block() + 7, size, size, f, f, 12, 6, 1, wp, &first));
                    }
}


/* The class follows the table's address alone: the six tables by value or
 * through copies of their parameters, and tables the system does not know
 * (a copy of the regular table, a null table) are class 8. Each known
 * table's non-zero taps lie inside its class window in every phase, which
 * is what makes the shorter passes exact. */
TEST(ConvolveTapClass, ClassFollowsTheTableAndCoversItsTaps) {
    struct Case {
        const char    *name;
        const int16_t *table;
        int32_t        tap_class;
    };
    const InterpFilterParams by_value = interp_filter_params_list[EIGHTTAP_SMOOTH];
    const Case               cases[]  = {
        {"regular", interp_filter_params_list[EIGHTTAP].filter_table, 6},
        {"smooth", interp_filter_params_list[EIGHTTAP_SMOOTH].filter_table, 6},
        {"smooth by value", by_value.filter_table, 6},
        {"sharp", interp_filter_params_list[EIGHTTAP_SHARP].filter_table, 8},
        {"bilinear", interp_filter_params_list[BILINEAR].filter_table, 2},
        {"regular4", interp_filter_params_short[0].filter_table, 4},
        {"smooth4", interp_filter_params_short[1].filter_table, 4},
        {"regular copy", filters().back().params->filter_table, 8},
        {"a phase into the regular table", interp_filter_params_list[EIGHTTAP].filter_table + SUBPEL_TAPS, 8},
        {"null", nullptr, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(filter_tap_class(c.table), c.tap_class);
        EXPECT_EQ(filter_is_2tap(c.table), c.tap_class == 2);
        EXPECT_EQ(filter_is_4tap(c.table), c.tap_class == 4);
        EXPECT_EQ(filter_is_6tap(c.table), c.tap_class == 6);
        if (!c.table || c.tap_class == 8)
            continue;
        for (int32_t phase = 0; phase < SUBPEL_SHIFTS; ++phase)
            for (int32_t k = 0; k < SUBPEL_TAPS; ++k)
                if (k < 4 - c.tap_class / 2 || k > 3 + c.tap_class / 2)
                    EXPECT_EQ(c.table[phase * SUBPEL_TAPS + k], 0) << "phase " << phase << " tap " << k;
    }
}

/* 0/255 samples set by the signs of a phase row's taps (rows too): the
 * largest and the smallest sums of that phase. */
void fill_tap_signs(Source &src, const int16_t *tx, const int16_t *ty, int sign) {
    for (int r = 0; r < Source::kStride; ++r)
        for (int c = 0; c < Source::kStride; ++c) {
            const int v = sign * (tx[c % 8] ? tx[c % 8] : 1) * (ty[r % 8] ? ty[r % 8] : 1);
            src.data[(size_t)r * Source::kStride + c] = (uint8_t)(v > 0 ? 255 : 0);
        }
}

class ConvolveTapClasses : public ConvolvePointers {
  protected:
    /* At every phase (the same horizontally and vertically) and both signs
     * of the tap-sign pattern, every pointer at widths 2 to 64 equals its
     * scalar kernel. */
    void expect_every_phase_exact(const InterpFilterParams *f, const int *widths, size_t nw) {
        for (int phase = 0; phase < SUBPEL_SHIFTS; ++phase)
            for (int sign : {1, -1}) {
                Source         src;
                const int16_t *taps = filter_kernel_of_phase(f, phase);
                fill_tap_signs(src, taps, taps, sign);
                for (size_t i = 0; i < nw; ++i)
                    for (const Pointer &p : kPointers)
                        for (int mode = p.compound ? 0 : -1; mode <= (p.compound ? 2 : -1); ++mode) {
                            SCOPED_TRACE(std::string(p.name) + " phase " + std::to_string(phase) + " sign " +
                                         std::to_string(sign) + " width " + std::to_string(widths[i]) + " mode " +
                                         std::to_string(mode));
                            const int   avg = mode < 0 ? -1 : mode > 0, wp = mode == 2 ? phase & 7 : -1;
                            const auto  first = run(p.scalar, src.block(), widths[i], 5, f, f, phase, phase, 0, -1).buf;
                            const auto *seed  = mode > 0 ? &first : nullptr;
                            ASSERT_TRUE(run(*p.ptr, src.block(), widths[i], 5, f, f, phase, phase, avg, wp, seed) ==
                                        run(p.scalar, src.block(), widths[i], 5, f, f, phase, phase, avg, wp, seed));
                        }
            }
    }
};

const int kClassWidths[] = {2, 4, 8, 16, 32, 64};

/* Each class's pass (2: bilinear, 4: the 4-tap tables, 6: regular and
 * smooth, 8: sharp) at the extreme sums of every phase. */
TEST_F(ConvolveTapClasses, EachClassIsExactAtItsExtremes) {
    for (const auto &f : filters()) {
        SCOPED_TRACE(f.name);
        expect_every_phase_exact(f.params, kClassWidths, sizeof(kClassWidths) / sizeof(kClassWidths[0]));
    }
}

/* Tables the system does not know run the 8-tap pass: rows with exactly 2,
 * 4, 6 and 8 non-zero taps at the edges of the served range (negative taps
 * summing to -128, positive ones to 256, halved taps of 127 and 128), and a table
 * whose outer taps are non-zero in some phases only (the sharp table's odd
 * phases among the regular table's even ones). */
TEST_F(ConvolveTapClasses, UnknownTablesRunEveryTap) {
    static const int16_t kEdgeRows[][SUBPEL_TAPS] = {
        {0, 0, 0, 254, -126, 0, 0, 0},   {0, 0, 0, -126, 254, 0, 0, 0},    {0, 0, -64, 128, 128, -64, 0, 0},
        {0, 0, -128, 254, 2, 0, 0, 0},   {0, -32, -32, 160, 96, -32, -32, 0}, {0, -64, 0, 254, 2, 0, -64, 0},
        {-16, -16, -32, 160, 96, -32, -16, -16}, {-64, 0, 0, 128, 128, 0, 0, -64}, {0, 0, 0, 128, 0, 0, 0, 0},       {0, 0, 0, -128, 256, 0, 0, 0},
    };
    static int16_t edges[SUBPEL_SHIFTS][SUBPEL_TAPS], mixed[SUBPEL_SHIFTS][SUBPEL_TAPS];
    for (int p = 0; p < SUBPEL_SHIFTS; ++p) {
        memcpy(edges[p], kEdgeRows[p % (sizeof(kEdgeRows) / sizeof(kEdgeRows[0]))], sizeof(edges[p]));
        const InterpFilterParams *from = &interp_filter_params_list[p & 1 ? EIGHTTAP_SHARP : EIGHTTAP];
        memcpy(mixed[p], filter_kernel_of_phase(from, p), sizeof(mixed[p]));
    }
    const InterpFilterParams tables[] = {{&edges[0][0], SUBPEL_TAPS, SUBPEL_SHIFTS, EIGHTTAP},
                                         {&mixed[0][0], SUBPEL_TAPS, SUBPEL_SHIFTS, EIGHTTAP}};
    for (const InterpFilterParams &f : tables) {
        SCOPED_TRACE(&f == &tables[0] ? "edges" : "mixed");
        ASSERT_EQ(filter_tap_class(f.filter_table), 8);
        expect_every_phase_exact(&f, kClassWidths, sizeof(kClassWidths) / sizeof(kClassWidths[0]));
    }
}

} // namespace
