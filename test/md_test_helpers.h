/*
 * A picture, its parent and sequence, one superblock and a mode-decision
 * context whose current block is linked to them: the least that the
 * per-block entries of transforms and quantization read.
 */
#ifndef RYX_MD_TEST_HELPERS_H
#define RYX_MD_TEST_HELPERS_H

#include <memory>

#include "md_process.h"
#include "pcs.h"

namespace md_test {

struct MdPicture {
    std::unique_ptr<SequenceControlSet>      scs{new SequenceControlSet()};
    std::unique_ptr<PictureParentControlSet> ppcs{new PictureParentControlSet()};
    std::unique_ptr<PictureControlSet>       pcs{new PictureControlSet()};
    SuperBlock                               sb{};
    BlockGeometry                            geom{};
    MdBlock                                  blk{};
    ModeDecisionContext                      ctx{};

    MdPicture() {
        pcs->scs              = scs.get();
        pcs->ppcs             = ppcs.get();
        ppcs->scs             = scs.get();
        sb.pcs                = pcs.get();
        ctx.superblock        = &sb;
        ctx.current_block     = &blk;
        ctx.current_geometry  = &geom;
    }
    /* Segment `seg` of the current block, lossless as given, segmentation on or off. */
    void set_segment(uint8_t seg, uint8_t lossless, uint8_t segmentation_enabled) {
        blk.segment_id                                 = seg;
        pcs->lossless[seg]                             = lossless;
        ppcs->segmentation_params.segmentation_enabled = segmentation_enabled;
    }
};

} // namespace md_test

#endif
