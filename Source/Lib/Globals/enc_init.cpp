/* ryx_av1_enc_init: the kernel table, the static tables and every pool and
 * inter-process resource of an encoder, in a fixed order. */
#include "enc_init.h"

#include <algorithm>

#include "RyxAv1Metadata.h"
#include "common/block_geometry.h"
#include "pipeline/cdef_process.h"
#include "pipeline/dlf_process.h"
#include "pipeline/enc_dec_process.h"
#include "pipeline/entropy_coding_process.h"
#include "pipeline/md_config_process.h"
#include "pipeline/me_process.h"
#include "pipeline/packetization_process.h"
#include "pipeline/picture_analysis_process.h"
#include "base/processor_topology.h"
#include "pipeline/rc_process.h"
#include "pipeline/resource_coordination_process.h"
#include "pipeline/rest_process.h"
#include "pipeline/tpl_disp_process.h"
#include "prediction/convolve.h"
#include "enc_handle.h"
#include "picture/encode_context.h"
#include "pipeline/initial_rc_process.h"
#include "rate_control/tpl_controls.h"
#include "prediction/inter_masks.h"
#include "prediction/intra_prediction.h"
#include "mode_decision/mode_decision.h"
#include "motion/mv_cost.h"
#include "pipeline/packetization_reorder_queue.h"
#include "picture/pcs.h"
#include "pipeline/picture_decision_process.h"
#include "pipeline/pic_manager_process.h"
#include "pipeline/process_messages.h"
#include "picture/reference_object.h"
#include "dsp/rtcd.h"
#include "base/ryx_log.h"
#include "base/ryx_object.h"
#include "picture/sequence_control_set.h"

// Turns an accepted configuration into a running encoder. ryx::enc_init_resources sets up the
// kernel and lookup tables, then builds the picture pools, the reference pools and the message
// resources, each step reading values that the one before it produced. ryx::enc_start_stages then
// builds every process context before it starts the first thread, so that no kernel runs against a
// half-built pipeline. Everything hangs off the EncHandle, and a failing step returns at once and
// leaves what exists to the handle's destructor. Resource creation and context creation take their
// producer numbering from the same function, which keeps FIFO counts and indices in step.
extern "C" void enc_producer_indices(const SequenceControlSet *scs, ProducerIndexTables *t) {
    const uint32_t sbo         = scs->source_based_operations_process_count;
    // Several stages write to one resource, so each gets a range of producer FIFOs. With 4
    // source-based operations threads and 3 restoration threads, the demux resource gives 0 to 3
    // to the former, 4 to packetization and 5 to 7 to restoration, 8 in all.
    t->demux_packetization     = sbo;
    t->demux_restoration       = sbo + 1;
    t->demux_total             = sbo + 1 + scs->rest_process_count;
    // The dispenser threads are producers of the same resource they consume from. With 4
    // source-based operations threads and 2 dispensers, the dispensers write through FIFOs 4 and
    // 5, and the total is 6.
    t->tpl_tasks_tpl_dispenser = sbo;
    t->tpl_tasks_total         = sbo + scs->tpl_dispenser_process_count;
    t->rc_tasks_packetization  = 1;
    t->rc_tasks_total          = 2;
    // Mode decision configuration threads take the first indices and EncDec threads, which also
    // post tasks to their own resource, follow. With 2 and 6 threads, EncDec thread 0 writes
    // through FIFO 2 and the total is 8.
    t->enc_dec_tasks_enc_dec   = scs->mode_decision_configuration_process_count;
    t->enc_dec_tasks_total     = scs->mode_decision_configuration_process_count + scs->enc_dec_process_count;
}

// Describes either the full input picture or its separate 8-bit luma plane. For a 10-bit sequence
// the full picture has depth 10, all planes and split storage, while the luma-only one has depth
// 8, a single plane and no split. The padding is the same for both.
extern "C" PictureBufferDescInitData input_picture_init_data(const SequenceControlSet *scs, uint16_t width,
                                                             uint16_t height, bool luma_only) {
    PictureBufferDescInitData d{};
    d.max_width         = width;
    d.max_height        = height;
    d.bit_depth         = luma_only ? 8 : (int32_t)scs->encoder_bit_depth;
    d.color_format      = scs->encoder_color_format;
    d.plane_mask        = luma_only ? PICTURE_BUFFER_DESC_Y_FLAG : PICTURE_BUFFER_DESC_FULL_MASK;
    d.left_padding      = (uint16_t)scs->left_padding;
    d.right_padding     = (uint16_t)scs->right_padding;
    d.top_padding       = (uint16_t)scs->top_padding;
    d.bottom_padding    = (uint16_t)scs->bottom_padding;
    d.split_mode        = !luma_only && scs->encoder_bit_depth > 8;
    d.is_16bit_pipeline = !luma_only && scs->is_16bit_pipeline;
    return d;
}

// Builds the record with the same function that the pool was created from, so that a resized
// picture differs from a new one in its dimensions alone. luma_picture_resize does the same for
// the 8-bit plane; the two must not be swapped, since depth, planes and split mode differ.
extern "C" void input_picture_resize(UdPictureBufferDesc *picture, const SequenceControlSet *scs, uint16_t width,
                                     uint16_t height) {
    const PictureBufferDescInitData d = input_picture_init_data(scs, width, height, false);
    picture_buffer_desc_set_size_2b(picture, &d);
}

extern "C" void luma_picture_resize(UdPictureBufferDesc *picture, const SequenceControlSet *scs, uint16_t width,
                                    uint16_t height) {
    const PictureBufferDescInitData d = input_picture_init_data(scs, width, height, true);
    picture_buffer_desc_set_size(picture, &d);
}

/* ---- Pooled objects of the API ---- */

