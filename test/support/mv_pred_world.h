/*
 * A picture coded block by block in decode order, seen twice: as the
 * library's picture control set (mode-info grid, motion field, references,
 * tiles) and as the decoder state of the AV1 transcription. Random partition
 * trees and random mode information; a callback runs for every block before
 * its mode information is written, as a decoder would predict it.
 */
#ifndef RYX_MV_PRED_WORLD_H
#define RYX_MV_PRED_WORLD_H

#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "support/random_partition.h"
#include "support/av1_mvpred_reference.h"
#include "prediction/inter_prediction.h"
#include "common/macroblockd.h"
#include "support/md_test_helpers.h"
#include "prediction/mvref.h"
#include "picture/reference_object.h"

namespace mvworld {

// Generates a random AV1 picture for checking motion-vector prediction, and keeps the library's
// state and the decoder transcription's state in step. A run first draws the references, global
// motion and motion field, then walks the tiles, superblocks and partition trees in decode order.
// For each block it publishes position and size, calls the test's callback, and only then draws
// the block's mode information and writes it to both views. Inside the callback a test can set up
// the library block and compare the two predictions. All draws come from one seeded generator, so
// a callback that draws from it changes the rest of the picture.
enum { P_NONE, P_HORZ, P_VERT, P_SPLIT, P_HORZ_A, P_HORZ_B, P_VERT_A, P_VERT_B, P_HORZ_4, P_VERT_4 };
// Block-geometry shape of each AV1 partition.
constexpr uint32_t kShapeOfPartition[10] = {0, 1, 2, 9, 5, 6, 7, 8, 3, 4};

// The 21 reference pairs in the order of their types 8..28.
constexpr int kPairs[21][2] = {{1, 5}, {2, 5}, {3, 5}, {4, 5}, {1, 6}, {2, 6}, {3, 6}, {4, 6}, {1, 7}, {2, 7}, {3, 7},
                               {4, 7}, {1, 2}, {1, 3}, {1, 4}, {5, 7}, {2, 3}, {2, 4}, {3, 4}, {5, 6}, {6, 7}};

struct Settings {
    int  width = 256, height = 192; // multiples of 8
    bool sb128 = false;
    // When vectors are drawn, force_integer_mv takes precedence over allow_hp: the step is 8, else
    // 1 with allow_hp and 2 without, in eighths of a sample.
    int  allow_hp = 1, force_integer_mv = 0, use_ref_frame_mvs = 1;
    bool intrabc = false; // an intra picture of intra and intra-block-copy blocks
    bool tiles   = true; // one random tile column and row boundary
    int  mv_range = 24; // neighbour MVs in whole multiples of the precision step
    bool mirrored_bwdref = false; // BWDREF exactly as far ahead as LAST lies behind
};

// Once a run has started, pic holds pointers to xd and to private members such as cm_, so the
// object must not be moved.
class World {
  public:
    using BlockFn = std::function<void(World &)>;

    World(const Settings &s, uint32_t seed) : S(s), rng(seed) {}

    // The block being coded.
    int          mi_row = 0, mi_col = 0, mi_size = 0, partition = 0;
    md_test::MdPicture pic;
    MacroBlockD  xd{};
    av1mv::Frame F;
    Settings     S;
    std::mt19937 rng;
    int          order_hint[8] = {};

    int rnd(int n) { return (int)(rng() % (uint32_t)n); }

