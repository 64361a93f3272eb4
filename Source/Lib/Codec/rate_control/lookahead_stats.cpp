/*
 * Turns motion-search sums into the figures that rate control would otherwise take from a first
 * pass. lookahead_stats_from_me works under the buffer's mutex on the record write_lookahead_stats
 * stored for the picture, first copying it into the picture and then writing the estimates back
 * into the record.
 */
#include "rate_control/lookahead_stats.h"

#include <algorithm>

#include "base/threads.h"
#include "picture/encode_context.h"
#include "picture/pcs.h"
#include "picture/sequence_control_set.h"
#include "rate_control/firstpass.h"

namespace ryx {

uint64_t average_me_distortion(const PictureParentControlSet *p) {
    if (ryx::is_intra_slice(p) || !p->b64_total_count || !p->me_8x8_sad_norm)
        return 0;
    // Summed in 64 bits, and the mean is truncated.
    uint64_t sum = 0;
    for (uint32_t i = 0; i < p->b64_total_count; ++i) sum += p->me_8x8_sad_norm[i];
    return sum / p->b64_total_count;
}

} // namespace ryx

// One-pass VBR: the picture takes its look-ahead record, and a non-intra
// picture's record gets a size and an error estimated from its motion search
// (the look-ahead has no first pass to measure them).
extern "C" void lookahead_stats_from_me(PictureParentControlSet *p) {
    const SequenceControlSet *scs = p->scs;
    EncodeContext            *ec  = scs->encode_context;
    FirstPassStatsBuffer     &b   = ec->stats_buf_ctx;
    if (b.mutex)
        mutex_lock(b.mutex);
    // Record i of the statistics buffer is picture i's.
    const uint64_t written =
        b.stats_in_start && b.stats_in_current ? (uint64_t)(b.stats_in_current - b.stats_in_start) : 0;
    // A picture whose record has not been written yet is left untouched.
    if (p->picture_number < written) {
        FirstPassStats        &rec = b.stats_in_start[p->picture_number];
        FirstPassFrameResults &own = p->first_pass_stats;
        own.picture_number         = rec.picture_number;
        own.frame_size_bits        = rec.frame_size_bits;
        own.base_qindex            = rec.base_qindex;
        own.config_qindex          = rec.config_qindex;
        own.temporal_layer_index   = rec.temporal_layer_index;
        const uint32_t n           = p->b64_total_count;
        // Intra pictures keep the record as it was, since they have no motion search to estimate
        // from.
        if (!ryx::is_intra_slice(p) && n && p->me_sb_distortion && p->me_8x8_sad_variance) {
            uint64_t d = 0, v = 0;
            for (uint32_t i = 0; i < n; ++i) {
                d += p->me_sb_distortion[i];
                v += p->me_8x8_sad_variance[i];
            }
            // Both means are truncated before use. With n 100, D 3000, V 60000 and
            // input_resolution 2, x is 1.5 * 1.5 = 2.25, the size is 3000 and the error 100 * 3000
            // * 2.25 / 30 = 22500. A D of 400 would give the minimum size of 1000.
            const uint64_t D = d / n, V = v / n;
            double         x = V > 50000 ? 1.5 : 1.0;
            if (scs->input_resolution <= 2)
                x *= 1.5;
            rec.frame_size_bits = (int64_t)std::max<uint64_t>(D, 1000);
            rec.coded_error     = (double)n * (double)D * x / 30.0;
            rec.picture_number  = (int64_t)p->picture_number;
            // The picture's copy was taken before the estimate, so just the number is brought up
            // to date; the estimated size and error live in the record.
            own.picture_number  = (int64_t)p->picture_number;
        }
    }
    if (b.mutex)
        mutex_unlock(b.mutex);
}
