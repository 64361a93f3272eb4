/* Per-sequence, per-picture and per-motion-search-task signals of the preset. */
#include <string.h>

#include "presets/enc_mode_config.h"
#include "motion/global_motion.h"
#include "prediction/inter_prediction.h"
#include "picture/reference_object.h"

namespace {

// A bare width and height pair, so that the search tables below can be written as brace lists;
// set_area copies it into the context's MeArea.
struct Area {
    uint16_t w, h;
};

// With hierarchical_levels at 0 a layer-0 picture is both base and top, so callers that treat the
// two as alternatives must test the base layer first.
bool is_top(const PictureParentControlSet *ppcs) { return ppcs->temporal_layer_index == ppcs->hierarchical_levels; }

void set_area(MeArea *a, Area v) {
    a->width  = v.w;
    a->height = v.h;
}

// Scaled by the configured quantizer when the switch is on, then floored.
MeArea scaled_area(MeArea a, uint8_t enabled, uint32_t q, uint16_t floor_w, uint16_t floor_h) {
    // Width and height scale separately and the floor comes last, so it holds whether or not
    // scaling is enabled. With floors 8 and 3, an 8x1 table entry comes out no smaller than 8x3.
    const uint32_t w = qp_scale_threshold(enabled, q, a.width);
    const uint32_t h = qp_scale_threshold(enabled, q, a.height);
    return MeArea{(uint16_t)(w < floor_w ? floor_w : w), (uint16_t)(h < floor_h ? floor_h : h)};
}

// Full-pel search areas (minimum, maximum) by real-time mode, screen content, preset and class.
void me_search_areas(int8_t p, uint8_t r, uint8_t s, uint8_t c, Area *mn, Area *mx) {
    // Rows are sorted by their upper preset and the first match wins. Preset 6 fails the row
    // ending at 5 and takes the one ending at 7: minimum 16x8, maximum 32x16. The 127 row matches
    // whatever int8_t presets remain, so this branch always returns from inside the loop. Keep
    // that row last when editing the table.
    if (!r && !s) {
        static const struct {
            int8_t upto;
            Area   mn, mx;
        } rows[] = {{-1, {64, 64}, {256, 256}}, {1, {56, 56}, {224, 224}}, {3, {16, 16}, {88, 88}},
                    {5, {16, 8}, {48, 32}},     {7, {16, 8}, {32, 16}},     {8, {16, 6}, {24, 12}},
                    {9, {16, 6}, {16, 9}},      {127, {16, 6}, {16, 6}}};
        for (const auto &row : rows)
            if (p <= row.upto) {
                *mn = row.mn, *mx = row.mx;
                return;
            }
    }
    // Same first-match scheme for screen content, with the resolution class playing no part.
    // Preset 2 lands on the row ending at 4, giving 8x8 up to 96x96.
    if (!r && s) {
        static const struct {
            int8_t upto;
            Area   mn, mx;
        } rows[] = {{-1, {40, 40}, {240, 240}}, {0, {32, 32}, {192, 192}}, {1, {16, 16}, {128, 128}},
                    {4, {8, 8}, {96, 96}},      {7, {8, 8}, {64, 64}},      {127, {8, 8}, {16, 16}}};
        for (const auto &row : rows)
            if (p <= row.upto) {
                *mn = row.mn, *mx = row.mx;
                return;
            }
    }
    // Non-real-time pictures have returned by now, so r is set from here on. From class 4 the
    // minimum equals the maximum at presets 8 and 9, which leaves a fixed 24x24 area.
    if (r && s && p < 10) {
        if (p < 8)
            *mn = {32, 32}, *mx = {96, 96};
        else if (c < 4)
            *mn = {16, 16}, *mx = {32, 16};
        else
            *mn = {24, 24}, *mx = {24, 24};
        return;
    }
    // Real time without screen content; screen content from preset 10 as preset 10 without.
    if (p <= 10 || s) {
        // Some entries from preset 11 on have a height of 1. set_me_signals later floors heights
        // at 3, so these rows state a starting point, not the final size.
        if (c < 4)
            *mn = {16, 16}, *mx = {32, 16};
        else
            *mn = {16, 6}, *mx = {16, 9};
    } else if (p == 11) {
        *mn = c < 3 ? Area{8, 3} : Area{8, 1};
        *mx = c < 3 ? Area{16, 9} : c == 3 ? Area{16, 7} : c == 4 ? Area{8, 7} : Area{8, 1};
    } else {
        *mn = *mx = {8, 1};
    }
}

// Hierarchical level-0 total and maximum areas.
void hme_search_areas(int8_t p, uint8_t r, uint8_t s, uint8_t c, Area *total, Area *mx) {
    // The first two preset groups ignore both real time and screen content. Below preset 2 only
    // the resolution class matters: class 5 and up starts at 240x240 instead of 32x32.
    if (p < 2) {
        *total = c > 4 ? Area{240, 240} : Area{32, 32};
        *mx    = c > 4 ? Area{480, 480} : Area{192, 192};
        return;
    }
    if (p <= 4) {
        *total = {32, 32}, *mx = {192, 192};
        return;
    }
    // From preset 5; real time takes the rows two or three presets later.
    const int q = r ? (p <= 6 ? 8 : 9) : p;
    // Real-time presets 5 and 6 use the row of preset 8, and higher ones use the last rows.
    // Real-time preset 5 without screen content therefore gets 16x16 up to 192x192 in every class,
    // while ordinary preset 5 switches to 32x32 from class 5.
    if (q <= 7) {
        *total = !s && c < 5 ? Area{16, 16} : Area{32, 32};
        *mx    = {192, 192};
    } else if (q == 8) {
        *total = s ? Area{32, 32} : Area{16, 16};
        *mx    = {192, 192};
    } else if (!s) {
        *total = c < 5 ? Area{8, 8} : Area{16, 16};
        *mx    = {96, 96};
    } else {
        *total = {32, 32}, *mx = {192, 192};
    }
}

// The values the hierarchical and full-pel searches read, from the preset controls.
void publish_search_settings(MeContext *me) {
    // Copies the control records into the flat fields. It has to run after every setter, because a
    // record changed later would not reach these copies; both callers therefore call it last. The
    // level-0 area is absent here since the two callers take it from different fields and write
    // hme_l0_sa_min and hme_l0_sa_max themselves.
    me->sa_min_w          = (int16_t)me->me_sa_min.width;
    me->sa_min_h          = (int16_t)me->me_sa_min.height;
    me->sa_max_w          = me->me_sa_max.width;
    me->sa_max_h          = me->me_sa_max.height;
    // Entry 0 is the switch for the whole hierarchical search and entries 1 to 3 are levels 0 to
    // 2, so the index is one ahead of the level number.
    me->enable_hme        = me->hme_enables[0];
    me->enable_hme_level0 = me->hme_enables[1];
    me->enable_hme_level1 = me->hme_enables[2];
    me->enable_hme_level2 = me->hme_enables[3];
    me->hme_l0_regions_x  = me->hme_region_count.width;
    me->hme_l0_regions_y  = me->hme_region_count.height;
    me->hme_l1_sa_w       = me->hme_l1_sa.width;
    me->hme_l1_sa_h       = me->hme_l1_sa.height;
    me->hme_l2_sa_w       = me->hme_l2_sa.width;
    me->hme_l2_sa_h       = me->hme_l2_sa.height;
    me->prehme_enable     = me->prehme_ctrls.enabled;
    // The byte count comes from the destination array, so the source arrays in prehme_ctrls must
    // be at least as large and have the same element type.
    memcpy(me->prehme_sa_min, me->prehme_ctrls.sa_min, sizeof(me->prehme_sa_min));
    memcpy(me->prehme_sa_max, me->prehme_ctrls.sa_max, sizeof(me->prehme_sa_max));
    me->prehme_skip_search_line = me->prehme_ctrls.skip_search_line;
    me->prehme_l1_early_exit    = me->prehme_ctrls.l1_early_exit;
}

// A reference a decoder may project from (its mode-info size is the
// picture's) although its frame size, upscaled or coded, is another: the
// AV1 text and libaom project it, dav1d's pictures differ from that, so the
// picture leaves the reference motion field off. A reference whose size is not yet stated
// (component fixtures) counts as the picture's size.
bool projects_from_another_frame_size(const PictureControlSet *pcs) {
    const AV1Common *cm = pcs->ppcs->av1_cm;
    // Without the common record there is nothing to compare with, so the answer is no and the
    // other conditions of set_mfmv_signals decide.
    if (!cm)
        return false;
    for (int f = LAST_FRAME; f <= ALTREF_FRAME; ++f) {
        const ReferenceObject *ref = pcs->ref_frame_objects[f];
        // Skips empty slots, references with no recorded size and those whose mode-info size
        // differs. The last kind is not projected by a decoder, so it cannot cause a mismatch.
        if (!ref || !ref->upscaled_width || (int32_t)ref->mi_rows != cm->mi_rows ||
            (int32_t)ref->mi_cols != cm->mi_cols)
            continue;
        // Equal mode-info sizes do not prove equal frame sizes, because AV1 rounds up to multiples
        // of 8 luma samples: heights 1074 and 1080 both give 270 rows. One such reference is
        // enough to turn the tool off for the whole picture.
        if (ref->upscaled_width != cm->superres_upscaled_width || ref->frame_height != cm->frame_height ||
            ref->coded_width != cm->frame_width)
            return true;
    }
    return false;
}

} // namespace

