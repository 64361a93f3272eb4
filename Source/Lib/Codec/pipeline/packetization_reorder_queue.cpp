/*
 * Builds and tears down one slot of the reorder queue, which owns a small bitstream for a later
 * show-existing header and any metadata kept with it.
 */
#include "pipeline/packetization_reorder_queue.h"

#include "base/ryx_object.h"

// A show-existing frame header fits easily; the bitstream grows for metadata.
static const uint32_t kShowExistingBitstreamSize = 16;

extern "C" void packetization_reorder_entry_dtor(void *p) {
    PacketizationReorderEntry *entry = (PacketizationReorderEntry *)p;
    RYX_DELETE_OBJECT(entry->bitstream);
    ryx_metadata_array_free(&entry->metadata);
}

extern "C" int32_t packetization_reorder_entry_ctor(PacketizationReorderEntry *entry, uint32_t index) {
    // Set before the allocation, so that a construction that fails can still be torn down.
    entry->destructor       = packetization_reorder_entry_dtor;
    entry->decode_order_key = index;
    return ryx_new_object(&entry->bitstream, ryx_aom_output_bitstream_ctor, kShowExistingBitstreamSize);
}
