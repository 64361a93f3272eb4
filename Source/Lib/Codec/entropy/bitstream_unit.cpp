/*
 * Manages a byte buffer whose write position, buffer_av1, advances as callers append output.
 * Construction and reset put that position at the start; reserve secures room for further bytes
 * and reallocates when too little is left. Growing moves the buffer, so pointers into it must be
 * taken again from the unit afterwards.
 */
#include "entropy/bitstream_unit.h"

#include <stdlib.h>
#include <string.h>

#include "base/ryx_object.h"

extern "C" void bitstream_unit_dtor(void *p) {
    OutputBitstreamUnit *unit = (OutputBitstreamUnit *)p;
    RYX_FREE(unit->buffer_begin);
    unit->buffer_av1 = NULL;
}

extern "C" int32_t ryx_aom_bitstream_unit_ctor(OutputBitstreamUnit *unit, uint32_t size) {
    unit->destructor = bitstream_unit_dtor;
    unit->size       = size;
    if (size) {
        RYX_MALLOC(unit->buffer_begin, size);
    } else {
        unit->buffer_begin = NULL;
    }
    unit->buffer_av1 = unit->buffer_begin;
    return UD_ErrorNone;
}

extern "C" void ryx_aom_bitstream_unit_reset(OutputBitstreamUnit *unit) { unit->buffer_av1 = unit->buffer_begin; }

extern "C" int32_t ryx_aom_bitstream_unit_realloc(OutputBitstreamUnit *unit, uint32_t new_size) {
    if (!unit || !new_size)
        return UD_ErrorNone;
    // Kept as an offset because the old block is freed before buffer_av1 is set again.
    const size_t written = (size_t)(unit->buffer_av1 - unit->buffer_begin);
    // A fresh block, so that a failure leaves the old buffer, size and
    // position as they were.
    uint8_t *grown = (uint8_t *)ryx_malloc(new_size);
    if (!grown)
        return UD_ErrorInsufficientResources;
    if (unit->buffer_begin)
        memcpy(grown, unit->buffer_begin, unit->size < new_size ? unit->size : new_size);
    ryx_free(unit->buffer_begin);
    unit->buffer_begin = grown;
    unit->buffer_av1   = grown + written;
    unit->size         = new_size;
    return UD_ErrorNone;
}

extern "C" int32_t ryx_aom_bitstream_unit_reserve(OutputBitstreamUnit *unit, uint64_t bytes) {
    // Summed in 64 bits so that a total past 4 GiB is caught before the cast to uint32_t.
    const uint64_t needed = (uint64_t)(unit->buffer_av1 - unit->buffer_begin) + bytes;
    if (needed > 0xFFFFFFFFu)
        return UD_ErrorInsufficientResources;
    return needed > unit->size ? ryx_aom_bitstream_unit_realloc(unit, (uint32_t)needed) : UD_ErrorNone;
}
