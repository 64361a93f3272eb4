/*
 * CDEF against the transcription of the AV1 CDEF process on random pictures
 * and mode-information grids (8 and 10 bits, sizes not a multiple of 64,
 * 64 and 128 superblocks, random strengths, damping, indices and skips),
 * with directions computed by the picture driver or reused from the search.
 */
#include <string.h>

#include "RyxAv1ErrorCodes.h"
#include "support/av1_filter_reference.h"
#include "filters/cdef.h"
#include "gtest/gtest.h"
#include "support/log_capture.h"
#include "dsp/rtcd.h"
#include "base/ryx_malloc.h"
#include "base/test_seams.h"

namespace {

using filter_test::FilterPicture;

// One random choice of strengths is written in two forms, packed codes for the driver and split
// fields for av1_ref::cdef, and both filter the same picture. The reference works on a snapshot
// taken first, since cdef_filter_picture changes the picture in place. Further tests call the
// block kernels directly with zero strengths and compare the packed output with the in-place one.
// The last picture test makes the driver's allocations fail one at a time and checks the fallback
// state.
struct CdefCase {
    int32_t w, h, bd, sb;
    int32_t predicted; /* directions computed by the driver, not reused */
};

const CdefCase kCases[] = {
    {64, 64, 8, 64, 1}, {136, 72, 8, 64, 0}, {99, 75, 10, 64, 0}, {77, 141, 8, 128, 1}, {200, 136, 8, 128, 0},  {96, 200, 10, 128, 1},
    {72, 48, 10, 64, 0}, {264, 80, 10, 128, 0}, {40, 24, 8, 64, 1}, {88, 72, 12, 64, 0},
};

class CdefPictureTest : public ::testing::TestWithParam<CdefCase> {
  protected:
    void SetUp() override {
        setup_common_dsp_rtcd(0);
        setup_aom_dsp_rtcd(0);
    }
};

/* Random strengths and indices; the directions the search would have stored. */
void configure(FilterPicture &pic, const CdefCase &c, av1_ref::CdefHeader *h, std::vector<uint8_t> *dirvar) {
    CdefParams &cp = pic.ppcs->cdef_params;
    cp.cdef_damping = 3 + filter_test::rand15() % 4;
    // At least one bit means at least two strength pairs, so the chroma-only pair at index 1
    // exists in each picture.
    cp.cdef_bits = 1 + filter_test::rand15() % 3;
    cp.nb_cdef_strengths = 1 << cp.cdef_bits;
    h->cdef_damping = cp.cdef_damping;
    for (int32_t i = 0; i < cp.nb_cdef_strengths; ++i) {
        cp.cdef_y_strength[i]  = (uint8_t)(filter_test::rand15() % 64);
        cp.cdef_uv_strength[i] = (uint8_t)(filter_test::rand15() % 64);
        if (i == 1) { // chroma only: its primary taps need the luma directions
            cp.cdef_y_strength[i]  = 0;
            // Setting bit 2 makes the primary strength at least 1: code 3 becomes 7, which is
            // primary 1 with secondary field 3.
            cp.cdef_uv_strength[i] = (uint8_t)(cp.cdef_uv_strength[i] | 4);
        }
        h->y_pri[i]  = cp.cdef_y_strength[i] >> 2;
        // A code holds the primary strength above two secondary bits, and the secondary value 3
        // stands for strength 4. Code 23 thus gives the reference primary 5 and secondary 4.
        h->y_sec[i]  = (cp.cdef_y_strength[i] & 3) == 3 ? 4 : cp.cdef_y_strength[i] & 3;
        h->uv_pri[i] = cp.cdef_uv_strength[i] >> 2;
        h->uv_sec[i] = (cp.cdef_uv_strength[i] & 3) == 3 ? 4 : cp.cdef_uv_strength[i] & 3;
    }
    for (MbModeInfo &m : pic.blocks) m.cdef_strength = (int8_t)(filter_test::rand15() % cp.nb_cdef_strengths);
    // Some flat luma blocks: variance 0, primary strength 0, the direction still orients the secondary taps.
    for (int32_t by = 0; by < pic.cm.mi_rows / 2; ++by)
        for (int32_t bx = 0; bx < pic.cm.mi_cols / 2; ++bx)
            if ((by * 3 + bx) % 7 == 0)
                for (int32_t i = 0; i < 64; ++i) pic.set(0, by * 8 + i / 8, bx * 8 + i % 8, pic.get(0, by * 8, bx * 8));
    pic.ppcs->cdef_ctrls.cdef_use_predicted_strengths = (uint8_t)c.predicted;
    const int32_t nvfb = (pic.cm.mi_rows + 15) / 16, nhfb = (pic.cm.mi_cols + 15) / 16;
    // 0xEE is no valid direction (0 to 7). When the driver is to compute the directions itself the
    // buffer keeps this fill, so reading it by mistake would show up as a mismatch.
    dirvar->assign((size_t)nvfb * nhfb * sizeof(CdefFbDirVar), 0xEE);
    if (!c.predicted) {
        // As the search stores them: direction and variance of every 8x8 of the deblocked luma.
        for (int32_t fbr = 0; fbr < nvfb; ++fbr)
            for (int32_t fbc = 0; fbc < nhfb; ++fbc) {
                CdefFbDirVar *dv = (CdefFbDirVar *)(dirvar->data() + (fbr * nhfb + fbc) * sizeof(CdefFbDirVar));
                // Both loops stop at the mode-info edge, so a partial 64x64 block keeps the fill
                // in the entries outside the picture.
                for (int32_t by = 0; by < 8 && fbr * 64 + by * 8 < pic.cm.mi_rows * 4; ++by)
                    for (int32_t bx = 0; bx < 8 && fbc * 64 + bx * 8 < pic.cm.mi_cols * 4; ++bx) {
                        uint16_t blk[64];
                        for (int32_t i = 0; i < 64; ++i)
                            blk[i] = (uint16_t)pic.get(0, fbr * 64 + by * 8 + i / 8, fbc * 64 + bx * 8 + i % 8);
                        // The last argument scales by bit depth: 0 for 8 bits, 2 for 10 and 4 for
                        // 12.
                        dv->dir[by][bx] = (uint8_t)ryx_aom_cdef_find_dir_c(blk, 8, &dv->var[by][bx], pic.bd - 8);
                    }
            }
    }
    // pcs only borrows the storage: dirvar must stay alive and keep its size until the driver has
    // run.
    pic.pcs->cdef_block_data = dirvar->data();
}

TEST_P(CdefPictureTest, PictureDriverEqualsTheCdefProcess) {
    const CdefCase &c          = GetParam();
    bool            changed[3] = {false, false, false};
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        FilterPicture        pic(c.w, c.h, c.bd, c.sb, seed * 31 + (uint32_t)c.h);
        av1_ref::CdefHeader  h{};
        std::vector<uint8_t> dirvar;
        configure(pic, c, &h, &dirvar);
        const filter_test::Frame curr = pic.snapshot();
        auto mi = [&](int32_t r, int32_t col) { return pic.mi(r, col); };
        // A 64x64 block with nothing but skipped areas is given to the reference as -1 in place of
        // a strength index.
        auto idx = [&](int32_t fbr, int32_t fbc) -> int32_t {
            return fb_all_skip(pic.pcs.get(), &pic.cm, 16 * fbr, 16 * fbc) ? -1 : pic.mi(16 * fbr, 16 * fbc)->cdef_strength;
        };
        const av1_ref::FrameGeometry g{pic.cm.mi_rows, pic.cm.mi_cols, pic.width, pic.height, 1, 1, pic.bd};
        // The reference runs before the driver because mi and idx read the live mode info of the
        // picture, not a copy.
        const filter_test::Frame     want = av1_ref::cdef(curr, mi, h, idx, g);
        ASSERT_EQ(0, cdef_filter_picture(pic.scs.get(), pic.pcs.get()));
        const filter_test::Frame got = pic.snapshot();
        for (int32_t p = 0; p < 3; ++p) {
            // Gathered over the four seeds. Without it the test would also pass if neither side
            // filtered anything.
            changed[p] |= curr.p[p].s != want.p[p].s;
            for (int32_t y = 0; y < want.p[p].height; ++y)
                for (int32_t x = 0; x < want.p[p].width; ++x)
                    ASSERT_EQ(want.p[p].at(y, x), got.p[p].at(y, x)) << "plane " << p << " y " << y << " x " << x;
        }
    }
    for (int32_t p = 0; p < 3; ++p) EXPECT_TRUE(changed[p]) << "plane " << p << " never filtered";
}

