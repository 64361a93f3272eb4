/*
 * Restoration search: Wiener statistics against a direct computation, the
 * projection error against the self-guided output, the quantisers, and the
 * segment searches and picture decision, which must not depend on the
 * segment grid, the thread count or which copy of the degraded picture a
 * search reads.
 */
#include <string.h>

#include <thread>

#include "RyxAv1ErrorCodes.h"
#include "common/av1_tables.h"
#include "entropy/bitstream_writer.h"
#include "support/filter_test_picture.h"
#include "gtest/gtest.h"
#include "support/log_capture.h"
#include "filters/restoration_search.h"
#include "dsp/rtcd.h"
#include "base/ryx_malloc.h"
#include "base/threads.h"
#include "base/test_seams.h"

namespace {

using filter_test::FilterPicture;

class RestorationSearchTest : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture for each test, so this runs ahead of every test body and its
    // calls to functions such as ryx_av1_compute_stats, which name no instruction set.
    void SetUp() override {
        setup_common_dsp_rtcd(0);
        setup_aom_dsp_rtcd(0);
    }
};

// Recomputes M and H from their definition, sums of products of samples less the unit's mean, and
// compares them with the kernels entry by entry.
TEST_F(RestorationSearchTest, WienerStatisticsEqualADirectComputation) {
    for (int32_t bd : {8, 10, 12})
        for (int32_t w : {7, 5}) {
            // 12-bit content starts as a 10-bit picture and is shifted up by 2 below, so 1023
            // becomes 4092.
            FilterPicture  dgd(40, 40, bd > 8 ? 10 : 8, 64, 21), src(40, 40, bd > 8 ? 10 : 8, 64, 22);
            // The unit is 16x11, 176 samples. With half = 3 the window covers columns 0 to 21 and
            // rows 2 to 18, all inside the 40x40 picture.
            const int32_t  h0 = 3, h1 = 19, v0 = 5, v1 = 16; // a small unit
            const int32_t  n = w * w, half = w / 2;
            if (bd == 12) { // rewrite the samples at 12 bits
                for (int32_t y = -8; y < 48; ++y)
                    for (int32_t x = -8; x < 48; ++x) {
                        dgd.set(0, y, x, dgd.get(0, y, x) << 2);
                        src.set(0, y, x, src.get(0, y, x) << 2);
                    }
            }
            uint64_t sum = 0;
            for (int32_t y = v0; y < v1; ++y)
                for (int32_t x = h0; x < h1; ++x) sum += (uint64_t)dgd.get(0, y, x);
            // The integer division comes before the cast, so the mean is cut to a whole number: a
            // sum of 17700 over 176 samples gives 100, not 100.57. A fractional mean here would
            // give sums that differ from the kernels'.
            const double avg = (double)(sum / (uint64_t)((h1 - h0) * (v1 - v0)));
            // Doubles hold these sums exactly: each term is a whole number, and 176 products of
            // 12-bit differences stay near 3e9, far below 2^53.
            std::vector<double> Mw(n, 0.0), Hw((size_t)n * n, 0.0);
            for (int32_t y = v0; y < v1; ++y)
                for (int32_t x = h0; x < h1; ++x) {
                    std::vector<double> Y(n);
                    // Taps are numbered down the columns: the column offset picks the group and
                    // the row offset the place in it. For w = 7 the top left tap is 0, the one
                    // below it 1 and the centre 3 * 7 + 3 = 24. Numbering along the rows would
                    // compare against a transposed window.
                    for (int32_t dc = -half; dc <= half; ++dc)
                        for (int32_t dr = -half; dr <= half; ++dr)
                            Y[(dc + half) * w + dr + half] = dgd.get(0, y + dr, x + dc) - avg;
                    const double X = src.get(0, y, x) - avg;
                    for (int32_t k = 0; k < n; ++k) {
                        Mw[k] += Y[k] * X;
                        // Both halves of the symmetric matrix are summed, so the check below
                        // covers each entry and not one triangle.
                        for (int32_t l = 0; l < n; ++l) Hw[(size_t)k * n + l] += Y[k] * Y[l];
                    }
                }
            // Sized for window 7. For window 5 the results are packed in rows of n = 25 entries,
            // so H is read at k * n + l and not at k * 49 + l.
            int64_t        M[49], H[49 * 49];
            const int32_t  stride = dgd.stride(0);
            // An offset in samples. The high bit depth call doubles it, because base() is a byte
            // address there, and then halves the whole address as the kernel expects.
            const size_t   org    = (size_t)FilterPicture::kBorder * stride + FilterPicture::kBorder;
            if (bd == 8)
                ryx_av1_compute_stats(w, dgd.base(0) + org, src.base(0) + org, h0, h1, v0, v1, stride, stride, M, H);
            else
                ryx_av1_compute_stats_highbd(w, (const uint8_t *)((uintptr_t)(dgd.base(0) + 2 * org) >> 1),
                                             (const uint8_t *)((uintptr_t)(src.base(0) + 2 * org) >> 1), h0, h1, v0,
                                             v1, stride, stride, M, H, bd);
            // High bit depth results are scaled down, by 4 at 10 bits and by 16 at 12. The
            // division truncates towards zero, so a sum of -7 at 10 bits must come out as -1, not
            // -2.
            const int64_t div = bd == 12 ? 16 : bd == 10 ? 4 : 1;
            for (int32_t k = 0; k < n; ++k) {
                ASSERT_EQ((int64_t)Mw[k] / div, M[k]) << "bd " << bd << " w " << w << " k " << k;
                for (int32_t l = 0; l < n; ++l)
                    ASSERT_EQ((int64_t)Hw[(size_t)k * n + l] / div, H[k * n + l]) << k << " " << l;
            }
        }
}

