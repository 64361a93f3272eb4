/* Inter candidates of the regular mode-decision pass. */
#include "mode_decision/md_inter_candidates.h"

#include <stdlib.h>
#include <string.h>

#include "mode_decision/compound_search.h"
#include "prediction/inter_masks.h"
#include "base/ryx_log.h"
#include "common/macroblockd.h"
#include "mode_decision/md_candidate_buffer.h"
#include "mode_decision/md_costs.h"
#include "mode_decision/md_inter_modes.h"
#include "mode_decision/md_inter_prediction.h"
#include "mode_decision/md_mv_search.h"
#include "mode_decision/md_context.h"
#include "prediction/mi_map.h"
#include "mode_decision/mode_decision.h"
#include "prediction/inter_prediction.h"
#include "mode_decision/mode_rates.h"
#include "prediction/mvref.h"
#include "prediction/obmc_prediction.h"
#include "picture/pcs.h"

namespace {

constexpr int32_t kMvLimit     = 16383; /* largest codable component, eighth pels */
// The limit itself is still accepted, as is_mv_diff_in_range compares with <=.
constexpr int32_t kMvDiffLimit = 1 << 14;

inline Mv make_mv(int32_t x, int32_t y) { return md_make_mv(x, y); }

inline uint8_t list_of(int8_t frame) { return frame >= BWDREF_FRAME ? 1 : 0; }
inline uint8_t index_of(int8_t frame) {
    return (uint8_t)(frame >= BWDREF_FRAME ? frame - BWDREF_FRAME : frame - LAST_FRAME);
}
// Flat index of list and position, four entries per list: LAST_FRAME gives 0, BWDREF_FRAME gives 4
// and ALTREF_FRAME gives 4 + 2 = 6. The pruning and distortion tables are indexed with the same 4
// * list + index.
inline uint32_t slot_of(int8_t frame) { return 4u * list_of(frame) + index_of(frame); }

// Fills rf in both cases, so callers use the pair after a false result too. A second frame of NONE
// or INTRA counts as single.
inline bool is_single_type(uint8_t type, int8_t *rf) {
    ref_frame_pair_from_type(rf, type);
    return rf[1] <= INTRA_FRAME;
}

// Returns null when the picture has no motion estimation data, the superblock address is out of
// range or an array is absent. me_candidate_count turns that null into a count of 0, which keeps
// the callers' loops from running.
const MeSbResults *block_me_results(const PictureControlSet *pcs, const ModeDecisionContext *ctx) {
    const MotionEstimationData *me = pcs->ppcs->me_data;
    if (!me || !me->me_results || ctx->inter.me_sb_addr >= me->init_b64_total_count)
        return nullptr;
    const MeSbResults *r = me->me_results[ctx->inter.me_sb_addr];
    return r && r->me_candidate_array && r->total_me_candidate_index ? r : nullptr;
}

uint32_t me_candidate_count(const MeSbResults *r, const ModeDecisionContext *ctx) {
    return r ? r->total_me_candidate_index[ctx->inter.me_block_offset] : 0;
}

// r must not be null. Callers get here only after me_candidate_count has returned a nonzero count.
const uint8_t *me_candidates(const MeSbResults *r, const ModeDecisionContext *ctx) {
    return r->me_candidate_array + ctx->inter.me_cand_offset;
}

uint32_t cand_limit(const PictureControlSet *pcs) { return pcs->ppcs->pd_signals.max_md_cand_count; }

/* A fresh inter candidate in the slot at count. */
ModeDecisionCandidate *new_inter(ModeDecisionContext *ctx, uint32_t count, uint32_t mode, int8_t r0, int8_t r1,
                                 Mv mv0, Mv mv1) {
    ModeDecisionCandidate *c = &ctx->candidates[count];
    // The slot may hold an earlier candidate, so everything is cleared. Fields not set below, such
    // as drl_index, skip_mode_allowed and the predictors, therefore start at 0. The slot is
    // written before the candidate limit is checked, so the array needs an entry at count even
    // when the list is full.
    memset(c, 0, sizeof(*c));
    BlockModeInfo &mi          = c->block_mi;
    mi.pred_mode               = mode;
    mi.uv_mode                 = DC_PRED;
    mi.mv[0]                   = mv0;
    mi.mv[1]                   = mv1;
    mi.ref_frame[0]            = r0;
    mi.ref_frame[1]            = r1;
    mi.filter_intra_mode       = FILTER_INTRA_MODE_NONE;
    mi.interintra_wedge_index  = -1;
    // A single-reference candidate keeps this flag as it is, while set_compound_type rewrites it
    // for a compound one.
    mi.flags                   = MI_FLAG_COMPOUND_IDX;
    // Reads the per-reference warp samples, which is why inject_inter_candidates calls
    // ryx_av1_count_warp_samples_per_ref ahead of the injectors.
    mi.num_proj_ref            = r1 <= INTRA_FRAME ? ctx->wm_sample_info[r0].num_samples : 0;
    return c;
}

/* Counts the candidate at *count, registers its vectors (bounded) and
 * returns whether it was kept. */
bool count_inter(PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t *count) {
    // Bound before the count moves on, so c still names the new candidate when its vectors are
    // registered.
    const ModeDecisionCandidate &c = ctx->candidates[*count];
    int8_t                       rf[2] = {c.block_mi.ref_frame[0], c.block_mi.ref_frame[1]};
    const uint8_t                type  = (uint8_t)ref_frame_type_from_pair(rf);
    const bool                   kept  = md_count_candidate(count, cand_limit(pcs)) != 0;
    register_injected_mv(ctx, c.block_mi.mv[0], c.block_mi.mv[1], type);
    return kept;
}

/* Counts a single-reference candidate, then its motion-mode variants. */
void add_single(PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t *count, uint8_t ii, uint8_t warp,
                uint8_t obmc) {
    // The variants copy the candidate at *count - 1. If this one was not kept, that entry would be
    // a different candidate, so nothing more is added.
    if (count_inter(pcs, ctx, count))
        inject_motion_mode_variants(pcs, ctx, count, ii, warp, obmc);
}

/* Counts a compound candidate (average type first), then its compound-type variants. */
void add_compound(PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t *count, uint32_t source) {
    // The average type must be in place before counting, because the variants are copies of this
    // entry and start from type 1.
    set_compound_type(pcs, ctx, &ctx->candidates[*count], 0);
    if (count_inter(pcs, ctx, count) && ctx->inter.inject.comp_types[source])
        inject_compound_type_variants(pcs, ctx, count);
}

// With mv_diff_check off, any difference is accepted.
bool mv_diff_ok(const ModeDecisionContext *ctx, const Mv *pred, Mv mv0, Mv mv1, bool compound) {
    return !ctx->inter.inject.mv_diff_check || is_mv_diff_in_range(pred, mv0, mv1, compound);
}

/* The 3x3 neighbours, (x, y). */
const int8_t kNeighbours[8][2] = {{-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}};

// A block without a macroblock descriptor counts as having an empty stack.
uint8_t stack_count(const ModeDecisionContext *ctx, uint8_t type) {
    const MacroBlockD *xd = ctx->current_block ? ctx->current_block->mbd : nullptr;
    return xd ? xd->ref_mv_count[type] : 0;
}

/* Motion estimation may have searched references the block's list leaves
 * out (a picture shown before a switch frame may not predict from it): the
 * list is what the block may use, and what its vector stacks and mode
 * contexts are built for. */
bool in_type_list(const ModeDecisionContext *ctx, uint8_t type) {
    for (uint32_t e = 0; e < ctx->tot_ref_frame_types; ++e)
        if (ctx->ref_frame_type_arr[e] == type)
            return true;
    return false;
}

/* NEWMV or NEW_NEWMV candidate with its predictor; nothing when registered,
 * out of range or of a reference outside the block's list. */
void add_new_single(PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t *count, int8_t r, Mv v, uint8_t ii,
                    uint8_t warp, uint8_t obmc) {
    // For a single reference the type number equals the frame number, hence the cast. The same
    // vector is passed twice because the registry compares just the first one for single types.
    if (!in_type_list(ctx, (uint8_t)r) || is_mv_injected(ctx, v, v, (uint8_t)r))
        return;
    // The zeros matter: choose_best_mv_pred writes nothing when rate estimation is off, and the
    // candidate then keeps index 0 and zero predictors.
    Mv      pred[2] = {make_mv(0, 0), make_mv(0, 0)};
    uint8_t drl     = 0;
    choose_best_mv_pred(ctx, (uint8_t)r, NEWMV, v, v, &drl, pred);
    if (!mv_diff_ok(ctx, pred, v, v, false))
        return;
    ModeDecisionCandidate *c = new_inter(ctx, *count, NEWMV, r, NONE_FRAME, v, make_mv(0, 0));
    c->pred_mv[0]            = pred[0];
    c->drl_index             = drl;
    add_single(pcs, ctx, count, ii, warp, obmc);
}

void add_new_pair(PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t *count, int8_t r0, int8_t r1, Mv v0,
                  Mv v1, uint32_t source) {
    int8_t        rf[2] = {r0, r1};
    const uint8_t type  = (uint8_t)ref_frame_type_from_pair(rf);
    // The type comes from the ordered pair, and both the list test and the registry work on it. A
    // pair with equal vectors but other references is therefore not a duplicate.
    if (!in_type_list(ctx, type) || is_mv_injected(ctx, v0, v1, type))
        return;
    Mv      pred[2] = {make_mv(0, 0), make_mv(0, 0)};
    uint8_t drl     = 0;
    choose_best_mv_pred(ctx, type, NEW_NEWMV, v0, v1, &drl, pred);
    // Both vectors must lie within range of their own predictor, otherwise the pair is dropped
    // without being registered.
    if (!mv_diff_ok(ctx, pred, v0, v1, true))
        return;
    ModeDecisionCandidate *c = new_inter(ctx, *count, NEW_NEWMV, r0, r1, v0, v1);
    c->pred_mv[0]            = pred[0];
    c->pred_mv[1]            = pred[1];
    c->drl_index             = drl;
    add_compound(pcs, ctx, count, source);
}

bool mvp_skip_applies(const ModeDecisionContext *ctx) {
    return ctx->inter.inject.mvp_skip_enable && ctx->inter.mvp_skip;
}

} // namespace

