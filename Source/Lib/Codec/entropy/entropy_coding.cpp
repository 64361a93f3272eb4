/*
 * Writes two kinds of output: tile data through an adaptive range coder, and byte-aligned units
 * (temporal delimiter, sequence header, metadata) through plain byte and bit writes. Tile symbols
 * start at ec_writer_start, gather in the range encoder's own buffer and reach the output unit
 * only in finish_to_unit, which also frees that buffer. write_unit instead writes straight at
 * buffer_av1, the write position of the output unit, and advances it. Writing the sequence header
 * also changes the SequenceControlSet: the level, tier and size bit counts are derived and stored
 * there first, then coded.
 */
#include "entropy/entropy_coding.h"

#include <string.h>

#include "RyxAv1Metadata.h"
#include "entropy/binary_codes.h"
#include "common/block_geometry.h"
#include "base/mem_utils.h"
#include "base/ryx_log.h"
#include "base/ryx_object.h"
#include "picture/sequence_control_set.h"

namespace {

/* A zeroed output unit of `size` bytes into *unit; a failed one is undone. */
int32_t new_output_unit(OutputBitstreamUnit **unit, uint32_t size) {
    return ryx_new_object(unit, ryx_aom_bitstream_unit_ctor, size);
}

/* One unit at the write position: the header, the payload that
 * `write_payload` puts right after it (returning its length), the size field
 * slid in between; the write position ends after the unit. */
template <class WritePayload> void write_unit(Bitstream *bitstream, uint8_t type, WritePayload write_payload) {
    // The caller must have made room for the header, the size field and the payload, because the
    // unit is not grown here.
    OutputBitstreamUnit *unit    = bitstream->output_bitstream_ptr;
    uint8_t             *start   = unit->buffer_av1;
    const uint32_t       header  = write_obu_header(type, 0, start);
    const uint32_t       payload = write_payload(start + header);
    // The width of the size field depends on the payload length, known only once the payload is
    // written. The payload therefore moves up before the field is filled; the other order would
    // overwrite its first bytes.
    const size_t         room    = insert_obu_size_room(header, payload, start);
    write_obu_size(header, payload, start);
    unit->buffer_av1 = start + header + room + payload;
}

// Inclusive upper bounds of one level: samples per picture, width, height, and samples per second.
struct LevelLimits {
    SeqLevel level;
    uint32_t max_pic_size;
    uint32_t max_h_size;
    uint32_t max_v_size;
    double   max_display_rate;
};

// Must stay in ascending order, since ryx_aom_derive_seq_level takes the first row that fits. Rows
// 4.0 and 4.1 differ only in rate: 1920x1080 has 2073600 samples, so 30 frames a second (62208000)
// fit 4.0 while 60 (124416000) need 4.1.
const LevelLimits kLevelLimits[] = {
    {{2, 0}, 147456, 2048, 1152, 4423680.0},          {{2, 1}, 278784, 2816, 1584, 8363520.0},
    {{3, 0}, 665856, 4352, 2448, 19975680.0},         {{3, 1}, 1065024, 5504, 3096, 31950720.0},
    {{4, 0}, 2359296, 6144, 3456, 70778880.0},        {{4, 1}, 2359296, 6144, 3456, 141557760.0},
    {{5, 0}, 8912896, 8192, 4352, 267386880.0},       {{5, 1}, 8912896, 8192, 4352, 534773760.0},
    {{5, 2}, 8912896, 8192, 4352, 1069547520.0},      {{6, 0}, 35651584, 16384, 8704, 1069547520.0},
    {{6, 1}, 35651584, 16384, 8704, 2139095040.0},    {{6, 2}, 35651584, 16384, 8704, 4278190080.0},
    // Levels 7.x have no limits defined and decoders refuse them: beyond 6.2 only 9.3 is coded.
};
const SeqLevel kLevelMax = {9, 3}; // no limits

// Four indices per major level, counted from 2.0: 4.0 gives 8, 6.3 gives 19 and 9.3 gives 31, the
// largest value the 5-bit field holds. A major below 2 would wrap around.
uint32_t level_index(const SeqLevel &level) { return 4u * level.major + level.minor - 8u; }

/* The levels a decoder accepts: those with limits (2.0, 2.1, 3.0, 3.1, 4.0, 4.1,
 * 5.0 to 6.3) and 9.3; 2.2, 2.3, 3.2, 3.3, 4.2, 4.3 and 7.x are undefined. */
bool level_defined(const SeqLevel &level) {
    if (level.major == kLevelMax.major && level.minor == kLevelMax.minor)
        return true;
    // A minor above 3 would run into the next major level: 5.4 would get index 16, which is 6.0.
    if (level.minor > 3)
        return false;
    if (level.major >= 2 && level.major <= 4)
        return level.minor <= 1;
    return level.major == 5 || level.major == 6;
}

/* Bits of size - 1: floor(log2) of the size, plus one unless it is a power of
 * two. The scalar kernel is called directly: the stream header may be
 * written before ryx_av1_enc_init has filled the kernel table. */
uint8_t size_bits(uint32_t size) { return (uint8_t)(ryx_log2f_c(size) + ((size & (size - 1)) != 0)); }

/* 2 means "chosen per picture"; otherwise the forced value follows. */
void write_choice(WriteBitBuffer *wb, uint8_t value) {
    // The value 2 takes the single bit 1, while 0 and 1 take 00 and 01.
    wb_write_bit(wb, value == 2);
    if (value != 2)
        wb_write_bit(wb, value);
}

/* Equiprobable bits on the arithmetic coder. */
struct EcBitSink {
    // Borrowed, not owned. Bits handed to put go out most significant first through
    // ec_write_literal.
    AomWriter *w;
    void       put(uint32_t value, int n) { ec_write_literal(w, (int)value, n); }
};

// The kernel pointer may still be null before the kernel table is filled; the scalar copy then
// does the work.
void copy_bytes(void *dst, const void *src, size_t n) { (ryx_memcpy ? ryx_memcpy : ryx_memcpy_c)(dst, src, n); }

/* Flush and copy of a tile (or a bare writer): 0, or 0x80001000 when the
 * flush failed or the unit could not grow, in which case nothing is copied
 * and pos stays 0. The range encoder's buffer is freed either way. */
int32_t finish_to_unit(AomWriter *w, int *tell) {
    uint32_t       n     = 0;
    const uint8_t *bytes = ryx_aom_range_encoder_done(&w->ec, &n);
    int32_t        rc    = UD_ErrorNone;
    *tell                = ryx_aom_range_encoder_tell(&w->ec);
    if (!bytes) {
        rc = UD_ErrorInsufficientResources;
    } else {
        // The coded length is known only after the flush, so the unit is grown here. The new size
        // also counts the bytes already in front of the write position.
        if (w->buffer_size < n) {
            OutputBitstreamUnit *unit = w->buffer_parent;
            const uint32_t written = unit ? (uint32_t)(unit->buffer_av1 - unit->buffer_begin) : 0;
            rc = unit ? ryx_aom_bitstream_unit_realloc(unit, written + n + 1) : UD_ErrorInsufficientResources;
            if (rc == UD_ErrorNone) {
                // Growing may move the storage, so the pointer is taken from the unit again.
                w->buffer      = unit->buffer_av1;
                w->buffer_size = n + 1;
            }
        }
        if (rc == UD_ErrorNone) {
            copy_bytes(w->buffer, bytes, n);
            // Only pos records the length; unit->buffer_av1 is not advanced here and still marks
            // the start of the copied bytes.
            w->pos = n;
        }
    }
    // Has to come after the copy and the tell, which both still need the encoder's state.
    ryx_aom_range_encoder_free(&w->ec);
    return rc;
}

} // namespace

