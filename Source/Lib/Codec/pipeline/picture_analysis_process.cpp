#include "pipeline/picture_analysis_process.h"

#include <string.h>

#include <initializer_list>

#include "RyxAv1Enc.h"
#include "enc_handle.h"
#include "filters/noise_model.h"
#include "picture/pcs.h"
#include "lookahead/picture_analysis.h"
#include "picture/picture_operators.h"
#include "pipeline/process_messages.h"
#include "picture/reference_object.h"
#include "base/ryx_log.h"
#include "base/ryx_malloc.h"
#include "picture/sequence_control_set.h"

namespace {

uint8_t *origin(const UdPictureBufferDesc *p) { return p->plane_y + (size_t)p->origin_y * p->stride_y + p->origin_x; }

void estimate_film_grain(const SequenceControlSet *scs, PictureParentControlSet *ppcs, UdPictureBufferDesc *input) {
    const UdRyxAv1EncConfiguration &c = scs->static_config;
    if (c.fgs_table) {
        const uint16_t seed                 = ppcs->film_grain_params.random_seed;
        ppcs->film_grain_params             = *c.fgs_table;
        ppcs->film_grain_params.random_seed = seed;
        ppcs->film_grain_params.apply_grain = 1;
        const_cast<SequenceControlSet *>(scs)->seq_header.film_grain_params_present = 1;
        return;
    }
    if (!c.film_grain_denoise_strength)
        return;
    ppcs->film_grain_params.apply_grain = 0;
    DenoiseAndModel *model = static_cast<DenoiseAndModel *>(ryx_calloc(1, sizeof(DenoiseAndModel)));
    if (!model) {
        RYX_ALLOC_FAILED();
        return;
    }
    DenoiseAndModelInitData init{};
    init.noise_level          = (uint16_t)c.film_grain_denoise_strength;
    init.bit_depth            = scs->encoder_bit_depth;
    init.encoder_color_format = scs->encoder_color_format;
    init.width                = input->width;
    init.height               = input->height;
    init.stride_y             = input->stride_y;
    init.stride_cb            = input->stride_cb;
    init.stride_cr            = input->stride_cr;
    init.denoise_apply        = c.film_grain_denoise_apply;
    if (ryx_aom_denoise_and_model_ctor(model, &init) == UD_ErrorNone)
        ryx_aom_denoise_and_model_run(model, input, &ppcs->film_grain_params, scs->encoder_bit_depth > 8);
    if (model->destructor)
        model->destructor(model);
    ryx_free(model);
}

// 4:2:2 and 4:4:4 input: every other chroma row (and column for 4:4:4) into the working picture.
void build_420_picture(const SequenceControlSet *scs, PictureParentControlSet *ppcs, UdPictureBufferDesc *input) {
    if (scs->encoder_color_format <= 1 || !ppcs->chroma_downsampled_picture) { // 4:0:0 and 4:2:0
        ppcs->chroma_downsampled_picture = input;
        return;
    }
    UdPictureBufferDesc *out = ppcs->chroma_downsampled_picture;
    out->plane_y             = input->plane_y;
    const uint32_t step_x    = scs->encoder_color_format == 3 ? 2 : 1;
    const uint32_t rows = (input->height + input->origin_y * 2) / 2, cols = (input->width + input->origin_x * 2) / 2;
    for (int plane = 0; plane < 2; ++plane) {
        const uint8_t *src = plane ? input->plane_cr : input->plane_cb;
        uint8_t       *dst = plane ? out->plane_cr : out->plane_cb;
        const uint32_t ss  = plane ? input->stride_cr : input->stride_cb;
        const uint32_t ds  = plane ? out->stride_cr : out->stride_cb;
        for (uint32_t y = 0; y < rows; ++y)
            for (uint32_t x = 0; x < cols; ++x) dst[y * ds + x] = src[2 * y * ss + step_x * x];
    }
}

void compute_histograms(const SequenceControlSet *scs, PictureParentControlSet *ppcs, const UdPictureBufferDesc *input,
                        const UdPictureBufferDesc *sixteenth) {
    if (!scs->calc_hist || !ppcs->picture_histogram[0][0] || !sixteenth) {
        ppcs->average_intensity = 256;
        return;
    }
    const uint32_t columns = input->width < 64 ? 1 : HISTOGRAM_REGIONS;
    const uint32_t rows    = input->height < 64 ? 1 : HISTOGRAM_REGIONS;
    uint32_t      *bins[HISTOGRAM_REGIONS * HISTOGRAM_REGIONS];
    uint64_t       means[HISTOGRAM_REGIONS * HISTOGRAM_REGIONS] = {};
    for (uint32_t i = 0; i < rows; ++i)
        for (uint32_t j = 0; j < columns; ++j) bins[i * columns + j] = ppcs->picture_histogram[i][j];
    const uint32_t step     = scs->static_config.scene_change_detection ? 1 : 4;
    ppcs->average_intensity = compute_region_histograms(origin(sixteenth), sixteenth->stride_y, sixteenth->width,
                                                        sixteenth->height, columns, rows, step, bins, means);
    for (uint32_t i = 0; i < rows; ++i)
        for (uint32_t j = 0; j < columns; ++j)
            ppcs->region_mean_intensity[i * HISTOGRAM_REGIONS + j] = means[i * columns + j];
}

void compute_variances(const SequenceControlSet *scs, PictureParentControlSet *ppcs, const UdPictureBufferDesc *input) {
    ppcs->average_b64_variance = 0;
    if (!scs->picture_statistics_needed || !ppcs->variance || !ppcs->b64_geom || !ppcs->b64_total_count)
        return;
    const UdRyxAv1EncConfiguration &c   = scs->static_config;
    const bool                      all = c.enable_adaptive_quantization == 1 || c.variance_octile;
    uint64_t                        sum = 0;
    for (uint32_t b = 0; b < ppcs->b64_total_count; ++b) {
        const B64Geometry &g = ppcs->b64_geom[b];
        uint16_t           v[85];
        // Blocks at the right and bottom edges read into the padding made above.
        compute_b64_variances(origin(input) + (size_t)g.y * input->stride_y + g.x, input->stride_y, 1, v);
        memcpy(ppcs->variance[b], v, (all ? 85 : 1) * sizeof(uint16_t));
        sum += v[0];
    }
    ppcs->average_b64_variance = sum / ppcs->b64_total_count;
}

void decide_screen_content(const SequenceControlSet *scs, PictureParentControlSet *ppcs,
                           const UdPictureBufferDesc *input) {
    const UdRyxAv1EncConfiguration &c = scs->static_config;
    if (c.level_of_parallelism == 1) // picture decision decides it then
        return;
    uint8_t classes[5];
    if (c.screen_content_mode != 2)
        memset(classes, (uint8_t)c.screen_content_mode, sizeof classes);
    else if (scs->input_resolution > 4)
        memset(classes, 0, sizeof classes);
    else
        detect_screen_content(origin(input), input->stride_y, input->width, input->height, classes);
    ppcs->sc_content_detected = classes[0];
    ppcs->sc_class1           = classes[1];
    ppcs->sc_class2           = classes[2];
    ppcs->sc_class3           = classes[3];
    ppcs->sc_class4           = classes[4];
}

} // namespace