namespace {

// The header is zeroed, so its buffer and metadata pointers start out null and a destroyer can
// tell what has been attached so far.
UdBufferHeader *new_header() {
    UdBufferHeader *header = static_cast<UdBufferHeader *>(ryx_calloc(1, sizeof(UdBufferHeader)));
    if (header)
        header->size = sizeof(UdBufferHeader);
    return header;
}

using PictureCtor = int32_t (*)(UdPictureBufferDesc *, const PictureBufferDescInitData *);

// A header whose p_buffer is a picture built by `ctor`; a failure is undone by `destroyer`.
UdErrorType create_picture_header(void **object, void *init_data, PictureCtor ctor, RyxDctor destroyer) {
    // The header is handed out first and the picture is attached to it before its constructor
    // runs. The destroyer can therefore clean up a half-constructed picture through the header
    // alone, and the caller sees a null object after a failure.
    UdBufferHeader *header = new_header();
    *object                = header;
    if (!header)
        return UD_ErrorInsufficientResources;
    UdPictureBufferDesc *picture = static_cast<UdPictureBufferDesc *>(ryx_calloc(1, sizeof(UdPictureBufferDesc)));
    header->p_buffer             = reinterpret_cast<uint8_t *>(picture);
    // A picture that could not be allocated is given the same error as a constructor that ran out
    // of memory, so that a single branch undoes both cases.
    const int32_t rc =
        picture ? ctor(picture, static_cast<const PictureBufferDescInitData *>(init_data)) : UD_ErrorInsufficientResources;
    if (rc != UD_ErrorNone) {
        destroyer(header);
        *object = nullptr;
    }
    return (UdErrorType)rc;
}

} // namespace

// Here p_buffer does not point at sample bytes but at a picture descriptor, which owns its planes.
// Passing such a header to payload_buffer_destroyer would free the descriptor and lose its planes.
extern "C" void picture_buffer_destroyer(void *p) {
    UdBufferHeader      *header  = static_cast<UdBufferHeader *>(p);
    UdPictureBufferDesc *picture = reinterpret_cast<UdPictureBufferDesc *>(header->p_buffer);
    RYX_DELETE_OBJECT(picture);
    ryx_metadata_array_free(&header->metadata);
    ryx_free(header);
}

extern "C" void input_buffer_destroyer(void *p) {
    UdBufferHeader *header = static_cast<UdBufferHeader *>(p);
    // The 8-bit luma plane that resource coordination put here is the
    // LumaInputBuffer's; freeing it here would free it twice.
    if (header->p_buffer)
        reinterpret_cast<UdPictureBufferDesc *>(header->p_buffer)->plane_y = nullptr;
    // The private data list hangs off the header, so it has to go before the shared destroyer
    // frees the header itself.
    free_private_data_list(header);
    picture_buffer_destroyer(header);
}

// For headers whose p_buffer is a plain block of bytes: the packets of the output stream and the
// reconstructions.
extern "C" void payload_buffer_destroyer(void *p) {
    UdBufferHeader *header = static_cast<UdBufferHeader *>(p);
    ryx_free(header->p_buffer);
    ryx_metadata_array_free(&header->metadata);
    ryx_free(header);
}

extern "C" UdErrorType input_buffer_creator(void **object, void *init_data) {
    return create_picture_header(object, init_data, input_picture_buffer_desc_ctor, input_buffer_destroyer);
}

extern "C" UdErrorType luma_input_buffer_creator(void **object, void *init_data) {
    return create_picture_header(object, init_data, picture_buffer_desc_ctor, picture_buffer_destroyer);
}

// Unlike an input picture, an overlay picture owns all its planes, so the plain constructor and
// destroyer are the right pair for it.
extern "C" UdErrorType overlay_input_buffer_creator(void **object, void *init_data) {
    return create_picture_header(object, init_data, picture_buffer_desc_ctor, picture_buffer_destroyer);
}

extern "C" UdErrorType output_stream_buffer_creator(void **object, void *) {
    *object = new_header(); // packetization allocates the payload of each packet
    return *object ? UD_ErrorNone : UD_ErrorInsufficientResources;
}

// The size arrives through a pointer to a local variable of create_resources, so it has to be read
// while the pool is being created and the pointer must not be kept.
extern "C" UdErrorType recon_buffer_creator(void **object, void *init_data) {
    const uint32_t  size   = *static_cast<const uint32_t *>(init_data);
    UdBufferHeader *header = new_header();
    *object                = header;
    if (!header)
        return UD_ErrorInsufficientResources;
    header->p_buffer       = static_cast<uint8_t *>(ryx_malloc(size));
    header->allocated_size = size;
    // The header is already visible through the object pointer at this point. It is freed and the
    // pointer cleared, so that the pool cannot destroy it a second time.
    if (!header->p_buffer) {
        payload_buffer_destroyer(header);
        *object = nullptr;
        return UD_ErrorInsufficientResources;
    }
    return UD_ErrorNone;
}

/* ---- ryx_av1_enc_init ---- */

namespace {

// Pools whose payload is a UdBufferHeader pass a destroyer that knows what p_buffer holds; the
// other pools leave it null. Pools made with 0 consumers are those from which this code fetches
// nothing but a producer FIFO, to take empty objects.
UdErrorType new_resource(SystemResource **out, uint32_t objects, uint32_t producers, uint32_t consumers,
                         RyxCreator creator, void *creator_data, RyxDctor destroyer = nullptr) {
    return (UdErrorType)ryx_new_object(out, system_resource_create, objects, producers, consumers, creator,
                                       creator_data, destroyer);
}

// One array of per-instance resources.
UdErrorType alloc_instances(SystemResource **&pools, uint32_t count) {
    RYX_CALLOC(pools, count, sizeof(SystemResource *));
    return UD_ErrorNone;
}

// An encode-context queue of `count` owned entries, each made by make(&entry, index).
// The size is set first, so that the context's destructor frees a partial queue.
template <class T, class Make> UdErrorType create_queue(T **&queue, uint32_t &size, uint32_t count, Make make) {
    RYX_CALLOC(queue, count, sizeof(T *));
    size = count;
    // The array is zeroed, so when entry i fails, the entries after it are null and the
    // destructor, which goes by the full size, finds nothing there to free.
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t rc = make(&queue[i], i);
        if (rc != UD_ErrorNone)
            return (UdErrorType)rc;
    }
    return UD_ErrorNone;
}

// The pool must already exist and hold at least one object. The later creation steps use it to
// read values that the constructor of a picture worked out.
template <class T> T *first_payload(const SystemResource *pool) { return static_cast<T *>(pool->wrappers[0]->payload); }