// Gets the error of one restored block in two ways for every parameter set: from the two filter
// outputs and their weights, and from the finished pixels.
TEST_F(RestorationSearchTest, ProjectionErrorEqualsTheSelfGuidedOutputError) {
    for (int32_t set = 0; set < SGRPROJ_PARAMS; ++set) {
        const int32_t w = 37, h = 29, stride = 64;
        // Leaves three spare rows above and below the block and, as 3 + 37 + 3 = 43 fits the
        // stride of 64, three columns on each side.
        std::vector<uint8_t> dgd(stride * (h + 6)), src(stride * (h + 6));
        for (size_t i = 0; i < dgd.size(); ++i) {
            dgd[i] = (uint8_t)(90 + filter_test::rand15() % 60); // mid-range: the output never clips
            src[i] = (uint8_t)(90 + filter_test::rand15() % 60);
        }
        const uint8_t       *d = dgd.data() + 3 * stride + 3, *s = src.data() + 3 * stride + 3;
        std::vector<int32_t> work(2 * RESTORATION_WORK_HALF);
        // The two passes get separate halves of one buffer, because both outputs are needed
        // together when the error is computed.
        int32_t *flt0 = work.data(), *flt1 = work.data() + RESTORATION_WORK_HALF;
        ryx_av1_selfguided_restoration_c(d, w, h, stride, flt0, flt1, w, set, 8, 0);
        const SgrParamsType p = get_sgr_params(set);
        // A set without a first pass gets weight 0 for it. Without a second pass xqd[1] is the
        // implied 128 - xqd[0]: here 128 + 20 = 148, limited to 95.
        int32_t             xqd[2] = {p.r[0] ? -20 : 0, p.r[1] ? 40 : ryx_clamp(128 + 20, -32, 95)};
        int32_t             xq[2];
        ryx_decode_xq(xqd, xq, &p);
        const int64_t err = ryx_av1_lowbd_pixel_proj_error(s, w, h, stride, d, stride, flt0, w, flt1, w, xq, &p);
        std::vector<uint8_t> out((size_t)w * h);
        std::vector<int32_t> work2(2 * RESTORATION_WORK_HALF);
        ryx_apply_selfguided_restoration_c(d, w, h, stride, set, xqd, out.data(), w, work2.data(), 8, 0);
        int64_t sse = 0;
        for (int32_t i = 0; i < h; ++i)
            for (int32_t j = 0; j < w; ++j) {
                const int32_t e = out[(size_t)i * w + j] - s[i * stride + j];
                // Checks the condition the comparison rests on: a pixel strictly between 0 and 255
                // cannot have been clipped.
                ASSERT_GT(out[(size_t)i * w + j], 0);
                ASSERT_LT(out[(size_t)i * w + j], 255);
                sse += e * e;
            }
        EXPECT_EQ(sse, err) << "set " << set;
    }
}

