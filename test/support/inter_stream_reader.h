/* A test-only reader of whole streams with inter frames, as a decoder parses
 * them: the frame headers over the decoder's reference slots, and every
 * single-tile frame's blocks read by the transcribed tile syntax, with the
 * MV stack, overlappable candidates and warp samples of each inter block
 * derived by the transcribed AV1 motion vector prediction processes from
 * the blocks read before it, and the motion field projected from the
 * motion vectors each reference slot saved. It says, block by block, what a
 * decoder makes of the stream; tests compare it with what the encoder chose. */
#ifndef RYX_TEST_INTER_STREAM_READER_H
#define RYX_TEST_INTER_STREAM_READER_H

#include <stdint.h>

#include <string>
#include <vector>

#include "support/av1_header_parser.h"
#include "support/av1_mvpred_reference.h"
#include "support/av1_tile_reader.h"
#include "entropy/cdf_defaults.h"
#include "entropy/frame_context.h"
#include "support/obu_walk.h"

namespace inter_stream {

struct ParsedFrame {
    av1_parse::FrameHeader       fh;
    std::vector<av1_tile::Block> blocks;
    std::vector<av1_tile::LrUnit> lr_units; /* restoration units in coding order */
    bool                         header_ok = false, tile_read = false, tile_ok = false, exit_ok = false;
    /* The decoder's motion field of the frame (use_ref_frame_mvs), per reference frame. */
    std::vector<av1mv::MvA> motion_field[8];
};

class StreamReader {
  public:
    /* Every frame of the temporal units, in decode order. */
    std::vector<ParsedFrame> read(const std::vector<std::vector<uint8_t>> &units) {
        std::vector<ParsedFrame> out;
        walker_.walk(units, [&](const obu_walk::Unit &u) {
            if (u.fh)
                out.push_back(read_frame(u));
        });
        return out;
    }

  private:
    obu_walk::Walker   walker_; /* the sequence header, and the slots the frames before left */
    av1mv::SavedMotion saved_[8];

