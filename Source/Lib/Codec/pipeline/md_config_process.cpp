#include "pipeline/md_config_process.h"

#include "entropy/frame_header.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <initializer_list>

#include "entropy/cdf_defaults.h"
#include "common/definitions.h"
#include "entropy/frame_context.h"
#include "motion/global_motion.h"
#include "motion/hash_motion.h"
#include "prediction/inter_prediction.h"
#include "mode_decision/md_rate_estimation.h"
#include "temporal_filter/noise_estimate.h"
#include "picture/pic_buffer_desc.h"
#include "motion/mcomp.h"
#include "picture/encode_context.h"
#include "presets/md_signals.h"
#include "pipeline/process_messages.h"
#include "transform/quantize.h"
#include "base/ryx_log.h"
#include "base/ryx_malloc.h"
#include "base/ryx_object.h"
#include "scaling/scaled_pictures.h"
#include "base/test_seams.h"
#include "prediction/warped_motion.h"

namespace {

bool is_intra(const PictureParentControlSet *ppcs) { return ppcs->slice_type == 1; }

// AV1 division table of the motion-vector projection.
const int32_t mf_div_mult[32] = {0,    16384, 8192, 5461, 4096, 3276, 2730, 2340, 2048, 1820, 1638,
                                 1489, 1365,  1260, 1170, 1092, 1024, 963,  910,  862,  819,  780,
                                 744,  712,   682,  655,  630,  606,  585,  564,  546,  528};

int32_t round2_signed64(int64_t v, int n) {
    return (int32_t)(v >= 0 ? (v + ((int64_t)1 << (n - 1))) >> n : -((-v + ((int64_t)1 << (n - 1))) >> n));
}

Mv project_mv(Mv mv, int32_t num, int32_t den) {
    const int32_t d = den < MF_MAX_FRAME_DISTANCE ? den : MF_MAX_FRAME_DISTANCE;
    const int32_t n = ryx_clamp(num, -MF_MAX_FRAME_DISTANCE, MF_MAX_FRAME_DISTANCE);
    const int32_t lim = (1 << 14) - 1;
    Mv            out;
    out.y = (int16_t)ryx_clamp(round2_signed64((int64_t)mv.y * n * mf_div_mult[d], 14), -lim, lim);
    out.x = (int16_t)ryx_clamp(round2_signed64((int64_t)mv.x * n * mf_div_mult[d], 14), -lim, lim);
    return out;
}

// Projected 8x8 position along one axis; false when outside the allowed band.
bool project_position(int32_t v8, int32_t delta, int32_t sign, int32_t max8, int32_t max_off8, int32_t *out) {
    const int32_t base8  = (v8 >> 3) << 3;
    const int32_t offset = delta >= 0 ? delta >> (3 + 1 + 2) : -((-delta) >> (3 + 1 + 2));
    v8 += sign * offset;
    *out = v8;
    return !(v8 < 0 || v8 >= max8 || v8 < base8 - max_off8 || v8 >= base8 + 8 + max_off8);
}

// One reference's vectors into the picture's projected field; false when it cannot be projected.
bool motion_field_projection(const SequenceControlSet *scs, PictureControlSet *pcs, int src, int sign) {
    const ReferenceObject *ref = pcs->ref_frame_objects[src];
    const AV1Common       *cm  = pcs->ppcs->av1_cm;
    if (!ref || !ref->mvs || !cm)
        return false;
    if (ref->frame_info.frame_type == 0 || ref->frame_info.frame_type == 2)
        return false;
    if ((int32_t)ref->mi_rows != cm->mi_rows || (int32_t)ref->mi_cols != cm->mi_cols)
        return false;
    const int32_t w8 = cm->mi_cols >> 1, h8 = cm->mi_rows >> 1;
    const int32_t stride   = pcs->mi_stride >> 1;
    const int32_t ref_hint = ref->frame_info.order_hint;
    int32_t       ref_offset[REF_FRAMES] = {0};
    for (int f = MF_LAST_FRAME; f <= MF_ALTREF_FRAME; ++f)
        ref_offset[f] = mf_relative_dist(scs, ref_hint, (int32_t)ref->ref_order_hint[f - MF_LAST_FRAME]);
    const int32_t ref_to_cur = mf_relative_dist(scs, ref_hint, (int32_t)pcs->order_hint);
    for (int32_t y8 = 0; y8 < h8; ++y8)
        for (int32_t x8 = 0; x8 < w8; ++x8) {
            const MotionFieldRecord &m = ref->mvs[y8 * (int32_t)(ref->mi_cols >> 1) + x8];
            const int               r  = m.ref_frame_offset;
            if (r <= MF_INTRA_FRAME || r > MF_ALTREF_FRAME)
                continue;
            const int32_t off = ref_offset[r];
            if (!(off > 0 && off <= MF_MAX_FRAME_DISTANCE && abs(ref_to_cur) <= MF_MAX_FRAME_DISTANCE))
                continue;
            Mv mv; // the records are packed: no reference into them
            memcpy(&mv, &m.mv, sizeof(mv));
            const Mv proj = project_mv(mv, ref_to_cur * sign, off);
            int32_t  py, px;
            if (!project_position(y8, proj.y, sign, h8, 0, &py) || !project_position(x8, proj.x, sign, w8, 8, &px))
                continue;
            MotionFieldRecord &dst = pcs->tpl_mvs[py * stride + px];
            memcpy(&dst.mv, &mv, sizeof(mv));
            dst.ref_frame_offset   = (uint8_t)off;
        }
    return true;
}

void free_intrabc_arrays(uint32_t *hash[2][2], int8_t *same[2][3]) {
    for (int s = 0; s < 2; ++s) {
        for (int i = 0; i < 2; ++i) RYX_FREE(hash[s][i]);
        for (int i = 0; i < 3; ++i) RYX_FREE(same[s][i]);
    }
}

} // namespace