TEST_F(RestorationSearchTest, Quantisers) {
    struct Q {
        int32_t f, want0;
    };
    // Halves round away from zero; the first tap's range is -5..10.
    const Q qs[] = {{256, 1}, {-256, -1}, {255, 0}, {98304, 10}, {-98304, -5}, {640, 1}, {-639, -1}};
    // One tap unit is 512 in the input: 256 is a half and gives 1, 255 gives 0, 640 / 512 = 1.25
    // gives 1, and 98304 / 512 = 192 is limited to 10.
    for (const Q &q : qs) {
        const int32_t f[7] = {q.f, 0, 0, 0, 0, 0, 0};
        int16_t       t[8];
        quantize_wiener_taps(7, f, t);
        EXPECT_EQ(q.want0, t[0]) << q.f;
        EXPECT_EQ(t[0], t[6]);
        // The other taps are 0, so the centre alone offsets the outer pair and the stored taps sum
        // to 0: t[0] = 10 needs t[3] = -20.
        EXPECT_EQ(-2 * t[0], t[3]);
    }
    const int32_t f5[5] = {65536, -65536, 0, 0, 0};
    int16_t       t5[8];
    // A 5-tap input is stored one place further in: f5[0] lands in t5[1] and f5[1] in t5[2], where
    // -65536 / 512 = -128 is limited to -17.
    quantize_wiener_taps(5, f5, t5);
    EXPECT_EQ(0, t5[0]); // 5 taps: the outer taps are 0
    EXPECT_EQ(0, t5[6]);
    EXPECT_EQ(8, t5[1]); // 128 clamped to tap 1's range
    EXPECT_EQ(-17, t5[2]);
    // A projection that measured nothing starts a two-pass set from {0, 95}.
    const int32_t  xq0[2] = {0, 0};
    int32_t        xqd[2];
    SgrParamsType  p = get_sgr_params(0);
    // Two zeros leave 128 for the second value, which is above its upper limit of 95.
    quantize_projection_values(xq0, xqd, &p);
    EXPECT_EQ(0, xqd[0]);
    EXPECT_EQ(95, xqd[1]);
    p = get_sgr_params(14); // no second pass: xqd[1] follows xqd[0]
    const int32_t xq1[2] = {20, 0};
    // 128 - 20 = 108 is limited to 95 as well.
    quantize_projection_values(xq1, xqd, &p);
    EXPECT_EQ(20, xqd[0]);
    EXPECT_EQ(95, xqd[1]);
}

/* When every weight gives the same error, each move is kept: at the start step the values keep moving down. */
TEST_F(RestorationSearchTest, RefinementAcceptsEqualErrors) {
    const int32_t        w = 16, h = 8;
    std::vector<uint8_t> dgd(w * h), src(w * h);
    std::vector<int32_t> flt(w * h);
    for (int32_t i = 0; i < w * h; ++i) {
        dgd[(size_t)i] = (uint8_t)(40 + filter_test::rand15() % 100);
        src[(size_t)i] = (uint8_t)(40 + filter_test::rand15() % 100);
        // Filter outputs carry 4 more fractional bits than pixels, so 16 times the pixel is the
        // pixel itself, and the difference that the weights scale is 0.
        flt[(size_t)i] = 16 * dgd[(size_t)i]; // the filter changes nothing
    }
    // In set 10, 51 goes down by 2 to -31 and then by 1 to the bound -32; in set 14, 31 goes to
    // -95 and then to -96. The odd starts need the step of 1 to reach the bound, while set 0 goes
    // from 0 to -96 in steps of 2.
    struct Case {
        int32_t set, start[2], want[2];
    };
    // Set 0: down to -96 at step 2; at step 1 nothing is left below, one move up is kept, and xqd[1] then moves
    // down once. Set 10 refines only xqd[1], set 14 only xqd[0].
    const Case cases[] = {{0, {0, 50}, {-95, 49}}, {10, {0, 51}, {0, -32}}, {14, {31, 95}, {-96, 95}}};
    for (const Case &c : cases) {
        const SgrParamsType p = get_sgr_params(c.set);
        int32_t             xqd[2] = {c.start[0], c.start[1]};
        // The plain squared difference of the two pictures, which is the error for any weights in
        // this setup.
        int64_t             direct = 0;
        for (int32_t i = 0; i < w * h; ++i) direct += (dgd[(size_t)i] - src[(size_t)i]) * (dgd[(size_t)i] - src[(size_t)i]);
        EXPECT_EQ(direct, refine_projection_values(src.data(), w, h, w, dgd.data(), w, 0, flt.data(), w, flt.data(),
                                                   w, 2, xqd, 1, &p));
        EXPECT_EQ(c.want[0], xqd[0]) << c.set;
        EXPECT_EQ(c.want[1], xqd[1]) << c.set;
        int32_t same[2] = {c.start[0], c.start[1]};
        // The argument before the parameter set switches refinement on or off, and it is 0 here.
        refine_projection_values(src.data(), w, h, w, dgd.data(), w, 0, flt.data(), w, flt.data(), w, 2, same, 0, &p);
        EXPECT_EQ(c.start[0], same[0]); // no refinement: unchanged
        EXPECT_EQ(c.start[1], same[1]);
    }
}

/* A picture searched by several instances, each with its own degraded copy, trial frame and work buffer. */
struct SearchRun {
    static const int32_t kW = 300, kH = 200;
    FilterPicture         src{kW, kH, 8, 64, 77};
    std::vector<std::unique_ptr<FilterPicture>> copies;
    // Points into copies and owns nothing. Its pcs and cm are the ones all search threads share;
    // the other copies supply pixels only.
    FilterPicture        *dgd;
    // The picture keeps pointers to rates and dgd_fb, so a SearchRun has to stay where it was
    // built and must not be copied or moved.
    RestorationRateRecord rates{};
    FrameBufferConfig     src_fb{}, dgd_fb{};
    std::vector<FrameBufferConfig> fbs, trials;