    /* The walk moves the slots on after the frame. */
    ParsedFrame read_frame(const obu_walk::Unit &u) {
        ParsedFrame k;
        k.fh        = *u.fh;
        k.header_ok = u.header_ok;
        const av1_parse::FrameHeader &fh = k.fh;
        if (!k.header_ok || fh.show_existing_frame) {
            if (k.header_ok)
                show_existing(fh);
            return k;
        }
        const bool intra     = fh.frame_type == 0 || fh.frame_type == 2;
        const int  hint_bits = (int)walker_.seq.order_hint_bits_minus_1 + 1;
        int        ref_frame_idx[7], order_hints[8] = {}, slot_hints[8];
        for (int i = 0; i < 7; ++i) ref_frame_idx[i] = (int)fh.ref_frame_idx[i];
        for (int s = 0; s < 8; ++s) slot_hints[s] = (int)walker_.state.slots[s].order_hint;
        if (!intra)
            for (int r = 1; r < 8; ++r) order_hints[r] = slot_hints[ref_frame_idx[r - 1]];
        // The reader keeps every segment at the base qindex.
        av1_tile::FrameParams f = obu_walk::tile_frame_params(walker_.seq, fh, false);
        f.intra_frame  = intra;
        f.skip_mode_present = fh.skip_mode_present;
        f.skip_mode_frame[0] = fh.skip_mode_frame[0], f.skip_mode_frame[1] = fh.skip_mode_frame[1];
        f.reference_select  = fh.reference_select;
        f.force_integer_mv  = fh.force_integer_mv;
        f.allow_high_precision_mv   = fh.allow_high_precision_mv;
        f.is_motion_mode_switchable = fh.is_motion_mode_switchable;
        f.allow_warped_motion       = fh.allow_warped_motion;
        f.interpolation_filter      = fh.is_filter_switchable ? 4 : (int)fh.interpolation_filter;
        f.enable_interintra_compound = walker_.seq.enable_interintra_compound;
        f.enable_masked_compound     = walker_.seq.enable_masked_compound;
        f.enable_jnt_comp            = walker_.seq.enable_jnt_comp;
        f.enable_dual_filter         = walker_.seq.enable_dual_filter;
        f.order_hint      = (int)fh.order_hint;
        f.order_hint_bits = hint_bits;
        for (int r = 0; r < 8; ++r) f.ref_order_hint[r] = order_hints[r];

        // The decoder's frame state for motion vector prediction.
        av1mv::Frame mf;
        mf.resize(f.mi_rows, f.mi_cols);
        mf.MiRowStart = 0, mf.MiRowEnd = f.mi_rows, mf.MiColStart = 0, mf.MiColEnd = f.mi_cols;
        for (int r = 1; r < 8; ++r) {
            mf.GmType[r] = (int)fh.gm[r].type;
            for (int j = 0; j < 6; ++j) mf.gm_params[r][j] = fh.gm[r].params[j];
            mf.RefFrameSignBias[r] = av1mv::get_relative_dist(order_hints[r], (int)fh.order_hint,
                                                              walker_.seq.enable_order_hint, hint_bits) > 0;
        }
        mf.allow_high_precision_mv = fh.allow_high_precision_mv;
        mf.force_integer_mv        = fh.force_integer_mv;
        mf.use_ref_frame_mvs       = fh.use_ref_frame_mvs;
        if (fh.use_ref_frame_mvs) {
            av1mv::MotionFieldEstimation(mf, saved_, ref_frame_idx, order_hints, (int)fh.order_hint,
                                         walker_.seq.enable_order_hint, hint_bits)
                .run();
            for (int r = 0; r < 8; ++r) k.motion_field[r] = mf.MotionFieldMvs[r];
        }

        if (u.has_tiles() && fh.tile_info.tile_cols * fh.tile_info.tile_rows == 1) {
            const size_t start = (fh.bits + 7) / 8; // byte_alignment
            FrameContext fc;
            ryx_aom_init_coef_cdfs(&fc, (int)fh.base_q_idx);
            ryx_aom_init_mode_cdfs(&fc);
            av1_tile::TileReader r(f, fc, 0, f.mi_rows, 0, f.mi_cols);
            size_t               synced = 0;
            auto                 sync   = [&] {
                for (; synced < r.blocks().size(); ++synced) record(mf, r.blocks()[synced]);
            };
            r.stack_for_block = [&](const av1_tile::Block &b) {
                sync();
                av1_tile::TileReader::StackInputs in;
                const int          compound = b.ref_frame[1] > 0;
                const av1mv::Result s = av1mv::FindMvStack(mf, b.mi_row, b.mi_col, b.mi_size, b.ref_frame).run(compound);
                in.new_mv_ctx   = s.NewMvContext;
                in.zero_mv_ctx  = s.ZeroMvContext;
                in.ref_mv_ctx   = s.RefMvContext;
                for (int i = 0; i < 2; ++i) {
                    in.drl_ctx[i]     = s.NumMvFound > i + 1 ? s.DrlCtxStack[i] : -1;
                    in.drl_ctx[2 + i] = s.NumMvFound > i + 2 ? s.DrlCtxStack[i + 1] : -1;
                }
                in.overlappable = av1mv::has_overlappable_candidates(mf, b.mi_row, b.mi_col, b.mi_size);
                for (int t = 1; t < 8; ++t) in.gm_type[t] = mf.GmType[t];
                in.full         = true;
                in.num_mv_found = s.NumMvFound;
                for (int i = 0; i < 9; ++i)
                    for (int l = 0; l < 2; ++l)
                        for (int c = 0; c < 2; ++c) in.ref_stack_mv[i][l][c] = s.RefStackMv[i][l][c];
                for (int l = 0; l < 2; ++l)
                    for (int c = 0; c < 2; ++c) in.global_mv[l][c] = s.GlobalMvs[l][c];
                return in;
            };
            r.warp_samples = [&](const av1_tile::Block &b) {
                sync();
                return av1mv::find_warp_samples(mf, b.mi_row, b.mi_col, b.mi_size, b.ref_frame[0],
                                                av1mv::MvA{b.mv[0][0], b.mv[0][1]})
                    .NumSamples;
            };
            k.tile_read = true;
            k.tile_ok   = r.decode(u.obu.payload + start, u.obu.size - start);
            k.exit_ok   = r.exit_ok();
            sync();
            k.blocks   = r.blocks();
            k.lr_units = r.lr_units();
        }
        // Reference frame update: slots, and the motion vectors they save.
        const av1mv::SavedMotion saved = av1mv::motion_field_storage(
            mf, (int)fh.frame_type, ref_frame_idx, slot_hints, (int)fh.order_hint, order_hints,
            walker_.seq.enable_order_hint, hint_bits);
        for (int s = 0; s < 8; ++s)
            if (fh.refresh_frame_flags & (1 << s))
                saved_[s] = saved;
        return k;
    }

