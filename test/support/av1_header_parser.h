/* A test-only reader of the uncompressed AV1 syntax, written from the AV1
 * syntax tables independently of the library's writer: f(n), ns(n), leb128,
 * the subexponential codes, the open bitstream unit framing,
 * sequence_header_obu() with color_config(), and uncompressed_header() with
 * tile_info() and every sub-syntax, over a model of the decoder's reference
 * slots. */
#ifndef RYX_TEST_AV1_HEADER_PARSER_H
#define RYX_TEST_AV1_HEADER_PARSER_H

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <vector>

namespace av1_parse {

// Holds a borrowed pointer to the bytes, so the buffer must outlive the reader. Reads share one
// bit cursor and one sticky overrun flag; nothing rewinds the cursor or clears the flag, so a
// caller can run a whole chain of reads and check overrun() once at the end.
class BitReader {
  public:
    BitReader(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    /* f(n); reading past the end sets the overrun flag and yields 0 bits. */
    uint32_t f(int n) {
        uint32_t x = 0;
        for (int i = 0; i < n; ++i) {
            uint32_t bit = 0;
            if (pos_ < 8 * size_)
                bit = (data_[pos_ / 8] >> (7 - pos_ % 8)) & 1;
            else
                overrun_ = true;
            // The cursor advances even past the end, so position() can exceed the bit size of the
            // buffer after an overrun.
            ++pos_;
            // Bits arrive most significant first: a first byte of 0xA0 makes f(3) return 5. A
            // width of 0 reads nothing and returns 0, which several callers rely on.
            x = 2 * x + bit;
        }
        return x;
    }
    // Codes a value in 0..n-1 when n need not be a power of two, giving the lowest m values one
    // bit less. For n = 5, w is 3 and m is 3: two bits of 0, 1 or 2 are the value itself, while 3
    // takes one more bit and becomes 6 - 3 + bit, so 3 or 4. For n = 1 no bit is read.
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
    // Gathers seven bits per byte, lowest group first, until a byte has its top bit clear. The
    // bytes 0xAC 0x02 give 44 + (2 << 7) = 300. At most eight bytes are taken, so the result fits
    // in 56 bits, and padded encodings longer than necessary are accepted.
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
    /* su(n) */
    int32_t su(int n) {
        int32_t       value    = (int32_t)f(n);
        // The top bit of the n-bit field carries the sign in two's complement. With n = 7 the mask
        // is 64, so a raw 127 becomes 127 - 128 = -1 and the range is -64..63.
        const int32_t sign_mask = 1 << (n - 1);
        if (value & sign_mask)
            value = value - 2 * sign_mask;
        return value;
    }
    // Splits 0..num_syms-1 into buckets that grow with distance from 0, so small values cost few
    // bits. With k = 3 the buckets hold 8, 8, 16, 32 and so on. For num_syms = 100, the bits 1, 1,
    // 0 lead to mk = 16 and a 4-bit offset, giving 16..31.
    uint32_t subexp(uint32_t num_syms, uint32_t k) {
        uint32_t i = 0, mk = 0;
        while (true) {
            // The first two buckets have the same width, 2^k; doubling starts from the third.
            const uint32_t b2 = i ? k + i - 1 : k;
            const uint32_t a  = 1u << b2;
            // Once the rest spans no more than three buckets of the current size, it is coded as
            // one ns() value, which ends the loop and keeps the result below num_syms. With
            // num_syms = 20 and k = 3 this happens at once, since 20 <= 24.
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
    // Turns the code from subexp() into a value near the reference r, so that a small code means a
    // small change. When r lies in the upper half of 0..mx-1 the range is mirrored first: for mx =
    // 10 and r = 8, codes 0, 1, 2, 3 give 8, 9, 7, 6. The reference must itself be below mx.
    uint32_t unsigned_subexp_with_ref(uint32_t mx, uint32_t k, uint32_t r) {
        const uint32_t v = subexp(mx, k);
        if ((r << 1) <= mx)
            return inverse_recenter(r, v);
        return mx - 1 - inverse_recenter(mx - 1 - r, v);
    }
    // Covers low up to but not including high by shifting the range and the reference to start at
    // 0, then shifting the result back. r must lie within that range, or the unsigned subtraction
    // wraps.
    int32_t signed_subexp_with_ref(int32_t low, int32_t high, uint32_t k, int32_t r) {
        return (int32_t)unsigned_subexp_with_ref((uint32_t)(high - low), k, (uint32_t)(r - low)) + low;
    }

    size_t position() const { return pos_; }
    bool   overrun() const { return overrun_; }

  private:
    // Undoes the zigzag around r: odd codes step below it, even codes step above. For r = 5, codes
    // 0, 1, 2, 3, 4 give 5, 4, 6, 3, 7. Beyond 2 * r there is no room left below, so code 11 is
    // simply 11.
    static uint32_t inverse_recenter(uint32_t r, uint32_t v) {
        if (v > 2 * r)
            return v;
        if (v & 1)
            return r - ((v + 1) >> 1);
        return r + (v >> 1);
    }

    const uint8_t *data_;
    size_t         size_;
    size_t         pos_     = 0;
    bool           overrun_ = false;
};

/* One open bitstream unit with its size field. */
struct Obu {
    uint32_t       forbidden_bit = 0, type = 0, extension_flag = 0, has_size_field = 0, reserved_bit = 0;
    uint64_t       size          = 0; /* obu_size */
    size_t         header_bytes  = 0; /* header and size field */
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
    // The extension byte is consumed but its contents are not kept; it still counts towards
    // header_bytes.
    if (obu->extension_flag)
        br.f(8);
    // Without a size field the size is 0, and the end check below then covers the header alone.
    obu->size         = obu->has_size_field ? br.leb128() : 0;
    obu->header_bytes = br.position() / 8;
    obu->payload      = data + obu->header_bytes;
    // The size has at most 56 bits, so this 64-bit sum cannot wrap for a header of a few bytes.
    return !br.overrun() && obu->header_bytes + obu->size <= size;
}

/* trailing_bits(nbBits) from the reader's position to the end of `size` bytes. */
inline bool trailing_bits_ok(BitReader &br, size_t size) {
    // The reader may stand in the middle of a byte, so this counts bits. If it has already run
    // past the end the subtraction wraps to a huge count, but the next read then yields 0 instead
    // of the required 1 and the result is false.
    const size_t bits = 8 * size - br.position();
    if (bits == 0 || br.f(1) != 1)
        return false;
    for (size_t i = 1; i < bits; ++i)
        if (br.f(1))
            return false;
    return true;
}

// Filled by parse_sequence_header() and then passed to every frame header parse, where it decides
// which bits are present. Fields the stream does not code keep the defaults given here, so each
// parse should start from a fresh object.
struct SequenceHeader {
    uint32_t seq_profile = 0, still_picture = 0, reduced_still_picture_header = 0;
    uint32_t timing_info_present_flag = 0, initial_display_delay_present_flag = 0;
    uint32_t operating_points_cnt_minus_1 = 0;
    uint32_t operating_point_idc[32] = {}, seq_level_idx[32] = {}, seq_tier[32] = {};
    // Records whether the tier bit was in the stream, which tells a coded 0 from an implied 0.
    bool     tier_coded[32]          = {};
    uint32_t frame_width_bits_minus_1 = 0, frame_height_bits_minus_1 = 0;
    uint32_t max_frame_width_minus_1 = 0, max_frame_height_minus_1 = 0;
    uint32_t frame_id_numbers_present_flag = 0, delta_frame_id_length_minus_2 = 0,
             additional_frame_id_length_minus_1 = 0;
    uint32_t use_128x128_superblock = 0, enable_filter_intra = 0, enable_intra_edge_filter = 0;
    uint32_t enable_interintra_compound = 0, enable_masked_compound = 0, enable_warped_motion = 0,
             enable_dual_filter = 0, enable_order_hint = 0, enable_jnt_comp = 0, enable_ref_frame_mvs = 0;
    // The value 2 means the choice is left to each frame header, which then reads its own bit; 0
    // and 1 fix the tool for the whole sequence. A reduced still picture header codes neither
    // field, so both stay at 2.
    uint32_t seq_choose_screen_content_tools = 0, seq_force_screen_content_tools = 2;
    uint32_t seq_choose_integer_mv = 0, seq_force_integer_mv = 2;
    uint32_t order_hint_bits_minus_1 = 0;
    uint32_t enable_superres = 0, enable_cdef = 0, enable_restoration = 0;
    /* color_config() */
    uint32_t high_bitdepth = 0, twelve_bit = 0, mono_chrome = 0, color_description_present_flag = 0;
    // 2 is the code for "unspecified", which holds when no color description is coded.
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
        // The count field has 5 bits, so at most 32 operating points are read and the arrays
        // cannot overflow.
        for (uint32_t i = 0; i <= s->operating_points_cnt_minus_1; ++i) {
            s->operating_point_idc[i] = br.f(12);
            s->seq_level_idx[i]       = br.f(5);
            // The tier bit exists just for level indices above 7: index 8 is followed by one,
            // index 5 is not.
            s->tier_coded[i]          = s->seq_level_idx[i] > 7;
            s->seq_tier[i]            = s->tier_coded[i] ? br.f(1) : 0;
            // The per-point flag and its 4-bit delay are read merely to keep the cursor aligned;
            // the values are dropped.
            if (s->initial_display_delay_present_flag && br.f(1))
                br.f(4);
        }
    }
    s->frame_width_bits_minus_1  = br.f(4);
    s->frame_height_bits_minus_1 = br.f(4);
    // The field width is itself coded, as 1 to 16 bits. A maximum width of 1920 can be sent as 10
    // in the first field and 1919 in the 11 bits here.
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
        // The forcing bit is present only when the choice bit is 0.
        s->seq_force_screen_content_tools  = s->seq_choose_screen_content_tools ? 2 : br.f(1);
        // With screen content tools forced off, the motion vector fields are absent and
        // seq_force_integer_mv stays at 2. Frame headers do not consult it in that case.
        if (s->seq_force_screen_content_tools > 0) {
            s->seq_choose_integer_mv = br.f(1);
            s->seq_force_integer_mv  = s->seq_choose_integer_mv ? 2 : br.f(1);
        }
        // The hint width comes after the screen content fields, not next to enable_order_hint, so
        // this second test cannot be merged with the first.
        if (s->enable_order_hint)
            s->order_hint_bits_minus_1 = br.f(3);
    }
    s->enable_superres    = br.f(1);
    s->enable_cdef        = br.f(1);
    s->enable_restoration = br.f(1);

    s->high_bitdepth = br.f(1);
    uint32_t bit_depth = s->high_bitdepth ? 10 : 8;
    // Just profile 2 can signal 12 bits, and only after high_bitdepth is set. The resulting depth
    // matters below for the choice of chroma subsampling.
    if (s->seq_profile == 2 && s->high_bitdepth) {
        s->twelve_bit = br.f(1);
        bit_depth     = s->twelve_bit ? 12 : 10;
    }
    // Profile 1 has no monochrome bit.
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
        // BT.709 primaries, the sRGB transfer curve and the identity matrix together mean RGB, so
        // full range and 4:4:4 are implied and no range bit is read. The default codes of 2 never
        // reach this branch.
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
            // At 12 bits the subsampling is explicit. The vertical bit follows only when the
            // horizontal one is set, so 4:4:4 costs one bit and 4:2:2 or 4:2:0 costs two.
            s->subsampling_x = br.f(1);
            s->subsampling_y = s->subsampling_x ? br.f(1) : 0;
        } else {
            // Profile 2 at 8 or 10 bits is fixed to 4:2:2.
            s->subsampling_x = 1;
            s->subsampling_y = 0;
        }
        // The sample position is coded for 4:2:0 alone.
        if (s->subsampling_x && s->subsampling_y)
            s->chroma_sample_position = br.f(2);
    }
    if (!s->mono_chrome)
        s->separate_uv_delta_q = br.f(1);
    s->film_grain_params_present = br.f(1);
    // Bad trailing bits are reported through this field and do not by themselves fail the parse,
    // so a caller has to check both it and the return value.
    s->trailing_bits_ok          = trailing_bits_ok(br, size);
    return !br.overrun();
}


