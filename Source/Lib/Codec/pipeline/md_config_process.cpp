/*
 * Takes one picture at a time from rate control, settles the picture-level choices that mode
 * decision depends on, then starts EncDec on it. The kernel thread loops over its input FIFO and
 * calls configure_picture, which leaves its results in the picture control set and its parent; the
 * tasks posted afterwards carry the wrapper of that set, not copies of the settings. Configuration
 * therefore has to be complete before the first task is published, because another thread may
 * start on the picture at that moment.
 */
#include "pipeline/md_config_process.h"

#include <string.h>

#include "base/ryx_object.h"
#include "entropy/frame_header.h"
#include "filters/filter_switches.h"
#include "mode_decision/picture_cdfs_rates.h"
#include "motion/global_motion.h"
#include "motion/intrabc_setup.h"
#include "picture/lossless.h"
#include "pipeline/process_messages.h"
#include "prediction/inter_prediction.h"
#include "prediction/motion_field.h"
#include "presets/md_signals.h"
#include "rate_control/complexity_class.h"
#include "scaling/scaled_pictures.h"
#include "base/ryx_malloc.h"

// Works through side effects on pcs and ppcs, so the order of the calls is part of the contract.
// Inter-only steps are skipped for intra slices, which have no references to scale or project.
extern "C" void configure_picture(const SequenceControlSet *scs, PictureControlSet *pcs) {
    PictureParentControlSet *ppcs = pcs->ppcs;
    compute_me_statistics(pcs);
    compute_noise_class(scs, pcs);
    if (!ryx::is_intra_slice(ppcs) && (ppcs->superres_in_use || scs->static_config.resize_mode != RESIZE_MODE_NONE)) {
        if (ppcs->is_reference && ppcs->reference_picture_wrapper && ppcs->reference_picture_wrapper->payload) {
            ReferenceObject *own = static_cast<ReferenceObject *>(ppcs->reference_picture_wrapper->payload);
            // Dimensions in units of 4 luma samples: an aligned width of 1920 gives 480 columns.
            // They follow the picture's current size, which superres or resizing may have changed.
            own->mi_cols         = ppcs->aligned_width >> 2;
            own->mi_rows         = ppcs->aligned_height >> 2;
        }
        set_scaled_reference_pictures(pcs, ppcs->current_source_picture ? ppcs->current_source_picture
                                                                        : ppcs->enhanced_picture);
    }
    // Has to precede the reads of pcs->md_signals further down, which derive md_results_final and
    // the frame's tx_mode from the chosen levels.
    set_picture_md_signals(scs, pcs);
    if (!ryx::is_intra_slice(ppcs) && scs->enable_mfmv)
        setup_motion_field(scs, pcs);
    transfer_global_motion(ppcs);
    // Stays ahead of the loop below, which overwrites ppcs->global_motion for the seven inter
    // references; a step moved across that loop would see different models.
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
    // Without intra block copy the threshold is fixed at 67,108,864. This comes after
    // setup_intrabc, so the value stands whatever that call left there.
    if (!ppcs->pd_signals.allow_intrabc)
        pcs->exhaustive_threshold = 1u << 26;
}

// Nothing to free: both FIFOs are obtained from the system resources, and the context holds no
// allocation of its own.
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
        // One task per tile group, so 2 columns by 2 rows post indices 0 to 3. A superres recode
        // posts a single restart task with index 0, and a product of zero still posts one task.
        const uint32_t groups = rerun ? 1u : (uint32_t)scs->tile_group_columns * scs->tile_group_rows;
        for (uint32_t i = 0; i < (groups ? groups : 1u); ++i) {
            ObjectWrapper *out = nullptr;
            // No empty task means the remaining groups are not posted; the input message is still
            // released below.
            if (acquire_empty_object(ctx->enc_dec_tasks_output_fifo, &out) != UD_ErrorNone || !out)
                break;
            EncDecTasks *task         = static_cast<EncDecTasks *>(out->payload);
            task->pcs_wrapper         = pcs_w;
            task->input_type          = rerun ? ENCDEC_TASKS_RERUN_START : ENCDEC_TASKS_START;
            task->tile_group_index    = (uint16_t)i;
            task->enc_dec_segment_row = 0;
            publish_full_object(out);
        }
        // Returns the rate-control message only after its last use; the picture wrapper read from
        // it has already been passed on in the tasks.
        release_object_reference(in);
    }
}
