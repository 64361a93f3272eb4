/*
 * Decides at picture level whether CDEF and restoration run and which CDEF strengths are tried.
 * set_cdef_and_restoration_switches is the entry point: it turns CDEF off when cdef_static_skip
 * finds little motion distortion or a tuning condition holds, and otherwise lets
 * cdef_reference_reuse take or narrow the strengths from the first picture of each reference list.
 * The results go into the picture's pd_signals, whose search controls must be filled in before the
 * call.
 */
#include "filters/filter_switches.h"

#include <initializer_list>

namespace {

bool is_intra(const PictureParentControlSet *ppcs) { return ppcs->slice_type == 1; }

} // namespace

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
    // The limit grows with the temporal layer: row 1, resolution class 2 and layer 3 give 4 * 500
    // = 2000, so an average distortion of 1999 skips CDEF. Row 0 holds zeros and never skips.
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
    // Direct reuse picks one luma strength and empties both search passes. Reference strengths
    // from 4 to 10 give 10 for rtc and (4 + 10) >> 1 = 7 otherwise; a result of 0 turns CDEF off.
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
    // List mode keeps the picture's own first strength as a candidate and adds those of the
    // references that differ, up to three in all.
    c.second_pass_count = 0;
    const uint8_t s0 = c.first_pass[0], ra = r0->cdef_y_strength[0], ua = r0->cdef_uv_strength[0];
    c.first_pass_count = 1;
    if (ra != s0)
        c.first_pass[c.first_pass_count++] = ra;
    // A single candidate means that the references brought no other strength, and CDEF is turned
    // off.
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
        // Both references agree on a strength other than s0, so it is chosen without a search; the
        // count of 0 keeps finish from turning CDEF off.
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
