/* Process-wide logger, shared by every encoder handle and thread. */
#ifndef RYX_LOG_H
#define RYX_LOG_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { RYX_LOG_ALL = -1, RYX_LOG_FATAL = 0, RYX_LOG_ERROR = 1, RYX_LOG_WARN = 2, RYX_LOG_INFO = 3, RYX_LOG_DEBUG = 4 };

#define RYX_LOG_TAG "Ryx"
#define RYX_LOG_DEFAULT_LEVEL RYX_LOG_INFO

/* Writes the message when level <= threshold; a non-null tag adds "tag[level]: ". */
void log_message(int level, const char *tag, const char *format, ...) __attribute__((format(printf, 3, 4)));
/* Threshold from RYX_LOG (default info) and, once per process, the file RYX_LOG_FILE. */
void log_configure(void);
void log_set_level(int level);
int  log_get_level(void);
void log_set_file(const char *path);
/* Reports a failed allocation at level fatal; the caller returns 0x80001000. */
void log_alloc_failure(const char *source_file, int line);
/* Logs the text at level error when the condition is false; never stops. */
void assert_message(int condition, const char *text);

#define RYX_LOG_ERR(...) log_message(RYX_LOG_ERROR, RYX_LOG_TAG, __VA_ARGS__)
#define RYX_LOG_WRN(...) log_message(RYX_LOG_WARN, RYX_LOG_TAG, __VA_ARGS__)
#define RYX_LOG_INF(...) log_message(RYX_LOG_INFO, RYX_LOG_TAG, __VA_ARGS__)
#define RYX_LOG_DBG(...) log_message(RYX_LOG_DEBUG, RYX_LOG_TAG, __VA_ARGS__)
#ifndef RYX_ALLOC_SITE
#define RYX_ALLOC_SITE __FILE__
#endif
#define RYX_ALLOC_FAILED() log_alloc_failure(RYX_ALLOC_SITE, __LINE__)

#ifdef __cplusplus
}
#endif

#endif