// Intra pictures have no references to estimate global motion against, so they get level 0
// whatever the preset says.
extern "C" uint8_t gm_level(const PictureParentControlSet *ppcs, uint8_t allowed) {
    return ryx::is_intra_slice(ppcs) ? 0 : gm_preset_level(ppcs->enc_mode, allowed);
}

// Chooses the level by real time, then by decoder-speed setting and class, then by preset. It also
// writes *mode, which tells dlf_level_refine how it may adjust the result: 0 leaves the level
// alone, 2 allows both adjustments and 3 only the one for high skip shares. Every path sets *mode
// before returning.
extern "C" uint8_t dlf_level(const PictureControlSet *pcs, int8_t p, uint8_t not_top, uint8_t fd, uint8_t c,
                             uint8_t r, uint8_t base, uint8_t *mode) {
    const uint8_t s = pcs->ppcs->sc_content_detected;
    const int8_t  k = pcs->complexity_class;
    // Presets from 10 (and some at 8 and 9): by complexity and layer.
    auto late = [&]() -> uint8_t {
        *mode = 3;
        // Complexity class 3 uses level 6 on the base layer and 0 on all others; the remaining
        // classes keep deblocking on middle layers with level 7.
        if (k == 3)
            return base ? 6 : 0;
        return base ? 5 : not_top ? 7 : 0;
    };
    // Real time is settled first and never looks at complexity, class or fast_decode. Past preset
    // 11 even the base layer gets 0, and mode 3 cannot raise it again because it acts only on
    // levels above 4.
    if (r) {
        *mode = 3;
        if (p < 8)
            return base ? 5 : 6;
        if (p <= 11)
            return base ? 5 : not_top ? 6 : 0;
        return 0;
    }
    *mode = 0;
    // The table for normal decoding, also used for classes 0 and 1 whatever fast_decode says.
    if (fd == 0 || c < 2) {
        if (p < 3)
            return 1;
        if (p == 3 || (s && p == 4))
            return 2;
        if (p <= 5)
            return 3;
        if (p <= 7)
            return not_top ? 3 : 6;
        // Classes 0 and 1 get level 5 on every layer here, including the top one. Mode 2 still
        // lets the references' skip share change it above the base layer.
        if (p == 8) {
            *mode = 2;
            return c < 2 ? 5 : base ? 5 : not_top ? 6 : 0;
        }
        // Low classes keep deblocking by layer alone at preset 9; higher classes already go
        // through the complexity test in late().
        if (p == 9 && c < 2) {
            *mode = 3;
            return base ? 5 : not_top ? 6 : 0;
        }
        return late();
    }
    // From here fast_decode is at least 1 and the class at least 2. Below preset 4 a setting of 1
    // keeps level 1, and larger settings use level 4.
    if (p < 4)
        return fd > 1 ? 4 : 1;
    if (p <= 5)
        return 4;
    if (p <= 7)
        return not_top ? 4 : 6;
    if (p == 8 && fd < 2) {
        *mode = 2;
        return base ? 5 : not_top ? 6 : 0;
    }
    return late();
}

