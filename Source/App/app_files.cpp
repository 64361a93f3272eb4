/* Side files of the encoder application: y4m frame lines, the ROI map,
 * the film-grain table, the locked multi-pass statistics and the IVF
 * headers; and the buffers of a channel's encoder context. */
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app_config.h"
#include "filters/film_grain.h"

namespace {

// Reads and writes the small files around an encode and builds the buffers one channel's encoder
// works with. All state lives in the EncAppConfig passed in. A grain table or a statistics file is
// read into fresh memory and replaces the configuration's old one only when it read completely,
// while ROI events are appended line by line. init_encoder_context ties the parts together: ROI
// map first, then the encoder's parameters and initialisation, then the allocations. It can stop
// halfway and leaves what it has allocated in the configuration, so free_encoder_buffers is
// written to release a partly built set as well.
const uint32_t kBadParameter  = (uint32_t)UD_ErrorBadParameter;
const uint32_t kNoMemory      = (uint32_t)UD_ErrorInsufficientResources;
const uint32_t kShortBuffered = 0x4000100Cu; /* the buffered input was shorter than asked */

} // namespace

// Returns the length of the frame line, newline included, so a caller can count the bytes
// consumed. Zero means no picture follows: silently at the end of the input, with a message when
// the line does not start with FRAME. Anything after those five letters is accepted.
uint32_t read_y4m_frame_delimiter(FILE *file, FILE *err) {
    char line[4097];
    if (!fgets(line, sizeof(line), file))
        return 0;
    if (strncmp(line, "FRAME", 5)) {
        fprintf(err, "Failed to read proper y4m frame delimeter. Read broken.\n");
        return 0;
    }
    return (uint32_t)strlen(line);
}

// Consumes the newline too, so the next read starts on the following line. The result tells the
// two endings apart: a newline, or EOF when the file ended first.
int skip_line(FILE *file) {
    int c;
    while ((c = fgetc(file)) != EOF && c != '\n') {
    }
    return c;
}

