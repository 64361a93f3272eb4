/* Pool sizes, FIFO sizes, segment grids and thread counts of an encoder. */
#include <algorithm>
#include <cstdint>

#include "dsp/cpu_flags.h"
#include "enc_handle.h"
#include "pipeline/picture_decision_process.h"
#include "base/processor_topology.h"
#include "base/ryx_log.h"
#include "picture/sequence_control_set.h"

namespace {

using std::max;
using std::min;

// Starts from half the mini-GOP, 1 << (levels - 1), then adds what is_layer_picture_referenced
// returns for the even positions. With levels 3 that is 4 plus the results for positions 0, 2, 4
// and 6.
uint32_t count_reference_pictures_in_mini_gop(uint32_t levels, uint32_t ref_scheme) {
    // A flat structure has to leave here, because levels - 1 would wrap and make the shift below
    // undefined.
    if (levels == 0)
        return 1;
    uint32_t r = 1u << (levels - 1);
    for (uint32_t i = 0; i < (1u << levels); i += 2) r += is_layer_picture_referenced(levels, levels, i, ref_scheme, 0);
    return r;
}

} // namespace

// Reads resolved_level_of_parallelism, the maximum luma size, super_block_size and
// input_resolution, so those must be set before the call. The FIFO and thread counts are later
// computed from the products of these grids.
extern "C" void set_segment_counts(SequenceControlSet *scs) {
    const uint32_t w = scs->max_input_luma_width, h = scs->max_input_luma_height, s = scs->super_block_size;
    const uint32_t z = scs->input_resolution;
    scs->tile_group_columns = scs->tile_group_rows = 1;
    // Level 1 runs one thread per stage, so each grid collapses to a single segment.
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
        // Sizes are rounded to the nearest block count: 1920x1080 with 64-sample blocks gives 30
        // columns and (1080 + 32) / 64 = 17 rows. A picture no wider than one block gets a single
        // row whatever its height.
        scs->enc_dec_segment_rows    = w <= s ? 1 : max(1u, (h + s / 2) / s);
        // Motion estimation uses a fixed grid instead of one scaled to the picture: 6 by 8, or 48
        // segments, once both size thresholds are met. The two directions are decided
        // independently.
        scs->me_segment_columns      = w < 608 ? 1 : 6;
        scs->me_segment_rows         = h < 352 ? 1 : 8;
        scs->tpl_segment_columns     = max(1u, (w + 32) / 64);
        scs->tpl_segment_rows        = w <= 64 ? 1 : max(1u, (h + 32) / 64);
        scs->cdef_segment_columns    = w < 608 ? 1 : (z < 5 ? 3 : 6);
        scs->cdef_segment_rows       = h < 352 ? 1 : (z < 5 ? 2 : 4);
        // Half the picture size is rounded to units of 256, then limited. 1920x1080 gives (960 +
        // 128) / 256 = 4 columns and (540 + 128) / 256 = 2 rows; the upper limits rise from 6 by 4
        // to 9 by 6 when input_resolution is above 4.
        scs->rest_segment_columns    = min(max(1u, (w / 2 + 128) / 256), z > 4 ? 9u : 6u);
        scs->rest_segment_rows       = min(max(1u, (h / 2 + 128) / 256), z > 4 ? 6u : 4u);
    }
    // Copied after both branches so that the picture-decision grid matches the motion-estimation
    // grid at any level.
    scs->pd_me_segment_columns = scs->me_segment_columns;
    scs->pd_me_segment_rows    = scs->me_segment_rows;
}

