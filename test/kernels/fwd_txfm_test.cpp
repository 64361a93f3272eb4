/* The SIMD forward transforms (SSE4.1, AVX2, AVX-512): the table rows
 * against the scalar kernels, the worked values of small blocks, the kernel
 * pointers with every type, the relations between the forms of one size, and
 * the levels against each other. */
#include <string.h>

#include <algorithm>
#include <vector>

#include "RyxAv1Enc.h"
#include "common/definitions.h"
#include "dsp/rtcd.h"
#include "enc_settings.h"
#include "gtest/gtest.h"
#include "kernels/fwd_txfm_table.h"
#include "kernels/simd_suite.h"
#include "support/fwd_txfm2d_test_tables.h"
#include "support/test_buffer_utils.h"
#include "transform/transforms.h"

namespace {

RYX_SIMD_SUITE(FwdTxfm, SSE4_1, fwd_txfm_table);
RYX_SIMD_SUITE(FwdTxfm, AVX2, fwd_txfm_table);
RYX_SIMD_SUITE(FwdTxfm, AVX512, fwd_txfm_table);

struct Forms {
    TxSize        size;
    FwdTxfm2dFunc simd[3];
    FwdTxfm2dFunc c[3];
    RYX_KERNEL(FwdTxfm2dFunc) * ptr[3];
};

#define RYX_FORMS(s, t)                                                                                       \
    {t,                                                                                                       \
     {ryx_av1_fwd_txfm2d_##s##_sse4_1, ryx_av1_fwd_txfm2d_##s##_N2_sse4_1, ryx_av1_fwd_txfm2d_##s##_N4_sse4_1}, \
     {ryx_av1_fwd_txfm2d_##s##_c, ryx_av1_fwd_txfm2d_##s##_N2_c, ryx_av1_fwd_txfm2d_##s##_N4_c},             \
     {&ryx_av1_fwd_txfm2d_##s, &ryx_av1_fwd_txfm2d_##s##_N2, &ryx_av1_fwd_txfm2d_##s##_N4}},
const Forms kForms[] = {RYX_FWD_TXFM_SIZES(RYX_FORMS)};
#undef RYX_FORMS
#define RYX_FORMS(s, t)                                                                                 \
    {t,                                                                                                 \
     {ryx_av1_fwd_txfm2d_##s##_avx2, ryx_av1_fwd_txfm2d_##s##_N2_avx2, ryx_av1_fwd_txfm2d_##s##_N4_avx2}, \
     {ryx_av1_fwd_txfm2d_##s##_c, ryx_av1_fwd_txfm2d_##s##_N2_c, ryx_av1_fwd_txfm2d_##s##_N4_c},       \
     {&ryx_av1_fwd_txfm2d_##s, &ryx_av1_fwd_txfm2d_##s##_N2, &ryx_av1_fwd_txfm2d_##s##_N4}},
const Forms kFormsAvx2[] = {RYX_FWD_TXFM_SIZES_ABOVE_4X4(RYX_FORMS)};
#undef RYX_FORMS

/* AVX-512: the forms it has (null at the others), from the 16x16 size up. */
std::vector<Forms> forms_avx512() {
    std::vector<Forms> v;
    for (const Forms &f : kForms) {
        Forms a = f;
        for (int form = 0; form < 3; ++form) a.simd[form] = fwd_txfm_test::fwd_txfm2d_avx512_tables().form[form][f.size];
        if (a.simd[0] || a.simd[1] || a.simd[2])
            v.push_back(a);
    }
    return v;
}

/* One level's forms: the level, its --asm name and its entries. */
struct LevelForms {
    simd_test::Level   level;
    const char        *asm_name;
    std::vector<Forms> forms;
};
const LevelForms &sse4_1_forms() {
    static const LevelForms l{simd_test::Level::SSE4_1, "sse4_1", {std::begin(kForms), std::end(kForms)}};
    return l;
}
const LevelForms &avx2_forms() {
    static const LevelForms l{simd_test::Level::AVX2, "avx2", {std::begin(kFormsAvx2), std::end(kFormsAvx2)}};
    return l;
}
const LevelForms &avx512_forms() {
    static const LevelForms l{simd_test::Level::AVX512, "avx512", forms_avx512()};
    return l;
}

bool has_sse4_1() { return simd_test::cpu_has_level(simd_test::Level::SSE4_1); }

/* One W x H block of constant v (stride 64) with an optional impulse. */
std::vector<int16_t> block(int16_t v) { return std::vector<int16_t>(64 * 64, v); }

/* Worked values: all-ones 4x8 and 8x4 under DCT_DCT give 48 at the DC and
 * zero elsewhere; a unit impulse at the origin under IDTX gives 8 there, in
 * the 4x8, 8x4, 4x16 and 16x4 sizes and all three forms. */
void small_rectangles_give_known_coefficients(const LevelForms &lf) {
    const struct {
        TxSize   size;
        TxfmType type;
        bool     impulse;
        int32_t  dc;
    } cases[] = {{TX_4X8, DCT_DCT, false, 48}, {TX_8X4, DCT_DCT, false, 48}, {TX_4X8, IDTX, true, 8},
                 {TX_8X4, IDTX, true, 8},      {TX_4X16, IDTX, true, 8},     {TX_16X4, IDTX, true, 8}};
    for (const auto &c : cases) {
        std::vector<int16_t> in = block(c.impulse ? 0 : 1);
        in[0]                   = 1;
        for (const Forms &f : lf.forms) {
            if (f.size != c.size)
                continue;
            for (int form = 0; form < 3; ++form) {
                if (!f.simd[form])
                    continue;
                std::vector<int32_t> out(64 * 64, -7);
                f.simd[form](in.data(), out.data(), 64, c.type, 8);
                const int n = Tx_Width[c.size] * Tx_Height[c.size];
                EXPECT_EQ(out[0], c.dc) << "size " << c.size << " form " << form;
                for (int i = 1; i < n; ++i) ASSERT_EQ(out[i], 0) << "size " << c.size << " form " << form << " at " << i;
                EXPECT_EQ(out[n], -7) << "wrote past the block";
            }
        }
    }
}

/* Lossless 4x4: the cases whose results follow from the lifting steps. */
TEST(FwdTxfmWorkedValuesSSE4_1, WalshHadamardKnownBlocks) {
    if (!has_sse4_1())
        GTEST_SKIP();
    struct Case {
        int16_t in[16];
        int32_t out[16];
    };
    const Case cases[] = {
        // Every row (1, 0, 0, 0): 4 down the first column.
        {{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, {4, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0}},
        // One constant: 16 v at the DC.
        {{5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}, {80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // A single 1 at the origin: the halving rounds down, 4 at the DC.
        {{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        int32_t out[17];
        out[16] = -7;
        ryx_av1_fwht4x4_sse4_1(c.in, out, 4);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], c.out[i]) << "index " << i;
        EXPECT_EQ(out[16], -7);
    }
    // Every row constant: only indices 0 to 3, as the scalar kernel has them.
    const int16_t rows[16] = {3, 3, 3, 3, -2, -2, -2, -2, 7, 7, 7, 7, 1, 1, 1, 1};
    int32_t       simd[16], ref[16];
    ryx_av1_fwht4x4_sse4_1(rows, simd, 4);
    ryx_av1_fwht4x4_c(rows, ref, 4);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(simd[i], ref[i]) << "index " << i;
        if (i >= 4)
            EXPECT_EQ(simd[i], 0) << "index " << i;
    }
    // Extremes of 16 bits everywhere and alternating.
    for (int pattern = 0; pattern < 3; ++pattern) {
        int16_t x[16];
        for (int i = 0; i < 16; ++i)
            x[i] = pattern == 0 ? -32768 : pattern == 1 ? 32767 : ((i + i / 4) & 1 ? 32767 : -32768);
        ryx_av1_fwht4x4_sse4_1(x, simd, 4);
        ryx_av1_fwht4x4_c(x, ref, 4);
        EXPECT_EQ(0, memcmp(simd, ref, sizeof(ref))) << "pattern " << pattern;
    }
}

/* A unit impulse at every position of every size, both signs of the largest
 * 10-bit residual, all types: equal to the scalar kernel. */
void impulses_match_scalar(const LevelForms &lf) {
    std::vector<int32_t> ref(64 * 64), out(64 * 64);
    for (const Forms &f : lf.forms) {
        const int w = Tx_Width[f.size], h = Tx_Height[f.size];
        const int step = w * h >= 1024 ? 7 : 1; // a spread of positions for the large blocks
        for (int pos = 0; pos < w * h; pos += step)
            for (int type = 0; type < TX_TYPES; ++type)
                for (int form = 0; form < 3; ++form) {
                    if (!f.simd[form])
                        continue;
                    std::vector<int16_t> in = block(0);
                    in[(pos / w) * 64 + pos % w] = (pos & 1) ? -1023 : 1023;
                    f.c[form](in.data(), ref.data(), 64, (TxfmType)type, 10);
                    f.simd[form](in.data(), out.data(), 64, (TxfmType)type, 10);
                    ASSERT_EQ(0, memcmp(ref.data(), out.data(), sizeof(int32_t) * w * h))
                        << "size " << f.size << " type " << type << " form " << form << " impulse at " << pos;
                }
    }
}

/* Through the kernel pointers at the SSE4.1 level, every size and form with
 * all sixteen types (those the SIMD path leaves to the scalar kernel too),
 * and a value above 15 writes nothing. */
void pointers_equal_scalar_for_every_type(const LevelForms &lf) {
    simd_test::KernelTableGuard guard;
    UdRyxAv1EncConfiguration    cfg;
    memset(&cfg, 0, sizeof(cfg));
    ASSERT_EQ(UD_ErrorNone, set_default_configuration(&cfg));
    ASSERT_EQ(UD_ErrorNone, ryx_av1_enc_parse_parameter(&cfg, "asm", lf.asm_name));
    setup_common_dsp_rtcd(cfg.use_cpu_flags);
    setup_aom_dsp_rtcd(cfg.use_cpu_flags);
    EXPECT_EQ(ryx_av1_fwht4x4, ryx_av1_fwht4x4_sse4_1); // no level above has its own
    RYXRandom            rnd(-1023, 1023);
    std::vector<int16_t> in(64 * 64);
    std::vector<int32_t> ref(64 * 64), out(64 * 64);
    for (const Forms &f : lf.forms) {
        const int w = Tx_Width[f.size], h = Tx_Height[f.size];
        for (int form = 0; form < 3; ++form) {
            if (!f.simd[form])
                continue;
            ASSERT_EQ(*f.ptr[form], f.simd[form]) << "size " << f.size << " form " << form;
            for (int type = 0; type < TX_TYPES; ++type) {
                for (auto &v : in) v = (int16_t)rnd.random();
                // Filled alike: a type with no kernel on a 64-point side writes nothing in both.
                std::fill(ref.begin(), ref.end(), 0x5A5A5A5A);
                std::fill(out.begin(), out.end(), 0x5A5A5A5A);
                f.c[form](in.data(), ref.data(), 64, (TxfmType)type, 10);
                (*f.ptr[form])(in.data(), out.data(), 64, (TxfmType)type, 10);
                ASSERT_EQ(0, memcmp(ref.data(), out.data(), sizeof(int32_t) * w * h))
                    << "size " << f.size << " type " << type << " form " << form;
            }
#ifdef NDEBUG
            std::fill(out.begin(), out.end(), 0x5A5A5A5A);
            (*f.ptr[form])(in.data(), out.data(), 64, (TxfmType)16, 10);
            for (int i = 0; i < w * h; ++i) ASSERT_EQ(out[i], 0x5A5A5A5A) << "type 16 wrote at " << i;
#endif
        }
    }
}

/* The kept region of N2 and N4 is the top-left of the full output, and a
 * flipped type on the mirrored block equals its unflipped type. */
void partial_forms_and_flips_agree(const LevelForms &lf) {
    RYXRandom            rnd(-255, 255);
    std::vector<int16_t> in(64 * 64), mirrored(64 * 64);
    std::vector<int32_t> full(64 * 64), part(64 * 64), flipped(64 * 64);
    // (flipped type, unflipped type, mirror rows, mirror columns)
    const struct {
        TxfmType flipped, plain;
        bool     ud, lr;
    } flips[] = {{FLIPADST_DCT, ADST_DCT, true, false},      {DCT_FLIPADST, DCT_ADST, false, true},
                 {FLIPADST_FLIPADST, ADST_ADST, true, true}, {ADST_FLIPADST, ADST_ADST, false, true},
                 {FLIPADST_ADST, ADST_ADST, true, false},    {V_FLIPADST, V_ADST, true, false},
                 {H_FLIPADST, H_ADST, false, true}};
    for (const Forms &f : lf.forms) {
        const int w = Tx_Width[f.size], h = Tx_Height[f.size];
        for (auto &v : in) v = (int16_t)rnd.random();
        for (int type = 0; type < TX_TYPES; ++type) {
            if (!fwd_txfm_test::tx_type_valid_for_size(type, f.size))
                continue; // others of a 64-point side have no kernel and write nothing
            // The full form of the level, or of the scalar kernel where it has none.
            (f.simd[0] ? f.simd[0] : f.c[0])(in.data(), full.data(), 64, (TxfmType)type, 8);
            for (int form = 1; form < 3; ++form) {
                if (!f.simd[form])
                    continue;
                const int k = form == 1 ? 2 : 4;
                f.simd[form](in.data(), part.data(), 64, (TxfmType)type, 8);
                for (int r = 0; r < h; ++r)
                    for (int c = 0; c < w; ++c) {
                        const int32_t want = (r < h / k && c < w / k) ? full[r * w + c] : 0;
                        ASSERT_EQ(part[r * w + c], want)
                            << "size " << f.size << " type " << type << " form " << form << " at " << r << "," << c;
                    }
            }
        }
        if (w > 16 || h > 16)
            continue; // no ADST on a 32- or 64-point side
        for (const auto &fl : flips) {
            for (int r = 0; r < h; ++r)
                for (int c = 0; c < w; ++c)
                    mirrored[r * 64 + c] = in[(fl.ud ? h - 1 - r : r) * 64 + (fl.lr ? w - 1 - c : c)];
            for (int form = 0; form < 3; ++form) {
                if (!f.simd[form])
                    continue;
                f.simd[form](in.data(), full.data(), 64, fl.plain, 8);
                f.simd[form](mirrored.data(), flipped.data(), 64, fl.flipped, 8);
                ASSERT_EQ(0, memcmp(full.data(), flipped.data(), sizeof(int32_t) * w * h))
                    << "size " << f.size << " type " << fl.flipped << " form " << form;
            }
        }
    }
}

/* Constant blocks of +-1023 at every size and served type: no intermediate
 * wraps at 10 bits (a rotation adds in 32 bits). */
void constant_largest_residuals_match_scalar(const LevelForms &lf) {
    std::vector<int32_t> ref(64 * 64), out(64 * 64);
    for (int16_t v : {(int16_t)1023, (int16_t)-1023, (int16_t)255, (int16_t)-255}) {
        const std::vector<int16_t> in = block(v);
        for (const Forms &f : lf.forms)
            for (int type = 0; type < TX_TYPES; ++type)
                for (int form = 0; form < 3; ++form) {
                    if (!f.simd[form])
                        continue;
                    f.c[form](in.data(), ref.data(), 64, (TxfmType)type, 10);
                    f.simd[form](in.data(), out.data(), 64, (TxfmType)type, 10);
                    ASSERT_EQ(0, memcmp(ref.data(), out.data(), sizeof(int32_t) * Tx_Width[f.size] * Tx_Height[f.size]))
                        << "value " << v << " size " << f.size << " type " << type << " form " << form;
                }
    }
}

#define RYX_FWD_LEVEL_TESTS(LEVEL, forms)                                                                   \
    TEST(FwdTxfmWorkedValues##LEVEL, SmallRectanglesGiveTheirKnownCoefficients) {                           \
        if (!simd_test::cpu_has_level(forms().level))                                                       \
            GTEST_SKIP();                                                                                   \
        small_rectangles_give_known_coefficients(forms());                                                  \
    }                                                                                                       \
    TEST(FwdTxfmImpulses##LEVEL, EveryPositionMatchesScalar) {                                              \
        if (!simd_test::cpu_has_level(forms().level))                                                       \
            GTEST_SKIP();                                                                                   \
        impulses_match_scalar(forms());                                                                     \
    }                                                                                                       \
    TEST(FwdTxfmPointers##LEVEL, EveryTypeEqualsTheScalarKernel) {                                          \
        if (!simd_test::cpu_has_level(forms().level))                                                       \
            GTEST_SKIP();                                                                                   \
        pointers_equal_scalar_for_every_type(forms());                                                      \
    }                                                                                                       \
    TEST(FwdTxfmFamily##LEVEL, PartialFormsAndFlipsAgreeWithTheFullForm) {                                 \
        if (!simd_test::cpu_has_level(forms().level))                                                       \
            GTEST_SKIP();                                                                                   \
        partial_forms_and_flips_agree(forms());                                                             \
    }                                                                                                       \
    TEST(FwdTxfmRange##LEVEL, ConstantLargestResidualsMatchScalar) {                                        \
        if (!simd_test::cpu_has_level(forms().level))                                                       \
            GTEST_SKIP();                                                                                   \
        constant_largest_residuals_match_scalar(forms());                                                   \
    }
RYX_FWD_LEVEL_TESTS(SSE4_1, sse4_1_forms)
RYX_FWD_LEVEL_TESTS(AVX2, avx2_forms)
RYX_FWD_LEVEL_TESTS(AVX512, avx512_forms)
#undef RYX_FWD_LEVEL_TESTS

/* DCT_DCT of constant blocks at the tall 8-wide sizes: the DC alone, of the
 * value worked through the scaled network (1 and +-255), at every level and
 * in the scalar kernel. */
TEST(FwdTxfmWorkedValuesAllLevels, ConstantTallBlocksGiveTheirDc) {
    const struct {
        TxSize  size;
        int16_t v;
        int32_t dc;
    } cases[] = {{TX_8X16, 1, 88},   {TX_8X16, 255, 23083},  {TX_8X16, -255, -23083},
                 {TX_8X32, 1, 130},  {TX_8X32, 255, 32637},  {TX_8X32, -255, -32631}};
    for (const auto &c : cases) {
        const std::vector<int16_t> in = block(c.v);
        for (const LevelForms *lf : {&sse4_1_forms(), &avx2_forms(), &avx512_forms()}) {
            const bool present = simd_test::cpu_has_level(lf->level);
            for (const Forms &f : lf->forms) {
                if (f.size != c.size)
                    continue;
                for (int form = 0; form < 3; ++form) {
                    const FwdTxfm2dFunc fn = present ? f.simd[form] : nullptr;
                    for (FwdTxfm2dFunc k : {f.c[form], fn}) {
                        if (!k)
                            continue;
                        std::vector<int32_t> out(64 * 64, -7);
                        k(in.data(), out.data(), 64, DCT_DCT, 8);
                        EXPECT_EQ(out[0], c.dc) << "size " << c.size << " value " << c.v << " level " << lf->asm_name
                                                << " form " << form;
                        const int n = Tx_Width[c.size] * Tx_Height[c.size];
                        EXPECT_EQ(out[n], -7) << "wrote past the block";
                    }
                }
            }
        }
    }
}

/* The levels against each other on the same residuals: every entry a size
 * has at SSE4.1, AVX2 and AVX-512 gives the same coefficients for every type. */
TEST(FwdTxfmLevelsAgree, SameResidualsSameCoefficients) {
    RYXRandom            rnd(-1023, 1023);
    std::vector<int16_t> in(64 * 64);
    std::vector<int32_t> first(64 * 64), out(64 * 64);
    for (const Forms &f : kForms) {
        const int n = Tx_Width[f.size] * Tx_Height[f.size];
        for (int form = 0; form < 3; ++form)
            for (int type = 0; type < TX_TYPES; ++type) {
                for (auto &v : in) v = (int16_t)rnd.random();
                bool have_first = false;
                for (const LevelForms *lf : {&sse4_1_forms(), &avx2_forms(), &avx512_forms()}) {
                    if (!simd_test::cpu_has_level(lf->level))
                        continue;
                    for (const Forms &g : lf->forms) {
                        if (g.size != f.size || !g.simd[form])
                            continue;
                        std::fill(out.begin(), out.end(), 0x5A5A5A5A);
                        g.simd[form](in.data(), out.data(), 64, (TxfmType)type, 10);
                        if (!have_first) {
                            first      = out;
                            have_first = true;
                        }
                        ASSERT_EQ(0, memcmp(first.data(), out.data(), sizeof(int32_t) * n))
                            << "size " << f.size << " type " << type << " form " << form << " level " << lf->asm_name;
                    }
                }
            }
    }
}

} // namespace
