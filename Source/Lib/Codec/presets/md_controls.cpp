/* Expanders of the mode-decision levels into their control records. */
#include <string.h>
#include <atomic>
#include <initializer_list>

#include "presets/md_signals.h"
#include "base/test_seams.h"

namespace {
const uint32_t ONES32 = 0xFFFFFFFFu;
const uint64_t ONES64 = ~(uint64_t)0;
const int32_t  MAX32  = 0x7fffffff;
} // namespace

extern "C" const uint8_t md_cand_class_counts[MD_CAND_CLASS_ROWS][3] = {
    {20, 20, 20}, {18, 18, 18}, {16, 16, 16}, {12, 12, 12}, {10, 10, 10}, {8, 8, 8}, {6, 6, 6}, {4, 5, 5},
    {4, 4, 4},    {3, 4, 4},    {3, 3, 3},    {3, 2, 2},    {3, 1, 1},    {2, 1, 1}, {2, 0, 0}, {0, 0, 0}};

extern "C" void set_nsq_controls(MdControls *c, uint8_t level, uint8_t qp_scaling, uint32_t qp, uint8_t pd0) {
    static const uint32_t rows[19][11] = {
        {105, 115, 0, 0, 0, 0, 0, 0, 0, 0, 0},      {105, 115, 0, 150, 3, 0, 0, 10, 0, 0, 0},
        {105, 115, 0, 100, 3, 0, 0, 10, 0, 0, 1},   {100, 115, 0, 100, 3, 0, 0, 10, 80, 0, 1},
        {100, 110, 0, 100, 5, 0, 0, 10, 80, 0, 1},  {100, 100, 0, 100, 5, 0, 0, 10, 80, 0, 1},
        {95, 100, 0, 80, 5, 0, 0, 10, 80, 0, 1},    {95, 100, 0, 80, 5, 30, 20, 10, 80, 0, 1},
        {95, 100, 0, 80, 5, 40, 30, 10, 60, 0, 1},  {95, 100, 0, 60, 10, 40, 30, 10, 60, 0, 1},
        {95, 100, 0, 60, 10, 50, 30, 10, 40, 0, 1}, {95, 100, 0, 60, 10, 50, 30, 10, 20, 0, 1},
        {95, 100, 0, 60, 10, 60, 40, 10, 20, 0, 1}, {95, 100, 5, 50, 10, 60, 40, 10, 20, 0, 1},
        {90, 75, 20, 40, 20, 60, 50, 10, 15, 0, 1}, {90, 75, 50, 40, 20, 70, 60, 10, 15, 0, 1},
        {90, 75, 50, 40, 20, 70, 60, 15, 10, 1, 1}, {90, 75, 75, 40, 20, 80, 70, 15, 5, 1, 1},
        {90, 75, 80, 35, 20, 85, 70, 15, 5, 1, 1}};
    NsqControls &n = c->nsq;
    if (level == 0 || level > 19) {
        n.enabled = 0;
        n.n[0] = n.n[1] = ONES32;
        for (int i = 2; i < 9; ++i) n.n[i] = 0;
        n.exit_level = n.tighten = 0;
    } else {
        n.enabled = 1;
        for (int i = 0; i < 9; ++i) n.n[i] = rows[level - 1][i];
        n.exit_level = (uint8_t)rows[level - 1][9];
        n.tighten    = (uint8_t)rows[level - 1][10];
    }
    n.n[8]             = qp_scale_threshold(qp_scaling, qp, n.n[8]);
    n.n[3]             = qp_scale_threshold(qp_scaling, qp, n.n[3]);
    const uint32_t s   = qp_scale_threshold(qp_scaling, qp, 5);
    n.n[2]             = n.n[2] > s ? n.n[2] - s : 0;
    if (pd0) {
        static const uint32_t pd0_values[9] = {90, 90, 0, 60, 10, 60, 60, 10, 10};
        memcpy(n.n, pd0_values, sizeof(n.n));
        n.exit_level = n.tighten = 0;
    }
    set_nsq_exit_controls(c, n.exit_level);
}

extern "C" void set_nsq_exit_controls(MdControls *c, uint8_t level) {
    static const NsqExitControls rows[4] = {{0, {0, 0}}, {1, {1000, 100}}, {1, {250, 25}}, {1, {150, 15}}};
    if (level < 4)
        c->nsq_exit = rows[level];
}