    /* blur: the degraded picture is the source blurred (which a Wiener filter undoes in part). */
    explicit SearchRun(int32_t instances, bool blur = false) {
        for (int32_t i = 0; i < instances; ++i) copies.emplace_back(new FilterPicture(kW, kH, 8, 64, 78));
        dgd = copies[0].get();
        const int32_t maxv = 255;
        // Without blur the source is the degraded picture plus a repeating offset of -4 to 4: at x
        // = 1, y = 0 it is 7 - 4 = 3. With blur it starts as an exact copy, and the degraded
        // copies are blurred afterwards.
        for (int32_t p = 0; p < 3; ++p) // the source differs from the degraded picture
            for (int32_t y = 0; y < src.plane_h(p); ++y)
                for (int32_t x = 0; x < src.plane_w(p); ++x)
                    src.set(p, y, x,
                            blur ? dgd->get(p, y, x)
                                 : ryx_clamp(dgd->get(p, y, x) + (x * 7 + y * 3) % 9 - 4, 0, maxv));
        // Each copy is computed from src alone, so the blur does not read samples it has already
        // changed, and all copies get the same result.
        if (blur)
            for (auto &c : copies)
                for (int32_t p = 0; p < 3; ++p)
                    for (int32_t y = 0; y < src.plane_h(p); ++y)
                        for (int32_t x = 0; x < src.plane_w(p); ++x) {
                            // The weights are 4 at the centre, 2 beside it and 1 at the corners,
                            // 16 in all; adding 8 before the shift by 4 rounds to nearest.
                            int32_t sum = 0;
                            for (int32_t dy = -1; dy <= 1; ++dy)
                                for (int32_t dx = -1; dx <= 1; ++dx)
                                    sum += src.get(p, y + dy, x + dx) * (2 - (dx != 0)) * (2 - (dy != 0));
                            c->set(p, y, x, (sum + 8) >> 4);
                        }
        PictureControlSet *pcs = dgd->pcs.get();
        AV1Common         &cm  = dgd->cm;
        cm.child_pcs           = pcs;
        // The unit size is set before the allocation, and units_per_tile is read only after it, to
        // size the search records.
        for (int32_t p = 0; p < 3; ++p) pcs->rst_info[p].restoration_unit_size = 64;
        EXPECT_EQ(0, ryx_av1_alloc_restoration_buffers(pcs, &cm));
        for (int32_t p = 0; p < 3; ++p) {
            pcs->rusi_picture[p] = (RestUnitSearchInfo *)ryx_aligned_malloc(
                sizeof(RestUnitSearchInfo) * (size_t)pcs->rst_info[p].units_per_tile, 16);
            memset(pcs->rusi_picture[p], 0, sizeof(RestUnitSearchInfo) * (size_t)pcs->rst_info[p].units_per_tile);
            // Units start unfiltered; the reference coefficients test replaces them with Wiener
            // units before it searches.
            for (int32_t u = 0; u < pcs->rst_info[p].units_per_tile; ++u)
                pcs->rst_info[p].unit_info[u].restoration_type = RESTORE_NONE;
        }
        // The threads of search() share this pcs, so the mutex has to exist before they start.
        pcs->rest_search_mutex = mutex_create();
        rates.rdmult           = 400;
        const int32_t sw[3] = {300, 900, 1000}, wc[2] = {200, 600}, sc[2] = {250, 550};
        memcpy(rates.switchable_restore_cost, sw, sizeof(sw));
        memcpy(rates.wiener_restore_cost, wc, sizeof(wc));
        memcpy(rates.sgrproj_restore_cost, sc, sizeof(sc));
        dgd->ppcs->rest_rd_params = &rates;
        // 1 is an inter frame; the reference coefficients test also runs with 0, a key frame.
        dgd->ppcs->frame_type     = 1;
        // By position, the third value turns on refinement, the fifth the reference coefficients
        // and the last chroma.
        cm.wn_ctrls               = {1, 1, 1, 0, 0, 1};
        cm.sg_ctrls               = {1, 16, {0, 4}, {16, 5}, {4, 1}, {1, 1}, 1};
        cm.rest_context_in_search = 1;
        // The distance to the next multiple of 8: 300 is padded to 304, so cr is 4, while 200
        // already fits and cb is 0.
        const int32_t cr = ((kW + 7) & ~7) - kW, cb = ((kH + 7) & ~7) - kH;
        picture_to_frame_buffer(&src.recon, &src_fb, cr, cb);
        fbs.resize((size_t)instances);
        trials.resize((size_t)instances);
        for (int32_t i = 0; i < instances; ++i) {
            picture_to_frame_buffer(&copies[(size_t)i]->recon, &fbs[(size_t)i], cr, cb);
            // A zeroed descriptor holds no earlier buffer when the allocation below looks at it.
            // The destructor frees the new one through alloc_buffer.
            memset(&trials[(size_t)i], 0, sizeof(FrameBufferConfig));
            EXPECT_EQ(0, ryx_aom_realloc_frame_buffer(&trials[(size_t)i], kW, kH, 1, 1, 0, 32, 0, NULL, NULL, NULL));
        }
        // A copy of the first descriptor, not of its pixels: filtering through dgd_fb changes the
        // picture in copies[0].
        dgd_fb           = fbs[0];
        cm.frame_to_show = &dgd_fb;
        // Saved once, from the first copy and before any search starts; the two calls differ only
        // in the last argument.
        ryx_av1_loop_restoration_save_boundary_lines(&dgd_fb, &cm, 0);
        ryx_av1_loop_restoration_save_boundary_lines(&dgd_fb, &cm, 1);
    }
    // Releases what the constructor attached to the first copy's pcs. Members are destroyed after
    // this body, so dgd still points to a live picture here.
    ~SearchRun() {
        PictureControlSet *pcs = dgd->pcs.get();
        for (int32_t p = 0; p < 3; ++p) {
            ryx_av1_free_restoration_struct(&pcs->rst_info[p]);
            ryx_aligned_free(pcs->rusi_picture[p]);
        }
        mutex_destroy(pcs->rest_search_mutex);
        for (FrameBufferConfig &t : trials) ryx_free(t.alloc_buffer);
    }