extern "C" {

// Accepts single inter references. Intra and compound types return 0 and leave *frame untouched.
uint8_t md_single_ref_of_type(uint8_t type, int8_t *frame) {
    int8_t rf[2];
    ref_frame_pair_from_type(rf, type);
    if (rf[0] < LAST_FRAME || rf[1] > INTRA_FRAME)
        return 0;
    *frame = rf[0];
    return 1;
}

void md_ref_list_index(int8_t frame, uint8_t *list, uint8_t *index) {
    *list  = list_of(frame);
    *index = index_of(frame);
}

// Inverse of md_ref_list_index: list 1 with index 2 gives BWDREF_FRAME + 2, which
// md_ref_list_index turns back into 1 and 2.
int8_t ryx_get_ref_frame_type(uint8_t list, uint8_t index) {
    return (int8_t)(list == 0 ? LAST_FRAME + index : BWDREF_FRAME + index);
}

uint8_t ryx_have_newmv_in_inter_mode(uint32_t mode) {
    return mode == NEWMV || mode == NEAREST_NEWMV || mode == NEW_NEARESTMV || mode == NEAR_NEWMV ||
        mode == NEW_NEARMV || mode == NEW_NEWMV;
}

// Layout of a candidate byte: bits 0-1 direction, bits 2-3 and 4-5 the indices of the first and
// second reference, bits 6 and 7 their lists. Direction 0 uses the first reference, 1 the second,
// 2 both. For example 0x92 is direction 2 with list 0 index 0 and list 1 index 1, so it holds both
// of these references.
uint8_t me_candidate_holds(uint8_t cand, uint8_t list, uint8_t index) {
    const uint8_t dir = cand & 3;
    if ((dir == 0 || dir == 2) && ((cand >> 6) & 1) == list && ((cand >> 2) & 3) == index)
        return 1;
    return (dir == 1 || dir == 2) && ((cand >> 7) & 1) == list && ((cand >> 4) & 3) == index;
}

uint8_t is_ref_in_me_candidates(const PictureControlSet *pcs, const ModeDecisionContext *ctx, uint8_t list,
                                uint8_t index) {
    const MeSbResults *r = block_me_results(pcs, ctx);
    const uint32_t     n = me_candidate_count(r, ctx);
    for (uint32_t i = 0; i < n; ++i)
        if (me_candidate_holds(me_candidates(r, ctx)[i], list, index))
            return 1;
    return 0;
}

uint8_t is_mv_valid(Mv mv) { return abs(mv.x) <= kMvLimit && abs(mv.y) <= kMvLimit; }

// Each component may differ from its predictor by up to 16384 inclusive. 16383 against -16383
// differs by 32766 and is refused. The second vector and predictor are read for compound
// candidates only.
uint8_t is_mv_diff_in_range(const Mv *pred_mvs, Mv mv0, Mv mv1, uint8_t compound) {
    const auto in_range = [](Mv v, Mv p) {
        return abs((int32_t)v.x - p.x) <= kMvDiffLimit && abs((int32_t)v.y - p.y) <= kMvDiffLimit;
    };
    return in_range(mv0, pred_mvs[0]) && (!compound || in_range(mv1, pred_mvs[1]));
}

// A result of 1 means that the candidate should be dropped, either because its vectors are
// registered for this reference type or because mv_diff_check is on and a component exceeds the
// codable limit. The prediction mode plays no part in the comparison.
uint8_t is_mv_injected(const ModeDecisionContext *ctx, Mv mv0, Mv mv1, uint8_t ref_type) {
    const MdInjectControls  &ic    = ctx->inter.inject;
    const MdMvRegistryEntry *reg   = ctx->inter.registry;
    const uint32_t           n     = ctx->mv_registry_count;
    int8_t                   rf[2];
    if (is_single_type(ref_type, rf)) {
        if (ic.mv_diff_check && !is_mv_valid(mv0))
            return 1;
        for (uint32_t i = 0; i < n; ++i)
            if (reg[i].ref_type == ref_type && reg[i].mv[0].as_int == mv0.as_int)
                return 1;
        return 0;
    }
    if (ic.mv_diff_check && (!is_mv_valid(mv0) || !is_mv_valid(mv1)))
        return 1;
    const uint32_t D = ic.dup_distance;
    // Near duplicates count as duplicates when all four components are large. With dup_distance 4
    // and dup_magnitude 10, a pair whose components all exceed 10 is dropped at a summed
    // difference of 3. If one component is only 8, just an exact match drops it.
    if (D) {
        const int32_t t     = ic.dup_magnitude;
        const bool    large = abs(mv0.x) > t && abs(mv0.y) > t && abs(mv1.x) > t && abs(mv1.y) > t;
        for (uint32_t i = 0; i < n; ++i) {
            if (reg[i].ref_type != ref_type)
                continue;
            const uint32_t d = (uint32_t)(abs(mv0.x - reg[i].mv[0].x) + abs(mv0.y - reg[i].mv[0].y) +
                                          abs(mv1.x - reg[i].mv[1].x) + abs(mv1.y - reg[i].mv[1].y));
            if (d == 0 || (large && d < D))
                return 1;
        }
        return 0;
    }
    for (uint32_t i = 0; i < n; ++i)
        if (reg[i].ref_type == ref_type && reg[i].mv[0].as_int == mv0.as_int && reg[i].mv[1].as_int == mv1.as_int)
            return 1;
    return 0;
}

void register_injected_mv(ModeDecisionContext *ctx, Mv mv0, Mv mv1, uint8_t ref_type) {
    // Entries are kept also when the candidate limit stopped the count, but
    // never past the registry's capacity.
    uint32_t cap = ctx->candidate_capacity ? ctx->candidate_capacity : MD_MV_REGISTRY_CAPACITY;
    cap          = cap < MD_MV_REGISTRY_CAPACITY ? cap : MD_MV_REGISTRY_CAPACITY;
    if (ctx->mv_registry_count >= cap)
        return;
    MdMvRegistryEntry &e = ctx->inter.registry[ctx->mv_registry_count++];
    e.mv[0]              = mv0;
    e.mv[1]              = mv1;
    e.ref_type           = ref_type;
}

// index0 exempts the first reference of either list from pruning for this kind of injection.
uint8_t is_ref_allowed(const ModeDecisionContext *ctx, uint32_t kind, uint8_t list, uint8_t index) {
    const RefPruningTable &t = ctx->inter.pruning;
    return !t.enabled || t.allowed[kind][4 * list + index] || (index == 0 && t.index0[kind]);
}

// The index0 exemption holds only if both references have index 0. Index 0 paired with index 1
// needs both table entries, even where is_ref_allowed would pass the index 0 reference by itself.
uint8_t is_ref_pair_allowed(const ModeDecisionContext *ctx, uint32_t kind, uint8_t list0, uint8_t index0,
                            uint8_t list1, uint8_t index1) {
    const RefPruningTable &t = ctx->inter.pruning;
    return !t.enabled || (t.allowed[kind][4 * list0 + index0] && t.allowed[kind][4 * list1 + index1]) ||
        (index0 == 0 && index1 == 0 && t.index0[kind]);
}

// Number of predictor indices to try for a stack of n entries. New vectors start at stack entry 0,
// so 2 entries give 2 choices. Near vectors start at entry 1 and need one entry more, so 3 entries
// give 2 choices. Both stop at 3, short stacks still give 1, and modes without an index give 0.
uint8_t get_drl_candidate_count(uint8_t n, uint32_t mode) {
    if (mode == NEWMV || mode == NEW_NEWMV)
        return n < 2 ? 1 : n == 2 ? 2 : 3;
    if (mode == NEARMV || mode == NEAR_NEARMV || mode == NEAR_NEWMV || mode == NEW_NEARMV)
        return n < 3 ? 1 : n == 3 ? 2 : 3;
    return 0;
}

// Prices the vectors against each predictor that the stack offers and returns the cheapest index
// with its predictors.
void choose_best_mv_pred(ModeDecisionContext *ctx, uint8_t ref_type, uint32_t mode, Mv mv0, Mv mv1, uint8_t *drl,
                         Mv *pred_mvs) {
    // Leaves *drl and pred_mvs as they were, so callers must initialise them.
    if (ctx->rate_est_off)
        return;
    const MacroBlockD *xd = ctx->current_block ? ctx->current_block->mbd : nullptr;
    const uint8_t      sc = stack_count(ctx, ref_type);
    const uint8_t      n  = get_drl_candidate_count(sc, mode);
    const bool         compound = mode >= NEAREST_NEARESTMV;
    // With no choice to make, entry 0 of the stack is taken without pricing it.
    if (n <= 1) {
        *drl        = 0;
        pred_mvs[0] = ctx->ref_mv_stack[ref_type][0].this_mv;
        pred_mvs[1] = ctx->ref_mv_stack[ref_type][0].comp_mv;
        return;
    }
    const MdRateEstimationContext *rt = ctx->rate_tables;
    uint64_t                       best = ~0ull;
    for (uint8_t i = 0; i < n; ++i) {
        Mv cand[2], nearv[2], ref[2];
        cand[0] = cand[1] = nearv[0] = nearv[1] = ref[0] = ref[1] = make_mv(0, 0);
        // ref receives the predictors for index i; the nearest and near outputs are not used here.
        ryx_av1_get_mode_mvs_from_stack(ctx, xd, ref_type, compound, mode, i, cand, nearv, ref);
        uint64_t cost;
        if (ctx->light_mv_cost) {
            cost = mv_rate_light(mv0, ref[0]) + (compound ? mv_rate_light(mv1, ref[1]) : 0);
        } else if (!rt) {
            cost = 0; // no rate tables: the index rate decides
        } else {
            cost = mv_rate_weighted(mv0, ref[0], rt->mv_joint_rate, rt->mv_component_rate_centre,
                                    MV_RATE_WEIGHT_INTER) +
                (compound ? mv_rate_weighted(mv1, ref[1], rt->mv_joint_rate, rt->mv_component_rate_centre,
                                             MV_RATE_WEIGHT_INTER)
                          : 0);
        }
        // The index has a rate of its own, so a slightly worse predictor with a cheaper index can
        // win.
        if ((mode == NEWMV || mode == NEW_NEWMV) && rt)
            cost += md_drl_rate(ctx, mode, ref_type, i);
        // The strict comparison keeps the lowest index on a tie.
        if (cost < best) {
            best        = cost;
            *drl        = i;
            pred_mvs[0] = ref[0];
            pred_mvs[1] = ref[1];
        }
    }
}

// Adds candidates whose vectors come straight from the stack: for each allowed reference type the
// nearest one, then the near ones up to the configured number. No predictor range check is needed,
// as these modes code no vector difference.
void inject_nearest_near_candidates(PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t *count,
                                    uint8_t compound_allowed) {
    const MdInjectControls &ic = ctx->inter.inject;
    const MacroBlockD      *xd = ctx->current_block ? ctx->current_block->mbd : nullptr;
    for (uint32_t e = 0; e < ctx->tot_ref_frame_types; ++e) {
        const uint8_t t = ctx->ref_frame_type_arr[e];
        int8_t        rf[2];
        if (is_single_type(t, rf)) {
            const int8_t r = rf[0];
            // The LAST_FRAME test has to come first: for an intra frame index_of would wrap around
            // to 255 and index outside the pruning table.
            if (r < LAST_FRAME || !is_ref_allowed(ctx, INJ_NEAREST_NEAR, list_of(r), index_of(r)))
                continue;
            const Mv v = ctx->ref_mv_stack[r][0].this_mv;
            if (!is_mv_injected(ctx, v, v, (uint8_t)r)) {
                new_inter(ctx, *count, NEARESTMV, r, NONE_FRAME, v, make_mv(0, 0));
                add_single(pcs, ctx, count, 1, ic.nearest_near_warp, 1);
            }
            // near_limit switches the near candidates on, and max_nearmv caps them. A stack of 4
            // allows 3 indices, so a max_nearmv of 2 leaves indices 0 and 1.
            uint8_t n = ic.near_limit ? get_drl_candidate_count(stack_count(ctx, (uint8_t)r), NEARMV) : 0;
            n         = n < ic.max_nearmv ? n : ic.max_nearmv;
            for (uint8_t i = 0; i < n; ++i) {
                Mv cand[2], nearv[2], ref[2];
                cand[0] = cand[1] = nearv[0] = nearv[1] = ref[0] = ref[1] = make_mv(0, 0);
                ryx_av1_get_mode_mvs_from_stack(ctx, xd, r, 0, NEARMV, i, cand, nearv, ref);
                // A duplicate skips just this index. The later ones keep their own value of i,
                // since drl_index must name the stack position and not the number of candidates
                // added.
                if (is_mv_injected(ctx, nearv[0], nearv[0], (uint8_t)r))
                    continue;
                ModeDecisionCandidate *c = new_inter(ctx, *count, NEARMV, r, NONE_FRAME, nearv[0], make_mv(0, 0));
                c->drl_index             = i;
                add_single(pcs, ctx, count, 1, ic.nearest_near_warp, 1);
            }
            continue;
        }
        if (!compound_allowed ||
            !is_ref_pair_allowed(ctx, INJ_NEAREST_NEAR, list_of(rf[0]), index_of(rf[0]), list_of(rf[1]),
                                 index_of(rf[1])))
            continue;
        reset_compound_prediction_store(ctx);
        const Mv v0 = ctx->ref_mv_stack[t][0].this_mv, v1 = ctx->ref_mv_stack[t][0].comp_mv;
        if (!is_mv_injected(ctx, v0, v1, t)) {
            ModeDecisionCandidate *c = new_inter(ctx, *count, NEAREST_NEARESTMV, rf[0], rf[1], v0, v1);
            const PictureParentControlSet *ppcs = pcs->ppcs;
            // In AV1 a skip-mode block implies NEAREST_NEARESTMV with the frame's two skip-mode
            // references, so no other injected mode sets this. The references must match in order,
            // and lossless blocks are excluded.
            c->skip_mode_allowed = !ryx_av1_get_lossless(pcs, ctx->current_block->segment_id) &&
                ppcs->frm_hdr.skip_mode_flag && rf[0] == ppcs->skip_mode_refs[0] &&
                rf[1] == ppcs->skip_mode_refs[1];
            add_compound(pcs, ctx, count, COMP_SRC_NEAREST);
        }
        uint8_t n = ic.near_limit ? get_drl_candidate_count(stack_count(ctx, t), NEAR_NEARMV) : 0;
        n         = n < ic.max_near_nearmv ? n : ic.max_near_nearmv;
        // Same scheme as the single near loop, but a candidate is a duplicate only when the pair
        // matches, and the compound-type variants follow it.
        for (uint8_t i = 0; i < n; ++i) {
            Mv cand[2], nearv[2], ref[2];
            cand[0] = cand[1] = nearv[0] = nearv[1] = ref[0] = ref[1] = make_mv(0, 0);
            ryx_av1_get_mode_mvs_from_stack(ctx, xd, t, 1, NEAR_NEARMV, i, cand, nearv, ref);
            if (is_mv_injected(ctx, nearv[0], nearv[1], t))
                continue;
            ModeDecisionCandidate *c = new_inter(ctx, *count, NEAR_NEARMV, rf[0], rf[1], nearv[0], nearv[1]);
            c->drl_index             = i;
            add_compound(pcs, ctx, count, COMP_SRC_NEAR);
        }
    }
}

// Combines one vector from the stack with one from motion estimation. It makes no compound check
// of its own; inject_inter_candidates calls it only when compound prediction is allowed.
void inject_new_mixed_candidates(PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t *count) {
    const MacroBlockD *xd = ctx->current_block ? ctx->current_block->mbd : nullptr;
    for (uint32_t e = 0; e < ctx->tot_ref_frame_types; ++e) {
        const uint8_t t = ctx->ref_frame_type_arr[e];
        int8_t        rf[2];
        if (is_single_type(t, rf))
            continue;
        const uint8_t l0 = list_of(rf[0]), i0 = index_of(rf[0]), l1 = list_of(rf[1]), i1 = index_of(rf[1]);
        // The two references are tested separately, so each can use the index0 exemption, unlike
        // in is_ref_pair_allowed.
        if (!is_ref_allowed(ctx, INJ_MIXED, l0, i0) || !is_ref_allowed(ctx, INJ_MIXED, l1, i1))
            continue;
        const Mv   me0 = md_me_mv(pcs, ctx, l0, i0), me1 = md_me_mv(pcs, ctx, l1, i1);
        // A motion estimation vector is used only if the block's candidate list names its
        // reference; in0 and in1 guard the additions that depend on it.
        const bool in0 = is_ref_in_me_candidates(pcs, ctx, l0, i0) != 0;
        const bool in1 = is_ref_in_me_candidates(pcs, ctx, l1, i1) != 0;
        // Tests for a duplicate first, then fetches the predictors for this mode and index and
        // checks the range. drl must match the stack entry from which the caller took the near
        // vector.
        const auto add = [&](uint32_t mode, Mv v0, Mv v1, uint8_t drl) {
            if (is_mv_injected(ctx, v0, v1, t))
                return;
            Mv cand[2], nearv[2], ref[2];
            cand[0] = cand[1] = nearv[0] = nearv[1] = ref[0] = ref[1] = make_mv(0, 0);
            ryx_av1_get_mode_mvs_from_stack(ctx, xd, t, 1, mode, drl, cand, nearv, ref);
            if (!mv_diff_ok(ctx, ref, v0, v1, true))
                return;
            ModeDecisionCandidate *c = new_inter(ctx, *count, mode, rf[0], rf[1], v0, v1);
            c->pred_mv[0]            = ref[0];
            c->pred_mv[1]            = ref[1];
            c->drl_index             = drl;
            add_compound(pcs, ctx, count, COMP_SRC_MIXED);
        };
        const RefMvStackEntry &s0 = ctx->ref_mv_stack[t][0];
        // NEAREST_NEWMV codes the second vector as new, so it depends on in1. NEW_NEARESTMV is the
        // mirror case and depends on in0.
        if (in1)
            add(NEAREST_NEWMV, s0.this_mv, me1, 0);
        if (in0)
            add(NEW_NEARESTMV, me0, s0.comp_mv, 0);
        // Levels above 1 stop at the nearest combinations. Near index i stands for stack entry 1 +
        // i, so a stack of 3 gives entries 1 and 2.
        if (ctx->inter.inject.mixed_level <= 1) {
            const uint8_t nn = get_drl_candidate_count(stack_count(ctx, t), NEW_NEARMV);
            for (uint8_t i = 0; i < nn && in0; ++i)
                add(NEW_NEARMV, me0, ctx->ref_mv_stack[t][1 + i].comp_mv, i);
            for (uint8_t i = 0; i < nn && in1; ++i)
                add(NEAR_NEWMV, ctx->ref_mv_stack[t][1 + i].this_mv, me1, i);
        }
    }
}

// Turns the block's motion estimation candidates into NEWMV and NEW_NEWMV candidates, with the
// vectors read through md_me_mv.
void inject_me_new_candidates(PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t *count,
                              uint8_t compound_allowed) {
    const MeSbResults *r = block_me_results(pcs, ctx);
    const uint32_t     n = me_candidate_count(r, ctx);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t  d   = me_candidates(r, ctx)[i];
        const uint32_t dir = d & 3;
        // With four or more candidates and the level set, only the bidirectional ones are used.
        if (ctx->inter.inject.new_me_count_level && n >= 4 && dir != 2)
            continue;
        if (dir <= 1) {
            // For directions 0 and 1 the direction is also the list; the index sits in bits 2-3
            // for list 0 and in bits 4-5 for list 1.
            const uint8_t list = (uint8_t)dir, idx = (uint8_t)(list ? (d >> 4) & 3 : (d >> 2) & 3);
            if (!is_ref_allowed(ctx, INJ_ME_NEW, list, idx))
                continue;
            add_new_single(pcs, ctx, count, ryx_get_ref_frame_type(list, idx), md_me_mv(pcs, ctx, list, idx), 1, 1,
                           1);
        } else if (dir == 2) {
            // The skip flag removes the pairs here, while the single references above are still
            // added.
            if (!compound_allowed || mvp_skip_applies(ctx))
                continue;
            const uint8_t l0 = (d >> 6) & 1, l1 = (d >> 7) & 1, i0 = (d >> 2) & 3, i1 = (d >> 4) & 3;
            if (!is_ref_pair_allowed(ctx, INJ_ME_NEW, l0, i0, l1, i1))
                continue;
            add_new_pair(pcs, ctx, count, ryx_get_ref_frame_type(l0, i0), ryx_get_ref_frame_type(l1, i1),
                         md_me_mv(pcs, ctx, l0, i0), md_me_mv(pcs, ctx, l1, i1), COMP_SRC_ME_NEW);
        }
    }
}