namespace {

// Every FIFO holds at most this many entries.
constexpr uint64_t kFifoCap = 300;
// Reference pictures of the low-latency pipeline, and the least a
// reconstruction output keeps without TPL.
constexpr uint32_t kLowLatencyReferences   = 9;
constexpr uint32_t kReconOutputReferences  = 30;
constexpr uint32_t kTplReferences          = 9;
constexpr uint32_t kReferenceMargin        = 8; // references beyond the mini-GOPs' own
constexpr uint32_t kPaReferenceMargin      = 8;
constexpr uint32_t kOutputStreamsBeyondPpcs = 2;
constexpr uint32_t kMaxTileGroups          = 9;
// Resource coordination, picture decision, initial rate control, picture
// manager, rate control and packetization: one thread each.
constexpr uint32_t kSingleThreadStages = 6;
constexpr uint32_t kTplBlockSize       = 64;
constexpr uint32_t kHighResolution     = 5; // input_resolution from which level 6 has its own column
constexpr uint32_t kLargestResolution  = 6;

// Picture control sets a level of parallelism may keep (index: level).
constexpr uint32_t kPcsCap[7]             = {0, 0, 2, 8, 12, 16, 20};
constexpr uint32_t kPcsCapTwoPassVbr      = 24; // level 6, VBR in its final pass
constexpr uint32_t kLevel6ExtraGroups     = 7;
constexpr uint32_t kLevel6ExtraGroupsLargest = 5;

// Low-delay references of the non-flat structures, by reference class.
constexpr uint32_t kLdRefsClass1 = 5, kLdRefsClass2 = 2, kLdRefsOther = 8;
// Picture decision and the picture manager keep every picture a reference
// slot holds, also those a class never predicts from: the objects must cover
// the eight slots, or the picture after them waits for one forever (class 2
// keeps the key picture and two base pictures with room for three).
constexpr uint32_t kReferenceSlots = 8;

// Thread caps of the stages, one column per group of levels: 2, 3, 4 to 6
// (below the high resolutions at 6), and 6 at high resolutions.
struct ThreadCaps {
    uint32_t me, tpl, mdc, enc_dec, cdef, rest, ec; // ec 0: as many as mode-decision configuration
};
constexpr ThreadCaps kThreadCaps[4] = {
    {20, 6, 1, 3, 6, 1, 0},
    {25, 6, 2, 5, 6, 2, 0},
    {25, 6, 3, 6, 6, 4, 4},
    {25, 12, 8, 8, 8, 10, 10},
};
// Picture-analysis threads: film grain or a first pass need more.
constexpr uint32_t kPaThreadsLow = 1, kPaThreadsLowFilmGrain = 16;
constexpr uint32_t kPaThreads = 4, kPaThreadsFilmGrain = 20, kPaThreadsFirstPass = 12, kPaThreadsFirstPassLevel6 = 20;
constexpr uint32_t kPaThreadsHigh = 16, kPaThreadsHighBusy = 20;

// Takes the minimum in 64 bits before narrowing, so the result is exact as long as one of the two
// arguments fits in 32 bits.
uint32_t capped(uint64_t a, uint64_t b) { return (uint32_t)min(a, b); }

} // namespace