extern "C" int32_t mf_relative_dist(const SequenceControlSet *scs, int32_t a, int32_t b) {
    if (!scs->seq_header.enable_order_hint)
        return 0;
    const int32_t bits = scs->seq_header.order_hint_bits;
    const int32_t m    = 1 << (bits - 1);
    const int32_t d    = a - b;
    return (d & (m - 1)) - (d & m);
}

extern "C" void compute_me_statistics(PictureControlSet *pcs) {
    const PictureParentControlSet *ppcs = pcs->ppcs;
    pcs->me_8x8_var_min = pcs->me_8x8_var_max = pcs->me_8x8_var_mean = 0;
    if (is_intra(ppcs) || !ppcs->me_8x8_sad_variance || !ppcs->b64_total_count)
        return;
    uint32_t mn = 0xFFFFFFFFu, mx = 0;
    uint64_t sum = 0;
    for (uint32_t i = 0; i < ppcs->b64_total_count; ++i) {
        const uint32_t v = ppcs->me_8x8_sad_variance[i];
        mn               = v < mn ? v : mn;
        mx               = v > mx ? v : mx;
        sum += v;
    }
    const uint32_t sbs   = pcs->sb_total_count ? pcs->sb_total_count : ppcs->b64_total_count;
    pcs->me_8x8_var_min  = mn;
    pcs->me_8x8_var_max  = mx;
    pcs->me_8x8_var_mean = (uint32_t)(sum / sbs);
}

namespace {
// -1: the measured class. Read once per handle, when it is made.
std::atomic<int8_t> g_forced_noise_class{-1};
} // namespace

extern "C" void ryx_test_force_noise_class(int8_t c) {
    g_forced_noise_class.store(c >= 0 && c <= 3 ? c : (int8_t)-1, std::memory_order_relaxed);
}

void ryx::take_forced_noise_class(EncodeContext *ec) {
    const int8_t c         = g_forced_noise_class.load(std::memory_order_relaxed);
    ec->noise_class_forced = c >= 0;
    ec->forced_noise_class = c >= 0 ? c : 0;
}