extern "C" uint8_t set_md_candidate_count_controls(MdControls *c, uint8_t level) {
    static const uint8_t row_of_level[11] = {0, 0, 1, 3, 6, 9, 10, 13, 14, 15, 15};
    const uint8_t        row              = level <= 10 ? row_of_level[level] : 0;
    if (!c)
        return row;
    CandCountControls &k = c->cand_count;
    // A, B, C, D, E, F, G, H, I, J, K, L, M; a B, D or F of 255 is not written.
    static const struct {
        uint64_t a;
        uint8_t  b;
        uint64_t cc;
        uint8_t  d;
        uint64_t e;
        uint8_t  f;
        uint64_t g, h;
        uint16_t i;
        uint64_t j;
        uint16_t k0, k1;
        uint64_t l;
        uint8_t  m_flag, m_th, mode;
    } rows[11] = {
        {ONES64, 255, ONES64, 255, ONES64, 255, ONES64, ONES64, 0, ONES64, 0, 0, ONES64, 0, 255, 1},
        {ONES64, 255, 25, 4, 25, 4, ONES64, ONES64, 0, 50, 0, 0, 50, 0, 255, 2},
        {ONES64, 255, 25, 4, 25, 8, 1200, 500, 0, 30, 0, 0, 30, 0, 255, 2},
        {500, 3, 25, 8, 20, 12, 1200, 300, 0, 20, 0, 0, 15, 0, 255, 2},
        {300, 4, 25, 10, 15, 16, 1200, 300, 0, 20, 0, 0, 15, 0, 255, 2},
        {300, 4, 25, 10, 15, 16, 1200, 300, 2, 20, 0, 0, 15, 0, 255, 1},
        {200, 16, 10, 10, 5, 16, 1200, 300, 3, 15, 1, 5, 15, 0, 4, 1},
        {200, 16, 10, 10, 5, 16, 300, 300, 3, 3, 1, 5, 3, 1, 4, 1},
        {200, 16, 10, 10, 5, 16, 100, 100, 3, 1, 1, 5, 1, 1, 4, 1},
        {150, 16, 5, 10, 5, 16, 1, 1, 3, 1, 1, 5, 1, 1, 4, 1},
        {75, 16, 0, 10, 0, 16, 1, 1, 3, 1, 1, 5, 1, 1, 4, 1}};
    if (level <= 10) {
        const auto &r = rows[level];
        k.a           = r.a;
        if (r.b != 255)
            k.b = r.b;
        k.c = r.cc;
        if (r.d != 255)
            k.d = r.d;
        k.e = r.e;
        if (r.f != 255)
            k.f = r.f;
        k.g      = r.g;
        k.h      = r.h;
        k.i      = r.i;
        k.j      = r.j;
        k.k[0]   = r.k0;
        k.k[1]   = r.k1;
        k.l      = r.l;
        k.m_flag = r.m_flag;
        k.m_th   = r.m_th;
        k.mode   = r.mode;
    } else {
        k.mode = 0;
    }
    memcpy(k.class_counts, md_cand_class_counts[row], sizeof(k.class_counts));
    c->cand_class_row = row;
    return row;
}

extern "C" uint8_t set_md_extra_candidates_controls(MdControls *c, uint8_t level) {
    static const struct {
        ExtraCandControls ctrls;
        uint8_t           result;
    } rows[6] = {{{0, 0, 0, 0, 0}, 2},     {{1, 0, 0, 0, 16}, 0},  {{1, 1, 0, 0, 8}, 0},
                 {{1, 1, 0, 100, 1}, 0},   {{1, 2, 1, 100, 1}, 0}, {{1, 0, 0, 0, 0}, 1}};
    if (level >= 6)
        return c ? c->extra_cand_result : 2;
    if (c) {
        // Level 5 sets the enabled flag only: the rest is a fresh context's
        // (0), not what the thread's last superblock left.
        c->extra_cand        = rows[level].ctrls;
        c->extra_cand_result = rows[level].result;
    }
    return rows[level].result;
}

extern "C" void set_inter_cand_controls(MdControls *c, uint8_t level, uint8_t rtc, uint8_t top, uint32_t q,
                                        uint32_t v, uint32_t d64, uint8_t x0, uint8_t x1, uint8_t k,
                                        uint8_t one_ref_each_list, uint8_t ref_pruning_flag) {
    if (level > 6)
        return;
    // Levels 0-3 leave v1 (read only with v0 on) and w1 (not read).
    InterCandControls &ic = c->inter_cand;
    const uint8_t      nr = !rtc;
    const uint8_t      f0 = top || (x0 && x1 && k > 35 && v < 500 * q && d64 < 500 * q) ? 2 : 1;
    switch (level) {
    case 0:
    case 1:
        ic.v[0] = 0;
        ic.c[0] = 1, ic.c[1] = 3, ic.c[2] = 3, ic.c[3] = 0;
        ic.flag = 0, ic.w[0] = 0, ic.f[0] = 0, ic.f[1] = level == 1;
        break;
    case 2:
    case 3:
        ic.v[0] = 0;
        ic.c[0] = 1, ic.c[1] = level == 2 ? 3 : 1, ic.c[2] = 3, ic.c[3] = 0;
        ic.flag = nr, ic.w[0] = ic.w[1] = 1, ic.f[0] = level == 3, ic.f[1] = 1;
        break;
    default:
        ic.v[0] = 8, ic.v[1] = 64;
        ic.c[0] = 1, ic.c[1] = level == 6 ? 0 : 1, ic.c[2] = 1, ic.c[3] = level >= 5;
        ic.flag = nr, ic.w[0] = ic.w[1] = 1, ic.f[0] = level == 4 ? 1 : f0, ic.f[1] = 1;
        break;
    }
    if (!(one_ref_each_list && ref_pruning_flag))
        ic.c[3] = 0;
}