// Starts a writer at the unit's write position, with the rest of the unit as its room. The flag
// allow_update_cdf is left as it is, so the caller sets it before adaptive symbols are written.
extern "C" void ec_writer_start(AomWriter *w, OutputBitstreamUnit *unit) {
    w->pos           = 0;
    w->buffer        = unit->buffer_av1;
    w->buffer_size   = unit->size - (uint32_t)(unit->buffer_av1 - unit->buffer_begin);
    w->buffer_parent = unit;
    ryx_aom_range_encoder_init(&w->ec, 62025);
}

// Turns a probability in 1/256 steps into the coder's 1/32768 scale, reversed: p = 1 gives 32640,
// p = 128 gives 16384 (the even split of ec_write_bit) and p = 255 gives 128.
extern "C" void ec_write_bool_prob8(AomWriter *w, int bit, int p) {
    const unsigned f = (0x7FFFFFu - 0x7FFFu * (unsigned)p) >> 8;
    ryx_aom_range_encode_bool_q15(&w->ec, bit, f);
}

extern "C" void ec_write_bit(AomWriter *w, int bit) { ryx_aom_range_encode_bool_q15(&w->ec, bit, 16384); }

// Most significant bit first; n = 0 writes nothing. The unsigned cast keeps the shift well defined
// for negative values.
extern "C" void ec_write_literal(AomWriter *w, int value, int n) {
    for (int bit = n - 1; bit >= 0; --bit) ec_write_bit(w, (int)(((uint32_t)value >> bit) & 1));
}

