/* Pictures and a mode-decision context for the full-pel searches of mode
 * decision, and the costs a brute force of them adds up. */
#ifndef RYX_TEST_MD_MV_SEARCH_WORLD_H
#define RYX_TEST_MD_MV_SEARCH_WORLD_H

#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "gtest/gtest.h"
#include "support/md_me_results_fixture.h"
#include "mode_decision/md_mv_search.h"
#include "mode_decision/md_context.h"
#include "mode_decision/mode_decision.h"
#include "support/picture_set_fixture.h"
#include "dsp/rtcd.h"
#include "support/test_buffer_utils.h"

namespace md_mv_search_world {

/* A luma picture of W x H with padding L left and right, T top and bottom,
 * in a buffer of exactly its size, less `trim` bytes at its end. */
struct Plane {
    std::vector<uint8_t> data;
    UdPictureBufferDesc  desc{};
    Plane(int w, int h, int l, int t, size_t trim = 0) {
        desc.origin_x        = (uint16_t)l;
        desc.origin_y        = (uint16_t)t;
        desc.origin_bottom_y = (uint16_t)t;
        desc.max_width = desc.width = (uint16_t)w;
        desc.max_height = desc.height = (uint16_t)h;
        desc.stride_y                 = (uint16_t)(l + w + l);
        data.resize((size_t)desc.stride_y * (t + h + t) - trim);
        for (uint8_t &v : data) v = (uint8_t)(ryx_test_rand() & 0xFF);
        desc.plane_y   = data.data();
        desc.bit_depth = 8;
    }
    /* Sample at picture position (x, y), padding included. */
    const uint8_t *at(int x, int y) const {
        return data.data() + (ptrdiff_t)(y + desc.origin_y) * desc.stride_y + x + desc.origin_x;
    }
};

inline uint32_t brute_sad(const uint8_t *a, int as, const uint8_t *b, int bs, int w, int h) {
    uint32_t s = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) s += (uint32_t)abs(a[y * as + x] - b[y * bs + x]);
    return s;
}

/* Weighted-L1 MV cost (the cost kind the searches use at MV-cost levels above 2). */
inline uint32_t l1_cost(int x, int y, Mv ref, int32_t err_per_bit) {
    const int64_t d = abs(x - ref.x) + abs(y - ref.y);
    return (uint32_t)((d * 256 * err_per_bit + 8192) >> 14);
}

struct SearchFixture : PictureSet {
    ModeDecisionContext       ctx{};
    MdBlock                   blk{};
    const BlockGeometryTable *table = nullptr;
    SearchFixture() {
        setup_common_dsp_rtcd(0);
        setup_aom_dsp_rtcd(0);
        ryx_av1_init_me_fn_table();
        ryx_av1_init_me_luts();
        table                       = build_block_geometry_table(8);
        ctx.current_block           = &blk;
        ctx.fast_lambda[0]          = 64 * 300;
        ctx.full_lambda[0]          = 64 * 200;
        ctx.inter.subpel.mv_cost_level = 3; // weighted L1 MV cost
        ctx.inter.ref_mv.x          = 24;
        ctx.inter.ref_mv.y          = -16;
        ppcs->frm_hdr.quantization_params.base_q_idx = 100;
        use_block(BLOCK_16X16);
    }
    void use_block(BlockSize bsize) {
        ctx.current_geometry = geometry_of(table, bsize);
        ASSERT_NE(ctx.current_geometry, nullptr) << "no block of size " << (int)bsize;
    }
};

} // namespace md_mv_search_world

#endif
