/* ryx_av1_enc_send_picture: one picture, or the end-of-stream mark, from the
 * application into the pipeline. */
#include <string.h>

#include "RyxAv1Metadata.h"
#include "enc_handle.h"
#include "enc_init.h"
#include "base/mem_utils.h"
#include "metadata.h"
#include "dsp/pack_unpack.h"
#include "pipeline/process_messages.h"
#include "base/ryx_log.h"
#include "base/ryx_malloc.h"
#include "picture/sequence_control_set.h"

namespace {

// Types whose payload the encoder copies; the others travel by pointer.
bool payload_is_copied(uint32_t type) {
    return type == REF_FRAME_SCALING_EVENT || type == RES_CHANGE_EVENT || type == RATE_CHANGE_EVENT;
}

// The payload size of the types whose payload the encoder reads, with the
// report of a node that does not have it; 0 for application data.
uint32_t expected_payload_size(uint32_t type, const char **report) {
    switch (type) {
    case REF_FRAME_SCALING_EVENT: *report = "private data size mismatch of REF_FRAME_SCALING_EVENT\n"; return 12;
    case ROI_MAP_EVENT: *report = "invalide private data of type ROI_MAP_EVENT\n"; return 8;
    case RES_CHANGE_EVENT: *report = "invalide private data of type RES_CHANGE_EVENT\n"; return 8;
    case RATE_CHANGE_EVENT: *report = "invalide private data of type RATE_CHANGE_EVENT\n"; return 8;
    default: return 0;
    }
}

// Payloads are unaligned application memory: read them byte-wise.
template <class T> T read_field(const void *data, uint32_t index) {
    T v;
    memcpy(&v, static_cast<const uint8_t *>(data) + index * sizeof(T), sizeof(T));
    return v;
}

// The rules of a resolution change; null when it may be applied.
const char *res_change_violation(const SequenceControlSet *scs, uint32_t width, uint32_t height, uint32_t pad_bottom,
                                 uint32_t pad_right) {
    const UdRyxAv1EncConfiguration &c = scs->static_config;
    if (width > scs->seq_luma_width || height > scs->seq_luma_height)
        return "Resolution cannot be changed to anything greater than the original picture width and height\n";
    // The pads are the part of the new size that the application's picture
    // does not cover; pads that cover all of it leave no picture to read.
    if (pad_right >= width || pad_bottom >= height)
        return "Resolution change on the fly needs paddings smaller than the new width and height\n";
    if (c.superres_mode)
        return "Resolution change on the fly is not supported when Super-Resolution mode is on\n";
    if (c.resize_mode)
        return "Resolution change on the fly is not supported when Reference Scaling mode is on\n";
    if (c.pred_structure != PRED_LOW_DELAY)
        return "Resolution change on the fly is only supported for Low-Delay mode\n";
    if (c.pass)
        return "Resolution change on the fly is only supported for single pass encoding\n";
    if (c.tile_rows || c.tile_columns)
        return "Resolution change on the fly is not supported when tiles are being used\n";
    if (c.enable_adaptive_quantization == 1)
        return "Resolution change on the fly is not supported for segment based adaptive quantization "
               "(--aq-mode == 1)\n";
    if (width < 64)
        return "Resolution change on the fly is not supported for luma width less than 64\n";
    if (height < 64)
        return "Resolution change on the fly is not supported for luma height less than 64\n";
    if (scs->encoder_bit_depth == 10)
        return "Resolution change on the fly is not supported for 10-bit encoding\n";
    return nullptr;
}

const char *rate_change_violation(const SequenceControlSet *scs, uint32_t qp, uint32_t target_bit_rate) {
    const UdRyxAv1EncConfiguration &c = scs->static_config;
    if (target_bit_rate != c.target_bit_rate && !(c.pred_structure == PRED_LOW_DELAY && c.rate_control_mode == RC_MODE_CBR))
        return "TBR change on the fly not supported for any mode other than Low-Delay CBR\n";
    if (qp > 63)
        return "QP change on the fly requires a QP value less than or equal to 63\n";
    if (target_bit_rate > 100000000)
        return "TBR change on the fly requires that the target bit rate must be between [0, 100000] kbps\n";
    return nullptr;
}

// Every node is checked before anything is read from it. A resolution change
// is applied only once the whole list has passed, so that a list refused
// later on leaves the sequence as it was. On failure the header becomes an
// end-of-stream mark and the message is logged.
UdErrorType check_private_data(SequenceControlSetInstance *instance, UdBufferHeader *header) {
    SequenceControlSet    *scs        = instance->scs;
    const PrivateDataNode *res_change = nullptr;
    for (const PrivateDataNode *node = static_cast<const PrivateDataNode *>(header->private_data); node;
         node = node->next) {
        const char    *report = nullptr;
        const uint32_t size   = expected_payload_size(node->type, &report);
        if (!size || (node->size == size && node->data)) {
            report = nullptr;
            if (node->type == RATE_CHANGE_EVENT) {
                report = header->pic_type != 3 ? "QP/TBR change on the fly not supported for non key frames\n"
                                               : rate_change_violation(scs, read_field<uint32_t>(node->data, 0),
                                                                       read_field<uint32_t>(node->data, 1));
            } else if (node->type == RES_CHANGE_EVENT) {
                report = header->pic_type != 3 ? "Resolution change on the fly not supported for non key frames\n"
                                               : res_change_violation(scs, read_field<uint16_t>(node->data, 0),
                                                                      read_field<uint16_t>(node->data, 1),
                                                                      read_field<uint16_t>(node->data, 2),
                                                                      read_field<uint16_t>(node->data, 3));
                res_change = node;
            }
        }
        if (report) {
            header->flags = RYX_BUFFERFLAG_EOS;
            RYX_LOG_ERR("%s", report);
            return UD_ErrorBadParameter;
        }
    }
    if (res_change) {
        mutex_lock(instance->config_mutex);
        scs->max_input_luma_width  = read_field<uint16_t>(res_change->data, 0);
        scs->max_input_luma_height = read_field<uint16_t>(res_change->data, 1);
        scs->max_input_pad_bottom  = read_field<uint16_t>(res_change->data, 2);
        scs->max_input_pad_right   = read_field<uint16_t>(res_change->data, 3);
        mutex_unlock(instance->config_mutex);
    }
    return UD_ErrorNone;
}

// The input buffer's own copy of the application's list: application data
// and ROI maps by pointer, the other known types with their own payload.
UdErrorType copy_private_data(UdBufferHeader *dst, const PrivateDataNode *src) {
    PrivateDataNode  *head = nullptr;
    PrivateDataNode **tail = &head;
    UdErrorType       rc   = UD_ErrorNone;
    for (; src && rc == UD_ErrorNone; src = src->next) {
        if (src->type >= PRIVATE_DATA_TYPES) {
            assert_message(0, "unknown private data types inserted!");
            continue;
        }
        PrivateDataNode *node = static_cast<PrivateDataNode *>(ryx_calloc(1, sizeof(PrivateDataNode)));
        if (!node) {
            rc = UD_ErrorInsufficientResources;
            break;
        }
        *tail      = node;
        tail       = &node->next;
        node->type = src->type;
        node->size = src->size;
        if (!payload_is_copied(src->type))
            node->data = src->data;
        else if ((node->data = ryx_malloc(src->size)))
            memcpy(node->data, src->data, src->size);
        else
            rc = UD_ErrorInsufficientResources;
    }
    dst->private_data = head;
    if (rc != UD_ErrorNone)
        free_private_data_list(dst); // only complete lists travel on
    return rc;
}

// The metadata of the application's header replaces whatever the pooled
// header still held; a failed copy leaves none.
void attach_metadata(UdBufferHeader *dst, const RyxMetadataArrayT *src) {
    ryx_metadata_array_free(&dst->metadata);
    if (src && attach_input_metadata(dst, src) != UD_ErrorNone)
        ryx_metadata_array_free(&dst->metadata);
}

/* One plane of the application's picture and where it goes. */
struct PlaneCopy {
    const uint8_t *src; /* first sample; 16-bit samples above 8 bits */
    uint32_t       src_stride; /* samples */
    uint8_t       *dst; /* first visible sample of the 8-bit plane */
    uint32_t       dst_stride;
    uint8_t       *dst_2b; /* first byte of the compressed 2-bit plane */
    uint32_t       dst_2b_stride;
    uint32_t       width;
    uint32_t       height;
};

// Samples of the application's plane that the copy reads (with
// first_pass_downscale every second sample of every second row); false when
// the stride would make its rows overlap.
bool plane_extent(const PlaneCopy &p, uint32_t step, uint64_t *samples) {
    *samples = 0;
    if (!p.width || !p.height)
        return true;
    const uint64_t row = (uint64_t)(p.width - 1) * step + 1;
    *samples           = (uint64_t)(p.height - 1) * step * p.src_stride + row;
    return p.src_stride >= row;
}

void copy_plane(const PlaneCopy &p, bool deep) {
    if (deep) {
        ryx_unpack_and_2bcompress(reinterpret_cast<const uint16_t *>(p.src), p.src_stride, p.dst, p.dst_stride,
                                  p.dst_2b, p.dst_2b_stride, p.width, p.height);
        return;
    }
    for (uint32_t r = 0; r < p.height; ++r)
        ryx_memcpy(p.dst + (size_t)r * p.dst_stride, p.src + (size_t)r * p.src_stride, p.width);
}

// Every second sample of every second row, deeper samples reduced to 8 bits.
void downscale_plane(const PlaneCopy &p, bool deep) {
    const uint16_t *src16 = reinterpret_cast<const uint16_t *>(p.src);
    for (uint32_t r = 0; r < p.height; ++r) {
        const size_t row = (size_t)2 * r * p.src_stride;
        uint8_t     *out = p.dst + (size_t)r * p.dst_stride;
        for (uint32_t c = 0; c < p.width; ++c)
            out[c] = deep ? (uint8_t)(src16[row + 2 * c] >> 2) : p.src[row + 2 * c];
    }
}

// The three planes of the application's picture, placed at the origins of
// the 8-bit luma buffer and of the input picture (chroma and 2-bit planes).
void plan_planes(PlaneCopy planes[3], const UdInputPicture *pic, const UdPictureBufferDesc *luma,
                 const UdPictureBufferDesc *input, uint32_t w, uint32_t h, uint32_t cw, uint32_t ch) {
    const uint32_t sx = input->color_format == COLOR_FORMAT_YUV444 ? 0 : 1, sy = sx;
    const uint32_t cx = input->origin_x >> sx, cy = input->origin_y >> sy;
    const uint32_t ys = input->stride_y / 4, cs = input->stride_cb / 4;
    planes[0] = {pic->plane_y, pic->stride_y & 0xFFFF,
                 luma->plane_y + (size_t)luma->origin_y * luma->stride_y + luma->origin_x, luma->stride_y,
                 input->plane_2bit_y ? input->plane_2bit_y + (size_t)input->origin_y * ys + input->origin_x / 4
                                     : nullptr,
                 ys, w, h};
    uint8_t *const chroma[2]    = {input->plane_cb, input->plane_cr};
    uint8_t *const chroma_2b[2] = {input->plane_2bit_cb, input->plane_2bit_cr};
    const uint8_t *const src[2] = {pic->plane_cb, pic->plane_cr};
    const uint32_t stride[2]    = {pic->stride_cb & 0xFFFF, pic->stride_cr & 0xFFFF};
    for (int k = 0; k < 2; ++k)
        planes[1 + k] = {src[k], stride[k], chroma[k] + (size_t)cy * input->stride_cb + cx, input->stride_cb,
                         chroma_2b[k] ? chroma_2b[k] + (size_t)cy * cs + cx / 4 : nullptr, cs, cw, ch};
}

// A black picture in place of one the application's buffer cannot hold.
void fill_black(const UdPictureBufferDesc *luma, const UdPictureBufferDesc *input) {
    const size_t rows = (size_t)luma->max_height + 2 * luma->origin_y;
    const size_t cols = (size_t)luma->max_width + 2 * luma->origin_x;
    memset(luma->plane_y, 0, rows * cols);
    const uint32_t s      = input->color_format == COLOR_FORMAT_YUV444 ? 0 : 1;
    const size_t   chroma = ((rows + s) >> s) * ((cols + s) >> s);
    memset(input->plane_cb, 128, chroma);
    memset(input->plane_cr, 128, chroma);
    if (input->plane_2bit_y) {
        memset(input->plane_2bit_y, 0, rows * cols / 4);
        memset(input->plane_2bit_cb, 0, chroma / 4);
        memset(input->plane_2bit_cr, 0, chroma / 4);
    }
}

// The 2-bit planes of a downscaled deep picture carry nothing.
void clear_2bit_planes(const UdPictureBufferDesc *input) {
    if (!input->plane_2bit_y)
        return;
    memset(input->plane_2bit_y, 0, input->luma_size / 4);
    memset(input->plane_2bit_cb, 0, input->chroma_size / 4);
    memset(input->plane_2bit_cr, 0, input->chroma_size / 4);
}

/* The sequence's current input size, read once per picture. */
struct InputSize {
    uint16_t width; /* multiple of 8 */
    uint16_t height;
    uint16_t pad_right; /* alignment pads */
    uint16_t pad_bottom;
};

InputSize current_input_size(SequenceControlSetInstance *instance) {
    mutex_lock(instance->config_mutex);
    const SequenceControlSet *scs = instance->scs;
    const InputSize size{scs->max_input_luma_width, scs->max_input_luma_height, scs->max_input_pad_right,
                         scs->max_input_pad_bottom};
    mutex_unlock(instance->config_mutex);
    return size;
}

// Copies the picture, or fills it black when the application's buffer does
// not hold every sample the copy would read (with the strides it gave);
// returns false in that case.
bool copy_picture(const SequenceControlSet *scs, const UdBufferHeader *app, const InputSize &size,
                  const UdPictureBufferDesc *luma, UdBufferHeader *input_header) {
    const UdPictureBufferDesc *input = reinterpret_cast<const UdPictureBufferDesc *>(input_header->p_buffer);
    const bool     deep   = scs->encoder_bit_depth > 8;
    const bool     down   = scs->first_pass_downscale;
    const uint32_t w      = size.width > size.pad_right ? size.width - size.pad_right : 0;
    const uint32_t h      = size.height > size.pad_bottom ? size.height - size.pad_bottom : 0;
    const uint32_t format = scs->encoder_color_format;
    const uint32_t cw     = format == 3 ? w : (w + 1) >> 1;
    const uint32_t ch     = format <= 1 ? (h + 1) >> 1 : h;
    PlaneCopy      planes[3];
    plan_planes(planes, reinterpret_cast<const UdInputPicture *>(app->p_buffer), luma, input, w, h, cw, ch);
    uint64_t required = 0;
    bool     fits     = true;
    for (const PlaneCopy &p : planes) {
        uint64_t samples;
        fits &= plane_extent(p, down ? 2 : 1, &samples);
        required += samples;
    }
    fits &= app->n_filled_len >= required * (deep ? 2 : 1);
    if (!fits) {
        fill_black(luma, input);
        if (!down)
            attach_metadata(input_header, app->metadata);
        return false;
    }
    for (const PlaneCopy &p : planes) down ? downscale_plane(p, deep) : copy_plane(p, deep);
    if (down)
        clear_2bit_planes(input);
    else
        attach_metadata(input_header, app->metadata);
    return true;
}

// A picture that cannot be taken ends the stream instead.
void force_end_of_stream(EncHandle *h, UdBufferHeader *header, const char *message) {
    header->flags    = RYX_BUFFERFLAG_EOS;
    header->pic_type = 255;
    h->eos_sent      = 1;
    RYX_LOG_ERR("%s", message);
}

// Null once an internal error shut the API's input FIFOs down (or on the
// shut-down itself): the failed stage may never give its objects back.
ObjectWrapper *take_empty(const EncHandle *h, ObjectFifo *fifo) {
    if (h->error_reported)
        return nullptr;
    ObjectWrapper *wrapper = nullptr;
    acquire_empty_object(fifo, &wrapper);
    return wrapper;
}

// What a take of this call already holds goes back to its pool.
void give_back(ObjectWrapper *wrapper) {
    if (wrapper)
        release_object_reference(wrapper);
}

const char *const kAfterInternalError = "No picture is taken after an internal error of the encoder\n";

const char *const kInvalidSize = "Invalid API input buffer size detected. Please ignore the output stream\n";

} // namespace