// Moves the level by how much of the references was skipped. Levels 1 to 4 pass through unchanged
// in every mode, and the two steps cannot both act, since one needs a share below 50 and the other
// a share above 75.
extern "C" uint8_t dlf_level_refine(const PictureControlSet *pcs, uint8_t level, uint8_t mode) {
    const PictureParentControlSet *ppcs = pcs->ppcs;
    if (ppcs->temporal_layer_index == 0)
        return level;
    const uint8_t k = ppcs->ref_skip_percentage;
    int           l = level;
    if (mode == 1 || mode == 2) {
        // For low skip shares. Below 25, level 0 becomes 6, and 6 and 7 both become 5. From 25 to
        // 49, level 0 becomes 7, 6 becomes 5 and 7 becomes 6.
        if (k < 25)
            l = l == 0 ? 6 : l > 5 ? (l - 2 < 5 ? 5 : l - 2) : l;
        else if (k < 50)
            l = l == 0 ? 7 : l > 5 ? l - 1 : l;
    }
    if ((mode == 2 || mode == 3) && l > 4) {
        // For high skip shares. Above 95, level 5 becomes 7, and 6 and 7 become 0. From 76 to 95
        // each level moves one up, and 7 wraps to 0.
        if (k > 95)
            l = l == 5 ? 7 : 0;
        else if (k > 75)
            l = l == 7 ? 0 : l + 1;
    }
    return (uint8_t)l;
}

extern "C" uint8_t is_reference_same_size(const PictureParentControlSet *ppcs, uint32_t list, uint32_t index) {
    // With neither resizing nor super-resolution in use this returns 1 without looking at the
    // arguments, so a 1 does not prove that the reference exists.
    if (!ppcs->resize_in_use && !ppcs->superres_in_use)
        return 1;
    // Indices are checked against the array bounds and against the list's count before the array
    // is read. A reference outside the list counts as a different size.
    if (ryx::is_intra_slice(ppcs) || list >= MAX_REF_LISTS || index >= MAX_REFS_PER_LIST ||
        index >= (list ? ppcs->ref_list1_count : ppcs->ref_list0_count))
        return 0;
    const ObjectWrapper *w = ppcs->ref_pa_pic_ptr_array[list][index];
    if (!w || !w->payload)
        return 0;
    // Compares the padded input picture's size with this picture's aligned size, so the two must
    // be aligned the same way to match.
    const UdPictureBufferDesc *ref = static_cast<const PaReferenceObject *>(w->payload)->input_padded_picture;
    return ref && ref->width == ppcs->aligned_width && ref->height == ppcs->aligned_height;
}

// Fills the header once for the sequence, so each switch has to cover whatever the pictures may
// later choose. set_picture_decision_signals reads enable_cdef and enable_restoration back, which
// means this must run first.
extern "C" void set_sequence_tool_flags(SequenceControlSet *scs) {
    const UdRyxAv1EncConfiguration &c  = scs->static_config;
    SequenceHeader                 &sh = scs->seq_header;
    const int8_t                    p  = c.enc_mode;
    sh.enable_superres                 = c.superres_mode != SUPERRES_MODE_NONE;
    // The level depends on the base-layer and after_cut arguments, which vary by picture. All four
    // combinations are tried, and one non-zero result is enough to enable the tool in the header.
    sh.enable_interintra_compound      = md_block_buffer_tool_flag(p, 0, 0) || md_block_buffer_tool_flag(p, 0, 1) ||
        md_block_buffer_tool_flag(p, 1, 0) || md_block_buffer_tool_flag(p, 1, 1);
    sh.enable_filter_intra    = filter_intra_level(p) != 0;
    sh.enable_masked_compound = sh.enable_jnt_comp = md_buffered_tool_level(p) != 0;
    sh.enable_intra_edge_filter = sh.enable_warped_motion = 1;
    // Uses the sequence's resolution class, as the per-picture Wiener and self-guided levels do,
    // so that the header switch and those levels are derived from the same inputs.
    sh.enable_restoration = restoration_enabled(p, c.enable_restoration, scs->input_resolution, c.fast_decode, c.avif,
                                                scs->all_intra, c.rtc) != 0;
    // A setting of -1 leaves the level to the preset for each picture, so the header must permit
    // the tool; 0 turns it off for the sequence.
    sh.enable_cdef        = c.enable_cdef == -1 || c.enable_cdef > 0;
}

