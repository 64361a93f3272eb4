/*
 * Forwards a picture's metadata units to the bitstream writer, and swaps a bitstream's buffer for
 * a freshly allocated one.
 */
#include "entropy/packet_assembly.h"

#include "RyxAv1Metadata.h"
#include "base/ryx_log.h"
#include "base/ryx_malloc.h"
#include "entropy/bitstream_unit.h"
#include "entropy/entropy_coding.h"

namespace ryx {

// Metadata units of one type; a picture without metadata has none to write.
int32_t write_metadata(Bitstream *bs, const RyxMetadataArrayT *metadata, uint32_t type) {
    return metadata ? ryx_aom_write_metadata_obus(bs, metadata, type) : UD_ErrorNone;
}

} // namespace ryx

extern "C" int32_t grow_bitstream(Bitstream *bitstream, uint32_t size) {
    OutputBitstreamUnit *unit   = bitstream->output_bitstream_ptr;
    uint8_t             *buffer = static_cast<uint8_t *>(ryx_malloc(size));
    if (!buffer) {
        log_alloc_failure("Source/Lib/Codec/packetization_process", 442);
        return UD_ErrorInsufficientResources;
    }
    // The old buffer is freed after the new one exists, so a failed allocation leaves the unit
    // untouched. Both pointers get the same address, which puts the write position back at the
    // start.
    ryx_free(unit->buffer_begin);
    unit->buffer_begin = unit->buffer_av1 = buffer;
    unit->size                            = size;
    return UD_ErrorNone;
}