// Each event is one line: a picture number, then one qp offset for every 64x64 block in raster
// order of the file. The offsets become segments: the distinct values go to seg_qp and each block
// keeps the index of its value. Returns 0 only when at least one event was read and no line was
// refused, so an empty file is an error.
uint32_t read_roi_map_file(EncAppConfig *cfg) {
    FILE *f = cfg->roi_map_file;
    if (!f)
        return kBadParameter;
    // Rounds up so that partial blocks at the right and bottom edges count: 1920x1080 gives 30
    // columns and 17 rows, so 510 offsets per event.
    const uint32_t cols = (cfg->config.source_width + 63) / 64, rows = (cfg->config.source_height + 63) / 64;
    const size_t   blocks = (size_t)cols * rows;
    if (!blocks)
        return kBadParameter;
    std::vector<char>    line;
    std::vector<int16_t> offsets;
    try {
        // Allows ten characters per block plus the terminator; 510 blocks make a buffer of 5101
        // bytes, and fgets takes up to 5100 characters of a line.
        line.resize(blocks * 10 + 1);
        offsets.resize(blocks);
    } catch (const std::bad_alloc &) {
        return kNoMemory;
    }
    cfg->roi_map.events.clear();
    uint32_t result = 0;
    while (fgets(line.data(), (int)line.size(), f)) {
        const size_t length = strlen(line.data());
        // A full buffer without a newline means the line goes on, unless the file ended right
        // there, which makes it a complete last line.
        if (length == line.size() - 1 && line[length - 1] != '\n' && !feof(f)) {
            /* The rest of the line would read as an event of its own. */
            fprintf(stderr, "Warning - May exceed the line length limitation of ROI map file\n");
            fprintf(stderr, "Error: Invalid ROI map file - a line is longer than %zu characters\n", line.size() - 1);
            result = kBadParameter;
            break;
        }
        const char *p = line.data();
        while (*p == ' ' || *p == '\t' || *p == '\r')
            ++p;
        if (*p == '\n' || !*p)
            continue;
        // The first line that does not begin with a digit ends the map without an error; the
        // events read before it stay in use.
        if (*p < '0' || *p > '9')
            break;
        char *end = nullptr;
        errno     = 0;
        const unsigned long long picture = strtoull(p, &end, 10);
        // strtoull returns ULLONG_MAX for a number that overflows, so that value cannot be used as
        // a picture number.
        if (picture == ULLONG_MAX) {
            result = kBadParameter;
            break;
        }
        p = end;
        // The different offsets of this event, in order of appearance until they are sorted below;
        // the limit is the eight segments of AV1.
        int16_t  distinct[8];
        uint32_t distinct_count = 0;
        // Setting result ends this loop as well, so one bad value stops the event. Values beyond
        // the last block of the line are not looked at.
        for (size_t b = 0; b < blocks && !result; ++b) {
            const long v = strtol(p, &end, 10);
            // strtol leaves end at p when no number is left, which is how a line with too few
            // offsets shows.
            if (end == p) {
                fprintf(stderr, "Error: Invalid ROI map file - not enough qp offset within a ROI event\n");
                result = kBadParameter;
            } else if (v < -255 || v > 255) {
                fprintf(stderr,
                        "Error: Invalid ROI map file - Invalid qp offset %ld. The expected range is between -255 and "
                        "255\n",
                        v);
                result = kBadParameter;
            } else {
                offsets[b] = (int16_t)v;
                if (std::find(distinct, distinct + distinct_count, (int16_t)v) == distinct + distinct_count) {
                    if (distinct_count == 8) {
                        fprintf(stderr, "Error: Invalid ROI map file - Maximum number of segment supported by AV1 "
                                        "spec is eight\n");
                        result = kBadParameter;
                    } else {
                        distinct[distinct_count++] = (int16_t)v;
                    }
                }
            }
            p = end;
        }
        if (result)
            break;
        // Insertion sort on at most eight values. Sorting must be finished before the block map is
        // built, because the map stores positions in this list.
        for (uint32_t i = 1; i < distinct_count; ++i) /* descending */
            for (uint32_t j = i; j > 0 && distinct[j - 1] < distinct[j]; --j)
                std::swap(distinct[j - 1], distinct[j]);
        // The largest offset comes first after sorting, so a negative one here means that all of
        // them are negative.
        if (distinct[0] < 0)
            fprintf(stderr, "Warning: All qp offsets are negative may result in undecodable bitstream\n");
        try {
            RoiEvent ev;
            ev.picture_number = picture;
            ev.block_map.resize(blocks);
            // Offsets 0, -10, 5, 0 give the sorted list 5, 0, -10 and so the map 1, 2, 0, 1. The
            // search cannot fail, as each offset was entered in the list when it was read.
            for (size_t b = 0; b < blocks; ++b)
                ev.block_map[b] = (uint8_t)(std::find(distinct, distinct + distinct_count, offsets[b]) - distinct);
            std::copy(distinct, distinct + distinct_count, ev.seg_qp);
            ev.max_seg_index = (int8_t)(distinct_count - 1);
            cfg->roi_map.events.push_back(std::move(ev));
        } catch (const std::bad_alloc &) {
            cfg->roi_map.events.clear();
            return kNoMemory;
        }
    }
    return !result && !cfg->roi_map.events.empty() ? 0 : kBadParameter;
}

