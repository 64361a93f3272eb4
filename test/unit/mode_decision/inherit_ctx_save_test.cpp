/* The contexts a coded reference keeps for the pictures that inherit them
 * are those an AV1 decoder saves for it: with the frame-end update on, the
 * final contexts of the tile the frame header names for the update (the
 * last); with it off, the contexts the frame started from. Either way the
 * symbol counters are cleared, as a decoder's load does. */
#include <string.h>

#include <memory>
#include <vector>

#include "gtest/gtest.h"

#include "common/av1_common.h"
#include "entropy/cdf_defaults.h"
#include "entropy/entropy_coding.h"
#include "entropy/frame_context.h"
#include "pipeline/packetization_process.h"
#include "picture/pcs.h"

namespace {

// The default contexts of a quantizer index: their symbol counters are 0.
std::unique_ptr<FrameContext> defaults(int qindex) {
    std::unique_ptr<FrameContext> fc(new FrameContext);
    memset(fc.get(), 0, sizeof(*fc));
    ryx_aom_init_coef_cdfs(fc.get(), qindex);
    ryx_aom_init_mode_cdfs(fc.get());
    return fc;
}

// As a coder leaves them: every symbol counter counted up.
void count_symbols(FrameContext *fc) {
    for_each_frame_context_cdf(fc, [](AomCdfProb *cdf, int n, void *) { cdf[n] = 7; }, nullptr);
}

TEST(InheritedContextsSave, SavesWhatADecoderSaves) {
    // Each tile ends with the contexts of another quantizer bucket; the
    // frame started from a fourth.
    const int tile_q[3] = {10, 50, 100}, start_q = 200;
    struct Case {
        const char *name;
        uint8_t     tiles, refresh, disable_frame_end_update;
        int         expected_q;
    } cases[] = {
        {"one tile", 1, 1, 0, tile_q[0]},
        {"three tiles: the last", 3, 1, 0, tile_q[2]},
        {"update off: the start", 3, 0, 0, start_q},
        {"update forbidden: the start", 3, 1, 1, start_q},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Large records: on the heap.
        std::unique_ptr<AV1Common>               cm(new AV1Common());
        std::unique_ptr<PictureParentControlSet> ppcs(new PictureParentControlSet());
        std::unique_ptr<PictureControlSet>       pcs_owner(new PictureControlSet());
        PictureControlSet                       &pcs = *pcs_owner;
        cm->tiles_info.tile_cols                 = c.tiles;
        cm->tiles_info.tile_rows                 = 1;
        ppcs->av1_cm                             = cm.get();
        ppcs->frm_hdr.refresh_frame_context      = c.refresh;
        ppcs->frm_hdr.disable_frame_end_update   = c.disable_frame_end_update;
        pcs.ppcs                                 = ppcs.get();
        pcs.md_frame_context                     = *defaults(start_q);
        count_symbols(&pcs.md_frame_context);
        std::vector<std::unique_ptr<FrameContext>> fcs;
        std::vector<EntropyCoder>                  coders(c.tiles);
        std::vector<EntropyTileInfo>               infos(c.tiles);
        std::vector<EntropyTileInfo *>             table(c.tiles);
        for (uint32_t t = 0; t < c.tiles; ++t) {
            fcs.push_back(defaults(tile_q[t]));
            count_symbols(fcs.back().get());
            coders[t]    = EntropyCoder{};
            coders[t].fc = fcs.back().get();
            infos[t]     = EntropyTileInfo{};
            infos[t].ec  = &coders[t];
            table[t]     = &infos[t];
        }
        pcs.ec_info = table.data();
        std::unique_ptr<FrameContext> saved(new FrameContext);
        memset(saved.get(), 0xAB, sizeof(*saved));
        save_reference_contexts(&pcs, saved.get());
        EXPECT_EQ(memcmp(saved.get(), defaults(c.expected_q).get(), sizeof(FrameContext)), 0);
    }
}

} // namespace