// Leaves the CDF and its counter untouched, unlike ec_write_symbol_adapt.
extern "C" void ec_write_symbol(AomWriter *w, int s, const AomCdfProb *icdf, int n) {
    ryx_aom_range_encode_cdf_q15(&w->ec, s, icdf, n);
}

// Moves an inverse CDF towards symbol s. Entry i holds 32768 times the probability of a symbol
// above i, so entries below s rise towards 32768 and the others fall towards 0. With n = 2, a
// fresh counter and icdf[0] = 16384, s = 1 gives 17408 and s = 0 gives 15360.
extern "C" void ryx_update_cdf(AomCdfProb *icdf, int s, int n) {
    const unsigned count = icdf[n];
    // A larger shift means a smaller step: alphabets above 3 symbols start one higher, and the
    // shift grows by one at count 16 and again at 32, so early symbols adapt fastest.
    const int      rate  = 4 + (n > 3) + (int)(count >> 4);
    const int8_t   sym   = (int8_t)s;
    for (int i = 0; i < n - 1; ++i) {
        if (i < sym)
            icdf[i] = (AomCdfProb)(icdf[i] + ((32768u - icdf[i]) >> rate));
        else
            icdf[i] = (AomCdfProb)(icdf[i] - (icdf[i] >> rate));
    }
    // The counter shares the array, right after the n entries, and stops at 32, which fixes the
    // final rate.
    if (count < 32)
        icdf[n] = (AomCdfProb)(count + 1);
}

// The symbol is coded with the old probabilities and the CDF updated afterwards. A decoder learns
// the symbol only after decoding it, so the reverse order would put the two out of step.
extern "C" void ec_write_symbol_adapt(AomWriter *w, int s, AomCdfProb *icdf, int n) {
    ryx_aom_range_encode_cdf_q15(&w->ec, s, icdf, n);
    if (w->allow_update_cdf)
        ryx_update_cdf(icdf, s, n);
}

extern "C" void ec_write_uniform(AomWriter *w, uint16_t n, uint16_t v) {
    EcBitSink sink{w};
    ryx_codes::code_uniform(sink, n, v);
}

extern "C" void ec_write_subexp(AomWriter *w, uint16_t n, uint16_t k, uint16_t v) {
    EcBitSink sink{w};
    ryx_codes::code_subexp(sink, n, k, v);
}

// Codes v relative to ref, so the reader needs the same n, k and ref to get it back.
extern "C" void ec_write_subexp_ref(AomWriter *w, uint16_t n, uint16_t k, uint16_t ref, uint16_t v) {
    ec_write_subexp(w, n, k, (uint16_t)ryx_codes::recenter(n, ref, v));
}

// Writes x + 1 in binary behind as many zeros as it has bits after its leading one: x = 0 gives 1,
// and x = 4 gives 00101. x must not be negative.
extern "C" void ec_write_exp_golomb(AomWriter *w, int x) {
    const uint32_t value  = (uint32_t)x + 1;
    const int      length = (int)(ryx_log2f ? ryx_log2f : ryx_log2f_c)(value);
    for (int i = 0; i < length; ++i) ec_write_bit(w, 0);
    for (int bit = length; bit >= 0; --bit) ec_write_bit(w, (int)((value >> bit) & 1));
}