extern "C" void free_private_data_list(UdBufferHeader *header) {
    PrivateDataNode *node = static_cast<PrivateDataNode *>(header->private_data);
    while (node) {
        PrivateDataNode *next = node->next;
        if (payload_is_copied(node->type))
            ryx_free(node->data);
        ryx_free(node);
        node = next;
    }
    header->private_data = nullptr;
}

namespace {

// Calls that are refused before anything is taken from the pools or the
// caller's header is touched; null when the call may go on. A repeated bare
// end-of-stream mark is answered as done (`*done`): the stream has ended.
const char *refusal(const EncHandle *h, const UdBufferHeader *p, bool *done) {
    *done = false;
    if (h->shut_down)
        return "No picture is taken after ryx_av1_enc_deinit\n";
    if (!p->p_buffer && !(p->flags & RYX_BUFFERFLAG_EOS))
        return "A picture header without p_buffer must carry the end-of-stream flag\n";
    if (p->p_buffer) {
        const UdInputPicture *pic = reinterpret_cast<const UdInputPicture *>(p->p_buffer);
        if (!pic->plane_y || !pic->plane_cb || !pic->plane_cr)
            return "Every plane of a picture needs its pointer\n";
    }
    if (h->eos_sent) {
        *done = !p->p_buffer;
        return *done ? nullptr : "No picture is taken after the end of the stream\n";
    }
    return nullptr;
}

} // namespace

