/* Public interface of the RYX-AV1 encoder library: the configuration record,
 * the buffer headers that carry pictures and packets, and the exported calls. */
#ifndef RYX_AV1_ENC_H
#define RYX_AV1_ENC_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "RyxAv1ErrorCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RYX_AV1_VERSION_MAJOR 1
#define RYX_AV1_VERSION_MINOR 0
#define RYX_AV1_VERSION_PATCH 0

/* Flag bits of UdBufferHeader.flags. A packet with any bit above bit 3 set is
 * an error packet whose flags hold the error code. */
#define RYX_BUFFERFLAG_EOS 0x00000001u        /* end of stream */
#define RYX_BUFFERFLAG_SHOW_EXT 0x00000002u   /* show-existing-frame packet */
#define RYX_BUFFERFLAG_HAS_TD 0x00000004u     /* starts with a temporal delimiter */
#define RYX_BUFFERFLAG_IS_ALT_REF 0x00000008u /* alternate reference picture */

struct EncHandle;
struct FilmGrainParams;
struct RyxMetadataArray;

/* The record an application holds for one encoder. */
typedef struct UdComponentHandle {
    uint32_t          size;       /* sizeof(UdComponentHandle) */
    struct EncHandle *enc_handle; /* the encoder instance; null once destroyed */
    void             *app_data;   /* the application's; never touched by the library */
} UdComponentHandle;

/* Carries pictures in, and packets, reconstructed pictures and the stream
 * header out. */
typedef struct UdBufferHeader {
    uint32_t                 size; /* sizeof(UdBufferHeader) */
    uint8_t                 *p_buffer;
    uint32_t                 n_filled_len;
    uint32_t                 allocated_size;
    void                    *private_data; /* first PrivateDataNode, or null */
    void                    *wrapper;      /* library-owned headers: their pool wrapper */
    uint32_t                 encode_time_ms;
    int64_t                  dts;
    int64_t                  pts;
    uint8_t                  temporal_layer;
    uint32_t                 qp;
    uint32_t                 avg_qp;
    uint32_t                 pic_type; /* input: 255 encoder decides, 3 key frame */
    uint64_t                 sse[3];   /* luma, Cr, Cb (with enable_stat_report) */
    uint32_t                 flags;
    double                   ssim[3]; /* luma, Cr, Cb (with enable_stat_report) */
    struct RyxMetadataArray *metadata;
} UdBufferHeader;

/* What an input header's p_buffer points to. Strides are in samples; samples
 * are 8-bit, or 16-bit above 8-bit coding. */
typedef struct UdInputPicture {
    uint8_t *plane_y;
    uint8_t *plane_cb;
    uint8_t *plane_cr;
    uint32_t stride_y;
    uint32_t stride_cr;
    uint32_t stride_cb;
} UdInputPicture;

typedef enum PrivDataType {
    APP_PRIVATE_DATA        = 0, /* passed through by pointer */
    REF_FRAME_SCALING_EVENT = 1,
    ROI_MAP_EVENT           = 2,
    RES_CHANGE_EVENT        = 3, /* 4 x u16: width, height, bottom pad, right pad */
    RATE_CHANGE_EVENT       = 4, /* 2 x u32: quantizer, target bit rate */
    PRIVATE_DATA_TYPES
} PrivDataType;

/* One node of an input picture's private-data list. */
typedef struct PrivateDataNode {
    uint32_t                type; /* PrivDataType */
    void                   *data;
    uint32_t                size; /* bytes of data */
    struct PrivateDataNode *next;
} PrivateDataNode;

/* A byte range: the first-pass statistics handed back for the final pass,
 * and the result of ryx_av1_enc_get_stream_info. */
typedef struct RyxAv1StatsBuffer {
    void    *data;
    uint64_t size;
} RyxAv1StatsBuffer;

/* Information ids of ryx_av1_enc_get_stream_info. */
#define RYX_AV1_STREAM_INFO_FIRST_PASS_STATS 1u

/* Chromaticity pair, big-endian, units of 1/65536. */
typedef struct RyxAv1ChromaPoint {
    uint16_t x;
    uint16_t y;
} RyxAv1ChromaPoint;

/* Mastering-display colour volume, big-endian, written unchanged into the
 * metadata unit. */