/* What the decoder keeps per reference slot. */
struct RefSlot {
    bool     valid = false;
    uint32_t frame_type = 0, order_hint = 0;
    uint32_t upscaled_width = 0, frame_width = 0, frame_height = 0, render_width = 0, render_height = 0;
    int32_t  gm_params[8][6] = {};
};

// The eight reference slots. A caller passes them to parse_frame_header() and, after a successful
// parse, to update_slots(), in bitstream order; skipping a frame leaves order hints, sizes and
// motion parameters stale for the following ones.
struct DecoderState {
    RefSlot slots[8];
};

struct GlobalMotion {
    uint32_t type = 0; /* 0 identity, 1 translation, 2 rotzoom, 3 affine */
    // Fixed point with 16 fraction bits, so 1 << 16 is 1.0. Entries 0 and 1 hold the translation,
    // 2 to 5 the matrix with 2 and 5 on its diagonal, which makes this default the identity.
    int32_t  params[6] = {0, 0, 1 << 16, 0, 0, 1 << 16};
};

struct FilmGrain {
    uint32_t apply_grain = 0, grain_seed = 0, update_grain = 0, film_grain_params_ref_idx = 0;
    // Point counts are 4-bit fields, so at most 15 of the 16 entries are filled.
    uint32_t num_y_points = 0, point_y_value[16] = {}, point_y_scaling[16] = {};
    uint32_t chroma_scaling_from_luma = 0;
    uint32_t num_cb_points = 0, point_cb_value[16] = {}, point_cb_scaling[16] = {};
    uint32_t num_cr_points = 0, point_cr_value[16] = {}, point_cr_scaling[16] = {};
    uint32_t grain_scaling_minus_8 = 0, ar_coeff_lag = 0;
    // The largest lag, 3, gives 2 * 3 * 4 = 24 luma coefficients; chroma can have one more, hence
    // 25.
    int32_t  ar_coeffs_y[24] = {}, ar_coeffs_cb[25] = {}, ar_coeffs_cr[25] = {};
    uint32_t ar_coeff_shift_minus_6 = 0, grain_scale_shift = 0;
    uint32_t cb_mult = 0, cb_luma_mult = 0, cb_offset = 0, cr_mult = 0, cr_luma_mult = 0, cr_offset = 0;
    uint32_t overlap_flag = 0, clip_to_restricted_range = 0;
};