// Region histograms: for scene-change detection, the look-ahead and the temporal filter.
uint8_t histograms_needed(const SequenceControlSet *scs) {
    // One request from any user is enough, including any of the three temporal filter settings.
    // The answer is kept in the sequence and reaches both the picture pools and the picture
    // decision context, which have to agree on whether histograms exist.
    const TfControls *tf = scs->tf_controls;
    return scs->static_config.scene_change_detection || scs->lookahead_analysis || tf[0].enabled ||
        tf[1].enabled || tf[2].enabled;
}

uint8_t max4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) { return std::max(std::max(a, b), std::max(c, d)); }

// The record the per-picture pools are created from. `cm` is null for the
// first two pools (parent pictures and motion-estimation data); the later
// pools get the EncDec segment grid and the first parent picture's tiles.
void fill_pcs_init_data(PictureControlSetInitData *d, const SequenceControlSet *scs, AV1Common *cm) {
    // The record is filled again for each pool, and cm decides which version it becomes. What the
    // constructors need must be final in the sequence before this call, since the values are
    // copied here, the whole static configuration included.
    const UdRyxAv1EncConfiguration &c = scs->static_config;
    const RefControls              &r = scs->ref_controls;
    d->picture_width                  = scs->max_input_luma_width;
    d->picture_height                 = scs->max_input_luma_height;
    d->left_padding                   = scs->left_padding;
    d->right_padding                  = scs->right_padding;
    d->top_padding                    = scs->top_padding;
    d->bottom_padding                 = scs->bottom_padding;
    d->bit_depth                      = scs->encoder_bit_depth;
    d->color_format                   = scs->encoder_color_format;
    d->b64_size                       = 64;
    // The same two fields serve two grids. Parent pictures are created with the TPL segment grid,
    // the later pools with the EncDec one, so a pool created with the wrong version would get
    // segment storage of the wrong shape.
    d->enc_dec_segment_col            = (uint16_t)(cm ? scs->enc_dec_segment_columns : scs->tpl_segment_columns);
    d->enc_dec_segment_row            = (uint16_t)(cm ? scs->enc_dec_segment_rows : scs->tpl_segment_rows);
    d->enc_mode                       = c.enc_mode;
    d->static_config                  = c;
    d->speed_control                  = (uint8_t)scs->speed_control;
    d->hbd_md                         = (uint8_t)scs->hbd_mode_decision; // -1 reads as 255
    d->tile_layout_settings           = {(uint8_t)c.tile_rows, (uint8_t)c.tile_columns,
                                         (uint8_t)(scs->super_block_size == 128 ? 5 : 4)};
    d->is_16bit_pipeline              = scs->is_16bit_pipeline;
    d->non_m8_pad_w                   = scs->max_input_pad_right;
    d->non_m8_pad_h                   = scs->max_input_pad_bottom;
    d->tpl_enabled                    = scs->tpl_enabled;
    d->tpl_block_size = set_tpl_controls(nullptr, nullptr, tpl_level(1, c.enc_mode), scs->max_input_luma_width,
                                         scs->max_input_luma_height);
    d->tpl_no_src_stats   = scs->in_loop_me;
    d->rate_control_mode  = c.rate_control_mode;
    // Pool objects are shared by all pictures, so they are sized for the largest reference count
    // that any picture can ask for. With list 0 counts of 4, 2, 3 and 1 for the four cases, each
    // object gets room for 4.
    d->mrp_l0_refs        = max4(r.sc_base_list0_refs, r.sc_layer_list0_refs, r.base_list0_refs, r.layer_list0_refs);
    d->mrp_l1_refs        = max4(r.sc_base_list1_refs, r.sc_layer_list1_refs, r.base_list1_refs, r.layer_list1_refs);
    d->aq_mode            = c.enable_adaptive_quantization;
    d->calc_hist          = scs->calc_hist;
    d->tpl_search_results = scs->tpl_lookahead_mini_gops;
    d->input_enc_mode     = scs->input_enc_mode;
    d->resolution_class   = scs->input_resolution;
    d->calc_variance      = scs->picture_statistics_needed;
    d->resize_or_superres = c.superres_mode || c.resize_mode;
    d->rtc                = c.rtc;
    d->enable_variance_boost   = c.enable_variance_boost;
    d->variance_boost_strength = c.variance_boost_strength;
    d->variance_octile         = c.variance_octile;
    d->tf_strength             = c.tf_strength;
    d->all_intra               = scs->all_intra;
    // Tile counts are known only once a parent picture exists, so they cannot be filled in for the
    // first two pools. In those passes the fields keep the zeros from allocation, because all
    // calls without cm come before the first call with it.
    if (cm) {
        d->sc_content_detected = (int32_t)c.screen_content_mode;
        d->sb_size             = scs->super_block_size;
        d->mfmv_enabled        = scs->enable_mfmv;
        d->tile_column_count   = cm->tiles_info.tile_cols;
        d->tile_row_count      = cm->tiles_info.tile_rows;
        d->av1_cm              = cm;
        d->max_block_count     = scs->max_block_count;
    }
}