extern "C" void set_txt_controls(MdControls *c, uint8_t level) {
    static const TxtControls rows[11] = {
        {0, {1, 1, 1}, 1, 0, {0, 0}, {0, 0}},     {1, {6, 6, 6}, 6, 0, {0, 0}, {0, 0}},
        {1, {6, 6, 6}, 6, 0, {20, 20}, {250, 1}}, {1, {6, 6, 6}, 6, 0, {15, 15}, {250, 1}},
        {1, {6, 6, 6}, 6, 0, {10, 10}, {250, 1}}, {1, {6, 6, 6}, 6, 0, {10, 5}, {100, 1}},
        {1, {6, 5, 6}, 6, 0, {10, 5}, {100, 1}},  {1, {5, 5, 6}, 6, 0, {10, 5}, {100, 1}},
        {1, {4, 3, 5}, 4, 0, {10, 5}, {100, 1}},  {1, {3, 2, 4}, 3, 0, {10, 5}, {65, 1}},
        {1, {2, 1, 3}, 2, 0, {10, 5}, {50, 1}}};
    if (level < 11)
        c->txt = rows[level];
}

extern "C" void set_chroma_controls(MdControls *c, uint8_t level) {
    static const ChromaControls rows[4] = {{0, 0, 0, 0}, {15, 1, 1, 0}, {1, 1, 1, 0}, {1, 1, 1, 25}};
    if (level < 4)
        c->chroma = rows[level];
}

extern "C" void set_interp_filter_controls(MdControls *c, uint8_t level) {
    if (level > 5)
        return;
    c->interp_filter = InterpFilterControls{level < 4 ? level : 4u, (uint8_t)(level == 5), (uint8_t)(level == 5)};
}

extern "C" void set_full_loop_controls(MdControls *c, uint8_t level) {
    // Per-thread record: level 0 leaves the value as a fresh context has it.
    if (level == 0)
        c->full_loop = FullLoopControls{};
    else if (level <= 2)
        c->full_loop = FullLoopControls{1, (uint8_t)(level == 1 ? 2 : 1)};
}

extern "C" void set_warped_controls(MdControls *c, uint8_t level) {
    // enabled, nearest_near, refine_iterations, refine_8_neighbours, w4, w5 (no level sets it), w6, w7,
    // min_shear, max_shear, refine_level
    static const WarpedControls rows[4] = {{1, 1, 16, 1, 0, 0, 0, 0, 255, 255, 0},
                                           {1, 1, 8, 0, 1, 0, 0, 0, 255, 255, 1},
                                           {1, 1, 8, 0, 1, 0, 0, 4, 255, 255, 1},
                                           {1, 0, 0, 0, 1, 0, 0, 0, 255, 255, 0}};
    if (level > 4)
        return;
    // Per-thread record: level 0 takes a fresh context's values, not the
    // thread's last superblock's.
    c->warped = level ? rows[level - 1] : WarpedControls{};
}

extern "C" void set_inter_controls_c(MdControls *c, uint8_t level) {
    static const InterControlsC rows[4] = {{1, 1, 0, 255}, {1, 0, 0, 255}, {1, 0, 1, 255}, {1, 0, 1, 20}};
    // Level 0 turns the bipred 3x3 search off; its other fields are read only by it.
    if (level == 0)
        c->inter_c.bipred_3x3 = 0;
    else if (level <= 4)
        c->inter_c = rows[level - 1];
}

extern "C" void set_compound_controls(MdControls *c, uint8_t level) {
    // type_count, type_search_by_source, masked_similarity, mv_limit, neighbour_restriction, c1,
    // skip_distance_for_index0
    static const CompoundControls rows[4] = {{4, {1, 1, 1, 1, 1, 1, 1}, 0, 0, 0, 1, 0},
                                             {4, {1, 1, 1, 1, 0, 0, 1}, 1, 0, 0, 0, 0},
                                             {4, {1, 0, 1, 1, 0, 0, 1}, 1, 0, 1, 0, 1},
                                             {4, {1, 0, 1, 1, 0, 0, 1}, 4, 32, 1, 0, 1}};
    if (level == 0) {
        // One type, every type search off; what level 0 does not name (the
        // MV limit, the neighbour and distance flags, the masked search's
        // similarity) is a fresh context's, not the thread's last
        // superblock's: the pass controls read them all.
        c->compound            = CompoundControls{};
        c->compound.type_count = 1;
    } else if (level <= 4) {
        c->compound = rows[level - 1];
    }
}

