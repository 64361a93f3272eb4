/*
 * CDEF strength selection: the distortion kernels against a direct sum, the
 * pair search against a brute force, and the picture-level choice on
 * measured distortions (no block to filter, damping, chroma from luma,
 * 128x128 index copies, allocation failure).
 */
#include <string.h>

#include "RyxAv1ErrorCodes.h"
#include "filters/cdef.h"
#include "support/filter_test_picture.h"
#include "gtest/gtest.h"
#include "support/log_capture.h"
#include "dsp/rtcd.h"
#include "base/ryx_malloc.h"
#include "base/test_seams.h"

namespace {

using filter_test::FilterPicture;

// Three layers are tested in turn: kernels that sum squared differences over listed blocks, the
// search that picks a strength pair from distortion tables, and ryx_aom_finish_cdef_search, which
// turns the tables of a whole picture into strengths, damping and an index per 64x64 block. The
// searches get random numbers as distortions instead of measurements, so the expected choice can
// be recomputed from the same tables. SetUp runs both dispatch setups before each test.
class CdefSearchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setup_common_dsp_rtcd(0);
        setup_aom_dsp_rtcd(0);
    }
};

TEST_F(CdefSearchTest, DistortionKernelsEqualADirectSum) {
    struct Case {
        int32_t bsize, w, h, shift, step;
    };
    const Case cases[] = {{CDEF_BLOCK_8X8, 8, 8, 0, 1}, {CDEF_BLOCK_4X8, 4, 8, 2, 1}, {CDEF_BLOCK_8X4, 8, 4, 2, 2},
                          {CDEF_BLOCK_4X4, 4, 4, 0, 2}};
    for (const Case &c : cases) {
        const int32_t stride = 64;
        uint16_t      src16[64 * 64];
        uint8_t       src8[64 * 64];
        for (int32_t i = 0; i < 64 * 64; ++i) {
            src16[i] = (uint16_t)(filter_test::rand15() & 1023);
            src8[i]  = (uint8_t)filter_test::rand15();
        }
        // The blocks are out of raster order and have gaps between them, so a source position has
        // to come from by and bx, while the filtered samples lie packed in list order.
        CdefList list[5] = {{0, 0}, {1, 3}, {7, 7}, {2, 5}, {6, 1}};
        uint16_t f16[5 * 64];
        uint8_t  f8[5 * 64];
        for (int32_t i = 0; i < 5 * 64; ++i) {
            f16[i] = (uint16_t)(filter_test::rand15() & 1023);
            f8[i]  = (uint8_t)filter_test::rand15();
        }
        uint64_t want16 = 0, want8 = 0;
        for (int32_t k = 0; k < 5; ++k)
            for (int32_t r = 0; r < c.h; r += c.step)
                for (int32_t col = 0; col < c.w; ++col) {
                    // For an 8x8 block with by = 7 and bx = 7 the source starts at 7 * 8 * 64 + 56
                    // = 3640, while its filtered samples, third in the list, start at 2 * 64 =
                    // 128. Rows left out by step still take up their place in the packed buffer,
                    // so r * c.w is not divided by the step.
                    const int32_t s = (list[k].by * c.h + r) * stride + list[k].bx * c.w + col;
                    const int64_t d16 = (int64_t)src16[s] - f16[k * c.w * c.h + r * c.w + col];
                    const int64_t d8  = (int64_t)src8[s] - f8[k * c.w * c.h + r * c.w + col];
                    want16 += (uint64_t)(d16 * d16);
                    want8 += (uint64_t)(d8 * d8);
                }
        // A 10-bit distortion (shift 2) is divided by 16.
        EXPECT_EQ(want16 >> (2 * c.shift),
                  ryx_compute_cdef_dist_16bit(src16, stride, f16, list, 5, c.bsize, c.shift, (uint8_t)c.step));
        // The 8-bit kernel is called with shift 0 in each case, so want8 is compared unscaled even
        // where the case has shift 2.
        EXPECT_EQ(want8, ryx_compute_cdef_dist_8bit(src8, stride, f8, list, 5, c.bsize, 0, (uint8_t)c.step));
    }
}

