/* Configuration layer of the encoder application: one record per channel
 * with the library configuration embedded, the option table that maps
 * command-line tokens and configuration keys to setters, and the y4m input
 * header reader. */
#ifndef RYX_APP_CONFIG_H
#define RYX_APP_CONFIG_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "RyxAv1Enc.h"

/* The library's colour format numbers. */
enum AppColorFormat : uint32_t {
    APP_COLOR_FORMAT_YUV400 = 0,
    APP_COLOR_FORMAT_YUV420 = 1,
    APP_COLOR_FORMAT_YUV422 = 2,
    APP_COLOR_FORMAT_YUV444 = 3,
};

/* One picture's region-of-interest map read from the ROI map file. */
struct RoiEvent {
    uint64_t             picture_number = 0;
    std::vector<uint8_t> block_map;         /* segment index per 64x64 block, raster order */
    int16_t              seg_qp[8]     = {}; /* descending */
    int8_t               max_seg_index = -1;
};

struct RoiMapList {
    std::vector<RoiEvent> events;
};

/* The files a channel writes. Each is opened only once the configuration
 * is accepted and the input's header read; a regular file is written to a
 * temporary file beside it, renamed over it when the encode succeeds, so a
 * failed run leaves an earlier file as it was. */
enum AppOutputKind : uint32_t { APP_OUTPUT_STREAM = 0, APP_OUTPUT_RECON = 1, APP_OUTPUT_STAT = 2, APP_OUTPUT_COUNT = 3 };

struct AppOutputFile {
    std::string path;      /* as named; empty: none asked for */
    std::string temp;      /* the file written until the encode succeeds; empty: written directly */
    int         error = 0; /* errno of the first failed write, flush or close */
};

struct EncAppConfig {
    FILE *input_file       = nullptr;
    std::string input_path; /* as named ("stdin" or "-" for standard input) */
    bool  allow_mmap       = true;
    bool  mmap_in_use      = false;
    bool  input_is_pipe    = false;
    int64_t y4m_header_end = 0;

    FILE *bitstream_file = nullptr;
    FILE *recon_file     = nullptr;
    FILE *error_log      = nullptr; /* standard error until set */
    FILE *stat_file      = nullptr;
    FILE *qp_file        = nullptr;
    AppOutputFile outputs[APP_OUTPUT_COUNT];
    std::string   error_log_path, qp_path, roi_map_path; /* as named */

    char *stats_path       = nullptr;
    FILE *stats_read_file  = nullptr;
    FILE *stats_write_file = nullptr;
    /* A statistics file this run made, removed unless the statistics were written to it. */
    std::string stats_created_path;
    bool        stats_written = false;

    bool    y4m_input = false;
    uint8_t y4m_magic[9] = {};
    uint8_t magic_pending = 0; /* bytes of y4m_magic that raw input from a pipe has not read yet */

    uint8_t progress        = 1;
    int64_t frames_to_encode = 0;
    bool    frames_given     = false; /* -n given: a shorter input is looped over */
    int64_t frames_to_skip   = 0;
    bool    skip_pending     = false;

    int32_t  buffered_input = -1;
    uint32_t frames_written = 0;

    uint32_t input_width  = 0;
    uint32_t input_height = 0;

    uint32_t injector_frame_rate = 60;
    uint32_t injector            = 0;

    uint64_t ivf_frame_count = 0;

    std::vector<std::string> forced_key_frame_specs;
    std::vector<int64_t>     forced_key_frames;

    UdRyxAv1EncConfiguration config = {};

    FILE *roi_map_file = nullptr;
    RoiMapList roi_map;
    char *fgs_table_path = nullptr;

    /* Owned by the record: what the library configuration points at. */
    struct FilmGrainParams *fgs_params   = nullptr;
    void                   *stats_buffer = nullptr; /* statistics file read for the final pass */

    /* The IVF header is rewritten with the frame count at the end; raw
     * OBU output (a name ending in ".obu") has no header. */
    bool ivf_output = true;

    /* Encoder context: handle and the buffers handed to the library. */
    UdComponentHandle *enc_handle         = nullptr;
    UdBufferHeader    *input_buffer       = nullptr;
    UdBufferHeader    *recon_buffer       = nullptr;
    bool               input_planes_owned = false;
    std::vector<uint8_t *> buffered_frames;
};

typedef uint32_t (*ConfigSetter)(EncAppConfig *cfg, const char *token, const char *value);

/* One option-table row. The table ends with a row of three nulls. A flag's
 * setter gives the value meaning when it is absent, so on the command line
 * the flag may stand without one (at the end, or before the next token). */
struct ConfigEntry {
    const char  *token;
    const char  *key;
    ConfigSetter setter;
    bool         flag = false;
};

extern const ConfigEntry config_entry_table[];

