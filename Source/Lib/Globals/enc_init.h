/*
 * Encoder initialisation: the creators and destroyers of the pooled objects
 * that belong to the API (input buffers, 8-bit luma buffers, overlay inputs,
 * output packets, reconstructed pictures), the re-sizers of pooled input
 * pictures, and the producer indices of the FIFOs that several process
 * kinds fill.
 */
#ifndef RYX_ENC_INIT_H
#define RYX_ENC_INIT_H

#include <stdint.h>

#include "RyxAv1Enc.h"
#include "enc_handle.h"
#include "picture/pic_buffer_desc.h"

#ifdef __cplusplus
extern "C" {
#endif

struct SequenceControlSet;

/* Producer index of the first thread of each kind that does not come first;
 * a thread's index is that plus its index among its kind. Picture-decision
 * results have the fixed producers 0 (picture decision), 1 (rate control)
 * and 2 (packetization). */
typedef struct ProducerIndexTables {
    uint32_t demux_packetization; /* after source-based operations */
    uint32_t demux_restoration;
    uint32_t demux_total;
    uint32_t tpl_tasks_tpl_dispenser; /* after source-based operations */
    uint32_t tpl_tasks_total;
    uint32_t rc_tasks_packetization; /* after the picture manager */
    uint32_t rc_tasks_total;
    uint32_t enc_dec_tasks_enc_dec; /* after mode-decision configuration */
    uint32_t enc_dec_tasks_total;
} ProducerIndexTables;

void enc_producer_indices(const struct SequenceControlSet *scs, ProducerIndexTables *tables);

/* The picture of a pooled input object for the sequence's settings and a
 * width x height input: the whole input picture (split above 8 bits), or its
 * 8-bit luma plane alone. */
PictureBufferDescInitData input_picture_init_data(const struct SequenceControlSet *scs, uint16_t width,
                                                  uint16_t height, bool luma_only);
/* Re-size without allocation (the size must not exceed the one created). */
void input_picture_resize(UdPictureBufferDesc *picture, const struct SequenceControlSet *scs, uint16_t width,
                          uint16_t height);
void luma_picture_resize(UdPictureBufferDesc *picture, const struct SequenceControlSet *scs, uint16_t width,
                         uint16_t height);

/* Creators (init data: a PictureBufferDescInitData for the three picture
 * kinds, the payload size as uint32_t for reconstructed pictures, none for
 * packets): a UdBufferHeader of its own size; 0 or 0x80001000, and on failure
 * nothing is left. The input buffer's 8-bit luma plane is borrowed from the
 * LumaInputBuffer that travels with it and is never its own. */
UdErrorType input_buffer_creator(void **object, void *init_data);
UdErrorType luma_input_buffer_creator(void **object, void *init_data);
UdErrorType overlay_input_buffer_creator(void **object, void *init_data);
UdErrorType output_stream_buffer_creator(void **object, void *init_data);
UdErrorType recon_buffer_creator(void **object, void *init_data);
/* Pool payload destroyers: input buffers; luma and overlay pictures; packets
 * and reconstructed pictures (payloads come from ryx_malloc). Each also
 * frees a metadata array the header still holds. */
void input_buffer_destroyer(void *header);
void picture_buffer_destroyer(void *header);
void payload_buffer_destroyer(void *header);

/* Frees the library's copy of a private-data list (and the payloads it
 * copied) and clears the header's list. */
void free_private_data_list(UdBufferHeader *header);

#ifdef __cplusplus
}

namespace ryx {

/* ryx_av1_enc_init is these two steps. The first builds the kernel table,
 * the static tables and every pool, FIFO and inter-process resource, with
 * the checks and results of ryx_av1_enc_init; it starts no thread, so a
 * caller may run stages of its own on what it built. */
UdErrorType enc_init_resources(UdComponentHandle *component);
/* The second: the process contexts and threads of the stages whose bit
 * (1 << EncStage) is set in `stages`. */
constexpr uint32_t kEveryStage = (1u << STAGE_COUNT) - 1;
UdErrorType        enc_start_stages(EncHandle *handle, uint32_t stages);

} // namespace ryx
#endif

#endif