/* Random distortion tables of `blocks` blocks x `cand` candidates for luma and chroma. */
struct MseTables {
    // y and uv own the rows, py and puv hold a pointer to each row, and mse points at those two
    // pointer arrays, which gives the uint64_t ** form the search takes. A copied MseTables would
    // still point into the vectors of its source.
    std::vector<std::vector<uint64_t>> y, uv;
    std::vector<uint64_t *>            py, puv;
    uint64_t                         **mse[2];
    MseTables(int32_t blocks, int32_t cand) : y(blocks), uv(blocks) {
        for (int32_t b = 0; b < blocks; ++b) {
            for (int32_t g = 0; g < cand; ++g) {
                y[b].push_back((uint64_t)(filter_test::rand15() % 5000 + 100));
                uv[b].push_back((uint64_t)(filter_test::rand15() % 3000 + 50));
            }
            // The row pointer is taken only after the row has its last candidate, because
            // push_back may reallocate and leave an earlier pointer dangling.
            py.push_back(y[b].data());
            puv.push_back(uv[b].data());
        }
        mse[0] = py.data();
        mse[1] = puv.data();
    }
};

TEST_F(CdefSearchTest, GreedySearchForOnePairEqualsBruteForce) {
    for (int32_t trial = 0; trial < 20; ++trial) {
        // The three sizes vary with different periods: trial 13 has 7 blocks, 4 candidates and
        // start 1. Trial 11 has 2 candidates and start 1, so a single pair is left to choose from.
        const int32_t blocks = 1 + trial % 7, cand = 2 + trial % 11, start = trial % 2;
        MseTables     t(blocks, cand);
        uint64_t      best = UINT64_MAX;
        int32_t       bl = -1, bc = -1;
        for (int32_t l = start; l < cand; ++l)
            for (int32_t c = start; c < cand; ++c) {
                uint64_t s = 0;
                for (int32_t b = 0; b < blocks; ++b) s += t.y[b][l] + t.uv[b][c];
                // The strict comparison keeps the first of several equal pairs, with luma in the
                // outer loop. The indices are checked as well as the total, so the search has to
                // break ties in the same order.
                if (s < best) {
                    best = s;
                    bl   = l;
                    bc   = c;
                }
            }
        int32_t lev0[8], lev1[8];
        EXPECT_EQ(best, greedy_strength_search(lev0, lev1, 1, t.mse, blocks, start, cand));
        EXPECT_EQ(bl, lev0[0]);
        EXPECT_EQ(bc, lev1[0]);
    }
    // No candidate: pair (0, 0) and the largest total.
    MseTables t(2, 4);
    int32_t   lev0[8], lev1[8];
    // Start and end are both 3, so the range is empty although the tables hold four candidates.
    // The expected total is 2^63, not UINT64_MAX.
    EXPECT_EQ((uint64_t)1 << 63, ryx_search_one_dual(lev0, lev1, 0, t.mse, 2, 3, 3));
    EXPECT_EQ(0, lev0[0]);
    EXPECT_EQ(0, lev1[0]);
}

/* A picture whose filter blocks are measured: distortions from MseTables rows. */
struct SearchPicture {
    // pcs receives raw pointers into y, uv and skip, so these vectors must keep their size and
    // outlive the search call.
    FilterPicture                        pic;
    std::vector<uint64_t>                y, uv;
    std::vector<uint8_t>                 skip;
    SearchPicture(int32_t w, int32_t h, int32_t sb, uint32_t seed) : pic(w, h, 8, sb, seed) {
        // One entry per 64x64 block, partial ones included, as 16 mode-info units span 64 samples:
        // 50 columns and 34 rows give 4 * 3 = 12.
        const int32_t n = ((pic.cm.mi_rows + 15) / 16) * ((pic.cm.mi_cols + 15) / 16);
        // Each block takes a row of 64 distortions to match the uint64_t[64] tables in pcs, though
        // only the first 8 + 4 belong to a candidate.
        y.resize((size_t)n * 64);
        uv.resize((size_t)n * 64);
        skip.assign((size_t)n, 0);
        for (size_t i = 0; i < y.size(); ++i) {
            y[i]  = (uint64_t)(filter_test::rand15() % 40000);
            uv[i] = (uint64_t)(filter_test::rand15() % 20000);
        }
        pic.pcs->cdef_mse_luma   = (uint64_t(*)[64])y.data();
        pic.pcs->cdef_mse_chroma = (uint64_t(*)[64])uv.data();
        pic.pcs->cdef_skip_sb    = skip.data();
        CdefPictureControls &cc         = pic.ppcs->cdef_ctrls;
        cc.first_pass_count      = 8;
        cc.second_pass_count     = 4;
        // The first pass gets the codes 0, 8, ..., 56 and the second 1, 9, 17, 25. The twelve
        // codes must stay distinct, since a chosen code is later mapped back to its table column.
        for (int32_t i = 0; i < 8; ++i) cc.cdef_first_pass_strengths[i] = (uint8_t)(i * 8);
        for (int32_t i = 0; i < 4; ++i) cc.cdef_second_pass_strengths[i] = (uint8_t)(i * 8 + 1);
    }
};

