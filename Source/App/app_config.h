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

struct EncAppConfig {
    FILE *input_file       = nullptr;
    bool  allow_mmap       = true;
    bool  mmap_in_use      = false;
    bool  input_is_pipe    = false;
    int64_t y4m_header_end = 0;

    FILE *bitstream_file = nullptr;
    FILE *recon_file     = nullptr;
    FILE *error_log      = nullptr; /* standard error until set */
    FILE *stat_file      = nullptr;
    FILE *qp_file        = nullptr;

    char *stats_path       = nullptr;
    FILE *stats_read_file  = nullptr;
    FILE *stats_write_file = nullptr;

    bool    y4m_input = false;
    uint8_t y4m_magic[9] = {};

    uint8_t progress        = 1;
    int64_t frames_to_encode = 0;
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
    char *fgs_table_path = nullptr;
};

typedef uint32_t (*ConfigSetter)(EncAppConfig *cfg, const char *token, const char *value);

/* One option-table row. The table ends with a row of three nulls. */
struct ConfigEntry {
    const char  *token;
    const char  *key;
    ConfigSetter setter;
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
uint32_t           report_invalid_parameter(uint32_t code, const char *token, const char *value);

/* Reads the first nine bytes of the input and rewinds it (unless a pipe). */
bool     is_y4m_input(EncAppConfig *cfg);
/* Reads the y4m stream header into the library configuration. */
uint32_t read_y4m_header(EncAppConfig *cfg);

#endif
