/*
 * The looped full-pel window search at the bottom-right corner of the padded
 * reference: the window clamped to the padding keeps every block position
 * one sample inside it, and the search reads nothing beyond those positions.
 * The reference ends at the last sample the clamp lets a block read (under
 * AddressSanitizer any read past it is an error), and a perfect match sits
 * one column right of the clamp, where a search widened to whole groups of
 * eight would find it.
 */
#include <stdint.h>
#include <string.h>

#include "gtest/gtest.h"
#include "support/md_mv_search_world.h"

namespace {

using namespace md_mv_search_world;

TEST(FullpelWindowClamp, LoopedSearchReadsNothingPastTheClampedWindow) {
    constexpr int W = 64, H = 48, L = 16, T = 16, B = 8;
    constexpr int stride = L + W + L;
    // The last block position the clamp allows ends at column stride - 2 of
    // row T + H + T - 2: the buffer stops right after that sample.
    constexpr int   bx = W - B, by = H - B;
    constexpr int   x_max = L + W - 1 - B - bx, y_max = T + H - 1 - B - by; // the clamp's
    const Plane     ref(W, H, L, T, (size_t)stride + 1);
    Plane           in(W, H, 0, 0);
    struct Case {
        int positions; // columns of the clamped window
        int match_row; // row offset of the match one column past the clamp
    } cases[] = {{8, 0}, {9, 3}, {10, -2}, {11, 1}, {12, 5}, {13, -1}, {14, 2}, {15, 4}, {16, 0}, {23, -3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.positions << " columns, match at row " << c.match_row);
        SearchFixture f;
        f.use_block(BLOCK_8X8);
        f.ctx.inter.sad_loop = 1;
        f.ctx.blk_origin_x   = (uint16_t)bx;
        f.ctx.blk_origin_y   = (uint16_t)by;
        // The input block: the reference block at (x_max + 1, match_row).
        for (int r = 0; r < B; ++r)
            memcpy(in.data.data() + (size_t)(by + r) * in.desc.stride_y + bx,
                   ref.at(bx + x_max + 1, by + c.match_row + r), B);
        const int x_min = x_max - (c.positions - 1);
        // The request reaches past the padding on the right and at the bottom.
        const int req_x_max = x_max + 20, req_y_min = -6, req_y_max = y_max + 20;
        const uint32_t epb    = f.ctx.fast_lambda[0] >> 6;
        uint32_t       min    = 0xFFFFFFFFu;
        for (int x = x_min; x <= x_max; ++x)
            for (int y = req_y_min; y <= y_max; ++y) {
                const uint32_t cost = brute_sad(in.at(bx, by), in.desc.stride_y, ref.at(bx + x, by + y),
                                                ref.desc.stride_y, B, B) +
                    l1_cost(8 * x, 8 * y, f.ctx.inter.ref_mv, (int32_t)epb);
                min = cost < min ? cost : min;
            }
        int16_t  gx = 0x7FFF, gy = 0x7FFF;
        uint32_t best = 0xFFFFFFFFu;
        fullpel_window_search(f.pcs.get(), &f.ctx, &in.desc, &ref.desc, (uint32_t)(by * in.desc.stride_y + bx),
                              MD_DIST_SAD, 0, 0, x_min, req_x_max, req_y_min, req_y_max, 1, 0, &gx, &gy, &best, 0);
        EXPECT_EQ(best, min);
        EXPECT_LE(gx / 8, x_max);
        EXPECT_LE(gy / 8, y_max);
    }
}

} // namespace
