/*
 * Motion searches of mode decision that the preset levels switch on, in
 * whole encodes: inter blocks take their references from the candidates
 * motion estimation kept for them, at every preset; the OBMC candidates'
 * full-pel search runs where the picture's OBMC level asks for it (which
 * depends on the preset and the quantizer), never where the level leaves it
 * out, and their sub-pel refinement measures upsampled 8-tap predictions
 * wherever OBMC runs; inter-intra candidates try the wedge masks only at the level that
 * asks for them, which no preset takes (a test seam reaches it). Every
 * stream decodes in libaom and dav1d to exactly its reconstruction, at one
 * and at several threads alike.
 */
#include <stdint.h>

#include <string>

#include "base/test_seams.h"
#include "support/intra_stream_fixture.h"
#include "support/md_tool_streams.h"

namespace {

using namespace intra_stream;

/* Nine pictures (one mini-GOP after the key picture) at quantizer `qp`. */
Settings at_qp(int8_t preset, uint32_t qp) {
    Settings   s     = md_tool_streams::random_access(preset);
    const auto inner = s.tweak;
    s.frames         = 9;
    s.tweak          = [inner, qp](UdRyxAv1EncConfiguration &c) {
        inner(c);
        c.qp = qp;
    };
    return s;
}

TEST(MeCandidateListStream, InterBlocksTakeTheirReferencesFromMotionEstimation) {
    struct Row {
        int8_t preset;
        bool   intra_only;
        bool   narrowed;
    } rows[] = {
        // Regular second passes (4, 8), and the light ones of the fast presets.
        {4, false, true},
        {8, false, true},
        {10, false, true},
        {12, false, true},
        // Without inter pictures there is no motion estimation to follow.
        {8, true, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE("preset " + std::to_string(row.preset) + (row.intra_only ? " all intra" : ""));
        Settings s = md_tool_streams::random_access(row.preset);
        if (row.intra_only)
            s.tweak = all_intra;
        const Result r = encode_and_expect_decodes(s);
        EXPECT_EQ(r.md.me_candidate_lists > 0, row.narrowed) << r.md.me_candidate_lists;
    }
}

TEST(ObmcFullpelSearchStream, RunsWhereTheObmcLevelRefinesInFullPels) {
    struct Row {
        int8_t   preset;
        uint32_t qp;
        bool     fullpel;
    } rows[] = {
        // The slowest presets refine every OBMC vector in full pels.
        {0, 35, true},
        // Presets 1 and 2 at coarse quantizers.
        {1, 56, true},
        // Preset 4 only at the coarsest quantizers; in between its OBMC
        // vectors get the sub-pel refinement alone, and at fine ones none.
        {4, 63, true},
        {4, 50, false},
        {4, 35, false},
        // From preset 6 on no level refines in full pels; from 10 no OBMC.
        {8, 63, false},
        {10, 63, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE("preset " + std::to_string(row.preset) + " qp " + std::to_string(row.qp));
        const Result r = encode_and_expect_decodes(at_qp(row.preset, row.qp));
        EXPECT_EQ(r.md.obmc_fullpel_searches > 0, row.fullpel) << r.md.obmc_fullpel_searches;
    }
}

TEST(ObmcFullpelSearchStream, OneAndSeveralThreadsGiveTheSameStream) {
    expect_runs_alike(md_tool_streams::encode_at_thread_counts(at_qp(4, 63)));
}

TEST(ObmcUpsampledSubpelStream, RefinesOnUpsampledPredictionsWhereverObmcRuns) {
    struct Row {
        int8_t   preset;
        uint32_t qp;
        uint32_t depth;
        bool     upsampled;
    } rows[] = {
        // Every OBMC level refines its NEWMV vectors in sub-pels, with or
        // without the full-pel search before; deeper samples too, as their
        // mode decision measures 8-bit samples.
        {4, 63, 8, true},
        {4, 50, 10, true},
        {8, 63, 8, true},
        // Fine quantizers leave OBMC out at these presets, and from preset
        // 10 on there is none.
        {4, 35, 8, false},
        {8, 50, 8, false},
        {10, 63, 8, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE("preset " + std::to_string(row.preset) + " qp " + std::to_string(row.qp) + " depth " +
                     std::to_string(row.depth));
        Settings s  = at_qp(row.preset, row.qp);
        s.bit_depth = row.depth;
        const Result r = encode_and_expect_decodes(s);
        EXPECT_EQ(r.md.obmc_upsampled_subpel_searches > 0, row.upsampled) << r.md.obmc_upsampled_subpel_searches;
    }
}

TEST(ObmcUpsampledSubpelStream, OneAndSeveralThreadsGiveTheSameStream) {
    expect_runs_alike(md_tool_streams::encode_at_thread_counts(at_qp(8, 63)));
}

/* Forces the inter-intra level for the encoders created in its lifetime. */
struct ForcedInterIntra {
    explicit ForcedInterIntra(uint8_t level) { ryx_test_force_interintra_level(level); }
    ~ForcedInterIntra() { ryx_test_force_interintra_level(0); }
};

TEST(WedgeInterIntraStream, SearchedOnlyAtTheWedgeLevel) {
    struct Row {
        int8_t   preset;
        uint32_t depth;
        uint8_t  forced; /* 0: the preset's level */
        bool     wedges;
    } rows[] = {
        // The presets' inter-intra never tries wedges: level 2 at the
        // slowest presets and after scene cuts, else none.
        {1, 8, 0, false},
        {4, 8, 0, false},
        // Level 1 tries them, in both sample depths and in the light passes' presets.
        {4, 8, 1, true},
        {4, 10, 1, true},
        {8, 8, 1, true},
        // Level 2 keeps inter-intra without wedges.
        {4, 8, 2, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE("preset " + std::to_string(row.preset) + " depth " + std::to_string(row.depth) + " level " +
                     std::to_string(row.forced));
        ForcedInterIntra forced(row.forced);
        Settings         s = md_tool_streams::random_access(row.preset, row.depth);
        s.frames           = 9;
        const Result r     = encode_and_expect_decodes(s);
        EXPECT_EQ(r.md.wedge_interintra_searches > 0, row.wedges) << r.md.wedge_interintra_searches;
    }
}

TEST(WedgeInterIntraStream, OneAndSeveralThreadsGiveTheSameStream) {
    ForcedInterIntra forced(1);
    Settings         s = md_tool_streams::random_access(4);
    s.frames           = 9;
    expect_runs_alike(md_tool_streams::encode_at_thread_counts(s));
}

} // namespace