extern "C" void analyse_picture(PictureParentControlSet *ppcs) {
    ppcs->unscaled_input_picture = ppcs->enhanced_picture;
    if (ppcs->is_overlay)
        return;
    analyse_picture_content(ppcs);
}

extern "C" void analyse_picture_content(PictureParentControlSet *ppcs) {
    prepare_input_picture(ppcs);
    analyse_pa_reference(ppcs);
}

extern "C" void prepare_input_picture(PictureParentControlSet *ppcs) {
    const SequenceControlSet *scs   = ppcs->scs;
    UdPictureBufferDesc      *input = ppcs->enhanced_picture;
    ppcs->unscaled_input_picture    = input;
    if (!input)
        return;
    pad_input_picture(scs, input);
    estimate_film_grain(scs, ppcs, input);
    build_420_picture(scs, ppcs, input);
}

extern "C" void analyse_pa_reference(PictureParentControlSet *ppcs) {
    const SequenceControlSet *scs   = ppcs->scs;
    UdPictureBufferDesc      *input = ppcs->enhanced_picture;
    PaReferenceObject        *pa    = ppcs->pa_reference_picture_wrapper
                                          ? static_cast<PaReferenceObject *>(ppcs->pa_reference_picture_wrapper->payload)
                                          : nullptr;
    if (!input || !pa)
        return;
    pa->picture_number = ppcs->picture_number;
    build_decimated_pictures(ppcs, pa->input_padded_picture, pa->quarter_downsampled_picture,
                             pa->sixteenth_downsampled_picture);
    compute_histograms(scs, ppcs, input, pa->sixteenth_downsampled_picture);
    compute_variances(scs, ppcs, pa->input_padded_picture);
    pa->average_intensity = ppcs->average_intensity;
    decide_screen_content(scs, ppcs, pa->input_padded_picture);
}

extern "C" void picture_analysis_context_dtor(void *p) { ryx_free(p); }

extern "C" UdErrorType picture_analysis_context_ctor(PictureAnalysisContext **out, EncHandle *h, uint32_t index) {
    PictureAnalysisContext *ctx = static_cast<PictureAnalysisContext *>(ryx_calloc(1, sizeof(*ctx)));
    *out                        = ctx;
    if (!ctx) {
        RYX_ALLOC_FAILED();
        return UD_ErrorInsufficientResources;
    }
    ctx->destructor  = picture_analysis_context_dtor;
    ctx->input_fifo  = system_resource_get_consumer_fifo(h->inter_process[RESOURCE_COORDINATION_RESULTS], index);
    ctx->output_fifo = system_resource_get_producer_fifo(h->inter_process[PICTURE_ANALYSIS_RESULTS], index);
    return UD_ErrorNone;
}

extern "C" void *picture_analysis_kernel(void *p) {
    PictureAnalysisContext *ctx = static_cast<PictureAnalysisContext *>(p);
    for (;;) {
        ObjectWrapper *in = nullptr;
        if (acquire_full_object(ctx->input_fifo, &in) == UD_NoErrorFifoShutdown || !in)
            return nullptr;
        ObjectWrapper *pw = static_cast<ResourceCoordinationResults *>(in->payload)->pcs_wrapper;
        analyse_picture(static_cast<PictureParentControlSet *>(pw->payload));
        ObjectWrapper *out = nullptr;
        acquire_empty_object(ctx->output_fifo, &out);
        if (!out) { // shut down while waiting for an output message
            release_object_reference(in);
            return nullptr;
        }
        static_cast<PictureAnalysisResults *>(out->payload)->pcs_wrapper = pw;
        release_object_reference(in);
        publish_full_object(out);
    }
}