extern "C" void compute_noise_class(const SequenceControlSet *scs, PictureControlSet *pcs) {
    const PictureParentControlSet *ppcs = pcs->ppcs;
    pcs->complexity_class               = -1;
    if (is_intra(ppcs) || ppcs->sc_content_detected || scs->static_config.rtc)
        return;
    const UdPictureBufferDesc *in = ppcs->enhanced_picture;
    if (!in || !in->plane_y)
        return;
    const uint8_t *origin = in->plane_y + in->origin_x + (size_t)in->origin_y * in->stride_y;
    const int32_t  n      = ryx_aom_log1p_fp16(ryx_estimate_noise_fp16(origin, in->width, in->height, in->stride_y));
    static const uint32_t th[4][3] = {{102, 205, 589}, {78, 157, 451}, {72, 145, 416}, {60, 121, 347}};
    const uint8_t         c        = scs->input_resolution;
    const uint32_t       *row      = th[c == 0 ? 0 : c <= 2 ? 1 : c == 3 ? 2 : 3];
    uint32_t              t[3];
    for (int i = 0; i < 3; ++i)
        t[i] = n <= 26571 ? (uint32_t)(row[i] * 0.7) : n >= 45427 ? (uint32_t)(row[i] * 1.05) : row[i];
    const uint32_t qp = scs->static_config.qp ? scs->static_config.qp : 1;
    const uint64_t d  = ppcs->avg_me_distortion / qp;
    pcs->complexity_class = (int8_t)(d < t[0] ? 0 : d < t[1] ? 1 : d > t[2] ? 3 : 2);
    const EncodeContext *ec = scs->encode_context;
    if (ec->noise_class_forced)
        pcs->complexity_class = ec->forced_noise_class;
}

extern "C" void setup_motion_field(const SequenceControlSet *scs, PictureControlSet *pcs) {
    const int32_t cur = (int32_t)pcs->order_hint;
    // The set is pooled: a side left by an earlier picture would keep this
    // picture's past references out of its stored motion field.
    memset(pcs->ref_frame_side, 0, sizeof(pcs->ref_frame_side));
    for (int f = MF_LAST_FRAME; f <= MF_ALTREF_FRAME; ++f) {
        const ReferenceObject *ref = pcs->ref_frame_objects[f];
        if (!ref)
            continue;
        const int32_t d = mf_relative_dist(scs, ref->frame_info.order_hint, cur);
        if (d > 0)
            pcs->ref_frame_side[f] = 1;
        else if (d == 0)
            pcs->ref_frame_side[f] = -1;
    }
    if (!pcs->md_signals.use_ref_frame_mvs || !pcs->tpl_mvs || !pcs->ppcs->av1_cm)
        return;
    const AV1Common *cm    = pcs->ppcs->av1_cm;
    const size_t     count = (size_t)(pcs->mi_stride >> 1) * (size_t)(cm->mi_rows >> 1);
    for (size_t i = 0; i < count; ++i) {
        pcs->tpl_mvs[i].mv.x = pcs->tpl_mvs[i].mv.y = (int16_t)MF_INVALID_MV_COMPONENT;
        pcs->tpl_mvs[i].ref_frame_offset            = 0;
    }
    // Three places, one always taken by LAST (as a decoder counts them, also when LAST cannot be projected).
    int places = 2;
    if (const ReferenceObject *last = pcs->ref_frame_objects[MF_LAST_FRAME]) {
        const ReferenceObject *golden = pcs->ref_frame_objects[MF_GOLDEN_FRAME];
        const int32_t cur_gold = golden ? golden->frame_info.order_hint : -1;
        if ((int32_t)last->ref_order_hint[MF_ALTREF_FRAME - MF_LAST_FRAME] != cur_gold)
            motion_field_projection(scs, pcs, MF_LAST_FRAME, -1);
    }
    auto after = [&](int f) {
        const ReferenceObject *r = pcs->ref_frame_objects[f];
        return r && mf_relative_dist(scs, r->frame_info.order_hint, cur) > 0;
    };
    for (int f : {MF_BWDREF_FRAME, MF_ALTREF2_FRAME})
        if (after(f) && motion_field_projection(scs, pcs, f, 1))
            --places;
    if (after(MF_ALTREF_FRAME) && places > 0 && motion_field_projection(scs, pcs, MF_ALTREF_FRAME, 1))
        --places;
    if (places > 0)
        motion_field_projection(scs, pcs, MF_LAST2_FRAME, -1);
}

extern "C" void set_reference_order_block(PictureControlSet *pcs) {
    const PictureParentControlSet *ppcs = pcs->ppcs;
    pcs->ref_order[0] = pcs->ref_order[1] = 0;
    if (ppcs->slice_type == 0) {
        pcs->ref_order[0] = (int32_t)ppcs->ref_pic_number_array[0][0];
        pcs->ref_order[1] = ppcs->ref_list1_count ? (int32_t)ppcs->ref_pic_number_array[1][0] : 0;
    } else if (ppcs->slice_type == 1) {
        pcs->ref_order[0] = pcs->ref_order[1] = -1;
    } else {
        log_message(RYX_LOG_ALL, nullptr, "SG: Not supported picture type");
    }
}