extern "C" void set_ref_pruning_controls(MdControls *c, uint8_t level) {
    RefPruningControls &r = c->ref_pruning;
    if (level > 8)
        return;
    // Per-thread record: thresholds a level leaves unset take a fresh
    // context's values (0), not what the thread's last superblock set.
    r = RefPruningControls{};
    if (level == 0)
        return;
    r.enabled = 1;
    memset(r.keep_index0_by_kind, 1, sizeof(r.keep_index0_by_kind));
    // Thresholds by injection kind; a negative entry is left as fresh.
    const int64_t K = -1, O = ONES32;
    int64_t       t[11];
    switch (level) {
    case 1:
    case 2: {
        const int64_t v[11] = {O, K, O, O, O, level == 2 ? 150 : O, O, K, O, O, O};
        memcpy(t, v, sizeof(t));
        r.far_penalty = 0, r.near_factor = 0;
        break;
    }
    case 3: {
        const int64_t v[11] = {30, 30, 30, O, O, 60, O, K, O, 30, 30};
        memcpy(t, v, sizeof(t));
        r.far_penalty = 0, r.near_factor = 0;
        break;
    }
    case 4: {
        const int64_t v[11] = {30, 30, 30, 30, 30, 30, O, K, O, 30, 30};
        memcpy(t, v, sizeof(t));
        r.far_penalty = 20, r.near_factor = 1;
        break;
    }
    case 5:
    case 6:
    case 7: {
        const int64_t x = level == 7 ? 10 : 30;
        const int64_t v[11] = {x, K, x, x, x, x, O, K, level == 7 ? 10 : O, x, 0};
        memcpy(t, v, sizeof(t));
        r.far_penalty = 20, r.near_factor = 1;
        break;
    }
    default: {
        const int64_t v[11] = {0, K, 0, 0, 0, 0, O, 0, 0, 0, 0};
        memcpy(t, v, sizeof(t));
        r.far_penalty = 20, r.near_factor = 1;
        break;
    }
    }
    for (int i = 0; i < 11; ++i)
        if (t[i] >= 0)
            r.threshold_by_kind[i] = (uint32_t)t[i];
}

extern "C" void set_spatial_sse_level(MdControls *c, uint8_t level) {
    static const uint8_t stage[4] = {3, 0, 1, 2};
    if (level < 4)
        c->spatial_sse_stage = stage[level];
}

extern "C" void set_rdoq_controls(MdControls *c, uint8_t level, uint8_t rtc) {
    static const struct {
        uint8_t  y[4];
        uint32_t th;
    } rows[5] = {{{0, 0, 0, 255}, 255}, {{0, 1, 0, 255}, 255}, {{0, 1, 1, 255}, 255}, {{0, 1, 1, 255}, 30},
                 {{0, 1, 1, 85}, 0}};
    MdRdoqControls &r = c->rdoq;
    if (level == 0) {
        // The quantizer controls take the trims and switches whatever the
        // enabled flag says: off is a fresh context's record, not the one
        // the thread's last pass left.
        r = MdRdoqControls{};
        return;
    }
    if (level > 5)
        return;
    r.enabled = 1;
    r.zero    = 0;
    r.rtc     = rtc;
    r.x[0] = 0, r.x[1] = 1, r.x[2] = 1, r.x[3] = 255;
    memcpy(r.y, rows[level - 1].y, sizeof(r.y));
    r.th = rows[level - 1].th;
}

extern "C" void set_md_exit_thresholds(MdControls *c, uint8_t level) {
    static const MdExitThresholds rows[3] = {{{0, 0}}, {{50, 0}}, {{50, 900}}};
    if (level < 3)
        c->exit_th = rows[level];
}

extern "C" void set_obmc_controls(MdControls *c, uint8_t level) {
    // level, max_side, refine_max_side, refine_level, injection_off, refine_iterations, refine_8_neighbours
    static const ObmcControls rows[6] = {{1, 128, 128, 0, 0, 16, 1}, {1, 64, 128, 1, 0, 16, 1},
                                         {1, 32, 128, 1, 0, 8, 0},   {1, 32, 128, 1, 1, 16, 1},
                                         {1, 32, 32, 4, 1, 8, 0},    {1, 16, 16, 4, 1, 8, 0}};
    // Levels 7 and 8 keep OBMC out of mode decision while the frame allows it.
    if (level == 0 || level == 7 || level == 8)
        c->obmc.level = 0;
    else if (level <= 6)
        c->obmc = rows[level - 1];
}