typedef struct MasteringDisplayInfo {
    RyxAv1ChromaPoint r;
    RyxAv1ChromaPoint g;
    RyxAv1ChromaPoint b;
    RyxAv1ChromaPoint white_point;
    uint32_t          max_luma; /* units of 1/256 cd/m2 */
    uint32_t          min_luma; /* units of 1/16384 cd/m2 */
} MasteringDisplayInfo;

/* Content light level, big-endian. */
typedef struct ContentLightLevel {
    uint16_t max_cll;
    uint16_t max_fall;
} ContentLightLevel;

/* Scaling events of resize mode 4; the three lists have event_count entries
 * each and are allocated with malloc. */
typedef struct FrameResizeEvents {
    uint32_t  event_count;
    uint64_t *start_frame_nums;
    uint32_t *resize_kf_denoms;
    uint32_t *resize_denoms;
} FrameResizeEvents;

#define RYX_AV1_CONFIG_RESERVED_BYTES 64

/* The encoder configuration. Field order and widths are part of the ABI. */
typedef struct UdRyxAv1EncConfiguration {
    int8_t               enc_mode;
    int32_t              intra_period_length;
    uint32_t             intra_refresh_type;
    uint32_t             hierarchical_levels;
    uint8_t              pred_structure;
    uint32_t             source_width;
    uint32_t             source_height;
    uint32_t             forced_max_frame_width;
    uint32_t             forced_max_frame_height;
    uint32_t             frame_rate_numerator;
    uint32_t             frame_rate_denominator;
    uint32_t             encoder_bit_depth;
    uint32_t             encoder_color_format;
    uint32_t             profile;
    uint32_t             tier;
    uint32_t             level;
    uint32_t             color_primaries;
    uint32_t             transfer_characteristics;
    uint32_t             matrix_coefficients;
    uint32_t             color_range;
    MasteringDisplayInfo mastering_display;
    ContentLightLevel    content_light_level;
    uint32_t             chroma_sample_position;
    uint8_t              rate_control_mode;
    uint32_t             qp;
    bool                 use_qp_file;
    uint32_t             target_bit_rate;
    uint32_t             max_bit_rate;
    uint32_t             max_qp_allowed;
    uint32_t             min_qp_allowed;
    uint32_t             minsection_pct;
    uint32_t             maxsection_pct;
    uint32_t             undershoot_pct;
    uint32_t             overshoot_pct;
    uint32_t             mbr_overshoot_pct;
    int64_t              buf_initial_sz;
    int64_t              buf_optimal_sz;
    int64_t              buf_sz;
    RyxAv1StatsBuffer    rc_stats_buffer;
    int32_t              pass;
    uint8_t              use_fixed_qindex_offsets;
    int32_t              qindex_offsets[6];
    int32_t              key_frame_chroma_qindex_offset;
    int32_t              key_frame_qindex_offset;
    int32_t              chroma_qindex_offsets[6];
    int32_t              luma_y_dc_qindex_offset;
    int32_t              chroma_u_dc_qindex_offset;
    int32_t              chroma_u_ac_qindex_offset;
    int32_t              chroma_v_dc_qindex_offset;
    int32_t              chroma_v_ac_qindex_offset;
    bool                 enable_dlf_flag;
    uint32_t             film_grain_denoise_strength;
    uint8_t              film_grain_denoise_apply;
    int32_t              enable_cdef;
    int32_t              enable_restoration;
    int32_t              enable_mfmv;
    uint32_t             scene_change_detection;
    int32_t              tile_columns;
    int32_t              tile_rows;
    uint32_t             look_ahead_distance;
    uint8_t              enable_tpl_la;
    uint32_t             recode_loop;
    uint32_t             screen_content_mode;
    uint8_t              enable_adaptive_quantization;
    uint8_t              enable_tf;
    bool                 enable_overlays;
    uint8_t              tune;
    uint8_t              superres_mode;
    uint8_t              superres_denom;
    uint8_t              superres_kf_denom;
    uint8_t              superres_qthres;
    uint8_t              superres_kf_qthres;
    uint8_t              superres_auto_search;
    uint8_t              fast_decode;
    int32_t              sframe_dist;
    uint32_t             sframe_mode;
    uint32_t             channel_id;
    uint32_t             active_channel_count;
    uint32_t             level_of_parallelism;
    uint32_t             pin_threads;
    int32_t              target_socket;
    uint64_t             use_cpu_flags;
    uint32_t             enable_stat_report;
    bool                 recon_enabled;
    bool                 force_key_frames;
    uint8_t              intra_period_in_seconds;
    uint8_t              resize_mode;
    uint8_t              resize_denom;
    uint8_t              resize_kf_denom;
    bool                 enable_qm;
    uint8_t              qm_min;
    uint8_t              qm_max;
    bool                 gop_constraint_rc;
    int32_t              lambda_scale_factors[7];
    bool                 enable_dg;
    uint8_t              startup_mg_size;
    int8_t               startup_qp_offset;
    FrameResizeEvents    frame_resz_events;
    bool                 enable_roi_map;
    uint8_t              tf_strength;
    struct FilmGrainParams *fgs_table;
    bool                 enable_variance_boost;
    uint8_t              variance_boost_strength;
    uint8_t              variance_octile;
    int8_t               sharpness;
    uint8_t              variance_boost_curve;
    uint8_t              luminance_qp_bias;
    bool                 lossless;
    bool                 avif;
    uint8_t              chroma_qm_min;
    uint8_t              chroma_qm_max;
    bool                 rtc;
    uint8_t              reserved[RYX_AV1_CONFIG_RESERVED_BYTES];
} UdRyxAv1EncConfiguration;

