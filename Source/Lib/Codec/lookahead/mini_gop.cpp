/*
 * Takes the decisions over a buffer of pictures in display order. The buffer closes on a test of
 * its counts, is cut into mini-GOPs by walking a tree of 31 nodes, and the resulting list then
 * gives decode orders and positions. State that lasts from picture to picture, such as the scene
 * detector's running differences and the decode-order counters, belongs to the caller and is
 * updated through pointers.
 */
#include "lookahead/mini_gop.h"

#include "common/block_geometry.h"
#include "lookahead/pred_structure.h"
#include "picture/pcs.h"
#include "picture/sequence_control_set.h"

extern "C" uint8_t is_layer_picture_referenced(uint32_t levels, uint32_t layer, uint32_t position, uint32_t ref_mode,
                                               uint8_t is_overlay) {
    if (is_overlay)
        return 0;
    if (layer < levels || levels > 5 || levels <= 1)
        return 1;
    // Top-layer pictures: the scheme decides which of them are kept.
    if (levels == 5 || ref_mode == 0)
        return 0;
    if (ref_mode == 1)
        return 1;
    // Any other mode keeps part of the top layer: positions 0 and 8 with 4 levels, position 0 with
    // 2 or 3.
    return levels == 4 ? (position == 0 || position == 8) : position == 0;
}

extern "C" int32_t pd_reorder_entry_init(PdReorderEntry *entry, uint32_t index) {
    entry->picture_number = index;
    entry->ppcs_wrapper   = nullptr;
    return UD_ErrorNone;
}

namespace {

// The walks below take the tree to be in pre-order: a node with L levels is followed by the
// 2^(L-1) - 1 nodes of its first half, then by its second half. Five levels give 2^5 - 1 = 31
// nodes.
const uint32_t kMiniGopTreeNodes = 31;

uint32_t subtree_size(uint32_t levels) { return (1u << levels) - 1; }

} // namespace

extern "C" uint32_t build_mini_gop_list(uint32_t count, uint32_t levels, uint8_t last_is_idr, uint8_t random_access,
                                        uint32_t intra_count, uint32_t idr_count,
                                        MiniGop list[MINI_GOP_MAX_COUNT]) {
    uint32_t n_gops = 0;
    if (count == 0)
        return 0;
    list[0] = {0, count - 1, count, intra_count, idr_count, levels};
    // A lone non-intra random-access picture goes on to the tree, where no node fits it, and
    // leaves with at most one level instead of the full hierarchy.
    if (levels == 1 || !(count > 1 || (intra_count == 0 && random_access)))
        return 1;
    uint8_t split[kMiniGopTreeNodes];
    for (uint32_t i = 0; i < kMiniGopTreeNodes; ++i) split[i] = get_mini_gop_entry(i)->hierarchical_levels > 1;
    const bool e = last_is_idr != 0;
    if (count > 32 || (count == 32 && !e)) {
        split[0] = 0;
    } else {
        // Descend towards the node where the pictures end, closing the full halves before it.
        uint32_t node = 0, m = count;
        // With 20 pictures and no final IDR, the root's first half (0..15) is closed and m falls
        // to 4. Node 16 leads to node 17, where m equals half, so node 18 (16..19) is closed too.
        // A final IDR goes down into node 18 instead, giving 16, 2 and 2 pictures.
        while (get_mini_gop_entry(node)->hierarchical_levels > 1 && split[node]) {
            const MiniGopEntry *t    = get_mini_gop_entry(node);
            const uint32_t      size = t->length, half = size / 2;
            if (!(m < size || (m == size && e)))
                break;
            const uint32_t first = node + 1, second = node + 1 + subtree_size(t->hierarchical_levels - 1u);
            if (m > half || (m == half && !e)) {
                split[first] = 0;
                node         = second;
                m -= half;
            } else {
                node = first;
            }
        }
    }
    for (uint32_t i = 0; i < kMiniGopTreeNodes;) {
        const MiniGopEntry &t = *get_mini_gop_entry(i);
        // A closed node is listed if it ends inside the buffer, and its subtree is then skipped;
        // an open node passes on to its first child at i + 1.
        if (!split[i] && t.end_index < count && n_gops < MINI_GOP_MAX_COUNT)
            list[n_gops++] = {t.start_index, t.end_index, t.length, 0, 0, t.hierarchical_levels};
        i += split[i] ? 1 : subtree_size(t.hierarchical_levels);
    }
    if (n_gops == 0) {
        list[n_gops++] = {0, count - 1, count, 0, 0, levels < 1 ? levels : 1};
    } else if (list[n_gops - 1].end_index < count - 1 && n_gops < MINI_GOP_MAX_COUNT) {
        // Pictures past the last whole node form a one-level tail: 19 pictures give 0..15, 16..17
        // and the tail 18..18.
        const uint32_t end = list[n_gops - 1].end_index;
        list[n_gops++]     = {end + 1, count - 1, count - end - 1, 0, 0, 1};
    }
    list[n_gops - 1].intra_count = intra_count;
    list[n_gops - 1].idr_count   = idr_count;
    return n_gops;
}

