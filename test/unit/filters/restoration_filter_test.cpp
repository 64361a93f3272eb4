/*
 * Loop restoration against the transcription of the AV1 loop restoration
 * process: the deblocked picture's stripe context is saved, a stand-in CDEF
 * changes the picture, the outermost CDEF rows are saved, and the frame
 * filter must equal the process reading the deblocked frame outside each
 * stripe and the CDEF frame inside it. Random per-unit Wiener filters and
 * all 16 self-guided sets, 8 and 10 bits, odd sizes, stripes with a single
 * row below a boundary.
 */
#include <string.h>

#include "RyxAv1ErrorCodes.h"
#include "support/av1_filter_reference.h"
#include "common/av1_tables.h"
#include "gtest/gtest.h"
#include "support/log_capture.h"
#include "filters/restoration.h"
#include "dsp/rtcd.h"
#include "base/ryx_malloc.h"
#include "base/test_seams.h"
#include "scaling/superres_upscale.h"

namespace {

using filter_test::FilterPicture;

// One picture to filter: size in luma samples, bit depth, the restoration unit size shared by all
// three planes, and one frame type per plane.
struct LrCase {
    int32_t w, h, bd, unit_size;
    int32_t types[3]; /* frame types; 3: switchable */
};

// Stripe boundaries fall at luma rows 56, 120, 184 and 248, because the first stripe has 56 rows
// and later ones 64. A height one above such a row, such as 57 or 185, leaves a last stripe of a
// single row.
const LrCase kCases[] = {
    {96, 64, 8, 64, {1, 2, 3}},
    {131, 121, 8, 64, {3, 3, 3}}, /* 121 rows: one row below the boundary at row 120 */
    {200, 57, 10, 128, {2, 1, 3}}, /* one luma row below the first stripe */
    {77, 185, 10, 64, {3, 0, 2}},
    {300, 130, 8, 256, {3, 3, 1}},
    {67, 249, 10, 128, {1, 3, 3}}, /* one luma row below the boundary at row 248 */
    {90, 70, 12, 64, {3, 1, 2}}, /* 12 bits: Wiener rounding 5 and 9 */
};

class RestorationFilterTest : public ::testing::TestWithParam<LrCase> {
  protected:
    void SetUp() override {
        // The kernels are called through function pointers, so these tables must be filled before
        // a picture is filtered.
        setup_common_dsp_rtcd(0);
        setup_aom_dsp_rtcd(0);
    }
};

// Holds a random picture with its unit parameters written twice, once for the filter under test
// and once in ref for the reference process. Both copies must stay equal, so a test that changes
// one has to change the other.
struct LrPicture {
    FilterPicture     pic;
    FrameBufferConfig fb{};
    av1_ref::LrPlane  ref[3];

    LrPicture(const LrCase &c, uint32_t seed) : pic(c.w, c.h, c.bd, 64, seed) {
        AV1Common &cm = pic.cm;
        // The boundary and filter calls take only cm, so this link leads them to the rst_info kept
        // in pic.pcs.
        cm.child_pcs  = pic.pcs.get();
        // The unit size has to be set before the allocation, which lays out the units that
        // random_units then counts and fills.
        for (int32_t p = 0; p < 3; ++p) pic.pcs->rst_info[p].restoration_unit_size = c.unit_size;
        EXPECT_EQ(0, ryx_av1_alloc_restoration_buffers(pic.pcs.get(), &cm));
        // The last two arguments are the padding up to a multiple of 8: a width of 131 gives 136 -
        // 131 = 5, and a height of 121 gives 7.
        picture_to_frame_buffer(&pic.recon, &fb, ((c.w + 7) & ~7) - c.w, ((c.h + 7) & ~7) - c.h);
        for (int32_t p = 0; p < 3; ++p) random_units(p, c.types[p], c.unit_size);
    }
    ~LrPicture() {
        for (int32_t p = 0; p < 3; ++p) ryx_av1_free_restoration_struct(&pic.pcs->rst_info[p]);
    }