namespace {

/* Reads `count` pairs into points; false on a short read. */
bool read_points(FILE *f, int32_t (*points)[2], int32_t count) {
    // Points before a failing pair are already stored; that does not matter, since the caller
    // discards the whole record on failure.
    for (int32_t i = 0; i < count; ++i)
        if (fscanf(f, "%d %d", &points[i][0], &points[i][1]) != 2)
            return false;
    return true;
}

bool read_coeffs(FILE *f, int32_t *coeffs, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        if (fscanf(f, "%d", &coeffs[i]) != 1)
            return false;
    return true;
}

/* A point count must fit the record: refuses a negative or too large one. */
bool point_count_fits(int32_t count, int32_t limit, const char *plane) {
    // Must be asked before read_points, which trusts the count and writes that many pairs into a
    // fixed array. Zero is valid and leaves the plane without points.
    if (count >= 0 && count <= limit)
        return true;
    fprintf(stderr, "Invalid number of %s points %d: the range is [0, %d]\n", plane, count, limit);
    return false;
}

/* The body of the first table entry; false after reporting what is wrong. */
bool read_grain_entry(FILE *f, const char *path, FilmGrainParams *p, bool *done) {
    // Parsed into locals of the types the conversions name, then copied to the record once all
    // three values are present.
    int32_t apply = 0, update = 0;
    unsigned short seed = 0;
    // The two %*d fields are read and dropped; fscanf does not count them, so a complete header
    // returns 3.
    const int header = fscanf(f, "E %*d %*d %d %hu %d\n", &apply, &seed, &update);
    if (header == EOF || header <= 0) {
        if (feof(f))
            fprintf(stderr, "invalid grain table %s\n", path);
        else
            fprintf(stderr, "Unable to read entry header. Read %d != 3\n", header < 0 ? 0 : header);
        return false;
    }
    if (header < 3) {
        fprintf(stderr, "Unable to read entry header. Read %d != 3\n", header);
        return false;
    }
    p->apply_grain       = apply;
    p->random_seed       = seed;
    p->update_parameters = update;
    // An entry without an update has no parameter lines to read; the other fields stay zero from
    // the caller's calloc.
    if (!update) {
        *done = true;
        return true;
    }
    const int n = fscanf(f, "p %d %d %d %d %d %d %d %d %d %d %d %d\n", &p->ar_coeff_lag, &p->ar_coeff_shift,
                         &p->grain_scale_shift, &p->scaling_shift, &p->chroma_scaling_from_luma, &p->overlap_flag,
                         &p->cb_mult, &p->cb_luma_mult, &p->cb_offset, &p->cr_mult, &p->cr_luma_mult, &p->cr_offset);
    if (n != 12) {
        fprintf(stderr, "Unable to read entry header. Read %d != 12\n", n < 0 ? 0 : n);
        return false;
    }
    // The lag determines how many coefficients are read below, so it has to be checked before it
    // is used as a size.
    if (p->ar_coeff_lag < 0 || p->ar_coeff_lag > 3) {
        fprintf(stderr, "Invalid auto-regression lag %d: the range is [0, 3]\n", p->ar_coeff_lag);
        return false;
    }
    // One row per plane lets luma and chroma share the same steps: read the count, check it
    // against the limit, read the pairs. Luma may have 14 points, each chroma plane 10.
    const struct {
        const char *count_error, *points_error, *name;
        int32_t    *count;
        int32_t (*points)[2];
        int32_t     limit;
    } scaling[] = {
        {"Unable to read num y points\n", "Unable to read y scaling points\n", "y", &p->num_y_points,
         p->scaling_points_y, 14},
        {"Unable to read num cb points\n", "Unable to read cb scaling points\n", "cb", &p->num_cb_points,
         p->scaling_points_cb, 10},
        {"Unable to read num cr points\n", "Unable to read cr scaling points\n", "cr", &p->num_cr_points,
         p->scaling_points_cr, 10},
    };
    for (int i = 0; i < 3; ++i) {
        const auto &plane = scaling[i];
        // The formats are spelled out for each plane so that they remain literals the compiler can
        // check. White space in them matches any run of white space, none included.
        const int   r     = i == 0 ? fscanf(f, "\tsY %d ", plane.count)
                            : i == 1 ? fscanf(f, "\n\tsCb %d", plane.count)
                                     : fscanf(f, "\n\tsCr %d", plane.count);
        if (r != 1) {
            fprintf(stderr, "%s", plane.count_error);
            return false;
        }
        if (!point_count_fits(*plane.count, plane.limit, plane.name))
            return false;
        if (!read_points(f, plane.points, *plane.count)) {
            fprintf(stderr, "%s", plane.points_error);
            return false;
        }
    }
    // Lag 3 gives 2 * 3 * 4 = 24 luma coefficients and 25 for each chroma plane, while lag 0 gives
    // none for luma and one for chroma.
    const int32_t luma_coeffs = 2 * p->ar_coeff_lag * (p->ar_coeff_lag + 1);
    const struct {
        const char *header_error, *coeff_error;
        int32_t    *coeffs;
        int32_t     count;
    } planes[] = {
        {"Unable to read Y coeffs header (cY)\n", "Unable to read Y coeffs\n", p->ar_coeffs_y, luma_coeffs},
        {"Unable to read Cb coeffs header (cCb)\n", "Unable to read Cb coeffs\n", p->ar_coeffs_cb, luma_coeffs + 1},
        {"Unable read to Cr coeffs header (cCr)\n", "Unable to read Cr coeffs\n", p->ar_coeffs_cr, luma_coeffs + 1},
    };
    for (int i = 0; i < 3; ++i) {
        const auto &plane = planes[i];
        /* %n counts only when the tag matched. */
        int matched = -1;
        const int r = i == 0 ? fscanf(f, "\n\tcY%n", &matched)
                      : i == 1 ? fscanf(f, "\n\tcCb%n", &matched)
                               : fscanf(f, "\n\tcCr%n", &matched);
        // These formats convert nothing, so fscanf returns 0 whether or not the tag was there; a
        // negative result means the input ended or failed first.
        if (r < 0 || matched < 0) {
            fprintf(stderr, "%s", plane.header_error);
            return false;
        }
        if (!read_coeffs(f, plane.coeffs, plane.count)) {
            fprintf(stderr, "%s", plane.coeff_error);
            return false;
        }
    }
    // Skips trailing white space; reaching the end of the file here is normal, and only a read
    // error refuses the entry.
    if (fscanf(f, "\n") < 0 && !feof(f))
        return false;
    *done = true;
    return true;
}

} // namespace