    // The generator is not reseeded here, so a second run on the same object draws a different
    // picture.
    void run(const BlockFn &fn) {
        setup();
        const int sb4 = S.sb128 ? 32 : 16;
        const int sb_cols = (mi_cols_ + sb4 - 1) / sb4, sb_rows = (mi_rows_ + sb4 - 1) / sb4;
        // The boundary is drawn in whole superblocks and leaves at least one on each side. At
        // 256x192 with 64x64 superblocks there are 4 columns and 3 rows, so tc is 1..3 and tr is
        // 1..2. Without tiles, or with a single superblock, it equals the count and the second
        // tile is empty.
        const int tc = S.tiles && sb_cols > 1 ? 1 + rnd(sb_cols - 1) : sb_cols;
        const int tr = S.tiles && sb_rows > 1 ? 1 + rnd(sb_rows - 1) : sb_rows;
        const int col_edges[3] = {0, tc, sb_cols}, row_edges[3] = {0, tr, sb_rows};
        for (int ty = 0; ty < 2; ++ty)
            for (int tx = 0; tx < 2; ++tx) {
                // Skips the empty second tile of an undivided direction.
                if (row_edges[ty] == row_edges[ty + 1] || col_edges[tx] == col_edges[tx + 1])
                    continue;
                // Both views get the same tile bounds before any of its blocks is visited, because
                // availability of neighbours depends on them. The ends are clipped to the picture,
                // as the last superblock may reach past it.
                TileBounds &t  = pic.sb.tile_info.bounds;
                t.mi_row_start = row_edges[ty] * sb4;
                t.mi_row_end   = std::min(row_edges[ty + 1] * sb4, mi_rows_);
                t.mi_col_start = col_edges[tx] * sb4;
                t.mi_col_end   = std::min(col_edges[tx + 1] * sb4, mi_cols_);
                F.MiRowStart = t.mi_row_start, F.MiRowEnd = t.mi_row_end;
                F.MiColStart = t.mi_col_start, F.MiColEnd = t.mi_col_end;
                for (int r = t.mi_row_start; r < t.mi_row_end; r += sb4)
                    for (int c = t.mi_col_start; c < t.mi_col_end; c += sb4)
                        decode_partition(r, c, S.sb128 ? BLOCK_128X128 : BLOCK_64X64, fn);
            }
    }

    // The library's view of the current block: MacroBlockD set up.
    void setup_library_block() {
        // Describes the block last published by decode_block, so it belongs inside the callback.
        // Origins are in samples, four per mode-info unit: mi_col 10 gives 40. The macroblock
        // set-up comes last, once size, shape and origin are in place.
        pic.geom.block_size   = mi_size;
        pic.geom.width        = Block_Width[mi_size];
        pic.geom.height       = Block_Height[mi_size];
        pic.geom.shape        = kShapeOfPartition[partition];
        pic.ctx.blk_origin_x  = (uint16_t)(mi_col * 4);
        pic.ctx.blk_origin_y  = (uint16_t)(mi_row * 4);
        ryx_av1_setup_macroblockd(pic.pcs.get(), &pic.ctx);
    }

    // The transcription orders a vector as row then column, the library's struct as x and y, hence
    // the swap.
    static av1mv::MvA to_spec(Mv m) { return av1mv::MvA{m.y, m.x}; }

    int mi_rows() const { return mi_rows_; }
    int mi_cols() const { return mi_cols_; }

  private:
    int                              mi_rows_ = 0, mi_cols_ = 0;
    AV1Common                        cm_{};
    std::vector<MbModeInfo *>        grid_;
    std::vector<MbModeInfo>          mip_;
    std::vector<MotionFieldRecord>   field_;
    std::vector<std::unique_ptr<ReferenceObject>> refs_;
    ObjectWrapper                    wrappers_[7]{};

    int rand_mv_component() {
        const int step = S.force_integer_mv ? 8 : S.allow_hp ? 1 : 2;
        // About one component in 16 is far out, at 200 to 2199 steps. The largest, 2199 * 8 =
        // 17592, still fits the 16-bit field.
        if (rnd(16) == 0)
            return (rnd(2) ? 1 : -1) * step * (200 + rnd(2000)); // beyond the clamps now and then
        // Uniform over -mv_range..mv_range steps: with range 24 and step 2 that is -48..48, or six
        // samples either way.
        return step * (rnd(2 * S.mv_range + 1) - S.mv_range);
    }