extern "C" void reset_decimation_flags(PictureParentControlSet *ppcs) {
    PictureDecisionSignals &s = ppcs->pd_signals;
    memset(s.me_decimation, 1, sizeof(s.me_decimation));
    // These ones stay in force when tf_level is above 4, because set_picture_decision_signals
    // rewrites the temporal-filter flags only up to that level.
    memset(s.tf_decimation, 1, sizeof(s.tf_decimation));
}

// Fills pd_signals and the matching frame-header fields. The temporal layer, screen-content
// result, resolution class and tf_level must already be set. set_me_signals, set_tf_me_signals and
// set_dlf_signals read the results, so they must come after it.
extern "C" void set_picture_decision_signals(const SequenceControlSet *scs, PictureParentControlSet *ppcs) {
    const UdRyxAv1EncConfiguration &cfg = scs->static_config;
    PictureDecisionSignals         &sig = ppcs->pd_signals;
    const int8_t                    p   = ppcs->enc_mode;
    const uint8_t                   r = cfg.rtc, s = ppcs->sc_content_detected, c = ppcs->input_resolution;
    const uint8_t                   intra = ryx::is_intra_slice(ppcs), t = ppcs->temporal_layer_index, top = is_top(ppcs);
    const uint8_t                   fd    = cfg.fast_decode;

    sig.gm_level = gm_level(ppcs, 1);
    set_gm_controls(&sig.gm_ctrls, sig.gm_level, c);
    // Built here, before the temporal filter's pre-processor reads them.
    gm_begin_picture(&sig.gm_ctrls, &ppcs->gm);

    sig.me_decimation[0] = sig.me_decimation[1] = 1;
    // Three cases: without screen content, presets above 4 keep level 1 but drop level 2; real
    // time from preset 12 drops both; screen content and presets up to 4 search all levels.
    if (!s && p > 4 && (!r || p < 12))
        sig.me_decimation[2] = 1, sig.me_decimation[3] = 0;
    else if (!s && p >= 12 && r)
        sig.me_decimation[2] = sig.me_decimation[3] = 0;
    else
        sig.me_decimation[2] = sig.me_decimation[3] = 1;
    if (ppcs->tf_level <= 4) {
        // The number of leading flags that stay on. tf_level 0 keeps all four, levels 1 and 2 drop
        // hierarchical level 2, and levels 3 and 4 leave {1, 1, 0, 0}, which is the search switch
        // and level 0.
        const uint8_t keep = ppcs->tf_level == 0 ? 4 : ppcs->tf_level <= 2 ? 3 : 2;
        for (uint8_t i = 0; i < 4; ++i) sig.tf_decimation[i] = i < keep;
    }
    sig.encdec_flag = 1;

    // Block copy is considered for intra pictures outside real time up to preset 7. Whether it is
    // really allowed comes from the expanded controls, not from this level.
    sig.intrabc_level = intra && !r ? (p < 6 ? 1 : p <= 7 ? 6 : 0) : 0;
    set_intrabc_controls(&sig.intrabc_ctrls, sig.intrabc_level, s, p, scs->sb_size);
    sig.allow_intrabc = sig.intrabc_ctrls.enabled;

    if (!s)
        sig.palette_level = 0;
    else if (r)
        sig.palette_level = intra ? 3 : 0;
    else
        sig.palette_level = p < 3 ? (t == 0 ? 2 : 0) : p <= 9 ? (intra ? 2 : 0) : 0;
    set_palette_controls(&sig.palette_ctrls, sig.palette_level);
    sig.allow_screen_content_tools = s && sig.palette_level != 0;
    // The frame header carries both: a block codes a palette or a block copy only where the decoder reads one.
    ppcs->frm_hdr.allow_screen_content_tools = sig.allow_screen_content_tools;
    // AV1 reads the block-copy bit only when screen-content tools are allowed, so the header value
    // needs both conditions.
    ppcs->frm_hdr.allow_intrabc              = sig.allow_intrabc && sig.allow_screen_content_tools;
    // The picture's own switches, read by the block records and the filter
    // stages: neighbours' palettes set the contexts and colour caches a
    // decoder uses, and a picture with block copies is not filtered.
    ppcs->palette_enabled = sig.allow_screen_content_tools;
    ppcs->allow_intrabc   = ppcs->frm_hdr.allow_intrabc;

    uint8_t cdef;
    // AV1 runs no in-loop filters on a frame with block copy, so that test comes before the user
    // setting. A setting other than -1 is used as the level itself, not as a mere on switch: 3
    // gives level 3.
    if (!scs->seq_header.enable_cdef || sig.allow_intrabc)
        cdef = 0;
    else if (cfg.enable_cdef != -1)
        cdef = (uint8_t)cfg.enable_cdef;
    else if (r && !s)
        cdef = p < 9 ? (t == 0 ? 5 : 6) : intra ? 5 : 8;
    else if (r)
        cdef = p < 8 ? 5 : p <= 9 ? (t == 0 ? 5 : 6) : p == 10 ? (intra ? 5 : 6) : intra ? 5 : 7;
    else
        cdef = p < 2 ? 1 : p == 2 ? 2 : p <= 5 ? 5 : p <= 7 ? (t == 0 ? 5 : 6) : 7;
    set_cdef_controls(&sig.cdef_ctrls, cdef, t, top);
    sig.cdef_level = cdef;

    if (r)
        sig.cdef_search_level = 0;
    else if (fd == 0 || c < 2)
        sig.cdef_search_level = p < 10 ? 0 : 2;
    else if (fd == 1)
        sig.cdef_search_level = p <= 7 ? 1 : 2;
    else
        sig.cdef_search_level = p <= 5 ? 1 : 2;
    set_cdef_search_controls(&sig.cdef_search_ctrls, sig.cdef_search_level);

    // Starting from 0 lets the setters below run in either case, so with restoration off the
    // control records still receive level 0.
    sig.wiener_level = sig.sg_level = 0;
    if (scs->seq_header.enable_restoration) {
        // The class is the sequence's, not c, which is the picture's own.
        sig.wiener_level = wiener_level(p, scs->input_resolution, !top, cfg.avif, scs->all_intra, r);
        sig.sg_level     = self_guided_level(p, scs->input_resolution, fd, cfg.avif);
    }
    set_wiener_controls(&sig.wiener_ctrls, sig.wiener_level);
    set_self_guided_controls(&sig.sg_ctrls, sig.sg_level);
    sig.restoration_used = sig.wiener_level || sig.sg_level;
    // The search reads its settings from the common record, so they are copied there when the
    // picture has one.
    if (ppcs->av1_cm)
        copy_restoration_search_controls(ppcs->av1_cm, &sig.wiener_ctrls, &sig.sg_ctrls);
    sig.pm_flag          = 1;

    // A setting of -1 means the preset chooses. Presets 3 to 5 then go by temporal layer and later
    // ones by whether the picture is intra.
    if (scs->hbd_mode_decision != -1)
        sig.hbd_mode_decision = (uint8_t)scs->hbd_mode_decision;
    else
        sig.hbd_mode_decision = p < 3 ? 1 : p <= 5 ? (t == 0 ? 2 : 0) : intra ? 2 : 0;
    sig.max_md_cand_count    = max_md_candidates(p);
    sig.ref_pruning_flag     = p > 2;
    // Marks non-intra base-layer pictures 0, 12, 24 and so on, counted from rtc_cycle_start.
    sig.rtc_first_layer_flag = r && t == 0 && !intra && (ppcs->picture_number - ppcs->rtc_cycle_start) % 12 == 0;
}