extern "C" void set_inter_intra_controls(MdControls *c, uint8_t level) {
    // level, wedge_level_square, wedge_level_nsq, model
    static const InterIntraControls rows[3] = {{0, 0, 0, 0}, {1, 1, 1, 1}, {1, 0, 0, 2}};
    if (level < 3)
        c->inter_intra = rows[level];
}

extern "C" void set_txs_controls(MdControls *c, uint8_t level) {
    // enabled, min_coeff_count, depth limits (intra square, intra NSQ, inter square, inter NSQ),
    // transform-type group reductions at depths 1 and 2, depth_exit_percent
    static const TxsControls rows[5] = {{0, 0, 0, 0, 0, 0, 0, 0, 0},
                                        {1, 1, 2, 2, 2, 2, 0, 0, 0},
                                        {1, 1, 2, 2, 1, 1, 0, 0, 0},
                                        {1, 1, 1, 0, 1, 0, 3, 3, 0},
                                        {1, 2, 1, 1, 0, 0, 4, 4, 100}};
    if (level < 5)
        c->txs = rows[level];
}

extern "C" void set_filter_intra_controls(MdControls *c, uint8_t level) {
    static const FilterIntraControls rows[3] = {{0, 0}, {1, 4}, {1, 0}};
    if (level < 3)
        c->filter_intra = rows[level];
}

extern "C" void set_coeff_shape_level(MdControls *c, uint8_t level) {
    static const int32_t shape[4] = {3, 0, 1, 2};
    if (level < 4)
        c->coeff_shape = shape[level];
}

extern "C" void set_md_search_controls_a(MdControls *c, uint8_t level) {
    if (level == 0)
        c->search_a_enabled = 0;
}

extern "C" void set_md_search_controls_b(MdControls *c, uint8_t level) {
    // Level 0 is a fresh context's record (the window and flags too).
    if (level == 0)
        c->search_b = MdSearchControlsB{};
    else if (level == 2)
        c->search_b = MdSearchControlsB{1, 1, 16, 8, 1};
}

extern "C" void set_md_search_controls_c(MdControls *c, uint8_t level) {
    const uint32_t    H = 0x80000000u, M = (uint32_t)MAX32;
    // enabled, dist_type, sign_threshold (H off), mvp_distance, mvp_worse_percent, result_distance,
    // result_worse_percent, window_width, window_height, sad_loop, qp_scaling
    static const MdSearchControlsC rows[5] = {{1, 1, H, M, H, M, H, 9, 9, 0, 0},
                                 {1, 1, H, M, H, M, H, 9, 9, 0, 1},
                                 {1, 1, H, M, 16, 50, H, 9, 7, 0, 1},
                                 {1, 0, H, 25, 16, 50, 32, 7, 5, 1, 1},
                                 {1, 0, 64, 25, 16, 50, 32, 7, 5, 1, 1}};
    if (level == 0)
        c->search_c = MdSearchControlsC{};
    else if (level <= 5)
        c->search_c = rows[level - 1];
}

extern "C" void set_subpel_controls(MdControls *c, uint8_t level, uint8_t rtc) {
    if (level > 10)
        return;
    // Level 0 turns the search off; the rest of its record is a fresh
    // context's, not the thread's last pass's.
    if (level == 0) {
        c->subpel = SubpelControls{};
        return;
    }
    // The rows without real time; real time keeps the stop percentage at
    // levels 8 and 9 at max and the zero-MV early out of level 9 off. Static
    // rows: a copied record carries no stray padding.
    const int32_t               m = -25;
    const uint32_t              M = (uint32_t)MAX32;
    static const SubpelControls rows[10] = {
        {{1, 3, 0, 0}, {2, 0}, 0, MAX32, {0, 0, 0, 0}, {M, 0}},
        {{1, 2, 0, 0}, {2, 0}, 0, MAX32, {0, 0, 4, 18}, {32, 0}},
        {{1, 2, 0, 0}, {2, 0}, 0, MAX32, {0, 0, 4, 18}, {32, 104}},
        {{1, 2, 0, 1}, {2, 0}, 0, MAX32, {0, 0, 4, 18}, {32, 104}},
        {{1, 2, 0, 1}, {2, 0}, 0, MAX32, {0, 0, 4, 18}, {32, 110}},
        {{1, 2, 1, 1}, {1, 0}, 0, MAX32, {3, 0, 4, 12}, {32, 110}},
        {{1, 2, 1, 1}, {1, 50}, 2, MAX32, {3, 0, 4, 12}, {32, 110}},
        {{1, 2, 1, 1}, {1, 100}, 2, m, {4, 0, 4, 12}, {32, 110}},
        {{1, 2, 1, 1}, {1, 100}, 2, m, {4, 1, 4, 12}, {32, 110}},
        {{1, 2, 2, 1}, {1, 100}, 2, -25, {4, 1, 4, 12}, {32, 110}}};
    c->subpel = rows[level - 1];
    if (rtc && (level == 8 || level == 9))
        c->subpel.d = MAX32;
    if (rtc && level == 9)
        c->subpel.e[1] = 0;
}