// Only the first entry of the table is used. On failure the previous table stays in place, and
// both the file and the new record are released.
uint32_t read_film_grain_table(EncAppConfig *cfg) {
    FILE *f = cfg->fgs_table_path ? fopen(cfg->fgs_table_path, "r") : nullptr;
    if (!f)
        return kBadParameter;
    char magic[10] = {};
    // Nine bytes are asked for to take the line end after the eight-character magic as well; a
    // file that stops right after the magic still passes.
    if (fread(magic, 1, 9, f) < 8 || memcmp(magic, "filmgrn1", 8)) {
        fprintf(stderr, "invalid grain table magic %s\n", cfg->fgs_table_path);
        fclose(f);
        return kBadParameter;
    }
    // Zeroed memory matters: an entry without an update, or a file with nothing after the magic,
    // leaves most fields unset.
    FilmGrainParams *p = (FilmGrainParams *)calloc(1, sizeof(FilmGrainParams));
    if (!p) {
        fclose(f);
        return kBadParameter;
    }
    bool ok = true;
    const int next = fgetc(f);
    if (next != EOF) {
        // The byte was taken just to detect the end of the file; the entry's format needs it back
        // to match its leading E.
        ungetc(next, f);
        bool done = false;
        ok        = read_grain_entry(f, cfg->fgs_table_path, p, &done) && done;
    }
    fclose(f);
    if (!ok) {
        free(p);
        return kBadParameter;
    }
    // Overrides the flag read from the entry, so a table given by the user is applied even if its
    // entry says 0.
    p->apply_grain = 1;
    p->ignore_ref  = 1;
    // fgs_params owns the record, and config.fgs_table points to the same memory. Both must be
    // replaced together, or the encoder configuration would keep a freed pointer.
    free(cfg->fgs_params);
    cfg->fgs_params        = p;
    cfg->config.fgs_table = p;
    return 0;
}

// Opens the file and takes an exclusive lock without waiting, for reading passes too. After a
// failed lock the slot still holds the open file, so closing it is left to the owner of the
// configuration.
bool open_and_lock(FILE **slot, const char *path, bool for_write, bool *created) {
    /* Nothing is truncated here: the statistics replace the file's content
     * when the pass has made them, so a run that fails first leaves the file
     * as it was (and it may be another encoder's until the lock is held). */
    int fd = open(path, for_write ? O_RDWR : O_RDONLY);
    if (fd < 0 && for_write && errno == ENOENT) {
        // O_EXCL makes the creation fail if another process made the file in the meantime, so
        // created is set only for a file this call made.
        fd = open(path, O_RDWR | O_CREAT | O_EXCL, 0644);
        if (fd >= 0 && created)
            *created = true;
    }
    if (fd < 0)
        return false;
    FILE *f = fdopen(fd, for_write ? "r+b" : "rb");
    if (!f) {
        close(fd);
        return false;
    }
    *slot = f;
    if (flock(fd, LOCK_EX | LOCK_NB)) {
        fprintf(stderr, "ERROR: locking %s failed, is it used by other encoder?\n", path);
        return false;
    }
    return true;
}

