/* All-intra encodes through the public API, every stage thread running:
 * libaom and dav1d must decode every packet to exactly the reconstruction. */
#include <deque>
#include <string>
#include <vector>

#include "intra_stream_fixture.h"

namespace {

using namespace intra_stream;

struct StreamCase {
    const char *name;
    uint32_t    width, height, bit_depth, frames;
    int8_t      preset;
    Painter     paint;
    bool        filters = true; /* deblocking, CDEF and restoration as the preset sets them */
    int32_t     tile_columns = 0, tile_rows = 0; /* log2 */
    uint32_t    qp = 0; /* 0: the default */
};

class IntraStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(IntraStream, DecodersReproduceTheReconstruction) {
    const StreamCase &c = GetParam();
    Settings          s;
    s.width     = c.width;
    s.height    = c.height;
    s.bit_depth = c.bit_depth;
    s.frames    = c.frames;
    s.preset    = c.preset;
    s.paint     = c.paint;
    const bool filters = c.filters;
    s.tweak = [filters, c](UdRyxAv1EncConfiguration &cfg) {
        all_intra(cfg);
        cfg.tile_columns = c.tile_columns;
        cfg.tile_rows    = c.tile_rows;
        if (c.qp)
            cfg.qp = c.qp;
        if (!filters) {
            cfg.enable_dlf_flag    = false;
            cfg.enable_cdef        = 0;
            cfg.enable_restoration = 0;
        }
    };
    const Result r = encode(s, 120000); // the slowest presets under the sanitizers
    EXPECT_EQ(r.recons.size(), c.frames);
    expect_decodes_to_recons(r);
}

const StreamCase kCases[] = {
    {"Bars64", 64, 64, 8, 1, 10, colour_bars},
    {"Bars64Unfiltered", 64, 64, 8, 1, 10, colour_bars, false},
    {"Bars64Bit10", 64, 64, 10, 1, 10, colour_bars},
    {"Textured64", 64, 64, 8, 1, 10, textured},
    {"Textured64Bit10", 64, 64, 10, 1, 10, textured},
    {"PartialSuperblock160x90", 160, 90, 8, 3, 10, textured},
    {"PartialSuperblock160x90Bit10", 160, 90, 10, 3, 10, textured},
    {"Vga", 640, 480, 8, 2, 10, textured},
    {"SeveralKeyFrames", 64, 64, 8, 6, 10, textured},
    {"Preset8", 64, 64, 8, 2, 8, textured},
    {"Preset8At160x90", 160, 90, 8, 1, 8, textured},
    {"VgaFourTiles", 640, 480, 8, 1, 10, textured, true, 1, 1},
    {"TwoTileColumnsBit10", 160, 90, 10, 1, 8, textured, true, 1, 0},
};

/* Every preset switches on another set of mode-decision tools (transform-type
 * and transform-size searches, filter intra, palette, RDOQ, non-square
 * shapes); whatever they choose must decode to the reconstruction. A fine
 * quantizer leaves many coefficients and favours deep transforms. */
std::vector<StreamCase> preset_cases() {
    static std::deque<std::string> names;
    std::vector<StreamCase>        v;
    auto add = [&](int8_t p, uint32_t w, uint32_t h, uint32_t depth, uint32_t qp) {
        names.push_back("Preset" + std::to_string(p) + "At" + std::to_string(w) + "x" + std::to_string(h) + "Bit" +
                        std::to_string(depth) + (qp ? "Qp" + std::to_string(qp) : std::string()));
        StreamCase c{names.back().c_str(), w, h, depth, 2, p, textured};
        c.qp = qp;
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

std::vector<StreamCase> all_cases() {
    std::vector<StreamCase> v(std::begin(kCases), std::end(kCases));
    const std::vector<StreamCase> p = preset_cases();
    v.insert(v.end(), p.begin(), p.end());
    return v;
}

INSTANTIATE_TEST_SUITE_P(AllIntra, IntraStream, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<StreamCase> &i) { return std::string(i.param.name); });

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
            ASSERT_EQ(runs[0].packets.size(), runs[r].packets.size());
            for (size_t k = 0; k < runs[0].packets.size(); ++k)
                EXPECT_TRUE(runs[0].packets[k] == runs[r].packets[k]) << "packet " << k;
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
    ASSERT_EQ(runs[0].packets.size(), runs[1].packets.size());
    for (size_t k = 0; k < runs[0].packets.size(); ++k)
        EXPECT_TRUE(runs[0].packets[k] == runs[1].packets[k]) << "packet " << k;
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