extern "C" void set_subpel_refine_controls(MdControls *c, uint8_t level) {
    SubpelRefineControls &r = c->subpel_refine;
    if (level > 2)
        return;
    // Per-thread record: level 0's dashes and level 1's g1 (the full-pel
    // bias) are a fresh context's, not what the thread's last pass set.
    r = SubpelRefineControls{};
    if (level == 0)
        return;
    r.a[0] = 1, r.a[1] = 3, r.a[2] = 0, r.a[3] = level == 2;
    r.b = 2, r.c = 0, r.d = MAX32, r.e = 0, r.f = 0, r.g[0] = 0;
    if (level == 2)
        r.g[1] = 104;
}

extern "C" void set_residual_shortcut_controls(MdControls *c, uint8_t level) {
    static const ResidualShortcutControls rows[5] = {
        {{0, 0, 0, 8, 2}}, {{1, 1, 1, 0, 1}}, {{1, 0, 1, 0, 2}}, {{1, 0, 2, 0, 2}}, {{0, 0, 2, 0, 2}}};
    if (level < 5)
        c->residual_shortcut = rows[level];
}

extern "C" void set_intra_controls(MdControls *c, uint8_t level, uint8_t edge_variant) {
    static const uint8_t rows[8][3] = {{0, 0, 0},  {1, 12, 1}, {1, 12, 2}, {1, 12, 2},
                                       {1, 11, 3}, {1, 9, 4},  {1, 9, 4},  {1, 0, 0}};
    static const uint8_t edges[3][3] = {{255, 255, 255}, {25, 25, 25}, {20, 10, 5}};
    if (level < 8) {
        c->intra.enabled     = rows[level][0];
        c->intra.class_limit = rows[level][1];
        c->intra.mode        = rows[level][2];
    }
    if (edge_variant < 3)
        memcpy(c->intra.edge, edges[edge_variant], 3);
}

extern "C" void set_cand_elimination_controls(MdControls *c, uint8_t level) {
    CandEliminationControls &e = c->cand_elimination;
    // The thresholds a level leaves are kept: no pass reads this record yet.
    if (level == 0) {
        e.a = 0;
    } else if (level == 1) {
        e.a = 100;
        e.th[0] = 50, e.th[1] = 10, e.th[2] = 10, e.th[3] = 50;
    } else if (level == 2) {
        e.a     = 255;
        e.th[4] = 0;
    }
}

extern "C" int32_t set_stage_skip_controls(MdControls *c, uint8_t level) {
    static const StageSkipControls rows[3] = {{{0, 0}}, {{1, 5}}, {{2, 5}}};
    if (level < 3)
        c->stage_skip = rows[level];
    c->stage_skip_result = -(int32_t)level;
    return c->stage_skip_result;
}

extern "C" void set_split_similarity_controls(MdControls *c, uint8_t level) {
    static const SplitSimilarityControls rows[3] = {{0, 0, {0, 0}}, {1, 16, {250, 15}}, {1, 16, {250, 25}}};
    if (level < 3)
        c->split_similarity = rows[level];
}

extern "C" void set_depth_refine_controls(MdControls *c, uint8_t level) {
    DepthRefineControls &d = c->depth_refine;
    if (level == 0) {
        d.mode = DEPTH_REFINE_OFF;
        return;
    }
    if (level == 9) {
        d.mode = DEPTH_REFINE_PD0_ONLY;
        return;
    }
    if (level > 9)
        return;
    static const struct {
        uint8_t  r[4];
        uint16_t a;
        uint32_t t[2];
        uint8_t  u0;
        uint32_t z;
    } rows[8] = {{{200, 0, 200, 0}, 10, {0, 0}, 0, 2},       {{1, 0, 90, 0}, 10, {10, 10}, 0, 2},
                 {{1, 0, 60, 0}, 10, {10, 10}, 0, 2},        {{1, 0, 30, 0}, 10, {10, 10}, 0, 2},
                 {{30, 255, 30, 255}, 10, {10, 10}, 2, 2},   {{15, 255, 15, 255}, 10, {20, 10}, 1, 2},
                 {{15, 255, 15, 255}, 0, {20, 5}, 1, 2},     {{10, 255, 10, 255}, 0, {25, 5}, 1, 0}};
    const auto &r = rows[level - 1];
    // The record belongs to the thread's context: what only the levels from
    // 7 on set (the bands, the reference block-size rule) is off below, not
    // left as the thread's last superblock at such a level set it.
    d             = DepthRefineControls{};
    d.mode        = DEPTH_REFINE_ON;
    memcpy(d.r, r.r, 4);
    d.a    = r.a;
    d.q[0] = 1;
    d.q[1] = level >= 7;
    if (level >= 7) {
        d.q[2] = 144, d.q[3] = 1;
        d.b         = 4;
        d.limits[0] = d.limits[1] = MAX32;
        d.v[0] = 10, d.v[1] = 5;
        d.u[1] = 1;
    }
    d.t[0] = r.t[0], d.t[1] = r.t[1];
    d.u[0] = r.u0;
    d.flag = 1;
    d.z    = r.z;
}