extern "C" void set_global_motion_header_params(PictureControlSet *pcs) {
    const PictureParentControlSet *ppcs = pcs->ppcs;
    for (int f = 0; f < REF_FRAMES; ++f) {
        WarpedMotionParams &p = pcs->gm_params[f];
        memset(&p, 0, sizeof(p));
        p.wmmat[2] = p.wmmat[5] = 1 << 16;
        if (!ppcs->gm_found[f])
            continue;
        p = ppcs->global_motion[f];
        ryx_av1_get_shear_params(&p);
        if (p.wmtype == TRANSLATION) {
            const bool hp = pcs->md_signals.allow_high_precision_mv;
            for (int i = 0; i < 2; ++i) {
                const int64_t v = p.wmmat[i];
                int64_t       t;
                if (hp)
                    t = v >= 0 ? (v + (1 << 12)) >> 13 : -((-v + (1 << 12)) >> 13);
                else
                    t = 2 * (v >= 0 ? (v + (1 << 13)) >> 14 : -((-v + (1 << 13)) >> 14));
                p.wmmat[i] = (int32_t)(t * (1 << 13));
            }
        }
    }
}

extern "C" void set_quantizer_matrices(const SequenceControlSet *scs, PictureControlSet *pcs) {
    const PictureParentControlSet  *ppcs = pcs->ppcs;
    const UdRyxAv1EncConfiguration &c    = scs->static_config;
    init_quantizer_matrices(pcs->gqmatrix, pcs->giqmatrix);
    if (!ppcs->using_qmatrix)
        return;
    const int32_t base = ppcs->base_qindex;
    pcs->qm_level[0]   = (uint8_t)(c.qm_min + ((c.qm_max - c.qm_min + 1) * base) / 256);
    // The AC delta can take the qindex past 255; the level must stay within the 16 levels.
    const int32_t u    = ryx_clamp(base + ppcs->delta_q_u_ac, 0, 255);
    const int32_t v    = ryx_clamp(base + ppcs->delta_q_v_ac, 0, 255);
    const int32_t span = c.chroma_qm_max - c.chroma_qm_min + 1;
    pcs->qm_level[1]   = (uint8_t)(c.chroma_qm_min + (span * u) / 256);
    pcs->qm_level[2]   = (uint8_t)(c.chroma_qm_min + (span * v) / 256);
}

extern "C" void init_picture_cdfs_and_rates(PictureControlSet *pcs) {
    PictureParentControlSet *ppcs = pcs->ppcs;
    pcs->intra_coded_area = 0;
    pcs->skip_coded_area = pcs->hp_coded_area = 0;
    set_reference_order_block(pcs);
    set_global_motion_header_params(pcs);
    set_quantizer_matrices(ppcs->scs, pcs);
    FrameContext *fc = &pcs->md_frame_context;
    if (pcs->primary_ref_frame == PRIMARY_REF_NONE) {
        ryx_aom_init_coef_cdfs(fc, ppcs->base_qindex);
        ryx_aom_init_mode_cdfs(fc);
    } else if (const ReferenceObject *ref = pcs->ref_frame_objects[pcs->primary_ref_frame + 1]) {
        *fc = ref->frame_context;
    }
    MdRateEstimationContext *rates = pcs->md_rate_est_ctx;
    if (rates) {
        const PictureDecisionSignals &pd = ppcs->pd_signals;
        ryx_aom_estimate_syntax_rate(rates, is_intra(ppcs), ppcs->scs->seq_header.enable_filter_intra,
                                     ppcs->frm_hdr.allow_screen_content_tools, pd.restoration_used,
                                     ppcs->frm_hdr.allow_intrabc, fc);
        ryx_aom_estimate_mv_rate(pcs, rates, fc);
        ryx_aom_estimate_coefficients_rate(rates, fc);
    }
}

