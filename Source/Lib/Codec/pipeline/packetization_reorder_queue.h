/* Packetization's decode-order reorder queue: one slot per picture in flight. */
#ifndef RYX_PACKETIZATION_REORDER_QUEUE_H
#define RYX_PACKETIZATION_REORDER_QUEUE_H

#include <stdint.h>

#include "RyxAv1Metadata.h"
#include "entropy/entropy_coding.h"
#include "base/sys_resource_manager.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PICTURE_REF_FRAMES 7 /* LAST .. ALTREF */

/* A picture's reference set, kept for a later show-existing-frame header. */
typedef struct PictureRefState {
    uint8_t  refresh_mask;
    uint8_t  ref_slot_index[PICTURE_REF_FRAMES];
    uint64_t ref_picture_number[PICTURE_REF_FRAMES];
} PictureRefState;

typedef struct PacketizationReorderEntry {
    RyxDctor        destructor;
    uint64_t        decode_order_key; /* the slot index, then + queue size per release */
    ObjectWrapper  *output_buffer_wrapper; /* none until the picture is packed */
    uint64_t        start_time_seconds;
    uint64_t        start_time_mseconds;
    uint32_t        slice_type;
    uint64_t        picture_number;
    uint64_t        bits;
    uint32_t        frame_type; /* 0 key */
    PictureRefState ref_state;
    uint8_t         show_frame;
    uint8_t         show_existing_follows;
    Bitstream      *bitstream; /* owned: the show-existing frame header */
    uint8_t         is_alt_ref;
    RyxMetadataArrayT *metadata; /* owned: kept for the show-existing packet */
} PacketizationReorderEntry;

/* 0, or 0x80001000 (the destructor then releases what was built). */
int32_t packetization_reorder_entry_ctor(PacketizationReorderEntry *entry, uint32_t index);
void    packetization_reorder_entry_dtor(void *entry);

#ifdef __cplusplus
}
#endif

#endif
