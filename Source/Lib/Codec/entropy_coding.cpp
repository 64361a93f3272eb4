/*
 * Builds and tears down the nested objects that hold entropy-coded output: a tile holder owns a
 * coder, and a coder owns its CDFs and an output unit. Each constructor records its destructor
 * before allocating, so a partly built object can still be released. The bitstream helpers at the
 * end work on the unit held by a Bitstream, which must have been constructed first.
 */
#include "entropy_coding.h"

#include "mem_utils.h"
#include "ryx_object.h"

namespace {

/* A zeroed output unit of `size` bytes into *unit; a failed one is undone. */
int32_t new_output_unit(OutputBitstreamUnit **unit, uint32_t size) {
    return ryx_new_object(unit, ryx_aom_bitstream_unit_ctor, size);
}

} // namespace

extern "C" void entropy_coder_dtor(void *p) {
    EntropyCoder *coder = (EntropyCoder *)p;
    RYX_DELETE_OBJECT(coder->ec_output_bitstream_ptr);
    RYX_FREE(coder->fc);
}

extern "C" int32_t ryx_aom_entropy_coder_ctor(EntropyCoder *coder, uint32_t size) {
    coder->destructor = entropy_coder_dtor;
    RYX_MALLOC(coder->fc, sizeof(*coder->fc));
    return new_output_unit(&coder->ec_output_bitstream_ptr, size);
}

extern "C" void entropy_tile_info_dtor(void *p) { RYX_DELETE_OBJECT(((EntropyTileInfo *)p)->ec); }

extern "C" int32_t ryx_aom_entropy_tile_info_ctor(EntropyTileInfo *info, uint32_t size) {
    info->destructor = entropy_tile_info_dtor;
    const int32_t rc = ryx_new_object(&info->ec, ryx_aom_entropy_coder_ctor, size);
    // The done flag is written only once the coder exists; on failure it is left untouched.
    if (!rc)
        info->entropy_coding_tile_done = 0;
    return rc;
}

extern "C" void output_bitstream_dtor(void *p) { RYX_DELETE_OBJECT(((Bitstream *)p)->output_bitstream_ptr); }

extern "C" int32_t ryx_aom_output_bitstream_ctor(Bitstream *bitstream, uint32_t size) {
    bitstream->destructor = output_bitstream_dtor;
    return new_output_unit(&bitstream->output_bitstream_ptr, size);
}

extern "C" uint32_t ryx_aom_bitstream_size(const Bitstream *bitstream) {
    const OutputBitstreamUnit *unit = bitstream->output_bitstream_ptr;
    return (uint32_t)(unit->buffer_av1 - unit->buffer_begin);
}

extern "C" void ryx_aom_bitstream_reset(Bitstream *bitstream) {
    ryx_aom_bitstream_unit_reset(bitstream->output_bitstream_ptr);
}

extern "C" void ryx_aom_bitstream_copy_out(const Bitstream *bitstream, void *destination, uint32_t count) {
    // count is used as given, so the caller keeps it within the unit's buffer and the
    // destination's size.
    ryx_memcpy(destination, bitstream->output_bitstream_ptr->buffer_begin, count);
}