// Steps 3 to 6: sequence control sets and the four per-picture pools.
UdErrorType create_picture_pools(EncHandle *h) {
    // The order matters: the parent pictures come first because the tile layout for the
    // reconstruction and picture control set pools is read from the first of them. The arrays for
    // all five kinds are allocated up front, so the destructor finds null entries for pools that
    // were not reached.
    const uint32_t n = h->instance_count;
    UdErrorType    rc;
    if ((rc = alloc_instances(h->scs_pools, n)) || (rc = alloc_instances(h->ppcs_pools, n)) ||
        (rc = alloc_instances(h->me_data_pools, n)) || (rc = alloc_instances(h->non_reference_recon_pools, n)) ||
        (rc = alloc_instances(h->pcs_pools, n)))
        return rc;
    for (uint32_t i = 0; i < n; ++i)
        if ((rc = new_resource(&h->scs_pools[i], h->scs_pool_size, 1, 0, sequence_control_set_creator, nullptr)))
            return rc;
    PictureControlSetInitData *d;
    RYX_CALLOC(d, 1, sizeof(*d)); // the record holds a whole configuration
    // From here on errors end the loops through their conditions instead of returning, so that the
    // shared record is freed on every path. Once rc is set, the remaining loops do not run at all.
    for (uint32_t i = 0; i < n && !rc; ++i) {
        SequenceControlSet *scs = h->scs_instances[i]->scs;
        // Has to be decided before the record is filled, because fill_pcs_init_data copies it for
        // the constructors.
        scs->calc_hist          = histograms_needed(scs);
        fill_pcs_init_data(d, scs, nullptr);
        if (!(rc = new_resource(&h->ppcs_pools[i], scs->ppcs_count, 1, 0, ppcs_creator, d)))
            rc = new_resource(&h->me_data_pools[i], scs->me_data_count, 1, 0, me_data_creator, d);
    }
    for (uint32_t i = 0; i < n && !rc; ++i) {
        SequenceControlSet *scs = h->scs_instances[i]->scs;
        // Reads the first object of the parent pool created in the loop above; the loop is entered
        // only if that creation succeeded, so the payload is there.
        fill_pcs_init_data(d, scs, first_payload<PictureParentControlSet>(h->ppcs_pools[i])->av1_cm);
        rc = new_resource(&h->non_reference_recon_pools[i], scs->non_ref_recon_count, 1, 0, non_ref_recon_creator, d);
    }
    for (uint32_t i = 0; i < n && !rc; ++i) {
        SequenceControlSet *scs = h->scs_instances[i]->scs;
        fill_pcs_init_data(d, scs, first_payload<PictureParentControlSet>(h->ppcs_pools[i])->av1_cm);
        rc = new_resource(&h->pcs_pools[i], scs->pcs_count, 1, 0, pcs_creator, d);
    }
    ryx_free(d);
    return rc;
}

// Steps 7 and 8: the reference pools and the reference queue of each instance.
UdErrorType create_reference_pools(EncHandle *h) {
    // Needs the picture control set pools, whose first object supplies the unit and block counts
    // used below. Entries of pools that the configuration does not call for stay null, and
    // teardown passes over them.
    const uint32_t n = h->instance_count;
    UdErrorType    rc;
    if ((rc = alloc_instances(h->reference_pools, n)) || (rc = alloc_instances(h->tpl_reference_pools, n)) ||
        (rc = alloc_instances(h->pa_reference_pools, n)) || (rc = alloc_instances(h->overlay_input_pools, n)))
        return rc;
    for (uint32_t i = 0; i < n; ++i) {
        SequenceControlSet            *scs = h->scs_instances[i]->scs;
        EncodeContext                 *ec  = scs->encode_context;
        const UdRyxAv1EncConfiguration &c  = scs->static_config;
        const PictureControlSet       *pcs = first_payload<PictureControlSet>(h->pcs_pools[i]);
        const uint16_t w = scs->max_input_luma_width, hh = scs->max_input_luma_height;
        // The picture's constructor has worked out these counts from the frame and block sizes.
        // Storing them in the sequence lets the later stages use the same numbers without a
        // picture at hand.
        scs->rest_unit_count = pcs->rst_info[0].units_per_tile;
        scs->sb_total_count  = pcs->sb_total_count;
        scs->b64_total_count = pcs->b64_total_count;

        ReferenceObjectInitData    ref{};
        PictureBufferDescInitData &rp = ref.reference_picture_desc_init_data;
        // The border is one super block plus 32 samples, or two super blocks plus 32 when
        // references can have another size than the picture. With a super-block size of 64 that
        // gives 96, or 160 with resizing; with 128 and resizing it gives 288.
        const uint16_t pad = (uint16_t)((c.superres_mode || c.resize_mode ? 2 * scs->sb_size : scs->sb_size) + 32);
        rp.max_width         = w;
        rp.max_height        = hh;
        // References are kept at one of two depths, so every depth above 8 uses the 10-bit form.
        rp.bit_depth         = scs->encoder_bit_depth > 8 ? 10 : 8;
        rp.color_format      = scs->encoder_color_format;
        rp.plane_mask        = PICTURE_BUFFER_DESC_FULL_MASK;
        rp.rest_unit_count   = scs->rest_unit_count;
        rp.left_padding = rp.right_padding = rp.top_padding = rp.bottom_padding = pad;
        rp.mfmv_enabled      = scs->enable_mfmv;
        rp.is_16bit_pipeline = scs->is_16bit_pipeline;
        // The reference keeps per-64x64 statistics: with 128x128 super blocks
        // the super-block count would leave those arrays short.
        ref.b64_total_count = pcs->b64_total_count;
        if ((rc = new_resource(&h->reference_pools[i], scs->reference_count, 1, 0, reference_object_creator, &ref)))
            return rc;
        // The queue has to match the pool that limits the pictures in flight, which differs in the
        // low-latency pipeline. The semaphore below uses the same number, so the two must change
        // together.
        const uint32_t entries = scs->low_latency_pipeline ? scs->pa_reference_count : scs->reference_count;
        rc = create_queue(ec->reference_queue, ec->reference_queue_size, entries,
                          [](ReferenceQueueEntry **e, uint32_t) { return ryx_new_object(e, reference_queue_entry_ctor); });
        if (rc)
            return rc;
        // It starts at its maximum, one unit per queue entry: with 12 entries, 12 takes succeed
        // and the next one waits until a unit is given back. shut_down_pipeline posts it to
        // release such a waiter.
        RYX_CREATE_SEMAPHORE(scs->ref_list_semaphore, entries, entries);
        // The pool was created with a single producer, so index 0 is its only producer FIFO.
        ec->reference_pool_fifo = system_resource_get_producer_fifo(h->reference_pools[i], 0);

        // 8-bit luma pictures of the analysis and the look-ahead.
        PictureBufferDescInitData luma{};
        luma.bit_depth    = 8;
        luma.color_format = 1;
        luma.plane_mask   = PICTURE_BUFFER_DESC_Y_FLAG;
        luma.rest_unit_count = scs->rest_unit_count;
        luma.is_16bit_pipeline = scs->is_16bit_pipeline;
        // Without TPL no pool is made: both the pool entry and the FIFO in the encode context are
        // left as they are, so they may be used only when TPL is enabled.
        if (scs->tpl_enabled) {
            PictureBufferDescInitData tpl = luma;
            tpl.max_width                 = w;
            tpl.max_height                = hh;
            tpl.left_padding = tpl.right_padding = tpl.top_padding = tpl.bottom_padding = 32;
            if ((rc = new_resource(&h->tpl_reference_pools[i], scs->tpl_reference_count, 1, 0, tpl_reference_creator,
                                   &tpl)))
                return rc;
            ec->tpl_reference_pool_fifo = system_resource_get_producer_fifo(h->tpl_reference_pools[i], 0);
        }
        // Three sizes of the same luma picture for the analysis. The names refer to the area:
        // quarter halves each side and sixteenth divides each side by 4, so 1920x1080 is stored
        // with 960x540 and 480x270 copies. The divisions round down, and the smaller levels have
        // fixed borders of 32 and 16.
        PaReferenceObjectInitData pa{luma, luma, luma};
        pa.full.max_width       = w;
        pa.full.max_height      = hh;
        pa.full.left_padding    = (uint16_t)scs->left_padding;
        pa.full.right_padding   = (uint16_t)scs->right_padding;
        pa.full.top_padding     = (uint16_t)scs->top_padding;
        pa.full.bottom_padding  = (uint16_t)scs->bottom_padding;
        pa.quarter.max_width    = (uint16_t)(w / 2);
        pa.quarter.max_height   = (uint16_t)(hh / 2);
        pa.quarter.left_padding = pa.quarter.right_padding = pa.quarter.top_padding = pa.quarter.bottom_padding = 32;
        pa.sixteenth.max_width  = (uint16_t)(w / 4);
        pa.sixteenth.max_height = (uint16_t)(hh / 4);
        pa.sixteenth.left_padding = pa.sixteenth.right_padding = pa.sixteenth.top_padding =
            pa.sixteenth.bottom_padding                          = 16;
        if ((rc = new_resource(&h->pa_reference_pools[i], scs->pa_reference_count, 1, 0, pa_reference_object_creator,
                               &pa)))
            return rc;
        ec->pa_reference_pool_fifo = system_resource_get_producer_fifo(h->pa_reference_pools[i], 0);
        // An overlay picture needs all planes at the input's own depth, so it is described by the
        // full input record and not by the 8-bit luma one used above.
        if (c.enable_overlays) {
            PictureBufferDescInitData overlay = input_picture_init_data(scs, w, hh, false);
            if ((rc = new_resource(&h->overlay_input_pools[i], scs->overlay_input_count, 1, 0,
                                   overlay_input_buffer_creator, &overlay, picture_buffer_destroyer)))
                return rc;
            ec->overlay_input_pool_fifo = system_resource_get_producer_fifo(h->overlay_input_pools[i], 0);
        }
    }
    return UD_ErrorNone;
}