// Cost of a uniform code in units of 1/512 bit. For n = 5, l is 3 and the first 8 - 5 = 3 values
// take 2 bits (1024), while 3 and 4 take 3 bits (1536). For n = 1 the cost is 0.
extern "C" int uniform_code_cost(int n, int v) {
    if (n <= 0)
        return 0;
    const int l = (int)ryx_log2f_c((uint32_t)n) + 1;
    return (l - (v < (1 << l) - n ? 1 : 0)) * 512;
}

// The tell is dropped; the byte length of the tile is in ec_writer.pos, valid only when 0 is
// returned.
extern "C" int32_t finish_tile_range_encoder(EntropyCoder *coder) {
    int tell;
    return finish_to_unit(&coder->ec_writer, &tell);
}

// Returns the encoder's tell, not the byte count, which is in w->pos. All ones marks a failure.
extern "C" uint32_t range_encoder_finish_to_buffer(AomWriter *w) {
    int tell;
    return finish_to_unit(w, &tell) == UD_ErrorNone ? (uint32_t)tell : 0xFFFFFFFFu;
}

extern "C" void entropy_coder_dtor(void *p) {
    EntropyCoder *coder = (EntropyCoder *)p;
    RYX_DELETE_OBJECT(coder->ec_output_bitstream_ptr);
    RYX_FREE(coder->fc);
}

extern "C" int32_t ryx_aom_entropy_coder_ctor(EntropyCoder *coder, uint32_t size) {
    // Set before anything is allocated, so the destructor is in place if a later step fails.
    coder->destructor = entropy_coder_dtor;
    // Allocates the context only; its CDFs have to be loaded before symbols are coded, which
    // ryx_aom_reset_entropy_contexts does.
    RYX_MALLOC(coder->fc, sizeof(*coder->fc));
    return new_output_unit(&coder->ec_output_bitstream_ptr, size);
}

extern "C" void entropy_tile_info_dtor(void *p) { RYX_DELETE_OBJECT(((EntropyTileInfo *)p)->ec); }

extern "C" int32_t ryx_aom_entropy_tile_info_ctor(EntropyTileInfo *info, uint32_t size) {
    info->destructor = entropy_tile_info_dtor;
    const int32_t rc = ryx_new_object(&info->ec, ryx_aom_entropy_coder_ctor, size);
    if (!rc)
        info->entropy_coding_tile_done = 0;
    return rc;
}

extern "C" void output_bitstream_dtor(void *p) { RYX_DELETE_OBJECT(((Bitstream *)p)->output_bitstream_ptr); }

extern "C" int32_t ryx_aom_output_bitstream_ctor(Bitstream *bitstream, uint32_t size) {
    bitstream->destructor = output_bitstream_dtor;
    return new_output_unit(&bitstream->output_bitstream_ptr, size);
}

// Bytes written so far, which is the distance of the write position from the start and not the
// capacity of the unit.
extern "C" uint32_t ryx_aom_bitstream_size(const Bitstream *bitstream) {
    const OutputBitstreamUnit *unit = bitstream->output_bitstream_ptr;
    return (uint32_t)(unit->buffer_av1 - unit->buffer_begin);
}

extern "C" void ryx_aom_bitstream_reset(Bitstream *bitstream) {
    ryx_aom_bitstream_unit_reset(bitstream->output_bitstream_ptr);
}

// Copies from the start of the unit. The caller keeps count within ryx_aom_bitstream_size and the
// destination's room.
extern "C" void ryx_aom_bitstream_copy_out(const Bitstream *bitstream, void *destination, uint32_t count) {
    ryx_memcpy(destination, bitstream->output_bitstream_ptr->buffer_begin, count);
}