// Adds GLOBALMV and GLOBAL_GLOBALMV candidates with the vector that the global model gives at the
// block's position. The registry is not asked, so they are added even if the vector is already
// there. They do register it, so a later new vector of the same value is dropped.
void inject_global_candidates(PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t *count,
                              uint8_t compound_allowed) {
    const PictureParentControlSet *ppcs = pcs->ppcs;
    const BlockGeometry           *g    = ctx->current_geometry;
    const uint8_t                  only = ctx->inter.inject.global_non_identity_only;
    // Position in units of 4 samples: x = 72 gives column 18.
    const int32_t mi_row = ctx->blk_origin_y >> 2, mi_col = ctx->blk_origin_x >> 2;
    const auto gm = [&](int8_t r) {
        return ryx_av1_get_gm_mv(&ppcs->global_motion[r], ppcs->frm_hdr.allow_high_precision_mv,
                                 (BlockSize)g->block_size, mi_col, mi_row, ppcs->force_integer_mv);
    };
    for (uint32_t e = 0; e < ctx->tot_ref_frame_types; ++e) {
        const uint8_t t = ctx->ref_frame_type_arr[e];
        int8_t        rf[2];
        if (is_single_type(t, rf)) {
            const int8_t r = rf[0];
            if (r < LAST_FRAME || !is_ref_allowed(ctx, INJ_GLOBAL, list_of(r), index_of(r)) ||
                (only && ppcs->global_motion[r].wmtype == IDENTITY))
                continue;
            ModeDecisionCandidate *c = new_inter(ctx, *count, GLOBALMV, r, NONE_FRAME, gm(r), make_mv(0, 0));
            c->warp_params[0] = c->warp_params[1] = ppcs->global_motion[r];
            // Passes 0 for warp and OBMC, so inter-intra is the only variant that can follow a
            // global candidate.
            add_single(pcs, ctx, count, 1, 0, 0);
            continue;
        }
        // With only set, a pair is dropped as soon as one of its two references has an identity
        // model.
        if (!compound_allowed ||
            !is_ref_pair_allowed(ctx, INJ_GLOBAL, list_of(rf[0]), index_of(rf[0]), list_of(rf[1]), index_of(rf[1])) ||
            (only && (ppcs->global_motion[rf[0]].wmtype == IDENTITY || ppcs->global_motion[rf[1]].wmtype == IDENTITY)))
            continue;
        ModeDecisionCandidate *c = new_inter(ctx, *count, GLOBAL_GLOBALMV, rf[0], rf[1], gm(rf[0]), gm(rf[1]));
        c->warp_params[0]        = ppcs->global_motion[rf[0]];
        c->warp_params[1]        = ppcs->global_motion[rf[1]];
        add_compound(pcs, ctx, count, COMP_SRC_GLOBAL);
    }
}