// One row of the table in create_resources: which message resource to build, how many objects
// circulate in it, and how many producer and consumer FIFOs it has. The two FIFO counts must cover
// every index that create_stage_contexts hands to a stage.
struct ResourceSpec {
    InterProcessResource id;
    uint32_t             objects;
    uint32_t             producers;
    uint32_t             consumers;
    RyxCreator           creator;
};

// Step 9: the API resources, then the inter-process ones in creation order,
// with the queues of the stages that own them.
UdErrorType create_resources(EncHandle *h) {
    // Runs last of the three creation steps. The message resources and their queues are sized from
    // the first instance, while output and reconstruction pools are made for each instance.
    SequenceControlSet *scs = h->scs_instances[0]->scs;
    EncodeContext      *ec  = scs->encode_context;
    const uint32_t      n   = h->instance_count;
    UdErrorType         rc;
    PictureBufferDescInitData input = input_picture_init_data(scs, scs->max_input_luma_width,
                                                              scs->max_input_luma_height, false);
    PictureBufferDescInitData luma  = input_picture_init_data(scs, scs->max_input_luma_width,
                                                              scs->max_input_luma_height, true);
    if ((rc = new_resource(&h->input_command_resource, scs->rc_results_fifo_count, 1, 1, input_command_creator,
                           nullptr)) ||
        (rc = new_resource(&h->input_buffer_pool, scs->input_buffer_count, 1, 0, input_buffer_creator, &input,
                           input_buffer_destroyer)) ||
        (rc = new_resource(&h->luma_input_pool, std::max(scs->pa_reference_count, scs->input_buffer_count), 1, 0,
                           luma_input_buffer_creator, &luma, picture_buffer_destroyer)) ||
        (rc = alloc_instances(h->output_stream_pools, n)))
        return rc;
    // Gives the output pool one producer FIFO for each process of the encoder and a single
    // consumer, the application. error_callback and the encode context both write through producer
    // 0.
    for (uint32_t i = 0; i < n; ++i) {
        const SequenceControlSet *s = h->scs_instances[i]->scs;
        if ((rc = new_resource(&h->output_stream_pools[i], s->output_stream_count, s->total_process_count, 1,
                               output_stream_buffer_creator, nullptr, payload_buffer_destroyer)))
            return rc;
    }
    // Without reconstruction output the array itself stays null, and that null is what later code
    // tests before it looks for a reconstruction FIFO.
    if (scs->static_config.recon_enabled) {
        if ((rc = alloc_instances(h->recon_pools, n)))
            return rc;
        for (uint32_t i = 0; i < n; ++i) {
            const SequenceControlSet *s = h->scs_instances[i]->scs;
            // Room for what the reconstruction output writes: odd sizes round
            // the chroma planes up, so the luma area x 3 / 2 is too small.
            const uint32_t fw = s->seq_header.max_frame_width, fh = s->seq_header.max_frame_height;
            // The shifts say whether chroma is halved across and down. For format 1 at 5x3, each
            // chroma plane is 3x2, so the size is 15 + 2 * 6 = 27 bytes, where 5 * 3 * 3 / 2 would
            // give 22. Depths above 8 take two bytes per sample, here 54.
            const uint32_t sx = s->encoder_color_format == 3 ? 0 : 1, sy = s->encoder_color_format <= 1 ? 1 : 0;
            const uint32_t chroma = ((fw + sx) >> sx) * ((fh + sy) >> sy);
            uint32_t       size   = (fw * fh + 2 * chroma) * (s->encoder_bit_depth > 8 ? 2 : 1);
            if ((rc = new_resource(&h->recon_pools[i], s->recon_count, s->enc_dec_process_count, 1,
                                   recon_buffer_creator, &size, payload_buffer_destroyer)))
                return rc;
        }
    }

    ProducerIndexTables p;
    // Worked out from the same process counts that create_stage_contexts uses later, so the counts
    // must not change between the two calls.
    enc_producer_indices(scs, &p);
    // Each row's consumer count is the thread count of the stage that reads the messages, and its
    // producer count adds up those that write them. The rows also show the path of a coded
    // picture: EncDec, deblocking, CDEF, restoration, entropy coding, packetization. Picture
    // decision results have three producers because other stages write there too; rate control
    // gets index 1.
    const ResourceSpec specs[] = {
        {RESOURCE_COORDINATION_RESULTS, scs->rc_results_fifo_count, 1, scs->picture_analysis_process_count,
         resource_coordination_results_creator},
        {PICTURE_ANALYSIS_RESULTS, scs->pa_results_fifo_count, scs->picture_analysis_process_count, 1,
         picture_analysis_results_creator},
        {PICTURE_DECISION_RESULTS, scs->pd_results_fifo_count, 3, scs->motion_estimation_process_count,
         picture_decision_results_creator},
        {MOTION_ESTIMATION_RESULTS, scs->me_results_fifo_count, scs->motion_estimation_process_count, 1,
         motion_estimation_results_creator},
        {INITIAL_RATE_CONTROL_RESULTS, scs->irc_results_fifo_count, 1, scs->source_based_operations_process_count,
         initial_rate_control_results_creator},
        {PICTURE_DEMUX_RESULTS, scs->demux_fifo_count, p.demux_total, 1, picture_demux_results_creator},
        {TPL_DISPENSER_TASKS, scs->tpl_tasks_fifo_count, p.tpl_tasks_total, scs->tpl_dispenser_process_count,
         tpl_dispenser_tasks_creator},
        {RATE_CONTROL_TASKS, scs->rc_tasks_fifo_count, p.rc_tasks_total, 1, rate_control_tasks_creator},
        {RATE_CONTROL_RESULTS, scs->rc_results_out_fifo_count, 1, scs->mode_decision_configuration_process_count,
         rate_control_results_creator},
        {ENC_DEC_TASKS, scs->enc_dec_tasks_fifo_count, p.enc_dec_tasks_total, scs->enc_dec_process_count,
         enc_dec_tasks_creator},
        {ENC_DEC_RESULTS, scs->enc_dec_results_fifo_count, scs->enc_dec_process_count, scs->dlf_process_count,
         enc_dec_results_creator},
        {DLF_RESULTS, scs->dlf_results_fifo_count, scs->dlf_process_count, scs->cdef_process_count,
         dlf_results_creator},
        {CDEF_RESULTS, scs->cdef_results_fifo_count, scs->cdef_process_count, scs->rest_process_count,
         cdef_results_creator},
        {REST_RESULTS, scs->rest_results_fifo_count, scs->rest_process_count, scs->entropy_coding_process_count,
         rest_results_creator},
        {ENTROPY_CODING_RESULTS, scs->ec_results_fifo_count, scs->entropy_coding_process_count, 1,
         entropy_coding_results_creator},
    };
    // Each reordering or input queue gets as many entries as there are parent pictures, which
    // bounds how many pictures can be in the pipeline at once.
    const uint32_t pictures = scs->ppcs_count;
    for (const ResourceSpec &r : specs) {
        // Stored by the row's id and not by its position: entropy coding results stand last in the
        // table but come before the deblocking results in the enum.
        if ((rc = new_resource(&h->inter_process[r.id], r.objects, r.producers, r.consumers, r.creator, nullptr)))
            return rc;
        // Three stages need a queue besides their resource, and it is built as soon as that
        // resource exists. Picture decision and packetization entries are given their index, as
        // they are used for reordering; picture manager entries are all alike. Any failure, of the
        // resource or the queue, ends the loop with the earlier rows left to the destructor.
        if (r.id == PICTURE_DECISION_RESULTS)
            rc = create_queue(ec->pd_reorder_queue, ec->pd_reorder_queue_size, pictures,
                              [](PdReorderEntry **e, uint32_t i) { return ryx_new_object(e, pd_reorder_entry_init, i); });
        else if (r.id == PICTURE_DEMUX_RESULTS)
            rc = create_queue(ec->pm_input_queue, ec->pm_input_queue_size, pictures,
                              [](PmInputQueueEntry **e, uint32_t) { return ryx_new_object(e, pm_input_queue_entry_ctor); });
        else if (r.id == ENTROPY_CODING_RESULTS)
            rc = create_queue(ec->packetization_reorder_queue, ec->packetization_reorder_queue_size, pictures,
                              [](PacketizationReorderEntry **e, uint32_t i) {
                                  return ryx_new_object(e, packetization_reorder_entry_ctor, i);
                              });
        if (rc)
            return rc;
    }

    h->input_command_producer_fifo = system_resource_get_producer_fifo(h->input_command_resource, 0);
    h->input_buffer_producer_fifo  = system_resource_get_producer_fifo(h->input_buffer_pool, 0);
    // Set only after every resource exists. ryx_av1_enc_deinit takes a null value here as a sign
    // that no picture can have been sent, and then skips draining.
    h->luma_input_producer_fifo    = system_resource_get_producer_fifo(h->luma_input_pool, 0);
    h->output_stream_consumer_fifo = system_resource_get_consumer_fifo(h->output_stream_pools[0], 0);
    if (h->recon_pools)
        h->recon_consumer_fifo = system_resource_get_consumer_fifo(h->recon_pools[0], 0);
    return UD_ErrorNone;
}