TEST_F(CdefSearchTest, NoBlockToFilterChoosesOnePairWithoutGain) {
    SearchPicture sp(200, 136, 64, 3);
    // The distortions stay random and nonzero gains would be possible, so the zero strengths
    // expected below can only follow from the skip flags.
    std::fill(sp.skip.begin(), sp.skip.end(), 1);
    sp.pic.ppcs->base_qindex = 255;
    ASSERT_EQ(0, ryx_aom_finish_cdef_search(sp.pic.pcs.get()));
    EXPECT_EQ(0, sp.pic.ppcs->cdef_params.cdef_bits);
    EXPECT_EQ(1, sp.pic.ppcs->cdef_params.nb_cdef_strengths);
    EXPECT_EQ(0, sp.pic.ppcs->cdef_params.cdef_y_strength[0]);
    EXPECT_EQ(0, sp.pic.ppcs->cdef_params.cdef_uv_strength[0]);
    EXPECT_EQ(0, sp.pic.pcs->cdef_gain_per_mille);
    // The dampings expected in these tests fit 3 + (base_qindex >> 6): 255 gives 6, 130 gives 5
    // and 0 gives 3.
    EXPECT_EQ(6, sp.pic.ppcs->cdef_params.cdef_damping);
}

TEST_F(CdefSearchTest, PictureChoiceIndicesAndCodes) {
    for (int32_t sb : {64, 128})
        for (int32_t uv_from_luma : {0, 1}) {
            // 264x200 makes 5 columns and 4 rows of 64x64 blocks. The last column is only 8
            // samples wide, and with 128 superblocks it has no right-hand partner.
            SearchPicture sp(264, 200, sb, 11 + (uint32_t)sb);
            sp.pic.ppcs->cdef_ctrls.cdef_uv_from_luma = (uint8_t)uv_from_luma;
            sp.pic.ppcs->base_qindex                  = 0;
            ASSERT_EQ(0, ryx_aom_finish_cdef_search(sp.pic.pcs.get()));
            const CdefParams &cp = sp.pic.ppcs->cdef_params;
            EXPECT_EQ(3, cp.cdef_damping);
            EXPECT_GE(cp.cdef_bits, 1); // random distortions: several pairs pay for their bits
            EXPECT_GT(sp.pic.pcs->cdef_gain_per_mille, 0);
            const CdefPictureControls &cc = sp.pic.ppcs->cdef_ctrls;
            // Turns a strength code back into its column in the distortion rows: first-pass codes
            // take columns 0 to 7 and second-pass codes 8 to 11, so code 17 gives 10.
            auto code_index = [&](uint8_t code) {
                for (int32_t g = 0; g < 12; ++g)
                    if ((g < 8 ? cc.cdef_first_pass_strengths[g] : cc.cdef_second_pass_strengths[g - 8]) == code)
                        return g;
                return -1;
            };
            const int32_t nhfb = (sp.pic.cm.mi_cols + 15) / 16, nvfb = (sp.pic.cm.mi_rows + 15) / 16;
            for (int32_t fbr = 0; fbr < nvfb; ++fbr)
                for (int32_t fbc = 0; fbc < nhfb; ++fbc) {
                    const MbModeInfo *mi  = sp.pic.mi(16 * fbr, 16 * fbc);
                    const int32_t     idx = mi->cdef_strength;
                    ASSERT_GE(idx, 0);
                    ASSERT_LT(idx, cp.nb_cdef_strengths);
                    if (uv_from_luma)
                        EXPECT_EQ(cp.cdef_y_strength[idx], cp.cdef_uv_strength[idx]);
                    const BlockSize bs = (BlockSize)mi->bsize;
                    // A 128-wide block covers an odd column and a 128-high block an odd row of
                    // 64x64 units. Such a unit shares the mode info of the block's first unit, so
                    // the index there was not chosen from its own distortions.
                    const bool copy = ((fbc & 1) && (bs == BLOCK_128X128 || bs == BLOCK_128X64)) ||
                        ((fbr & 1) && (bs == BLOCK_128X128 || bs == BLOCK_64X128));
                    if (copy)
                        continue; // the index of the block's top-left 64x64 (same record)
                    // The chosen pair is the first one with the smallest distortion of this block.
                    const size_t f    = (size_t)(fbr * nhfb + fbc) * 64;
                    uint64_t     best = UINT64_MAX;
                    int32_t      bj   = -1;
                    for (int32_t j = 0; j < cp.nb_cdef_strengths; ++j) {
                        const uint64_t v = sp.y[f + code_index(cp.cdef_y_strength[j])] +
                            sp.uv[f + code_index(cp.cdef_uv_strength[j])];
                        if (v < best) {
                            best = v;
                            bj   = j;
                        }
                    }
                    EXPECT_EQ(bj, idx);
                }
        }
}

