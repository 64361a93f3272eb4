/* The files the encoder application writes: checked against the files it
 * reads and against each other, opened once the run can start, written
 * with every failure kept, and put in place only when the encode worked. */
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app_config.h"

namespace {

// The parameter error code as the uint32_t that check_file_names and open_outputs return; 0 means
// success in both.
const uint32_t kBadParameter = (uint32_t)UD_ErrorBadParameter;

bool is_standard_stream(const std::string &path) { return path == "-" || path == "stdout" || path == "stdin"; }

/* What makes two names one file: the device and inode of an existing file,
 * or the absolute path (folder resolved) of one that does not exist yet. */
struct FileIdentity {
    bool        exists = false;
    bool        device = false; /* a character device: any number of writers may share it */
    // dev and ino are set only when exists is true, path only when it is false, so same_file picks
    // the pair to compare by exists.
    dev_t       dev    = 0;
    ino_t       ino    = 0;
    std::string path;
};

// stat follows links, so a link and its target get the same device and inode. For a name that does
// not exist yet only the folder can be resolved: with /tmp as the working folder, "out.ivf" and
// "./out.ivf" both become "/tmp/out.ivf". If the folder cannot be resolved either, the name is
// kept as given.
FileIdentity identify(const std::string &name) {
    FileIdentity id;
    struct stat  st;
    if (!stat(name.c_str(), &st)) {
        id.exists = true;
        id.device = S_ISCHR(st.st_mode);
        id.dev    = st.st_dev;
        id.ino    = st.st_ino;
        return id;
    }
    const size_t      slash  = name.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    const std::string base   = slash == std::string::npos ? name : name.substr(slash + 1);
    char             *real   = realpath(folder.c_str(), nullptr);
    id.path                  = real ? std::string(real) + "/" + base : name;
    free(real);
    return id;
}

// An existing file never matches a missing one. Character devices match nothing, so several
// outputs may all go to /dev/null.
bool same_file(const FileIdentity &a, const FileIdentity &b) {
    if (a.exists != b.exists || a.device || b.device)
        return false;
    return a.exists ? a.dev == b.dev && a.ino == b.ino : a.path == b.path;
}

struct NamedFile {
    std::string  label; /* "the stream file out.ivf of channel 1" */
    bool         output;
    FileIdentity id;
};

// Empty paths and standard streams are left out, as they name no file that could be overwritten.
// The channel, counted from 1 for the user, appears in the label only when there are several.
void add_file(std::vector<NamedFile> &files, const std::string &path, const char *what, uint32_t channel, bool output,
              uint32_t count) {
    if (path.empty() || is_standard_stream(path))
        return;
    std::string label = std::string("the ") + what + " file " + path;
    if (count > 1)
        label += " of channel " + std::to_string(channel + 1);
    files.push_back({label, output, identify(path)});
}

/* Temporary files a signal that ends the program must not leave behind:
 * fixed slots, so that the handler only reads memory and calls unlink. */
constexpr int                kTempSlots = 32;
char                         g_temp_paths[kTempSlots][4096];
volatile sig_atomic_t        g_temp_used[kTempSlots];

// Runs as a signal handler, so it keeps to calls allowed there: no allocation, no stdio, no
// std::string.
extern "C" void remove_temps_and_end(int sig) {
    for (int i = 0; i < kTempSlots; ++i)
        if (g_temp_used[i])
            unlink(g_temp_paths[i]);
    // With the default action restored, raising the signal again ends the program by that signal,
    // so the parent process sees the true cause.
    signal(sig, SIG_DFL);
    raise(sig);
}

// The handlers are installed with the first temporary file, so a run without one keeps the default
// signal behaviour. A path of 4096 bytes or more, or one that finds all 32 slots taken, is not
// listed here; remove_temp still deletes it, since it works from o.temp.
void track_temp(const std::string &path) {
    static bool handlers = false;
    if (!handlers) {
        handlers = true;
        for (int sig : {SIGINT, SIGTERM, SIGHUP})
            signal(sig, remove_temps_and_end);
    }
    for (int i = 0; i < kTempSlots; ++i)
        if (!g_temp_used[i] && path.size() < sizeof(g_temp_paths[i])) {
            // The flag is set after the copy, because the handler unlinks whatever path a set flag
            // marks.
            memcpy(g_temp_paths[i], path.c_str(), path.size() + 1);
            g_temp_used[i] = 1;
            return;
        }
}

void untrack_temp(const std::string &path) {
    for (int i = 0; i < kTempSlots; ++i)
        if (g_temp_used[i] && path == g_temp_paths[i])
            g_temp_used[i] = 0;
}

// Does nothing when temp is empty, so it can be called for outputs that were renamed, written
// directly or never opened. The file is unlinked before its slot is released, so that a signal
// between the two steps still finds it listed.
void remove_temp(AppOutputFile &o) {
    if (!o.temp.empty()) {
        unlink(o.temp.c_str());
        untrack_temp(o.temp);
    }
    o.temp.clear();
}

} // namespace