struct TileInfo {
    uint32_t uniform_tile_spacing_flag = 0, tile_cols_log2 = 0, tile_rows_log2 = 0, tile_cols = 0, tile_rows = 0;
    // Up to 64 tile starts plus a closing entry holding the frame's full extent, so tile i spans
    // entry i to entry i + 1.
    uint32_t mi_col_starts[65] = {}, mi_row_starts[65] = {};
    uint32_t context_update_tile_id = 0, tile_size_bytes_minus_1 = 0;
};

// The parse result. It must be freshly constructed for each frame: the parser writes mostly what
// the stream codes, tests found_ref against its initial -1, and ORs into uses_lr, so values left
// from an earlier frame would leak into the next.
struct FrameHeader {
    uint32_t show_existing_frame = 0, frame_to_show_map_idx = 0;
    uint32_t frame_type = 0, show_frame = 1, showable_frame = 0, error_resilient_mode = 0;
    bool     error_resilient_coded = false, refresh_coded = false;
    uint32_t disable_cdf_update = 0, allow_screen_content_tools = 0, force_integer_mv = 0;
    // A primary_ref_frame of 7 means that there is none.
    uint32_t current_frame_id = 0, frame_size_override_flag = 0, order_hint = 0, primary_ref_frame = 7;
    uint32_t refresh_frame_flags = 0, ref_order_hint[8] = {};
    bool     ref_order_hint_coded = false;
    uint32_t frame_refs_short_signaling = 0, ref_frame_idx[7] = {};
    uint32_t frame_width = 0, frame_height = 0, upscaled_width = 0, render_width = 0, render_height = 0;
    uint32_t use_superres = 0, coded_denom = 0, render_and_frame_size_different = 0;
    int32_t  found_ref = -1; /* index of the reference whose size was taken */
    // An interpolation_filter of 4 means the filter is switchable.
    uint32_t allow_intrabc = 0, allow_high_precision_mv = 0, is_filter_switchable = 0, interpolation_filter = 4;
    uint32_t is_motion_mode_switchable = 0, use_ref_frame_mvs = 0, disable_frame_end_update_cdf = 1;
    TileInfo tile_info;
    uint32_t base_q_idx = 0;
    int32_t  delta_q_y_dc = 0, delta_q_u_dc = 0, delta_q_u_ac = 0, delta_q_v_dc = 0, delta_q_v_ac = 0;
    uint32_t diff_uv_delta = 0, using_qmatrix = 0, qm_y = 0, qm_u = 0, qm_v = 0;
    uint32_t segmentation_enabled = 0, segmentation_update_map = 0, segmentation_temporal_update = 0,
             segmentation_update_data = 0;
    uint32_t feature_enabled[8][8] = {};
    int32_t  feature_value[8][8]   = {};
    uint32_t delta_q_present = 0, delta_q_res = 0, delta_lf_present = 0, delta_lf_res = 0, delta_lf_multi = 0;
    bool     coded_lossless = false, all_lossless = false;
    uint32_t loop_filter_level[4] = {}, loop_filter_sharpness = 0, loop_filter_delta_enabled = 0;
    uint32_t cdef_damping_minus_3 = 0, cdef_bits = 0, cdef_y_strength[8] = {}, cdef_uv_strength[8] = {};
    uint32_t lr_type[3] = {}, lr_unit_shift = 0, lr_uv_shift = 0, loop_restoration_size[3] = {};
    bool     uses_lr = false;
    uint32_t tx_mode_select = 0, reference_select = 0, skip_mode_allowed = 0, skip_mode_present = 0;
    int      skip_mode_frame[2] = {0, 0}; /* SkipModeFrame[], when skip mode is allowed */
    uint32_t allow_warped_motion = 0, reduced_tx_set = 0;
    // Indexed by reference number 1 to 7; entry 0 is not parsed and stays the identity.
    GlobalMotion gm[8];
    FilmGrain    film_grain;
    size_t       bits = 0; /* position after the header */
};