    /* Segments of a cols x rows grid spread over the instances, each instance in its own thread. */
    void search(int32_t cols, int32_t rows) {
        // The grid is stored before the threads start, because they all work on this pcs.
        PictureControlSet *pcs          = dgd->pcs.get();
        pcs->rest_segments_column_count = (uint8_t)cols;
        pcs->rest_segments_row_count    = (uint8_t)rows;
        const int32_t            n      = (int32_t)copies.size();
        std::vector<std::thread> threads;
        for (int32_t i = 0; i < n; ++i)
            threads.emplace_back([this, i, n, cols, rows, pcs] {
                std::vector<int32_t> work(2 * RESTORATION_WORK_HALF);
                // Instance i takes every n-th segment from i on: a 3x2 grid with 3 instances
                // splits into 0 and 3, 1 and 4, 2 and 5, so each segment is searched exactly once.
                for (int32_t seg = i; seg < cols * rows; seg += n)
                    ryx_av1_restoration_seg_search(work.data(), &fbs[(size_t)i], &src_fb, &trials[(size_t)i], pcs,
                                                   seg);
            });
        // The picture decision needs the records of all units, so every thread has to finish
        // first.
        for (std::thread &t : threads) t.join();
        // A failing ASSERT returns from search() only; the calling test goes on.
        ASSERT_EQ(0, ryx_av1_rest_finish_search(pcs));
    }
};

// Compares what a unit would apply: the type first, then just the coefficients of that type.
// Values left over for a type not chosen do not count as a difference.
bool same_unit(const RestorationUnitInfo &a, const RestorationUnitInfo &b) {
    if (a.restoration_type != b.restoration_type)
        return false;
    if (a.restoration_type == RESTORE_WIENER)
        return !memcmp(&a.wiener_info, &b.wiener_info, sizeof(a.wiener_info));
    if (a.restoration_type == RESTORE_SGRPROJ)
        return !memcmp(&a.sgrproj_info, &b.sgrproj_info, sizeof(a.sgrproj_info));
    return true;
}