const char *output_name(AppOutputKind kind) {
    static const char *const names[APP_OUTPUT_COUNT] = {"stream", "reconstruction", "statistics"};
    return kind < APP_OUTPUT_COUNT ? names[kind] : "output";
}

FILE **output_slot(EncAppConfig *cfg, AppOutputKind kind) {
    switch (kind) {
    case APP_OUTPUT_STREAM: return &cfg->bitstream_file;
    case APP_OUTPUT_RECON: return &cfg->recon_file;
    default: return &cfg->stat_file;
    }
}

// Gathers the files of all channels first and then compares every pair, so clashes between
// channels are found too. Two inputs may be the same file; a pair clashes only if at least one of
// them is written. All clashes are printed before the error is returned.
uint32_t check_file_names(EncAppConfig *const *cfgs, uint32_t count) {
    std::vector<NamedFile> files;
    for (uint32_t c = 0; c < count; ++c) {
        const EncAppConfig *cfg = cfgs[c];
        add_file(files, cfg->input_path, "input", c, false, count);
        add_file(files, cfg->qp_path, "QP", c, false, count);
        add_file(files, cfg->roi_map_path, "ROI map", c, false, count);
        if (cfg->fgs_table_path)
            add_file(files, cfg->fgs_table_path, "film-grain table", c, false, count);
        // Pass 2 counts this file as an input; any other pass value counts it as an output.
        if (cfg->stats_path)
            add_file(files, cfg->stats_path, "multi-pass statistics", c, cfg->config.pass != 2, count);
        for (uint32_t k = 0; k < APP_OUTPUT_COUNT; ++k)
            add_file(files, cfg->outputs[k].path, output_name((AppOutputKind)k), c, true, count);
        // "stderr" is not among the names is_standard_stream knows, so it is excluded here.
        if (cfg->error_log_path != "stderr")
            add_file(files, cfg->error_log_path, "error log", c, true, count);
    }
    uint32_t rc = 0;
    for (size_t i = 0; i < files.size(); ++i)
        for (size_t j = i + 1; j < files.size(); ++j)
            if ((files[i].output || files[j].output) && same_file(files[i].id, files[j].id)) {
                // The message starts with the written file, the later one if both are written. An
                // input and a stream both named a.yuv give "the stream file a.yuv is the input
                // file a.yuv".
                const NamedFile &out = files[j].output ? files[j] : files[i], &other = &out == &files[j] ? files[i] : files[j];
                fprintf(stderr, "[RYX-Error]: %s is %s: it would be overwritten\n", out.label.c_str(),
                        other.label.c_str());
                rc = kBadParameter;
            }
    return rc;
}

// Opens each output that has a path and no open file yet. On the first failure finish_outputs
// closes what is already open and removes its temporary files, so the caller is left with no
// half-open set.
uint32_t open_outputs(EncAppConfig *cfg, uint32_t channel) {
    for (uint32_t k = 0; k < APP_OUTPUT_COUNT; ++k) {
        AppOutputFile &o    = cfg->outputs[k];
        FILE         **slot = output_slot(cfg, (AppOutputKind)k);
        if (o.path.empty() || *slot)
            continue;
        o.error = 0;
        // temp stays empty for standard output, so finish_outputs neither seeks back in it nor
        // renames anything.
        if (k == APP_OUTPUT_STREAM && (o.path == "-" || o.path == "stdout")) {
            *slot = stdout;
            continue;
        }
        struct stat st;
        const bool  exists = !stat(o.path.c_str(), &st);
        const char *failed = nullptr;
        if (exists && !S_ISREG(st.st_mode)) {
            /* A device or a fifo cannot be replaced: written directly. */
            *slot = fopen(o.path.c_str(), "wb");
            if (!*slot)
                failed = "cannot open";
        } else {
            // The temporary file lies in the target's own folder because rename cannot move a file
            // between file systems. "out/a.ivf" gives "out/.a.ivf.partial-XXXXXX", whose last six
            // characters mkstemp replaces in place.
            const size_t      slash = o.path.rfind('/');
            const std::string dir   = slash == std::string::npos ? "." : o.path.substr(0, slash + 1);
            const std::string base  = slash == std::string::npos ? o.path : o.path.substr(slash + 1);
            std::string       name  = (slash == std::string::npos ? "./" : dir) + "." + base + ".partial-XXXXXX";
            const int         fd    = mkstemp(&name[0]);
            if (fd < 0) {
                failed = "cannot create a file beside";
            } else {
                o.temp = name;
                track_temp(name);
                // mkstemp creates the file for its owner alone, so the mode is set to that of the
                // file being replaced, or to what a plain fopen would give: with a umask of 022,
                // 0666 & ~022 is 0644.
                mode_t mode;
                if (exists) {
                    mode = st.st_mode & 07777;
                } else {
                    // The umask can be read only by setting it, so it is put back at once.
                    const mode_t mask = umask(0);
                    umask(mask);
                    mode = 0666 & ~mask;
                }
                if (fchmod(fd, mode)) {
                }
                *slot = fdopen(fd, "wb");
                if (!*slot) {
                    close(fd);
                    failed = "cannot open";
                }
            }
        }
        if (failed) {
            fprintf(error_log_of(cfg), "Error instance %u: %s the %s file %s: %s\n", channel + 1, failed,
                    output_name((AppOutputKind)k), o.path.c_str(), strerror(errno));
            finish_outputs(cfg, channel, false);
            return kBadParameter;
        }
    }
    return 0;
}