    void setup() {
        mi_rows_ = S.height / 4, mi_cols_ = S.width / 4;
        const int sb4 = S.sb128 ? 32 : 16;
        // Rounded up to whole superblocks, since decode_block fills a block's grid entries even
        // past the picture edge. A height of 192 is 48 rows, which become 64 with 128x128
        // superblocks.
        const int stride = (mi_cols_ + sb4 - 1) / sb4 * sb4, rows = (mi_rows_ + sb4 - 1) / sb4 * sb4;
        cm_.mi_rows = mi_rows_, cm_.mi_cols = mi_cols_, cm_.mi_stride = stride;
        pic.ppcs->av1_cm = &cm_;
        grid_.assign((size_t)stride * rows, nullptr);
        mip_.assign((size_t)stride * rows, MbModeInfo{});
        PictureControlSet *pcs = pic.pcs.get();
        pcs->mi_grid_base      = grid_.data();
        pcs->mip               = mip_.data();
        pcs->mi_stride         = stride;
        // Records not yet coded hold stale decisions, as tentative ones of mode decision would.
        for (auto &m : mip_) {
            m.block_mi.ref_frame[0] = (int8_t)(S.intrabc ? INTRA_FRAME : 1 + rnd(7));
            m.block_mi.ref_frame[1] = NONE_FRAME;
            m.block_mi.flags        = S.intrabc ? MI_FLAG_USE_INTRABC : 0;
            m.block_mi.pred_mode    = S.intrabc ? 0 : (uint32_t)(NEARESTMV + rnd(4));
            m.block_mi.mv[0].x = (int16_t)(8 * rnd(64)), m.block_mi.mv[0].y = (int16_t)(8 * rnd(64));
            m.bsize = (uint32_t)rnd(BLOCK_SIZES_ALL);
        }
        // At first each entry points to its own record; coding a block redirects all entries it
        // covers to one record.
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < stride; ++c) grid_[(size_t)r * stride + c] = &mip_[(size_t)r * stride + c];
        pic.blk.mbd = &xd;
        SequenceHeader &seq = pic.scs->seq_header;
        seq.sb_block_size   = S.sb128 ? BLOCK_128X128 : BLOCK_64X64;
        seq.sb_mi_size      = (uint8_t)sb4;
        seq.sb_mi_size_log2 = S.sb128 ? 5 : 4;
        seq.enable_order_hint = 1;
        // Must agree with the 7 bits that relative_dist uses.
        seq.order_hint_bits   = 7;
        pcs->md_signals.allow_high_precision_mv = (uint8_t)S.allow_hp;
        pcs->md_signals.use_ref_frame_mvs       = (uint8_t)(S.intrabc ? 0 : S.use_ref_frame_mvs);
        pic.ppcs->force_integer_mv              = (uint8_t)S.force_integer_mv;
        F.resize(mi_rows_, mi_cols_);
        F.allow_high_precision_mv = S.allow_hp, F.force_integer_mv = S.force_integer_mv;
        // Read back from the library's signals, so the intra-block-copy override reaches both
        // views.
        F.use_ref_frame_mvs       = pcs->md_signals.use_ref_frame_mvs;
        // Order hints and references.
        const int cur = 40 + rnd(60);
        pic.ppcs->cur_order_hint = (uint32_t)cur;
        order_hint[0]            = cur;
        refs_.clear();
        for (int f = 1; f <= 7; ++f) {
            // The first four references lie 1 to 8 pictures behind and the others 1 to 8 ahead.
            // With cur in 40..99 the hints stay within 32..107, so they never wrap in 7 bits.
            order_hint[f] = f < BWDREF_FRAME ? cur - 1 - rnd(8) : cur + 1 + rnd(8);
            if (rnd(6) == 0)
                order_hint[f] = cur - 1 - rnd(3); // backward references may lie in the past too
            // Applied after the random draws so that it wins over them; LAST is already final
            // because the loop goes upwards. With cur 50 and LAST at 47, BWDREF becomes 53.
            if (S.mirrored_bwdref && f == BWDREF_FRAME)
                order_hint[f] = 2 * cur - order_hint[LAST_FRAME];
            refs_.emplace_back(new ReferenceObject());
            refs_.back()->frame_info.order_hint = order_hint[f];
            // The wrapper borrows the object that refs_ owns. Growth of the vector moves the
            // owning pointers, not the objects, so the payload stays valid.
            wrappers_[f - 1].payload                                                    = refs_.back().get();
            pcs->ref_pic_ptr_array[reference_list_of(f)][reference_index_of(f)] = &wrappers_[f - 1];
            F.RefFrameSignBias[f] = relative_dist(order_hint[f], cur) > 0;
        }
        // Global motion.
        for (int f = 1; f <= 7; ++f) {
            WarpedMotionParams &gm = pic.ppcs->global_motion[f];
            gm                     = WarpedMotionParams{};
            gm.wmtype              = S.intrabc ? IDENTITY : rnd(4);
            gm.wmmat[2] = gm.wmmat[5] = 1 << 16;
            if (gm.wmtype == TRANSLATION) {
                // Model parameters have 16 fractional bits, so 1 << 13 is an eighth of a sample
                // and 1 << 14 a quarter. The translation is thus a whole number of vector steps,
                // up to 20 either way.
                const int unit = S.allow_hp ? 1 << 13 : 1 << 14;
                gm.wmmat[0]    = (rnd(41) - 20) * unit;
                gm.wmmat[1]    = (rnd(41) - 20) * unit;
            } else if (gm.wmtype >= ROTZOOM) {
                gm.wmmat[0] = (rnd(2001) - 1000) * 64;
                gm.wmmat[1] = (rnd(2001) - 1000) * 64;
                gm.wmmat[2] = (1 << 16) + (rnd(2001) - 1000) * 2;
                gm.wmmat[3] = (rnd(2001) - 1000) * 2;
                // A ROTZOOM model has only two free matrix terms: the other two are the negated
                // and the copied one. The affine type draws all four.
                gm.wmmat[4] = gm.wmtype == ROTZOOM ? -gm.wmmat[3] : (rnd(2001) - 1000) * 2;
                gm.wmmat[5] = gm.wmtype == ROTZOOM ? gm.wmmat[2] : (1 << 16) + (rnd(2001) - 1000) * 2;
            }
            F.GmType[f] = gm.wmtype;
            for (int k = 0; k < 6; ++k) F.gm_params[f][k] = gm.wmmat[k];
        }
        // Motion field: the library keeps (MV, offset) per 8x8; the decoder the projection per reference.
        field_.assign((size_t)(stride >> 1) * (rows >> 1), MotionFieldRecord{});
        for (int y8 = 0; y8 < mi_rows_ >> 1; ++y8)
            for (int x8 = 0; x8 < mi_cols_ >> 1; ++x8) {
                MotionFieldRecord &e = field_[(size_t)y8 * (stride >> 1) + x8];
                // About a quarter of the entries have no vector. The transcription's entry is then
                // left as F.resize made it.
                if (rnd(4) == 0) {
                    e.mv.as_int = INVALID_MV_WORD;
                    continue;
                }
                e.mv.x = (int16_t)(rnd(2 * 64 + 1) - 64 + (rnd(12) == 0 ? 3000 : 0));
                e.mv.y = (int16_t)(rnd(2 * 64 + 1) - 64);
                // Offsets are mostly 1..8, but about one in eight draws reaches up to 40, past the
                // limit of 31 in the projection, so the clamp is exercised as well.
                e.ref_frame_offset = (uint8_t)(1 + rnd(rnd(8) == 0 ? 40 : 8));
                // The decoder view needs the vector already projected to each reference, which is
                // why the order hints must be drawn before this field.
                for (int dst = 1; dst <= 7; ++dst)
                    F.MotionFieldMvs[dst][(size_t)y8 * (mi_cols_ >> 1) + x8] =
                        get_mv_projection(to_spec(e.mv), relative_dist(cur, order_hint[dst]), e.ref_frame_offset);
            }
        pcs->tpl_mvs = field_.data();
    }

