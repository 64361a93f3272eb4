/* Picture decision analyses an overlay before its alt-ref is filtered in
 * place. The overlay's copy of the alt-ref's input holds only the picture
 * area; past it (up to the 8-aligned size) its pooled buffer keeps what it
 * held before. Whatever that is, and whatever the filter then writes into
 * the alt-ref's input:
 * - the alt-ref's input past the picture area is its own edge replicated;
 * - the overlay's PA reference holds the alt-ref's unfiltered picture, its
 *   edge replicated to the aligned size.
 * The test plays picture analysis (it leaves a pattern in each overlay's
 * buffer past the picture area, as a pooled buffer may hold) and motion
 * estimation (it overwrites each alt-ref's picture, as the filter does). */
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/picture_decision_fixture.h"
#include "picture/reference_object.h"

using namespace pd_test;

namespace {

constexpr uint8_t kLeftover = 0xA5;

struct Geometry {
    const char *name;
    uint32_t    width, height; // the source size; the pictures are 8-aligned
};

void PrintTo(const Geometry &g, std::ostream *os) { *os << g.name; }

uint8_t &luma(const UdPictureBufferDesc *pic, uint32_t x, uint32_t y) {
    return pic->plane_y[(size_t)(pic->origin_y + y) * pic->stride_y + pic->origin_x + x];
}

class OverlayAnalysis : public PdPipelineTest, public ::testing::WithParamInterface<Geometry> {
  protected:
    /* The first sample of the aligned area where `pic` is not `source`
     * (w x h, row-major) with its last column and row repeated; "" when none. */
    std::string differs_from_replicated(const UdPictureBufferDesc *pic, const std::vector<uint8_t> &source) {
        const uint32_t w = GetParam().width, h = GetParam().height;
        for (uint32_t y = 0; y < pic->height; ++y)
            for (uint32_t x = 0; x < pic->width; ++x) {
                const uint8_t want = source[(size_t)std::min(y, h - 1) * w + std::min(x, w - 1)];
                if (luma(pic, x, y) != want)
                    return "(" + std::to_string(x) + ", " + std::to_string(y) + "): " +
                        std::to_string(luma(pic, x, y)) + " instead of " + std::to_string(want);
            }
        return "";
    }

    std::mutex                                  lock_;
    std::map<uint64_t, std::vector<uint8_t>>    sources_; // each picture's luma as sent, by number
    std::vector<std::string>                    failures_;
    uint32_t                                    alt_refs_ = 0, overlays_ = 0;
};

TEST_P(OverlayAnalysis, AlignedAreaReplicatesThePictureAndTheOverlayKeepsTheUnfilteredAltRef) {
    const Geometry g = GetParam();
    before_analysis_ = [&](PictureParentControlSet *p) {
        const UdPictureBufferDesc *in = p->enhanced_picture;
        ASSERT_EQ(in->width, (g.width + 7) & ~7u);
        ASSERT_EQ(in->height, (g.height + 7) & ~7u);
        if (p->is_overlay) {
            for (uint32_t y = 0; y < in->height; ++y)
                for (uint32_t x = 0; x < in->width; ++x)
                    if (x >= g.width || y >= g.height)
                        luma(in, x, y) = kLeftover;
            return;
        }
        std::vector<uint8_t> src((size_t)g.width * g.height);
        for (uint32_t y = 0; y < g.height; ++y)
            for (uint32_t x = 0; x < g.width; ++x) src[(size_t)y * g.width + x] = luma(in, x, y);
        std::lock_guard<std::mutex> l(lock_);
        sources_[p->picture_number] = src;
    };
    on_coded_ = [&](PictureParentControlSet *p) {
        if (!p->is_alt_ref && !p->is_overlay)
            return;
        std::lock_guard<std::mutex> l(lock_);
        const std::vector<uint8_t> &src = sources_[p->picture_number];
        const std::string           who = std::to_string(p->picture_number);
        if (p->is_alt_ref) {
            ++alt_refs_;
            UdPictureBufferDesc *in = p->enhanced_picture;
            const std::string    d  = differs_from_replicated(in, src);
            if (!d.empty())
                failures_.push_back("alt-ref " + who + " input " + d);
            // The filter's output, in place.
            for (uint32_t y = 0; y < in->height; ++y)
                for (uint32_t x = 0; x < in->width; ++x) luma(in, x, y) = (uint8_t)(255 - luma(in, x, y));
            return;
        }
        ++overlays_;
        const PaReferenceObject *pa = static_cast<const PaReferenceObject *>(p->pa_reference_picture_wrapper->payload);
        const std::string        d  = differs_from_replicated(pa->input_padded_picture, src);
        if (!d.empty())
            failures_.push_back("overlay " + who + " PA reference " + d);
    };
    start([&](UdRyxAv1EncConfiguration &c) {
        c.source_width        = g.width;
        c.source_height       = g.height;
        c.rate_control_mode   = 0;
        c.hierarchical_levels = 3;
        c.enable_overlays     = true;
        c.enable_tf           = 1; // overlays come with filtering
        c.intra_period_length = -1;
    });
    for (uint32_t i = 0; i < 17; ++i) send_one(255, (uint8_t)(60 + 9 * i), true);
    finish();
    // Two alt-refs (8 and 16) with their overlays.
    ASSERT_TRUE(wait_coded(17 + 2)) << coded().size();
    EXPECT_TRUE(errors().empty());
    stop();
    EXPECT_EQ(alt_refs_, 2u);
    EXPECT_EQ(overlays_, 2u);
    for (const std::string &f : failures_) ADD_FAILURE() << f;
}

const Geometry kGeometries[] = {
    {"RowsBelow", 64, 60},
    {"ColumnsRight", 60, 64},
    {"Both", 58, 62},
};

INSTANTIATE_TEST_SUITE_P(Pd, OverlayAnalysis, ::testing::ValuesIn(kGeometries),
                         [](const ::testing::TestParamInfo<Geometry> &i) { return std::string(i.param.name); });

} // namespace
