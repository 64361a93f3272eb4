/* What a coded reference keeps for the pictures that predict from it: the
 * frame type, order hint and reference order hints that their motion-field
 * projection reads (a reference that kept none was never projected). */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>
#include <vector>

#include "support/av1_mvpred_reference.h"
#include "encode/sb_finalize.h"
#include "support/md_test_helpers.h"
#include "picture/reference_object.h"
#include "pipeline/rest_process.h"
#include "base/sys_resource_manager.h"

namespace {

TEST(LowDelayReferences, CodedReferenceKeepsWhatProjectionReads) {
    md_test::MdPicture pic;
    PictureParentControlSet &p = *pic.ppcs;
    ReferenceObject          ref{};
    ObjectWrapper            wrapper{};
    wrapper.payload              = &ref;
    p.reference_picture_wrapper  = &wrapper;
    p.aligned_width = p.aligned_height = 64;
    p.frm_hdr.frame_type         = 1;
    p.cur_order_hint             = 9;
    const uint32_t hints[7]      = {8, 6, 4, 0, 7, 5, 3};
    for (int i = 0; i < 7; ++i) p.ref_order_hints[i] = hints[i];
    // The filter gains later pictures decide their own filtering by.
    pic.pcs->dlf_gain_permille   = 45;
    pic.pcs->cdef_gain_per_mille = 123;
    ref.cdef_gain_per_mille      = -1;
    store_reference_statistics(pic.pcs.get(), pic.scs.get());
    EXPECT_EQ(ref.dlf_gain_permille, 45);
    EXPECT_EQ(ref.cdef_gain_per_mille, 123);
    EXPECT_EQ(ref.frame_info.frame_type, 1);
    EXPECT_EQ(ref.frame_info.order_hint, 9);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(ref.ref_order_hint[i], hints[i]) << i;
}

// The motion field a coded picture keeps for later projections, block by
// block in coding order, against the AV1 motion field motion vector storage
// process: per 8x8 the vector of its bottom-right 4x4 unit, only towards a
// reference before the picture and only within the vector limit.
TEST(LowDelayReferences, StoredMotionFieldEqualsTheAv1Storage) {
    std::mt19937 rng(5);
    const int    rows = 16, cols = 16; // 4x4 units
    for (int trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE(trial);
        md_test::MdPicture pic;
        const int          cur = 20;
        int                ref_frame_idx[7], slot_hints[8] = {}, order_hints[8] = {};
        for (int r = 1; r <= 7; ++r) {
            ref_frame_idx[r - 1] = r; // slot r holds reference frame r
            const int side       = (int)(rng() % 3) - 1; // before, equal, after
            order_hints[r] = slot_hints[r] = side < 0 ? cur - 1 - (int)(rng() % 5) : side == 0 ? cur : cur + 1 + (int)(rng() % 5);
            pic.pcs->ref_frame_side[r] = (int8_t)(side == 1 ? 1 : side == 0 ? -1 : 0);
        }
        av1mv::Frame spec;
        spec.resize(rows, cols);
        std::vector<MotionFieldRecord> field((size_t)(rows / 2) * (cols / 2));
        // A quadtree of square blocks from 32x32 down to 4x4, in coding order.
        std::vector<std::array<int, 3>> blocks; // row, col, side in 4x4 units
        std::function<void(int, int, int)> split = [&](int r, int c, int n) {
            if (n > 1 && (n == 8 || rng() % 3 == 0)) {
                for (int k = 0; k < 4; ++k) split(r + (k / 2) * n / 2, c + (k % 2) * n / 2, n / 2);
                return;
            }
            blocks.push_back({r, c, n});
        };
        for (int r = 0; r < rows; r += 8)
            for (int c = 0; c < cols; c += 8) split(r, c, 8);
        for (const auto &b : blocks) {
            MbModeInfo mi{};
            for (int l = 0; l < 2; ++l) {
                const int ref          = l == 0 ? (int)(rng() % 8) : (rng() % 2 ? (int)(rng() % 8) : -1);
                mi.block_mi.ref_frame[l] = (int8_t)(l == 0 || ref > 0 ? ref : -1);
                const int limit        = rng() % 4 == 0 ? 4200 : 600; // some past the storage limit
                mi.block_mi.mv[l].y    = (int16_t)((int)(rng() % (2 * limit + 1)) - limit);
                mi.block_mi.mv[l].x    = (int16_t)((int)(rng() % (2 * limit + 1)) - limit);
            }
            store_block_motion_field(pic.pcs.get(), rows, cols, &mi, (uint32_t)b[0], (uint32_t)b[1], (uint32_t)b[2],
                                     (uint32_t)b[2], field.data());
            for (int y = b[0]; y < b[0] + b[2]; ++y)
                for (int x = b[1]; x < b[1] + b[2]; ++x) {
                    const size_t i  = spec.at(y, x);
                    spec.RefFrame0[i] = mi.block_mi.ref_frame[0];
                    spec.RefFrame1[i] = mi.block_mi.ref_frame[1];
                    spec.Mv0[i]       = av1mv::MvA{mi.block_mi.mv[0].y, mi.block_mi.mv[0].x};
                    spec.Mv1[i]       = av1mv::MvA{mi.block_mi.mv[1].y, mi.block_mi.mv[1].x};
                }
        }
        const av1mv::SavedMotion want =
            av1mv::motion_field_storage(spec, 1, ref_frame_idx, slot_hints, cur, order_hints, 1, 7);
        for (int y8 = 0; y8 < rows / 2; ++y8)
            for (int x8 = 0; x8 < cols / 2; ++x8) {
                const MotionFieldRecord &got = field[(size_t)y8 * (cols / 2) + x8];
                const size_t             k   = spec.at(2 * y8 + 1, 2 * x8 + 1);
                const int                ref = want.SavedRefFrames[k];
                ASSERT_EQ(ref < 0 ? 255 : ref, got.ref_frame_offset) << y8 << " " << x8;
                if (ref > 0) {
                    // Copies: the records are packed, so their members may sit at odd addresses.
                    const int mv_y = got.mv.y, mv_x = got.mv.x;
                    EXPECT_EQ(mv_y, want.SavedMvs[k][0]) << y8 << " " << x8;
                    EXPECT_EQ(mv_x, want.SavedMvs[k][1]) << y8 << " " << x8;
                }
            }
    }
}

} // namespace
