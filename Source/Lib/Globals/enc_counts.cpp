/* Pool sizes, FIFO sizes, segment grids and thread counts of an encoder. */
#include <algorithm>

#include "cpu_flags.h"
#include "enc_handle.h"
#include "pd_process.h"
#include "processor_topology.h"
#include "ryx_log.h"
#include "sequence_control_set.h"

namespace {

using std::max;
using std::min;

uint32_t count_reference_pictures_in_mini_gop(uint32_t levels, uint32_t ref_scheme) {
    if (levels == 0)
        return 1;
    uint32_t r = 1u << (levels - 1);
    for (uint32_t i = 0; i < (1u << levels); i += 2) r += is_layer_picture_referenced(levels, levels, i, ref_scheme, 0);
    return r;
}

uint32_t fifo_size(uint64_t n) { return (uint32_t)min<uint64_t>(n, 300); }

} // namespace

extern "C" void set_segment_counts(SequenceControlSet *scs) {
    const uint32_t w = scs->max_input_luma_width, h = scs->max_input_luma_height, s = scs->super_block_size;
    const uint32_t z = scs->input_resolution;
    scs->tile_group_columns = scs->tile_group_rows = 1;
    if (scs->resolved_level_of_parallelism == 1) {
        scs->enc_dec_segment_columns = scs->enc_dec_segment_rows = 1;
        scs->me_segment_columns = scs->me_segment_rows = 1;
        scs->tpl_segment_columns = scs->tpl_segment_rows = 1;
        scs->cdef_segment_columns = scs->cdef_segment_rows = 1;
        scs->rest_segment_columns = scs->rest_segment_rows = 1;
    } else {
        // At least one segment each way: pictures narrower or lower than half
        // a block would otherwise get empty grids and empty FIFOs.
        scs->enc_dec_segment_columns = max(1u, (w + s / 2) / s);
        scs->enc_dec_segment_rows    = w <= s ? 1 : max(1u, (h + s / 2) / s);
        scs->me_segment_columns      = w < 608 ? 1 : 6;
        scs->me_segment_rows         = h < 352 ? 1 : 8;
        scs->tpl_segment_columns     = max(1u, (w + 32) / 64);
        scs->tpl_segment_rows        = w <= 64 ? 1 : max(1u, (h + 32) / 64);
        scs->cdef_segment_columns    = w < 608 ? 1 : (z < 5 ? 3 : 6);
        scs->cdef_segment_rows       = h < 352 ? 1 : (z < 5 ? 2 : 4);
        scs->rest_segment_columns    = min(max(1u, (w / 2 + 128) / 256), z > 4 ? 9u : 6u);
        scs->rest_segment_rows       = min(max(1u, (h / 2 + 128) / 256), z > 4 ? 6u : 4u);
    }
    scs->pd_me_segment_columns = scs->me_segment_columns;
    scs->pd_me_segment_rows    = scs->me_segment_rows;
}