// Prepares a motion-search context for one picture. The context is reused between pictures and
// also serves the temporal filter, so settings that set_tf_me_signals changes are written again
// here.
extern "C" void set_me_signals(const SequenceControlSet *scs, const PictureParentControlSet *ppcs, MeContext *me) {
    const UdRyxAv1EncConfiguration &cfg = scs->static_config;
    const PictureDecisionSignals   &sig = ppcs->pd_signals;
    const int8_t                    p   = ppcs->enc_mode;
    const uint8_t                   r = cfg.rtc, s = ppcs->sc_content_detected, c = ppcs->input_resolution;
    const uint8_t                   t = ppcs->temporal_layer_index;
    const uint32_t                  q = cfg.qp;

    Area mn, mx;
    me_search_areas(p, r, s, c, &mn, &mx);
    // Enlarges the minimum by half when frame_rate has a bit set above its low 16. Fractions are
    // dropped: 16x6 becomes 24x9, and a height of 3 becomes 4. This precedes the quantizer scaling
    // so that the floors apply to the enlarged area.
    if ((uint32_t)scs->frame_rate >> 16)
        mn = {(uint16_t)((3 * mn.w) >> 1), (uint16_t)((3 * mn.h) >> 1)};
    set_area(&me->me_sa_min, mn);
    set_area(&me->me_sa_max, mx);
    // Each search has its own entry in qp_threshold_scaling: 4 for the full-pel areas, 3 for
    // hierarchical level 0 and 0 for the temporal filter.
    me->me_sa_min = scaled_area(me->me_sa_min, scs->qp_threshold_scaling[4], q, 8, 3);
    me->me_sa_max = scaled_area(me->me_sa_max, scs->qp_threshold_scaling[4], q, 8, 3);

    set_area(&me->hme_region_count, {2, 2});
    Area total, total_max;
    hme_search_areas(p, r, s, c, &total, &total_max);
    set_area(&me->hme_l0_sa, total);
    set_area(&me->hme_l0_max_sa, total_max);
    // The floors differ on purpose of use: the starting area may shrink to 8x8, but the maximum
    // never drops under 96x96, the smallest maximum in the table.
    me->hme_l0_sa     = scaled_area(me->hme_l0_sa, scs->qp_threshold_scaling[3], q, 8, 8);
    me->hme_l0_max_sa = scaled_area(me->hme_l0_max_sa, scs->qp_threshold_scaling[3], q, 96, 96);
    set_area(&me->hme_l1_sa, p < 1 ? Area{16, 16} : Area{8, 3});
    me->hme_l2_sa       = me->hme_l1_sa;
    // set_tf_me_signals writes these same four fields from the temporal filter's areas, so the
    // setter that ran last decides the level-0 search.
    me->hme_l0_sa_min_w = me->hme_l0_sa.width;
    me->hme_l0_sa_min_h = me->hme_l0_sa.height;
    me->hme_l0_sa_max_w = me->hme_l0_max_sa.width;
    me->hme_l0_sa_max_h = me->hme_l0_max_sa.height;

    // Must precede set_me_sa_adjust_controls below, which is passed entries 2 and 3 of this copy.
    memcpy(me->hme_enables, sig.me_decimation, sizeof(me->hme_enables));
    me->tf_subpel[0] = me->tf_subpel[1] = 0;
    // Every other row, also when this thread's context filtered a picture
    // before (the temporal filter's blocks search every row).
    me->hme_full_rows = 0;

    // The hierarchical level-1 switch. The pre-search is on only where that level runs, so real
    // time from preset 12 without screen content has neither.
    const uint8_t f3 = sig.me_decimation[2];
    if (s)
        me->prehme_level = f3 ? (r ? 1 : 2) : 0;
    else if (!r)
        me->prehme_level = f3 ? (p < 8 ? 2 : 4) : 0;
    else
        me->prehme_level = p <= 8 && f3 ? 4 : 0;
    if (s) {
        // Screen content is decided before the preset ladder, so even negative presets prune here,
        // while without screen content they do neither pruning nor area adjustment.
        me->hme_prune_level = p < 3 ? 1 : p <= 7 ? 3 : 6;
        me->sa_adjust_level = (uint8_t)(4 + (p > 8));
    } else if (p < 0) {
        me->hme_prune_level = me->sa_adjust_level = 0;
    } else if (p == 0) {
        me->hme_prune_level = t == 0 ? 1 : 4;
        me->sa_adjust_level = 0;
    } else if (p <= 4) {
        me->hme_prune_level = t == 0 ? 1 : 5;
        me->sa_adjust_level = 3;
    } else {
        me->hme_prune_level = t == 0 && p <= 8 ? 1 : 6;
        me->sa_adjust_level = 3;
    }
    // Tested in order, so real-time screen content takes the first pair even at preset 7 and
    // above.
    me->me_rtc_subpel = r && s ? MeRtcSubpel{8, 100} : r && p >= 7 ? MeRtcSubpel{8, 200} : MeRtcSubpel{0, 0};
    set_prehme_controls(&me->prehme_ctrls, me->prehme_level);
    set_hme_prune_controls(&me->hme_prune_ctrls, me->hme_prune_level);
    set_me_sa_adjust_controls(&me->sa_adjust_ctrls, me->sa_adjust_level, me->hme_enables[2], me->hme_enables[3]);
    set_me_search_skip_controls(&me->search_skip_ctrls, p <= 2 ? 2 : 0);
    set_me_exit_controls(&me->exit_ctrls, 2);

    me->me_reduction   = p > 4 ? 65 : 0;
    me->me_ref_pruning = sig.ref_pruning_flag;
    if (s)
        me->me_screen_mode = p < 3 ? 1 : p <= 6 ? 2 : p == 7 ? 3 : 0;
    else
        me->me_screen_mode = ppcs->sc_class3 && p < 7;
    me->me_weight_a            = r && s ? 0x1000 : r && p > 8 ? 0x9000 : !r && p < 3 ? 0 : 0x8000;
    // The sequence's threshold counts only in mode 1; in other modes a 0 is stored, so no value
    // from an earlier picture remains.
    me->me_ref_prune_threshold = scs->ref_controls.ref_prune_mode == 1 ? scs->ref_controls.ref_prune_threshold : 0;
    me->me_flag_b              = 0;
    me->me_weight_b            = r && s ? 0x4000 : 0;
    publish_search_settings(me);
}