extern "C" void setup_intrabc(PictureControlSet *pcs) {
    PictureParentControlSet *ppcs = pcs->ppcs;
    pcs->intrabc_hashed           = 0;
    if (!ppcs->pd_signals.allow_intrabc)
        return;
    static const uint32_t inter_mesh[4][2] = {{64, 8}, {28, 4}, {15, 1}, {7, 1}};
    static const uint32_t intra_mesh[4][2] = {{256, 1}, {256, 1}, {0, 0}, {0, 0}};
    pcs->exhaustive_threshold              = 1u << 26;
    memcpy(pcs->mesh_patterns, is_intra(ppcs) ? intra_mesh : inter_mesh, sizeof(pcs->mesh_patterns));
    const size_t n = (size_t)ppcs->aligned_width * ppcs->aligned_height;
    uint32_t    *hash[2][2] = {{nullptr, nullptr}, {nullptr, nullptr}};
    int8_t      *same[2][3] = {{nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr}};
    bool         ok         = n != 0;
    for (int s = 0; s < 2 && ok; ++s) {
        for (int i = 0; i < 2 && ok; ++i) ok = (hash[s][i] = (uint32_t *)ryx_malloc(n * sizeof(uint32_t))) != nullptr;
        for (int i = 0; i < 3 && ok; ++i) ok = (same[s][i] = (int8_t *)ryx_malloc(n)) != nullptr;
    }
    if (ok)
        ok = ryx_aom_hash_table_create(&pcs->hash_table) == UD_ErrorNone;
    if (!ok) {
        // Searching a table that was never filled, or hashing into null arrays, is not an option.
        free_intrabc_arrays(hash, same);
        ppcs->pd_signals.allow_intrabc         = 0;
        ppcs->pd_signals.intrabc_ctrls.enabled = 0;
        ppcs->frm_hdr.allow_intrabc            = 0;
        ppcs->allow_intrabc                    = 0;
        RYX_LOG_WRN("intra block copy is off for picture %llu: its hash arrays could not be allocated\n",
                    (unsigned long long)ppcs->picture_number);
        return;
    }
    if (const UdPictureBufferDesc *src = ppcs->enhanced_picture) {
        ryx_av1_crc_calculator_init(&pcs->crc_calculator1, HASH_CRC_BITS, HASH_CRC1_POLY);
        ryx_av1_crc_calculator_init(&pcs->crc_calculator2, HASH_CRC_BITS, HASH_CRC2_POLY);
        const HashPlane plane = {src->plane_y + (size_t)src->origin_y * src->stride_y + src->origin_x, src->stride_y,
                                 ppcs->aligned_width, ppcs->aligned_height, 0};
        auto flags = [](int8_t *f) { return reinterpret_cast<uint8_t *>(f); };
        ryx_av1_hash_blocks_2x2(&plane, hash[0][0], hash[0][1], flags(same[0][0]), flags(same[0][1]),
                                &pcs->crc_calculator1, &pcs->crc_calculator2);
        const int32_t max_size = ppcs->pd_signals.intrabc_ctrls.max_block_size;
        int           cur      = 0;
        bool          filed    = true;
        for (int32_t size = 4; size <= max_size && size <= HASH_MAX_BLOCK_SIZE; size <<= 1) {
            ryx_av1_hash_blocks_nxn(plane.width, plane.height, size, hash[cur][0], hash[cur][1], hash[!cur][0],
                                    hash[!cur][1], flags(same[cur][0]), flags(same[cur][1]), flags(same[!cur][0]),
                                    flags(same[!cur][1]), flags(same[!cur][2]), &pcs->crc_calculator1,
                                    &pcs->crc_calculator2);
            cur = !cur;
            if ((size != 4 || ppcs->pd_signals.intrabc_ctrls.allow_4x4) &&
                ryx_av1_hash_blocks_add_to_table(pcs->hash_table, hash[cur][0], hash[cur][1], flags(same[cur][2]),
                                                 plane.width, plane.height, size) != UD_ErrorNone)
                filed = false;
        }
        if (!filed)
            RYX_LOG_ERR("intra-block-copy hash bucket could not grow; picture %llu lacks some hash entries\n",
                        (unsigned long long)ppcs->picture_number);
        pcs->intrabc_hashed = 1;
        ryx_av1_init_search_sites(&pcs->ss_cfg, src->stride_y);
    }
    free_intrabc_arrays(hash, same);
}