INSTANTIATE_TEST_SUITE_P(Random, CdefPictureTest, ::testing::ValuesIn(kCases));

/* Filtering with both strengths 0 leaves the block as it was; all-skipped areas are not listed. */
TEST(CdefKernels, ZeroStrengthsAndSkippedAreas) {
    setup_common_dsp_rtcd(0);
    FilterPicture pic(64, 64, 8, 64, 5);
    // With each mode-info record skipped, the block list must come out empty and fb_all_skip must
    // report 1.
    for (MbModeInfo &m : pic.blocks) m.block_mi.flags |= MI_FLAG_SKIP;
    CdefList list[256];
    EXPECT_EQ(0, ryx_aom_sb_compute_cdef_list(pic.pcs.get(), &pic.cm, 0, 0, list, BLOCK_64X64));
    EXPECT_EQ(1, fb_all_skip(pic.pcs.get(), &pic.cm, 0, 0));
    uint16_t in[CDEF_INBUF_SIZE];
    for (int32_t i = 0; i < CDEF_INBUF_SIZE; ++i) in[i] = (uint16_t)(filter_test::rand15() & 255);
    uint16_t out[64];
    for (int32_t dir = 0; dir < 8; ++dir) {
        // The block starts 3 rows and 8 columns into the buffer, which leaves samples around it
        // for the filter taps. The 8-bit destination is NULL, so the result goes to the 16-bit one
        // with stride 8.
        ryx_cdef_filter_block_c(NULL, out, 8, in + 3 * CDEF_BSTRIDE + 8, 0, 0, dir, 3, 3, CDEF_BLOCK_8X8, 0, 1);
        for (int32_t i = 0; i < 64; ++i) ASSERT_EQ(in[(3 + i / 8) * CDEF_BSTRIDE + 8 + i % 8], out[i]);
    }
}