// Sets the same context up for the temporal filter's block search. Preset-driven pruning,
// adjustment and early exits are put at level 0, and the areas come from tf_level instead of the
// preset.
extern "C" void set_tf_me_signals(const PictureParentControlSet *ppcs, MeContext *me) {
    const SequenceControlSet *scs = ppcs->scs;
    const uint8_t             l = ppcs->tf_level, c = ppcs->input_resolution;
    // Above level 4 the area fields keep what the context already held, while the switches and
    // controls further down are still written.
    if (l <= 4) {
        struct {
            Area l0, l0_max, l1, l2, mn, mx;
        } a;
        switch (l) {
        case 0: a = {{30, 30}, {60, 60}, {16, 16}, {16, 16}, {60, 60}, {120, 120}}; break;
        case 1: a = {{16, 16}, {32, 32}, {16, 16}, {16, 16}, {16, 16}, {32, 32}}; break;
        // The only level that depends on the resolution class. Class 2 starts level 0 at 8x8 but
        // may grow to 16x16; from class 3 it is 16x16 up to 32x32. The full-pel area stays 8x8
        // throughout.
        case 2:
            a = {c <= 2 ? Area{8, 8} : Area{16, 16},
                 c < 2 ? Area{8, 8} : c == 2 ? Area{16, 16} : Area{32, 32},
                 c <= 2 ? Area{8, 8} : Area{16, 16},
                 {16, 16},
                 {8, 8},
                 {8, 8}};
            break;
        case 3: a = {{8, 8}, {8, 8}, {8, 8}, {8, 8}, {8, 8}, {8, 8}}; break;
        default: a = {{4, 4}, {4, 4}, {8, 8}, {8, 8}, {8, 8}, {8, 8}}; break;
        }
        set_area(&me->hme_l0_tf_sa, a.l0);
        set_area(&me->hme_l0_tf_max_sa, a.l0_max);
        set_area(&me->hme_l1_sa, a.l1);
        set_area(&me->hme_l2_sa, a.l2);
        set_area(&me->me_sa_min, a.mn);
        set_area(&me->me_sa_max, a.mx);
        set_area(&me->hme_region_count, {2, 2});
        // The picture's filter settings ask for the quantizer scaling; the sequence's switch gives its ratio.
        if (scs && ppcs->tf_ctrls.tf_window_scaling) {
            // Only the full-pel areas are scaled here; the hierarchical areas keep their table
            // sizes. The height floor is 8, against 3 in set_me_signals.
            me->me_sa_min = scaled_area(me->me_sa_min, scs->qp_threshold_scaling[0], scs->static_config.qp, 8, 8);
            me->me_sa_max = scaled_area(me->me_sa_max, scs->qp_threshold_scaling[0], scs->static_config.qp, 8, 8);
        }
        me->hme_l0_sa_min_w = me->hme_l0_tf_sa.width;
        me->hme_l0_sa_min_h = me->hme_l0_tf_sa.height;
        me->hme_l0_sa_max_w = me->hme_l0_tf_max_sa.width;
        me->hme_l0_sa_max_h = me->hme_l0_tf_max_sa.height;
    }
    memcpy(me->hme_enables, ppcs->pd_signals.tf_decimation, sizeof(me->hme_enables));
    me->tf_subpel[0] = me->tf_subpel[1] = l < 3;
    me->prehme_level = me->hme_prune_level = me->sa_adjust_level = 0;
    set_prehme_controls(&me->prehme_ctrls, 0);
    set_hme_prune_controls(&me->hme_prune_ctrls, 0);
    set_me_sa_adjust_controls(&me->sa_adjust_ctrls, 0, 1, 1);
    set_me_search_skip_controls(&me->search_skip_ctrls, 0);
    set_me_exit_controls(&me->exit_ctrls, 0);
    me->me_screen_mode         = 0;
    me->me_ref_prune_threshold = 0;
    me->me_rtc_subpel          = MeRtcSubpel{0, 0};
    me->me_flag_b              = 0;
    me->me_weight_a = me->me_weight_b = l < 2 ? 0 : 0x4000;
    publish_search_settings(me);
}

