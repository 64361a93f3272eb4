/*
 * Packetization: the last stage. Writes each finished picture's OBUs into a
 * fresh output buffer, keeps it in the decode-order reorder queue and
 * releases temporal units (hidden pictures with the next shown one) as
 * packets with a temporal delimiter; a picture shown later by a
 * show-existing header gets its own packet. After the last picture it
 * emits the empty end-of-stream packet. It also drives the
 * super-resolution denominator trials.
 */
#ifndef RYX_PACKETIZATION_PROCESS_H
#define RYX_PACKETIZATION_PROCESS_H

#include <stdint.h>

#include "RyxAv1Enc.h"
#include "base/sys_resource_manager.h"

#ifdef __cplusplus
extern "C" {
#endif

struct EncHandle;
struct EncodeContext;
struct Bitstream;
struct SequenceControlSet;
struct PacketizationReorderEntry;

typedef struct PacketizationContext {
    RyxDctor    destructor;
    ObjectFifo *entropy_coding_input_fifo;
    ObjectFifo *rate_control_tasks_output_fifo;
    ObjectFifo *picture_decision_results_output_fifo; /* motion-estimation re-runs */
    ObjectFifo *picture_manager_input_fifo;
    uint64_t    dpb_disp_order;
    uint64_t    dpb_dec_order;
    uint8_t     failed; /* an error was reported: inputs are only released */
} PacketizationContext;

UdErrorType packetization_context_ctor(void **slot, struct EncHandle *handle, uint32_t rate_control_index,
                                       uint32_t demux_index, uint32_t me_index);
void        packetization_context_dtor(void *context);
void       *packetization_kernel(void *context);

/* Appends the bitstream's bytes at the header's filled length; 0, or 0x701
 * (nothing copied) when they do not fit. */
int32_t  copy_bitstream_to_buffer(const struct Bitstream *bitstream, UdBufferHeader *header);
/* Entries from the reorder head that form the next packet (0 when the head
 * is not packed yet) and the sum of their filled lengths. */
uint32_t count_ready_packets(struct EncodeContext *ec, uint32_t *total_size);
/* Builds one packet from `count` entries into the last entry's header:
 * temporal delimiter, then every entry's bytes in queue order. Hidden
 * pictures that are not alternate references go to the undisplayed queue.
 * 0, or 0x80001000 (nothing changed). */
int32_t  merge_packet(struct EncodeContext *ec, uint32_t count, uint32_t total_size, UdBufferHeader **last);
/* Temporal delimiter and the entry's show-existing bitstream into header;
 * 0, or 0x80001000 when the buffer cannot be allocated. */
int32_t  write_show_existing_packet(struct PacketizationReorderEntry *entry, UdBufferHeader *header);
/* Orders the undisplayed queue so that pop_undisplayed yields the smallest pts. */
void     sort_undisplayed(struct EncodeContext *ec);
void     set_packet_times(struct EncodeContext *ec, uint32_t count);
void     advance_reorder_head(struct EncodeContext *ec, uint32_t count);
/* The entropy contexts a decoder saves for a coded picture, symbol counters
 * cleared: with the frame-end update on, those at the end of the frame's
 * context-update tile (its last); with it off, those the frame started from. */
void     save_reference_contexts(const struct PictureControlSet *pcs, struct FrameContext *saved);
/* Releases every picture-decision slot and every reference still queued. */
void     release_references_at_end(struct SequenceControlSet *scs);
/* Publishes every complete packet (under eos_mutex), then the end-of-stream
 * packet once the last picture is out. 0, or the first internal error (the
 * caller reports it). */
int32_t  release_ready_packets(struct EncodeContext *ec, struct SequenceControlSet *scs);

#ifdef __cplusplus
}
#endif

#endif