// Takes a run with one segment and one instance as the reference, repeats the search on three
// grids and expects the same decisions.
TEST_F(RestorationSearchTest, DecisionsDoNotDependOnSegmentsThreadsOrCopies) {
    SearchRun one(1);
    one.search(1, 1);
    const PictureControlSet *ref = one.dgd->pcs.get();
    int32_t                  filtered = 0;
    // If no plane were filtered, the comparisons below would match without proving much.
    for (int32_t p = 0; p < 3; ++p) filtered += ref->rst_info[p].frame_restoration_type != RESTORE_NONE;
    EXPECT_GT(filtered, 0);
    struct Grid {
        int32_t cols, rows, instances;
    };
    bool compared_pictures = false;
    // 7x5 gives 35 segments for 4 instances, so the shares are uneven: 9, 9, 9 and 8.
    for (const Grid g : {Grid{3, 2, 3}, Grid{7, 5, 4}, Grid{2, 9, 2}}) {
        SearchRun run(g.instances);
        run.search(g.cols, g.rows);
        const PictureControlSet *pcs = run.dgd->pcs.get();
        for (int32_t p = 0; p < 3; ++p) {
            ASSERT_EQ(ref->rst_info[p].frame_restoration_type, pcs->rst_info[p].frame_restoration_type) << p;
            for (int32_t u = 0; u < ref->rst_info[p].units_per_tile; ++u)
                ASSERT_TRUE(same_unit(ref->rst_info[p].unit_info[u], pcs->rst_info[p].unit_info[u]))
                    << "grid " << g.cols << "x" << g.rows << " plane " << p << " unit " << u;
        }
        for (int32_t e = 0; e < 16; ++e) EXPECT_EQ(one.dgd->cm.sg_frame_ep_cnt[e], run.dgd->cm.sg_frame_ep_cnt[e]);
        if (compared_pictures)
            continue;
        // The filtered pictures follow (filtered in place, so once).
        compared_pictures = true;
        std::vector<int32_t> w1(2 * RESTORATION_WORK_HALF), w2(2 * RESTORATION_WORK_HALF);
        ASSERT_EQ(0, ryx_av1_loop_restoration_filter_frame(w1.data(), &one.dgd_fb, &one.dgd->cm, 0));
        ASSERT_EQ(0, ryx_av1_loop_restoration_filter_frame(w2.data(), &run.dgd_fb, &run.dgd->cm, 0));
        const filter_test::Frame a = one.dgd->snapshot(), b = run.dgd->snapshot();
        for (int32_t p = 0; p < 3; ++p) EXPECT_EQ(a.p[p].s, b.p[p].s);
    }
}

TEST_F(RestorationSearchTest, WienerAndSelfGuidedUndoABlur) {
    SearchRun run(1, true);
    run.search(1, 1);
    const PictureControlSet *pcs = run.dgd->pcs.get();
    const RestorationInfo   &rsi = pcs->rst_info[0];
    int32_t                  wiener_better = 0, sgr_better = 0;
    for (int32_t u = 0; u < rsi.units_per_tile; ++u) {
        const RestUnitSearchInfo &r = pcs->rusi_picture[0][u];
        // The Wiener filter has to be strictly better than none, while the self-guided filter also
        // counts when it is equal.
        wiener_better += r.sse[RESTORE_WIENER] < r.sse[RESTORE_NONE];
        sgr_better += r.sse[RESTORE_SGRPROJ] <= r.sse[RESTORE_NONE];
    }
    // Nearly every unit: a unit may find its quantised filter predicted worse than none.
    EXPECT_GE(4 * wiener_better, 3 * rsi.units_per_tile);
    // Three quarters in integer form: of 15 units 12 would have to pass, as 4 * 11 = 44 is below
    // 45.
    EXPECT_GE(4 * sgr_better, 3 * rsi.units_per_tile);
    EXPECT_NE(RESTORE_NONE, rsi.frame_restoration_type);
}

/* With the reference-coefficients control, inter pictures start from the reference picture's Wiener units. */
TEST_F(RestorationSearchTest, WienerStartsFromTheReferenceCoefficients) {
    for (uint8_t frame_type : {1, 0}) {
        SearchRun run(1);
        AV1Common &cm = run.dgd->cm;
        cm.wn_ctrls   = {1, 1, 0, 0, 1, 0}; // no refinement, reference coefficients, luma only
        // With the self-guided filter off, the Wiener search is the only one that can supply a
        // filter.
        cm.sg_ctrls.enabled = 0;
        run.dgd->ppcs->frame_type = frame_type;
        RestorationInfo &rsi      = run.dgd->pcs->rst_info[0];
        for (int32_t u = 0; u < rsi.units_per_tile; ++u) {
            RestorationUnitInfo &ui = rsi.unit_info[u];
            ui.restoration_type     = RESTORE_WIENER;
            for (int16_t *f : {ui.wiener_info.vfilter, ui.wiener_info.hfilter}) {
                // A symmetric filter whose centre offsets the rest: -2 * (2 - 3 + 9) = -16. f[7]
                // is set too, because the memcmp below covers the whole struct.
                f[0] = f[6] = 2, f[1] = f[5] = -3, f[2] = f[4] = 9, f[3] = -16, f[7] = 0;
            }
        }
        // Copied before the search, because the picture decision writes into unit_info.
        const WienerCoeffs given = rsi.unit_info[0].wiener_info;
        run.search(1, 1);
        int32_t same = 0;
        // Reads the search records, not the final decision, so a unit counts even if the picture
        // ends up using no filter for it.
        for (int32_t u = 0; u < rsi.units_per_tile; ++u)
            same += !memcmp(&run.dgd->pcs->rusi_picture[0][u].wiener, &given, sizeof(given));
        if (frame_type == 1)
            EXPECT_EQ(rsi.units_per_tile, same); // taken as they are: refinement is off
        else
            EXPECT_LT(same, rsi.units_per_tile); // key frames solve their own
    }
}