extern "C" uint8_t cdef_static_skip(const SequenceControlSet *scs, const PictureControlSet *pcs) {
    static const uint32_t table[4][7] = {{0, 0, 0, 0, 0, 0, 0},
                                         {100, 200, 500, 800, 1000, 1000, 1000},
                                         {900, 1000, 2000, 3000, 4000, 4000, 4000},
                                         {6000, 7000, 8000, 9000, 10000, 10000, 10000}};
    const PictureParentControlSet *ppcs = pcs->ppcs;
    if (is_intra(ppcs))
        return 0;
    const uint32_t l   = ppcs->temporal_layer_index;
    const uint32_t row = ppcs->pd_signals.cdef_search_ctrls.skip_row & 3;
    const uint32_t t   = (l + 1) * table[row][scs->input_resolution % 7];
    if (t == 0 || !ppcs->me_sb_distortion || !ppcs->b64_total_count)
        return 0;
    uint64_t sum = 0;
    for (uint32_t i = 0; i < ppcs->b64_total_count; ++i) sum += ppcs->me_sb_distortion[i];
    const uint64_t a = sum / ppcs->b64_total_count;
    return a < t;
}

extern "C" void cdef_reference_reuse(const SequenceControlSet *scs, PictureControlSet *pcs) {
    PictureParentControlSet *ppcs = pcs->ppcs;
    CdefControls            &c    = ppcs->pd_signals.cdef_ctrls;
    if (is_intra(ppcs))
        return;
    auto first_of = [&](int list) -> const ReferenceObject * {
        const ObjectWrapper *w = pcs->ref_pic_ptr_array[list][0];
        return w ? static_cast<const ReferenceObject *>(w->payload) : nullptr;
    };
    const ReferenceObject *r0 = ppcs->ref_list0_count ? first_of(0) : nullptr;
    const ReferenceObject *r1 = ppcs->slice_type == 0 && ppcs->ref_list1_count ? first_of(1) : nullptr;
    if (c.ref_reuse) {
        int32_t mn = 63, mx = 0;
        for (const ReferenceObject *r : {r0, r1}) {
            if (!r)
                continue;
            for (int32_t i = 0; i < r->cdef_strength_count && i < CDEF_STRENGTH_ENTRIES; ++i) {
                mn = r->cdef_y_strength[i] < mn ? r->cdef_y_strength[i] : mn;
                mx = r->cdef_y_strength[i] > mx ? r->cdef_y_strength[i] : mx;
            }
        }
        if (scs->static_config.rtc)
            c.chosen_luma = (uint8_t)ryx_clamp(mx > mn ? mx : mn, 0, 63);
        else
            c.chosen_luma = (uint8_t)(mn + mx < 128 ? (mn + mx) >> 1 : 63);
        c.chosen_chroma     = 0;
        c.first_pass_count  = 0;
        c.second_pass_count = 0;
        if (c.chosen_luma == 0)
            ppcs->pd_signals.cdef_level = 0;
        return;
    }
    if (!c.ref_list || !r0)
        return;
    c.second_pass_count = 0;
    const uint8_t s0 = c.first_pass[0], ra = r0->cdef_y_strength[0], ua = r0->cdef_uv_strength[0];
    c.first_pass_count = 1;
    if (ra != s0)
        c.first_pass[c.first_pass_count++] = ra;
    auto finish = [&]() {
        if (c.first_pass_count == 1)
            ppcs->pd_signals.cdef_level = 0;
    };
    if (!r1) {
        if (ua == c.chroma_first_pass[0])
            c.chroma_first_pass[0] = c.chroma_first_pass[1] = CDEF_NO_STRENGTH;
        finish();
        return;
    }
    const uint8_t rb = r1->cdef_y_strength[0], ub = r1->cdef_uv_strength[0];
    if (rb == s0 || rb == c.first_pass[c.first_pass_count - 1]) {
        if (c.first_pass_count == 2 && rb == ra) {
            c.ref_reuse        = 1;
            c.chosen_luma      = ra;
            c.chosen_chroma    = (uint8_t)ryx_clamp((ua + ub) >> 1, 0, 63);
            c.first_pass_count = 0;
        }
        finish();
        return;
    }
    c.first_pass[c.first_pass_count++] = rb;
    if (ua == c.chroma_first_pass[0] && ub == c.chroma_first_pass[0])
        c.chroma_first_pass[0] = c.chroma_first_pass[1] = CDEF_NO_STRENGTH;
    finish();
}