    void show_existing(const av1_parse::FrameHeader &fh) {
        // A shown key frame refreshes every slot with itself.
        if (walker_.state.slots[fh.frame_to_show_map_idx].frame_type == 0)
            for (int s = 0; s < 8; ++s) saved_[s] = saved_[fh.frame_to_show_map_idx];
    }

    /* A decoded block's mode information on every 4x4 unit it covers. */
    static void record(av1mv::Frame &mf, const av1_tile::Block &b) {
        const int h4 = Num_4x4_Blocks_High[b.mi_size], w4 = Num_4x4_Blocks_Wide[b.mi_size];
        for (int y = b.mi_row; y < b.mi_row + h4 && y < mf.MiRows; ++y)
            for (int x = b.mi_col; x < b.mi_col + w4 && x < mf.MiCols; ++x) {
                const size_t i = mf.at(y, x);
                mf.IsInters[i] = b.is_inter;
                mf.MiSizes[i]  = b.mi_size;
                mf.YModes[i]   = b.is_inter ? b.mode : b.y_mode;
                mf.RefFrame0[i] = b.is_inter ? b.ref_frame[0] : av1mv::kIntraFrame;
                mf.RefFrame1[i] = b.is_inter ? b.ref_frame[1] : av1mv::kNone;
                mf.Mv0[i] = b.is_inter ? av1mv::MvA{b.mv[0][0], b.mv[0][1]} : av1mv::MvA{0, 0};
                mf.Mv1[i] = b.is_inter ? av1mv::MvA{b.mv[1][0], b.mv[1][1]} : av1mv::MvA{0, 0};
                mf.written[i] = 1;
            }
    }
};

inline std::string describe(const av1_tile::Block &b) {
    std::string s = "(" + std::to_string(b.mi_row) + "," + std::to_string(b.mi_col) + ") size " +
        std::to_string(b.mi_size) + " skip " + std::to_string(b.skip);
    if (b.is_inter)
        s += " inter mode " + std::to_string(b.mode) + " refs " + std::to_string(b.ref_frame[0]) + "," +
            std::to_string(b.ref_frame[1]) + " mv " + std::to_string(b.mv[0][0]) + "," + std::to_string(b.mv[0][1]) +
            " drl " + std::to_string(b.drl_index) + " motion " + std::to_string(b.motion_mode) + " filter " +
            std::to_string(b.interp_filter[0]) + "/" + std::to_string(b.interp_filter[1]) + " skip_mode " +
            std::to_string(b.skip_mode) + " ii " + std::to_string(b.interintra);
    else
        s += " intra y " + std::to_string(b.y_mode) + " uv " + std::to_string(b.uv_mode);
    s += " tx " + std::to_string(b.tx_size) + " txbs " + std::to_string(b.txbs.size());
    return s;
}

} // namespace inter_stream

#endif
