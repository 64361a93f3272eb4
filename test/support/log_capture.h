/* Routes the library logger into a temporary file for the lifetime of the
 * object, at a chosen threshold, so that tests can check what was logged. */
#ifndef RYX_TEST_LOG_CAPTURE_H
#define RYX_TEST_LOG_CAPTURE_H

#include <stdio.h>

#include <string>

#include "base/ryx_log.h"
#include "base/test_seams.h"

class LogCapture {
  public:
    explicit LogCapture(int level = RYX_LOG_DEBUG) : saved_level_(log_get_level()), file_(tmpfile()) {
        log_set_level(level);
        log_set_stream(file_);
    }
    ~LogCapture() {
        log_set_stream(stderr);
        log_set_level(saved_level_);
        if (file_)
            fclose(file_);
    }
    LogCapture(const LogCapture &)            = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    std::string text() const {
        std::string s;
        if (!file_)
            return s;
        fflush(file_);
        rewind(file_);
        for (int c; (c = fgetc(file_)) != EOF;) s += (char)c;
        fseek(file_, 0, SEEK_END); // later messages append
        return s;
    }

  private:
    int   saved_level_;
    FILE *file_;
};

#endif