extern "C" void set_lpd0_controls(MdControls *c, uint8_t level, uint8_t hbd) {
    Lpd0Controls &l = c->lpd0;
    if (level > 8)
        return;
    uint8_t *k = l.k; // k[0] is k1
    switch (level) {
    case 0: l.mode = -1; break;
    case 1: l.mode = 0, k[0] = 0; break;
    case 2: l.mode = 1, k[0] = k[1] = 0; break;
    case 3: l.mode = 2, k[0] = k[1] = k[2] = 0; break;
    case 4:
        l.mode = 3, k[0] = k[1] = k[2] = 0, k[3] = 1, k[6] = 2;
        l.x[0] = 250000, l.y[0] = 0x4000, l.z[0] = 3;
        break;
    case 5:
        l.mode = 4, k[0] = k[1] = k[2] = 0, k[3] = 1, k[4] = 1, k[6] = 2, k[7] = 1;
        l.x[0] = 250000, l.x[1] = 125000, l.y[0] = l.y[1] = 0x4000, l.z[0] = 3, l.z[1] = 2;
        break;
    case 6:
        l.mode = 4, k[0] = k[1] = k[2] = k[3] = 0, k[4] = 1, k[7] = 0;
        l.x[1] = 500000, l.y[1] = 0x4000, l.z[1] = 2;
        break;
    default:
        l.mode = 5, k[0] = k[1] = k[2] = k[3] = 0, k[4] = k[5] = 1, k[7] = 0, k[8] = level == 7 ? 1 : 2;
        l.x[1] = 1000000, l.x[2] = 250000, l.y[1] = ONES32, l.y[2] = 0x4000, l.z[1] = 0xFFFF, l.z[2] = 2;
        break;
    }
    if (hbd)
        l.mode = -1;
}

