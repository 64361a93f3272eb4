/*
 * Test-block list of a superblock and the refinement of the first pass's
 * depths for the second pass.
 */
#include "mode_decision/md_test_blocks.h"

#include "mode_decision/md_pruning.h"

#include "picture/pcs.h"
#include "picture/sequence_control_set.h"

namespace {

// Walks the squares of a superblock by index in a geometry table where a square is followed by its
// non-square parts and then its four child squares: adding square_part_count descends, adding
// square_subtree_size skips the whole square. refine_pd1_depths reads the first pass's split
// flags, costs and coded flags and writes its choice to tested_blk and split_allowed.
// build_sb_test_block_list turns these marks into list entries with their shapes. It also clears
// the coded and cost-valid flags, so the refinement has to run before the list of the second pass
// is built.
const BlockGeometryTable *geometry_table(const PictureControlSet *pcs) {
    const SequenceControlSet *scs = pcs->scs ? pcs->scs : pcs->ppcs->scs;
    return build_block_geometry_table((int32_t)scs->block_geometry_mode);
}

bool intra_only(const PictureControlSet *pcs) { return pcs->ppcs->slice_type == 1; }

// Without superblock geometry every block counts as inside the picture.
bool block_inside(const SbGeometry *g, uint32_t index) { return !g || g->block_inside[index]; }

bool no_4x4(const ModeDecisionContext *ctx) { return ctx->ctrls.disallow_4x4 || ctx->ctrls.sb_disallow_4x4; }

/* Square sizes the restriction keeps: 0 when it does not restrict. */
uint8_t restriction_min(const ModeDecisionContext *ctx) {
    const BlockSizeRestrictionControls &r = ctx->ctrls.bsize_restriction;
    return r.enabled ? r.min_block_size : 0;
}

/* The deepest refinement below a chosen block of square size h. */
int32_t limit_down(const ModeDecisionContext *ctx, uint32_t h, int32_t d) {
    // The helper can only lower d, so the limits below combine to the tightest one. With 8x8
    // disallowed, a 32x32 block keeps one level (16x16), a 64x64 block two.
    auto at_most = [&d](int32_t v) { d = d < v ? d : v; };
    if (h == 4)
        at_most(0);
    const uint8_t rmin = restriction_min(ctx);
    if (ctx->ctrls.disallow_8x8 || rmin == 16)
        at_most(h <= 16 ? 0 : h == 32 ? 1 : h == 64 ? 2 : 3);
    else if (no_4x4(ctx) || rmin == 8)
        at_most(h <= 8 ? 0 : h == 16 ? 1 : h == 32 ? 2 : 3);
    // A minimum of 64 leaves only the step from 128 to 64; a minimum of 32 leaves one level below
    // 64 and two below 128.
    if (rmin == 64)
        at_most(h <= 64 ? 0 : 1);
    else if (rmin == 32)
        at_most(h <= 32 ? 0 : h == 64 ? 1 : 2);
    return d;
}

// u is zero or negative and counts levels upwards: -2 from a 16x16 leaf marks its 32x32 and 64x64
// ancestors. The climb ends at the superblock size, above which there is no parent to mark.
// split_allowed of the parents is left alone, so they can still split down to the leaf.
void add_refinement_parents(const BlockGeometryTable *t, ModeDecisionContext *ctx, uint32_t leaf, int32_t u) {
    uint32_t cur = leaf;
    for (int32_t n = 0; n < -u; ++n) {
        const BlockGeometry *g = get_block_geometry(t, cur);
        if (g->square_size >= ctx->sb_size)
            break;
        cur                   = g->parent_square_index;
        ctx->tested_blk[cur] = 1;
    }
}

// Opens the split of b and marks its four children with 2, which the list builder reports as
// refine. Children start closed to splitting; the recursion opens them again when d asks for a
// further level.
void add_refinement_children(const BlockGeometryTable *t, ModeDecisionContext *ctx, uint32_t b, int32_t d) {
    const BlockGeometry *g = get_block_geometry(t, b);
    if (g->square_size <= 4 || (g->square_size == 8 && no_4x4(ctx)) ||
        (g->square_size == 16 && ctx->ctrls.disallow_8x8))
        return;
    ctx->split_allowed[b] = 1;
    // The first child follows the square's own parts, and each next child follows the whole
    // subtree of the one before.
    uint32_t child        = b + g->square_part_count;
    for (int q = 0; q < 4 && child < ctx->block_count; ++q) {
        ctx->tested_blk[child]    = 2;
        ctx->split_allowed[child] = 0;
        if (d >= 2)
            add_refinement_children(t, ctx, child, d - 1);
        child += get_block_geometry(t, child)->square_subtree_size;
    }
}

} // namespace