extern "C" void set_cdef_and_restoration_switches(const SequenceControlSet *scs, PictureControlSet *pcs) {
    PictureParentControlSet *ppcs = pcs->ppcs;
    PictureDecisionSignals  &sig  = ppcs->pd_signals;
    if (cdef_static_skip(scs, pcs) || (ppcs->ref_skip_percentage > 75 && sig.cdef_ctrls.search_skip) ||
        (scs->vq_tuning[3] && ppcs->is_noisy))
        sig.cdef_level = 0;
    else if (sig.cdef_ctrls.ref_reuse || sig.cdef_ctrls.ref_list)
        cdef_reference_reuse(scs, pcs);
    if (scs->vq_tuning[4] && ppcs->is_noisy)
        sig.restoration_used = 0;
}

extern "C" void set_lossless(PictureControlSet *pcs) {
    PictureParentControlSet *ppcs = pcs->ppcs;
    SegmentationParams      &seg  = ppcs->segmentation_params;
    const int32_t            base = ppcs->base_qindex;
    const int                segs = seg.segmentation_enabled ? MAX_SEGMENTS : 1;
    int                      lossless_count = 0;
    memset(pcs->lossless, 0, sizeof(pcs->lossless));
    for (int s = 0; s < segs; ++s) {
        const int32_t delta = seg.segmentation_enabled && seg.feature_enabled[s][SEG_LVL_ALT_Q]
            ? seg.feature_data[s][SEG_LVL_ALT_Q]
            : 0;
        pcs->lossless[s] = base + delta <= 0;
        lossless_count += pcs->lossless[s];
    }
    if (seg.segmentation_enabled && lossless_count && lossless_count < MAX_SEGMENTS) {
        // Mixed lossless and lossy segments are not coded: segmentation goes,
        // and every block takes segment 0's state (the base qindex alone).
        seg.segmentation_enabled = 0;
        pcs->lossless[0]         = base <= 0;
        memset(pcs->lossless + 1, 0, sizeof(pcs->lossless) - 1);
        lossless_count = pcs->lossless[0];
    }
    PictureMdSignals &md = pcs->md_signals;
    md.coded_lossless    = lossless_count == (seg.segmentation_enabled ? MAX_SEGMENTS : 1);
    md.all_lossless      = md.coded_lossless && !ppcs->superres_in_use; // coded width = upscaled width
    if (md.coded_lossless) {
        ppcs->delta_q_present = 0;
        ppcs->delta_q_y_dc = ppcs->delta_q_u_dc = ppcs->delta_q_u_ac = ppcs->delta_q_v_dc = ppcs->delta_q_v_ac = 0;
        ppcs->pd_signals.cdef_level         = 0;
        ppcs->pd_signals.cdef_ctrls.enabled = 0;
        md.tx_mode                          = 2;
        // A decoder deblocks no lossless picture (its header codes no levels).
        md.dlf_level          = 0;
        md.dlf_ctrls.enabled  = 0;
        ppcs->dlf_ctrls.enabled = 0;
    }
    if (md.all_lossless)
        ppcs->pd_signals.restoration_used = 0;
}