extern "C" UdErrorType set_buffer_and_process_counts(SequenceControlSet *scs) {
    const UdRyxAv1EncConfiguration &c = scs->static_config;
    const uint32_t n  = processors_for_parallelism(c.pin_threads, c.target_socket);
    const uint32_t p  = resolve_level_of_parallelism(c.level_of_parallelism, n);
    scs->resolved_level_of_parallelism = p;
    set_segment_counts(scs);

    const uint32_t l = c.hierarchical_levels, g = 1u << l, x = scs->lookahead_mini_gops;
    const uint32_t o = c.enable_overlays ? 1 : 0, ra = c.pred_structure == 1 ? 0 : 1;
    const uint32_t d = scs->tf_delay_pictures, t = scs->tpl_enabled;
    const bool     low_delay = c.pred_structure == 1;

    uint32_t p0   = (x + 1) * (g + 1) + ra + d;
    uint32_t pp0  = o ? 2 * p0 : p0;
    const uint32_t r1 = count_reference_pictures_in_mini_gop(l, scs->ref_controls.ref_scheme) + 1;
    uint32_t ref0 = scs->low_latency_pipeline ? 9 : (uint16_t)(r1 + 8 + x * r1);
    const uint32_t q = (g + 1 + o) * x;
    uint32_t me0  = t ? o + 1 + q + g : 1;
    uint32_t pa0  = q + 8 + g + d + ra + (o ? q + ra + g + d : 0);
    const uint32_t ov = o ? p0 : 0;
    uint32_t refb = ref0;
    if (low_delay) {
        const uint32_t b = scs->tf_controls[1].max_num_past_pics;
        uint32_t       k, b2 = b;
        if (scs->flat_rtc_structure) {
            k  = 1;
            b2 = b ? b - 1 : 0;
        } else {
            k = scs->ref_controls.ld_ref_class == 1 ? 5 : scs->ref_controls.ld_ref_class == 2 ? 2 : 8;
        }
        p0 = pp0 = d + 1 + b;
        me0      = 1;
        refb     = k + 1;
        pa0      = b2 + 1 + k + d;
    }
    uint32_t e = 0, y = 0, ib = p0, pc;
    if (p <= 3 || low_delay) {
        pc = low_delay ? 1 : max(1u, g / 2);
    } else if (p == 4) {
        e = g + 1, y = 1, ib = g + 1 + p0, pc = max(1u, g & ~1u);
    } else if (p == 5) {
        e = 2 * (g + 1), y = 2, ib = e + p0, pc = max(1u, (g / 2) * 3);
    } else {
        y = scs->input_resolution == 6 ? 5 : 7, e = (g + 1) * y, ib = e + p0, pc = max(1u, (g / 2) * (y + 1));
    }
    uint32_t ref1 = y * r1 + refb;
    if (!t && c.recon_enabled) {
        ref1 = max(ref1, 30u);
        ref0 = max(ref0, 30u);
    }
    if (p == 1) {
        scs->input_buffer_count  = p0;
        scs->ppcs_count          = pp0;
        scs->pa_reference_count  = pa0;
        scs->reference_count     = refb;
        scs->recon_count         = max(ref0, refb);
        scs->pcs_count           = scs->non_ref_recon_count = 1;
        scs->me_data_count       = me0;
    } else {
        static const uint32_t cap_by_level[7] = {0, 0, 2, 8, 12, 16, 20};
        const uint32_t cap = (p == 6 && c.rate_control_mode == 1 && c.pass == 2) ? 24 : cap_by_level[p];
        scs->input_buffer_count  = max(ib, p0);
        scs->ppcs_count          = max(ib, pp0);
        scs->pa_reference_count  = pa0 + e;
        scs->reference_count     = scs->recon_count = max(ref1, ref0);
        scs->me_data_count       = e + me0;
        scs->pcs_count = scs->non_ref_recon_count = min(cap, pc) + (c.superres_mode == 4 ? 1 : 0);
    }
    scs->tpl_reference_count = t ? 9 : 0;
    scs->overlay_input_count = ov;
    if (c.avif) {
        scs->input_buffer_count = 2, scs->overlay_input_count = 0, scs->ppcs_count = 2, scs->pa_reference_count = 2;
        scs->tpl_reference_count = 0, scs->reference_count = 1, scs->recon_count = 1, scs->pcs_count = 1;
        scs->non_ref_recon_count = 1, scs->me_data_count = 1;
    }

    const uint64_t ppcs = scs->ppcs_count, pcs = scs->pcs_count;
    const uint64_t tl   = min<uint64_t>(9, (1ull << c.tile_rows) * (1ull << c.tile_columns));
    scs->rc_results_fifo_count = scs->pa_results_fifo_count = fifo_size(ppcs);
    scs->pd_results_fifo_count =
        fifo_size(max<uint64_t>((uint64_t)scs->pd_me_segment_columns * scs->pd_me_segment_rows,
                                (uint64_t)scs->me_segment_columns * scs->me_segment_rows) * ppcs);
    scs->me_results_fifo_count = scs->irc_results_fifo_count = fifo_size(ppcs);
    scs->tpl_tasks_fifo_count  = fifo_size(ppcs * scs->tpl_segment_columns * scs->tpl_segment_rows);
    scs->demux_fifo_count      = fifo_size(ppcs + 2 * pcs);
    scs->rc_tasks_fifo_count   = fifo_size(2 * pcs);
    scs->rc_results_out_fifo_count = scs->enc_dec_results_fifo_count = scs->ec_results_fifo_count = fifo_size(pcs);
    scs->enc_dec_tasks_fifo_count = fifo_size((uint64_t)((c.superres_mode ? 2 : 1) + (c.recode_loop ? 1 : 0)) * tl *
                                              scs->enc_dec_segment_columns * scs->enc_dec_segment_rows * pcs);
    scs->dlf_results_fifo_count  = fifo_size((uint64_t)scs->cdef_segment_columns * scs->cdef_segment_rows * pcs);
    scs->cdef_results_fifo_count = fifo_size((uint64_t)scs->rest_segment_columns * scs->rest_segment_rows * pcs);
    scs->rest_results_fifo_count = fifo_size(pcs * tl);
    scs->output_stream_count     = (uint32_t)ppcs + 2;

    // Threads of each stage.
    const uint32_t w = scs->max_input_luma_width, h = scs->max_input_luma_height;
    const uint64_t segme = (uint64_t)scs->me_segment_columns * scs->me_segment_rows * scs->me_data_count;
    const uint32_t m64   = (min(w, h) + 63) / 64;
    const uint64_t msb   = (uint64_t)((min(w, h) + scs->super_block_size - 1) / scs->super_block_size) * pcs;
    const uint64_t cd    = (uint64_t)scs->cdef_segment_columns * scs->cdef_segment_rows * pcs;
    const uint64_t rs    = (uint64_t)scs->rest_segment_columns * scs->rest_segment_rows * pcs;
    const bool     fg    = c.film_grain_denoise_strength != 0;
    const bool     high  = p == 6 && scs->input_resolution >= 5;
    auto           cap   = [](uint64_t a, uint64_t b) { return (uint32_t)min(a, b); };
    scs->source_based_operations_process_count = 1;
    if (p == 1) {
        scs->picture_analysis_process_count = scs->motion_estimation_process_count = 1;
        scs->tpl_dispenser_process_count = scs->mode_decision_configuration_process_count = 1;
        scs->enc_dec_process_count = scs->dlf_process_count = scs->cdef_process_count = 1;
        scs->rest_process_count = scs->entropy_coding_process_count = 1;
    } else {
        const uint32_t level = p <= 3 ? p : 4; // column of the thread table
        if (level <= 3)
            scs->picture_analysis_process_count = cap(fg ? 16 : 1, ib);
        else if (!high)
            scs->picture_analysis_process_count = cap(c.pass == 1 ? (p < 6 ? 12 : 20) : (fg ? 20 : 4), ib);
        else
            scs->picture_analysis_process_count = cap(c.pass == 1 || fg ? 20 : 16, ib);
        scs->motion_estimation_process_count = cap(level == 2 ? 20 : 25, segme);
        scs->tpl_dispenser_process_count     = cap(high ? 12 : 6, m64);
        scs->mode_decision_configuration_process_count = cap(high ? 8 : level == 2 ? 1 : level == 3 ? 2 : 3, pcs);
        const uint32_t ed = high ? 8 : level == 2 ? 3 : level == 3 ? 5 : 6;
        scs->enc_dec_process_count = pcs > ed ? (uint32_t)pcs : cap(ed, msb);
        scs->dlf_process_count     = scs->mode_decision_configuration_process_count;
        scs->cdef_process_count    = cap(high ? 8 : 6, cd);
        scs->rest_process_count    = cap(high ? 10 : level == 2 ? 1 : level == 3 ? 2 : 4, rs);
        scs->entropy_coding_process_count =
            level <= 3 ? scs->mode_decision_configuration_process_count : cap(high ? 10 : 4, pcs);
    }
    scs->total_process_count = scs->picture_analysis_process_count + scs->motion_estimation_process_count +
        scs->source_based_operations_process_count + scs->mode_decision_configuration_process_count +
        scs->enc_dec_process_count + scs->entropy_coding_process_count + scs->dlf_process_count +
        scs->cdef_process_count + scs->rest_process_count + scs->tpl_dispenser_process_count + 6;

    if (c.pass == 0 || c.pass == 2) {
        RYX_LOG_INF("Level of Parallelism: %u\n", p);
        RYX_LOG_INF("Number of PPCS %u\n", scs->ppcs_count);
        const uint64_t detected = get_cpu_flags_to_use();
        scs->static_config.use_cpu_flags &= detected;
        RYX_LOG_INF("[asm level on system : up to %s]\n", asm_level_name(detected));
        RYX_LOG_INF("[asm level selected : up to %s]\n", asm_level_name(scs->static_config.use_cpu_flags));
    }
    return UD_ErrorNone;
}