// The order of the tests decides between conflicting controls: a 64 or 32 restriction wins, then
// 16 or disallowed 8x8, then 8. With 8x8 disallowed and a restriction of 8 the result is 16.
extern "C" uint8_t md_min_block_size(const ModeDecisionContext *ctx) {
    const uint8_t rmin = restriction_min(ctx);
    if (rmin == 64 || rmin == 32)
        return rmin;
    if (ctx->ctrls.disallow_8x8 || rmin == 16)
        return 16;
    return no_4x4(ctx) || rmin == 8 ? 8 : 4;
}

extern "C" void get_nsq_shapes_to_test(const PictureControlSet *pcs, const ModeDecisionContext *ctx,
                                       const BlockGeometry *geom, uint32_t block_index, uint32_t *shapes,
                                       uint8_t *count) {
    const SbGeometry *sbg   = md_sb_geometry(pcs, ctx->sb_index);
    const uint32_t    s     = geom->square_size;
    const uint32_t    a     = ctx->pd_pass == 1 && ctx->light_pd1_level >= 0 ? 8 : 4;
    const uint32_t    floor = a > ctx->min_nsq_size ? a : ctx->min_nsq_size;
    const bool        nsq   = ctx->ctrls.nsq.enabled != 0;
    bool              boundary = false, h_in = false, v_in = false, none_in = false;
    // A square that is not wholly inside the picture is judged by its parts: part 1 stands for the
    // horizontal split and part 3 for the vertical one. If neither is inside, only the undivided
    // shape stays.
    if (nsq && s > floor && !block_inside(sbg, block_index)) {
        h_in     = block_inside(sbg, block_index + 1);
        v_in     = block_inside(sbg, block_index + 3);
        boundary = h_in || v_in;
        none_in  = !boundary;
    }
    // n is the highest shape number to try; 0 leaves the undivided square and 2 adds only the two
    // halvings.
    uint32_t n = 8;
    if (!nsq || s <= ctx->min_nsq_size || s == 4 || (ctx->nsq_excluded && !boundary) || none_in)
        n = 0;
    else if (s == 8 || boundary)
        n = 2;
    // Only the shapes whose parts the geometry table holds for this square: a
    // table without the 8x8 square's halves has no block to code them in.
    uint32_t present = 1u << GEOM_SHAPE_NONE;
    if (n) {
        const BlockGeometryTable *t = geometry_table(pcs);
        for (uint32_t k = 1; k < geom->square_part_count && block_index + k < t->entry_count; ++k)
            present |= 1u << get_block_geometry(t, block_index + k)->shape;
    }
    uint8_t c = 0;
    for (uint32_t j = 0; j <= n; ++j) {
        if (!(present >> j & 1))
            continue;
        // The undivided shape fails this test as well. Where only part 1 is inside, the horizontal
        // split is thus the sole shape left.
        if (boundary && !((j == GEOM_SHAPE_HORZ && h_in) || (j == GEOM_SHAPE_VERT && v_in)))
            continue;
        if ((j == GEOM_SHAPE_HORZ_4 || j == GEOM_SHAPE_VERT_4) && (s == 128 || !ctx->allow_hv4))
            continue;
        if (j >= GEOM_SHAPE_HORZ_A && !ctx->allow_hvab)
            continue;
        shapes[c++] = j;
    }
    *count = c;
}

extern "C" void build_sb_test_block_list(const SequenceControlSet *scs, PictureControlSet *pcs,
                                         ModeDecisionContext *ctx, uint8_t test_all) {
    const BlockGeometryTable *t        = geometry_table(pcs);
    const SbGeometry         *sbg      = md_sb_geometry(pcs, ctx->sb_index);
    const uint8_t             min_size = md_min_block_size(ctx);
    const bool                lossless = pcs->ppcs->frm_hdr.coded_lossless != 0;
    const bool                complete = !sbg || sbg->is_complete;
    for (uint32_t i = 0; i < ctx->block_count; ++i) ctx->block_coded[i] = ctx->block_cost_valid[i] = 0;
    ctx->test_block_count = 0;
    for (uint32_t i = 0; i < ctx->block_count;) {
        const BlockGeometry *g = get_block_geometry(t, i);
        const uint32_t       s = g->square_size;
        // Gives the visited squares of an incomplete superblock a default partition, whether or
        // not they enter the list.
        if (!complete)
            ctx->blocks[i].partition = s > min_size ? PARTITION_SPLIT : PARTITION_NONE;
        const bool allowed = !(s == 128 && intra_only(pcs)) && s >= min_size && (!lossless || s <= 8);
        if (allowed && (test_all || ctx->tested_blk[i])) {
            const uint32_t e = ctx->test_block_count++;
            MdTestBlock   *b = &ctx->test_blocks[e];
            b->block_index   = i;
            get_nsq_shapes_to_test(pcs, ctx, g, i, b->shapes, &b->shape_count);
            b->refine                = !test_all && ctx->tested_blk[i] == 2;
            ctx->test_block_split[e] = test_all ? s > min_size : ctx->split_allowed[i];
        }
        // At the smallest size the step jumps over the whole subtree, so smaller squares are never
        // looked at.
        i += s > min_size ? g->square_part_count : g->square_subtree_size;
    }
    (void)scs;
}