// Moves the vectors of each bidirectional motion estimation candidate to their neighbours, one
// vector at a time while the other stays in place.
void inject_bipred_3x3_candidates(PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t *count) {
    const MdInjectControls &ic = ctx->inter.inject;
    const MeSbResults      *r  = block_me_results(pcs, ctx);
    const uint32_t          n  = me_candidate_count(r, ctx);
    // Vectors are in eighth pels. Without high precision the smallest step is a quarter pel, hence
    // 2.
    const int32_t           sc = pcs->ppcs->frm_hdr.allow_high_precision_mv ? 1 : 2;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t d = me_candidates(r, ctx)[i];
        if ((d & 3) != 2)
            continue;
        const uint8_t l0 = (d >> 6) & 1, l1 = (d >> 7) & 1, i0 = (d >> 2) & 3, i1 = (d >> 4) & 3;
        if (!is_ref_pair_allowed(ctx, INJ_BI_3X3, l0, i0, l1, i1))
            continue;
        const int8_t   r0 = ryx_get_ref_frame_type(l0, i0), r1 = ryx_get_ref_frame_type(l1, i1);
        const uint32_t d0 = ctx->inter.me_dist[4 * l0 + i0], d1 = ctx->inter.me_dist[4 * l1 + i1];
        // Compares the gap between the two distortions with a percentage of the first. With a
        // ratio of 10, distortions of 1000 and 1150 give 15000 > 10000. This ends the whole pass,
        // not just the current pair. A ratio of 255 turns the test off.
        if (ic.bipred_3x3_ratio != 255 &&
            (uint64_t)(d0 > d1 ? d0 - d1 : d1 - d0) * 100 > (uint64_t)ic.bipred_3x3_ratio * d0)
            return;
        const Mv   m0 = md_me_mv(pcs, ctx, l0, i0), m1 = md_me_mv(pcs, ctx, l1, i1);
        const auto vary = [&](int member) {
            for (int j = 0; j < 8; ++j) {
                // Even entries of kNeighbours are the four side neighbours and odd entries the
                // corners, so skipping odd j halves the work to four positions.
                if ((j & 1) && !ic.bipred_3x3_all8)
                    continue;
                const Mv o = make_mv(kNeighbours[j][0] * sc, kNeighbours[j][1] * sc);
                Mv       v0 = m0, v1 = m1;
                // Refers to the vector being moved; the copies v0 and v1 restart from the unmoved
                // vectors at each position.
                Mv      &v  = member ? v1 : v0;
                v           = make_mv(v.x + o.x, v.y + o.y);
                add_new_pair(pcs, ctx, count, r0, r1, v0, v1, COMP_SRC_BI_3X3);
            }
        };
        // One-sided search moves the vector with the larger distortion, and the second one on a
        // tie. Otherwise both are varied in turn, which adds up to 16 pairs.
        if (ic.bipred_3x3_one_side) {
            vary(d0 > d1 ? 0 : 1);
        } else {
            vary(1);
            vary(0);
        }
    }
}