// An output that is not open counts as success, so callers need not test for it. After the first
// failure nothing more is written to that output, and the first error stays in o.error for
// finish_outputs to report.
bool write_output(EncAppConfig *cfg, AppOutputKind kind, const void *data, size_t bytes) {
    FILE *f = *output_slot(cfg, kind);
    if (!f)
        return true;
    AppOutputFile &o = cfg->outputs[kind];
    if (o.error)
        return false;
    // Cleared so that a short write which sets no errno is recorded as EIO and not as some older
    // error.
    errno = 0;
    if (fwrite(data, 1, bytes, f) != bytes) {
        o.error = errno ? errno : EIO;
        return false;
    }
    return true;
}

// Returns the lowest failing kind as an index, or -1 when none has failed.
int failed_output(const EncAppConfig *cfg) {
    for (uint32_t k = 0; k < APP_OUTPUT_COUNT; ++k)
        if (cfg->outputs[k].error)
            return (int)k;
    return -1;
}

// The first loop flushes and closes every file, and any error turns keep off for the whole
// channel; the second reports errors, then renames or deletes. The result tells whether an error
// occurred, not whether files were kept: with keep false and no error it is true.
bool finish_outputs(EncAppConfig *cfg, uint32_t channel, bool keep) {
    bool ok = true;
    /* Every file is completed before any replaces its target: a small file
     * whose buffered writes fail only at its flush keeps the others out too. */
    for (uint32_t k = 0; k < APP_OUTPUT_COUNT; ++k) {
        AppOutputFile &o    = cfg->outputs[k];
        FILE         **slot = output_slot(cfg, (AppOutputKind)k);
        FILE          *f    = *slot;
        if (f) {
            /* The IVF header learns the frame count once the stream is complete. */
            if (keep && !o.error && k == APP_OUTPUT_STREAM && cfg->ivf_output && !o.temp.empty()) {
                // Going back to the start needs a seekable file, hence the test for a temporary
                // one above.
                if (fseek(f, 0, SEEK_SET))
                    o.error = errno;
                else
                    write_ivf_file_header(cfg, cfg->frames_written);
            }
            errno = 0;
            if (fflush(f) && !o.error)
                o.error = errno ? errno : EIO;
            // Catches a write that failed earlier, the header's included, even if the flush itself
            // succeeds.
            if (ferror(f) && !o.error)
                o.error = EIO;
            // fclose is tested before o.error so that the file is closed even when an error is
            // already recorded.
            if (f != stdout && fclose(f) && !o.error)
                o.error = errno ? errno : EIO;
            *slot = nullptr;
        }
        if (o.error)
            keep = false;
    }
    for (uint32_t k = 0; k < APP_OUTPUT_COUNT; ++k) {
        AppOutputFile &o = cfg->outputs[k];
        if (o.error) {
            fprintf(error_log_of(cfg), "Error instance %u: writing the %s file %s failed: %s\n", channel + 1,
                    output_name((AppOutputKind)k), o.path == "-" ? "(standard output)" : o.path.c_str(),
                    strerror(o.error));
            ok = false;
        }
        if (!o.temp.empty() && keep && !o.error) {
            if (rename(o.temp.c_str(), o.path.c_str())) {
                fprintf(error_log_of(cfg), "Error instance %u: the %s file %s cannot replace %s: %s\n", channel + 1,
                        output_name((AppOutputKind)k), o.temp.c_str(), o.path.c_str(), strerror(errno));
                // temp stays set here, so remove_temp below deletes the file that could not be
                // moved. The remaining outputs are still renamed.
                ok = false;
            } else {
                // Released only after the rename: until then a signal must still find the
                // temporary file listed.
                untrack_temp(o.temp);
                o.temp.clear();
            }
        }
        remove_temp(o);
        o.error = 0;
    }
    return ok;
}

// Drops all outputs without reporting anything or touching the targets of temporary files.
// Standard output is detached but not closed.
void discard_outputs(EncAppConfig *cfg) {
    for (uint32_t k = 0; k < APP_OUTPUT_COUNT; ++k) {
        FILE **slot = output_slot(cfg, (AppOutputKind)k);
        if (*slot && *slot != stdout)
            fclose(*slot);
        *slot = nullptr;
        remove_temp(cfg->outputs[k]);
    }
}