/* Sets with one pass end with the projection value the unit syntax implies for the other. */
TEST_F(RestorationSearchTest, OnePassSetsKeepTheirImpliedProjection) {
    SearchRun run(1);
    // Restricts the search to the sets from 10 up, which have a single pass.
    run.dgd->cm.sg_ctrls = {1, 16, {10, 10}, {16, 16}, {1, 1}, {1, 1}, 1};
    run.dgd->cm.wn_ctrls.enabled = 0;
    run.search(1, 1);
    int32_t seen[16] = {0};
    for (int32_t p = 0; p < 3; ++p)
        for (int32_t u = 0; u < run.dgd->pcs->rst_info[p].units_per_tile; ++u) {
            const SelfGuidedCoeffs &c = run.dgd->pcs->rusi_picture[p][u].sgrproj;
            ASSERT_GE(c.ep, 10);
            ++seen[c.ep];
            // Sets 10 to 13 have no first pass, 14 and 15 no second. For the latter two xqd[0] is
            // at most 31, so 128 - xqd[0] is at least 97 and the expected value works out as 95.
            if (c.ep <= 13)
                EXPECT_EQ(0, c.xqd[0]);
            else
                EXPECT_EQ(ryx_clamp(128 - c.xqd[0], -32, 95), c.xqd[1]);
            // The allowed ranges, -96 to 31 and -32 to 95, hold 128 values each.
            EXPECT_GE(c.xqd[0], -96);
            EXPECT_LE(c.xqd[0], 31);
            EXPECT_GE(c.xqd[1], -32);
            EXPECT_LE(c.xqd[1], 95);
        }
    int32_t counted = 0;
    for (int32_t e = 0; e < 16; ++e) {
        // The counters cover the three planes together, as seen does.
        EXPECT_EQ(seen[e], run.dgd->cm.sg_frame_ep_cnt[e]) << e; // every unit's choice is counted
        counted += seen[e];
    }
    EXPECT_GT(counted, 0);
}

TEST_F(RestorationSearchTest, DecisionAllocationFailureSignalsRestorationOff) {
    SearchRun run(1);
    PictureControlSet *pcs = run.dgd->pcs.get();
    std::vector<int32_t> work(2 * RESTORATION_WORK_HALF);
    ryx_av1_restoration_seg_search(work.data(), &run.fbs[0], &run.src_fb, &run.trials[0], pcs, 0);
    // Preset to a filter type, so the RESTORE_NONE checked at the end must have been written by
    // the failing call.
    for (int32_t p = 0; p < 3; ++p) pcs->rst_info[p].frame_restoration_type = RESTORE_WIENER;
    int32_t rc;
    {
        LogCapture quiet(RYX_LOG_FATAL);
        // Makes the first allocation from here on fail. The 0 below clears this before the checks
        // and the destructor run.
        ryx_alloc_fail_at(1);
        rc = ryx_av1_rest_finish_search(pcs);
        ryx_alloc_fail_at(0);
    }
    EXPECT_EQ((int32_t)UD_ErrorInsufficientResources, rc);
    for (int32_t p = 0; p < 3; ++p) EXPECT_EQ(RESTORE_NONE, pcs->rst_info[p].frame_restoration_type);
}

TEST_F(RestorationSearchTest, CoefficientBitsAndCost) {
    WienerCoeffs ref{}, cand{};
    for (int16_t *f : {ref.vfilter, ref.hfilter}) {
        f[0] = f[6] = 3, f[1] = f[5] = -7, f[2] = f[4] = 15, f[3] = -22;
    }
    cand = ref;
    // A candidate equal to its reference gives the baseline; the changed tap below has to cost
    // more than that.
    const int32_t same7 = count_wiener_coeff_bits(7, &cand, &ref), same5 = count_wiener_coeff_bits(5, &cand, &ref);
    EXPECT_GT(same7, same5); // the outer tap is counted only with 7 taps
    cand.vfilter[2] = cand.vfilter[4] = 40;
    EXPECT_GT(count_wiener_coeff_bits(7, &cand, &ref), same7);
    SelfGuidedCoeffs a{10, {0, 31}}, r{0, {-32, 31}};
    // 4 bits name the set. Set 10 has no first pass, so xqd[0] adds nothing although 0 and -32
    // differ; xqd[1] is shifted by 32 to start at 0, giving 63 against 63.
    EXPECT_EQ(4 + ryx_aom_count_subexp_ref_bits(128, 4, 31 + 32, 31 + 32), count_selfguided_coeff_bits(&a, &r));
    // 1000 >> 4 is 62 and the multiplier 512 cancels out, so the rate adds 62 and the error 3 *
    // 128 = 384, 446 in all.
    EXPECT_DOUBLE_EQ((double)(1000 >> 4) * 512 / 512 + 3.0 * 128, rest_rd_cost(1000, 3, 512));
}

} // namespace

