/*
 * Classifies the picture's references as earlier, same-time or later, then projects vectors stored
 * with some of them onto its 8x8 grid. setup_motion_field drives this: it fills ref_frame_side,
 * marks pcs->tpl_mvs invalid and calls motion_field_projection reference by reference, so a later
 * call overwrites cells written by an earlier one. Distances come from mf_relative_dist, which
 * copes with order hints that wrap. A cell keeps the unscaled source vector and the distance it
 * spanned, so a reader can rescale it to the reference it needs.
 */
#include "prediction/motion_field.h"

#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "base/ryx_log.h"

namespace {

// AV1 division table of the motion-vector projection.
const int32_t mf_div_mult[32] = {0,    16384, 8192, 5461, 4096, 3276, 2730, 2340, 2048, 1820, 1638,
                                 1489, 1365,  1260, 1170, 1092, 1024, 963,  910,  862,  819,  780,
                                 744,  712,   682,  655,  630,  606,  585,  564,  546,  528};

// Halves round away from zero for both signs: with n = 14, -24576 gives -2, where adding the half
// and shifting directly would give -1. n must be at least 1.
int32_t round2_signed64(int64_t v, int n) {
    return (int32_t)(v >= 0 ? (v + ((int64_t)1 << (n - 1))) >> n : -((-v + ((int64_t)1 << (n - 1))) >> n));
}

// Scales mv by num / den with a table multiply instead of a division: x = 16, num = 1, den = 2
// gives (16 * 8192 + 8192) >> 14 = 8. The cap on den keeps the index inside the 32 entries.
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
    // Eighth-pel to 8x8 units is a shift by 6, done on the magnitude so that it truncates toward
    // zero: -100 moves by -1, not -2.
    const int32_t offset = delta >= 0 ? delta >> (3 + 1 + 2) : -((-delta) >> (3 + 1 + 2));
    v8 += sign * offset;
    *out = v8;
    // The target must stay near the 64x64 it starts in: from v8 = 10, max_off8 = 0 allows 8..15
    // and max_off8 = 8 allows 0..23, cut further by max8.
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
    // Records are indexed with the reference's columns while the loops run over this picture's, so
    // the two grids must match.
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
            // sign makes the distance positive for the side being projected: a LAST two pictures
            // back gives -2 * -1 = 2.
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

} // namespace

// Sign-extends the difference from order_hint_bits bits: with 7 bits, a = 2 and b = 126 give -124,
// which reads as +4.
extern "C" int32_t mf_relative_dist(const SequenceControlSet *scs, int32_t a, int32_t b) {
    if (!scs->seq_header.enable_order_hint)
        return 0;
    const int32_t bits = scs->seq_header.order_hint_bits;
    const int32_t m    = 1 << (bits - 1);
    const int32_t d    = a - b;
    return (d & (m - 1)) - (d & m);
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
    // The sides above are filled even when the projection is off.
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
    // When BWDREF and ALTREF2 were both projected no place is left, so ALTREF and LAST2 are
    // skipped; a failed projection leaves its place to the next reference.
    if (after(MF_ALTREF_FRAME) && places > 0 && motion_field_projection(scs, pcs, MF_ALTREF_FRAME, 1))
        --places;
    if (places > 0)
        motion_field_projection(scs, pcs, MF_LAST2_FRAME, -1);
}

extern "C" void set_reference_order_block(PictureControlSet *pcs) {
    const PictureParentControlSet *ppcs = pcs->ppcs;
    // These zeros remain for a slice type that neither branch below handles.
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