// Single-reference counterpart of the 3x3 search: level 1 tries eight neighbours, higher levels
// the four sides. Warp and OBMC variants are left out and only inter-intra may follow.
void inject_unipred_3x3_candidates(PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t *count) {
    const uint8_t      level = ctx->inter.inject.unipred_3x3;
    const MeSbResults *r     = block_me_results(pcs, ctx);
    const uint32_t     n     = me_candidate_count(r, ctx);
    const int32_t      sc    = pcs->ppcs->frm_hdr.allow_high_precision_mv ? 1 : 2;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t d = me_candidates(r, ctx)[i], dir = d & 3;
        if (dir > 1)
            continue;
        const uint8_t list = dir, idx = (uint8_t)(list ? (d >> 4) & 3 : (d >> 2) & 3);
        if (!is_ref_allowed(ctx, INJ_UNI_3X3, list, idx))
            continue;
        const Mv m = md_me_mv(pcs, ctx, list, idx);
        for (int j = 0; j < 8; ++j) {
            if ((j & 1) && level >= 2)
                continue;
            const Mv v = make_mv(m.x + kNeighbours[j][0] * sc, m.y + kNeighbours[j][1] * sc);
            add_new_single(pcs, ctx, count, ryx_get_ref_frame_type(list, idx), v, 1, 0, 0);
        }
    }
}