    // Draws a type and parameters for each unit of plane p and stores the same values in unit_info
    // and in ref[p]. It relies on the unit counts left in rst_info by the allocation.
    void random_units(int32_t p, int32_t type, int32_t unit_size) {
        RestorationInfo &rsi       = pic.pcs->rst_info[p];
        rsi.frame_restoration_type = type;
        ref[p].frame_type          = type;
        ref[p].unit_size           = unit_size;
        ref[p].unit_rows           = rsi.vert_units_per_tile;
        ref[p].unit_cols           = rsi.horz_units_per_tile;
        ref[p].units.assign((size_t)rsi.units_per_tile, av1_ref::LrUnit{});
        for (int32_t u = 0; u < rsi.units_per_tile; ++u) {
            RestorationUnitInfo &ui = rsi.unit_info[u];
            memset(&ui, 0, sizeof(ui));
            av1_ref::LrUnit &ru = ref[p].units[(size_t)u];
            // A switchable plane picks none, Wiener or self-guided for each unit. A plane of type
            // 0 has only unfiltered units, and other planes use their own type for about three
            // units in four, so filtered and unfiltered units can be neighbours.
            const int32_t    t  = type == 3 ? filter_test::rand15() % 3 : type == 0 ? 0 : (filter_test::rand15() % 4 ? type : 0);
            ui.restoration_type = t;
            ru.type             = t;
            if (t == RESTORE_WIENER) {
                // Pass 0 is the vertical filter and pass 1 the horizontal one, and the reference
                // indexes its taps in the same order.
                for (int32_t pass = 0; pass < 2; ++pass) {
                    int16_t *f = pass == 0 ? ui.wiener_info.vfilter : ui.wiener_info.hfilter;
                    int32_t  sum = 0;
                    for (int32_t i = 0; i < 3; ++i) {
                        const int32_t lo = Wiener_Taps_Min[i], hi = Wiener_Taps_Max[i];
                        // The + 1 makes hi reachable, so both ends of the allowed tap range are
                        // covered.
                        int32_t       v  = lo + filter_test::rand15() % (hi - lo + 1);
                        if (p > 0 && i == 0)
                            v = 0; // chroma: 5 taps
                        // The filter is symmetric, so three values fix six taps, and the reference
                        // needs only those three.
                        f[i] = f[6 - i] = (int16_t)v;
                        ru.wiener[pass][i] = v;
                        sum += v;
                    }
                    // The centre tap cancels the others, so the stored taps add up to zero: 3, -7
                    // and 15 sum to 11 and give -22. The gain of one is therefore not in the
                    // stored taps.
                    f[3] = (int16_t)(-2 * sum);
                    f[7] = 0;
                }
            } else if (t == RESTORE_SGRPROJ) {
                const int32_t set = (u * 7 + p * 5 + filter_test::rand15()) % SGRPROJ_PARAMS;
                int32_t       xqd[2];
                // The weights cover -96 to 31 for the first and -32 to 95 for the second.
                xqd[0] = -96 + filter_test::rand15() % 128;
                xqd[1] = -32 + filter_test::rand15() % 128;
                // A radius of zero switches the first box filter off, so its weight must be zero.
                if (Sgr_Params[set][0] == 0)
                    xqd[0] = 0;
                // With the second box filter off, its weight follows from the first. As xqd[0] is
                // at most 31 here, 128 - xqd[0] is at least 97 and the clamp gives 95.
                if (Sgr_Params[set][2] == 0)
                    xqd[1] = ryx_clamp(128 - xqd[0], -32, 95);
                ui.sgrproj_info.ep = ru.sgr_set = set;
                for (int32_t i = 0; i < 2; ++i) ui.sgrproj_info.xqd[i] = ru.xqd[i] = xqd[i];
            }
        }
    }

    /* A stand-in for CDEF: a small change of every coded sample. */
    void perturb() {
        // The change is between -3 and 3, clamped so that samples near 0 or the maximum stay
        // within the bit depth.
        const int32_t maxv = (1 << pic.bd) - 1;
        for (int32_t p = 0; p < 3; ++p)
            for (int32_t y = 0; y < pic.plane_h(p); ++y)
                for (int32_t x = 0; x < pic.plane_w(p); ++x)
                    pic.set(p, y, x, ryx_clamp(pic.get(p, y, x) + filter_test::rand15() % 7 - 3, 0, maxv));
    }

