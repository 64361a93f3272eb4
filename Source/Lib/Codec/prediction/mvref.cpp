/* Block neighbourhood, reference MV stacks, inter-mode contexts and global-motion MVs. */
#include "prediction/mvref.h"

#include <stdlib.h>
#include <string.h>

#include "common/av1_tables.h"
#include "prediction/convolve.h"
#include "prediction/inter_prediction.h"
#include "prediction/intra_prediction.h"
#include "common/macroblockd.h"
#include "mode_decision/md_context.h"
#include "picture/pcs.h"
#include "picture/reference_object.h"
#include "prediction/warped_motion.h"

namespace {

// The position in this table is part of the reference type: pair k has type first_unidir_type + k,
// so {BWDREF, ALTREF} is 23. Both conversion functions index it, and reordering the rows would
// renumber the types.
constexpr int8_t unidir_pairs[9][2] = {{LAST_FRAME, LAST2_FRAME},     {LAST_FRAME, LAST3_FRAME},
                                       {LAST_FRAME, GOLDEN_FRAME},    {BWDREF_FRAME, ALTREF_FRAME},
                                       {LAST2_FRAME, LAST3_FRAME},    {LAST2_FRAME, GOLDEN_FRAME},
                                       {LAST3_FRAME, GOLDEN_FRAME},   {BWDREF_FRAME, ALTREF2_FRAME},
                                       {ALTREF2_FRAME, ALTREF_FRAME}};
// Types 0..7 are single references, 8..19 pair one of four forward references with one of three
// backward ones, and 20..28 are the pairs in the table above.
constexpr int32_t first_bidir_type  = 8;
constexpr int32_t first_unidir_type = 20;
constexpr int32_t MV_BORDER         = 128; /* 16 pels, in 1/8 pel */

// Rounds halves away from zero, so a vector and its negation project to exact opposites; the
// mirrored projection depends on that. n must be at least 1.
inline int32_t round2_signed(int64_t v, int32_t n) {
    return v >= 0 ? (int32_t)((v + ((int64_t)1 << (n - 1))) >> n) : -(int32_t)((((int64_t)1 << (n - 1)) - v) >> n);
}

inline bool has_newmv(uint32_t mode) {
    return mode == NEWMV || mode == NEW_NEWMV || mode == NEAR_NEWMV || mode == NEW_NEARMV || mode == NEAREST_NEWMV ||
        mode == NEW_NEARESTMV;
}

// Nearest multiple of 8 (one full pel), with ties going toward zero: 12 becomes 8, 13 becomes 16
// and -13 becomes -16.
inline int16_t round_to_integer(int16_t v) {
    const int32_t m = v % 8; /* the sign of v */
    int32_t       r = v;
    if (m != 0) {
        r -= m;
        if (abs(m) > 4)
            r += m > 0 ? 8 : -8;
    }
    return (int16_t)r;
}

/* Everything one stack build reads, gathered once per call. */
struct StackBuild {
    const PictureControlSet *pcs;
    const MacroBlockD       *xd;
    const SequenceHeader    *seq;
    int32_t                  bw4, bh4;
    int32_t                  mi_rows, mi_cols;
    int32_t                  allow_hp, force_integer_mv;
    int32_t                  use_ref_frame_mvs;
    int32_t                  partition;
    // Indexed directly by reference frame number, as are order_hint and sign_bias below.
    const WarpedMotionParams *gm; /* per reference 0..7 */
    int32_t                  order_hint[REF_FRAMES];
    int32_t                  sign_bias[REF_FRAMES];
    int32_t                  cur_order_hint;
    /* Mirrored projection: LAST's projections per temporal position. */
    bool                     mirrored;
    // Written while LAST's stack is built and read back for BWDREF and the LAST/BWDREF pair, so
    // LAST has to come first. An 8x8-unit block uses the most slots: 16 inside positions plus 3
    // outside, 19 in all.
    Mv                       kept[MAX_TEMPORAL_SAMPLES];
};

/* State of one stack. */
struct Stack {
    // The reference pair decoded from the type; rf[1] above INTRA_FRAME is the test for a compound
    // stack throughout.
    int8_t           rf[2];
    Mv               gm_mv[2];
    // Points into ctx->ref_mv_stack, so the stack is built in place and nothing is copied out at
    // the end.
    RefMvStackEntry *entries;
    uint8_t          count;
    int32_t          newmv_count;
    // Neighbours that matched in the row and column scans. Only whether each is above zero enters
    // the contexts; the corner positions count as row matches.
    int32_t          row_match, col_match;
    int32_t          mode_ctx;
    int32_t          temporal_pos;
};

// Offsets are in 4x4 units from the block's own grid entry and are not checked here. Callers must
// stay within lines that are available, since the entry is dereferenced straight away.
inline const MbModeInfo *cand_at(const StackBuild &b, int32_t dr, int32_t dc) {
    return b.xd->mi[dr * b.xd->mi_stride + dc];
}

inline bool inside_tile(const MacroBlockD *xd, int32_t row, int32_t col) {
    return row >= xd->tile.mi_row_start && row < xd->tile.mi_row_end && col >= xd->tile.mi_col_start &&
        col < xd->tile.mi_col_end;
}

// A neighbour in a global mode with a model beyond translation moves by a vector that depends on
// its own position. The current block's global vector then stands in for it, provided the
// neighbour's shorter side is at least 8.
inline bool use_global_for(const StackBuild &b, const MbModeInfo *cand, int32_t ref) {
    const uint32_t mode = cand->block_mi.pred_mode;
    const uint32_t bs   = cand->bsize;
    return (mode == GLOBALMV || mode == GLOBAL_GLOBALMV) && b.gm[ref].wmtype > TRANSLATION &&
        (Block_Width[bs] < Block_Height[bs] ? Block_Width[bs] : Block_Height[bs]) >= 8;
}

void add_neighbour_candidate(const StackBuild &b, Stack &s, const MbModeInfo *cand, int32_t weight,
                             int32_t *match_count) {
    const BlockModeInfo &mi = cand->block_mi;
    // Intra neighbours carry no usable vector, but intra block copy ones do, and they can match a
    // stack built for reference 0.
    if (!(mi.flags & MI_FLAG_USE_INTRABC) && mi.ref_frame[0] <= INTRA_FRAME)
        return;
    if (s.rf[1] <= INTRA_FRAME) {
        // Either list of a compound neighbour can serve a single reference, so both are tested.
        for (int32_t l = 0; l < 2; ++l) {
            if (mi.ref_frame[l] != s.rf[0])
                continue;
            const Mv mv = use_global_for(b, cand, s.rf[0]) ? s.gm_mv[0] : mi.mv[l];
            int32_t  k  = 0;
            while (k < s.count && s.entries[k].this_mv.as_int != mv.as_int) ++k;
            // A vector already in the stack gains weight instead of taking a second entry, so what
            // many neighbours agree on rises in the sort. A new vector met when the stack is full
            // is dropped, yet the match and new-vector counters below still advance, because the
            // contexts depend on them.
            if (k < s.count)
                s.entries[k].weight += weight;
            else if (s.count < MAX_REF_MV_STACK_SIZE) {
                s.entries[s.count].this_mv = mv;
                s.entries[s.count].weight  = weight;
                ++s.count;
            }
            if (has_newmv(mi.pred_mode))
                ++s.newmv_count;
            ++*match_count;
        }
    } else {
        // A compound stack accepts only neighbours with the same two references in the same order;
        // one shared reference is not enough here and is left to extra_ref_mv_search.
        if (mi.ref_frame[0] != s.rf[0] || mi.ref_frame[1] != s.rf[1])
            return;
        Mv mv[2];
        for (int32_t l = 0; l < 2; ++l) mv[l] = use_global_for(b, cand, s.rf[l]) ? s.gm_mv[l] : mi.mv[l];
        int32_t k = 0;
        while (k < s.count &&
               (s.entries[k].this_mv.as_int != mv[0].as_int || s.entries[k].comp_mv.as_int != mv[1].as_int))
            ++k;
        if (k < s.count)
            s.entries[k].weight += weight;
        else if (s.count < MAX_REF_MV_STACK_SIZE) {
            s.entries[s.count].this_mv = mv[0];
            s.entries[s.count].comp_mv = mv[1];
            s.entries[s.count].weight  = weight;
            ++s.count;
        }
        if (has_newmv(mi.pred_mode))
            ++s.newmv_count;
        ++*match_count;
    }
}

/* The row above (column = false) at row offset `off`, or the column left at column offset `off`. */
void scan_line(const StackBuild &b, Stack &s, bool column, int32_t off, int32_t max_offset, int32_t *processed,
               bool count_newmv) {
    const MacroBlockD *xd    = b.xd;
    const int32_t      len4  = column ? b.bh4 : b.bw4; // along the line
    const int32_t      pos   = column ? xd->mi_row : xd->mi_col;
    const int32_t      limit = column ? b.mi_rows : b.mi_cols;
    // The scan stops at the picture edge and after 16 units (64 pels), whichever comes first, so a
    // large block does not read its whole border.
    int32_t            end   = len4 < limit - pos ? len4 : limit - pos;
    end                      = end < 16 ? end : 16;
    // Lines further out are sampled from the second unit of an 8x8. A one-unit block at an odd
    // position is already on that unit, so it starts at 0.
    const int32_t start      = abs(off) > 1 && !((pos & 1) && len4 < 2) ? 1 : 0;
    const int32_t saved_newmv = s.newmv_count;
    for (int32_t i = 0; i < end;) {
        const MbModeInfo *cand   = column ? cand_at(b, start + i, off) : cand_at(b, off, start + i);
        const int32_t     cand_l = column ? Num_4x4_Blocks_High[cand->bsize] : Num_4x4_Blocks_Wide[cand->bsize];
        // The step is the overlap of block and neighbour, with a floor of 4 units for blocks of 64
        // pels or more and 2 units on outer lines. The floor also enters the weight, so a small
        // neighbour counts for the whole step.
        int32_t           len    = len4 < cand_l ? len4 : cand_l;
        if (len4 >= 16)
            len = len > 4 ? len : 4;
        else if (abs(off) > 1)
            len = len > 2 ? len : 2;
        int32_t weight = 2;
        // A neighbour spanning the whole block side also stands for the lines behind it. For an
        // 8x8 block with max_offset -6, a 16x16 neighbour at off -1 gives inc = min(6, 4) = 4: the
        // weight is 2 * 4 = 8 and *processed becomes 4, so the caller skips line -3 but still
        // scans line -5.
        if (len4 >= 2 && len4 <= cand_l) {
            const int32_t cand_d = column ? Num_4x4_Blocks_Wide[cand->bsize] : Num_4x4_Blocks_High[cand->bsize];
            int32_t       inc    = -max_offset + off + 1;
            inc                  = inc < cand_d ? inc : cand_d;
            weight               = inc > 2 ? inc : 2;
            *processed           = inc - off - 1;
        }
        add_neighbour_candidate(b, s, cand, len * weight, column ? &s.col_match : &s.row_match);
        i += len;
    }
    // Outer lines may add vectors and matches, but must not alter the new-vector count that the
    // contexts use.
    if (!count_newmv)
        s.newmv_count = saved_newmv;
}

// Handles one corner unit with a fixed weight of 4. The tile test is needed here because a corner
// can lie outside the tile even when the row above or the column left is available.
void scan_neighbour_position(const StackBuild &b, Stack &s, int32_t dr, int32_t dc, int32_t *match_count,
                             bool count_newmv) {
    if (!inside_tile(b.xd, b.xd->mi_row + dr, b.xd->mi_col + dc))
        return;
    const int32_t saved_newmv = s.newmv_count;
    add_neighbour_candidate(b, s, cand_at(b, dr, dc), 4, match_count);
    if (!count_newmv)
        s.newmv_count = saved_newmv;
}

// Scales a motion-field vector from the distance it spanned (den) to the distance of the wanted
// reference (num). A negative num, for a reference later in time, reverses the vector. The caps at
// 31 bound the table index and the product, and the final clamp keeps the result within 16383
// either way.
Mv project_mv(Mv mv, int32_t num, int32_t den) {
    den            = den < 31 ? den : 31;
    num            = num < -31 ? -31 : num > 31 ? 31 : num;
    const int32_t m = Div_Mult[den];
    Mv            out;
    const int32_t x = round2_signed((int64_t)mv.x * num * m, 14);
    const int32_t y = round2_signed((int64_t)mv.y * num * m, 14);
    out.x           = (int16_t)ryx_clamp(x, -(1 << 14) + 1, (1 << 14) - 1);
    out.y           = (int16_t)ryx_clamp(y, -(1 << 14) + 1, (1 << 14) - 1);
    return out;
}

/* 1 when the motion-field entry was inside the tile and valid. */
int32_t add_temporal_candidate(StackBuild &b, Stack &s, int32_t blk_row, int32_t blk_col) {
    const MacroBlockD *xd  = b.xd;
    // Advanced before any early return, so a position has the same index in kept for every
    // reference type, whichever entries turn out unusable.
    const int32_t      pos = s.temporal_pos++;
    // The odd unit is the lower-right 4x4 of its 8x8. It matters for the tile test only, since the
    // shift by one below yields the same 8x8 index either way.
    const int32_t      row = (xd->mi_row + blk_row) | 1;
    const int32_t      col = (xd->mi_col + blk_col) | 1;
    if (!inside_tile(xd, row, col))
        return 1; /* a decoder leaves the global-MV flag alone here */
    const MotionFieldRecord *e =
        &b.pcs->tpl_mvs[(row >> 1) * (b.pcs->mi_stride >> 1) + (col >> 1)];
    if (e->mv.as_int == INVALID_MV_WORD)
        return 0;
    const bool pair = s.rf[1] > INTRA_FRAME;
    Mv         mv[2];
    const int32_t first = s.rf[0];
    // For BWDREF the projection is LAST's negated; for the pair it is LAST's and its negation. No
    // multiply is needed, and an entry invalid here was invalid for LAST too, so no unset slot is
    // read.
    if (b.mirrored && first == BWDREF_FRAME) {
        mv[0].x = (int16_t)-b.kept[pos].x;
        mv[0].y = (int16_t)-b.kept[pos].y;
    } else if (b.mirrored && pair) {
        mv[0]   = b.kept[pos];
        mv[1].x = (int16_t)-b.kept[pos].x;
        mv[1].y = (int16_t)-b.kept[pos].y;
    } else {
        const int32_t d = ryx_av1_get_relative_dist(b.seq, b.cur_order_hint, b.order_hint[first]);
        mv[0]           = project_mv(e->mv, d, e->ref_frame_offset);
        // Stored before the precision is lowered; the reuse branches go through the same lowering
        // afterwards.
        if (b.mirrored)
            b.kept[pos] = mv[0];
        if (pair) {
            const int32_t d1 = ryx_av1_get_relative_dist(b.seq, b.cur_order_hint, b.order_hint[s.rf[1]]);
            mv[1]            = project_mv(e->mv, d1, e->ref_frame_offset);
        }
    }
    const int32_t lists = pair ? 2 : 1;
    for (int32_t l = 0; l < lists; ++l) lower_mv_precision(&mv[l], b.allow_hp, b.force_integer_mv);
    // Only the block's first position decides this bit: a projected vector 16 or more eighth-pels
    // (2 pels) from the global one in either component sets it. temporal_scan sets the same bit
    // when the entry is invalid.
    if (blk_row == 0 && blk_col == 0) {
        for (int32_t l = 0; l < lists; ++l)
            if (abs(mv[l].x - s.gm_mv[l].x) >= 16 || abs(mv[l].y - s.gm_mv[l].y) >= 16)
                s.mode_ctx |= 1 << MODE_CTX_GLOBALMV_BIT;
    }
    int32_t k = 0;
    while (k < s.count &&
           (s.entries[k].this_mv.as_int != mv[0].as_int || (pair && s.entries[k].comp_mv.as_int != mv[1].as_int)))
        ++k;
    // Temporal vectors carry the small weight 2 and are merged with spatial duplicates, so one
    // that repeats a neighbour strengthens that entry.
    if (k < s.count)
        s.entries[k].weight += 2;
    else if (s.count < MAX_REF_MV_STACK_SIZE) {
        s.entries[s.count].this_mv = mv[0];
        if (pair)
            s.entries[s.count].comp_mv = mv[1];
        s.entries[s.count].weight = 2;
        ++s.count;
    }
    return 1;
}

// Samples the field over at most 64x64 pels, every 8 pels, or every 16 along a side of 64 or more.
// The (0, 0) position goes first and is the only one that affects the global-motion bit.
void temporal_scan(StackBuild &b, Stack &s) {
    const MacroBlockD *xd     = b.xd;
    const int32_t      step_h = b.bh4 >= 16 ? 4 : 2;
    const int32_t      step_w = b.bw4 >= 16 ? 4 : 2;
    const int32_t      rows   = b.bh4 < 16 ? b.bh4 : 16;
    const int32_t      cols   = b.bw4 < 16 ? b.bw4 : 16;
    s.temporal_pos            = 0;
    for (int32_t r = 0; r < rows; r += step_h)
        for (int32_t c = 0; c < cols; c += step_w) {
            const int32_t available = add_temporal_candidate(b, s, r, c);
            if (r == 0 && c == 0 && !available)
                s.mode_ctx |= 1 << MODE_CTX_GLOBALMV_BIT;
        }
    if (b.bh4 >= 2 && b.bh4 <= 15 && b.bw4 >= 2 && b.bw4 <= 15) {
        const int32_t h = b.bh4, w = b.bw4;
        // Below-left, below-right and right of the block, tried only when both sides are between 8
        // and 60 pels.
        const int32_t pos[3][2] = {{h, -2}, {h, w}, {h - 2, w}};
        for (int32_t i = 0; i < 3; ++i) {
            // These positions must stay in the block's own 64x64: a 16x16 block at row 12 of it
            // gives 12 + 4 = 16 and is rejected, and at column 0 the offset -2 is rejected as
            // well.
            const int32_t r = (xd->mi_row & 15) + pos[i][0], c = (xd->mi_col & 15) + pos[i][1];
            if (r >= 0 && r < 16 && c >= 0 && c < 16)
                add_temporal_candidate(b, s, pos[i][0], pos[i][1]);
        }
    }
}

// Bubble sort by falling weight. The strict comparison leaves equal weights in the order they were
// found, which the coded indices rely on, and each pass ends at the last swap because all entries
// after it are already in place.
void sort_ref_mv_stack(Stack &s) {
    int32_t end = s.count;
    while (end > 0) {
        int32_t new_end = 0;
        for (int32_t k = 1; k < end; ++k)
            if (s.entries[k - 1].weight < s.entries[k].weight) {
                const RefMvStackEntry t = s.entries[k - 1];
                s.entries[k - 1]        = s.entries[k];
                s.entries[k]            = t;
                new_end                 = k;
            }
        end = new_end;
    }
}

// Fills the stack to two usable entries when the regular scans found fewer. It looks only at the
// row above and the column left, and takes vectors of any inter reference, not just the wanted
// one.
void extra_ref_mv_search(const StackBuild &b, Stack &s, int32_t max_row_offset, int32_t max_col_offset) {
    const MacroBlockD *xd = b.xd;
    int32_t            w  = b.bw4 < 16 ? b.bw4 : 16;
    int32_t            h  = b.bh4 < 16 ? b.bh4 : 16;
    w                     = w < b.mi_cols - xd->mi_col ? w : b.mi_cols - xd->mi_col;
    h                     = h < b.mi_rows - xd->mi_row ? h : b.mi_rows - xd->mi_row;
    const int32_t region  = w < h ? w : h;
    const bool    pair    = s.rf[1] > INTRA_FRAME;
    Mv            id_mvs[2][2], diff_mvs[2][2];
    int32_t       id_count[2] = {0, 0}, diff_count[2] = {0, 0};
    auto          visit       = [&](const MbModeInfo *cand) {
        const BlockModeInfo &mi = cand->block_mi;
        for (int32_t l = 0; l < 2; ++l) {
            const int32_t cand_ref = mi.ref_frame[l];
            if (cand_ref <= INTRA_FRAME)
                continue;
            if (!pair) {
                Mv mv = mi.mv[l];
                // References on opposite sides of the current picture move in opposite directions,
                // so the vector is negated to point the wanted way.
                if (b.sign_bias[cand_ref] != b.sign_bias[s.rf[0]]) {
                    mv.x = (int16_t)-mv.x;
                    mv.y = (int16_t)-mv.y;
                }
                int32_t k = 0;
                while (k < s.count && s.entries[k].this_mv.as_int != mv.as_int) ++k;
                // No capacity test is made: the loops check the count between neighbours only, so
                // starting from one entry a compound neighbour can bring it to three at most.
                if (k == s.count) {
                    s.entries[k].this_mv = mv;
                    s.entries[k].weight  = 2;
                    ++s.count;
                }
            } else {
                for (int32_t k = 0; k < 2; ++k) {
                    Mv mv = mi.mv[l];
                    // Vectors of the wanted reference are kept apart from the others because they
                    // take precedence later. Each list holds two; the stack itself is not touched
                    // in this branch, so a compound search walks the whole region.
                    if (cand_ref == s.rf[k] && id_count[k] < 2)
                        id_mvs[k][id_count[k]++] = mv;
                    else if (diff_count[k] < 2) {
                        if (b.sign_bias[cand_ref] != b.sign_bias[s.rf[k]]) {
                            mv.x = (int16_t)-mv.x;
                            mv.y = (int16_t)-mv.y;
                        }
                        diff_mvs[k][diff_count[k]++] = mv;
                    }
                }
            }
        }
    };
    if (abs(max_row_offset) >= 1)
        for (int32_t i = 0; i < region && (pair || s.count < 2);) {
            const MbModeInfo *cand = cand_at(b, -1, i);
            visit(cand);
            i += Num_4x4_Blocks_Wide[cand->bsize];
        }
    if (abs(max_col_offset) >= 1)
        for (int32_t i = 0; i < region && (pair || s.count < 2);) {
            const MbModeInfo *cand = cand_at(b, i, -1);
            visit(cand);
            i += Num_4x4_Blocks_High[cand->bsize];
        }
    if (!pair) {
        // The padding makes entries 0 and 1 readable but does not raise count, so users of
        // ref_mv_count do not see it as a found candidate.
        for (int32_t k = s.count; k < 2; ++k) s.entries[k].this_mv = s.gm_mv[0];
        return;
    }
    Mv combined[2][2];
    for (int32_t k = 0; k < 2; ++k) {
        int32_t n = 0;
        // Each side takes same-reference vectors first, then the converted ones, then its global
        // vector. With one of each kind, row 0 is the same-reference vector and row 1 the
        // converted one.
        for (int32_t i = 0; i < id_count[k]; ++i) combined[n++][k] = id_mvs[k][i];
        for (int32_t i = 0; i < diff_count[k] && n < 2; ++i) combined[n++][k] = diff_mvs[k][i];
        while (n < 2) combined[n++][k] = s.gm_mv[k];
    }
    if (s.count == 1) {
        // The existing entry stays first, and the second is the first combination that differs
        // from it: row 0 normally, row 1 when row 0 repeats the entry.
        const int32_t pick = combined[0][0].as_int == s.entries[0].this_mv.as_int &&
                combined[0][1].as_int == s.entries[0].comp_mv.as_int
            ? 1
            : 0;
        s.entries[1].this_mv = combined[pick][0];
        s.entries[1].comp_mv = combined[pick][1];
        s.entries[1].weight  = 2;
        s.count              = 2;
    } else {
        // A compound stack gets here only when it is empty, so both combinations are used, even if
        // they are equal.
        for (int32_t k = 0; k < 2; ++k) {
            s.entries[k].this_mv = combined[k][0];
            s.entries[k].comp_mv = combined[k][1];
            s.entries[k].weight  = 2;
        }
        s.count = 2;
    }
}

inline int16_t clamp_component(int32_t v, int32_t lo, int32_t hi) { return (int16_t)ryx_clamp(v, lo, hi); }

// The order of the scans fixes both the stack order among equal weights and the contexts. The
// adjacent row, column and top-right come first, then the temporal positions, the top-left corner
// and the outer lines; sorting, the fallback and the clamp follow.
void build_ref_mv_stack(StackBuild &b, Stack &s) {
    const MacroBlockD *xd = b.xd;
    s.count               = 0;
    s.newmv_count         = 0;
    s.row_match           = 0;
    s.col_match           = 0;
    s.mode_ctx            = 0;
    const bool    top_right =
        mv_ref_top_right_available(b.seq->sb_mi_size, b.bw4, b.bh4, xd->mi_row, xd->mi_col, xd->is_sec_rect,
                                   b.partition) != 0;
    // A 4-pel side at an odd position shifts the outer lines by one unit, which keeps them aligned
    // to the 8x8 grid.
    const int32_t row_adj = b.bh4 < 2 && (xd->mi_row & 1);
    const int32_t col_adj = b.bw4 < 2 && (xd->mi_col & 1);
    int32_t       max_row_offset = 0, max_col_offset = 0;
    // How far up the scans may reach, as a negative offset cut at the tile's first row: two rows
    // below it, -6 becomes -2, which rules out line -3 later. It stays 0 when nothing is above.
    if (xd->up_available)
        max_row_offset = ryx_clamp((b.bh4 > 1 ? -6 : -4) + row_adj, xd->tile.mi_row_start - xd->mi_row,
                                   xd->tile.mi_row_end - xd->mi_row - 1);
    if (xd->left_available)
        max_col_offset = ryx_clamp((b.bw4 > 1 ? -6 : -4) + col_adj, xd->tile.mi_col_start - xd->mi_col,
                                   xd->tile.mi_col_end - xd->mi_col - 1);
    int32_t processed_rows = 0, processed_cols = 0;
    if (abs(max_row_offset) >= 1)
        scan_line(b, s, false, -1, max_row_offset, &processed_rows, true);
    if (abs(max_col_offset) >= 1)
        scan_line(b, s, true, -1, max_col_offset, &processed_cols, true);
    if (top_right)
        scan_neighbour_position(b, s, -1, b.bw4, &s.row_match, true);
    // Taken here so that it covers adjacent neighbours only; the counters go on rising in the
    // later scans.
    const int32_t nearest_match = (s.row_match > 0) + (s.col_match > 0);
    const int32_t newmv_count   = s.newmv_count;
    // Adjacent candidates get this bonus before any others are added, so they sort ahead as long
    // as the weights of later ones stay below it.
    for (int32_t k = 0; k < s.count; ++k) s.entries[k].weight += REF_CAT_LEVEL;
    if (b.use_ref_frame_mvs)
        temporal_scan(b, s);
    scan_neighbour_position(b, s, -1, -1, &s.row_match, false);
    // Visits lines -3 and -5, or -2 and -4 after the adjustment. A line is skipped when it is out
    // of reach or was already covered by the depth of a nearer neighbour.
    for (int32_t idx = 2; idx <= 3; ++idx) {
        const int32_t r = -2 * idx + 1 + row_adj;
        const int32_t c = -2 * idx + 1 + col_adj;
        if (abs(r) <= abs(max_row_offset) && abs(r) > processed_rows)
            scan_line(b, s, false, r, max_row_offset, &processed_rows, false);
        if (abs(c) <= abs(max_col_offset) && abs(c) > processed_cols)
            scan_line(b, s, true, c, max_col_offset, &processed_cols, false);
    }
    const int32_t total = (s.row_match > 0) + (s.col_match > 0);
    int32_t       newmv_ctx = 0, ref_ctx = 0;
    // The contexts combine adjacent matches with matches from all scans. With one side adjacent
    // and both sides matched overall, ref_ctx is 2 + 2 = 4, and newmv_ctx is 2 or 3 depending on
    // whether an adjacent neighbour coded a new vector.
    switch (nearest_match) {
    case 0:
        newmv_ctx = total >= 1 ? 1 : 0;
        ref_ctx   = total;
        break;
    case 1:
        newmv_ctx = newmv_count > 0 ? 2 : 3;
        ref_ctx   = 2 + total;
        break;
    default:
        newmv_ctx = newmv_count > 0 ? 4 : 5;
        ref_ctx   = 5;
        break;
    }
    // Or-ed in, because the temporal scan may already have set the global-motion bit.
    s.mode_ctx |= newmv_ctx | (ref_ctx << MODE_CTX_REFMV_OFFSET);
    if (s.count > 1)
        sort_ref_mv_stack(s);
    if (s.count < 2)
        extra_ref_mv_search(b, s, max_row_offset, max_col_offset);
    const bool pair = s.rf[1] > INTRA_FRAME;
    for (int32_t k = 0; k < s.count; ++k) {
        // Vectors may reach past the picture by the block size plus 16 pels. A 16-pel-wide block
        // at column 0 can go to x = -(128 + 128) = -256, that is 32 pels to the left. Only counted
        // entries are clamped.
        const int32_t xl = xd->mb_to_left_edge - (b.bw4 * 4 * 8 + MV_BORDER);
        const int32_t xh = xd->mb_to_right_edge + (b.bw4 * 4 * 8 + MV_BORDER);
        const int32_t yl = xd->mb_to_top_edge - (b.bh4 * 4 * 8 + MV_BORDER);
        const int32_t yh = xd->mb_to_bottom_edge + (b.bh4 * 4 * 8 + MV_BORDER);
        Mv           *m[2] = {&s.entries[k].this_mv, &s.entries[k].comp_mv};
        for (int32_t l = 0; l < (pair ? 2 : 1); ++l) {
            m[l]->x = clamp_component(m[l]->x, xl, xh);
            m[l]->y = clamp_component(m[l]->y, yl, yh);
        }
    }
}

// A list slot without a picture yields hint 0 rather than an error.
inline int32_t picture_order_hint(const PictureControlSet *pcs, int32_t frame) {
    const ObjectWrapper *w = pcs->ref_pic_ptr_array[reference_list_of(frame)][reference_index_of(frame)];
    return w && w->payload ? static_cast<const ReferenceObject *>(w->payload)->frame_info.order_hint : 0;
}

} // namespace