// Works in a fixed order: level, segment grids, picture pools, FIFO sizes, threads, with each step
// reading results of earlier ones. On UD_ErrorBadParameter the level and the grids are already
// written to scs, but the pool, FIFO and thread counts are not.
extern "C" UdErrorType set_buffer_and_process_counts(SequenceControlSet *scs) {
    const UdRyxAv1EncConfiguration &c          = scs->static_config;
    const uint32_t                  processors = processors_for_parallelism(c.pin_threads, c.target_socket);
    // The code below relies on a level from 1 to 6: it indexes kPcsCap, and level - 2 selects a
    // thread column.
    const uint32_t                  level      = resolve_level_of_parallelism(c.level_of_parallelism, processors);
    // Must be stored before set_segment_counts, which reads it to choose between single segments
    // and full grids.
    scs->resolved_level_of_parallelism         = level;
    set_segment_counts(scs);

    const uint32_t levels         = c.hierarchical_levels;
    const uint32_t mini_gop       = 1u << levels;
    const uint32_t lookahead_gops = scs->lookahead_mini_gops;
    const uint32_t overlays       = c.enable_overlays ? 1 : 0;
    const bool     low_delay      = c.pred_structure == PRED_LOW_DELAY;
    const uint32_t random_access  = low_delay ? 0 : 1;
    const uint32_t tf_delay       = scs->tf_delay_pictures;
    const uint32_t tpl            = scs->tpl_enabled;

    // Pictures of the look-ahead window, and the parent records with overlays.
    uint32_t pictures        = (lookahead_gops + 1) * (mini_gop + 1) + random_access + tf_delay;
    // With levels 4, no look-ahead mini-GOPs, random access and no filter delay, pictures is 17 +
    // 1 = 18, and overlays raise the parent records to 36.
    uint32_t parent_pictures = overlays ? 2 * pictures : pictures;
    const uint32_t refs_per_gop = count_reference_pictures_in_mini_gop(levels, scs->ref_controls.ref_scheme) + 1;
    // The reference count is a 16-bit quantity: a configuration that needs
    // more is refused rather than wrapped.
    const uint64_t window_references = (uint64_t)refs_per_gop * (lookahead_gops + 1) + kReferenceMargin;
    // The low-latency pipeline skips this test because it takes a fixed reference count and never
    // narrows window_references.
    if (!scs->low_latency_pipeline && window_references > UINT16_MAX) {
        RYX_LOG_ERR("Instance %u: %llu reference pictures exceed the reference pool\n", c.channel_id,
                    (unsigned long long)window_references);
        return UD_ErrorBadParameter;
    }
    uint32_t references = scs->low_latency_pipeline ? kLowLatencyReferences : (uint32_t)window_references;
    // Covers only the look-ahead mini-GOPs; the current one is added separately below. Levels 4
    // with two look-ahead mini-GOPs and no overlays gives 17 * 2 = 34.
    const uint32_t lookahead_pictures = (mini_gop + 1 + overlays) * lookahead_gops;
    // Continuing that example, TPL needs 0 + 1 + 34 + 16 = 51 motion-estimation records, while
    // without TPL one is enough before any extra mini-GOPs.
    uint32_t me_data     = tpl ? overlays + 1 + lookahead_pictures + mini_gop : 1;
    uint32_t pa_refs     = lookahead_pictures + kPaReferenceMargin + mini_gop + tf_delay + random_access;
    // Overlays double each term of the sum except the margin, which is counted once.
    if (overlays)
        pa_refs += lookahead_pictures + random_access + mini_gop + tf_delay;
    const uint32_t overlay_inputs = overlays ? pictures : 0;
    // Kept apart from references because low delay replaces only this value, while the
    // reconstruction minimum and the final maximum still use references.
    uint32_t       base_references = references;
    if (low_delay) {
        const uint32_t past = scs->tf_controls[1].max_num_past_pics;
        uint32_t       ld_refs, tf_past = past;
        // The flat structure keeps one reference and takes one picture off the filter's past
        // pictures; the test for zero stops the unsigned subtraction from wrapping.
        if (scs->flat_rtc_structure) {
            ld_refs = 1;
            tf_past = past ? past - 1 : 0;
        } else {
            const uint8_t ref_class = scs->ref_controls.ld_ref_class;
            ld_refs = ref_class == 1 ? kLdRefsClass1 : ref_class == 2 ? kLdRefsClass2 : kLdRefsOther;
            // Lifts classes 1 and 2 from 5 and 2 to 8, so base_references becomes 9 for them as
            // well.
            ld_refs = max(ld_refs, kReferenceSlots);
        }
        // Replaces the look-ahead window computed above, including the doubling of parent records
        // for overlays. A filter delay of 0 and two past pictures give 3.
        pictures = parent_pictures = tf_delay + 1 + past;
        me_data         = 1;
        base_references = ld_refs + 1;
        pa_refs         = tf_past + 1 + ld_refs + tf_delay;
    }
    // Higher levels keep extra mini-GOPs in flight.
    uint32_t extra_pictures = 0, extra_groups = 0, input_candidate = pictures, wanted_pcs;
    // Low delay lands here at any level, so it gets no extra mini-GOPs and asks for one picture
    // control set. The lower bound of 1 matters for a mini-GOP of one picture, where the division
    // yields 0.
    if (level <= 3 || low_delay) {
        wanted_pcs = low_delay ? 1 : max(1u, mini_gop / 2);
    } else if (level == 4) {
        extra_pictures  = mini_gop + 1;
        extra_groups    = 1;
        input_candidate = extra_pictures + pictures;
        wanted_pcs      = max(1u, mini_gop & ~1u);
    } else if (level == 5) {
        // For a mini-GOP of 16 this adds 34 pictures and asks for 24 control sets, which kPcsCap
        // later limits to 16.
        extra_pictures  = 2 * (mini_gop + 1);
        extra_groups    = 2;
        input_candidate = extra_pictures + pictures;
        wanted_pcs      = max(1u, (mini_gop / 2) * 3);
    } else {
        // Seven extra groups with a mini-GOP of 16 mean 119 more pictures and a wish for 8 * 8 =
        // 64 control sets, far above the cap; at the largest resolution the five groups add 85
        // pictures.
        extra_groups    = scs->input_resolution == kLargestResolution ? kLevel6ExtraGroupsLargest : kLevel6ExtraGroups;
        extra_pictures  = (mini_gop + 1) * extra_groups;
        input_candidate = extra_pictures + pictures;
        wanted_pcs      = max(1u, (mini_gop / 2) * (extra_groups + 1));
    }
    // Extra mini-GOPs bring only their own references; the margin is already inside
    // base_references. With 10 per mini-GOP, one extra group and a base of 38, the sum is 48.
    uint32_t all_references = extra_groups * refs_per_gop + base_references;
    // Both values are raised because level 1 reads references for its reconstruction pool, while
    // higher levels take the maximum of the two.
    if (!tpl && c.recon_enabled) {
        all_references = max(all_references, kReconOutputReferences);
        references     = max(references, kReconOutputReferences);
    }
    if (level == 1) {
        scs->input_buffer_count = pictures;
        scs->ppcs_count         = parent_pictures;
        scs->pa_reference_count = pa_refs;
        scs->reference_count    = base_references;
        // The reconstruction minimum affects only this pool at level 1; reference_count stays at
        // base_references.
        scs->recon_count        = max(references, base_references);
        scs->pcs_count = scs->non_ref_recon_count = 1;
        scs->me_data_count      = me_data;
    } else {
        const bool     two_pass_vbr = level == 6 && c.rate_control_mode == RC_MODE_VBR && c.pass == 2;
        const uint32_t pcs_cap      = two_pass_vbr ? kPcsCapTwoPassVbr : kPcsCap[level];
        scs->input_buffer_count     = max(input_candidate, pictures);
        // Overlays and extra mini-GOPs are not added together; the larger demand wins. With 18
        // pictures and 36 parent records, level 4 offers 35 and keeps 36, while level 5 offers 52
        // and gets 52.
        scs->ppcs_count             = max(input_candidate, parent_pictures);
        scs->pa_reference_count     = pa_refs + extra_pictures;
        scs->reference_count = scs->recon_count = max(all_references, references);
        scs->me_data_count                      = extra_pictures + me_data;
        // The extra set for automatic super-resolution is added after the cap: level 2 with a
        // mini-GOP of 16 wants 8, is cut to 2, and ends with 3.
        scs->pcs_count = scs->non_ref_recon_count =
            min(pcs_cap, wanted_pcs) + (c.superres_mode == SUPERRES_MODE_AUTO ? 1 : 0);
    }
    scs->tpl_reference_count = tpl ? kTplReferences : 0;
    scs->overlay_input_count = overlay_inputs;
    // Overrides the pools whatever the level, and has to come before the FIFO sizes, which are
    // derived from ppcs_count and pcs_count.
    if (c.avif) {
        scs->input_buffer_count = 2, scs->overlay_input_count = 0, scs->ppcs_count = 2, scs->pa_reference_count = 2;
        scs->tpl_reference_count = 0, scs->reference_count = 1, scs->recon_count = 1, scs->pcs_count = 1;
        scs->non_ref_recon_count = 1, scs->me_data_count = 1;
    }

    // Widened to 64 bits so that the products below are formed before the cap is applied, not
    // wrapped in 32 bits.
    const uint64_t ppcs = scs->ppcs_count, pcs = scs->pcs_count;
    // The tile settings are log2 values: 1 and 2 give 2 * 4 = 8 groups, while 1 and 3 give 16,
    // limited to 9.
    const uint64_t tile_groups = min<uint64_t>(kMaxTileGroups, (1ull << c.tile_rows) * (1ull << c.tile_columns));
    auto           fifo_size   = [](uint64_t n) { return capped(n, kFifoCap); };
    const uint64_t me_segments = (uint64_t)scs->me_segment_columns * scs->me_segment_rows;
    const uint64_t pd_me_segments   = (uint64_t)scs->pd_me_segment_columns * scs->pd_me_segment_rows;
    const uint64_t enc_dec_segments = (uint64_t)scs->enc_dec_segment_columns * scs->enc_dec_segment_rows;
    const uint64_t cdef_segments    = (uint64_t)scs->cdef_segment_columns * scs->cdef_segment_rows;
    const uint64_t rest_segments    = (uint64_t)scs->rest_segment_columns * scs->rest_segment_rows;
    // Ranges from 1 to 3: any super-resolution mode counts as two passes and the recode loop adds
    // one.
    const uint64_t enc_dec_passes   = (uint64_t)(c.superres_mode ? 2 : 1) + (c.recode_loop ? 1 : 0);
    scs->rc_results_fifo_count = scs->pa_results_fifo_count = fifo_size(ppcs);
    scs->pd_results_fifo_count = fifo_size(max(pd_me_segments, me_segments) * ppcs);
    scs->me_results_fifo_count = scs->irc_results_fifo_count = fifo_size(ppcs);
    scs->tpl_tasks_fifo_count  = fifo_size(ppcs * scs->tpl_segment_columns * scs->tpl_segment_rows);
    scs->demux_fifo_count      = fifo_size(ppcs + 2 * pcs);
    scs->rc_tasks_fifo_count   = fifo_size(2 * pcs);
    scs->rc_results_out_fifo_count = scs->enc_dec_results_fifo_count = scs->ec_results_fifo_count = fifo_size(pcs);
    // Often reaches the cap: a 30 by 17 grid has 510 segments, so one pass of one picture already
    // gives 300.
    scs->enc_dec_tasks_fifo_count = fifo_size(enc_dec_passes * tile_groups * enc_dec_segments * pcs);
    scs->dlf_results_fifo_count   = fifo_size(cdef_segments * pcs);
    scs->cdef_results_fifo_count  = fifo_size(rest_segments * pcs);
    scs->rest_results_fifo_count  = fifo_size(pcs * tile_groups);
    // Follows the parent count directly and is not subject to kFifoCap.
    scs->output_stream_count      = (uint32_t)ppcs + kOutputStreamsBeyondPpcs;

    // Threads of each stage.
    const uint32_t w = scs->max_input_luma_width, h = scs->max_input_luma_height, sb = scs->super_block_size;
    const uint64_t me_tasks   = me_segments * scs->me_data_count;
    // Counts blocks along the shorter side, rounded up, unlike the segment grids, which round to
    // nearest: 1080 lines give 17 blocks and 720 give 12.
    const uint32_t tpl_blocks = (min(w, h) + kTplBlockSize - 1) / kTplBlockSize;
    const uint64_t sb_tasks   = (uint64_t)((min(w, h) + sb - 1) / sb) * pcs;
    const bool     film_grain = c.film_grain_denoise_strength != 0;
    const bool     first_pass = c.pass == 1;
    scs->source_based_operations_process_count = 1;
    if (level == 1) {
        scs->picture_analysis_process_count = scs->motion_estimation_process_count = 1;
        scs->tpl_dispenser_process_count = scs->mode_decision_configuration_process_count = 1;
        scs->enc_dec_process_count = scs->dlf_process_count = scs->cdef_process_count = 1;
        scs->rest_process_count = scs->entropy_coding_process_count = 1;
    } else {
        const bool        high = level == 6 && scs->input_resolution >= kHighResolution;
        // Level 1 was handled above, so level - 2 cannot wrap here: levels 2 and 3 map to columns
        // 0 and 1, and the rest to 2 unless the high column applies.
        const uint32_t    column = high ? 3 : level <= 3 ? level - 2 : 2;
        const ThreadCaps &caps   = kThreadCaps[column];
        uint32_t          pa_threads;
        if (level <= 3)
            pa_threads = film_grain ? kPaThreadsLowFilmGrain : kPaThreadsLow;
        else if (!high)
            pa_threads = first_pass ? (level < 6 ? kPaThreadsFirstPass : kPaThreadsFirstPassLevel6)
                                    : (film_grain ? kPaThreadsFilmGrain : kPaThreads);
        else
            pa_threads = first_pass || film_grain ? kPaThreadsHighBusy : kPaThreadsHigh;
        // From here on a stage gets no more threads than it has units of work, so small pictures
        // or small pools stay below the table's caps.
        scs->picture_analysis_process_count            = capped(pa_threads, input_candidate);
        scs->motion_estimation_process_count           = capped(caps.me, me_tasks);
        scs->tpl_dispenser_process_count               = capped(caps.tpl, tpl_blocks);
        scs->mode_decision_configuration_process_count = capped(caps.mdc, pcs);
        // Here the table value is not an upper limit: 16 control sets against a cap of 6 give 16
        // threads. With 2 sets and a cap of 3, the block count decides, and 1080 lines in
        // 64-sample blocks allow all 3.
        scs->enc_dec_process_count = pcs > caps.enc_dec ? (uint32_t)pcs : capped(caps.enc_dec, sb_tasks);
        scs->dlf_process_count     = scs->mode_decision_configuration_process_count;
        scs->cdef_process_count    = capped(caps.cdef, cdef_segments * pcs);
        scs->rest_process_count    = capped(caps.rest, rest_segments * pcs);
        scs->entropy_coding_process_count =
            caps.ec ? capped(caps.ec, pcs) : scs->mode_decision_configuration_process_count;
    }
    // Has to follow both branches, since it sums the counts they set and then adds the stages that
    // have no count field of their own.
    scs->total_process_count = scs->picture_analysis_process_count + scs->motion_estimation_process_count +
        scs->source_based_operations_process_count + scs->mode_decision_configuration_process_count +
        scs->enc_dec_process_count + scs->entropy_coding_process_count + scs->dlf_process_count +
        scs->cdef_process_count + scs->rest_process_count + scs->tpl_dispenser_process_count + kSingleThreadStages;

    if (c.pass == 0 || c.pass == 2) {
        RYX_LOG_INF("Level of Parallelism: %u\n", level);
        RYX_LOG_INF("Number of PPCS %u\n", scs->ppcs_count);
        const uint64_t detected = get_cpu_flags_to_use();
        // Keeps only the requested instruction sets that the processor reports. It comes before
        // the second message so that the logged selection is the one in effect.
        scs->static_config.use_cpu_flags &= detected;
        RYX_LOG_INF("[asm level on system : up to %s]\n", asm_level_name(detected));
        RYX_LOG_INF("[asm level selected : up to %s]\n", asm_level_name(scs->static_config.use_cpu_flags));
    }
    return UD_ErrorNone;
}