    av1_ref::FrameGeometry geometry() const {
        return {pic.cm.mi_rows, pic.cm.mi_cols, pic.width, pic.height, 1, 1, pic.bd};
    }
};

// Compares only the visible area, with chroma sizes rounded up: 131x121 luma has 66x61 chroma. A
// fatal assertion leaves just this helper, so the first mismatch ends the comparison but not the
// calling test.
void expect_visible_equal(const filter_test::Frame &want, const filter_test::Frame &got, int32_t w, int32_t h) {
    for (int32_t p = 0; p < 3; ++p) {
        const int32_t pw = p ? (w + 1) >> 1 : w, ph = p ? (h + 1) >> 1 : h;
        for (int32_t y = 0; y < ph; ++y)
            for (int32_t x = 0; x < pw; ++x)
                ASSERT_EQ(want.p[p].at(y, x), got.p[p].at(y, x)) << "plane " << p << " y " << y << " x " << x;
    }
}

TEST_P(RestorationFilterTest, BoundarySavingAndFrameFilterEqualTheRestorationProcess) {
    const LrCase &c = GetParam();
    for (uint32_t seed = 1; seed <= 2; ++seed) {
        LrPicture lr(c, seed * 101 + (uint32_t)c.w);
        const filter_test::Frame deblocked = lr.pic.snapshot();
        // The last argument 0 saves the deblocked rows. This must come before perturb, which
        // overwrites the same samples in place.
        ryx_av1_loop_restoration_save_boundary_lines(&lr.fb, &lr.pic.cm, 0);
        lr.perturb();
        const filter_test::Frame cdef = lr.pic.snapshot();
        // The last argument 1 saves the outermost rows of the changed picture, so it has to follow
        // perturb and precede the filter.
        ryx_av1_loop_restoration_save_boundary_lines(&lr.fb, &lr.pic.cm, 1);
        const filter_test::Frame want = av1_ref::loop_restoration(deblocked, cdef, lr.ref, lr.geometry());
        std::vector<int32_t>     work(2 * RESTORATION_WORK_HALF);
        // The filter writes its result back into the picture, which is why the comparison takes a
        // new snapshot afterwards.
        ASSERT_EQ(0, ryx_av1_loop_restoration_filter_frame(work.data(), &lr.fb, &lr.pic.cm, 0));
        expect_visible_equal(want, lr.pic.snapshot(), c.w, c.h);
        EXPECT_EQ(nullptr, lr.pic.cm.rst_frame.alloc_buffer); // the destination lives for one call
    }
}

INSTANTIATE_TEST_SUITE_P(Random, RestorationFilterTest, ::testing::ValuesIn(kCases));

/* Every self-guided set: the kernel pair equals the process on a block with no stripe boundary. */
TEST(RestorationKernels, EverySelfGuidedSetEqualsTheBoxFilterProcess) {
    setup_common_dsp_rtcd(0);
    for (int32_t set = 0; set < SGRPROJ_PARAMS; ++set) {
        for (int32_t bd : {8, 10}) {
            // A height of 40 is below the first boundary at row 56, and 40 is less than the unit
            // size of 64, so luma is one unit in one stripe. Chroma has type 0 and must come out
            // unchanged.
            const LrCase c{40, 40, bd, 64, {2, 0, 0}};
            LrPicture    lr(c, 700 + (uint32_t)set);
            RestorationInfo &rsi = lr.pic.pcs->rst_info[0];
            // The constructor may have drawn type none or another set for this unit, so type, set
            // and weights are overwritten on both sides.
            rsi.unit_info[0].restoration_type   = RESTORE_SGRPROJ;
            rsi.unit_info[0].sgrproj_info.ep    = set;
            lr.ref[0].units[0].type             = 2;
            lr.ref[0].units[0].sgr_set          = set;
            for (int32_t i = 0; i < 2; ++i) lr.ref[0].units[0].xqd[i] = rsi.unit_info[0].sgrproj_info.xqd[i] = 0;
            // The weights vary with the set: if both radii are nonzero, set 3 gives -37 and 47.
            int32_t xqd[2] = {Sgr_Params[set][0] ? -40 + set : 0, 50 - set};
            if (Sgr_Params[set][2] == 0)
                xqd[1] = ryx_clamp(128 - xqd[0], -32, 95);
            for (int32_t i = 0; i < 2; ++i) lr.ref[0].units[0].xqd[i] = rsi.unit_info[0].sgrproj_info.xqd[i] = xqd[i];
            const filter_test::Frame before = lr.pic.snapshot();
            // Nothing changes the picture between the two saves, so the deblocked and CDEF inputs
            // are equal and the reference gets the same snapshot twice.
            ryx_av1_loop_restoration_save_boundary_lines(&lr.fb, &lr.pic.cm, 0);
            ryx_av1_loop_restoration_save_boundary_lines(&lr.fb, &lr.pic.cm, 1);
            const filter_test::Frame want = av1_ref::loop_restoration(before, before, lr.ref, lr.geometry());
            std::vector<int32_t>     work(2 * RESTORATION_WORK_HALF);
            ASSERT_EQ(0, ryx_av1_loop_restoration_filter_frame(work.data(), &lr.fb, &lr.pic.cm, 0));
            expect_visible_equal(want, lr.pic.snapshot(), c.w, c.h);
        }
    }
}

/* A failed destination allocation leaves the picture as it was and every plane's frame type none. */
TEST(RestorationFrameFilter, AllocationFailureSignalsRestorationOff) {
    setup_common_dsp_rtcd(0);
    setup_aom_dsp_rtcd(0);
    const LrCase c{96, 64, 8, 64, {1, 2, 3}};
    LrPicture    lr(c, 3);
    ryx_av1_loop_restoration_save_boundary_lines(&lr.fb, &lr.pic.cm, 0);
    ryx_av1_loop_restoration_save_boundary_lines(&lr.fb, &lr.pic.cm, 1);
    const filter_test::Frame before = lr.pic.snapshot();
    std::vector<int32_t>     work(2 * RESTORATION_WORK_HALF);
    int32_t                  rc;
    {
        LogCapture quiet(RYX_LOG_FATAL);
        // Armed only now, after the picture, the boundary buffers and the work buffer exist, so
        // that the failure hits the filter call. It is disarmed before the checks allocate again.
        ryx_alloc_fail_at(1);
        rc = ryx_av1_loop_restoration_filter_frame(work.data(), &lr.fb, &lr.pic.cm, 0);
        ryx_alloc_fail_at(0);
    }
    EXPECT_EQ((int32_t)UD_ErrorInsufficientResources, rc);
    // The planes started as types 1, 2 and 3, so the failing call itself must have reset them.
    for (int32_t p = 0; p < 3; ++p) EXPECT_EQ(RESTORE_NONE, lr.pic.pcs->rst_info[p].frame_restoration_type);
    const filter_test::Frame after = lr.pic.snapshot();
    expect_visible_equal(before, after, c.w, c.h);
}

/* Unit layout and the units whose parameters a superblock carries. */
TEST(RestorationUnits, LayoutAndCornersInSuperblock) {
    // The count rounds to nearest with a minimum of one: (300 + 128) / 256 is 1, (400 + 128) / 256
    // is 2, and 10 would give 0 but is raised to 1.
    EXPECT_EQ(1, count_restoration_units(256, 300));
    EXPECT_EQ(2, count_restoration_units(256, 400));
    EXPECT_EQ(1, count_restoration_units(256, 10));
    const LrCase c{400, 300, 8, 256, {1, 1, 1}};
    LrPicture    lr(c, 4);
    struct Seen {
        std::vector<RestUnitRect> r;
    } seen;
    // The lambda captures nothing so that it can convert to a plain function pointer; the result
    // list travels through the void pointer instead.
    for_each_unit_in_plane(&lr.pic.cm, 0, nullptr,
                           [](const RestUnitRect *r, const PlaneRect *, int32_t, void *p) {
                               ((Seen *)p)->r.push_back(*r);
                           },
                           &seen);
    ASSERT_EQ(2u, seen.r.size()); // 2 columns (256 and 144 wide), 1 row of 300
    EXPECT_EQ(256, seen.r[0].h_end);
    EXPECT_EQ(400, seen.r[1].h_end);
    EXPECT_EQ(0, seen.r[0].v_start);
    // The 44 rows beyond 256 are less than half a unit, so they join the only row of units instead
    // of forming another.
    EXPECT_EQ(300, seen.r[0].v_end);
    int32_t c0, c1, r0, r1, tl;
    // Positions count 4-sample steps and the column range excludes its end. Column 0 starts unit
    // 0, giving 0 to 1.
    EXPECT_EQ(1, ryx_av1_loop_restoration_corners_in_sb(&lr.pic.cm, 64, 0, 0, 0, BLOCK_64X64, &c0, &c1, &r0, &r1, &tl));
    EXPECT_EQ(0, c0);
    EXPECT_EQ(1, c1);
    // Column 64 is sample 256, where the second unit starts, so the range is 1 to 2.
    EXPECT_EQ(1, ryx_av1_loop_restoration_corners_in_sb(&lr.pic.cm, 64, 0, 0, 64, BLOCK_64X64, &c0, &c1, &r0, &r1, &tl));
    EXPECT_EQ(1, c0);
    EXPECT_EQ(2, c1);
    // Column 16 is sample 64, inside the first unit; no unit starts in this superblock, so the
    // result is 0.
    EXPECT_EQ(0, ryx_av1_loop_restoration_corners_in_sb(&lr.pic.cm, 64, 0, 0, 16, BLOCK_64X64, &c0, &c1, &r0, &r1, &tl));
}

} // namespace