extern "C" {

int32_t ref_frame_type_from_pair(const int8_t *rf) {
    if (rf[1] <= INTRA_FRAME)
        return rf[0] < 0 ? 0 : rf[0];
    // A forward first reference with a backward second one skips the table. The formula below then
    // gives 8 for LAST with BWDREF and 8 + 3 + 4 * 2 = 19 for GOLDEN with ALTREF.
    if (rf[0] >= BWDREF_FRAME || rf[1] < BWDREF_FRAME)
        for (int32_t k = 0; k < 9; ++k)
            if (unidir_pairs[k][0] == rf[0] && unidir_pairs[k][1] == rf[1])
                return first_unidir_type + k;
    return first_bidir_type + (rf[0] - LAST_FRAME) + 4 * (rf[1] - BWDREF_FRAME);
}

// Inverse of ref_frame_type_from_pair: type 13 is 5 past the first pair, so 5 % 4 = 1 selects
// LAST2 and 5 / 4 = 1 selects ALTREF2. The type must not exceed 28, the last row of the pair
// table.
void ref_frame_pair_from_type(int8_t *rf, int32_t type) {
    if (type < first_bidir_type) {
        rf[0] = (int8_t)type;
        rf[1] = NONE_FRAME;
    } else if (type < first_unidir_type) {
        rf[0] = (int8_t)(LAST_FRAME + (type - first_bidir_type) % 4);
        rf[1] = (int8_t)(BWDREF_FRAME + (type - first_bidir_type) / 4);
    } else {
        rf[0] = unidir_pairs[type - first_unidir_type][0];
        rf[1] = unidir_pairs[type - first_unidir_type][1];
    }
}

void lower_mv_precision(Mv *mv, int32_t allow_hp, int32_t force_integer_mv) {
    // Integer precision overrides allow_hp. Without either, odd components move one step toward
    // zero, so 5 becomes 4 and -5 becomes -4.
    if (force_integer_mv) {
        mv->x = round_to_integer(mv->x);
        mv->y = round_to_integer(mv->y);
        return;
    }
    if (allow_hp)
        return;
    if (mv->x & 1)
        mv->x = (int16_t)(mv->x + (mv->x > 0 ? -1 : 1));
    if (mv->y & 1)
        mv->y = (int16_t)(mv->y + (mv->y > 0 ? -1 : 1));
}

Mv ryx_av1_get_gm_mv(const WarpedMotionParams *gm, int32_t allow_hp, BlockSize bsize, int32_t mi_col, int32_t mi_row,
                     int32_t force_integer_mv) {
    Mv mv;
    mv.as_int = 0;
    if (gm->wmtype == IDENTITY)
        return mv;
    if (gm->wmtype == TRANSLATION) {
        mv.y = (int16_t)(gm->wmmat[0] >> (WARPEDMODEL_PREC_BITS - 3));
        mv.x = (int16_t)(gm->wmmat[1] >> (WARPEDMODEL_PREC_BITS - 3));
    } else {
        // The model is evaluated at the block centre: a block 16 wide at mi_col 4 uses x = 16 + 8
        // - 1 = 23. Subtracting one from the diagonal terms turns the mapped position into a
        // displacement, and 64-bit products avoid overflow.
        const int32_t x  = mi_col * 4 + Block_Width[bsize] / 2 - 1;
        const int32_t y  = mi_row * 4 + Block_Height[bsize] / 2 - 1;
        const int64_t xc = (int64_t)(gm->wmmat[2] - (1 << WARPEDMODEL_PREC_BITS)) * x + (int64_t)gm->wmmat[3] * y +
            gm->wmmat[0];
        const int64_t yc = (int64_t)gm->wmmat[4] * x + (int64_t)(gm->wmmat[5] - (1 << WARPEDMODEL_PREC_BITS)) * y +
            gm->wmmat[1];
        if (allow_hp) {
            mv.x = (int16_t)round2_signed(xc, WARPEDMODEL_PREC_BITS - 3);
            mv.y = (int16_t)round2_signed(yc, WARPEDMODEL_PREC_BITS - 3);
        } else {
            // Without high precision the result is rounded to quarter pel and doubled, so it is
            // already even in eighth-pel units.
            mv.x = (int16_t)(round2_signed(xc, WARPEDMODEL_PREC_BITS - 2) * 2);
            mv.y = (int16_t)(round2_signed(yc, WARPEDMODEL_PREC_BITS - 2) * 2);
        }
    }
    // A translation the picture's precision cannot hold is lowered, as a decoder does.
    lower_mv_precision(&mv, allow_hp, force_integer_mv);
    return mv;
}

// Tells whether the unit just above and right of the block precedes it in coding order. Blocks
// over 64 pels never use it, the lower part of a horizontal split has it uncoded, and the first
// part of a vertical split has it above its sibling. sb_mi_size must be a power of two.
int32_t mv_ref_top_right_available(int32_t sb_mi_size, int32_t bw4, int32_t bh4, int32_t mi_row, int32_t mi_col,
                                   int32_t is_sec_rect, int32_t partition) {
    int32_t bs = bw4 > bh4 ? bw4 : bh4;
    if (bs > 16)
        return 0;
    if (bw4 > bh4 && is_sec_rect)
        return 0;
    if (bh4 > bw4 && !is_sec_rect)
        return 1;
    const int32_t mr        = mi_row & (sb_mi_size - 1);
    const int32_t mc        = mi_col & (sb_mi_size - 1);
    // At its own size, a block in the lower-right quarter has no coded top-right. The loop then
    // repeats the question for enclosing sizes while the block lies on their right edge: with bs =
    // 4, row 8 and column 12 pass the first test but fail at size 8.
    int32_t       available = !((mr & bs) && (mc & bs));
    while (bs < sb_mi_size) {
        if (mc & bs) {
            if ((mc & (2 * bs)) && (mr & (2 * bs))) {
                available = 0;
                break;
            }
        } else
            break;
        bs <<= 1;
    }
    // In this partition the unit right of the lower-left square belongs to the tall block, which
    // is coded last.
    if (partition == PARTITION_VERT_A && bw4 == bh4 && (mr & bs))
        available = 0;
    return available;
}

// The grid has an entry per 4x4 unit, but records are shared when small blocks are disallowed: one
// flag gives a record per 8x8, both give one per 16x16. With s = 1 and stride 64, row 6 and column
// 10 use record 3 * 32 + 5 = 101.
MbModeInfo *point_mi_grid_entry(PictureControlSet *pcs, int32_t mi_row, int32_t mi_col) {
    const int32_t s      = pcs->disallow_4x4 + pcs->disallow_8x8;
    const int32_t stride = pcs->mi_stride;
    MbModeInfo   *rec    = &pcs->mip[(mi_row >> s) * (stride >> s) + (mi_col >> s)];
    pcs->mi_grid_base[mi_row * stride + mi_col] = rec;
    return rec;
}

// Must run for the current block before its stacks are built, since the build reads position,
// edges, availability and grid pointer from this state. Neighbouring grid entries must already
// have been filled by earlier blocks.
void ryx_av1_setup_macroblockd(PictureControlSet *pcs, ModeDecisionContext *ctx) {
    const BlockGeometry *geom  = ctx->current_geometry;
    MacroBlockD         *xd    = ctx->current_block->mbd;
    const BlockSize      bsize = (BlockSize)geom->block_size;
    const AV1Common     *cm    = pcs->ppcs->av1_cm;
    xd->n4_w                   = Num_4x4_Blocks_Wide[bsize];
    xd->n4_h                   = Num_4x4_Blocks_High[bsize];
    xd->width                  = (uint8_t)(geom->width >> 2);
    xd->height                 = (uint8_t)(geom->height >> 2);
    xd->bsize                  = (uint32_t)bsize;
    const int32_t mi_row       = ctx->blk_origin_y >> 2;
    const int32_t mi_col       = ctx->blk_origin_x >> 2;
    xd->mi_row                 = mi_row;
    xd->mi_col                 = mi_col;
    // Edge distances are in eighth-pels, 32 per 4x4 unit, and relative to the picture rather than
    // the tile. Bottom and right turn negative when the block overhangs the picture.
    xd->mb_to_top_edge         = -(mi_row * 32);
    xd->mb_to_bottom_edge      = (cm->mi_rows - xd->n4_h - mi_row) * 32;
    xd->mb_to_left_edge        = -(mi_col * 32);
    xd->mb_to_right_edge       = (cm->mi_cols - xd->n4_w - mi_col) * 32;
    xd->tile                   = ctx->superblock->tile_info.bounds;
    xd->up_available           = xd->tile.mi_row_start < mi_row;
    xd->left_available         = xd->tile.mi_col_start < mi_col;
    // A wide block counts as second when it is off the grid of its own width, as 32x16 at row 4. A
    // tall one counts only when it ends on the grid of its height, so of four 16x64 strips just
    // the last qualifies.
    if (xd->n4_w > xd->n4_h)
        xd->is_sec_rect = (mi_row & (xd->n4_w - 1)) != 0;
    else if (xd->n4_h > xd->n4_w)
        xd->is_sec_rect = ((mi_col + xd->n4_w) & (xd->n4_h - 1)) == 0;
    else
        xd->is_sec_rect = 0;
    xd->mi_stride       = pcs->mi_stride;
    MbModeInfo *rec     = point_mi_grid_entry(pcs, mi_row, mi_col);
    xd->mi              = &pcs->mi_grid_base[mi_row * pcs->mi_stride + mi_col];
    xd->above_mbmi      = xd->up_available ? xd->mi[-xd->mi_stride] : nullptr;
    xd->left_mbmi       = xd->left_available ? xd->mi[-1] : nullptr;
    // A block 4 pels high shares its chroma with the block above it, so its chroma neighbour lies
    // one row further up.
    xd->chroma_up_available = xd->n4_h < 2 ? xd->tile.mi_row_start < mi_row - 1 : xd->up_available;
    xd->chroma_left_available = xd->n4_w < 2 ? xd->tile.mi_col_start < mi_col - 1 : xd->left_available;
    // A 4-pel side at an even position leaves the chroma to the following block, so such a block
    // gets no chroma neighbours. base steps back to the even corner of the 8x8 that the chroma
    // covers.
    const bool chroma_ref = !((mi_row & 1) == 0 && (xd->n4_h & 1)) && !((mi_col & 1) == 0 && (xd->n4_w & 1));
    MbModeInfo **base     = xd->mi - (mi_row & 1) * xd->mi_stride - (mi_col & 1);
    xd->chroma_above_mbmi = chroma_ref && xd->chroma_up_available ? base[-xd->mi_stride + 1] : nullptr;
    xd->chroma_left_mbmi  = chroma_ref && xd->chroma_left_available ? base[xd->mi_stride - 1] : nullptr;
    rec->partition        = shape_to_partition[geom->shape];
}

// Builds one stack per listed type, leaving entries in ctx->ref_mv_stack, the count in
// ref_mv_count and the context in inter_mode_ctx, all indexed by type. Types not in the list keep
// their earlier contents.
void ryx_av1_build_ref_mv_stacks(ModeDecisionContext *ctx, MdBlock *blk, const BlockGeometry *geom,
                                 uint16_t origin_x, uint16_t origin_y, const uint8_t *ref_types, uint32_t count,
                                 PictureControlSet *pcs) {
    if (!count)
        return;
    (void)origin_x;
    (void)origin_y;
    const PictureParentControlSet *ppcs = pcs->ppcs;
    StackBuild                     b;
    b.pcs               = pcs;
    b.xd                = blk->mbd;
    b.seq               = &pcs->scs->seq_header;
    b.bw4               = b.xd->n4_w;
    b.bh4               = b.xd->n4_h;
    b.mi_rows           = ppcs->av1_cm->mi_rows;
    b.mi_cols           = ppcs->av1_cm->mi_cols;
    b.allow_hp          = pcs->md_signals.allow_high_precision_mv;
    b.force_integer_mv  = ppcs->force_integer_mv;
    b.use_ref_frame_mvs = pcs->md_signals.use_ref_frame_mvs && pcs->tpl_mvs;
    b.partition         = shape_to_partition[geom->shape];
    b.gm                = ppcs->global_motion;
    b.cur_order_hint    = (int32_t)ppcs->cur_order_hint;
    b.order_hint[0]     = b.cur_order_hint;
    b.sign_bias[0]      = 0;
    for (int32_t f = LAST_FRAME; f <= ALTREF_FRAME; ++f) {
        b.order_hint[f] = picture_order_hint(pcs, f);
        // Set for references later than the current picture; extra_ref_mv_search compares these
        // flags to decide on negation.
        b.sign_bias[f]  = ryx_av1_get_relative_dist(b.seq, b.order_hint[f], b.cur_order_hint) > 0;
    }
    // Negating LAST's projection gives BWDREF's only when BWDREF lies exactly as
    // far ahead as LAST behind; anywhere else the stacks (and with them the
    // coded contexts and DRL indices) would differ from the decoder's.
    const bool mirrored_distances =
        ryx_av1_get_relative_dist(b.seq, b.cur_order_hint, b.order_hint[LAST_FRAME]) ==
        -ryx_av1_get_relative_dist(b.seq, b.cur_order_hint, b.order_hint[BWDREF_FRAME]);
    // The exact list and order are required because the first type fills kept and the other two
    // only read it.
    b.mirrored = pcs->mirrored_tpl_projection && pcs->scs->static_config.pred_structure == PRED_RANDOM_ACCESS &&
        count == 3 && ref_types[0] == LAST_FRAME && ref_types[1] == BWDREF_FRAME &&
        ref_types[2] == first_bidir_type && mirrored_distances;
    memset(b.kept, 0, sizeof(b.kept));
    const BlockSize bsize = (BlockSize)geom->block_size;
    for (uint32_t t = 0; t < count; ++t) {
        const int32_t type = ref_types[t];
        Stack         s;
        ref_frame_pair_from_type(s.rf, type);
        s.entries = ctx->ref_mv_stack[type];
        // Entries beyond the count then read as zero vectors, which matters because the mode
        // lookup indexes the stack without checking the count in most cases.
        memset(s.entries, 0, sizeof(RefMvStackEntry) * MAX_REF_MV_STACK_SIZE);
        s.gm_mv[0].as_int = s.gm_mv[1].as_int = 0;
        for (int32_t l = 0; l < 2; ++l)
            if (s.rf[l] > INTRA_FRAME)
                s.gm_mv[l] = ryx_av1_get_gm_mv(&b.gm[s.rf[l]], b.allow_hp, bsize, b.xd->mi_col, b.xd->mi_row,
                                               b.force_integer_mv);
        build_ref_mv_stack(b, s);
        blk->mbd->ref_mv_count[type] = s.count;
        ctx->inter_mode_ctx[type]    = (int16_t)s.mode_ctx;
    }
}

void ryx_av1_get_mode_mvs_from_stack(const ModeDecisionContext *ctx, const MacroBlockD *xd, int32_t ref_type,
                                     int32_t is_compound, uint32_t mode, int32_t drl_index, Mv *cand_mv,
                                     Mv *near_mv, Mv *ref_mv) {
    const RefMvStackEntry *st = ctx->ref_mv_stack[ref_type];
    if (!is_compound) {
        // Global modes return with the outputs untouched, so the caller must supply those vectors
        // itself.
        if (mode == GLOBALMV)
            return;
        cand_mv[0] = st[0].this_mv;
        near_mv[0] = st[1].this_mv;
        if (mode == NEARMV && drl_index)
            near_mv[0] = st[1 + drl_index].this_mv;
        ref_mv[0] = cand_mv[0];
        // A new vector can be predicted from a later entry only if one was counted; otherwise
        // entry 0 stays the reference, whatever drl_index says.
        if (mode == NEWMV && xd->ref_mv_count[ref_type] > 1)
            ref_mv[0] = st[drl_index].this_mv;
        return;
    }
    if (mode == GLOBAL_GLOBALMV)
        return;
    cand_mv[0] = st[0].this_mv;
    cand_mv[1] = st[0].comp_mv;
    near_mv[0] = st[1 + drl_index].this_mv;
    near_mv[1] = st[1 + drl_index].comp_mv;
    ref_mv[0]  = cand_mv[0];
    ref_mv[1]  = cand_mv[1];
    // Modes with a near part start counting at entry 1, because entry 0 is the nearest: drl_index
    // 1 means entry 2 for NEW_NEARMV but entry 1 for NEW_NEWMV. Only the side coded as new takes
    // this entry as reference; the other keeps entry 0.
    const int32_t i = (mode == NEAR_NEWMV || mode == NEW_NEARMV) ? drl_index + 1 : drl_index;
    const bool first_new  = mode == NEW_NEWMV || mode == NEW_NEARESTMV || mode == NEW_NEARMV;
    const bool second_new = mode == NEW_NEWMV || mode == NEAREST_NEWMV || mode == NEAR_NEWMV;
    if (first_new)
        ref_mv[0] = st[i].this_mv;
    if (second_new)
        ref_mv[1] = st[i].comp_mv;
}

void ryx_av1_get_nearest_near_mvs(int32_t allow_hp, const RefMvStackEntry (*stacks)[MAX_REF_MV_STACK_SIZE],
                                  const MacroBlockD *xd, int32_t ref_frame, Mv *nearest, Mv *near_mv,
                                  int32_t force_integer_mv) {
    // Goes by the count, so a global vector padded into entry 1 by the fallback search is reported
    // as missing, not as a near vector.
    const uint8_t count = xd->ref_mv_count[ref_frame];
    nearest->as_int     = count > 0 ? stacks[ref_frame][0].this_mv.as_int : INVALID_MV_WORD;
    near_mv->as_int     = count > 1 ? stacks[ref_frame][1].this_mv.as_int : INVALID_MV_WORD;
    lower_mv_precision(nearest, allow_hp, force_integer_mv);
    lower_mv_precision(near_mv, allow_hp, force_integer_mv);
}

} // extern "C"