    // Signed distance modulo 128, by sign-extending the low 7 bits of the difference: -3 gives 61
    // - 64 = -3, and 70 wraps to 6 - 64 = -58.
    static int relative_dist(int a, int b) {
        const int bits = 7, diff = a - b, m = 1 << (bits - 1);
        return (diff & (m - 1)) - (diff & m);
    }

    static av1mv::MvA get_mv_projection(av1mv::MvA mv, int numerator, int denominator) {
        const int clippedDenominator = denominator < 31 ? denominator : 31;
        const int clippedNumerator   = av1mv::Clip3(-31, 31, numerator);
        av1mv::MvA projMv;
        // Scales by numerator / denominator through a reciprocal table with 14 fractional bits.
        // For a component of 64, numerator 2 and denominator 4, 64 * 2 * 4096 rounds down by 14
        // bits to 32. The product is 64-bit because a large component would overflow 32 bits, and
        // the result is clipped to +-16383.
        for (int i = 0; i < 2; ++i) {
            const int scaled = av1mv::Round2Signed((long long)mv[i] * clippedNumerator * Div_Mult[clippedDenominator], 14);
            projMv[i]        = av1mv::Clip3(-(1 << 14) + 1, (1 << 14) - 1, scaled);
        }
        return projMv;
    }

