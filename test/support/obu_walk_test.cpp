/* The OBU walk of the stream tests over real streams: every frame header of
 * every packet parses with the sequence header of the first, a shown-again
 * frame sees the slots the frames before it left, and a temporal unit cut
 * anywhere yields exactly the OBUs that end before the cut. */
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/intra_stream_fixture.h"
#include "support/obu_walk.h"
#include "support/stream_case.h"

namespace {

using namespace intra_stream;

/* One OBU as the walk handed it on. */
struct Seen {
    uint32_t type;
    size_t   offset, size; /* of the payload in its unit */
    bool     frame, header_ok;
    uint32_t frame_type, show_frame, show_existing, map_idx, refresh;
};

std::vector<Seen> walk_unit(obu_walk::Walker &w, const std::vector<uint8_t> &tu) {
    std::vector<Seen> out;
    w.walk_unit(tu, [&](const obu_walk::Unit &u) {
        Seen s{u.obu.type, (size_t)(u.obu.payload - tu.data()), (size_t)u.obu.size, u.fh != nullptr, u.header_ok,
               0, 0, 0, 0, 0};
        if (u.fh) {
            s.frame_type    = u.fh->frame_type;
            s.show_frame    = u.fh->show_frame;
            s.show_existing = u.fh->show_existing_frame;
            s.map_idx       = u.fh->frame_to_show_map_idx;
            s.refresh       = u.fh->refresh_frame_flags;
        }
        out.push_back(s);
    });
    return out;
}

struct Expect {
    bool shown_again; /* the stream must show a frame again */
};

using WalkCase = stream_case::StreamCase<Expect>;

class ObuWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(ObuWalk, YieldsEveryFrameHeaderOverTheSlotsBeforeIt) {
    const WalkCase &c = GetParam();
    const Result    r = stream_case::encode_and_expect_decodes(c);
    ASSERT_FALSE(r.packets.empty());

    obu_walk::Walker               w;
    std::vector<std::vector<Seen>> units;
    for (const std::vector<uint8_t> &tu : r.packets) units.push_back(walk_unit(w, tu));
    EXPECT_EQ(w.seq.max_frame_width_minus_1 + 1, c.width);
    EXPECT_EQ(w.seq.max_frame_height_minus_1 + 1, c.height);

    // Each picture is shown once, by its own header or by a header that shows
    // it again; a shown-again frame has the type of the frame its slot holds.
    uint32_t shown = 0, slot_type[8] = {}, shown_again = 0;
    for (size_t k = 0; k < units.size(); ++k)
        for (const Seen &s : units[k]) {
            if (!s.frame)
                continue;
            SCOPED_TRACE(::testing::Message() << "packet " << k);
            EXPECT_TRUE(s.header_ok);
            if (s.show_existing) {
                EXPECT_EQ(s.frame_type, slot_type[s.map_idx]) << "slot " << s.map_idx;
                ++shown;
                ++shown_again;
                continue;
            }
            shown += s.show_frame;
            for (int i = 0; i < 8; ++i)
                if (s.refresh & (1u << i))
                    slot_type[i] = s.frame_type;
        }
    EXPECT_EQ(shown, c.frames);
    if (c.extra.shown_again)
        EXPECT_GT(shown_again, 0u) << "the stream shows no frame again";

    // A unit cut short: the OBUs that end before the cut, nothing after.
    for (size_t k = 0; k < r.packets.size() && k < 3; ++k) {
        const std::vector<uint8_t> &tu = r.packets[k];
        std::vector<size_t>         cuts{0, tu.size() - 1};
        for (const Seen &s : units[k]) {
            cuts.push_back(s.offset + s.size - 1);
            cuts.push_back(s.offset + s.size);
            cuts.push_back(s.offset); // the header without its payload
        }
        for (size_t cut : cuts) {
            if (cut > tu.size())
                continue;
            SCOPED_TRACE(::testing::Message() << "packet " << k << " cut at " << cut << " of " << tu.size());
            const std::vector<uint8_t> part(tu.begin(), tu.begin() + (ptrdiff_t)cut); // exact size: reads past it show
            obu_walk::Walker           again(w.seq);
            const std::vector<Seen>    got = walk_unit(again, part);
            size_t                     fit = 0;
            while (fit < units[k].size() && units[k][fit].offset + units[k][fit].size <= cut) ++fit;
            ASSERT_EQ(got.size(), fit);
            for (size_t i = 0; i < fit; ++i) {
                EXPECT_EQ(got[i].type, units[k][i].type);
                EXPECT_EQ(got[i].offset, units[k][i].offset);
                EXPECT_EQ(got[i].size, units[k][i].size);
            }
        }
    }
}

void random_access(UdRyxAv1EncConfiguration &cfg) { cfg.pred_structure = 2; }

const WalkCase kCases[] = {
    {"AllIntra", 64, 64, 8, 3, 10, textured, all_intra, {false}},
    {"RandomAccess", 64, 64, 8, 9, 10, smooth_panning, random_access, {true}},
    {"RandomAccessOverlaysBit10", 96, 64, 10, 9, 10, textured,
     [](UdRyxAv1EncConfiguration &cfg) {
         random_access(cfg);
         cfg.enable_overlays = true;
     },
     {false}},
};

INSTANTIATE_TEST_SUITE_P(Streams, ObuWalk, ::testing::ValuesIn(kCases), stream_case::CaseName());

} // namespace
