/* All-intra encodes through the public API, every stage thread running:
 * libaom and dav1d must decode every packet to exactly the reconstruction. */
#include <deque>
#include <string>
#include <vector>

#include "support/intra_stream_fixture.h"
#include "support/stream_case.h"

namespace {

using namespace intra_stream;

using IntraCase = stream_case::StreamCase<>;

/* Tile columns and rows (log2). */
stream_case::Tweak tiles(int32_t columns, int32_t rows) {
    return [columns, rows](UdRyxAv1EncConfiguration &cfg) {
        cfg.tile_columns = columns;
        cfg.tile_rows    = rows;
    };
}

/* Every picture a key frame, one tile; deblocking, CDEF and restoration as
 * the preset sets them. */
void intra_base(UdRyxAv1EncConfiguration &cfg) {
    all_intra(cfg);
    tiles(0, 0)(cfg);
}

class IntraStream : public ::testing::TestWithParam<IntraCase> {};

TEST_P(IntraStream, DecodersReproduceTheReconstruction) {
    // The slowest presets under the sanitizers.
    stream_case::encode_and_expect_decodes(GetParam(), intra_base, 120000);
}

const IntraCase kCases[] = {
    {"Bars64", 64, 64, 8, 1, 10, colour_bars},
    {"Bars64Unfiltered", 64, 64, 8, 1, 10, colour_bars, without_in_loop_filters},
    {"Bars64Bit10", 64, 64, 10, 1, 10, colour_bars},
    {"Textured64", 64, 64, 8, 1, 10, textured},
    {"Textured64Bit10", 64, 64, 10, 1, 10, textured},
    {"PartialSuperblock160x90", 160, 90, 8, 3, 10, textured},
    {"PartialSuperblock160x90Bit10", 160, 90, 10, 3, 10, textured},
    {"Vga", 640, 480, 8, 2, 10, textured},
    {"SeveralKeyFrames", 64, 64, 8, 6, 10, textured},
    {"Preset8", 64, 64, 8, 2, 8, textured},
    {"Preset8At160x90", 160, 90, 8, 1, 8, textured},
    {"VgaFourTiles", 640, 480, 8, 1, 10, textured, tiles(1, 1)},
    {"TwoTileColumnsBit10", 160, 90, 10, 1, 8, textured, tiles(1, 0)},
};

/* Every preset switches on another set of mode-decision tools (transform-type
 * and transform-size searches, filter intra, palette, RDOQ, non-square
 * shapes); whatever they choose must decode to the reconstruction. A fine
 * quantizer leaves many coefficients and favours deep transforms. */
std::vector<IntraCase> preset_cases() {
    static std::deque<std::string> names;
    std::vector<IntraCase>         v;
    auto add = [&](int8_t p, uint32_t w, uint32_t h, uint32_t depth, uint32_t qp) {
        names.push_back("Preset" + std::to_string(p) + "At" + std::to_string(w) + "x" + std::to_string(h) + "Bit" +
                        std::to_string(depth) + (qp ? "Qp" + std::to_string(qp) : std::string()));
        IntraCase c{names.back().c_str(), w, h, depth, 2, p, textured};
        if (qp) // else the default
            c.tweak = [qp](UdRyxAv1EncConfiguration &cfg) { cfg.qp = qp; };
        v.push_back(c);
    };
    for (int8_t p = 0; p <= 13; ++p) {
        add(p, 64, 64, 8, 0);
        add(p, 160, 90, 10, 0);
        add(p, 160, 90, 8, 12);
    }
    for (int8_t p : {0, 3, 6, 9, 12}) // odd sizes: transform blocks cross the picture edges
        add(p, 71, 45, p % 2 ? 8 : 10, 15);
    add(4, 64, 64, 10, 55);
    add(9, 96, 40, 8, 30);
    return v;
}

std::vector<IntraCase> all_cases() {
    std::vector<IntraCase>       v(std::begin(kCases), std::end(kCases));
    const std::vector<IntraCase> p = preset_cases();
    v.insert(v.end(), p.begin(), p.end());
    return v;
}

INSTANTIATE_TEST_SUITE_P(AllIntra, IntraStream, ::testing::ValuesIn(all_cases()), stream_case::CaseName());

/* The EncDec wavefront, the filter segments and the stage threads share the
 * work differently with one thread than with several; the stream may not
 * change by a bit: with one thread per stage and one segment per picture
 * against as many threads as the machine gives (or eight) and one segment
 * per superblock, in 8 and 10 bits, with one tile and with 2x2 tiles. */
TEST(IntraStreamThreads, OneAndSeveralThreadsGiveTheSameStream) {
    struct Case {
        uint32_t depth;
        int32_t  tiles_log2;
    } cases[] = {{8, 0}, {10, 0}, {8, 1}, {10, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.depth << " bits, tiles log2 " << c.tiles_log2);
        Settings s;
        s.width     = 640;
        s.height    = 480;
        s.bit_depth = c.depth;
        s.frames    = 2;
        s.paint     = textured;
        std::vector<Result> runs;
        for (uint32_t lp : {1u, 0u, 8u}) { // one thread per stage; as many as the machine gives; eight
            s.tweak = [lp, c](UdRyxAv1EncConfiguration &cfg) {
                all_intra(cfg);
                cfg.level_of_parallelism = lp;
                cfg.tile_columns         = c.tiles_log2;
                cfg.tile_rows            = c.tiles_log2;
            };
            runs.push_back(encode(s));
            ASSERT_TRUE(runs.back().eos);
        }
        for (size_t r = 1; r < runs.size(); ++r) {
            SCOPED_TRACE(r);
            EXPECT_EQ(packet_differences(runs[0], runs[r]), "");
            EXPECT_EQ(first_difference(runs[0].recons, runs[r].recons), "");
        }
        expect_decodes_to_recons(runs[1]);
    }
}

/* Random access: the motion-estimation threads also filter pictures, in any
 * order among their searches; the stream may not change with their number.
 * (The comparison needs no decoder: it holds whether or not inter pictures
 * decode yet.) */
TEST(IntraStreamThreads, RandomAccessStreamDoesNotDependOnTheThreadCount) {
    Settings s;
    s.width     = 640;
    s.height    = 480;
    s.frames    = 6;
    s.paint     = textured;
    std::vector<Result> runs;
    for (uint32_t lp : {1u, 8u}) {
        s.tweak = [lp](UdRyxAv1EncConfiguration &cfg) { cfg.level_of_parallelism = lp; };
        runs.push_back(encode(s));
        ASSERT_TRUE(runs.back().eos);
    }
    EXPECT_EQ(packet_differences(runs[0], runs[1]), "");
    EXPECT_EQ(first_difference(runs[0].recons, runs[1].recons), "");
}

/* A thread's mode-decision context codes whichever superblock comes next, of
 * any picture: what it did before may not change a decision. With one
 * thread, the first superblock of the first picture is coded by a context
 * that has coded nothing yet, the same superblock of a later picture by one
 * that has coded a whole picture; identical key frames must still come out
 * identical. */
TEST(IntraStreamThreads, RepeatedPictureCodesAlikeWhateverTheContextCodedBefore) {
    struct Case {
        uint32_t size, depth, index; // the picture: painted as picture `index` would be
        Painter  paint;
    } cases[] = {{64, 8, 0, textured}, {64, 10, 6, colour_bars}, {128, 8, 7, colour_bars}, {128, 10, 5, textured}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size << "x" << c.size << ", " << c.depth << " bits, picture " << c.index);
        Settings s;
        s.width     = c.size;
        s.height    = c.size;
        s.bit_depth = c.depth;
        s.frames    = 3;
        s.paint     = [c](Frame &f, uint32_t) { c.paint(f, c.index); };
        s.tweak     = [](UdRyxAv1EncConfiguration &cfg) {
            all_intra(cfg);
            cfg.level_of_parallelism = 1;
        };
        const Result r = encode(s);
        ASSERT_TRUE(r.eos);
        ASSERT_EQ(r.recons.size(), 3u);
        for (size_t k = 1; k < r.recons.size(); ++k)
            EXPECT_EQ(first_difference({r.recons[0]}, {r.recons[k]}), "") << "picture " << k;
    }
}

} // namespace
