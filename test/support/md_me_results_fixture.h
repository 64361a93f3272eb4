/* Motion-estimation results of one 64x64 area (85 blocks, up to 16
 * candidates and 8 vectors per block) linked into a parent picture, and the
 * geometry entry of a block size. */
#ifndef RYX_MD_ME_RESULTS_FIXTURE_H
#define RYX_MD_ME_RESULTS_FIXTURE_H

#include <vector>

#include "common/block_geometry.h"
#include "picture/pcs.h"

struct MeResultsFixture {
    MotionEstimationData me{};
    MeSbResults          res{};
    MeSbResults         *res_ptr = &res;
    std::vector<uint8_t> counts  = std::vector<uint8_t>(85);
    std::vector<uint8_t> bytes   = std::vector<uint8_t>(85 * 16);
    std::vector<Mv>      mvs     = std::vector<Mv>(85 * 8);
    explicit MeResultsFixture(PictureParentControlSet *ppcs) {
        me.me_results                = &res_ptr;
        me.init_b64_total_count      = 1;
        me.max_cand                  = 16;
        me.mvs_per_block             = 8;
        me.list1_mv_offset           = 4;
        res.total_me_candidate_index = counts.data();
        res.me_candidate_array       = bytes.data();
        res.me_mv_array              = mvs.data();
        res.block_count              = 85;
        ppcs->me_data                = &me;
    }
    MeResultsFixture(const MeResultsFixture &)            = delete;
    MeResultsFixture &operator=(const MeResultsFixture &) = delete;
};

/* The first square entry of the size, else the first entry of any shape. */
inline const BlockGeometry *geometry_of(const BlockGeometryTable *table, BlockSize bsize) {
    for (uint32_t pass = 0; pass < 2; ++pass)
        for (uint32_t i = 0; i < table->entry_count; ++i)
            if (table->entries[i].block_size == bsize && (pass || table->entries[i].shape == 0))
                return &table->entries[i];
    return nullptr;
}

#endif