extern "C" uint32_t mini_gop_position(const PredictionStructure *ps, uint32_t j) {
    // With init_pic_index 0 and a period and entry count of 8, j = 0 gives 1 and j = 7 gives 8,
    // which wraps to 0. One subtraction is enough for j below the period.
    const uint32_t p = ps->init_pic_index + j + 1;
    return p >= ps->entry_count ? p - ps->pred_struct_period : p;
}

extern "C" void assign_mini_gop_decode_orders(const PredictionStructure *ps, const MiniGop *gop,
                                              uint8_t random_access, uint8_t has_idr, uint64_t *base,
                                              uint64_t *counter, uint64_t *decode_orders) {
    const bool sequential = has_idr || gop->length != ps->pred_struct_period || !random_access;
    for (uint32_t j = 0; j < gop->length; ++j) {
        const uint64_t seq = (*counter)++;
        decode_orders[j]   = sequential ? seq : *base + ps->entries[mini_gop_position(ps, j)]->decode_order;
    }
    *base += gop->length;
}

namespace {

int64_t abs64(int64_t v) { return v < 0 ? -v : v; }

} // namespace

extern "C" uint8_t detect_scene_change(const uint32_t *const *prev_hist, const uint32_t *const *cur_hist,
                                       const uint64_t *prev_means, const uint64_t *cur_means,
                                       const uint64_t *next_means, uint32_t columns, uint32_t rows, uint32_t width,
                                       uint32_t height, uint32_t *running_diff, uint8_t *reinit) {
    const uint32_t region_w = width / columns, region_h = height / rows;
    uint32_t       transitions = 0, scene_changes = 0;
    for (uint32_t ri = 0; ri < rows; ++ri) {
        const uint32_t h = ri == rows - 1 ? height - ri * region_h : region_h;
        for (uint32_t rj = 0; rj < columns; ++rj) {
            const uint32_t w   = rj == columns - 1 ? width - rj * region_w : region_w;
            const uint32_t idx = ri * columns + rj;
            // The threshold grows with the region's area in units of 64x64 blocks.
            const int64_t threshold = (int64_t)(((uint64_t)w * h) >> (2 * 6)) * 3000;
            int64_t       d         = 0;
            for (uint32_t b = 0; b < 256; ++b) d += abs64((int64_t)cur_hist[idx][b] - (int64_t)prev_hist[idx][b]);
            // Starting over from d makes delta 0, so this region cannot count as a transition in
            // this picture.
            if (*reinit)
                running_diff[idx] = (uint32_t)d;
            const int64_t r     = running_diff[idx];
            const int64_t delta = abs64(r - d);
            // A difference near its running value, or below half of it, is no transition and moves
            // the average by a quarter: r = 1000 and d = 2000 within the threshold give 1250. A
            // transition leaves the average as it was.
            if (delta <= threshold || d < delta) {
                running_diff[idx] = (uint32_t)((d + 3 * r) >> 2);
                continue;
            }
            ++transitions;
            const int64_t mp = (int64_t)(prev_means[idx] & 0xFFFF), mc = (int64_t)(cur_means[idx] & 0xFFFF),
                          mn = (int64_t)(next_means[idx] & 0xFFFF);
            // Means of 100, 180 and 102 are a flash, as the next picture returns to the previous
            // level; 100, 101 and 102 are alike.
            const bool flash = abs64(mn - mp) < 5 && abs64(mc - mn) >= 5 && abs64(mc - mp) >= 5;
            const bool alike = abs64(mc - mn) < 3 && abs64(mc - mp) < 3;
            if (!flash && !alike)
                ++scene_changes;
        }
    }
    // Half of the regions, rounded up: 16 need 8, and a single one needs 1. Flashes count towards
    // the restart of the running differences, though not towards a scene change.
    const uint32_t needed = (uint32_t)(columns * rows * 50 / 100.0 + 0.5);
    *reinit               = transitions >= needed;
    return scene_changes >= needed;
}