EncAppConfig      *alloc_app_config();
/* A record holding the library's defaults, or null. */
EncAppConfig      *create_app_config();
void               free_app_config(EncAppConfig *cfg);
const ConfigEntry *find_config_entry_by_key(const char *key);
/* 0, or UD_ErrorBadParameter for an unknown key or a refused value (both
 * reported on standard error with the 1-based channel). */
uint32_t           apply_setting_by_key(EncAppConfig *cfg, const char *key, const char *value, uint32_t channel);
/* The command-line token of the first row with this key; empty when none. */
std::string        token_for_key(const char *key);
uint32_t           copy_library_config(UdRyxAv1EncConfiguration *dst, const EncAppConfig *cfg);
/* The channel's error log: standard error until set. */
FILE              *error_log_of(const EncAppConfig *cfg);
uint32_t           report_invalid_parameter(uint32_t code, const char *token, const char *value);

/* Closes *slot and opens path with mode; reports a failure. */
uint32_t open_option_file(FILE **slot, const char *token, const char *path, const char *mode);

/* Reads the first nine bytes of the input and rewinds it (unless a pipe). */
bool     is_y4m_input(EncAppConfig *cfg);
/* Reads input bytes: those the y4m test took from a pipe come first. */
size_t   read_input_bytes(EncAppConfig *cfg, uint8_t *dst, size_t bytes);
/* Reads the y4m stream header into the library configuration. */
uint32_t read_y4m_header(EncAppConfig *cfg);

/* Length of the "FRAME" line read, or 0 (end of input, or another line:
 * reported on err). */
uint32_t read_y4m_frame_delimiter(FILE *file, FILE *err);
/* Reads through the next line end; the last character read (EOF at the end). */
int      skip_line(FILE *file);

/* Reads the record's ROI map file into its event list. */
uint32_t read_roi_map_file(EncAppConfig *cfg);
/* Reads the first entry of the film-grain table into a record the library
 * configuration points at. */
uint32_t read_film_grain_table(EncAppConfig *cfg);

/* Opens and locks a whole file for this encoder; a file another encoder
 * holds is refused before anything in it changes (a file opened for
 * writing is truncated only once it is locked). */
bool     open_and_lock(FILE **slot, const char *path, bool for_write, bool *created = nullptr);
/* Reads the whole open statistics file into the library's statistics buffer. */
bool     load_stats_file(EncAppConfig *cfg);
enum PassKind : uint32_t { PASS_KIND_LIBRARY = 0, PASS_KIND_FIRST = 1, PASS_KIND_FINAL = 2 };
uint32_t prepare_pass_stats(EncAppConfig *cfg, PassKind kind, RyxAv1StatsBuffer previous, uint32_t channel);

void     write_u16_le(uint8_t *dst, uint16_t v);
void     write_u32_le(uint8_t *dst, uint32_t v);
void     write_ivf_file_header(EncAppConfig *cfg, uint32_t frame_count);
void     write_ivf_frame_header(EncAppConfig *cfg, uint32_t frame_size);

/* The record's file handle of an output. */
FILE   **output_slot(EncAppConfig *cfg, AppOutputKind kind);
/* Refuses (on standard error) an output that names the input, a side file
 * the run reads, or another output of any channel (one file: the same
 * device and inode, or the same path when it does not exist yet). */
uint32_t check_file_names(EncAppConfig *const *cfgs, uint32_t count);
/* Opens the channel's outputs; reports a failure with its reason. */
uint32_t open_outputs(EncAppConfig *cfg, uint32_t channel);
/* Writes to an output (nothing when it is not open); false after a failure,
 * which is kept for finish_outputs. */
bool     write_output(EncAppConfig *cfg, AppOutputKind kind, const void *data, size_t bytes);
/* The first failed output, or -1. */
int      failed_output(const EncAppConfig *cfg);
/* Flushes and closes the outputs. With `keep` the IVF header gets the frame
 * count and each temporary file replaces its target; otherwise (or after a
 * failed write) the temporary files are removed. False when any write,
 * flush, close or rename failed (each reported with the file and reason). */
bool     finish_outputs(EncAppConfig *cfg, uint32_t channel, bool keep);
/* Closes the outputs and removes their temporary files (a record freed
 * without a successful encode leaves nothing behind). */
void     discard_outputs(EncAppConfig *cfg);
/* The name an output is reported by ("stream", "reconstruction", ...). */
const char *output_name(AppOutputKind kind);

/* Bytes of one input picture of the configured size and depth. */
uint32_t input_frame_bytes(const EncAppConfig *cfg);
uint32_t init_encoder_context(EncAppConfig *cfg, uint32_t channel);
void     free_encoder_buffers(EncAppConfig *cfg);
void     deinit_encoder_context(EncAppConfig *cfg);

#endif