// Signals of the child picture that the mode-decision levels compute.

extern "C" void set_mfmv_signals(const SequenceControlSet *scs, PictureControlSet *pcs) {
    // Decides whether the picture uses its references' motion fields, first as a level and then as
    // the header flag. The reference objects and the references' own flags must be in place before
    // the call.
    const PictureParentControlSet *ppcs = pcs->ppcs;
    PictureMdSignals              &md   = pcs->md_signals;
    const int8_t                   p    = ppcs->enc_mode;
    const uint8_t                  c = ppcs->input_resolution, fd = scs->static_config.fast_decode;
    // A picture coded at another size than its input projects no motion field.
    const bool scaled = ppcs->superres_in_use || ppcs->resize_in_use || projects_from_another_frame_size(pcs);
    // Checked before the preset: intra pictures have no motion to project, and the other
    // conditions rule the tool out whatever level the preset would give.
    if (ryx::is_intra_slice(ppcs) || !scs->enable_mfmv || ppcs->switch_frame || scaled)
        md.mfmv_level = 0;
    else if (fd == 0 || c < 2)
        md.mfmv_level = p < 6 ? 1 : c < 2 ? 1 : p <= 9 ? 2 : 4;
    else if (fd == 1)
        md.mfmv_level = p < 6 ? 1 : p <= 7 ? 2 : 4;
    else
        md.mfmv_level = p <= 5 ? 3 : 4;
    // Indexed by level. Entries 0 and 1 are placeholders, since those levels become the flag
    // directly without a threshold.
    static const double limit[5] = {0, 0, 0.15, 0.13, 0.10};
    if (md.mfmv_level <= 1) {
        md.use_ref_frame_mvs = md.mfmv_level;
    } else if (md.mfmv_level <= 4) {
        // Levels 2 to 4 need tpl_enabled. A base-layer picture with valid statistics compares
        // tpl_r0 with the limit: 0.12 passes at level 2 (0.15) but fails at level 4 (0.10).
        // Otherwise the flag is inherited from the first list's reference, or from the second
        // list's when slice_type is 0 and that list is not empty.
        md.use_ref_frame_mvs =
            scs->tpl_enabled &&
            ((ppcs->tpl_stats_valid && ppcs->temporal_layer_index == 0 && ppcs->tpl_r0 < limit[md.mfmv_level]) ||
             ppcs->ref_use_ref_frame_mvs[0] ||
             (ppcs->slice_type == 0 && ppcs->ref_list1_count && ppcs->ref_use_ref_frame_mvs[1]));
    }
    pcs->ppcs->frm_hdr.use_ref_frame_mvs = md.use_ref_frame_mvs;
}

extern "C" void set_cdf_signals(const SequenceControlSet *scs, PictureControlSet *pcs) {
    (void)scs;
    const PictureParentControlSet *ppcs = pcs->ppcs;
    PictureMdSignals              &md   = pcs->md_signals;
    md.cdf_level = md_preset_tool_flag(ppcs->enc_mode, ryx::is_intra_slice(ppcs), ppcs->temporal_layer_index == 0,
                                       ppcs->sc_content_detected);
    set_cdf_update_controls(&md.cdf_ctrls, md.cdf_level, ryx::is_intra_slice(ppcs));
    md.update_any_cdf = md.cdf_ctrls.update_mv || md.cdf_ctrls.update_se || md.cdf_ctrls.update_coef;
    // Comes after update_any_cdf is computed, because a failed allocation clears that flag and the
    // three update flags. The result can be ignored here: the picture then goes on without
    // per-superblock updates.
    if (md.update_any_cdf)
        alloc_sb_frame_contexts(pcs, pcs->sb_total_count);
}