using StageKernel = void *(*)(void *);

// Step 11: one process context per thread, in stage order, for the first
// instance; a stage whose bit (1 << EncStage) is clear in `stages` gets none.
UdErrorType create_stage_contexts(EncHandle *h, uint32_t stages) {
    // Contexts receive their FIFO indices here, so all resources must exist already. The threads
    // are not started here: a kernel may send work to any later stage as soon as it runs.
    SequenceControlSet *scs = h->scs_instances[0]->scs;
    ProducerIndexTables p;
    enc_producer_indices(scs, &p);
    // Listed in the order of EncStage, because the stage value is the index. Entropy coding
    // therefore stands before deblocking here, although it works after restoration. The stages
    // given as a plain 1 have exactly one thread.
    const uint32_t counts[STAGE_COUNT] = {
        1, scs->picture_analysis_process_count, 1, scs->motion_estimation_process_count, 1,
        scs->source_based_operations_process_count, scs->tpl_dispenser_process_count, 1, 1,
        scs->mode_decision_configuration_process_count, scs->enc_dec_process_count, scs->entropy_coding_process_count,
        scs->dlf_process_count, scs->cdef_process_count, scs->rest_process_count, 1};
    // Counts and arrays are set for all stages before any context is built. If a constructor fails
    // later, teardown can still walk every stage and finds null in the slots that were not filled.
    for (int s = 0; s < STAGE_COUNT; ++s) {
        h->stage_counts[s] = counts[s];
        // A stage with no threads still gets one slot, because a zero-sized allocation may return
        // null and would then look like a failure.
        RYX_CALLOC(h->contexts[s], counts[s] ? counts[s] : 1, sizeof(void *));
        RYX_CALLOC(h->threads[s], counts[s] ? counts[s] : 1, sizeof(RyxHandle));
    }
    const RestContextInitData rest_init{scs->static_config.enc_mode};
    int32_t                   rc = UD_ErrorNone;
    auto build = [&](EncStage stage, uint32_t i) -> int32_t {
        // Each constructor writes the new context through this slot, so the handle owns it as soon
        // as it is stored, even if a later constructor fails.
        void **slot = &h->contexts[stage][i];
        switch (stage) {
        case STAGE_RESOURCE_COORDINATION:
            return resource_coordination_context_ctor(reinterpret_cast<ResourceCoordinationContext **>(slot), h);
        case STAGE_PICTURE_ANALYSIS:
            return picture_analysis_context_ctor(reinterpret_cast<PictureAnalysisContext **>(slot), h, i);
        case STAGE_PICTURE_DECISION:
            return picture_decision_context_ctor(reinterpret_cast<PictureDecisionContext **>(slot), h,
                                                 scs->calc_hist);
        case STAGE_MOTION_ESTIMATION: return motion_estimation_context_ctor(slot, h, i);
        case STAGE_INITIAL_RATE_CONTROL: return initial_rate_control_context_ctor(slot, h, scs->ppcs_count);
        case STAGE_SOURCE_BASED_OPERATIONS: return source_based_operations_context_ctor(slot, h, i, i);
        // Thread i consumes from FIFO i but writes behind the source-based operations threads.
        // With 4 of those, dispenser 1 consumes at 1 and produces at 5. EncDec and restoration
        // below add an offset in the same way, and giving them plain i would make two threads
        // share one producer FIFO.
        case STAGE_TPL_DISPENSER: return tpl_dispenser_context_ctor(slot, h, i, p.tpl_tasks_tpl_dispenser + i);
        case STAGE_PICTURE_MANAGER: return picture_manager_context_ctor(slot, h, 0, scs->ppcs_count);
        case STAGE_RATE_CONTROL:
            return rate_control_context_ctor(slot, h->inter_process[RATE_CONTROL_TASKS],
                                             h->inter_process[RATE_CONTROL_RESULTS],
                                             h->inter_process[PICTURE_DECISION_RESULTS], 1);
        case STAGE_MODE_DECISION_CONFIGURATION:
            // These threads come first among the writers of EncDec tasks, so the producer index
            // needs no offset and equals the consumer index.
            return mode_decision_configuration_context_ctor(slot, h->inter_process[RATE_CONTROL_RESULTS],
                                                            h->inter_process[ENC_DEC_TASKS], i, i);
        case STAGE_ENC_DEC:
            return enc_dec_context_ctor(reinterpret_cast<EncDecContext **>(slot), h, i, p.enc_dec_tasks_enc_dec + i);
        case STAGE_DEBLOCKING: return dlf_context_ctor(slot, h, i);
        case STAGE_CDEF: return cdef_context_ctor(slot, h, i);
        case STAGE_RESTORATION: return rest_context_ctor(slot, h, &rest_init, i, p.demux_restoration + i);
        case STAGE_ENTROPY_CODING: return entropy_coding_context_ctor(slot, h, i);
        case STAGE_PACKETIZATION:
            return packetization_context_ctor(slot, h, p.rc_tasks_packetization, p.demux_packetization, 2);
        default: return UD_ErrorNone;
        }
    };
    // The first failure ends both loops. Skipped stages keep null contexts, and that is how
    // start_stage_threads knows not to start a thread for them.
    for (int s = 0; s < STAGE_COUNT && !rc; ++s)
        if (stages & (1u << s))
            for (uint32_t i = 0; i < counts[s] && !rc; ++i) rc = build((EncStage)s, i);
    return (UdErrorType)rc;
}