    int choose_partition(int bsize, bool has_rows, bool has_cols) {
        return random_partition::choose(bsize, has_rows, has_cols, [this](int n) { return rnd(n); });
    }

    void decode_partition(int r, int c, int bsize, const BlockFn &fn) {
        // A split near the edge also visits quadrants wholly outside the picture; they hold no
        // block.
        if (r >= mi_rows_ || c >= mi_cols_)
            return;
        const int  num4x4 = Num_4x4_Blocks_Wide[bsize], half = num4x4 >> 1, quarter = half >> 1;
        // True when the lower or right half starts inside the picture. The partition choice and
        // the second block of a two-way split both depend on it.
        const bool has_rows = (r + half) < mi_rows_, has_cols = (c + half) < mi_cols_;
        const int  p   = choose_partition(bsize, has_rows, has_cols);
        const int  sub = Partition_Subsize[p][bsize], split = Partition_Subsize[P_SPLIT][bsize];
        auto       blk = [&](int rr, int cc, int sz) { decode_block(rr, cc, sz, p, fn); };
        switch (p) {
        case P_NONE: blk(r, c, sub); break;
        case P_HORZ:
            blk(r, c, sub);
            if (has_rows)
                blk(r + half, c, sub);
            break;
        case P_VERT:
            blk(r, c, sub);
            if (has_cols)
                blk(r, c + half, sub);
            break;
        case P_SPLIT:
            decode_partition(r, c, sub, fn);
            decode_partition(r, c + half, sub, fn);
            decode_partition(r + half, c, sub, fn);
            decode_partition(r + half, c + half, sub, fn);
            break;
        // Three-block partitions mix two sizes: split is the quarter square and sub the undivided
        // half. The calls follow decode order, which decides which neighbours are already written
        // when the callback runs.
        case P_HORZ_A: blk(r, c, split), blk(r, c + half, split), blk(r + half, c, sub); break;
        case P_HORZ_B: blk(r, c, sub), blk(r + half, c, split), blk(r + half, c + half, split); break;
        case P_VERT_A: blk(r, c, split), blk(r + half, c, split), blk(r, c + half, sub); break;
        case P_VERT_B: blk(r, c, sub), blk(r, c + half, split), blk(r + half, c + half, split); break;
        case P_HORZ_4:
            for (int i = 0; i < 4; ++i)
                if (i < 3 || r + quarter * 3 < mi_rows_)
                    blk(r + quarter * i, c, sub);
            break;
        default:
            for (int i = 0; i < 4; ++i)
                if (i < 3 || c + quarter * 3 < mi_cols_)
                    blk(r, c + quarter * i, sub);
            break;
        }
    }

