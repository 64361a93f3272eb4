/* The configuration record's defaults, checks and print-out. The key/value
 * parser is the exported ryx_av1_enc_parse_parameter (RyxAv1Enc.h). */
#ifndef RYX_ENC_SETTINGS_H
#define RYX_ENC_SETTINGS_H

#include "RyxAv1Enc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The value that marks target_bit_rate as not set. */
#define RYX_DEFAULT_TARGET_BIT_RATE 2000513u

/* Clears the whole record, then writes every field's default (fields
 * without one, such as rc_stats_buffer, superres_auto_search and the
 * reserved bytes, stay zero). A null record is logged and gives
 * UD_ErrorBadParameter. */
UdErrorType set_default_configuration(UdRyxAv1EncConfiguration *config);

/* Checks the sequence's copy of the configuration after its automatic values
 * were resolved. Every check runs and logs with instance channel_id + 1; a
 * few correct the copy instead of failing. The picture and frame-rate checks
 * read the 32-bit fields themselves: source_width/height, the forced maximum
 * size (forced_max_frame_width/height, else 16384 x 8704 with switch frames,
 * else the source size) and the frame rate from numerator and denominator.
 * UD_ErrorBadParameter when an error-level check failed. */
UdErrorType verify_configuration(UdRyxAv1EncConfiguration *config);

/* Logs the settings the encoder will use (resolved copy), then flushes
 * standard output. tpl_enabled is the sequence's derived TPL decision. */
void print_configuration(const UdRyxAv1EncConfiguration *config, bool tpl_enabled);

#ifdef __cplusplus
}
#endif

#endif