extern "C" void set_lpd1_controls(MdControls *c, uint8_t level) {
    Lpd1Controls &l = c->lpd1;
    if (level > 7)
        return;
    uint8_t *b = l.bytes; // b[0] is byte 1
    auto set_n = [](uint32_t *dst, std::initializer_list<uint32_t> v) {
        uint32_t i = 0;
        for (uint32_t x : v) dst[i++] = x;
    };
    auto set_n16 = [](uint16_t *dst, std::initializer_list<uint16_t> v) {
        uint32_t i = 0;
        for (uint16_t x : v) dst[i++] = x;
    };
    switch (level) {
    case 0: l.mode = -1; break;
    case 1:
    case 2:
        l.mode = 0, b[0] = b[6] = 1;
        l.a[0] = 25, l.b[0] = 26000, l.c[0] = level == 1 ? 0 : 16, l.d[0] = 300, l.e[0] = 31250, l.f[0] = 1024;
        l.g[0] = 1;
        break;
    case 3:
        l.mode = 0, b[0] = 1, b[6] = 0;
        l.a[0] = 35, l.b[0] = 56000, l.c[0] = 16, l.d[0] = 900, l.e[0] = 93750, l.f[0] = 0x4000, l.g[0] = 3;
        break;
    case 4:
        l.mode = 1, b[0] = b[1] = 1, b[6] = 0, b[7] = 1;
        set_n(l.a, {4096, 512}), set_n(l.b, {262000, 68500}), set_n(l.c, {32, 32});
        set_n16(l.d, {2048, 1600}), set_n(l.e, {500000, 62500}), set_n(l.f, {0x4000, 0x4000});
        set_n16(l.g, {3, 3});
        break;
    case 5:
        l.mode = 3, b[0] = b[1] = b[2] = b[3] = 1, b[6] = b[7] = b[8] = 0, b[9] = 1;
        set_n(l.a, {0x40000, 0x10000, 0x10000, 0x10000}), set_n(l.b, {4102000, 2054000, 2054000, 2054000});
        set_n(l.c, {512, 256, 164, 128}), set_n16(l.d, {0x8000, 0x4000, 0x4000, 0x4000});
        set_n(l.e, {ONES32, ONES32, ONES32}), set_n(l.f, {0x1c000, 0x18000, 0x18000, 0x18000});
        set_n16(l.g, {5, 5, 5, 5});
        break;
    case 6:
        l.mode = 4, b[0] = b[1] = b[2] = b[3] = b[4] = 1, b[6] = b[7] = b[8] = b[9] = 0, b[10] = 1;
        set_n(l.a, {0x40000, 0x40000, 0x40000, 0x40000, 4096});
        set_n(l.b, {4102000, 4102000, 4102000, 4102000, 518000});
        set_n(l.c, {512, 512, 256, 164, 128}), set_n16(l.d, {0x8000, 0x8000, 0x8000, 0x8000, 2048});
        set_n(l.e, {ONES32, ONES32, ONES32}), l.e[4] = ONES32;
        set_n(l.f, {0x1c000, 0x1c000, 0x1c000, 0x1c000, 0x8000}), set_n16(l.g, {5, 5, 5, 5, 3});
        break;
    default:
        l.mode = 5, b[0] = b[1] = b[2] = b[3] = b[4] = b[5] = 1, b[6] = b[7] = b[8] = b[9] = 0, b[10] = b[11] = 1;
        set_n(l.a, {0x40000, 0x40000, 0x40000, 0x40000, 0x10000, 0x10000});
        set_n(l.b, {4102000, 4102000, 4102000, 4102000, 2054000, 2054000});
        set_n(l.c, {256, 128, 96, 96, 64, 64}), set_n16(l.d, {0x8000, 0x8000, 0x8000, 0x8000, 0x4000, 0x4000});
        set_n(l.e, {ONES32, ONES32, ONES32}), l.e[4] = ONES32;
        set_n(l.f, {ONES32, ONES32, ONES32, ONES32, 0x18000, 0x18000});
        set_n16(l.g, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 5, 5});
        break;
    }
}

extern "C" void set_cfl_controls(FullCostSettings *s, uint8_t level) {
    s->cfl_trial = level != 0;
    s->cfl_reach = level ? (uint8_t)(level - 1) : 0;
}

extern "C" uint8_t cfl_level(int8_t enc_mode) {
    // Measured: 4 to 5 % less rate at equal YUV PSNR at presets 8 and 10 for
    // a few per cent of time; the fastest presets keep their time.
    return enc_mode <= 10 ? 2 : 0;
}

extern "C" void set_full_cost_shortcuts(ModeDecisionContext *ctx, uint8_t level) {
    FullCostSettings &s        = ctx->full_cost;
    s.prev_result_n4           = level != 0;
    s.stage3_n4                = level != 0;
    s.chroma_complexity_switch = level != 0;
    // Fast luma distortion per sample under 10 % of the picture qp / 2.
    ctx->low_distortion_factor = level ? 10 : 0;
}

extern "C" uint8_t full_cost_shortcut_level(int8_t enc_mode) {
    // Measured at preset 8: 0.7 % less rate at equal YUV PSNR; neutral at 10.
    return enc_mode >= 8;
}

namespace {
/* Forced residual subsampling of the tests: threshold (0 = the preset's) and row step. */
std::atomic<uint16_t> g_forced_subsampling{0};
} // namespace

extern "C" void ryx_test_force_residual_subsampling(uint8_t threshold, uint8_t row_step) {
    g_forced_subsampling.store((uint16_t)(threshold | (uint16_t)row_step << 8), std::memory_order_relaxed);
}

extern "C" void set_residual_subsampling_controls(ModeDecisionContext *ctx, uint8_t level) {
    ResidualSubsamplingControls &sub    = ctx->subres_ctrls;
    const uint16_t               forced = g_forced_subsampling.load(std::memory_order_relaxed);
    // Every other row where the two row sets' prediction errors differ by at
    // most the threshold (per cent).
    sub.threshold  = level ? 5 : 0;
    sub.level_step = level ? 1 : 0;
    if (forced & 0xFF) {
        sub.threshold  = (uint8_t)forced;
        sub.level_step = (uint8_t)(forced >> 8);
    }
}

extern "C" uint8_t residual_subsampling_level(int8_t enc_mode) {
    (void)enc_mode;
    return 0;
}

extern "C" uint8_t late_chroma_level(int8_t enc_mode) {
    // Measured: at preset 8 the same stream 4 % sooner; at preset 4 a third
    // less time but 3.9 % more rate at equal YUV PSNR, so slower presets keep
    // the early search.
    return enc_mode >= 7 ? 2 : 0;
}