extern "C" void configure_picture(const SequenceControlSet *scs, PictureControlSet *pcs) {
    PictureParentControlSet *ppcs = pcs->ppcs;
    compute_me_statistics(pcs);
    compute_noise_class(scs, pcs);
    if (!is_intra(ppcs) && (ppcs->superres_in_use || scs->static_config.resize_mode != RESIZE_MODE_NONE)) {
        if (ppcs->is_reference && ppcs->reference_picture_wrapper && ppcs->reference_picture_wrapper->payload) {
            ReferenceObject *own = static_cast<ReferenceObject *>(ppcs->reference_picture_wrapper->payload);
            own->mi_cols         = ppcs->aligned_width >> 2;
            own->mi_rows         = ppcs->aligned_height >> 2;
        }
        set_scaled_reference_pictures(pcs, ppcs->current_source_picture ? ppcs->current_source_picture
                                                                        : ppcs->enhanced_picture);
    }
    set_picture_md_signals(scs, pcs);
    if (!is_intra(ppcs) && scs->enable_mfmv)
        setup_motion_field(scs, pcs);
    transfer_global_motion(ppcs);
    init_picture_cdfs_and_rates(pcs);
    // Mode decision, the encode pass, the writer and the references use the models as the header codes them.
    for (int f = LAST_FRAME; f <= ALTREF_FRAME; ++f) ppcs->global_motion[f] = pcs->gm_params[f];
    setup_intrabc(pcs);
    set_cdef_and_restoration_switches(scs, pcs);
    set_lossless(pcs);
    // Mode decision codes the picture itself where the levels say so (deeper
    // input switches to its high-bit-depth samples for the final candidates;
    // lossless blocks, squares of 8 and 4 only, keep their 4x4 transforms in
    // the raster order the writer reads), but not 8-bit input in the 16-bit
    // pipeline: the encode pass codes that.
    pcs->md_results_final = pcs->md_signals.md_bypass_flag &&
        (scs->encoder_bit_depth > 8 || !scs->is_16bit_pipeline);
    // The frame codes per-block transform sizes exactly when mode decision may search them.
    ppcs->frm_hdr.tx_mode = pcs->md_signals.tx_mode == 2 ? TX_MODE_SELECT : TX_MODE_LARGEST;
    ryx_frame_header_set_quantizer(pcs);
    // What EncDec expects to find before its first superblock.
    ppcs->total_block_rate = 0;
    if (pcs->segmentation_map && pcs->segmentation_map->data)
        memset(pcs->segmentation_map->data, 0, pcs->segmentation_map->map_size);
    if (!ppcs->pd_signals.allow_intrabc)
        pcs->exhaustive_threshold = 1u << 26;
}

extern "C" void mode_decision_configuration_context_dtor(void *context) { (void)context; }

extern "C" int32_t mode_decision_configuration_context_ctor(void **slot, const SystemResource *rate_control_results,
                                                            const SystemResource *enc_dec_tasks,
                                                            uint32_t input_index, uint32_t output_index) {
    ModeDecisionConfigurationContext *ctx =
        (ModeDecisionConfigurationContext *)ryx_calloc(1, sizeof(ModeDecisionConfigurationContext));
    *slot = ctx;
    if (!ctx)
        return UD_ErrorInsufficientResources;
    ctx->destructor                = mode_decision_configuration_context_dtor;
    ctx->rate_control_input_fifo   = system_resource_get_consumer_fifo(rate_control_results, input_index);
    ctx->enc_dec_tasks_output_fifo = system_resource_get_producer_fifo(enc_dec_tasks, output_index);
    return UD_ErrorNone;
}

extern "C" void *mode_decision_configuration_kernel(void *context) {
    ModeDecisionConfigurationContext *ctx = static_cast<ModeDecisionConfigurationContext *>(context);
    for (;;) {
        ObjectWrapper *in = nullptr;
        if (acquire_full_object(ctx->rate_control_input_fifo, &in) == UD_NoErrorFifoShutdown || !in)
            return nullptr;
        const RateControlResults *results = static_cast<const RateControlResults *>(in->payload);
        ObjectWrapper            *pcs_w   = results->pcs_wrapper;
        PictureControlSet        *pcs     = static_cast<PictureControlSet *>(pcs_w->payload);
        const SequenceControlSet *scs     = pcs->scs ? pcs->scs : pcs->ppcs->scs;
        const bool                rerun   = results->superres_recode != 0;
        configure_picture(scs, pcs);
        ctx->qp          = pcs->ppcs->picture_qp;
        ctx->base_qindex = pcs->ppcs->base_qindex;
        const uint32_t groups = rerun ? 1u : (uint32_t)scs->tile_group_columns * scs->tile_group_rows;
        for (uint32_t i = 0; i < (groups ? groups : 1u); ++i) {
            ObjectWrapper *out = nullptr;
            if (acquire_empty_object(ctx->enc_dec_tasks_output_fifo, &out) != UD_ErrorNone || !out)
                break;
            EncDecTasks *task         = static_cast<EncDecTasks *>(out->payload);
            task->pcs_wrapper         = pcs_w;
            task->input_type          = rerun ? ENCDEC_TASKS_RERUN_START : ENCDEC_TASKS_START;
            task->tile_group_index    = (uint16_t)i;
            task->enc_dec_segment_row = 0;
            publish_full_object(out);
        }
        release_object_reference(in);
    }
}