extern "C" void set_frame_tool_signals(const SequenceControlSet *scs, PictureControlSet *pcs) {
    const PictureParentControlSet  *ppcs = pcs->ppcs;
    const UdRyxAv1EncConfiguration &cfg  = scs->static_config;
    PictureMdSignals               &md   = pcs->md_signals;
    const int8_t                    p    = ppcs->enc_mode;
    const uint8_t                   c = ppcs->input_resolution, t = ppcs->temporal_layer_index;
    const uint8_t                   h = ppcs->hierarchical_levels;
    const uint32_t                  q = cfg.qp;

    md.filter_intra_level  = filter_intra_level(p);
    md.partition_cost_bias = (cfg.fast_decode < 2 || c < 2) && p < 8;
    // Below qindex 128 the quantizer alone suffices. From 128 to 195 ref_qstat must also exceed
    // 50, so qindex 150 passes with 60 but not with 50. Sequences of class 3 and up never use it.
    md.allow_high_precision_mv =
        (ppcs->base_qindex < 128 || (ppcs->ref_qstat > 50 && ppcs->base_qindex < 196)) && scs->input_resolution < 3;

    // In AV1, frame type 0 is a key frame and 2 an intra-only frame; neither has inter blocks to
    // warp.
    const bool key_or_intra_only = ppcs->frame_type == 0 || ppcs->frame_type == 2;
    // A denominator of 8 is full size, as the scale is 8/denominator, so such a picture does not
    // count as resized.
    const bool resized           = ppcs->resize_in_use && ppcs->resize_denom != 8;
    if (key_or_intra_only || ppcs->switch_frame || ppcs->superres_in_use || resized || cfg.rtc) {
        md.warped_level = 0;
    } else {
        int w;
        if (p < 2)
            w = 1;
        else if (p <= 3)
            w = h < 4 ? (t == 0 ? 1 : 3) : (t <= 1 ? 2 : 3);
        else if (p <= 9 && c < 4)
            w = t == 0 ? 3 : 0;
        else
            w = t == 0 ? 4 : 0;
        // Shallow hierarchies drop warped motion from preset 8. This and the next adjustment cover
        // separate preset ranges, so they never combine.
        if (h < 3 && p >= 8)
            w = 0;
        // At high quantizer settings the level moves: 0 becomes 4, 1 stays, and the others go down
        // by one. Preset 5 in class 2 thus goes from 3 to 2 on the base layer and from 0 to 4
        // above it.
        if (p < 8 && q > 55)
            w = w == 1 ? 1 : w == 0 ? 4 : w - 1;
        md.warped_level = (uint8_t)w;
    }
    // Stricter than the level: a configured resize mode turns the header flag off even for a
    // picture coded at full size.
    md.allow_warped_motion = md.warped_level && !key_or_intra_only && !ppcs->switch_frame && !ppcs->superres_in_use &&
        cfg.resize_mode == RESIZE_MODE_NONE;
    md.obmc_level                = md_qindex_tool_level(p, q, scs->md_sequence_mode);
    // Blocks can signal a motion mode only if the frame declares it switchable, so either warped
    // motion or OBMC is enough to require the flag.
    md.is_motion_mode_switchable = md.allow_warped_motion || md.obmc_level;
    // The frame header codes what mode decision and the block syntax use.
    FrameHeader &fh              = pcs->ppcs->frm_hdr;
    fh.allow_high_precision_mv   = md.allow_high_precision_mv;
    fh.allow_warped_motion       = md.allow_warped_motion;
    fh.is_motion_mode_switchable = md.is_motion_mode_switchable;
}

// Uses the picture's complexity class and the references' skip share, so both must be known before
// the call.
extern "C" void set_dlf_signals(const SequenceControlSet *scs, PictureControlSet *pcs) {
    const PictureParentControlSet  *ppcs = pcs->ppcs;
    const UdRyxAv1EncConfiguration &cfg  = scs->static_config;
    PictureMdSignals               &md   = pcs->md_signals;
    // Level 0 still goes through the setters below, so a picture without deblocking also
    // overwrites the controls in its parent.
    md.dlf_level                         = 0;
    // AV1 leaves deblocking off in frames that allow block copy.
    if (cfg.enable_dlf_flag && !ppcs->pd_signals.allow_intrabc) {
        uint8_t mode  = 0;
        const uint8_t level = dlf_level(pcs, ppcs->enc_mode, !is_top(ppcs), cfg.fast_decode, ppcs->input_resolution,
                                        cfg.rtc, ppcs->temporal_layer_index == 0, &mode);
        md.dlf_level  = dlf_level_refine(pcs, level, mode);
    }
    set_dlf_controls(&md.dlf_ctrls, md.dlf_level, ppcs->temporal_layer_index);
    dlf_picture_controls(&md.dlf_ctrls, &pcs->ppcs->dlf_ctrls);
}

// The deblocking stages read the parent's record: flags A, B, C, the step,
// the row and the limit are its reference-level, luma-off, chroma,
// early-exit, zero-filter and minimum-gain controls.
extern "C" void dlf_picture_controls(const DlfControls *d, DlfPictureControls *f) {
    // Field names differ between the two records, so a new DlfControls field takes effect in the
    // deblocking stages only once it is copied here.
    f->enabled                    = d->enabled;
    f->dlf_in_encode_pass         = d->in_encdec;
    f->dlf_start_from_ref_levels  = d->flag_a;
    f->dlf_luma_off_by_ref_gain   = d->flag_b;
    f->dlf_chroma_from_ref_levels = d->flag_c;
    f->dlf_early_exit_convergence = d->search_step;
    f->dlf_zero_filter_level      = d->level_row;
    f->dlf_min_ref_gain           = d->search_limit;
}