namespace detail {

// Signed distance from b to a on a counter that wraps. Masking sign-extends the difference to the
// hint width: with 4 bits, a = 1 and b = 15 give -14, whose low three bits are 2 and whose sign
// bit is 0, so a is 2 ahead of b. Without order hints every distance is 0.
inline int32_t relative_dist(const SequenceHeader &sh, uint32_t a, uint32_t b) {
    if (!sh.enable_order_hint)
        return 0;
    const int32_t bits = (int32_t)sh.order_hint_bits_minus_1 + 1;
    int32_t       diff = (int32_t)a - (int32_t)b;
    const int32_t m    = 1 << (bits - 1);
    diff               = (diff & (m - 1)) - (diff & m);
    return diff;
}

// Expects frame_width to hold the full, upscaled width and replaces it with the coded width,
// rounded to nearest. A width of 1920 with coded_denom 7 has denominator 16 and becomes 960.
// Without superres the denominator is 8 and the width is unchanged.
inline void superres_params(BitReader &br, const SequenceHeader &sh, FrameHeader &h) {
    h.use_superres = sh.enable_superres ? br.f(1) : 0;
    uint32_t denom = 8;
    if (h.use_superres) {
        h.coded_denom = br.f(3);
        denom         = h.coded_denom + 9;
    }
    h.upscaled_width = h.frame_width;
    h.frame_width    = (h.upscaled_width * 8 + denom / 2) / denom;
}

// The override flag selects explicit sizes, coded with the sequence's field widths; otherwise the
// sequence maximum applies. The superres fields follow directly in either case.
inline void frame_size(BitReader &br, const SequenceHeader &sh, FrameHeader &h) {
    if (h.frame_size_override_flag) {
        h.frame_width  = br.f((int)sh.frame_width_bits_minus_1 + 1) + 1;
        h.frame_height = br.f((int)sh.frame_height_bits_minus_1 + 1) + 1;
    } else {
        h.frame_width  = sh.max_frame_width_minus_1 + 1;
        h.frame_height = sh.max_frame_height_minus_1 + 1;
    }
    superres_params(br, sh, h);
}

// Must run after the superres step, because the default render width is the upscaled width and not
// the coded one.
inline void render_size(BitReader &br, FrameHeader &h) {
    h.render_and_frame_size_different = br.f(1);
    if (h.render_and_frame_size_different) {
        h.render_width  = br.f(16) + 1;
        h.render_height = br.f(16) + 1;
    } else {
        h.render_width  = h.upscaled_width;
        h.render_height = h.frame_height;
    }
}

// Smallest k for which blk_size << k reaches target: for 1 and 30 it is 5, for 64 and 30 it is 0.
inline uint32_t tile_log2(uint32_t blk_size, uint32_t target) {
    uint32_t k = 0;
    for (; (blk_size << k) < target; k++) {
    }
    return k;
}

// Derives the tile grid from the coded frame size, so both frame dimensions must be final, with
// superres applied. At 1920x1080 with 64x64 superblocks, there are 480 x 270 units of 4 pixels and
// 30 x 17 superblocks; no split is required, and up to log2 5 is allowed each way.
inline void tile_info(BitReader &br, const SequenceHeader &sh, FrameHeader &h) {
    TileInfo      &t          = h.tile_info;
    const uint32_t mi_cols    = 2 * ((h.frame_width + 7) >> 3);
    const uint32_t mi_rows    = 2 * ((h.frame_height + 7) >> 3);
    const bool     sb128      = sh.use_128x128_superblock;
    const uint32_t sb_cols    = sb128 ? ((mi_cols + 31) >> 5) : ((mi_cols + 15) >> 4);
    const uint32_t sb_rows    = sb128 ? ((mi_rows + 31) >> 5) : ((mi_rows + 15) >> 4);
    const uint32_t sb_shift   = sb128 ? 5 : 4;
    // Log2 of the superblock size in pixels: 6 or 7. The limits below, a tile width of 4096 pixels
    // and an area of 4096 x 2304, are converted to superblocks with it.
    const uint32_t sb_size    = sb_shift + 2;
    const uint32_t max_w_sb   = 4096 >> sb_size;
    const uint32_t max_area   = (4096 * 2304) >> (2 * sb_size);
    const uint32_t min_log2_c = tile_log2(max_w_sb, sb_cols);
    const uint32_t max_log2_c = tile_log2(1, sb_cols < 64 ? sb_cols : 64);
    const uint32_t max_log2_r = tile_log2(1, sb_rows < 64 ? sb_rows : 64);
    const uint32_t min_log2_t = std::max(min_log2_c, tile_log2(max_area, sb_rows * sb_cols));
    t.uniform_tile_spacing_flag = br.f(1);
    if (!t.uniform_tile_spacing_flag)
        return; // the encoder writes uniform spacing only
    t.tile_cols_log2 = min_log2_c;
    // Each 1 bit doubles the tile columns. At the maximum the loop ends without a closing 0 bit,
    // so reading one there would shift everything after it.
    while (t.tile_cols_log2 < max_log2_c) {
        if (br.f(1) == 1)
            t.tile_cols_log2++;
        else
            break;
    }
    // Rounding up can yield fewer tiles than 1 << log2. With 30 superblock columns, log2 3 gives a
    // width of 4 and 8 tiles, but log2 4 gives a width of 2 and just 15 tiles. This is why
    // tile_cols is counted by the loop.
    const uint32_t tile_width_sb = (sb_cols + (1 << t.tile_cols_log2) - 1) >> t.tile_cols_log2;
    uint32_t       i             = 0;
    for (uint32_t start = 0; start < sb_cols; start += tile_width_sb) t.mi_col_starts[i++] = start << sb_shift;
    t.mi_col_starts[i] = mi_cols;
    t.tile_cols        = i;
    // The column split already meets part of the minimum tile count. At 7680x4320 with 64x64
    // superblocks the total minimum is log2 2, so one column doubling leaves at least one row
    // doubling.
    const uint32_t min_log2_r = min_log2_t > t.tile_cols_log2 ? min_log2_t - t.tile_cols_log2 : 0;
    t.tile_rows_log2          = min_log2_r;
    while (t.tile_rows_log2 < max_log2_r) {
        if (br.f(1) == 1)
            t.tile_rows_log2++;
        else
            break;
    }
    const uint32_t tile_height_sb = (sb_rows + (1 << t.tile_rows_log2) - 1) >> t.tile_rows_log2;
    i                             = 0;
    for (uint32_t start = 0; start < sb_rows; start += tile_height_sb) t.mi_row_starts[i++] = start << sb_shift;
    t.mi_row_starts[i] = mi_rows;
    t.tile_rows        = i;
    // A single tile codes neither field. The id width comes from the two log2 values, not from the
    // counted tiles.
    if (t.tile_cols_log2 > 0 || t.tile_rows_log2 > 0) {
        t.context_update_tile_id  = br.f((int)(t.tile_rows_log2 + t.tile_cols_log2));
        t.tile_size_bytes_minus_1 = br.f(2);
    }
}

inline int32_t read_delta_q(BitReader &br) { return br.f(1) ? br.su(7) : 0; }

// Reads one parameter as a difference from the same entry of prev. Precision depends on its role:
// matrix entries keep 15 fraction bits, translations with a matrix 6, and pure translations 3, or
// 2 without high precision vectors, when their range is halved too.
inline void global_param(BitReader &br, FrameHeader &h, const int32_t *prev, uint32_t type, int ref, int idx) {
    int abs_bits = 12, prec_bits = 15;
    if (idx < 2) {
        if (type == 1) {
            abs_bits  = 9 - !h.allow_high_precision_mv;
            prec_bits = 3 - !h.allow_high_precision_mv;
        } else {
            abs_bits  = 12;
            prec_bits = 6;
        }
    }
    const int     prec_diff = 16 - prec_bits;
    // Diagonal entries, 2 and 5, are coded relative to 1.0. With a previous value of 65536, r is
    // 32768 - 32768 = 0, and a decoded 1 gives 1 * 2 + 65536 = 65538.
    const int32_t round     = (idx % 3) == 2 ? (1 << 16) : 0;
    const int32_t sub       = (idx % 3) == 2 ? (1 << prec_bits) : 0;
    const int32_t mx        = 1 << abs_bits;
    const int32_t r         = (prev[idx] >> prec_diff) - sub;
    // The upper bound is exclusive, so mx + 1 admits -mx to mx. The scaling multiplies because the
    // decoded value can be negative.
    h.gm[ref].params[idx]   = br.signed_subexp_with_ref(-mx, mx + 1, 3, r) * (1 << prec_diff) + round;
}

} // namespace detail