/* The calls of one handle, in the order an application makes them:
 * init_handle; parse_parameter or direct edits of the record; set_parameter
 * (repeatable until init); init; send_picture, get_packet,
 * release_out_buffer, get_recon; the last send_picture carries
 * RYX_BUFFERFLAG_EOS; deinit; deinit_handle. stream_header may be taken any
 * time after an accepted set_parameter. The calls of one handle come from
 * one thread. Each call answers with the codes listed at it; a null
 * argument, or a component whose encoder is gone (enc_handle null), is
 * answered with UD_ErrorBadParameter unless listed otherwise, and changes
 * nothing. A handle that was initialised, or shut down by deinit, serves one
 * stream only: a new configuration or a new stream takes a new handle. */

/* Creates a handle and writes the defaults into *config. 0;
 * UD_ErrorBadParameter for a null p_handle or config (*p_handle is then
 * null); UD_ErrorInsufficientResources. *p_handle is overwritten, so a
 * handle it held before is not destroyed. */
RYX_API UdErrorType ryx_av1_enc_init_handle(UdComponentHandle **p_handle, UdRyxAv1EncConfiguration *config);
/* Copies, checks and derives the configuration. 0; UD_ErrorBadParameter
 * when a check fails (each failed check is logged; the handle then counts
 * as not configured until an accepted call), or after ryx_av1_enc_init or
 * ryx_av1_enc_deinit (nothing changes: later changes go through the
 * private data of pictures); UD_ErrorInsufficientResources. */
RYX_API UdErrorType ryx_av1_enc_set_parameter(UdComponentHandle *handle, UdRyxAv1EncConfiguration *config);
/* Sets one field of the record from a key/value pair; needs no handle. 0;
 * UD_ErrorBadParameter for a null argument, an unknown key or a value the
 * key does not take. */
RYX_API UdErrorType ryx_av1_enc_parse_parameter(UdRyxAv1EncConfiguration *config, const char *name,
                                                const char *value);
/* Builds the pools and starts the encoder. 0; UD_ErrorBadParameter before an
 * accepted ryx_av1_enc_set_parameter (never called, or the last one
 * refused), and when called a second time or after ryx_av1_enc_deinit
 * (also after a failed initialisation: deinit and deinit_handle release
 * what it built); UD_ErrorInsufficientResources. */
RYX_API UdErrorType ryx_av1_enc_init(UdComponentHandle *handle);
/* Stops the encoder: when pictures were sent, sends the end of stream if the
 * application did not, and takes and releases every packet up to the
 * end-of-stream one; then wakes every stage so that it ends. 0, also when
 * nothing was initialised and when repeated (a second call does nothing);
 * UD_ErrorMax when the drain met an error packet (the stages are stopped
 * all the same). */
RYX_API UdErrorType ryx_av1_enc_deinit(UdComponentHandle *handle);
/* Destroys the encoder and frees the handle, which must not be used again;
 * without a ryx_av1_enc_deinit before, the stages are stopped without a
 * drain. 0; UD_ErrorInvalidComponent for a null handle; UD_ErrorUndefined
 * when its encoder was already gone (the handle is freed all the same). */
RYX_API UdErrorType ryx_av1_enc_deinit_handle(UdComponentHandle *handle);