// Adds the vectors held in pme_mv for references marked valid. A pair is built from the two
// vectors stored for its single references, so both must be valid.
void inject_pme_candidates(PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t *count,
                           uint8_t compound_allowed) {
    const MdInterContext &in = ctx->inter;
    for (uint32_t e = 0; e < ctx->tot_ref_frame_types; ++e) {
        const uint8_t t = ctx->ref_frame_type_arr[e];
        int8_t        rf[2];
        if (is_single_type(t, rf)) {
            // The LAST_FRAME test protects the lookup, because slot_of gives 255 for an intra
            // frame.
            if (rf[0] >= LAST_FRAME && in.pme_valid[slot_of(rf[0])])
                add_new_single(pcs, ctx, count, rf[0], in.pme_mv[slot_of(rf[0])], 1, 1, 1);
            continue;
        }
        if (compound_allowed && in.pme_valid[slot_of(rf[0])] && in.pme_valid[slot_of(rf[1])])
            add_new_pair(pcs, ctx, count, rf[0], rf[1], in.pme_mv[slot_of(rf[0])], in.pme_mv[slot_of(rf[1])],
                         COMP_SRC_PME);
    }
}

// Prepares the block's neighbour and warp data, then runs the enabled injectors. They share the
// registry, so their order decides which mode keeps a vector: a motion estimation vector equal to
// the nearest one is not added again as NEWMV.
void inject_inter_candidates(PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t *count) {
    const BlockGeometry    *g  = ctx->current_geometry;
    const MdInjectControls &ic = ctx->inter.inject;
    // In AV1 compound prediction needs both block sides to be at least 8, and the frame must allow
    // a choice of reference mode.
    const uint8_t compound_allowed =
        pcs->ppcs->frm_hdr.reference_mode == REFERENCE_MODE_SELECT && g->width != 4 && g->height != 4;
    MacroBlockD *xd = ctx->current_block ? ctx->current_block->mbd : nullptr;
    // is_obmc_allowed and is_warp_allowed read ctx->overlappable_neighbors, so the neighbours are
    // counted before anything tests them.
    if (xd)
        ryx_av1_count_overlappable_neighbors(pcs, ctx, (BlockSize)g->block_size, xd->mi_row, xd->mi_col);
    ryx_av1_count_warp_samples_per_ref(pcs, ctx);
    /* The store holds predictions of this block only: another block's entries would match its vectors. */
    reset_compound_prediction_store(ctx);
    const MdMotionModeControls &mc = ctx->inter.motion;
    // The neighbour predictions are built once per block and only when OBMC refinement can run.
    // The at_driver argument of 1 skips the obmc_injection_off test, and NEWMV passes the global
    // motion test whatever the model.
    if (mc.obmc_level && !mc.obmc_refine_off &&
        is_obmc_allowed(pcs, ctx, (BlockSize)g->block_size, 1, LAST_FRAME, NONE_FRAME, NEWMV))
        ryx_aom_build_obmc_neighbor_predictions(pcs, ctx, PICTURE_BUFFER_DESC_LUMA_MASK);
    if (ic.nearest_near && !mvp_skip_applies(ctx))
        inject_nearest_near_candidates(pcs, ctx, count, compound_allowed);
    if (ic.mixed && compound_allowed)
        inject_new_mixed_candidates(pcs, ctx, count);
    if (ic.me_new && ctx->me_new_allowed)
        inject_me_new_candidates(pcs, ctx, count, compound_allowed);
    if (ic.global)
        inject_global_candidates(pcs, ctx, count, compound_allowed);
    if (ic.bipred_3x3 && compound_allowed)
        inject_bipred_3x3_candidates(pcs, ctx, count);
    if (ic.unipred_3x3)
        inject_unipred_3x3_candidates(pcs, ctx, count);
    if (ctx->pme_allowed && ic.pme)
        inject_pme_candidates(pcs, ctx, count, compound_allowed);
}

// Adds a zero NEWMV without consulting the registry, the block's reference list or the variants.
// The predictor range check can still refuse it, in which case the count is unchanged.
static void zero_mv_fallback(PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t *count, int8_t r) {
    const Mv z      = make_mv(0, 0);
    Mv       pred[2] = {z, z};
    uint8_t  drl     = 0;
    choose_best_mv_pred(ctx, (uint8_t)r, NEWMV, z, z, &drl, pred);
    if (!mv_diff_ok(ctx, pred, z, z, false))
        return;
    ModeDecisionCandidate *c = new_inter(ctx, *count, NEWMV, r, NONE_FRAME, z, z);
    c->pred_mv[0]            = pred[0];
    c->drl_index             = drl;
    // Counted directly, so the zero vector is not registered either.
    md_count_candidate(count, cand_limit(pcs));
}