/* A failed allocation of the driver leaves the picture unfiltered and CDEF signalled off. */
TEST(CdefPicture, AllocationFailureSignalsCdefOff) {
    setup_common_dsp_rtcd(0);
    setup_aom_dsp_rtcd(0);
    // Each k makes a different allocation fail. As all four must return the error, the driver has
    // to make at least four, and the later rounds fail after earlier ones have succeeded.
    for (uint64_t k = 1; k <= 4; ++k) {
        FilterPicture        pic(136, 72, 8, 64, 9);
        av1_ref::CdefHeader  h{};
        std::vector<uint8_t> dirvar;
        // configure leaves at least two strength pairs and random indices behind, so the single
        // zero pair and the zero indices expected below have to be written by the failure path.
        configure(pic, {136, 72, 8, 64, 1}, &h, &dirvar);
        pic.ppcs->base_qindex = 200;
        const filter_test::Frame before = pic.snapshot();
        int32_t                  rc;
        {
            LogCapture quiet(RYX_LOG_FATAL);
            ryx_alloc_fail_at(k);
            rc = cdef_filter_picture(pic.scs.get(), pic.pcs.get());
            ryx_alloc_fail_at(0);
        }
        EXPECT_EQ((int32_t)UD_ErrorInsufficientResources, rc) << k;
        const CdefParams &cp = pic.ppcs->cdef_params;
        EXPECT_EQ(0, cp.cdef_bits);
        EXPECT_EQ(1, cp.nb_cdef_strengths);
        EXPECT_EQ(0, cp.cdef_y_strength[0]);
        EXPECT_EQ(0, cp.cdef_uv_strength[0]);
        // Damping is expected to follow base_qindex, 3 + (200 >> 6) = 6, and not the random value
        // from configure.
        EXPECT_EQ(6, cp.cdef_damping);
        for (int32_t r = 0; r < pic.cm.mi_rows; r += 16)
            for (int32_t col = 0; col < pic.cm.mi_cols; col += 16) EXPECT_EQ(0, pic.mi(r, col)->cdef_strength);
        const filter_test::Frame after = pic.snapshot();
        for (int32_t p = 0; p < 3; ++p) EXPECT_EQ(before.p[p].s, after.p[p].s);
    }
}

} // namespace