namespace {

/* With super-resolution the saved context rows are the upscaled picture rows, widened by their edge samples. */
TEST(RestorationBoundaries, SuperResolutionSavesUpscaledRows) {
    setup_common_dsp_rtcd(0);
    setup_aom_dsp_rtcd(0);
    for (int32_t bd : {8, 10}) {
        FilterPicture pic(64, 130, bd, 64, 12);
        AV1Common    &cm              = pic.cm;
        cm.child_pcs                  = pic.pcs.get();
        // The coded width of 64 grows by 12/8 to 96. This is set before the allocation because the
        // saved rows have the upscaled width.
        cm.superres_upscaled_width    = 96; // denominator 12
        cm.superres_scale_denominator = 12;
        cm.tiles_info.tile_cols       = 1;
        cm.tiles_info.tile_col_start_mi[1] = (uint16_t)cm.mi_cols;
        for (int32_t p = 0; p < 3; ++p) pic.pcs->rst_info[p].restoration_unit_size = 64;
        ASSERT_EQ(0, ryx_av1_alloc_restoration_buffers(pic.pcs.get(), &cm));
        FrameBufferConfig fb{};
        // The width of 64 needs no padding, while the height of 130 needs 6 rows to reach 136.
        picture_to_frame_buffer(&pic.recon, &fb, 0, 6);
        ryx_av1_loop_restoration_save_boundary_lines(&fb, &cm, 0);
        const int32_t bytes = pic.hbd() ? 2 : 1;
        for (int32_t p = 0; p < 3; ++p) {
            const StripeBoundaryBuffers &b = pic.pcs->rst_info[p].boundaries;
            // The second stripe starts at luma row 56 and chroma row 28, so the two rows above it
            // are 54 and 55, or 26 and 27.
            const int32_t                W = p ? 48 : 96, first = p ? 26 : 54; // rows above the second stripe
            for (int32_t k = 0; k < 2; ++k) {
                std::vector<uint16_t> want(W + 16);
                // Skips the border, halved for chroma, both down and across. The offset is counted
                // in samples and then scaled to bytes.
                uint8_t *row = (p == 0 ? pic.recon.plane_y : p == 1 ? pic.recon.plane_cb : pic.recon.plane_cr) +
                    ((size_t)(first + k + (FilterPicture::kBorder >> (p ? 1 : 0))) * pic.stride(p) +
                     (FilterPicture::kBorder >> (p ? 1 : 0))) * bytes;
                std::vector<uint8_t> up((size_t)(W + 16) * 2);
                // Upscales this single source row separately, to give the expected content of the
                // saved row.
                ryx_av1_upscale_normative_plane(&cm, row, pic.stride(p), up.data(), W + 16, 1, p ? 1 : 0, bd,
                                                (uint8_t)pic.hbd());
                // Each stripe has two context rows, so rows 2 and 3 belong to the second stripe.
                // The offset is doubled at both depths, even when samples are read as single
                // bytes.
                const uint8_t *saved = b.stripe_boundary_above + (size_t)(2 + k) * b.stripe_boundary_stride * 2;
                auto at = [&](const uint8_t *r, int32_t i) {
                    return bytes == 2 ? ((const uint16_t *)r)[i] : r[i];
                };
                // Saved rows begin 4 samples left of the picture, hence x + 4. For luma, x = -4
                // compares saved sample 0 with upscaled sample 0, and x = 99 compares saved sample
                // 103 with the last one, 95.
                for (int32_t x = -4; x < W + 4; ++x)
                    ASSERT_EQ(at(up.data(), ryx_clamp(x, 0, W - 1)), at(saved, x + 4)) << p << " " << k << " " << x;
            }
        }
        // This test uses FilterPicture without LrPicture, so it must free the restoration buffers
        // itself.
        for (int32_t p = 0; p < 3; ++p) ryx_av1_free_restoration_struct(&pic.pcs->rst_info[p]);
    }
}

} // namespace
