/* A test-only reader of the uncompressed AV1 syntax, written from the AV1
 * syntax tables independently of the library's writer: f(n), ns(n), leb128,
 * the subexponential codes, the open bitstream unit framing and
 * sequence_header_obu() with color_config(). */
#ifndef RYX_TEST_AV1_HEADER_PARSER_H
#define RYX_TEST_AV1_HEADER_PARSER_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace av1_parse {

// Reads bits from the most significant end of each byte of a buffer it does not own. The position
// counts bits and the overrun flag is never cleared, so a parser can run a whole header through
// and check overrun() once at the end.
class BitReader {
  public:
    BitReader(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    /* f(n); reading past the end sets the overrun flag and yields 0 bits. */
    uint32_t f(int n) {
        uint32_t x = 0;
        for (int i = 0; i < n; ++i) {
            uint32_t bit = 0;
            // The end is tested for each bit, so a read that straddles it keeps its valid leading
            // bits and is filled up with zeros. The position still advances, also past the end.
            if (pos_ < 8 * size_)
                bit = (data_[pos_ / 8] >> (7 - pos_ % 8)) & 1;
            else
                overrun_ = true;
            ++pos_;
            x = 2 * x + bit;
        }
        return x;
    }
    // Codes 0..n-1 with the shorter length for the first m values. For n = 5, w is 3 and m is 3:
    // 0, 1 and 2 take two bits, while a prefix of 3 takes one more bit and gives 6 - 3 + 0 or 1,
    // so 3 or 4. n = 1 reads nothing and gives 0.
    uint32_t ns(uint32_t n) {
        int w = 0;
        for (uint32_t x = n; x > 1; x >>= 1) ++w; // FloorLog2(n)
        w += 1;
        const uint32_t m = (1u << w) - n;
        const uint32_t v = f(w - 1);
        if (v < m)
            return v;
        const uint32_t extra_bit = f(1);
        return (v << 1) - m + extra_bit;
    }
    // Seven value bits per byte, lowest group first: 0xE5 0x0E gives 101 + (14 << 7) = 1893. The
    // loop ends after eight bytes even if the last has its top bit set, and past the end of the
    // data the zero byte stops it.
    uint64_t leb128() {
        uint64_t value = 0;
        for (int i = 0; i < 8; ++i) {
            const uint64_t byte = f(8);
            value |= (byte & 0x7f) << (i * 7);
            if (!(byte & 0x80))
                break;
        }
        return value;
    }
    // Each 1 flag moves on to the next interval, starting at mk. With num_syms = 100 and k = 3 the
    // intervals are 0..7, 8..15 and 16..31; then 100 <= 32 + 3 * 32 holds and the rest, 32..99, is
    // read as ns(68) + 32.
    uint32_t subexp(uint32_t num_syms, uint32_t k) {
        uint32_t i = 0, mk = 0;
        while (true) {
            // The first two intervals both have 1 << k values; from there on each is twice as long
            // as the one before.
            const uint32_t b2 = i ? k + i - 1 : k;
            const uint32_t a  = 1u << b2;
            if (num_syms <= mk + 3 * a)
                return ns(num_syms - mk) + mk;
            if (f(1)) {
                i++;
                mk += a;
            } else {
                return f((int)b2) + mk;
            }
        }
    }
    // Small codes mean values near r. A reference in the upper half is mirrored, so that the
    // zigzag has its longer side towards 0: for mx = 10 and r = 8, codes 0, 1, 2, 3 give 8, 9, 7,
    // 6.
    uint32_t unsigned_subexp_with_ref(uint32_t mx, uint32_t k, uint32_t r) {
        const uint32_t v = subexp(mx, k);
        if ((r << 1) <= mx)
            return inverse_recenter(r, v);
        return mx - 1 - inverse_recenter(mx - 1 - r, v);
    }
    // Shifts the range low..high-1 to start at 0 and back again; high itself cannot be coded, and
    // r has to lie within the range.
    int32_t signed_subexp_with_ref(int32_t low, int32_t high, uint32_t k, int32_t r) {
        return (int32_t)unsigned_subexp_with_ref((uint32_t)(high - low), k, (uint32_t)(r - low)) + low;
    }

    size_t position() const { return pos_; }
    bool   overrun() const { return overrun_; }

  private:
    // Undoes the zigzag around r: for r = 5, codes 0, 1, 2, 3, 4 give 5, 4, 6, 3, 7. Above 2 * r
    // the lower side is used up, so the code is the value itself and the subtraction never goes
    // below 0.
    static uint32_t inverse_recenter(uint32_t r, uint32_t v) {
        if (v > 2 * r)
            return v;
        if (v & 1)
            return r - ((v + 1) >> 1);
        return r + (v >> 1);
    }

    const uint8_t *data_;
    // Counted in bytes, whereas pos_ counts bits.
    size_t         size_;
    size_t         pos_     = 0;
    bool           overrun_ = false;
};

/* One open bitstream unit with its size field. */
struct Obu {
    uint32_t       forbidden_bit = 0, type = 0, extension_flag = 0, has_size_field = 0, reserved_bit = 0;
    uint64_t       size          = 0; /* obu_size */
    size_t         header_bytes  = 0; /* header and size field */
    // Points into the caller's data, which must outlive this struct.
    const uint8_t *payload       = nullptr;
};

/* false when the data ends before the unit does. */
inline bool parse_obu(const uint8_t *data, size_t size, Obu *obu) {
    BitReader br(data, size);
    obu->forbidden_bit  = br.f(1);
    obu->type           = br.f(4);
    obu->extension_flag = br.f(1);
    obu->has_size_field = br.f(1);
    obu->reserved_bit   = br.f(1);
    // The extension byte is consumed so that the size field is found behind it, but its contents
    // are not kept.
    if (obu->extension_flag)
        br.f(8);
    // Without a size field the size is recorded as 0, not as the rest of the data.
    obu->size         = obu->has_size_field ? br.leb128() : 0;
    // The division is exact: the header, its extension and the leb128 field are whole bytes.
    obu->header_bytes = br.position() / 8;
    obu->payload      = data + obu->header_bytes;
    // Data behind the unit is allowed, so a caller can step to the next one by header_bytes +
    // size.
    return !br.overrun() && obu->header_bytes + obu->size <= size;
}

/* trailing_bits(nbBits) from the reader's position to the end of `size` bytes. */
inline bool trailing_bits_ok(BitReader &br, size_t size) {
    // After an overrun this difference wraps round, but the first read then yields 0 and the
    // function returns false before the loop. A reader exactly at the end fails too, because the 1
    // bit is mandatory.
    const size_t bits = 8 * size - br.position();
    if (bits == 0 || br.f(1) != 1)
        return false;
    for (size_t i = 1; i < bits; ++i)
        if (br.f(1))
            return false;
    return true;
}

// The initial values are what a field holds when its syntax is absent. The parser does not reset
// them, so each parse needs a fresh object.
struct SequenceHeader {
    uint32_t seq_profile = 0, still_picture = 0, reduced_still_picture_header = 0;
    uint32_t timing_info_present_flag = 0, initial_display_delay_present_flag = 0;
    uint32_t operating_points_cnt_minus_1 = 0;
    // 32 entries suit the five-bit operating_points_cnt_minus_1, whose largest value is 31.
    uint32_t operating_point_idc[32] = {}, seq_level_idx[32] = {}, seq_tier[32] = {};
    // Tells a tier coded as 0 from one that was not coded.
    bool     tier_coded[32]          = {};
    uint32_t frame_width_bits_minus_1 = 0, frame_height_bits_minus_1 = 0;
    uint32_t max_frame_width_minus_1 = 0, max_frame_height_minus_1 = 0;
    uint32_t frame_id_numbers_present_flag = 0, delta_frame_id_length_minus_2 = 0,
             additional_frame_id_length_minus_1 = 0;
    uint32_t use_128x128_superblock = 0, enable_filter_intra = 0, enable_intra_edge_filter = 0;
    uint32_t enable_interintra_compound = 0, enable_masked_compound = 0, enable_warped_motion = 0,
             enable_dual_filter = 0, enable_order_hint = 0, enable_jnt_comp = 0, enable_ref_frame_mvs = 0;
    // 2 is the value held when the choice is left open; a coded value is 0 or 1.
    uint32_t seq_choose_screen_content_tools = 0, seq_force_screen_content_tools = 2;
    uint32_t seq_choose_integer_mv = 0, seq_force_integer_mv = 2;
    uint32_t order_hint_bits_minus_1 = 0;
    uint32_t enable_superres = 0, enable_cdef = 0, enable_restoration = 0;
    /* color_config() */
    uint32_t high_bitdepth = 0, twelve_bit = 0, mono_chrome = 0, color_description_present_flag = 0;
    uint32_t color_primaries = 2, transfer_characteristics = 2, matrix_coefficients = 2;
    uint32_t color_range = 0, subsampling_x = 0, subsampling_y = 0, chroma_sample_position = 0;
    bool     color_range_coded = false;
    uint32_t separate_uv_delta_q = 0;
    uint32_t film_grain_params_present = 0;
    bool     trailing_bits_ok = false; /* the payload ends right after proper trailing bits */
};

/* sequence_header_obu() over a payload of `size` bytes. Syntax this encoder
 * never writes (timing and decoder model info) is not parsed: its flag is
 * recorded and parsing stops there. false on such a stop or an overrun. */
inline bool parse_sequence_header(const uint8_t *payload, size_t size, SequenceHeader *s) {
    BitReader br(payload, size);
    s->seq_profile                  = br.f(3);
    s->still_picture                = br.f(1);
    s->reduced_still_picture_header = br.f(1);
    if (s->reduced_still_picture_header) {
        s->seq_level_idx[0] = br.f(5);
    } else {
        s->timing_info_present_flag = br.f(1);
        if (s->timing_info_present_flag)
            return false;
        s->initial_display_delay_present_flag = br.f(1);
        s->operating_points_cnt_minus_1       = br.f(5);
        for (uint32_t i = 0; i <= s->operating_points_cnt_minus_1; ++i) {
            s->operating_point_idc[i] = br.f(12);
            s->seq_level_idx[i]       = br.f(5);
            // The tier bit exists only for level indices above 7; reading it for others would
            // shift all later fields by one bit.
            s->tier_coded[i]          = s->seq_level_idx[i] > 7;
            s->seq_tier[i]            = s->tier_coded[i] ? br.f(1) : 0;
            // The short circuit matters: the per-point flag is read only if the header announced
            // it. The four delay bits are skipped.
            if (s->initial_display_delay_present_flag && br.f(1))
                br.f(4);
        }
    }
    s->frame_width_bits_minus_1  = br.f(4);
    s->frame_height_bits_minus_1 = br.f(4);
    // The width of this field is itself coded, from 1 to 16 bits.
    s->max_frame_width_minus_1   = br.f((int)s->frame_width_bits_minus_1 + 1);
    s->max_frame_height_minus_1  = br.f((int)s->frame_height_bits_minus_1 + 1);
    s->frame_id_numbers_present_flag = s->reduced_still_picture_header ? 0 : br.f(1);
    if (s->frame_id_numbers_present_flag) {
        s->delta_frame_id_length_minus_2      = br.f(4);
        s->additional_frame_id_length_minus_1 = br.f(3);
    }
    s->use_128x128_superblock   = br.f(1);
    s->enable_filter_intra      = br.f(1);
    s->enable_intra_edge_filter = br.f(1);
    if (!s->reduced_still_picture_header) {
        s->enable_interintra_compound = br.f(1);
        s->enable_masked_compound     = br.f(1);
        s->enable_warped_motion       = br.f(1);
        s->enable_dual_filter         = br.f(1);
        s->enable_order_hint          = br.f(1);
        if (s->enable_order_hint) {
            s->enable_jnt_comp      = br.f(1);
            s->enable_ref_frame_mvs = br.f(1);
        }
        s->seq_choose_screen_content_tools = br.f(1);
        s->seq_force_screen_content_tools  = s->seq_choose_screen_content_tools ? 2 : br.f(1);
        // Also entered with the value 2. When it is 0, no bit is read and seq_force_integer_mv
        // keeps its initial 2.
        if (s->seq_force_screen_content_tools > 0) {
            s->seq_choose_integer_mv = br.f(1);
            s->seq_force_integer_mv  = s->seq_choose_integer_mv ? 2 : br.f(1);
        }
        // Read here and not beside enable_order_hint, since the screen content fields come in
        // between.
        if (s->enable_order_hint)
            s->order_hint_bits_minus_1 = br.f(3);
    }
    s->enable_superres    = br.f(1);
    s->enable_cdef        = br.f(1);
    s->enable_restoration = br.f(1);

    s->high_bitdepth = br.f(1);
    uint32_t bit_depth = s->high_bitdepth ? 10 : 8;
    if (s->seq_profile == 2 && s->high_bitdepth) {
        s->twelve_bit = br.f(1);
        bit_depth     = s->twelve_bit ? 12 : 10;
    }
    s->mono_chrome                    = s->seq_profile == 1 ? 0 : br.f(1);
    s->color_description_present_flag = br.f(1);
    if (s->color_description_present_flag) {
        s->color_primaries          = br.f(8);
        s->transfer_characteristics = br.f(8);
        s->matrix_coefficients      = br.f(8);
    }
    if (s->mono_chrome) {
        s->color_range       = br.f(1);
        s->color_range_coded = true;
        s->subsampling_x = s->subsampling_y = 1;
    } else if (s->color_primaries == 1 && s->transfer_characteristics == 13 && s->matrix_coefficients == 0) {
        // BT.709 primaries with the sRGB transfer and identity matrix imply full range 4:4:4, so
        // no bit is read and color_range_coded stays false.
        s->color_range   = 1;
        s->subsampling_x = s->subsampling_y = 0;
    } else {
        s->color_range       = br.f(1);
        s->color_range_coded = true;
        if (s->seq_profile == 0) {
            s->subsampling_x = s->subsampling_y = 1;
        } else if (s->seq_profile == 1) {
            s->subsampling_x = s->subsampling_y = 0;
        } else if (bit_depth == 12) {
            // Only 12-bit profile 2 codes its subsampling; the vertical flag follows only if the
            // horizontal one is set.
            s->subsampling_x = br.f(1);
            s->subsampling_y = s->subsampling_x ? br.f(1) : 0;
        } else {
            s->subsampling_x = 1;
            s->subsampling_y = 0;
        }
        if (s->subsampling_x && s->subsampling_y)
            s->chroma_sample_position = br.f(2);
    }
    if (!s->mono_chrome)
        s->separate_uv_delta_q = br.f(1);
    s->film_grain_params_present = br.f(1);
    // Has to come last, as it reads to the end of the payload. Its result does not enter the
    // return value, so callers check the field separately.
    s->trailing_bits_ok          = trailing_bits_ok(br, size);
    return !br.overrun();
}

} // namespace av1_parse

#endif
