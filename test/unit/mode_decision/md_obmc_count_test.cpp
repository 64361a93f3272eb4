/*
 * The OBMC neighbour count of a block reaches its block record, which the
 * bitstream writer and the CDF update use to decide whether a motion mode is
 * coded: over random partition trees, the record's count is non-zero exactly
 * when the AV1 has-overlappable-candidates process finds a neighbour.
 */
#include <gtest/gtest.h>

#include <string>

#include "prediction/mi_map.h"
#include "support/mv_pred_world.h"

namespace {

using mvworld::Settings;
using mvworld::World;

TEST(MdObmcCountTest, BlockRecordKeepsTheOverlappableCount) {
    const struct {
        int  width, height;
        bool sb128;
    } pictures[] = {{256, 192, false}, {200, 136, true}};
    for (const auto &p : pictures)
        for (uint32_t seed = 1; seed <= 2; ++seed) {
            Settings s;
            s.width = p.width, s.height = p.height, s.sb128 = p.sb128;
            World       w(s, seed * 977u + (uint32_t)p.height);
            std::string error;
            uint32_t    with_neighbours = 0;
            w.run([&](World &world) {
                if (!error.empty())
                    return;
                world.setup_library_block();
                MdBlock &blk           = *world.pic.ctx.current_block;
                blk.overlappable_count = 12345; // a stale value from an earlier block
                ryx_av1_count_overlappable_neighbors(world.pic.pcs.get(), &world.pic.ctx, (BlockSize)world.mi_size,
                                                     world.mi_row, world.mi_col);
                const bool small = Block_Width[world.mi_size] < 8 || Block_Height[world.mi_size] < 8;
                const int  want =
                    small ? 0 : av1mv::has_overlappable_candidates(world.F, world.mi_row, world.mi_col, world.mi_size);
                with_neighbours += want != 0;
                if ((blk.overlappable_count != 0) != (want != 0) ||
                    blk.overlappable_count != world.pic.ctx.overlappable_neighbors)
                    error = "block " + std::to_string(world.mi_size) + " at (" + std::to_string(world.mi_row) + ", " +
                        std::to_string(world.mi_col) + "): record " + std::to_string(blk.overlappable_count) +
                        ", context " + std::to_string(world.pic.ctx.overlappable_neighbors);
            });
            ASSERT_EQ(error, "") << p.width << "x" << p.height << " seed " << seed;
            EXPECT_GT(with_neighbours, 0u);
        }
}

} // namespace