TEST_F(CdefSearchTest, PredictedStrengthsAndAllocationFailure) {
    SearchPicture sp(136, 72, 64, 5);
    sp.pic.ppcs->cdef_ctrls.cdef_use_predicted_strengths = 1;
    // Neither 13 nor 6 is among the candidate codes set up by SearchPicture, so finding them in
    // the result shows that the prediction was used and not the tables.
    sp.pic.ppcs->cdef_ctrls.cdef_predicted_strengths[0]  = 13;
    sp.pic.ppcs->cdef_ctrls.cdef_predicted_strengths[1]  = 6;
    sp.pic.ppcs->base_qindex                             = 130;
    ASSERT_EQ(0, ryx_aom_finish_cdef_search(sp.pic.pcs.get()));
    EXPECT_EQ(0, sp.pic.ppcs->cdef_params.cdef_bits);
    EXPECT_EQ(13, sp.pic.ppcs->cdef_params.cdef_y_strength[0]);
    EXPECT_EQ(6, sp.pic.ppcs->cdef_params.cdef_uv_strength[0]);
    EXPECT_EQ(5, sp.pic.ppcs->cdef_params.cdef_damping);

    for (uint64_t k = 1; k <= 2; ++k) {
        // The picture is built before the failure is armed, so its own allocations are not the
        // ones hit. Both values of k must give an error, which needs at least two allocations in
        // the search.
        SearchPicture f(136, 72, 64, 6);
        int32_t       rc;
        {
            LogCapture quiet(RYX_LOG_FATAL);
            ryx_alloc_fail_at(k);
            rc = ryx_aom_finish_cdef_search(f.pic.pcs.get());
            // Disarmed straight after the call, so that the checks and the next picture can
            // allocate again.
            ryx_alloc_fail_at(0);
        }
        EXPECT_EQ((int32_t)UD_ErrorInsufficientResources, rc);
        EXPECT_EQ(0, f.pic.ppcs->cdef_params.cdef_bits);
        EXPECT_EQ(0, f.pic.ppcs->cdef_params.cdef_y_strength[0]);
        EXPECT_EQ(0, f.pic.ppcs->cdef_params.cdef_uv_strength[0]);
        for (int32_t r = 0; r < f.pic.cm.mi_rows; r += 16)
            for (int32_t c = 0; c < f.pic.cm.mi_cols; c += 16) EXPECT_EQ(0, f.pic.mi(r, c)->cdef_strength);
    }
}

} // namespace