namespace {

/* The search's compact output: each listed block filtered as in place, and copied when both strengths are 0. */
TEST(CdefKernels, CompactOutputEqualsInPlaceFiltering) {
    setup_common_dsp_rtcd(0);
    for (int32_t bd : {8, 10}) {
        uint16_t in[CDEF_INBUF_SIZE];
        for (int32_t i = 0; i < CDEF_INBUF_SIZE; ++i) in[i] = (uint16_t)(filter_test::rand15() % (1 << bd));
        // origin skips the top and left borders, so that taps of blocks at the edge of the 64x64
        // area still read inside the buffer.
        const uint16_t *origin = in + CDEF_VBORDER * CDEF_BSTRIDE + CDEF_HBORDER;
        CdefList        list[5] = {{0, 0}, {0, 1}, {3, 2}, {7, 7}, {5, 0}};
        for (int32_t pli = 0; pli < 2; ++pli) {
            const int32_t dec = pli ? 1 : 0, bw = 8 >> dec, bh = 8 >> dec;
            // dir, var and dirinit are shared by the calls of one plane, so the in-place, packed
            // and copy runs work with the same directions.
            uint8_t       dir[16][16] = {{0}};
            int32_t       var[16][16] = {{0}};
            int32_t       dirinit     = 0;
            std::vector<uint16_t> plane(64 * 64, 0), compact(5 * 64, 0), copy(5 * 64, 0);
            if (pli) { // chroma reuses the luma directions
                // A luma call with both strengths 0, made for its directions. What it writes to
                // plane does no harm, as the chroma call below rewrites the listed positions, the
                // only ones compared.
                ryx_aom_cdef_filter_fb(NULL, plane.data(), 64, origin, 0, 0, dir, &dirinit, var, 0, list, 5, 0, 0, 3,
                                       3, bd - 8, 1);
            }
            ryx_aom_cdef_filter_fb(NULL, plane.data(), 64, origin, dec, dec, dir, &dirinit, var, pli, list, 5, 9, 2,
                                   5, 5, bd - 8, 1);
            // Stride 0 selects the packed layout, in which block k starts at k * bw * bh whatever
            // its position.
            ryx_aom_cdef_filter_fb(NULL, compact.data(), 0, origin, dec, dec, dir, &dirinit, var, pli, list, 5, 9, 2,
                                   5, 5, bd - 8, 1);
            ryx_aom_cdef_filter_fb(NULL, copy.data(), 0, origin, dec, dec, dir, &dirinit, var, pli, list, 5, 0, 0, 5,
                                   5, bd - 8, 1);
            for (int32_t k = 0; k < 5; ++k)
                for (int32_t r = 0; r < bh; ++r)
                    for (int32_t c = 0; c < bw; ++c) {
                        const int32_t y = list[k].by * bh + r, x = list[k].bx * bw + c;
                        // For the chroma block at by = 7, bx = 7, fourth in the list, sample (0,
                        // 0) is plane[28 * 64 + 28] = plane[1820] and compact[3 * 16] =
                        // compact[48].
                        ASSERT_EQ(plane[(size_t)y * 64 + x], compact[(size_t)k * bw * bh + r * bw + c]);
                        ASSERT_EQ(origin[y * CDEF_BSTRIDE + x], copy[(size_t)k * bw * bh + r * bw + c]);
                    }
        }
    }
}

} // namespace