// Writes the header and one size byte to dst, bypassing write_unit: with no payload, nothing has
// to be moved. The return value is a status, not a length.
extern "C" int32_t ryx_aom_write_temporal_delimiter_obu(uint8_t *dst) {
    const uint32_t header = write_obu_header(RYX_OBU_TEMPORAL_DELIMITER, 0, dst);
    dst[header]           = 0; // empty payload
    return 0;
}

// Codes a single operating point (count minus one is 0). The level and size fields of scs are
// updated on the way.
extern "C" int32_t ryx_aom_write_sequence_header_obu(Bitstream *bitstream, SequenceControlSet *scs) {
    write_unit(bitstream, RYX_OBU_SEQUENCE_HEADER, [scs](uint8_t *payload) { return write_sequence_header(scs, payload, 0); });
    return 0;
}

// Appends one unit for each item of the given type, in array order. Null items, other types and
// items without a payload are skipped. On an error the units already appended stay in the
// bitstream.
extern "C" int32_t ryx_aom_write_metadata_obus(Bitstream *bitstream, const RyxMetadataArray *metadata, uint32_t type) {
    if (!metadata || !metadata->items)
        return UD_ErrorBadParameter;
    for (uint64_t i = 0; i < metadata->count; ++i) {
        const RyxMetadataT *item = metadata->items[i];
        if (!item || item->type != type || !item->payload)
            continue;
        // The type byte, the data and the trailing byte; four LEB128 bytes
        // carry at most 2^28 - 1.
        if (item->size > (1u << 28) - 3)
            return UD_ErrorBadParameter;
        const uint32_t       payload = (uint32_t)item->size + 2;
        // One header byte, the size field and the payload: an item of 24 bytes has a payload of 26
        // and needs 28. This must precede write_unit, which reads the write position and does not
        // grow the unit.
        const int32_t rc = ryx_aom_bitstream_unit_reserve(bitstream->output_bitstream_ptr,
                                                          1 + leb128_size(payload) + payload);
        if (rc != UD_ErrorNone)
            return rc;
        write_unit(bitstream, RYX_OBU_METADATA, [item](uint8_t *out) {
            // metadata_type is LEB128: one byte for the types below 128.
            out[0] = (uint8_t)item->type;
            memcpy(out + 1, item->payload, item->size);
            out[1 + item->size] = 0x80; // trailing bits of a byte-aligned payload
            return (uint32_t)item->size + 2;
        });
    }
    return 0;
}

// True as soon as U and V differ in either their DC or their AC offset; the sequence header
// carries the result.
extern "C" int ryx_separate_uv_delta_q(const SequenceControlSet *scs) {
    const UdRyxAv1EncConfiguration &c = scs->static_config;
    return c.chroma_u_dc_qindex_offset != c.chroma_v_dc_qindex_offset ||
           c.chroma_u_ac_qindex_offset != c.chroma_v_ac_qindex_offset;
}

extern "C" void ryx_aom_derive_seq_level(SequenceControlSet *scs) {
    const uint32_t configured = scs->static_config.level;
    SeqLevel       level      = kLevelMax;
    if (configured) {
        level = {(uint8_t)((configured / 10) % 10), (uint8_t)(configured % 10)};
        if (!level_defined(level)) {
            RYX_LOG_WRN("Level %u.%u is not a defined level, coding level 9.3 (no limits)\n", level.major, level.minor);
            level = kLevelMax;
        }
    } else {
        const uint32_t w    = scs->seq_header.max_frame_width;
        const uint32_t h    = scs->seq_header.max_frame_height;
        const uint32_t area = w * h;
        // Whole frames per second: 29.97 counts as 29.
        const double rate = (double)((uint32_t)scs->frame_rate >> 16) * area;
        for (const LevelLimits &row : kLevelLimits) {
            if (area <= row.max_pic_size && w <= row.max_h_size && h <= row.max_v_size &&
                rate <= row.max_display_rate) {
                level = row.level;
                break;
            }
        }
    }
    // The configured tier; levels below 4.0 code none and are main tier.
    const uint32_t tier = level_index(level) > 7 ? scs->static_config.tier : 0;
    // Every operating point gets the same level and tier, so the header can code any number of
    // them.
    for (int i = 0; i < MAX_NUM_OPERATING_POINTS; ++i) {
        scs->seq_header.seq_level_idx[i]            = level;
        scs->seq_header.operating_point[i].seq_tier = tier;
    }
}