    void decode_block(int r, int c, int size, int p, const BlockFn &fn) {
        // Published before the callback, which takes the current block from these members. The
        // callback thus sees earlier blocks as coded and this one still with its stale record.
        mi_row = r, mi_col = c, mi_size = size, partition = p;
        fn(*this);
        // Random mode information, written to both views.
        const int bw4 = Num_4x4_Blocks_Wide[size], bh4 = Num_4x4_Blocks_High[size];
        BlockModeInfo mi{};
        mi.ref_frame[0] = INTRA_FRAME, mi.ref_frame[1] = NONE_FRAME;
        int is_inter = 0;
        if (S.intrabc) {
            // Two blocks in three use intra block copy. Their vectors are multiples of 8, that is
            // whole samples, and the reference stays INTRA_FRAME.
            if (rnd(3)) {
                is_inter = 1;
                mi.flags |= MI_FLAG_USE_INTRABC;
                mi.mv[0].x = (int16_t)(8 * (rnd(2 * S.mv_range + 1) - S.mv_range));
                mi.mv[0].y = (int16_t)(8 * (rnd(2 * S.mv_range + 1) - S.mv_range));
            }
        } else if (rnd(5)) {
            is_inter               = 1;
            // Compound needs both sides to be at least 8 samples, so a 4x16 block gets a single
            // reference.
            const bool compoundable = std::min(Block_Width[size], Block_Height[size]) >= 8;
            if (compoundable && rnd(2)) {
                const int k    = rnd(21);
                mi.ref_frame[0] = (int8_t)kPairs[k][0], mi.ref_frame[1] = (int8_t)kPairs[k][1];
                mi.pred_mode   = (uint32_t)(NEAREST_NEARESTMV + rnd(8));
            } else {
                mi.ref_frame[0] = (int8_t)(1 + rnd(7));
                mi.pred_mode    = (uint32_t)(NEARESTMV + rnd(4));
            }
            // Both vectors are drawn even for a single reference, then the unused one is zeroed so
            // that both views hold the same value.
            for (int l = 0; l < 2; ++l) {
                mi.mv[l].x = (int16_t)rand_mv_component();
                mi.mv[l].y = (int16_t)rand_mv_component();
            }
            if (mi.ref_frame[1] <= INTRA_FRAME)
                mi.mv[1].as_int = 0;
        }
        PictureControlSet *pcs = pic.pcs.get();
        // One record, found through the block's top-left entry, serves the whole block.
        MbModeInfo        *rec = point_mi_grid_entry(pcs, r, c);
        rec->block_mi          = mi;
        rec->bsize             = (uint32_t)size;
        rec->partition         = (uint32_t)p;
        // Not clipped to the picture: the rounded-up grid has room for the part of a block beyond
        // the edge.
        for (int y = 0; y < bh4; ++y)
            for (int x = 0; x < bw4; ++x) pcs->mi_grid_base[(size_t)(r + y) * pcs->mi_stride + c + x] = rec;
        // The transcription's arrays cover only the picture, so here the block is clipped. Each
        // 4x4 position gets its own copy of the mode information.
        for (int y = r; y < std::min(r + bh4, mi_rows_); ++y)
            for (int x = c; x < std::min(c + bw4, mi_cols_); ++x) {
                const size_t k = F.at(y, x);
                F.IsInters[k] = is_inter, F.MiSizes[k] = size, F.YModes[k] = (int)mi.pred_mode;
                F.RefFrame0[k] = mi.ref_frame[0], F.RefFrame1[k] = mi.ref_frame[1];
                F.Mv0[k] = to_spec(mi.mv[0]), F.Mv1[k] = to_spec(mi.mv[1]);
                F.written[k] = 1;
            }
    }
};

} // namespace mvworld

#endif
