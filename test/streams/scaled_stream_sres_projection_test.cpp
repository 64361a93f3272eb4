/* Pictures coded at the input size that predict from references coded at
 * another size (resize events: the first pictures scaled, the rest not).
 * When the sizes differ but the mode-info sizes do not (64 and 57 samples
 * are both 16 mode-info units), a decoder following the AV1 text projects
 * the reference's motion field; the stream must still decode alike in
 * libaom and dav1d. */
#include "common/definitions.h"
#include "support/intra_stream_fixture.h"
#include "scaling/scale_selection.h"
#include "support/scaled_stream_compare.h"
#include "base/test_seams.h"

namespace {

using namespace intra_stream;

struct ProjectionCase {
    const char *name;
    uint32_t    width, height, bit_depth;
    uint32_t    first_denom, later_denom; /* resize denominators before and from `change_at` */
    uint64_t    change_at;
    /* Instead of resize events: random super-resolution from the generator's
     * first draws (17 pictures: an unscaled picture after references coded
     * 57 wide, upscaled to 64, at denominator 9). */
    bool superres_random = false;
};

void PrintTo(const ProjectionCase &c, std::ostream *os) { *os << c.name; }

class ScaledReferenceProjection : public ::testing::TestWithParam<ProjectionCase> {};

TEST_P(ScaledReferenceProjection, DecodersReproduceTheReconstruction) {
    const ProjectionCase &c = GetParam();
    Settings              s;
    s.width = c.width, s.height = c.height, s.bit_depth = c.bit_depth, s.frames = 13;
    s.paint = smooth_panning;
    // The event lists live until the configuration is applied (which copies them).
    uint64_t starts[2] = {0, c.change_at};
    uint32_t denoms[2] = {c.first_denom, c.later_denom};
    s.tweak            = [&starts, &denoms, &c](UdRyxAv1EncConfiguration &cfg) {
        cfg.pred_structure = 2;
        if (c.superres_random) {
            cfg.superres_mode = SUPERRES_MODE_RANDOM;
            return;
        }
        cfg.hierarchical_levels = 2;
        cfg.resize_mode         = RESIZE_MODE_EVENTS;
        cfg.frame_resz_events   = {2, starts, denoms, denoms};
    };
    if (c.superres_random) {
        s.frames = 17;
        reset_scale_random_seeds();
    }
    scaled_stream::encode_and_expect_scaled_decodes(s);
}

const ProjectionCase kCases[] = {
    // 57x57 references, 16x16 mode-info units as the 64x64 pictures after them.
    {"SameModeInfoSize64", 64, 64, 8, 9, 8, 5},
    {"SameModeInfoSize64Bit10", 64, 64, 10, 9, 8, 5},
    // 43x36 references of 48x40 pictures (12x10 units both).
    {"SameModeInfoSize48x40", 48, 40, 8, 9, 8, 6},
    // 51x51 references (14x14 units): no decoder projects them.
    {"OtherModeInfoSize64", 64, 64, 8, 10, 8, 5},
    // Scaled pictures after unscaled references project nothing themselves.
    {"ScaledAfterUnscaled64", 64, 64, 8, 8, 9, 5},
    {"SuperresReferencesSameModeInfoSize64", 64, 64, 8, 8, 8, 0, true},
};

INSTANTIATE_TEST_SUITE_P(Sres, ScaledReferenceProjection, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ProjectionCase> &i) { return std::string(i.param.name); });

} // namespace
