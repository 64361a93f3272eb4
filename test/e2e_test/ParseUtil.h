/* Sequence-header parser over the packets of the encoder under test, and
 * the bit reader it works with. */
#ifndef RYX_E2E_PARSE_UTIL_H
#define RYX_E2E_PARSE_UTIL_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ryx_av1_e2e_tools {

/* Statistics of a decoded stream: the sequence header's fields and per-frame facts. */
struct StreamInfo {
    std::vector<uint32_t> frame_type_list;
    uint32_t profile          = 0;
    uint32_t format           = 0;
    uint32_t bit_depth        = 0;
    uint32_t sb_size          = 0;
    bool     still_picture    = false;
    uint32_t force_integer_mv = 0;
    uint32_t enable_filter_intra = 0, enable_intra_edge_filter = 0, enable_masked_compound = 0,
             enable_dual_filter = 0, enable_jnt_comp = 0, enable_ref_frame_mvs = 0, enable_warped_motion = 0,
             enable_cdef = 0, enable_restoration = 0, enable_superres = 0;
    uint32_t tile_rows            = 0;
    uint32_t tile_cols            = 0;
    uint32_t min_block_size       = 128;
    uint32_t has_non_square_block = 0;
    int16_t  max_qindex           = 0;
    int16_t  min_qindex           = 255;
    int32_t  max_intra_period     = -1;
    uint32_t average_frame_bits   = 0;
    uint32_t max_frame_width      = 0; /* from the sequence header */
    uint32_t max_frame_height     = 0;
};

enum : uint32_t {
    PARSE_OK              = 0,
    PARSE_NULL_INPUT      = 0x80001005u,
    PARSE_NO_SEQ_HEADER   = 0x80001001u,
    PARSE_BAD_SYNTAX      = 0x4000100Cu,
    PARSE_BAD_STILL_FLAGS = 0x40001000u,
};

enum ObuType : uint32_t {
    OBU_SEQUENCE_HEADER = 1,
    OBU_TEMPORAL_DELIMITER = 2,
    OBU_FRAME_HEADER = 3,
    OBU_TILE_GROUP = 4,
    OBU_METADATA = 5,
    OBU_FRAME = 6,
    OBU_REDUNDANT_FRAME_HEADER = 7,
    OBU_PADDING = 15,
};

/* Most-significant-bit-first reader over [data, data + size). Reads past
 * the end yield zeros and set `overrun`; nothing outside is touched. */
class BitReader {
  public:
    void     init(const uint8_t *data, size_t size);
    uint32_t read_bits(int n);
    uint32_t read_le(int n);
    uint64_t read_leb128(int *bytes);
    uint32_t read_ns(uint32_t n);
    int32_t  read_su(int n);
    uint32_t read_uvlc();
    const uint8_t *byte_position() const { return data_ + (pos_ >> 3); }
    size_t   bits_read() const { return pos_; }
    bool     overrun() const { return overrun_; }

  private:
    const uint8_t *data_ = nullptr;
    size_t         size_ = 0, pos_ = 0;
    bool           overrun_ = false;
};

struct ObuHeader {
    uint32_t header_size = 0, type = 0, extension_flag = 0, has_size_field = 0, temporal_id = 0, spatial_id = 0;
    uint64_t payload_size = 0;
};

struct SequenceHeaderRecord {
    uint32_t seq_profile = 0, still_picture = 0, reduced_still_picture_header = 0;
    uint32_t timing_info_present_flag = 0, decoder_model_info_present_flag = 0;
    uint32_t num_units_in_display_tick = 0, time_scale = 0, equal_picture_interval = 0, num_ticks_per_picture = 0;
    uint32_t buffer_delay_length_minus_1 = 0;
    uint32_t initial_display_delay_present_flag = 0, operating_points_cnt = 1;
    uint32_t operating_point_idc[32] = {}, seq_level_idx[32] = {}, seq_tier[32] = {};
    uint32_t decoder_model_present_for_this_op[32] = {}, initial_display_delay[32] = {};
    uint32_t max_frame_width = 0, max_frame_height = 0;
    uint32_t frame_id_numbers_present_flag = 0;
    uint32_t sb_block_size = 12; /* BLOCK_64X64 or BLOCK_128X128 */
    uint32_t enable_filter_intra = 0, enable_intra_edge_filter = 0, enable_interintra_compound = 0,
             enable_masked_compound = 0, enable_warped_motion = 0, enable_dual_filter = 0, enable_order_hint = 0,
             enable_jnt_comp = 0, enable_ref_frame_mvs = 0;
    uint32_t seq_force_screen_content_tools = 2, seq_force_integer_mv = 2, order_hint_bits = 0;
    uint32_t enable_superres = 0, enable_cdef = 0, enable_restoration = 0;
    uint32_t bit_depth = 8, mono_chrome = 0, color_primaries = 2, transfer_characteristics = 2,
             matrix_coefficients = 2, color_range = 0, subsampling_x = 1, subsampling_y = 1,
             chroma_sample_position = 0, separate_uv_delta_q = 0;
    uint32_t film_grain_params_present = 0;
};

/* Reads one OBU header at data; PARSE_BAD_SYNTAX for a failed check or a
 * unit larger than the bytes left. */
uint32_t read_obu_header(const uint8_t *data, size_t size, ObuHeader *obu);
uint32_t parse_sequence_header(BitReader &br, SequenceHeaderRecord *seq);
/* Walks the OBUs of a packet up to the first sequence header. */
uint32_t walk_obus(const uint8_t *data, size_t size, SequenceHeaderRecord *seq);

class SequenceHeaderParser {
  public:
    virtual ~SequenceHeaderParser() = default;
    void     parse(const uint8_t *data, uint32_t size, StreamInfo *info);
    uint32_t profile() const { return profile_; }
    uint32_t sb_size() const { return sb_size_; }

  private:
    uint32_t profile_ = 0, sb_size_ = 0;
};

} // namespace ryx_av1_e2e_tools

#endif
