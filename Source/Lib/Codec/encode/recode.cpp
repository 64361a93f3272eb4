/*
 * Re-encode check of a finished picture.
 */
#include "encode/recode.h"

#include <math.h>

#include "picture/superblock.h"
#include "picture/encode_context.h"
#include "picture/pcs.h"
#include "transform/quant_lambda.h"
#include "rate_control/rc_modes.h"
#include "base/ryx_log.h"
#include "rate_control/sb_qindex.h"
#include "picture/sequence_control_set.h"

namespace {

// The lower bound is tested first, so if lo ever exceeded hi, values under lo would give lo and
// all others hi.
int32_t clamp_i32(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Caps a configured QP at 63 so that it can index qp_to_qindex; 70 becomes 63.
uint32_t qp_in_range(uint32_t qp) { return qp < 63 ? qp : 63; }

} // namespace

extern "C" void recode_install_qindex(PictureControlSet *pcs, const SequenceControlSet *scs, int32_t proposed) {
    PictureParentControlSet        *ppcs = pcs->ppcs;
    const UdRyxAv1EncConfiguration &cfg  = scs->static_config;
    const uint32_t                  min_qp = qp_in_range(cfg.min_qp_allowed);
    const uint32_t                  max_qp = qp_in_range(cfg.max_qp_allowed);
    // The range is clamped in qindex units, with its ends looked up from the QP limits, because
    // the proposal is itself a qindex.
    const int32_t q = clamp_i32(proposed, qp_to_qindex[min_qp], qp_to_qindex[max_qp]);
    ppcs->base_qindex                                 = (uint8_t)q;
    ppcs->frm_hdr.quantization_params.base_q_idx      = (uint8_t)q;
    // Qindex 255 gives QP 64: the clamp keeps the QP within the sequence's range.
    const uint8_t qp  = (uint8_t)clamp_i32(QINDEX_TO_QP(q), (int32_t)min_qp, (int32_t)max_qp);
    ppcs->picture_qp  = qp;
    pcs->picture_qp   = qp;
    // Both copies of the flag are cleared ahead of the offset calls below, so nothing those calls
    // set is overwritten here.
    ppcs->delta_q_present                  = 0;
    ppcs->frm_hdr.delta_params.delta_q_present = 0;
    // Every superblock returns to the plain base first, which drops the offsets of the previous
    // encode. A missing array or entry is skipped.
    for (uint32_t i = 0; pcs->sb_ptr_array && i < pcs->sb_total_count; ++i)
        if (SuperBlock *sb = pcs->sb_ptr_array[i])
            sb->qindex = (uint8_t)q;
    // The re-encode codes no refresh segments: the model no longer weighs them in.
    ppcs->cyclic_refresh.sb_count = 0;
    if (cfg.enable_variance_boost && cfg.rate_control_mode != RC_MODE_CBR)
        apply_variance_sb_qindex_offsets(pcs);
    // The offsets rate control gave the first encode; a NaN ratio counts as present.
    if (cfg.enable_adaptive_quantization == 2 && ppcs->tpl_la_data && !(ppcs->tpl_r0 == 0.0))
        apply_tpl_sb_qindex_offsets(pcs);
    commit_sb_qindex_offsets(pcs);
}

extern "C" void check_recode(PictureControlSet *pcs, const SequenceControlSet *scs, uint8_t *recode) {
    PictureParentControlSet *ppcs = pcs->ppcs;
    // Only the first check of a picture seeds the search bounds. Later rounds pass the stored
    // bounds back by pointer, so any narrowing carries over.
    if (ppcs->loop_count == 0) {
        ppcs->recode_q_low  = ppcs->bottom_index;
        ppcs->recode_q_high = ppcs->top_index;
    }
    int32_t decision = 0;
    int32_t q        = ppcs->base_qindex;
    recode_loop_decision(ppcs, &decision, &q, &ppcs->recode_q_low, &ppcs->recode_q_high, ppcs->top_index,
                         ppcs->bottom_index, &ppcs->undershoot_seen, &ppcs->overshoot_seen, ppcs->loop_count);
    const EncodeContext *ec = scs->encode_context;
    // An overlay whose projected size is below the maximum frame bandwidth is kept as it is,
    // whatever the decision was.
    if (decision && ppcs->is_overlay && ec && ppcs->projected_frame_size < (int64_t)ec->rc.max_frame_bandwidth)
        decision = 0;
    *recode = decision == 1;
    // The loop ends here, and the zeroed count makes the next first check seed its bounds again.
    if (!*recode) {
        ppcs->loop_count = 0;
        return;
    }
    ++ppcs->loop_count;
    // Saved before the install overwrites it. The log then shows the clamped qindex, which can
    // differ from q.
    const int32_t was = ppcs->base_qindex;
    recode_install_qindex(pcs, scs, q);
    RYX_LOG_DBG("Picture %llu coded again at qindex %d (was %d)\n", (unsigned long long)ppcs->picture_number,
                (int)ppcs->base_qindex, (int)was);
}