ModeDecisionCandidate *md_new_inter_candidate(ModeDecisionContext *ctx, uint32_t count, uint32_t mode, int8_t r0,
                                              int8_t r1, Mv mv0, Mv mv1) {
    return new_inter(ctx, count, mode, r0, r1, mv0, mv1);
}

uint8_t md_count_inter_candidate(PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t *count) {
    return count_inter(pcs, ctx, count) ? 1 : 0;
}

const uint8_t *md_block_me_candidates(const PictureControlSet *pcs, const ModeDecisionContext *ctx, uint32_t *n) {
    const MeSbResults *r = block_me_results(pcs, ctx);
    *n                   = me_candidate_count(r, ctx);
    // *n is written in both cases, and the pointer is null exactly when it is 0.
    return *n ? me_candidates(r, ctx) : nullptr;
}

uint8_t md_mv_diff_allowed(const ModeDecisionContext *ctx, const Mv *pred_mvs, Mv mv0, Mv mv1, uint8_t compound) {
    return mv_diff_ok(ctx, pred_mvs, mv0, mv1, compound != 0) ? 1 : 0;
}

uint8_t md_mvp_skip_applies(const ModeDecisionContext *ctx) { return mvp_skip_applies(ctx) ? 1 : 0; }

void inject_zero_mv_fallback(PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t *count) {
    zero_mv_fallback(pcs, ctx, count, LAST_FRAME);
}

void inject_zero_mv_fallback_bwd(PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t *count) {
    zero_mv_fallback(pcs, ctx, count, BWDREF_FRAME);
}

// ---- Compound types and motion modes ----------------------------------------

void set_compound_type(const PictureControlSet *pcs, ModeDecisionContext *ctx, ModeDecisionCandidate *cand,
                       uint32_t variant) {
    // Order of the variants. compound_type_count cuts this list from the end, so wedge must stay
    // last.
    static const uint8_t kType[4] = {COMPOUND_AVERAGE, COMPOUND_DISTANCE, COMPOUND_DIFFWTD, COMPOUND_WEDGE};
    if (variant > 3) {
        RYX_LOG_ERR("not used comp type\n");
        return;
    }
    BlockModeInfo &mi = cand->block_mi;
    mi.compound_type  = kType[variant];
    // Both flags are cleared and then set for the variant: average has the index flag alone,
    // distance neither flag, and the two masked types have both. A candidate copied from another
    // variant thus keeps nothing of the old type.
    mi.flags          = (uint8_t)(mi.flags & ~(MI_FLAG_COMP_GROUP_IDX | MI_FLAG_COMPOUND_IDX));
    if (variant >= 2)
        mi.flags |= MI_FLAG_COMP_GROUP_IDX;
    if (variant != 1)
        mi.flags |= MI_FLAG_COMPOUND_IDX;
    // The masked types need their mask parameters searched, so setting the type of variant 2 or 3
    // does real work. inject_compound_type_variants prepares the stored predictions beforehand.
    if (variant >= 2)
        md_masked_compound_search(pcs, ctx, cand);
}

// Block sizes without wedge codes are capped at 3 types: level 4 then gives 3, which leaves
// average, distance and difference-weighted. Lower levels pass unchanged.
uint8_t compound_type_count(uint8_t level, BlockSize bsize) {
    return ryx_av1_get_wedge_bits(bsize) > 0 || level < 3 ? level : 3;
}

// Returns 1 when the further compound types should not be tried: both references are in the same
// list, or no available neighbour uses similar references. One matching neighbour is enough to
// allow them.
uint8_t is_compound_search_restricted(const ModeDecisionContext *ctx, int8_t r0, int8_t r1) {
    if (!ctx->inter.compound.neighbour_restriction)
        return 0;
    if (list_of(r0) == list_of(r1))
        return 1;
    const MacroBlockD *xd = ctx->current_block ? ctx->current_block->mbd : nullptr;
    // A single-reference neighbour matches if it uses either of the two frames, a compound one
    // only with the same pair in the same order. Intra neighbours do not match.
    const auto matches = [&](const MbModeInfo *m) {
        const BlockModeInfo &mi = m->block_mi;
        if (mi.pred_mode >= NEARESTMV && mi.pred_mode <= NEWMV)
            return mi.ref_frame[0] == r0 || mi.ref_frame[0] == r1;
        if (mi.pred_mode >= NEAREST_NEARESTMV && mi.pred_mode <= NEW_NEWMV)
            return mi.ref_frame[0] == r0 && mi.ref_frame[1] == r1;
        return false;
    };
    const bool left  = xd && xd->left_available && xd->left_mbmi;
    const bool above = xd && xd->up_available && xd->above_mbmi;
    if (left) {
        if (matches(xd->left_mbmi))
            return 0;
        return above ? !matches(xd->above_mbmi) : 1;
    }
    // A block with neither neighbour has nothing to compare with and stays unrestricted.
    if (!above)
        return 0;
    return !matches(xd->above_mbmi);
}

uint8_t is_interintra_candidate_allowed(uint8_t level, BlockSize bsize, uint32_t mode, const int8_t *rf) {
    // The range test relies on AV1's order of block sizes, in which the 4:1 shapes follow 128x128.
    // Sizes such as 8x32 are therefore excluded along with blocks larger than 32x32.
    return level && bsize >= BLOCK_8X8 && bsize <= BLOCK_32X32 && mode >= NEARESTMV && mode <= NEWMV &&
        rf[0] > INTRA_FRAME && rf[1] <= INTRA_FRAME;
}

uint8_t ryx_filter_intra_allowed(uint8_t enabled, BlockSize bsize, uint8_t palette_size, uint32_t mode) {
    return enabled && !palette_size && mode == DC_PRED && Block_Width[bsize] <= 32 && Block_Height[bsize] <= 32;
}

uint8_t is_obmc_allowed(const PictureControlSet *pcs, const ModeDecisionContext *ctx, BlockSize bsize,
                        uint8_t at_driver, int8_t r0, int8_t r1, uint32_t mode) {
    const MdMotionModeControls &mc = ctx->inter.motion;
    // The switch stops injection, but inject_inter_candidates passes at_driver and can still have
    // the neighbour predictions built.
    if (mc.obmc_injection_off && !at_driver)
        return 0;
    if (Block_Width[bsize] > mc.obmc_max_side || Block_Height[bsize] > mc.obmc_max_side || !mc.obmc_level)
        return 0;
    const PictureParentControlSet *ppcs = pcs->ppcs;
    // A global-motion block whose model goes beyond translation is predicted by warping, so OBMC
    // is refused for it unless integer vectors are forced.
    const bool gm_ok = ppcs->force_integer_mv || (mode != GLOBALMV && mode != GLOBAL_GLOBALMV) ||
        ppcs->global_motion[r0].wmtype <= TRANSLATION;
    return ppcs->frm_hdr.is_motion_mode_switchable && gm_ok && Block_Width[bsize] >= 8 && Block_Height[bsize] >= 8 &&
        mode >= NEARESTMV && mode <= NEWMV && r1 <= INTRA_FRAME && ctx->overlappable_neighbors;
}

