/*
 * A picture, its parent and sequence, one superblock and a mode-decision
 * context whose current block is linked to them: the least that the
 * per-block entries of transforms and quantization read.
 */
#ifndef RYX_MD_TEST_HELPERS_H
#define RYX_MD_TEST_HELPERS_H

#include <memory>
#include <vector>

#include "mode_decision/md_context.h"
#include "picture/pcs.h"

namespace md_test {

/* The motion-search record of one 64x64 block (21 output blocks, 8
 * candidate bytes each) that the candidate tests of a 32x32 block read:
 * motion-search block 1, the first 32x32. */
struct MeBlockRecord {
    MotionEstimationData me{};
    MeSbResults          res{};
    MeSbResults         *res_ptr = &res;
    std::vector<uint8_t> count = std::vector<uint8_t>(21, 0), bytes = std::vector<uint8_t>(21 * 8, 0);
    MeBlockRecord()                      = default;
    MeBlockRecord(const MeBlockRecord &) = delete; // res_ptr points into the record
    void attach(PictureParentControlSet *ppcs) {
        ppcs->me_data                = &me;
        me.me_results                = &res_ptr;
        me.init_b64_total_count      = 1;
        res.total_me_candidate_index = count.data();
        res.me_candidate_array       = bytes.data();
    }
    // ME candidates of block 1: direction, list-0 index, list-1 index, pair lists.
    void me_candidates(std::vector<uint8_t> list) {
        count[1] = (uint8_t)list.size();
        for (size_t k = 0; k < list.size(); ++k) bytes[8 + k] = list[k];
    }
};

/* Candidate bytes: a single reference of a list, and a pair. */
inline uint8_t single(uint32_t list, uint32_t index) { return (uint8_t)(list | (list ? index << 4 : index << 2)); }
inline uint8_t pair(uint32_t i0, uint32_t i1) { return (uint8_t)(2 | (i0 << 2) | (i1 << 4) | (1u << 7)); }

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
