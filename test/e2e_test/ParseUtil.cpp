/*
 * Decodes the start of an AV1 packet, bit by bit, to fill a StreamInfo with the stream's basic
 * properties. SequenceHeaderParser::parse hands the packet to walk_obus, which steps from unit to
 * unit with read_obu_header until it meets a sequence header, then gives that payload to
 * parse_sequence_header. All field reads go through a BitReader, whose position moves with every
 * read, so the order of the calls is the bitstream layout itself. Reading past the end does not
 * stop the parse; it sets a flag that the parsers check once they have read their fields.
 */
#include "ParseUtil.h"

#include <cstdio>

#include <gtest/gtest.h>

namespace ryx_av1_e2e_tools {

void BitReader::init(const uint8_t *data, size_t size) {
    data_    = data;
    // A null buffer is given size 0, so later reads take the overrun path and never dereference
    // it.
    size_    = data ? size : 0;
    pos_     = 0;
    overrun_ = false;
}

// Takes bits from the most significant end of each byte. At position 10, for instance, it reads
// byte 1 with a shift of 5. Missing bits count as zero, the position still advances, and overrun_
// stays set until the next init. The result holds 32 bits, so n should not exceed 32.
uint32_t BitReader::read_bits(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++pos_) {
        uint32_t bit = 0;
        if ((pos_ >> 3) < size_)
            bit = (data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1;
        else
            overrun_ = true;
        v = (v << 1) | bit;
    }
    return v;
}

// Here n counts bytes, not bits, and the lowest byte comes first: 0x34 0x12 gives 0x1234. It can
// be at most 4, since the shift must stay below 32.
uint32_t BitReader::read_le(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v |= read_bits(8) << (8 * i);
    return v;
}

// Each byte carries 7 value bits, lowest group first, and its top bit says that another byte
// follows. 0x96 0x01 gives 22 + 128 = 150. It stops after 8 bytes even if the last one asks for
// more, and the optional output receives the number of bytes consumed.
uint64_t BitReader::read_leb128(int *bytes) {
    uint64_t v = 0;
    int      i = 0;
    while (i < 8) {
        const uint32_t b = read_bits(8);
        v |= (uint64_t)(b & 0x7F) << (7 * i);
        ++i;
        if (!(b & 0x80))
            break;
    }
    if (bytes)
        *bytes = i;
    return v;
}

// Codes a value below n with w - 1 or w bits, where w is the bit length of n. For n = 5, w is 3
// and m is 3: two bits giving 0 to 2 are final, while 3 takes one more bit and becomes 6 - 3 +
// bit, so 3 or 4.
uint32_t BitReader::read_ns(uint32_t n) {
    if (n <= 1)
        return 0;
    int w = 0;
    for (uint32_t x = n; x; x >>= 1)
        ++w;
    const uint32_t m = (1u << w) - n;
    const uint32_t v = read_bits(w - 1);
    return v < m ? v : (v << 1) - m + read_bits(1);
}

// Two's complement in n bits: when the top bit is set, 2^n is subtracted. With n = 4, 1111 is 15 -
// 16 = -1. The 64-bit arithmetic keeps the subtraction from overflowing at n = 32, and n = 0 skips
// the shift by -1.
int32_t BitReader::read_su(int n) {
    const uint32_t v = read_bits(n);
    return n && (v >> (n - 1)) ? (int32_t)((int64_t)v - ((int64_t)1 << n)) : (int32_t)v;
}

// Counts zeros up to the first 1 bit, reads that many more bits and adds 2^zeros - 1. The bits
// 00101 give two zeros, then 01, so 1 + 3 = 4.
uint32_t BitReader::read_uvlc() {
    int zeros = 0;
    while (!read_bits(1)) {
        // Beyond the end every bit reads as zero, so the prefix would just keep growing; the
        // result is the same as for an overlong prefix.
        if (overrun_)
            return 0xFFFFFFFFu;
        if (++zeros >= 32)
            return 0xFFFFFFFFu;
    }
    return read_bits(zeros) + (uint32_t)((1ull << zeros) - 1);
}

// Fills obu from the unit at data, and on success guarantees that header plus payload fit within
// size. The bytes 0x0A 0x0B give type 1 with a size field, a payload of 11 and a header_size of 2.
// After an error, obu may be partly filled.
uint32_t read_obu_header(const uint8_t *data, size_t size, ObuHeader *obu) {
    BitReader br;
    br.init(data, size);
    const uint32_t forbidden = br.read_bits(1);
    obu->type                = br.read_bits(4);
    obu->extension_flag      = br.read_bits(1);
    obu->has_size_field      = br.read_bits(1);
    const uint32_t reserved  = br.read_bits(1);
    if (forbidden || reserved || !((obu->type >= 1 && obu->type <= 7) || obu->type == OBU_PADDING))
        return PARSE_BAD_SYNTAX;
    obu->header_size = 1;
    obu->temporal_id = obu->spatial_id = 0;
    if (obu->extension_flag) {
        obu->header_size = 2;
        obu->temporal_id = br.read_bits(3);
        obu->spatial_id  = br.read_bits(2);
        if (br.read_bits(3))
            return PARSE_BAD_SYNTAX;
    }
    int size_bytes = 0;
    if (obu->has_size_field) {
        obu->payload_size = br.read_leb128(&size_bytes);
        if (obu->payload_size > 0xFFFFFFFFu)
            return PARSE_BAD_SYNTAX;
    }
    // Must come before the subtractions below: with no overrun, the head bytes were all present,
    // so size - head cannot wrap.
    if (br.overrun())
        return PARSE_BAD_SYNTAX;
    const size_t head = obu->header_size + (size_t)size_bytes;
    /* A unit without a size field runs to the end of the packet. */
    if (!obu->has_size_field)
        obu->payload_size = size - head;
    if (obu->payload_size > size - head)
        return PARSE_BAD_SYNTAX;
    // From here header_size also includes the bytes of the size field, so callers can add it
    // directly to reach the payload.
    obu->header_size = (uint32_t)head;
    return PARSE_OK;
}

namespace {
// Depends on seq_profile, so it must run after that field is set. If no colour description is
// coded, the three colour codes keep the values the record came in with, and the test on them
// below uses those.
void parse_color_config(BitReader &br, SequenceHeaderRecord *s) {
    const uint32_t high_bitdepth = br.read_bits(1);
    s->bit_depth                 = high_bitdepth ? 10 : 8;
    if (s->seq_profile == 2 && high_bitdepth)
        s->bit_depth = br.read_bits(1) ? 12 : 10;
    s->mono_chrome = s->seq_profile == 1 ? 0 : br.read_bits(1);
    if (br.read_bits(1)) {
        s->color_primaries          = br.read_bits(8);
        s->transfer_characteristics = br.read_bits(8);
        s->matrix_coefficients      = br.read_bits(8);
    }
    s->chroma_sample_position = 0;
    // Monochrome ends early: the chroma fields get fixed values and no bits are read for them.
    if (s->mono_chrome) {
        s->color_range   = br.read_bits(1);
        s->subsampling_x = s->subsampling_y = 1;
        s->separate_uv_delta_q              = 0;
        return;
    }
    // This combination of codes implies a range flag of 1 and no chroma subsampling, so neither is
    // coded.
    if (s->color_primaries == 1 && s->transfer_characteristics == 13 && s->matrix_coefficients == 0) {
        s->color_range   = 1;
        s->subsampling_x = s->subsampling_y = 0;
    } else {
        s->color_range = br.read_bits(1);
        if (s->seq_profile == 0) {
            s->subsampling_x = s->subsampling_y = 1;
        } else if (s->seq_profile == 1) {
            s->subsampling_x = s->subsampling_y = 0;
        } else if (s->bit_depth == 12) {
            // Only profile 2 at 12 bits codes its subsampling. The vertical bit is present only if
            // the horizontal one is set.
            s->subsampling_x = br.read_bits(1);
            s->subsampling_y = s->subsampling_x ? br.read_bits(1) : 0;
        } else {
            s->subsampling_x = 1;
            s->subsampling_y = 0;
        }
        if (s->subsampling_x && s->subsampling_y)
            s->chroma_sample_position = br.read_bits(2);
    }
    s->separate_uv_delta_q = br.read_bits(1);
}
} // namespace

// Expects a reader initialised at the start of the payload, because the closing check relies on
// the bit offset. Fields that are not coded are mostly left as they were in the record.
uint32_t parse_sequence_header(BitReader &br, SequenceHeaderRecord *s) {
    s->seq_profile = br.read_bits(3);
    if (s->seq_profile > 2)
        return PARSE_BAD_SYNTAX;
    s->still_picture                = br.read_bits(1);
    s->reduced_still_picture_header = br.read_bits(1);
    if (s->reduced_still_picture_header && !s->still_picture)
        return PARSE_BAD_STILL_FLAGS;
    if (s->reduced_still_picture_header) {
        s->operating_points_cnt   = 1;
        s->operating_point_idc[0] = 0;
        s->seq_level_idx[0]       = br.read_bits(5);
        s->seq_tier[0]            = 0;
    } else {
        s->timing_info_present_flag = br.read_bits(1);
        if (s->timing_info_present_flag) {
            s->num_units_in_display_tick = br.read_bits(32);
            s->time_scale                = br.read_bits(32);
            s->equal_picture_interval    = br.read_bits(1);
            if (s->equal_picture_interval)
                s->num_ticks_per_picture = br.read_uvlc() + 1;
            s->decoder_model_info_present_flag = br.read_bits(1);
            if (s->decoder_model_info_present_flag) {
                s->buffer_delay_length_minus_1 = br.read_bits(5);
                // These values are not stored, but their bits must be consumed to keep the
                // following fields aligned.
                br.read_bits(32); /* num_units_in_decoding_tick */
                br.read_bits(5);  /* buffer_removal_time_length_minus_1 */
                br.read_bits(5);  /* frame_presentation_time_length_minus_1 */
            }
        }
        s->initial_display_delay_present_flag = br.read_bits(1);
        // Five bits plus one gives 1 to 32 operating points, which the per-point arrays must be
        // able to hold.
        s->operating_points_cnt               = br.read_bits(5) + 1;
        for (uint32_t i = 0; i < s->operating_points_cnt; ++i) {
            s->operating_point_idc[i] = br.read_bits(12);
            s->seq_level_idx[i]       = br.read_bits(5);
            s->seq_tier[i]            = s->seq_level_idx[i] > 7 ? br.read_bits(1) : 0;
            if (s->decoder_model_info_present_flag) {
                s->decoder_model_present_for_this_op[i] = br.read_bits(1);
                if (s->decoder_model_present_for_this_op[i]) {
                    const int n = (int)s->buffer_delay_length_minus_1 + 1;
                    br.read_bits(n); /* decoder_buffer_delay */
                    br.read_bits(n); /* encoder_buffer_delay */
                    br.read_bits(1); /* low_delay_mode_flag */
                }
            }
            if (s->initial_display_delay_present_flag && br.read_bits(1))
                s->initial_display_delay[i] = br.read_bits(4) + 1;
        }
    }
    // Level indexes 24 to 30 are refused for both header forms, while 31 is still accepted.
    for (uint32_t i = 0; i < s->operating_points_cnt; ++i)
        if (s->seq_level_idx[i] >= 24 && s->seq_level_idx[i] <= 30)
            return PARSE_BAD_SYNTAX;
    // The header first codes how many bits each dimension uses, 1 to 16, then the dimension minus
    // one. With 11 bits, a coded 1919 means a width of 1920.
    const int wbits     = (int)br.read_bits(4) + 1;
    const int hbits     = (int)br.read_bits(4) + 1;
    s->max_frame_width  = br.read_bits(wbits) + 1;
    s->max_frame_height = br.read_bits(hbits) + 1;
    s->frame_id_numbers_present_flag = s->reduced_still_picture_header ? 0 : br.read_bits(1);
    if (s->frame_id_numbers_present_flag) {
        br.read_bits(4);
        br.read_bits(3);
    }
    // 15 and 12 are codes, not sizes; SequenceHeaderParser::parse turns them into 128 and 64.
    s->sb_block_size            = br.read_bits(1) ? 15 : 12;
    s->enable_filter_intra      = br.read_bits(1);
    s->enable_intra_edge_filter = br.read_bits(1);
    if (s->reduced_still_picture_header) {
        // The reduced form codes neither setting, so both get the 2 that the full form stores when
        // its first bit is set.
        s->seq_force_screen_content_tools = 2;
        s->seq_force_integer_mv           = 2;
    } else {
        s->enable_interintra_compound = br.read_bits(1);
        s->enable_masked_compound     = br.read_bits(1);
        s->enable_warped_motion       = br.read_bits(1);
        s->enable_dual_filter         = br.read_bits(1);
        s->enable_order_hint          = br.read_bits(1);
        if (s->enable_order_hint) {
            s->enable_jnt_comp      = br.read_bits(1);
            s->enable_ref_frame_mvs = br.read_bits(1);
        }
        // A first bit of 1 gives 2; otherwise a second bit gives 0 or 1. The integer motion vector
        // setting is coded the same way, but only if this one is not 0.
        s->seq_force_screen_content_tools = br.read_bits(1) ? 2 : br.read_bits(1);
        s->seq_force_integer_mv           = 2;
        if (s->seq_force_screen_content_tools > 0)
            s->seq_force_integer_mv = br.read_bits(1) ? 2 : br.read_bits(1);
        s->order_hint_bits = s->enable_order_hint ? br.read_bits(3) + 1 : 0;
    }
    s->enable_superres    = br.read_bits(1);
    s->enable_cdef        = br.read_bits(1);
    s->enable_restoration = br.read_bits(1);
    parse_color_config(br, s);
    s->film_grain_params_present = br.read_bits(1);
    // The payload must close with a 1 bit and then zeros up to the byte boundary. At offset 3,
    // five bits remain and must equal 10000, or 1 << 4; at offset 0 a whole byte of 0x80 is
    // needed. The overrun test here covers all the reads before it.
    const uint32_t p             = (uint32_t)(br.bits_read() % 8);
    const uint32_t trailing      = br.read_bits((int)(8 - p));
    if (trailing != (1u << (7 - p)) || br.overrun())
        return PARSE_BAD_SYNTAX;
    return PARSE_OK;
}

// Stops at the first sequence header, whether or not it parses. Errors in a unit header are
// returned unchanged, but a failed sequence header is reported as PARSE_NO_SEQ_HEADER.
uint32_t walk_obus(const uint8_t *data, size_t size, SequenceHeaderRecord *seq) {
    if (!data || !size || !seq)
        return PARSE_NULL_INPUT;
    size_t pos = 0;
    while (pos < size) {
        ObuHeader      obu;
        const uint32_t rc = read_obu_header(data + pos, size - pos, &obu);
        if (rc)
            return rc;
        const uint8_t *payload = data + pos + obu.header_size;
        if (obu.type == OBU_SEQUENCE_HEADER) {
            BitReader br;
            br.init(payload, (size_t)obu.payload_size);
            return parse_sequence_header(br, seq) == PARSE_OK ? PARSE_OK : PARSE_NO_SEQ_HEADER;
        }
        // header_size is at least 1 and the unit was checked against the remaining bytes, so the
        // loop always advances and never passes size.
        pos += obu.header_size + (size_t)obu.payload_size;
    }
    return PARSE_NO_SEQ_HEADER;
}

// If no sequence header can be parsed, it returns silently with info and the members untouched.
void SequenceHeaderParser::parse(const uint8_t *data, uint32_t size, StreamInfo *info) {
    SequenceHeaderRecord seq;
    if (walk_obus(data, size, &seq) != PARSE_OK)
        return;
    profile_ = seq.seq_profile;
    // ADD_FAILURE marks the test as failed but does not leave the function, so the return is
    // needed to keep info unchanged. profile_ has already been updated by then.
    if (seq.sb_block_size != 12 && seq.sb_block_size != 15) {
        ADD_FAILURE() << "super block size is invalid in sequence header!";
        return;
    }
    sb_size_ = seq.sb_block_size == 15 ? 128 : 64;
    printf("SPS header: profile(%u), sb_size(%u)\n", profile_, sb_size_);
    info->profile                  = profile_;
    info->still_picture            = seq.still_picture == 1;
    info->sb_size                  = sb_size_;
    info->force_integer_mv         = seq.seq_force_integer_mv;
    info->enable_filter_intra      = seq.enable_filter_intra;
    info->enable_intra_edge_filter = seq.enable_intra_edge_filter;
    info->enable_masked_compound   = seq.enable_masked_compound;
    info->enable_dual_filter       = seq.enable_dual_filter;
    info->enable_jnt_comp          = seq.enable_jnt_comp;
    info->enable_ref_frame_mvs     = seq.enable_ref_frame_mvs;
    info->enable_warped_motion     = seq.enable_warped_motion;
    info->enable_cdef              = seq.enable_cdef;
    info->enable_restoration       = seq.enable_restoration;
    info->enable_superres          = seq.enable_superres;
    info->bit_depth                = seq.bit_depth;
    info->max_frame_width          = seq.max_frame_width;
    info->max_frame_height         = seq.max_frame_height;
}

} // namespace ryx_av1_e2e_tools