/* uncompressed_header() of a frame or frame-header unit with payload
 * `size` bytes, against the sequence header and the decoder's slots.
 * Syntax this encoder never writes (frame ids, decoder models, non-uniform
 * tiles, loop-filter deltas) stops the parse: false. */
inline bool parse_frame_header(const uint8_t *payload, size_t size, const SequenceHeader &sh, const DecoderState &st,
                               FrameHeader *h) {
    using namespace detail;
    BitReader br(payload, size);
    if (sh.frame_id_numbers_present_flag)
        return false;
    // A reduced still picture implies a shown key frame, so the fields that would say so are not
    // in the stream.
    const bool reduced = sh.reduced_still_picture_header;
    h->show_existing_frame = reduced ? 0 : br.f(1);
    // Repeating a stored frame codes just the slot index here. The type is taken from the slot,
    // and the sizes and other fields stay at their defaults.
    if (h->show_existing_frame) {
        h->frame_to_show_map_idx = br.f(3);
        h->frame_type            = st.slots[h->frame_to_show_map_idx].frame_type;
        h->bits                  = br.position();
        return !br.overrun();
    }
    h->frame_type = reduced ? 0 : br.f(2);
    // Types 0 (key) and 2 (intra-only) use no references; 1 is inter and 3 is a switch frame.
    const bool intra = h->frame_type == 0 || h->frame_type == 2;
    h->show_frame = reduced ? 1 : br.f(1);
    // For a shown frame the flag is implied: 1 unless it is a key frame.
    h->showable_frame = h->show_frame ? h->frame_type != 0 : br.f(1);
    // Switch frames, shown key frames and reduced still pictures are error resilient by rule, with
    // no bit; error_resilient_coded tells the two cases apart.
    if (reduced || h->frame_type == 3 || (h->frame_type == 0 && h->show_frame)) {
        h->error_resilient_mode = 1;
    } else {
        h->error_resilient_mode  = br.f(1);
        h->error_resilient_coded = true;
    }
    h->disable_cdf_update = br.f(1);
    h->allow_screen_content_tools =
        sh.seq_force_screen_content_tools == 2 ? br.f(1) : sh.seq_force_screen_content_tools;
    if (h->allow_screen_content_tools)
        h->force_integer_mv = sh.seq_force_integer_mv == 2 ? br.f(1) : sh.seq_force_integer_mv;
    // Applied after the read above, since the bit is in the stream for intra frames too and must
    // be consumed before being overridden.
    if (intra)
        h->force_integer_mv = 1;
    // A switch frame implies the override and codes no flag for it.
    h->frame_size_override_flag = h->frame_type == 3 ? 1 : reduced ? 0 : br.f(1);
    h->order_hint = sh.enable_order_hint ? br.f((int)sh.order_hint_bits_minus_1 + 1) : 0;
    h->primary_ref_frame = (intra || h->error_resilient_mode) ? 7 : br.f(3);
    const bool all_frames = h->frame_type == 3 || (h->frame_type == 0 && h->show_frame);
    if (all_frames) {
        h->refresh_frame_flags = 0xFF;
    } else {
        h->refresh_frame_flags = br.f(8);
        h->refresh_coded       = true;
    }
    // An error resilient frame repeats the order hint expected in each slot. A frame that is intra
    // and refreshes all eight slots skips the list.
    if ((!intra || h->refresh_frame_flags != 0xFF) && h->error_resilient_mode && sh.enable_order_hint) {
        h->ref_order_hint_coded = true;
        for (int i = 0; i < 8; ++i) h->ref_order_hint[i] = br.f((int)sh.order_hint_bits_minus_1 + 1);
    }
    if (intra) {
        frame_size(br, sh, *h);
        render_size(br, *h);
        // Intra block copy is possible only without superres scaling, so this test needs the
        // widths settled by frame_size().
        if (h->allow_screen_content_tools && h->upscaled_width == h->frame_width)
            h->allow_intrabc = br.f(1);
    } else {
        h->frame_refs_short_signaling = sh.enable_order_hint ? br.f(1) : 0;
        if (h->frame_refs_short_signaling)
            return false; // the encoder never sets it
        for (int i = 0; i < 7; ++i) h->ref_frame_idx[i] = br.f(3);
        // One flag per reference asks whether its size is reused, and the first 1 ends the list.
        // Error resilient frames, switch frames included, take the explicit path below.
        if (h->frame_size_override_flag && !h->error_resilient_mode) {
            for (int i = 0; i < 7; ++i) {
                if (br.f(1)) {
                    const RefSlot &ref = st.slots[h->ref_frame_idx[i]];
                    h->found_ref       = i;
                    h->upscaled_width  = ref.upscaled_width;
                    // The reference's upscaled width goes in here because superres_params() treats
                    // frame_width as the unscaled input; the reference's own coded width would be
                    // scaled twice.
                    h->frame_width     = h->upscaled_width;
                    h->frame_height    = ref.frame_height;
                    h->render_width    = ref.render_width;
                    h->render_height   = ref.render_height;
                    break;
                }
            }
            if (h->found_ref < 0) {
                frame_size(br, sh, *h);
                render_size(br, *h);
            } else {
                // A reused size brings the render size with it, so just the superres fields are
                // read for this frame.
                superres_params(br, sh, *h);
            }
        } else {
            frame_size(br, sh, *h);
            render_size(br, *h);
        }
        h->allow_high_precision_mv = h->force_integer_mv ? 0 : br.f(1);
        h->is_filter_switchable    = br.f(1);
        h->interpolation_filter    = h->is_filter_switchable ? 4 : br.f(2);
        h->is_motion_mode_switchable = br.f(1);
        h->use_ref_frame_mvs = (h->error_resilient_mode || !sh.enable_ref_frame_mvs) ? 0 : br.f(1);
    }
    h->disable_frame_end_update_cdf = (reduced || h->disable_cdf_update) ? 1 : br.f(1);
    tile_info(br, sh, *h);
    // tile_info() has no return value, so its early stop is detected through the flag.
    if (!h->tile_info.uniform_tile_spacing_flag)
        return false;
    // quantization_params()
    h->base_q_idx   = br.f(8);
    h->delta_q_y_dc = read_delta_q(br);
    h->diff_uv_delta = sh.separate_uv_delta_q ? br.f(1) : 0;
    h->delta_q_u_dc  = read_delta_q(br);
    h->delta_q_u_ac  = read_delta_q(br);
    if (h->diff_uv_delta) {
        h->delta_q_v_dc = read_delta_q(br);
        h->delta_q_v_ac = read_delta_q(br);
    } else {
        // Without separate deltas V shares the values of U.
        h->delta_q_v_dc = h->delta_q_u_dc;
        h->delta_q_v_ac = h->delta_q_u_ac;
    }
    h->using_qmatrix = br.f(1);
    if (h->using_qmatrix) {
        h->qm_y = br.f(4);
        h->qm_u = br.f(4);
        h->qm_v = sh.separate_uv_delta_q ? br.f(4) : h->qm_u;
    }
    // segmentation_params()
    static const int kBits[8] = {8, 6, 6, 6, 6, 3, 0, 0};
    // Which of the eight segment features carry a sign bit on top of their kBits width. The last
    // two have width 0 and no sign, so f(0) consumes nothing and they act as plain flags.
    static const int kSigned[8] = {1, 1, 1, 1, 1, 0, 0, 0};
    h->segmentation_enabled = br.f(1);
    if (h->segmentation_enabled) {
        // With no primary reference there is nothing to inherit, so both updates are implied.
        if (h->primary_ref_frame == 7) {
            h->segmentation_update_map = 1;
            h->segmentation_update_data = 1;
        } else {
            h->segmentation_update_map = br.f(1);
            if (h->segmentation_update_map)
                h->segmentation_temporal_update = br.f(1);
            h->segmentation_update_data = br.f(1);
        }
        if (h->segmentation_update_data)
            for (int i = 0; i < 8; ++i)
                for (int j = 0; j < 8; ++j) {
                    h->feature_enabled[i][j] = br.f(1);
                    if (h->feature_enabled[i][j])
                        h->feature_value[i][j] = kSigned[j] ? br.su(1 + kBits[j]) : (int32_t)br.f(kBits[j]);
                }
    }
    // delta_q_params(), delta_lf_params()
    if (h->base_q_idx > 0)
        h->delta_q_present = br.f(1);
    if (h->delta_q_present)
        h->delta_q_res = br.f(2);
    // Loop filter deltas depend on quantizer deltas being present and are absent with intra block
    // copy.
    if (h->delta_q_present && !h->allow_intrabc)
        h->delta_lf_present = br.f(1);
    if (h->delta_lf_present) {
        h->delta_lf_res   = br.f(2);
        h->delta_lf_multi = br.f(1);
    }
    // Lossless when every segment's quantizer is 0 with no DC or chroma deltas.
    bool lossless_all = true;
    // Feature 0 is a quantizer offset, clamped to 0..255: a base of 20 with an offset of -30
    // counts as 0. One segment that is not lossless makes the whole frame not lossless.
    for (int seg = 0; seg < 8; ++seg) {
        int32_t q = (int32_t)h->base_q_idx;
        if (h->segmentation_enabled && h->feature_enabled[seg][0])
            q = std::min(255, std::max(0, q + h->feature_value[seg][0]));
        lossless_all &= q == 0 && !h->delta_q_y_dc && !h->delta_q_u_ac && !h->delta_q_u_dc && !h->delta_q_v_ac &&
                        !h->delta_q_v_dc;
    }
    h->coded_lossless = lossless_all;
    // With superres the frame can be coded losslessly yet still be scaled, so restoration fields
    // remain possible.
    h->all_lossless   = h->coded_lossless && h->frame_width == h->upscaled_width;
    // loop_filter_params()
    if (!h->coded_lossless && !h->allow_intrabc) {
        h->loop_filter_level[0] = br.f(6);
        h->loop_filter_level[1] = br.f(6);
        // Levels 2 and 3 are coded only if one of the first two is nonzero.
        if (h->loop_filter_level[0] || h->loop_filter_level[1]) {
            h->loop_filter_level[2] = br.f(6);
            h->loop_filter_level[3] = br.f(6);
        }
        h->loop_filter_sharpness     = br.f(3);
        h->loop_filter_delta_enabled = br.f(1);
        // The delta values would follow here; going on without parsing them would misread every
        // later field.
        if (h->loop_filter_delta_enabled)
            return false;
    }
    // cdef_params()
    if (!h->coded_lossless && !h->allow_intrabc && sh.enable_cdef) {
        h->cdef_damping_minus_3 = br.f(2);
        h->cdef_bits            = br.f(2);
        // cdef_bits is at most 3, so one to eight pairs are read and the arrays suffice.
        for (uint32_t i = 0; i < (1u << h->cdef_bits); ++i) {
            h->cdef_y_strength[i]  = br.f(6);
            h->cdef_uv_strength[i] = br.f(6);
        }
    }
    // lr_params()
    if (!h->all_lossless && !h->allow_intrabc && sh.enable_restoration) {
        static const uint32_t kRemap[4] = {0, 3, 1, 2}; // RESTORE_NONE, SWITCHABLE, WIENER, SGRPROJ
        bool                  uses_chroma = false;
        for (int i = 0; i < 3; ++i) {
            // The coded order differs from the stored numbering: a coded 1 is stored as 3, a coded
            // 2 as 1 and a coded 3 as 2.
            h->lr_type[i] = kRemap[br.f(2)];
            h->uses_lr |= h->lr_type[i] != 0;
            uses_chroma |= i > 0 && h->lr_type[i] != 0;
        }
        if (h->uses_lr) {
            if (sh.use_128x128_superblock) {
                // With 128x128 superblocks the unit is 128 or 256. Otherwise one or two bits
                // choose 64, 128 or 256.
                h->lr_unit_shift = br.f(1) + 1;
            } else {
                h->lr_unit_shift = br.f(1);
                if (h->lr_unit_shift)
                    h->lr_unit_shift += br.f(1);
            }
            h->loop_restoration_size[0] = 64u << h->lr_unit_shift;
            // Chroma units can be halved only for 4:2:0 content in which a chroma plane uses
            // restoration; otherwise no bit is present.
            h->lr_uv_shift = (sh.subsampling_x && sh.subsampling_y && uses_chroma) ? br.f(1) : 0;
            h->loop_restoration_size[1] = h->loop_restoration_size[2] = h->loop_restoration_size[0] >> h->lr_uv_shift;
        }
    }
    // The flag is absent for a lossless frame.
    h->tx_mode_select   = h->coded_lossless ? 0 : br.f(1);
    h->reference_select = intra ? 0 : br.f(1);
    // skip_mode_params()
    if (!intra && h->reference_select && sh.enable_order_hint) {
        // Looks for the nearest reference before the frame and the nearest after it. For a frame
        // hint of 10 and reference hints 8, 6, 12, 16, it settles on 8 and 12. References with the
        // same hint as the frame count for neither side.
        int      forward = -1, backward = -1, second = -1;
        uint32_t forward_hint = 0, backward_hint = 0, second_hint = 0;
        for (int i = 0; i < 7; ++i) {
            const uint32_t ref_hint = st.slots[h->ref_frame_idx[i]].order_hint;
            if (relative_dist(sh, ref_hint, h->order_hint) < 0) {
                // The strict comparison keeps the lowest index among references with equal hints.
                if (forward < 0 || relative_dist(sh, ref_hint, forward_hint) > 0) {
                    forward      = i;
                    forward_hint = ref_hint;
                }
            } else if (relative_dist(sh, ref_hint, h->order_hint) > 0) {
                if (backward < 0 || relative_dist(sh, ref_hint, backward_hint) < 0) {
                    backward      = i;
                    backward_hint = ref_hint;
                }
            }
        }
        if (forward >= 0 && backward >= 0) {
            h->skip_mode_allowed  = 1;
            // Stored in ascending order and one higher than the ref_frame_idx position, since
            // references are numbered from 1.
            h->skip_mode_frame[0] = 1 + std::min(forward, backward);
            h->skip_mode_frame[1] = 1 + std::max(forward, backward);
        } else if (forward >= 0) {
            // With nothing after the frame, the second reference is the nearest one strictly older
            // than the first. Hints 8, 8, 6 for a frame at 10 give references 1 and 3, not 1 and
            // 2. If none is older, skip mode is not allowed and its bit is absent.
            for (int i = 0; i < 7; ++i) {
                const uint32_t ref_hint = st.slots[h->ref_frame_idx[i]].order_hint;
                if (relative_dist(sh, ref_hint, forward_hint) < 0 &&
                    (second < 0 || relative_dist(sh, ref_hint, second_hint) > 0)) {
                    second      = i;
                    second_hint = ref_hint;
                }
            }
            h->skip_mode_allowed = second >= 0;
            if (second >= 0) {
                h->skip_mode_frame[0] = 1 + std::min(forward, second);
                h->skip_mode_frame[1] = 1 + std::max(forward, second);
            }
        }
    }
    h->skip_mode_present   = h->skip_mode_allowed ? br.f(1) : 0;
    h->allow_warped_motion = (intra || h->error_resilient_mode || !sh.enable_warped_motion) ? 0 : br.f(1);
    h->reduced_tx_set      = br.f(1);
    // global_motion_params()
    if (!intra) {
        for (int ref = 1; ref <= 7; ++ref) {
            static const int32_t kDefault[6] = {0, 0, 1 << 16, 0, 0, 1 << 16};
            // Predictions come from the parameters stored with the primary reference for the same
            // reference number, or from the identity when there is no primary reference.
            const int32_t       *prev =
                h->primary_ref_frame == 7 ? kDefault : st.slots[h->ref_frame_idx[h->primary_ref_frame]].gm_params[ref];
            GlobalMotion &gm = h->gm[ref];
            // The type is a prefix code: 0 is identity, 11 rotzoom, 101 translation and 100
            // affine.
            if (br.f(1)) {
                if (br.f(1))
                    gm.type = 2;
                else
                    gm.type = br.f(1) ? 1 : 3;
            }
            if (gm.type >= 2) {
                // The matrix entries come before the translation in the stream, so this block
                // cannot trade places with the one for entries 0 and 1.
                global_param(br, *h, prev, gm.type, ref, 2);
                global_param(br, *h, prev, gm.type, ref, 3);
                if (gm.type == 3) {
                    global_param(br, *h, prev, gm.type, ref, 4);
                    global_param(br, *h, prev, gm.type, ref, 5);
                } else {
                    // A rotation with zoom has two free matrix entries; the other two follow from
                    // them and are not coded.
                    gm.params[4] = -gm.params[3];
                    gm.params[5] = gm.params[2];
                }
            }
            if (gm.type >= 1) {
                global_param(br, *h, prev, gm.type, ref, 0);
                global_param(br, *h, prev, gm.type, ref, 1);
            }
        }
    }
    // film_grain_params()
    FilmGrain &fg = h->film_grain;
    if (sh.film_grain_params_present && (h->show_frame || h->showable_frame)) {
        fg.apply_grain = br.f(1);
        if (fg.apply_grain) {
            fg.grain_seed   = br.f(16);
            // Only inter frames of type 1 may reuse stored grain parameters; the other types imply
            // an update.
            fg.update_grain = h->frame_type == 1 ? br.f(1) : 1;
            if (!fg.update_grain) {
                // Just the slot index is recorded. RefSlot holds no grain parameters, so the other
                // fields stay at their defaults, except the seed and flags read above.
                fg.film_grain_params_ref_idx = br.f(3);
            } else {
                fg.num_y_points = br.f(4);
                for (uint32_t i = 0; i < fg.num_y_points && i < 16; ++i) {
                    fg.point_y_value[i]   = br.f(8);
                    fg.point_y_scaling[i] = br.f(8);
                }
                fg.chroma_scaling_from_luma = sh.mono_chrome ? 0 : br.f(1);
                if (!(sh.mono_chrome || fg.chroma_scaling_from_luma ||
                      (sh.subsampling_x == 1 && sh.subsampling_y == 1 && fg.num_y_points == 0))) {
                    // Reached when chroma has its own scaling points: not for monochrome, not when
                    // scaling is taken from luma, and not for 4:2:0 without luma points.
                    fg.num_cb_points = br.f(4);
                    for (uint32_t i = 0; i < fg.num_cb_points && i < 16; ++i) {
                        fg.point_cb_value[i]   = br.f(8);
                        fg.point_cb_scaling[i] = br.f(8);
                    }
                    fg.num_cr_points = br.f(4);
                    for (uint32_t i = 0; i < fg.num_cr_points && i < 16; ++i) {
                        fg.point_cr_value[i]   = br.f(8);
                        fg.point_cr_scaling[i] = br.f(8);
                    }
                }
                fg.grain_scaling_minus_8 = br.f(2);
                fg.ar_coeff_lag          = br.f(2);
                const uint32_t num_pos_luma   = 2 * fg.ar_coeff_lag * (fg.ar_coeff_lag + 1);
                uint32_t       num_pos_chroma = num_pos_luma;
                if (fg.num_y_points) {
                    // When luma has grain, chroma gets one extra coefficient. A lag of 2 gives 12
                    // for luma and 13 for chroma, but 12 for chroma when there are no luma points.
                    num_pos_chroma = num_pos_luma + 1;
                    // Coefficients are stored with a bias of 128, so the byte range 0..255 maps to
                    // -128..127.
                    for (uint32_t i = 0; i < num_pos_luma; ++i) fg.ar_coeffs_y[i] = (int32_t)br.f(8) - 128;
                }
                if (fg.chroma_scaling_from_luma || fg.num_cb_points)
                    for (uint32_t i = 0; i < num_pos_chroma; ++i) fg.ar_coeffs_cb[i] = (int32_t)br.f(8) - 128;
                if (fg.chroma_scaling_from_luma || fg.num_cr_points)
                    for (uint32_t i = 0; i < num_pos_chroma; ++i) fg.ar_coeffs_cr[i] = (int32_t)br.f(8) - 128;
                fg.ar_coeff_shift_minus_6 = br.f(2);
                fg.grain_scale_shift      = br.f(2);
                // The multipliers depend on coded points alone; chroma scaled from luma has
                // coefficients but no multipliers.
                if (fg.num_cb_points) {
                    fg.cb_mult      = br.f(8);
                    fg.cb_luma_mult = br.f(8);
                    fg.cb_offset    = br.f(9);
                }
                if (fg.num_cr_points) {
                    fg.cr_mult      = br.f(8);
                    fg.cr_luma_mult = br.f(8);
                    fg.cr_offset    = br.f(9);
                }
                fg.overlap_flag             = br.f(1);
                fg.clip_to_restricted_range = br.f(1);
            }
        }
    }
    // A bit position, not necessarily on a byte boundary.
    h->bits = br.position();
    return !br.overrun();
}