// Maps a stage to the function its threads run. Each kernel must get the context that
// create_stage_contexts built for the same stage, since it arrives as an untyped pointer. A value
// that is no stage gives null, and no thread is started for it.
StageKernel stage_kernel(EncStage stage) {
    switch (stage) {
    case STAGE_RESOURCE_COORDINATION: return resource_coordination_kernel;
    case STAGE_PICTURE_ANALYSIS: return picture_analysis_kernel;
    case STAGE_PICTURE_DECISION: return picture_decision_kernel;
    case STAGE_ENC_DEC: return enc_dec_kernel;
    case STAGE_MOTION_ESTIMATION: return motion_estimation_kernel;
    case STAGE_INITIAL_RATE_CONTROL: return initial_rate_control_kernel;
    case STAGE_SOURCE_BASED_OPERATIONS: return source_based_operations_kernel;
    case STAGE_TPL_DISPENSER: return tpl_dispenser_kernel;
    case STAGE_PICTURE_MANAGER: return picture_manager_kernel;
    case STAGE_RATE_CONTROL: return rate_control_kernel;
    case STAGE_MODE_DECISION_CONFIGURATION: return mode_decision_configuration_kernel;
    case STAGE_DEBLOCKING: return dlf_kernel;
    case STAGE_CDEF: return cdef_kernel;
    case STAGE_RESTORATION: return rest_kernel;
    case STAGE_ENTROPY_CODING: return entropy_coding_kernel;
    case STAGE_PACKETIZATION: return packetization_kernel;
    default: return nullptr;
    }
}