extern "C" void decide_picture_intra_type(uint8_t all_intra, int32_t intra_period_length,
                                          uint32_t intra_refresh_type, uint32_t intra_period_position,
                                          uint8_t scene_change, uint32_t input_pic_type, uint8_t *idr, uint8_t *cra) {
    *idr = *cra = 0;
    if (all_intra) {
        *idr = 1;
        return;
    }
    const bool period_ends = intra_period_length != -1 && intra_period_position == (uint32_t)intra_period_length;
    if (intra_period_length != -1) {
        if (intra_refresh_type == 1)
            *cra = period_ends || scene_change;
        else if (intra_refresh_type == 2)
            *idr = period_ends;
    }
    // Stands outside the period test, so a scene change or a requested key picture gives an IDR
    // even with a period length of -1, whereas a CRA needs a length other than -1.
    if (intra_refresh_type == 2 && (scene_change || input_pic_type == 3))
        *idr = 1;
}

extern "C" uint8_t pre_assignment_buffer_closes(uint32_t intra_count, uint32_t count, uint32_t levels,
                                                uint8_t end_of_sequence, uint8_t low_delay) {
    return intra_count != 0 || count == (1u << levels) || end_of_sequence || low_delay;
}

extern "C" uint8_t is_delayed_intra(const PictureParentControlSet *p) {
    const UdRyxAv1EncConfiguration &c = p->scs->static_config;
    if (!(p->idr_flag || p->cra_flag) || c.pred_structure != 2 /* random access */ || c.intra_period_length == 0 ||
        p->end_of_sequence_flag)
        return 0;
    return p->idr_flag || (p->pred_struct_ptr && p->mini_gop_length < p->pred_struct_ptr->pred_struct_period);
}

extern "C" uint8_t uses_low_delay_fallback(const PictureParentControlSet *p) { return p->uses_ld_fallback; }

extern "C" uint8_t is_non_reference_skip(const PictureParentControlSet *p) {
    return p->scs->first_pass_light && !p->is_reference && !p->first_in_mini_gop;
}

namespace {

const uint32_t kRaStructure = 2;

} // namespace

namespace ryx {

// Step 7.
uint32_t position_in_mini_gop(const SequenceControlSet *scs, const PictureParentControlSet *p, uint32_t buffer_index,
                              const MiniGop &g) {
    if (p->pred_structure == kRaStructure)
        return buffer_index - g.start_index;
    const uint64_t d      = p->order_offset;
    const uint32_t period = p->pred_struct_ptr->pred_struct_period;
    if (d == 0)
        return 0;
    // The intra period spans ip + 1 pictures and restarts the position: with ip = 9 and a
    // structure period of 8, offset 11 gives 10 % 10 = 0, while ip = -1 gives 10 % 8 = 2.
    const int32_t ip = scs->static_config.intra_period_length;
    return ip != -1 ? (uint32_t)(((d - 1) % (uint64_t)(ip + 1)) % period) : (uint32_t)((d - 1) % period);
}

} // namespace ryx