/* The decoder's slot update after a frame: the refreshed slots take its
 * type, order hint, sizes and global motion. */
inline void update_slots(DecoderState &st, const FrameHeader &h) {
    // Showing a stored key frame refreshes every slot with it, so all eight become copies; showing
    // another type changes nothing. The source slot is skipped in the copy because it already
    // holds the data.
    if (h.show_existing_frame) {
        if (st.slots[h.frame_to_show_map_idx].frame_type == 0)
            for (int i = 0; i < 8; ++i)
                if (i != (int)h.frame_to_show_map_idx)
                    st.slots[i] = st.slots[h.frame_to_show_map_idx];
        return;
    }
    // Bit i of the mask stands for slot i: a mask of 0x05 replaces slots 0 and 2. All replaced
    // slots receive identical contents, and a mask of 0 leaves the state untouched.
    for (int i = 0; i < 8; ++i)
        if (h.refresh_frame_flags & (1 << i)) {
            RefSlot &s       = st.slots[i];
            s.valid          = true;
            s.frame_type     = h.frame_type;
            s.order_hint     = h.order_hint;
            s.upscaled_width = h.upscaled_width;
            s.frame_width    = h.frame_width;
            s.frame_height   = h.frame_height;
            s.render_width   = h.render_width;
            s.render_height  = h.render_height;
            // Entries are stored by reference number, matching the lookup when a later frame names
            // this slot as its primary reference.
            for (int r = 0; r < 8; ++r)
                for (int k = 0; k < 6; ++k) s.gm_params[r][k] = h.gm[r].params[k];
        }
}

} // namespace av1_parse

#endif