extern "C" RYX_API UdErrorType ryx_av1_enc_send_picture(UdComponentHandle *component, UdBufferHeader *p) {
    if (!component || !component->enc_handle || !p || !component->enc_handle->input_command_producer_fifo)
        return UD_ErrorBadParameter;
    EncHandle *h    = component->enc_handle;
    bool       done = false;
    if (const char *message = refusal(h, p, &done)) {
        RYX_LOG_ERR("%s", message);
        return UD_ErrorBadParameter;
    }
    if (done)
        return UD_ErrorNone;
    // A stage reported an error (the error packet tells which): nothing more
    // can be coded, and waiting for an input object could last forever.
    if (h->error_reported) {
        RYX_LOG_ERR("%s", kAfterInternalError);
        return UD_ErrorMax;
    }
    SequenceControlSetInstance *instance = h->scs_instances[0];
    const SequenceControlSet   *scs      = instance->scs;
    UdErrorType                 result   = UD_ErrorNone;
    h->picture_sent                      = 1;
    if (scs->static_config.avif && h->avif_picture_accepted && p->flags != RYX_BUFFERFLAG_EOS) {
        force_end_of_stream(h, p,
                            "Error: A picture has already been sent. The library only supports one picture in "
                            "AVIF mode.\n");
        result = UD_ErrorBadParameter;
    }
    if (!h->input_size_valid) {
        force_end_of_stream(h, p, kInvalidSize);
        result = UD_ErrorBadParameter;
    }

    ObjectWrapper *luma_wrapper = take_empty(h, h->luma_input_producer_fifo);
    if (!luma_wrapper) {
        RYX_LOG_ERR("%s", kAfterInternalError);
        return UD_ErrorMax;
    }
    // A refused list does not travel on: its changes must not reach the pipeline.
    const bool private_data_valid = check_private_data(instance, p) == UD_ErrorNone;
    if (!private_data_valid) {
        h->eos_sent = 1;
        result      = UD_ErrorBadParameter;
    }
    const InputSize      size  = current_input_size(instance);
    UdBufferHeader      *luma  = static_cast<UdBufferHeader *>(luma_wrapper->payload);
    UdPictureBufferDesc *luma_picture = reinterpret_cast<UdPictureBufferDesc *>(luma->p_buffer);
    if (luma_picture->width != size.width || luma_picture->height != size.height)
        luma_picture_resize(luma_picture, scs, size.width, size.height);
    add_object_references(luma_wrapper, 1);

    ObjectWrapper       *input_wrapper = take_empty(h, h->input_buffer_producer_fifo);
    if (!input_wrapper) {
        give_back(luma_wrapper);
        RYX_LOG_ERR("%s", kAfterInternalError);
        return UD_ErrorMax;
    }
    UdBufferHeader      *input         = static_cast<UdBufferHeader *>(input_wrapper->payload);
    UdPictureBufferDesc *input_picture = reinterpret_cast<UdPictureBufferDesc *>(input->p_buffer);
    if (input_picture->width != size.width || input_picture->height != size.height)
        input_picture_resize(input_picture, scs, size.width, size.height);
    add_object_references(input_wrapper, 1);
    h->eos_sent |= p->flags & RYX_BUFFERFLAG_EOS;

    input->size           = p->size;
    input->n_filled_len   = p->n_filled_len;
    input->allocated_size = p->allocated_size;
    input->flags          = p->flags;
    input->pts            = p->pts;
    input->encode_time_ms = p->encode_time_ms;
    input->qp             = p->qp;
    input->pic_type       = p->pic_type;
    ryx_metadata_array_free(&input->metadata); // nothing of an earlier picture stays
    if (p->p_buffer && !copy_picture(scs, p, size, luma_picture, input)) {
        h->input_size_valid = 0;
        RYX_LOG_ERR("%s", kInvalidSize);
        result = UD_ErrorBadParameter;
    }
    free_private_data_list(input);
    if (private_data_valid)
        copy_private_data(input, static_cast<const PrivateDataNode *>(p->private_data));

    ObjectWrapper *command_wrapper = take_empty(h, h->input_command_producer_fifo);
    if (!command_wrapper) {
        give_back(input_wrapper);
        give_back(luma_wrapper);
        RYX_LOG_ERR("%s", kAfterInternalError);
        return UD_ErrorMax;
    }
    InputCommand  *command         = static_cast<InputCommand *>(command_wrapper->payload);
    command->input_wrapper         = input_wrapper;
    command->y8b_wrapper           = luma_wrapper;
    publish_full_object(command_wrapper);
    h->avif_picture_accepted = 1;
    return result;
}