// Opens the statistics file a pass writes; a file made here is remembered.
static bool open_stats_for_write(EncAppConfig *cfg, const char *path) {
    bool       created = false;
    const bool ok      = open_and_lock(&cfg->stats_write_file, path, true, &created);
    // Recorded even when ok is false, because the file exists on disk by then although opening the
    // stream or locking it failed.
    if (created)
        cfg->stats_created_path = path;
    return ok;
}

// Loads the whole file into memory. An empty file or a short read returns false and leaves the
// statistics already loaded untouched.
bool load_stats_file(EncAppConfig *cfg) {
    FILE       *f = cfg->stats_read_file;
    struct stat st;
    if (!f || fstat(fileno(f), &st) || st.st_size <= 0)
        return false;
    void *buffer = malloc((size_t)st.st_size);
    if (!buffer)
        return false;
    if (fseek(f, 0, SEEK_SET) || fread(buffer, 1, (size_t)st.st_size, f) != (size_t)st.st_size) {
        free(buffer);
        return false;
    }
    // The old buffer goes only after the new one is complete. stats_buffer is the owning pointer,
    // rc_stats_buffer a view of the same memory.
    free(cfg->stats_buffer);
    cfg->stats_buffer                = buffer;
    cfg->config.rc_stats_buffer.data = buffer;
    cfg->config.rc_stats_buffer.size = (uint64_t)st.st_size;
    return true;
}

// Sets up where a pass gets its statistics from or puts them. Messages count channels from 1,
// hence the separate id.
uint32_t prepare_pass_stats(EncAppConfig *cfg, PassKind kind, RyxAv1StatsBuffer previous, uint32_t channel) {
    const char    *path = cfg->stats_path ? cfg->stats_path : "ryxav1_2pass.log";
    const uint32_t id   = channel + 1;
    switch (kind) {
    case PASS_KIND_LIBRARY:
        // Here the configured pass number decides: 1 writes the file, 2 loads it, and any other
        // value needs no file.
        if (cfg->config.pass == 1) {
            if (!open_stats_for_write(cfg, path)) {
                fprintf(error_log_of(cfg), "Error instance %u: can't open stats file %s for write \n", id, path);
                return kBadParameter;
            }
        } else if (cfg->config.pass == 2) {
            if (!open_and_lock(&cfg->stats_read_file, path, false)) {
                fprintf(error_log_of(cfg), "Error instance %u: can't read stats file %s for read\n", id, path);
                return kBadParameter;
            }
            if (!load_stats_file(cfg)) {
                fprintf(error_log_of(cfg), "Error instance %u: can't load file %s\n", id, path);
                return kBadParameter;
            }
        }
        return 0;
    case PASS_KIND_FIRST:
        // The file is optional for this kind: without a given path the default name is not used
        // and nothing is opened.
        if (cfg->stats_path && !open_stats_for_write(cfg, cfg->stats_path)) {
            fprintf(error_log_of(cfg), "Error instance %u: can't open stats file %s for write \n", id, cfg->stats_path);
            return kBadParameter;
        }
        return 0;
    case PASS_KIND_FINAL:
        if (!previous.size || !previous.data) {
            fprintf(error_log_of(cfg), "Error instance %u: combined multi passes need stats in for the final pass \n", id);
            return kBadParameter;
        }
        // Copies the pointer and the size, not the data, so the earlier pass's buffer must outlive
        // its use by this one.
        cfg->config.rc_stats_buffer = previous;
        return 0;
    }
    return kBadParameter;
}

void write_u16_le(uint8_t *dst, uint16_t v) {
    dst[0] = (uint8_t)v;
    dst[1] = (uint8_t)(v >> 8);
}

