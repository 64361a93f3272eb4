/* Streams whose inter pictures all take one noise class: the class picks the
 * levels of mode decision (the light second pass among them) and of
 * deblocking, and at every class libaom and dav1d must decode the packets to
 * exactly the reconstruction, with the same packets on one thread as on all. */
#include "common/definitions.h"
#include "support/intra_stream_fixture.h"
#include "rate_control/complexity_class.h"
#include "support/stream_case.h"
#include "base/test_seams.h"

namespace {

using namespace intra_stream;

struct ClassExtra {
    int8_t  noise_class;
    uint8_t pred_structure;
};

using ClassCase = stream_case::StreamCase<ClassExtra>;

/* The class of every measured picture of the encoders created while it
 * lives; the measurement for those created after. */
struct ForcedNoiseClass {
    explicit ForcedNoiseClass(int8_t c) { ryx_test_force_noise_class(c); }
    ~ForcedNoiseClass() { ryx_test_force_noise_class(-1); }
    ForcedNoiseClass(const ForcedNoiseClass &)            = delete;
    ForcedNoiseClass &operator=(const ForcedNoiseClass &) = delete;
};

/* The row on one thread and on all: both decode to the reconstruction and
 * give the same packets. */
void expect_class_stream(const ClassCase &c) {
    const ForcedNoiseClass forced(c.extra.noise_class);
    std::vector<Result>    runs;
    for (uint32_t threads : {1u, 0u}) {
        SCOPED_TRACE(threads ? "one thread" : "all threads");
        runs.push_back(stream_case::encode_and_expect_decodes(c, [&](UdRyxAv1EncConfiguration &cfg) {
            cfg.pred_structure       = c.extra.pred_structure;
            cfg.level_of_parallelism = threads;
        }));
    }
    expect_runs_alike(runs);
}

class NoiseClassStream : public ::testing::TestWithParam<ClassCase> {};

TEST_P(NoiseClassStream, DecodesToTheReconstructionOnAnyThreadCount) {
    expect_class_stream(GetParam());
}

constexpr uint8_t RA = PRED_RANDOM_ACCESS, LD = PRED_LOW_DELAY;

// Presets from 10 take the light second pass at the class's level on layer
// pictures, and deblock base pictures at the class's level; the 8-bit rows
// at preset 13 and the 10-bit rows at 10 cover both ends.
const ClassCase kCases[] = {
    {"Class0RandomAccess", 64, 64, 8, 9, 13, textured, nullptr, {0, RA}},
    {"Class1RandomAccess", 64, 64, 8, 9, 13, textured, nullptr, {1, RA}},
    {"Class2RandomAccess", 64, 64, 8, 9, 13, textured, nullptr, {2, RA}},
    {"Class3RandomAccess", 64, 64, 8, 9, 13, textured, nullptr, {3, RA}},
    {"Class0RandomAccessBit10", 160, 90, 10, 9, 10, smooth_panning, nullptr, {0, RA}},
    {"Class2RandomAccessBit10", 160, 90, 10, 9, 10, smooth_panning, nullptr, {2, RA}},
    {"Class3RandomAccessBit10", 160, 90, 10, 9, 10, smooth_panning, nullptr, {3, RA}},
    {"Class2RandomAccess160x90", 160, 90, 8, 9, 11, textured, nullptr, {2, RA}},
    {"Class1LowDelay", 64, 64, 8, 9, 12, textured, nullptr, {1, LD}},
    {"Class3LowDelay", 64, 64, 8, 9, 12, textured, nullptr, {3, LD}},
    {"Class3LowDelayBit10", 160, 90, 10, 9, 10, smooth_panning, nullptr, {3, LD}},
};

INSTANTIATE_TEST_SUITE_P(Forced, NoiseClassStream, ::testing::ValuesIn(kCases), stream_case::CaseName());

// Class 3 takes the light second pass's level 5 on the layer pictures of
// 8-bit streams from preset 10, with superblocks at several of its levels:
// the thread's candidate records carry the skip mode of earlier winners
// into the intra candidates of later blocks, which must not keep it
// (libaom and dav1d would read them as skip-mode inter blocks, and the
// packets would change with the thread count).
class NoiseClassLightPassStream : public NoiseClassStream {};

TEST_P(NoiseClassLightPassStream, DecodesToTheReconstructionOnAnyThreadCount) {
    expect_class_stream(GetParam());
}

const ClassCase kLightPassCases[] = {
    {"Class3Preset10", 160, 90, 8, 9, 10, textured, nullptr, {3, RA}},
    {"Class3Preset11", 160, 90, 8, 9, 11, textured, nullptr, {3, RA}},
    {"Class3Preset13", 160, 90, 8, 9, 13, textured, nullptr, {3, RA}},
};

INSTANTIATE_TEST_SUITE_P(Forced, NoiseClassLightPassStream, ::testing::ValuesIn(kLightPassCases),
                         stream_case::CaseName());

} // namespace
