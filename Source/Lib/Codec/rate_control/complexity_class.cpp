/*
 * Condenses a picture's motion-search results into the minimum, maximum and mean of its block
 * variances and into a class from 0 to 3. The class compares motion distortion per qp step with
 * thresholds that shift with the noise measured on the luma plane. A forced class travels from the
 * atomic into an encode context, where compute_noise_class lets it replace the measured one.
 */
#include "rate_control/complexity_class.h"

#include <atomic>

#include "base/test_seams.h"
#include "picture/encode_context.h"
#include "picture/pic_buffer_desc.h"
#include "temporal_filter/noise_estimate.h"

extern "C" void compute_me_statistics(PictureControlSet *pcs) {
    const PictureParentControlSet *ppcs = pcs->ppcs;
    pcs->me_8x8_var_min = pcs->me_8x8_var_max = pcs->me_8x8_var_mean = 0;
    if (ryx::is_intra_slice(ppcs) || !ppcs->me_8x8_sad_variance || !ppcs->b64_total_count)
        return;
    uint32_t mn = 0xFFFFFFFFu, mx = 0;
    uint64_t sum = 0;
    for (uint32_t i = 0; i < ppcs->b64_total_count; ++i) {
        const uint32_t v = ppcs->me_8x8_sad_variance[i];
        mn               = v < mn ? v : mn;
        mx               = v > mx ? v : mx;
        sum += v;
    }
    // The sum runs over 64x64 blocks but is divided by the superblock count when that is set: four
    // blocks of 100 in one superblock give a mean of 400.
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
    // -1 means no class; it stays for the pictures that return early below, even when a class is
    // forced.
    pcs->complexity_class               = -1;
    if (ryx::is_intra_slice(ppcs) || ppcs->sc_content_detected || scs->static_config.rtc)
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
    // Low noise tightens the limits and high noise loosens them, truncating: row 78, 157, 451
    // becomes 54, 109, 315 at low noise, so a d of 200 is class 2.
    for (int i = 0; i < 3; ++i)
        t[i] = n <= 26571 ? (uint32_t)(row[i] * 0.7) : n >= 45427 ? (uint32_t)(row[i] * 1.05) : row[i];
    const uint32_t qp = scs->static_config.qp ? scs->static_config.qp : 1;
    const uint64_t d  = ppcs->avg_me_distortion / qp;
    pcs->complexity_class = (int8_t)(d < t[0] ? 0 : d < t[1] ? 1 : d > t[2] ? 3 : 2);
    const EncodeContext *ec = scs->encode_context;
    if (ec->noise_class_forced)
        pcs->complexity_class = ec->forced_noise_class;
}