// Shifting makes the byte order independent of the machine: 0x01020304 is stored as 04 03 02 01.
void write_u32_le(uint8_t *dst, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        dst[i] = (uint8_t)(v >> (8 * i));
}

// The fields are placed by fixed offsets in a 32-byte header whose size is itself stored at offset
// 6. The dimensions have 16 bits each, and the frame count is whatever the caller knows at that
// time.
void write_ivf_file_header(EncAppConfig *cfg, uint32_t frame_count) {
    uint8_t h[32] = {'D', 'K', 'I', 'F'};
    write_u16_le(h + 4, 0);
    write_u16_le(h + 6, 32);
    memcpy(h + 8, "AV01", 4);
    write_u16_le(h + 12, (uint16_t)cfg->input_width);
    write_u16_le(h + 14, (uint16_t)cfg->input_height);
    write_u32_le(h + 16, cfg->config.frame_rate_numerator);
    write_u32_le(h + 20, cfg->config.frame_rate_denominator);
    write_u32_le(h + 24, frame_count);
    write_u32_le(h + 28, 0);
    write_output(cfg, APP_OUTPUT_STREAM, h, sizeof(h));
}

// Call once per frame, directly before its payload: the call advances the counter that serves as
// the 64-bit timestamp, written as two 32-bit halves, low half first.
void write_ivf_frame_header(EncAppConfig *cfg, uint32_t frame_size) {
    uint8_t h[12];
    write_u32_le(h, frame_size);
    write_u32_le(h + 4, (uint32_t)cfg->ivf_frame_count);
    write_u32_le(h + 8, (uint32_t)(cfg->ivf_frame_count >> 32));
    ++cfg->ivf_frame_count;
    write_output(cfg, APP_OUTPUT_STREAM, h, sizeof(h));
}

namespace {

struct PlaneSizes {
    uint32_t bytes_per_sample, width, height, chroma_width, chroma_height;
};

// Sizes are in samples, and odd dimensions round up: a 4:2:0 picture 1921 wide has 961 chroma
// samples per row. The height test relies on the 4:2:2 and 4:4:4 constants being ordered after the
// formats with halved chroma height.
PlaneSizes plane_sizes(const EncAppConfig *cfg) {
    const UdRyxAv1EncConfiguration &c = cfg->config;
    PlaneSizes                      s;
    s.bytes_per_sample = c.encoder_bit_depth > 8 ? 2 : 1;
    s.width            = c.source_width;
    s.height           = c.source_height;
    s.chroma_width     = c.encoder_color_format == APP_COLOR_FORMAT_YUV444 ? s.width : (s.width + 1) / 2;
    s.chroma_height    = c.encoder_color_format >= APP_COLOR_FORMAT_YUV422 ? s.height : (s.height + 1) / 2;
    return s;
}

} // namespace

// A 1920x1080 4:2:0 picture has 2073600 luma and twice 518400 chroma samples: 3110400 bytes at 8
// bits, double that above 8 bits.
uint32_t input_frame_bytes(const EncAppConfig *cfg) {
    const PlaneSizes s = plane_sizes(cfg);
    return (s.width * s.height + 2 * s.chroma_width * s.chroma_height) * s.bytes_per_sample;
}

