/* Command line and configuration files of the encoder application: one
 * EncAppConfig per channel, the pass count, the checks of a channel's
 * settings, and the help, colour help and version output. */
#ifndef RYX_APP_CLI_H
#define RYX_APP_CLI_H

#include <cstdint>
#include <cstdio>

#include "app_config.h"

#define MAX_CHANNEL_NUMBER 6u
#define MAX_ENCODE_PASSES 2
#define COMMAND_LINE_MAX_SIZE 2048
#define TOKEN_READ_MARKER "THIS_TOKEN_HAS_BEEN_READ"
#define TOKEN_ERROR_MARKER "THIS_TOKEN_HAS_ERROR"

/* States of a channel in the encode loop. */
enum AppExitCondition : uint32_t { APP_EXIT_FINISHED = 0, APP_EXIT_ERROR = 1, APP_EXIT_NONE = 2 };

struct EncChannel {
    EncAppConfig    *config       = nullptr;
    uint32_t         return_error = 0;
    AppExitCondition exit_cond        = APP_EXIT_NONE;
    AppExitCondition exit_cond_output = APP_EXIT_NONE;
    AppExitCondition exit_cond_recon  = APP_EXIT_NONE;
    AppExitCondition exit_cond_input  = APP_EXIT_NONE;
    bool             active           = false;
};

/* 0 when the token is among the arguments (the last occurrence counts; its
 * value is copied into `value` when given), -1 when not or when the value
 * does not fit the buffer. */
int32_t  find_option_value(int32_t argc, char *const argv[], const char *token, char *value);
/* 1 to MAX_CHANNEL_NUMBER, or 0 after reporting a bad "--nch". */
uint32_t get_channel_count(int32_t argc, char *const argv[]);
/* The number of passes (0 on error) and the library pass of each. */
uint32_t get_pass_count(int32_t argc, char *const argv[], int32_t passes[MAX_ENCODE_PASSES]);
/* Fills the channels' records from the arguments; 0 when one channel at least is usable. */
uint32_t read_command_line(int32_t argc, char *const argv[], EncChannel *channels, uint32_t channel_count);
uint32_t read_config_file(EncAppConfig *cfg, const char *path, uint32_t channel);
/* The next word of a configuration file (owned by the caller, free()), or null at the end. */
char    *next_config_word(FILE *file);
/* The picture size: raw input without one, or one the encoder cannot code, each with its reason. */
uint32_t check_picture_size(EncAppConfig *cfg, uint32_t channel);
uint32_t verify_app_settings(EncAppConfig *cfg, uint32_t channel);
int64_t  count_input_frames(EncAppConfig *cfg);
/* Bytes of a seekable input file, or -1 (standard input, pipes). */
int64_t  input_size(const EncAppConfig *cfg);
/* Why the input yields no picture to code: empty, or shorter than one picture. */
void     report_no_pictures(EncAppConfig *cfg, uint32_t channel);
uint32_t print_help(int32_t argc, char *const argv[]);
uint32_t print_color_help(int32_t argc, char *const argv[]);
uint32_t print_version(int32_t argc, char *const argv[]);
/* The options as a Markdown reference (Docs/Parameters.md is this output). */
void     write_parameter_reference(FILE *out);
/* 1 after writing the reference when "--print-parameter-reference" is given (not in the help). */
uint32_t print_parameter_reference(int32_t argc, char *const argv[]);
uint32_t create_channel(EncChannel *channel);
void     destroy_channel(EncChannel *channel);

#endif