/* Hands one picture, or the end-of-stream mark (RYX_BUFFERFLAG_EOS, as a
 * rule with a null p_buffer), to the encoder; waits while the input pools
 * are all in use. 0; UD_ErrorBadParameter, without taking or changing
 * anything, before ryx_av1_enc_init, after ryx_av1_enc_deinit, for a header
 * with a null p_buffer that is not an end-of-stream mark, for a picture
 * with a null plane pointer, and for a picture after the end of stream
 * (sent by the application or forced by the library); a repeated bare
 * end-of-stream mark after the end answers 0 and takes nothing. The
 * picture is taken but the stream ended, with UD_ErrorBadParameter and
 * the header's flags set to RYX_BUFFERFLAG_EOS, for a second picture in
 * AVIF mode, a refused private-data list, and any picture after one whose
 * n_filled_len was too short for its planes and strides (that one is
 * coded black). After an internal error of a stage (its error packet is
 * on the output) no picture is taken: UD_ErrorMax at once, also for a call
 * that was waiting for a free input buffer when the error came. */
RYX_API UdErrorType ryx_av1_enc_send_picture(UdComponentHandle *handle, UdBufferHeader *picture);
/* The next packet, to be given back with ryx_av1_enc_release_out_buffer.
 * Waits for it in low delay once a picture was sent, and with pic_send_done
 * set once the end of stream was sent; otherwise returns at once. 0;
 * UD_ErrorMax for an error packet (size 0, flags hold the stage's code; it is
 * released like any other); UD_NoErrorEmptyQueue when none is ready, leaving
 * *packet as it was, and at once with *packet null after the end-of-stream
 * packet and after ryx_av1_enc_deinit; UD_ErrorBadParameter before
 * ryx_av1_enc_init. After an internal error it never waits: the packets
 * still there come out, then UD_ErrorMax with *packet null. */
RYX_API UdErrorType ryx_av1_enc_get_packet(UdComponentHandle *handle, UdBufferHeader **packet,
                                           uint8_t pic_send_done);
/* Gives a packet back (before ryx_av1_enc_deinit_handle); a null address, a
 * null packet, or a header that is not a pending packet (released already,
 * or not the library's) is ignored. */
RYX_API void        ryx_av1_enc_release_out_buffer(UdBufferHeader **packet);
/* Copies the next reconstructed picture into recon->p_buffer, which must hold
 * allocated_size bytes. 0; UD_ErrorMax without recon_enabled or before
 * ryx_av1_enc_init, and for a picture whose flags carry an error;
 * UD_NoErrorEmptyQueue when none is ready; UD_ErrorBadParameter when the
 * picture does not fit (it is dropped). */
RYX_API UdErrorType ryx_av1_get_recon(UdComponentHandle *handle, UdBufferHeader *recon);
/* A new header holding the sequence header unit of the accepted
 * configuration, to be freed with ryx_av1_enc_stream_header_release. 0;
 * UD_ErrorBadParameter before an accepted ryx_av1_enc_set_parameter (never
 * called, or the last one refused: *header is then left as it was);
 * UD_ErrorInsufficientResources. */
RYX_API UdErrorType ryx_av1_enc_stream_header(UdComponentHandle *handle, UdBufferHeader **header);
/* Frees a header from ryx_av1_enc_stream_header (only those, once each). 0;
 * UD_ErrorBadParameter for a null header or one without payload. */
RYX_API UdErrorType ryx_av1_enc_stream_header_release(UdBufferHeader *header);
/* The first-pass statistics so far (info_id RYX_AV1_STREAM_INFO_FIRST_PASS_STATS),
 * owned by the encoder. 0; UD_ErrorBadParameter for any other id. */
RYX_API UdErrorType ryx_av1_enc_get_stream_info(UdComponentHandle *handle, uint32_t info_id,
                                                RyxAv1StatsBuffer *info);

/* Version: "v<major>.<minor>.<patch>" and the banner logged at handle creation. */
RYX_API const char *ryx_av1_get_version(void);
RYX_API void        ryx_av1_print_version(void);
/* The highest instruction-set level among the kernels installed by the last
 * encoder initialisation ("c", "sse2", "ssse3", "sse4_1", "avx2",
 * "avx512"); null before any. */
RYX_API const char *ryx_av1_kernel_level(void);

#ifdef __cplusplus
}
#endif

#endif