uint32_t init_encoder_context(EncAppConfig *cfg, uint32_t channel) {
    (void)channel;
    if (cfg->roi_map_file) {
        cfg->config.enable_roi_map = true;
        // Read before the parameters are passed on, so a bad map stops the channel before the
        // encoder is initialised.
        const uint32_t rc          = read_roi_map_file(cfg);
        if (rc)
            return rc;
    }
    uint32_t rc = (uint32_t)ryx_av1_enc_set_parameter(cfg->enc_handle, &cfg->config);
    if (rc)
        return rc;
    rc = (uint32_t)ryx_av1_enc_init(cfg->enc_handle);
    if (rc)
        return rc;
    const PlaneSizes s = plane_sizes(cfg);
    cfg->input_buffer  = (UdBufferHeader *)calloc(1, sizeof(UdBufferHeader));
    if (!cfg->input_buffer)
        return kNoMemory;
    cfg->input_buffer->size     = sizeof(UdBufferHeader);
    cfg->input_buffer->pic_type = 255;
    UdInputPicture *planes      = (UdInputPicture *)calloc(1, sizeof(UdInputPicture));
    if (!planes)
        return kNoMemory;
    cfg->input_buffer->p_buffer = (uint8_t *)planes;
    // Planes are allocated only for pictures read one by one; with mapped or buffered input the
    // plane pointers stay null here and no strides are set.
    if (cfg->buffered_input == -1 && !cfg->mmap_in_use) {
        const size_t luma = (size_t)s.width * s.height * s.bytes_per_sample;
        const size_t chroma = (size_t)s.chroma_width * s.chroma_height * s.bytes_per_sample;
        planes->plane_y     = (uint8_t *)malloc(luma);
        planes->plane_cb    = (uint8_t *)malloc(chroma);
        planes->plane_cr    = (uint8_t *)malloc(chroma);
        // Set before the null checks so that, if one allocation fails, free_encoder_buffers still
        // releases the planes that succeeded.
        cfg->input_planes_owned = true;
        if (!planes->plane_y || !planes->plane_cb || !planes->plane_cr)
            return kNoMemory;
        // Strides count samples, not bytes, so they do not change with the bit depth.
        planes->stride_y  = s.width;
        planes->stride_cb = planes->stride_cr = s.chroma_width;
    }
    cfg->recon_buffer = (UdBufferHeader *)calloc(1, sizeof(UdBufferHeader));
    if (!cfg->recon_buffer)
        return kNoMemory;
    cfg->recon_buffer->size           = sizeof(UdBufferHeader);
    cfg->recon_buffer->allocated_size = input_frame_bytes(cfg);
    if (cfg->config.recon_enabled) {
        cfg->recon_buffer->p_buffer = (uint8_t *)malloc(cfg->recon_buffer->allocated_size);
        if (!cfg->recon_buffer->p_buffer)
            return kNoMemory;
    }
    uint32_t result = 0;
    if (cfg->buffered_input > 0 && cfg->input_file) {
        const uint32_t bytes = input_frame_bytes(cfg);
        try {
            // Filled with null first: if a later malloc fails, the remaining entries can still be
            // passed to free.
            cfg->buffered_frames.assign((size_t)cfg->buffered_input, nullptr);
        } catch (const std::bad_alloc &) {
            return kNoMemory;
        }
        for (uint8_t *&frame : cfg->buffered_frames) {
            frame = (uint8_t *)malloc(bytes);
            if (!frame)
                return kNoMemory;
            if (read_input_bytes(cfg, frame, bytes) != bytes) {
                /* Loop over the input: it may hold fewer pictures than buffered. */
                if (!cfg->input_is_pipe)
                    fseek(cfg->input_file, (long)cfg->y4m_header_end, SEEK_SET);
                if (fread(frame, 1, bytes, cfg->input_file) != bytes)
                    result = kShortBuffered;
            }
        }
    }
    return result;
}

void free_encoder_buffers(EncAppConfig *cfg) {
    if (cfg->input_buffer) {
        UdInputPicture *planes = (UdInputPicture *)cfg->input_buffer->p_buffer;
        // Planes that were not allocated here belong to someone else, so only the structure
        // holding the pointers is freed. The flag must therefore be read before it is cleared
        // below.
        if (planes && cfg->input_planes_owned) {
            free(planes->plane_y);
            free(planes->plane_cb);
            free(planes->plane_cr);
        }
        free(planes);
        free(cfg->input_buffer);
        cfg->input_buffer = nullptr;
    }
    cfg->input_planes_owned = false;
    if (cfg->recon_buffer) {
        free(cfg->recon_buffer->p_buffer);
        free(cfg->recon_buffer);
        cfg->recon_buffer = nullptr;
    }
    for (uint8_t *frame : cfg->buffered_frames)
        free(frame);
    cfg->buffered_frames.clear();
}

// Releases the buffers and then the encoder handle. The pointers are cleared, so a second call
// finds nothing left to release.
void deinit_encoder_context(EncAppConfig *cfg) {
    free_encoder_buffers(cfg);
    if (cfg->enc_handle)
        ryx_av1_enc_deinit_handle(cfg->enc_handle);
    cfg->enc_handle = nullptr;
}