namespace {

/* The picture decision on given unit records: ties, units without a Wiener filter, single units, luma only. */
TEST_F(RestorationSearchTest, PictureDecisionRules) {
    // Each case gives the same three SSEs to all units of all planes, without a segment search,
    // and names the frame type expected for luma.
    struct Case {
        int32_t w, h;
        int64_t none, wiener, sgr; /* SSE of every unit */
        int32_t chroma; /* search chroma too */
        int32_t want_luma;
    };
    const Case cases[] = {
        {200, 130, 5000, 5000, 5000, 1, RESTORE_NONE},       // equal SSE: the cheaper none
        {200, 130, 90000, 1000, 1010, 1, RESTORE_WIENER},    // Wiener's coefficients cost more, its SSE pays
        {200, 130, 90000, INT64_MAX, 2000, 1, RESTORE_SGRPROJ}, // no Wiener filter anywhere
        {40, 40, 90000, 1000, 900, 0, RESTORE_SGRPROJ},      // one unit: never switchable
        {200, 130, 90000, 1000, 60000, 0, RESTORE_WIENER},
    };
    for (const Case &c : cases) {
        FilterPicture      pic(c.w, c.h, 8, 64, 90);
        PictureControlSet *pcs = pic.pcs.get();
        pic.cm.child_pcs       = pcs;
        for (int32_t p = 0; p < 3; ++p) pcs->rst_info[p].restoration_unit_size = 64;
        ASSERT_EQ(0, ryx_av1_alloc_restoration_buffers(pcs, &pic.cm));
        // The records belong to the test and rusi_picture only borrows them, so the vectors must
        // not be resized once the pointers are set.
        std::vector<RestUnitSearchInfo> recs[3];
        for (int32_t p = 0; p < 3; ++p) {
            recs[p].assign((size_t)pcs->rst_info[p].units_per_tile, RestUnitSearchInfo{});
            for (RestUnitSearchInfo &r : recs[p]) {
                r.sse[RESTORE_NONE]    = c.none;
                // INT64_MAX marks a unit for which no Wiener filter was found.
                r.sse[RESTORE_WIENER]  = c.wiener;
                r.sse[RESTORE_SGRPROJ] = c.sgr;
                r.sgrproj              = {3, {-32, 31}};
                for (int16_t *f : {r.wiener.vfilter, r.wiener.hfilter}) {
                    f[0] = f[6] = 3, f[1] = f[5] = -7, f[2] = f[4] = 15, f[3] = -22;
                }
            }
            pcs->rusi_picture[p] = recs[p].data();
        }
        RestorationRateRecord rates{};
        rates.rdmult = 300;
        // The first entry, no filter, is the cheapest in each table, so a filter has to earn its
        // extra rate with a lower SSE.
        const int32_t sw[3] = {100, 400, 400}, wc[2] = {50, 300}, sc[2] = {50, 300};
        memcpy(rates.switchable_restore_cost, sw, sizeof(sw));
        memcpy(rates.wiener_restore_cost, wc, sizeof(wc));
        memcpy(rates.sgrproj_restore_cost, sc, sizeof(sc));
        pic.ppcs->rest_rd_params = &rates;
        pic.cm.wn_ctrls          = {1, 1, 1, 0, 0, (uint8_t)c.chroma};
        pic.cm.sg_ctrls          = {1, 16, {0, 4}, {16, 5}, {4, 1}, {1, 1}, (uint8_t)c.chroma};
        // Preset to a type no case expects, so a luma plane the decision left alone would fail the
        // check.
        for (int32_t p = 0; p < 3; ++p) pcs->rst_info[p].frame_restoration_type = RESTORE_SWITCHABLE;
        ASSERT_EQ(0, ryx_av1_rest_finish_search(pcs));
        EXPECT_EQ(c.want_luma, pcs->rst_info[0].frame_restoration_type) << c.none << " " << c.wiener;
        // The chroma records hold the same SSEs as luma, so it is the control flag alone that must
        // keep these planes unfiltered.
        if (!c.chroma) {
            EXPECT_EQ(RESTORE_NONE, pcs->rst_info[1].frame_restoration_type);
            EXPECT_EQ(RESTORE_NONE, pcs->rst_info[2].frame_restoration_type);
        }
        // All units have equal records, and a single frame type was chosen, so each unit has to
        // carry that same type.
        if (c.want_luma != RESTORE_NONE)
            for (int32_t u = 0; u < pcs->rst_info[0].units_per_tile; ++u)
                EXPECT_EQ(c.want_luma, pcs->rst_info[0].unit_info[u].restoration_type);
        for (int32_t p = 0; p < 3; ++p) {
            ryx_av1_free_restoration_struct(&pcs->rst_info[p]);
            // recs is destroyed before pic, so the pointers are cleared to keep pic from holding
            // addresses of freed vectors.
            pcs->rusi_picture[p] = nullptr;
        }
    }
}

} // namespace
