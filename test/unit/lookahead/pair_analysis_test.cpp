/*
 * Tests the split decision on hand-made results, then the motion search that gathers such figures
 * from real samples. For the search, a fixture builds a current and a reference picture from one
 * random texture, shifted by a known amount, and links them through control sets to a shared
 * PairAnalysis. Its run() processes the four segments in order on one thread, after which the test
 * reads the sums and the semaphore.
 */
#include <memory>
#include <vector>

#include "gtest/gtest.h"
#include "picture/pcs.h"
#include "lookahead/pair_analysis.h"
#include "picture/sequence_control_set.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"

namespace {

// Rows that must not split change a few numbers of a row that does. The zoom row splits with
// balances 41 and 56, but not with 40 and 56 nor with 55 and 55, so one strong side does not make
// up for a weak one, and two middling sides are not enough.
TEST(PairAnalysisDecisionTest, SplitsOnConsistentMotionWithAlikeHalvesOrAZoom) {
    // r[0] last against first, r[1] middle against first, r[2] last against middle.
    struct Case {
        const char        *name;
        PairAnalysisResult r[3];
        // The same three results split or not depending on this history: with 2 since the IDR,
        // previous levels of 5 refuse the split and 4 allow it.
        uint32_t           since_idr, previous_levels;
        uint8_t            split;
    } cases[] = {
        {"alike halves", {{0, 1000, 1, 96}, {0, 400, 5, 96}, {0, 400, 5, 96}}, 0, 5, 1},
        {"halves too different", {{0, 1000, 1, 96}, {0, 800, 5, 96}, {0, 800, 5, 96}}, 0, 5, 0},
        {"w 25 after two 5-level mini-GOPs", {{0, 1000, 1, 96}, {0, 400, 5, 96}, {0, 400, 5, 96}}, 2, 5, 0},
        {"w 75 when the previous mini-GOP was smaller", {{0, 1000, 1, 96}, {0, 400, 5, 96}, {0, 400, 5, 96}}, 2, 4, 1},
        {"little motion overall", {{0, 1000, 1, 94}, {0, 400, 5, 96}, {0, 400, 5, 96}}, 0, 5, 0},
        {"motion only in the first half", {{0, 1000, 1, 96}, {0, 400, 5, 95}, {0, 400, 5, 74}}, 0, 5, 0},
        {"low SAD", {{0, 512, 1, 96}, {0, 100, 5, 96}, {0, 100, 5, 96}}, 0, 5, 0},
        {"no high blocks", {{0, 1000, 0, 96}, {0, 400, 5, 96}, {0, 400, 5, 96}}, 0, 5, 0},
        {"zoom", {{0, 100, 0, 96}, {41, 5000, 30, 96}, {56, 5000, 30, 96}}, 0, 5, 1},
        {"zoom too weak", {{0, 100, 0, 96}, {40, 5000, 30, 96}, {56, 5000, 30, 96}}, 0, 5, 0},
        {"zoom without a strong side", {{0, 100, 0, 96}, {55, 5000, 30, 96}, {55, 5000, 30, 96}}, 0, 5, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pair_analysis_splits(c.r, c.since_idr, c.previous_levels), c.split) << c.name;
}

// A current picture and a reference whose sixteenth pictures are a texture
// shifted by (dx, dy); 256 x 256 pictures (4 x 4 blocks of 64 x 64).
struct PairFixture {
    // The picture is 256 / 4 = 64 samples wide with a border of 96 on each side, so a 128-wide
    // search window, reaching about 64 each way, stays inside the plane.
    static const int kOrigin = 96, kSize = 64, kStride = kSize + 2 * kOrigin;
    std::vector<uint8_t>    cur_plane, ref_plane;
    UdPictureBufferDesc     cur_pic{}, ref_pic{};
    PaReferenceObject       cur_pa{}, ref_pa{};
    ObjectWrapper           cur_w{}, ref_w{};
    SequenceControlSet      scs{};
    std::unique_ptr<PictureParentControlSet> cur, ref;
    PairAnalysis           *pa = nullptr;

    // The reference at (x + dx, y + dy) holds the current sample at (x, y), so the search should
    // find each block at (dx, dy) with SAD 0. The texture has 64 spare samples on every side,
    // which keeps the shifted index in range for shifts up to 64 either way. The border is shifted
    // along with the picture, so blocks at the edge match too.
    PairFixture(int dx, int dy, uint8_t resolution_class) {
        RYXRandom rnd(0, 255);
        const int big = kStride + 128;
        std::vector<uint8_t> texture((size_t)big * big);
        for (auto &t : texture) t = (uint8_t)rnd.random();
        cur_plane.resize((size_t)kStride * kStride);
        ref_plane.resize(cur_plane.size());
        for (int y = 0; y < kStride; ++y)
            for (int x = 0; x < kStride; ++x) {
                cur_plane[(size_t)y * kStride + x] = texture[(size_t)(y + 64) * big + x + 64];
                ref_plane[(size_t)y * kStride + x] = texture[(size_t)(y + 64 - dy) * big + x + 64 - dx];
            }
        for (auto *p : {&cur_pic, &ref_pic}) {
            p->width = p->height = kSize;
            p->origin_x = p->origin_y = kOrigin;
            p->stride_y               = kStride;
        }
        cur_pic.plane_y                      = cur_plane.data();
        ref_pic.plane_y                      = ref_plane.data();
        cur_pa.sixteenth_downsampled_picture = &cur_pic;
        ref_pa.sixteenth_downsampled_picture = &ref_pic;
        cur_w.payload                        = &cur_pa;
        ref_w.payload                        = &ref_pa;
        scs.pd_me_segment_columns = scs.pd_me_segment_rows = 2;
        scs.input_resolution                               = resolution_class;
        cur = std::make_unique<PictureParentControlSet>();
        ref = std::make_unique<PictureParentControlSet>();
        for (PictureParentControlSet *p : {cur.get(), ref.get()}) {
            *p                = PictureParentControlSet{};
            p->scs            = &scs;
            p->aligned_width  = 256;
            p->aligned_height = 256;
        }
        cur->pa_reference_picture_wrapper = &cur_w;
        ref->pa_reference_picture_wrapper = &ref_w;
        pa                                = static_cast<PairAnalysis *>(calloc(1, sizeof(PairAnalysis)));
        EXPECT_EQ(pair_analysis_ctor(pa), 0);
        pa->ref_ppcs           = ref.get();
        cur->pair_analysis     = pa;
        // Must equal the 2 x 2 segment grid set above and the count that run() loops over, as the
        // last segment is the one that signals completion.
        cur->me_segments_total = 4;
    }
    ~PairFixture() {
        pair_analysis_dtor(pa);
        free(pa);
    }
    void run() {
        for (uint32_t s = 0; s < 4; ++s) pair_analysis_segment(cur.get(), s);
    }
};

class PairAnalysisSegmentTest : public ::testing::Test {
  protected:
    void SetUp() override { setup_dispatch_c_only(); }
};

// Zoom balance of a 4 x 4 grid where every block moves by (dx, dy).
int32_t expected_balance(int dx, int dy) {
    // Row and column 2 are the centre and count nothing. For dy > 0 the 8 blocks above it give -8
    // and the 4 below give +4, so -4 in total; dx adds its own share. A shift of (-3, 1) gives 4 -
    // 4 = 0.
    int32_t z = 0;
    for (int by = 0; by < 4; ++by)
        for (int bx = 0; bx < 4; ++bx) {
            if (by < 2)
                z += dy > 0 ? -1 : dy < 0 ? 1 : 0;
            else if (by > 2)
                z += dy > 0 ? 1 : dy < 0 ? -1 : 0;
            if (bx < 2)
                z += dx > 0 ? -1 : dx < 0 ? 1 : 0;
            else if (bx > 2)
                z += dx > 0 ? 1 : dx < 0 ? -1 : 0;
        }
    return z;
}

TEST_F(PairAnalysisSegmentTest, SegmentsFindTheShiftAndSignalTheLastOne) {
    struct Case {
        int dx, dy;
    } cases[] = {{2, 0}, {-3, 1}, {0, -4}, {0, 0}};
    for (const Case &c : cases) {
        PairFixture f(c.dx, c.dy, 1);
        f.run();
        uint8_t timed_out = 0;
        // A wait of 0 does not block, so the semaphore must already have been posted by the time
        // run() returns.
        EXPECT_EQ(semaphore_wait_for(f.pa->done_semaphore, 0, &timed_out), UD_ErrorNone);
        EXPECT_EQ(timed_out, 0) << "the last segment posts the semaphore";
        EXPECT_EQ(f.pa->sad_sum, 0u) << c.dx << "," << c.dy;
        EXPECT_EQ(f.pa->block_count, 0u);
        EXPECT_EQ(f.pa->active_block_count, (c.dx || c.dy) ? 16u : 0u);
        EXPECT_EQ(f.pa->zoom_balance, expected_balance(c.dx, c.dy)) << c.dx << "," << c.dy;
    }
}

// A shift of 40 sixteenth samples lies outside the 16 x 16 window of the
// small classes and inside the 128 x 128 window of class 3 and above.
TEST_F(PairAnalysisSegmentTest, WindowGrowsWithTheResolutionClass) {
    struct Case {
        uint8_t cls;
        bool    found;
    } cases[] = {{0, false}, {1, false}, {2, true}, {3, true}, {5, true}};
    for (const Case &c : cases) {
        PairFixture f(c.cls == 2 ? 20 : 40, 0, c.cls);
        f.run();
        EXPECT_EQ(f.pa->sad_sum == 0, c.found) << "class " << (int)c.cls;
        // Unrelated random samples differ by about 85 on average, roughly 21,760 over a 16 x 16
        // block, so even the best wrong match stays well above 7,680, which is 30 a sample.
        if (!c.found)
            EXPECT_EQ(f.pa->block_count, 16u) << "every block above 7,680";
    }
}

} // namespace