extern "C" void wb_write_profile(WriteBitBuffer *wb, uint32_t profile) { wb_write_literal(wb, profile, 3); }

extern "C" void wb_write_seq_level_idx(WriteBitBuffer *wb, const SeqLevel *level) {
    wb_write_literal(wb, level_index(*level), 5);
}

extern "C" void set_frame_size_bits(SequenceControlSet *scs) {
    SequenceHeader *sh = &scs->seq_header;
    const uint8_t   w = size_bits(sh->max_frame_width), h = size_bits(sh->max_frame_height);
    // Written only when they change: frame headers of other pictures read them meanwhile.
    if (sh->frame_width_bits != w)
        sh->frame_width_bits = w;
    if (sh->frame_height_bits != h)
        sh->frame_height_bits = h;
}

// Codes more than the size: the sequence's tool flags follow it in a fixed order that the decoder
// parses by position, so fields must not be moved.
extern "C" void wb_write_max_frame_size(SequenceControlSet *scs, WriteBitBuffer *wb) {
    SequenceHeader *sh = &scs->seq_header;
    set_frame_size_bits(scs);
    // Bit counts and sizes are stored minus one. A width of 1920 needs 11 bits, so 10 is written
    // here and 1919 follows in 11 bits.
    wb_write_literal(wb, sh->frame_width_bits - 1u, 4);
    wb_write_literal(wb, sh->frame_height_bits - 1u, 4);
    wb_write_literal(wb, sh->max_frame_width - 1u, sh->frame_width_bits);
    wb_write_literal(wb, sh->max_frame_height - 1u, sh->frame_height_bits);
    const bool full = !sh->reduced_still_picture_header;
    if (full) {
        wb_write_bit(wb, sh->frame_id_numbers_present_flag);
        // The second length is coded as its excess over the first, minus one, so frame_id_length
        // must be 1 to 8 bits longer than delta_frame_id_length.
        if (sh->frame_id_numbers_present_flag) {
            wb_write_literal(wb, sh->delta_frame_id_length - 2u, 4);
            wb_write_literal(wb, sh->frame_id_length - sh->delta_frame_id_length - 1u, 3);
        }
    }
    wb_write_bit(wb, sh->sb_block_size == BLOCK_128X128);
    wb_write_bit(wb, sh->enable_filter_intra);
    wb_write_bit(wb, sh->enable_intra_edge_filter);
    if (full) {
        wb_write_bit(wb, sh->enable_interintra_compound);
        wb_write_bit(wb, sh->enable_masked_compound);
        wb_write_bit(wb, sh->enable_warped_motion);
        wb_write_bit(wb, sh->enable_dual_filter);
        wb_write_bit(wb, sh->enable_order_hint);
        // Both tools depend on order hints, so their flags exist only when those are enabled.
        if (sh->enable_order_hint) {
            wb_write_bit(wb, sh->enable_jnt_comp);
            wb_write_bit(wb, sh->enable_ref_frame_mvs);
        }
        write_choice(wb, sh->seq_choose_screen_content_tools);
        // With screen content tools forced off (0), the integer motion vector choice is not coded
        // at all.
        if (sh->seq_choose_screen_content_tools)
            write_choice(wb, sh->seq_choose_integer_mv);
        if (sh->enable_order_hint)
            wb_write_literal(wb, sh->order_hint_bits - 1u, 3);
    }
    wb_write_bit(wb, sh->enable_superres);
    wb_write_bit(wb, sh->enable_cdef);
    wb_write_bit(wb, sh->enable_restoration);
}