uint8_t is_warp_allowed(const PictureControlSet *pcs, const ModeDecisionContext *ctx) {
    const BlockGeometry *g = ctx->current_geometry;
    // overlappable_neighbors has to be counted for this block first, as inject_inter_candidates
    // does.
    return pcs->ppcs->frm_hdr.allow_warped_motion && ctx->overlappable_neighbors && g->width >= 8 &&
        g->height >= 8 && ctx->inter.motion.warp;
}

// Adds copies of the candidate just counted with the other compound types. It must directly follow
// the counting of that base, which is found at *count - 1.
void inject_compound_type_variants(PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t *count) {
    if (!*count)
        return;
    const BlockGeometry         *g    = ctx->current_geometry;
    const MdCompoundControls    &cc   = ctx->inter.compound;
    const ModeDecisionCandidate  base = ctx->candidates[*count - 1];
    const int8_t                 r0 = base.block_mi.ref_frame[0], r1 = base.block_mi.ref_frame[1];
    // The count includes the average type that the base already has, so 1 leaves nothing to add
    // and the loop starts at 1.
    const uint8_t                n  = compound_type_count(cc.type_count, (BlockSize)g->block_size);
    if (n <= 1)
        return;
    if (!is_ref_pair_allowed(ctx, INJ_COMP_TYPES, list_of(r0), index_of(r0), list_of(r1), index_of(r1)) ||
        is_compound_search_restricted(ctx, r0, r1))
        return;
    // A limit of 0 means no limit. Otherwise one component beyond it is enough to drop the
    // variants.
    if (cc.mv_limit) {
        const Mv *v = base.block_mi.mv;
        if (abs(v[0].x) > cc.mv_limit || abs(v[0].y) > cc.mv_limit || abs(v[1].x) > cc.mv_limit ||
            abs(v[1].y) > cc.mv_limit)
            return;
    }
    // A nonzero result means that no variants are tried for this base.
    if (prepare_compound_prediction_store(pcs, ctx, &base))
        return;
    for (uint32_t k = 1; k < n; ++k) {
        // Leaves out the distance type when both references are the first of their lists; the
        // masked types are still tried.
        if (k == 1 && cc.skip_dist_for_index0 && index_of(r0) == 0 && index_of(r1) == 0)
            continue;
        ModeDecisionCandidate *c = &ctx->candidates[*count];
        *c                       = base;
        // AV1 skip mode uses the average type, so only the base may keep the permission.
        c->skip_mode_allowed     = 0;
        set_compound_type(pcs, ctx, c, k);
        // Counted without registering, since the base has already registered the same vectors.
        md_count_candidate(count, cand_limit(pcs));
    }
}

// Adds inter-intra, warped and OBMC versions of the candidate just counted. Each starts from the
// saved base and not from the previous variant, so the tools are not combined. base is a copy
// because *count moves while the variants are added.
void inject_motion_mode_variants(PictureControlSet *pcs, ModeDecisionContext *ctx, uint32_t *count,
                                 uint8_t interintra, uint8_t warped, uint8_t obmc) {
    if (!*count)
        return;
    const BlockGeometry         *g    = ctx->current_geometry;
    const MdMotionModeControls  &mc   = ctx->inter.motion;
    const MdCompoundControls    &cc   = ctx->inter.compound;
    const ModeDecisionCandidate  base = ctx->candidates[*count - 1];
    const int8_t                 r0   = base.block_mi.ref_frame[0];
    const uint32_t               mode = base.block_mi.pred_mode;
    const BlockSize              bs   = (BlockSize)g->block_size;
    if (interintra && is_ref_allowed(ctx, INJ_INTERINTRA, list_of(r0), index_of(r0)) &&
        is_interintra_candidate_allowed(cc.interintra_level, bs, mode, base.block_mi.ref_frame)) {
        ModeDecisionCandidate *c = &ctx->candidates[*count];
        *c                       = base;
        choose_interintra_mode(pcs, ctx, c);
        c->block_mi.flags |= MI_FLAG_INTERINTRA;
        // An intra second reference marks the candidate as inter-intra; the second vector is not
        // used.
        c->block_mi.ref_frame[1] = INTRA_FRAME;
        // Saved before counting so that the second version can start from the same inter-intra
        // choice.
        const ModeDecisionCandidate ii = *c;
        if (md_count_candidate(count, cand_limit(pcs)) &&
            cc.wedge_interintra_level[g->width == g->height ? 0 : 1] == 1) {
            ModeDecisionCandidate *s = &ctx->candidates[*count];
            *s                       = ii;
            s->block_mi.flags        = (uint8_t)(s->block_mi.flags & ~MI_FLAG_WEDGE_INTERINTRA);
            md_count_candidate(count, cand_limit(pcs));
        }
    }
    if (warped && is_warp_allowed(pcs, ctx) && is_ref_allowed(ctx, INJ_WARPED, list_of(r0), index_of(r0))) {
        ModeDecisionCandidate *c = &ctx->candidates[*count];
        *c                       = base;
        c->block_mi.flags        = (uint8_t)(c->block_mi.flags & ~MI_FLAG_INTERINTRA);
        c->block_mi.motion_mode  = WARPED_CAUSAL;
        c->warp_params[0].wmtype = AFFINE;
        // Only NEWMV can be refined, since the vectors of the other modes are fixed by the stack
        // or the global model.
        const bool refine = mode == NEWMV && mc.warp_refine_iterations && !mc.warp_refine_off;
        uint8_t    used   = 0;
        // The warp model is derived after the refinement because it depends on the final vector.
        // If either step fails, the candidate is not counted and its slot is free for the OBMC
        // variant below.
        if ((!refine || refine_warped_mv(pcs, ctx, c)) &&
            ryx_av1_find_local_warp_params(ctx, c->block_mi.mv[0], g, r0, &c->warp_params[0], &used,
                                           mc.warp_thresholds[0], mc.warp_thresholds[1], 0)) {
            c->block_mi.num_proj_ref = used;
            md_count_candidate(count, cand_limit(pcs));
        }
    }
    if (obmc && is_ref_allowed(ctx, INJ_OBMC, list_of(r0), index_of(r0)) &&
        is_obmc_allowed(pcs, ctx, bs, 0, r0, base.block_mi.ref_frame[1], mode)) {
        ModeDecisionCandidate *c = &ctx->candidates[*count];
        *c                       = base;
        c->block_mi.flags        = (uint8_t)(c->block_mi.flags & ~MI_FLAG_INTERINTRA);
        c->block_mi.motion_mode  = OBMC_CAUSAL;
        // Modes other than NEWMV, or a disabled refinement, are counted with the base vector.
        // Otherwise the candidate is counted only if the refinement succeeds.
        if (mode != NEWMV || mc.obmc_refine_off || refine_obmc_mv(pcs, ctx, c, 0))
            md_count_candidate(count, cand_limit(pcs));
    }
}

} // extern "C"