// Steps 12 and 13: pinning, then the threads in stage order. Threads started
// before a failure keep running until ryx_av1_enc_deinit stops them.
UdErrorType start_stage_threads(EncHandle *h) {
    const UdRyxAv1EncConfiguration &c = h->scs_instances[0]->scs->static_config;
    // Done before the first thread is created, since each new thread is pinned right after its
    // creation. It applies when pinning was asked for or when a socket was chosen; -1 means that
    // no socket was chosen.
    if (c.pin_threads || c.target_socket != -1)
        setup_thread_pinning(c.pin_threads, c.target_socket);
    // Follows the path of a picture through the pipeline, with entropy coding after restoration,
    // and not the order of the enum. The destructor joins the threads in the same order.
    static const EncStage order[] = {
        STAGE_RESOURCE_COORDINATION, STAGE_PICTURE_ANALYSIS, STAGE_PICTURE_DECISION, STAGE_MOTION_ESTIMATION,
        STAGE_INITIAL_RATE_CONTROL, STAGE_SOURCE_BASED_OPERATIONS, STAGE_TPL_DISPENSER, STAGE_PICTURE_MANAGER,
        STAGE_RATE_CONTROL, STAGE_MODE_DECISION_CONFIGURATION, STAGE_ENC_DEC, STAGE_DEBLOCKING, STAGE_CDEF,
        STAGE_RESTORATION, STAGE_ENTROPY_CODING, STAGE_PACKETIZATION};
    for (EncStage s : order) {
        const StageKernel kernel = stage_kernel(s);
        for (uint32_t i = 0; i < h->stage_counts[s]; ++i) {
            if (!kernel || !h->contexts[s][i])
                continue;
            // The thread may run before this call returns, so the context and everything it refers
            // to must be complete by now. The handle is stored at once, because join_stage finds
            // the thread only through this slot.
            h->threads[s][i] = thread_create(kernel, h->contexts[s][i]);
            if (!h->threads[s][i]) {
                RYX_LOG_ERR("thread creation failed\n");
                return UD_ErrorInsufficientResources;
            }
            pin_created_thread(thread_native_id(h->threads[s][i]));
        }
    }
    return UD_ErrorNone;
}

} // namespace

// Builds everything short of contexts and threads. The checks come before any work, so a refused
// call changes nothing and the handle can still be configured and initialised afterwards.
UdErrorType ryx::enc_init_resources(UdComponentHandle *component) {
    if (!component || !component->enc_handle)
        return UD_ErrorBadParameter;
    EncHandle *h = component->enc_handle;
    if (!h->configured) {
        RYX_LOG_ERR("ryx_av1_enc_init needs a configuration that ryx_av1_enc_set_parameter accepted\n");
        return UD_ErrorBadParameter;
    }
    // A second initialisation would build every pool again over the first;
    // a new stream takes a new handle.
    if (h->started || h->shut_down) {
        RYX_LOG_ERR("ryx_av1_enc_init is refused on an encoder initialised or shut down before\n");
        return UD_ErrorBadParameter;
    }
    // Raised before the first step that can fail, so a failed initialisation counts as well. The
    // handle then holds partly built pools and can only be shut down and destroyed, not tried
    // again.
    h->started                     = 1;
    const SequenceControlSet *scs0 = h->scs_instances[0]->scs;
    // The CPU flags of the configuration choose the kernels. These two calls must stay ahead of
    // the table setup that follows, or the tables would copy pointers that have not been chosen
    // yet.
    setup_common_dsp_rtcd(scs0->static_config.use_cpu_flags);
    setup_aom_dsp_rtcd(scs0->static_config.use_cpu_flags);
    // Built here, on the application's thread, before any stage reads them;
    // the function tables copy the kernel pointers just set.
    init_convolve_function_table();
    init_intra_dr_function_pointers();
    init_highbd_convolve_function_table();
    init_intra_predictor_tables();
    init_intra_dc_any_size_table();
    // The geometry mode comes from the accepted configuration, which is one reason why a handle
    // without one is refused above.
    build_block_geometry_table((int32_t)scs0->block_geometry_mode);
    ryx_av1_init_me_luts();
    ryx_av1_init_me_fn_table();
    ryx_av1_init_wedge_masks();
    init_smooth_interintra_masks();
    UdErrorType rc;
    // The three steps run strictly from left to right and stop at the first error. Reference pools
    // read counts from a picture control set, and the message resources are the last to be needed.
    // What was built before an error stays in the handle for its destructor.
    if ((rc = create_picture_pools(h)) || (rc = create_reference_pools(h)) || (rc = create_resources(h)))
        return rc;
    // Gives each encode context its links to the application: the error callback, the FIFO for
    // packets and, when reconstruction is on, the FIFO for those. It has to happen before the
    // stages start, since they reach the output through the encode context.
    for (uint32_t i = 0; i < h->instance_count; ++i) {
        EncodeContext *ec      = h->scs_instances[i]->encode_context;
        ec->app_callback_ptr   = h->app_callbacks[i];
        ec->output_stream_fifo = system_resource_get_producer_fifo(h->output_stream_pools[i], 0);
        if (h->recon_pools)
            ec->recon_fifo = system_resource_get_producer_fifo(h->recon_pools[i], 0);
    }
    return UD_ErrorNone;
}

// The stages argument is a bit mask, so a caller can bring up a part of the pipeline; a stage left
// out has neither context nor thread. If this fails, threads that did start keep running until the
// pipeline is shut down.
UdErrorType ryx::enc_start_stages(EncHandle *h, uint32_t stages) {
    UdErrorType rc;
    if ((rc = create_stage_contexts(h, stages)))
        return rc;
    return start_stage_threads(h);
}

// The public call: resources first, then all stages. An error leaves the handle in the caller's
// hands, who still has to pass it to ryx_av1_enc_deinit_handle to free it. The component needs no
// test before the second step, because the first one has already refused a null component or
// handle.
extern "C" RYX_API UdErrorType ryx_av1_enc_init(UdComponentHandle *component) {
    const UdErrorType rc = ryx::enc_init_resources(component);
    if (rc != UD_ErrorNone)
        return rc;
    return ryx::enc_start_stages(component->enc_handle, ryx::kEveryStage);
}