extern "C" void wb_write_color_config(const SequenceControlSet *scs, WriteBitBuffer *wb) {
    const UdRyxAv1EncConfiguration &c = scs->static_config;
    wb_write_bit(wb, c.encoder_bit_depth != 8);
    if (c.profile == PROFILE_PROFESSIONAL && c.encoder_bit_depth != 8) {
        RYX_LOG_ERR("Profile 2 Not supported\n");
        wb_write_bit(wb, c.encoder_bit_depth != 10);
    }
    // PROFILE_HIGH has no monochrome bit in its syntax, so writing one would shift every later
    // field.
    if (c.profile != PROFILE_HIGH)
        wb_write_bit(wb, 0); // never monochrome
    // The value 2 stands for unspecified. When all three are 2, one 0 bit replaces the 24 bits of
    // description.
    const uint32_t cp = c.color_primaries, tc = c.transfer_characteristics, mc = c.matrix_coefficients;
    const bool     described = !(cp == 2 && tc == 2 && mc == 2);
    wb_write_bit(wb, described);
    if (described) {
        wb_write_literal(wb, cp, 8);
        wb_write_literal(wb, tc, 8);
        wb_write_literal(wb, mc, 8);
    }
    // sRGB with the identity matrix implies the full range and no subsampling.
    if (!(cp == 1 && tc == 13 && mc == 0)) {
        wb_write_bit(wb, c.color_range);
        // Only this combination codes the subsampling; elsewhere the profile and bit depth imply
        // it. The vertical flag follows only when the horizontal one is set.
        if (c.profile == PROFILE_PROFESSIONAL && scs->encoder_bit_depth == 12) {
            wb_write_bit(wb, scs->subsampling_x);
            if (scs->subsampling_x)
                wb_write_bit(wb, scs->subsampling_y);
        }
        // The sample position has a meaning only when chroma is halved in both directions.
        if (scs->subsampling_x == 1 && scs->subsampling_y == 1)
            wb_write_literal(wb, c.chroma_sample_position, 2);
    }
    wb_write_bit(wb, ryx_separate_uv_delta_q(scs));
}

// Returns the payload length in bytes, which write_unit needs for the size field. The OBU header
// is not part of it.
extern "C" uint32_t write_sequence_header(SequenceControlSet *scs, uint8_t *dst, int operating_points_cnt_minus_1) {
    // Comes first because the level and tier written below are taken from the fields it fills.
    ryx_aom_derive_seq_level(scs);
    const SequenceHeader *sh = &scs->seq_header;
    WriteBitBuffer        wb = {dst, 0};
    wb_write_profile(&wb, scs->static_config.profile);
    wb_write_bit(&wb, sh->still_picture);
    wb_write_bit(&wb, sh->reduced_still_picture_header);
    if (sh->reduced_still_picture_header) {
        // The reduced form has one operating point and codes its level without a tier bit.
        wb_write_seq_level_idx(&wb, &sh->seq_level_idx[0]);
    } else {
        // Syntax the writer leaves out goes with its flag written as 0.
        if (sh->timing_info_present_flag)
            RYX_LOG_ERR("timing_info_present not supported\n");
        wb_write_bit(&wb, 0);
        wb_write_bit(&wb, 0); // initial_display_delay_present_flag
        wb_write_literal(&wb, (uint32_t)operating_points_cnt_minus_1, 5);
        for (int i = 0; i <= operating_points_cnt_minus_1; ++i) {
            wb_write_literal(&wb, sh->operating_point[i].op_idc, 12);
            wb_write_seq_level_idx(&wb, &sh->seq_level_idx[i]);
            // Same threshold as in ryx_aom_derive_seq_level: the tier bit exists from level 4.0
            // (index 8) upwards.
            if (level_index(sh->seq_level_idx[i]) > 7)
                wb_write_bit(&wb, (int)sh->operating_point[i].seq_tier);
            if (sh->decoder_model_info_present_flag)
                RYX_LOG_ERR("decoder_model_info_present_flag not supported\n");
            if (sh->initial_display_delay_present_flag)
                RYX_LOG_ERR("display_model_info_present_flag not supported\n");
        }
    }
    wb_write_max_frame_size(scs, &wb);
    wb_write_color_config(scs, &wb);
    wb_write_bit(&wb, sh->film_grain_params_present);
    // Ends the payload on a byte boundary, so the length returned below covers whole bytes.
    wb_write_trailing_bits(&wb);
    return wb_bytes_written(&wb);
}