// Resets the marks, then visits each square the first pass left unsplit, marks it and works out
// how many levels above (u, negative) and below (d) to add. The pruning calls may shrink both
// before the parents and children are marked.
extern "C" void refine_pd1_depths(const SequenceControlSet *scs, PictureControlSet *pcs, ModeDecisionContext *ctx,
                                  uint16_t sb_index) {
    const BlockGeometryTable *t    = geometry_table(pcs);
    const uint32_t            n    = ctx->block_count;
    const uint8_t             mode = ctx->ctrls.depth_refine.mode;
    if (ctx->ctrls.nsq.enabled || !no_4x4(ctx)) {
        for (uint32_t i = 0; i < n; ++i) {
            ctx->tested_blk[i]    = 0;
            ctx->split_allowed[i] = ctx->ctrls.nsq.enabled ? get_block_geometry(t, i)->square_size > 4 : 1;
        }
    } else {
        for (uint32_t i = 0; i < n;) {
            const BlockGeometry *g = get_block_geometry(t, i);
            ctx->tested_blk[i]     = 0;
            ctx->split_allowed[i]  = g->square_size > 4;
            i += g->shape == GEOM_SHAPE_NONE && g->square_size == 4 ? g->square_subtree_size : 1;
        }
    }
    RefinementPruning prune;
    refinement_pruning_of(&ctx->ctrls.depth_refine, &prune);
    uint32_t largest = 0, smallest = 255;
    if (prune.size_adaptive)
        pd0_selected_size_range(pcs, ctx, &largest, &smallest);
    bool nothing_added = true;
    for (uint32_t i = 0; i < n;) {
        const BlockGeometry *g = get_block_geometry(t, i);
        const uint32_t       h = g->square_size;
        const bool           square = g->shape == GEOM_SHAPE_NONE;
        // A split square was not chosen itself, so the walk goes on to its children.
        if (square && ctx->blocks[i].split_flag) {
            i += g->square_part_count;
            continue;
        }
        if (square && !(h == 128 && intra_only(pcs))) {
            ctx->tested_blk[i]    = 1;
            ctx->split_allowed[i] = 0;
            int32_t u = -2, d = 2;
            if (mode == DEPTH_REFINE_PD0_ONLY)
                u = d = 0;
            if (ctx->block_cost_valid[i] && (u || d)) {
                d = limit_down(ctx, h, d);
                bool parents = true, children = true;
                // Only this mode prunes. Parents and children are then added only if the matching
                // pruning call ran, which needs a coded block; the other modes keep the limited
                // range as it is.
                if (mode == DEPTH_REFINE_ON && (u || d)) {
                    parents = children = false;
                    // With selected sizes from 64 down to 8 and a limit of 4, the ratio 8 exceeds
                    // it: 64 gets no parents, 8 no children, 32 one parent level and 16 one child
                    // level.
                    if (prune.size_adaptive && smallest && largest / smallest > prune.size_adaptive) {
                        if (h == largest)
                            u = 0;
                        if (h == smallest)
                            d = 0;
                        if (u == -2 && 2 * h == largest)
                            u = -1;
                        if (d == 2 && h / 2 == smallest)
                            d = 1;
                    }
                    if (prune.complexity_limit && !intra_only(pcs) && pcs->complexity_class >= 2) {
                        if (u < 0)
                            u = -1;
                        if (d > 1)
                            d = 1;
                    }
                    int64_t offsets[2];
                    // Runs first because it fills the offsets that the parent and child pruning
                    // take, and may change u and d, which decide whether those calls are needed.
                    refinement_early_checks(scs, pcs, ctx, &prune, i, &u, &d, offsets);
                    if (u && ctx->block_coded[i] && h < ctx->sb_size) {
                        prune_refinement_parent(scs, pcs, ctx, &prune, i, &u, offsets[0]);
                        parents = true;
                    }
                    if (d && ctx->block_coded[i] && h > 4) {
                        prune_refinement_children(scs, pcs, ctx, &prune, i, &d, offsets[1]);
                        children = true;
                    }
                }
                if (u || d)
                    nothing_added = false;
                if (u && parents)
                    add_refinement_parents(t, ctx, i, u);
                if (d && children)
                    add_refinement_children(t, ctx, i, d);
            }
        }
        // Skipping the subtree also keeps the marks just set on the children from being
        // overwritten by this walk.
        i += g->square_subtree_size;
    }
    if (nothing_added)
        ctx->pred_depth_only = 1;
    (void)sb_index;
}
