/*
 * The uncompressed frame header of a picture: its record under the AV1
 * names (kept in the parent picture control set), the writer of
 * uncompressed_header() with its sub-syntaxes and the tile information, and
 * the frame unit that carries the header and the picture's tile group.
 */
#ifndef RYX_FRAME_HEADER_H
#define RYX_FRAME_HEADER_H

#include <stdint.h>

#include "entropy/bitstream_writer.h"
#include "filters/film_grain.h"
#include "common/tile_layout.h"

#ifdef __cplusplus
extern "C" {
#endif

struct SequenceControlSet;
struct PictureParentControlSet;
struct PictureControlSet;
struct Bitstream;

enum { KEY_FRAME = 0, INTER_FRAME = 1, INTRA_ONLY_FRAME = 2, S_FRAME = 3 };
#define PRIMARY_REF_NONE 7
#define SWITCHABLE_FILTER 4 /* interpolation_filter chosen per block */
enum { ONLY_4X4 = 0, TX_MODE_LARGEST = 1, TX_MODE_SELECT = 2 };
enum { SINGLE_REFERENCE = 0, REFERENCE_MODE_SELECT = 2 };
#define FH_REF_FRAMES 8 /* reference slots */
#define FH_REFS_PER_FRAME 7 /* LAST .. ALTREF */
#define FH_CDEF_STRENGTHS 16
#define FH_MAX_TILES (MAX_TILE_ROWS * MAX_TILE_COLS)

typedef struct QuantizationParams {
    uint8_t base_q_idx;
    int8_t  delta_q_y_dc;
    int8_t  delta_q_u_dc;
    int8_t  delta_q_u_ac;
    int8_t  delta_q_v_dc; /* equal to the U deltas without separate_uv_delta_q */
    int8_t  delta_q_v_ac;
    uint8_t using_qmatrix;
    uint8_t qm_y;
    uint8_t qm_u;
    uint8_t qm_v;
} QuantizationParams;

typedef struct DeltaParams {
    uint8_t delta_q_present;
    uint8_t delta_q_res; /* 1, 2, 4 or 8 */
    uint8_t delta_lf_present; /* not supported: written as 0 */
    uint8_t delta_lf_res;
    uint8_t delta_lf_multi;
} DeltaParams;

typedef struct FrameLoopFilterParams {
    int32_t loop_filter_level[4]; /* Y vertical, Y horizontal, U, V */
    int32_t loop_filter_sharpness;
    uint8_t loop_filter_delta_enabled; /* not supported: written as 0 */
} FrameLoopFilterParams;

typedef struct FrameCdefParams {
    uint8_t cdef_damping; /* 3..6 */
    uint8_t cdef_bits;
    uint8_t cdef_y_strength[FH_CDEF_STRENGTHS]; /* primary x 4 + secondary */
    uint8_t cdef_uv_strength[FH_CDEF_STRENGTHS];
    int32_t nb_cdef_strengths; /* the search makes it 1 << cdef_bits */
} FrameCdefParams;

typedef struct FrameHeader {
    int32_t  frame_type;
    uint8_t  show_frame;
    uint8_t  showable_frame;
    uint8_t  error_resilient_mode;
    uint8_t  disable_cdf_update;
    uint8_t  allow_screen_content_tools;
    uint8_t  force_integer_mv;
    uint8_t  frame_to_show_map_idx;
    uint32_t current_frame_id;
    uint32_t order_hint;
    uint8_t  primary_ref_frame; /* PRIMARY_REF_NONE: none */
    uint8_t  refresh_frame_flags;
    uint8_t  ref_frame_idx[FH_REFS_PER_FRAME]; /* slot of LAST .. ALTREF */
    int32_t  ref_order_hint[FH_REF_FRAMES]; /* picture number in each slot, -1 empty */
    int32_t  frame_refs_short_signaling; /* never set */
    uint8_t  render_and_frame_size_different;
    uint8_t  allow_intrabc;
    uint8_t  allow_high_precision_mv;
    int32_t  interpolation_filter;
    uint8_t  is_motion_mode_switchable;
    uint8_t  use_ref_frame_mvs;
    int32_t  refresh_frame_context; /* 0: the frame-end update is off */
    QuantizationParams    quantization_params;
    DeltaParams           delta_params;
    uint8_t               coded_lossless;
    uint8_t               all_lossless;
    FrameLoopFilterParams loop_filter_params;
    FrameCdefParams       cdef_params;
    int32_t               tx_mode;
    int32_t               reference_mode;
    int32_t               skip_mode_allowed;
    int32_t               skip_mode_flag;
    uint8_t               allow_warped_motion;
    uint8_t               reduced_tx_set;
    /* Set when the picture must not update the CDFs at the frame end. */
    uint8_t disable_frame_end_update;
    /* What the writer leaves behind: whether the picture refreshes slots,
     * the lowest slot it refreshes at the slot table's current position
     * (-1: none), and the running per-tile quantizer indices and delta
     * loop-filter values that the tile writer starts from. */
    uint8_t refreshes_slots;
    int8_t  slot_table[FH_REF_FRAMES];
    uint8_t slot_table_pos;
    int16_t prev_qindex[FH_MAX_TILES];
    int8_t  prev_delta_lf[4];
} FrameHeader;

/* The starting record of a picture: no primary reference, the frame-end
 * CDF update on (refresh_frame_context 1), no slot recorded. */
void ryx_frame_header_defaults(FrameHeader *fh);
struct PictureControlSet;
/* The quantizer the picture is coded with, into its frame header: base
 * qindex, the chroma deltas and the quantizer-matrix levels. No luma DC
 * delta: the encoder's quantizers apply none. */
void ryx_frame_header_set_quantizer(struct PictureControlSet *pcs);
/* The deblocking levels and CDEF strengths the reconstruction was filtered
 * with, into the frame header (no levels when deblocking did not run). */
void ryx_frame_header_set_filters(struct PictureParentControlSet *ppcs);

/* 1 when every coded film-grain field and table is equal, else 0. */
int ryx_aom_film_grain_params_equal(const FilmGrainParams *a, const FilmGrainParams *b);

/* Writes uncompressed_header() at dst (with trailing bits when asked);
 * returns the bytes written. */
uint32_t write_frame_header_obu_payload(struct SequenceControlSet *scs, struct PictureParentControlSet *ppcs,
                                        uint8_t *dst, int show_existing_frame, int trailing_bits);
void write_uncompressed_frame_header(struct SequenceControlSet *scs, struct PictureParentControlSet *ppcs,
                                     WriteBitBuffer *wb, int show_existing_frame);
void wb_write_frame_size(const struct SequenceControlSet *scs, const struct PictureParentControlSet *ppcs,
                         int frame_size_override_flag, WriteBitBuffer *wb);
void wb_write_frame_size_with_refs(const struct SequenceControlSet *scs, const struct PictureParentControlSet *ppcs,
                                   WriteBitBuffer *wb);
void wb_write_superres_params(const struct SequenceControlSet *scs, const struct PictureParentControlSet *ppcs,
                              WriteBitBuffer *wb);
void wb_write_render_size(const struct PictureParentControlSet *ppcs, WriteBitBuffer *wb);
void wb_write_delta_q(WriteBitBuffer *wb, int delta_q);
void wb_write_quantization_params(const struct SequenceControlSet *scs, const struct PictureParentControlSet *ppcs,
                                  WriteBitBuffer *wb);
void wb_write_segmentation_params(struct PictureParentControlSet *ppcs, WriteBitBuffer *wb);
void wb_write_loop_filter_params(const struct PictureParentControlSet *ppcs, WriteBitBuffer *wb);
void wb_write_cdef_params(const struct PictureParentControlSet *ppcs, WriteBitBuffer *wb);
void wb_write_restoration_params(const struct SequenceControlSet *scs, const struct PictureParentControlSet *ppcs,
                                 WriteBitBuffer *wb);
void wb_write_global_motion_params(const struct PictureParentControlSet *ppcs, WriteBitBuffer *wb);
void wb_write_film_grain_params(const struct SequenceControlSet *scs, struct PictureParentControlSet *ppcs,
                                WriteBitBuffer *wb);

/* tile_info(): the spacing and, with several tiles, the context tile and
 * tile_size_bytes_minus_1 (stored in the child picture control set) from the
 * byte counts of the finished tiles. */
void wb_write_tile_info(struct PictureParentControlSet *ppcs, WriteBitBuffer *wb);
void wb_write_uniform_tile_spacing(const TilesInfo *tiles, WriteBitBuffer *wb);

/* The frame unit (type 6: header, tile group) or, for a picture shown again,
 * the frame-header unit (type 3). 0; 0x80001000 when a tile failed, the
 * payload exceeds 2^28 - 1 bytes or the unit cannot grow, with nothing
 * written and the write position unchanged. */
int32_t ryx_aom_write_frame_obu(struct Bitstream *bitstream, struct SequenceControlSet *scs,
                                struct PictureControlSet *pcs, uint8_t show_existing_frame);

#ifdef __cplusplus
}
#endif

#endif
