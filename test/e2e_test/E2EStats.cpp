/*
 * Writes encoded frames into an IVF container, measures PSNR between picture planes and keeps
 * named millisecond timers. The PSNR entry points differ in how they read a sample: each hands a
 * per-sample difference to one shared template, and the whole-picture function picks among them by
 * source depth and decoded sample size. An IVF file expects its header first and then one write
 * per frame, because the frame index comes from a counter that each frame header advances. Timers
 * add up start/stop pairs; their collector owns them and prints a report for each when it is
 * destroyed.
 */
#include "E2EStats.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

namespace ryx_av1_e2e_tools {

namespace {
// Stores the low n bytes of v, lowest byte first whatever the host's byte order, so 640 in two
// bytes becomes 0x80, 0x02. n may not exceed 8, the width of v.
void put_le(uint8_t *p, uint64_t v, int n) {
    for (int i = 0; i < n; ++i)
        p[i] = (uint8_t)(v >> (8 * i));
}

// peak is the square of the largest sample value, since it is divided by a mean of squares.
template <typename Diff>
double plane_psnr(uint32_t w, uint32_t h, double peak, Diff diff) {
    // The bias sets a ceiling that grows with the plane: equal 64 x 64 8-bit planes give 10 *
    // log10(65025 * 4096 / 0.1), about 94.3 dB.
    double sse = 0.1; /* identical planes still give a finite figure */
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t c = 0; c < w; ++c) {
            const double d = diff(r, c);
            sse += d * d;
        }
    const double mse = sse / ((double)w * h);
    return mse > std::numeric_limits<double>::epsilon() ? 10.0 * std::log10(peak / mse)
                                                        : std::numeric_limits<double>::infinity();
}

// c counts samples, not bytes. Building the value from single bytes needs no aligned pointer.
inline uint32_t u16(const uint8_t *p, uint32_t c) { return (uint32_t)(p[2 * c] | (p[2 * c + 1] << 8)); }
} // namespace

void IvfFile::write_header(uint16_t width, uint16_t height, uint32_t fps_num, uint32_t fps_den) {
    if (!file_)
        return;
    uint8_t h[32] = {'D', 'K', 'I', 'F'};
    put_le(h + 4, 0, 2);
    put_le(h + 6, 32, 2);
    memcpy(h + 8, "AV01", 4);
    put_le(h + 12, width, 2);
    put_le(h + 14, height, 2);
    put_le(h + 16, fps_num, 4);
    put_le(h + 20, fps_den, 4);
    fwrite(h, 1, sizeof(h), file_);
}

// Anyone calling this directly must write exactly size payload bytes next, or a reader loses its
// place at the following frame.
void IvfFile::write_frame_header(uint32_t size) {
    if (!file_)
        return;
    uint8_t h[12];
    put_le(h, size, 4);
    put_le(h + 4, frame_counter_, 8);
    fwrite(h, 1, sizeof(h), file_);
    last_frame_size_ = size;
    ++frame_counter_;
}

void IvfFile::write_frame(const uint8_t *data, uint32_t size) {
    if (!file_)
        return;
    write_frame_header(size);
    fwrite(data, 1, size, file_);
}

// Harmless to repeat, and the destructor relies on that. The counter restarts at 0, so read
// frame_counter() before closing.
void IvfFile::close() {
    if (file_)
        fclose(file_);
    file_            = nullptr;
    last_frame_size_ = 0;
    frame_counter_   = 0;
}

double psnr_8bit(const uint8_t *a, uint32_t sa, const uint8_t *b, uint32_t sb, uint32_t w, uint32_t h) {
    // 65025 is 255 squared.
    return plane_psnr(w, h, 65025.0, [&](uint32_t r, uint32_t c) {
        return (double)a[(size_t)r * sa + c] - (double)b[(size_t)r * sb + c];
    });
}

double psnr_10bit(const uint8_t *a, uint32_t sa, const uint8_t *b, uint32_t sb, uint32_t w, uint32_t h) {
    // 1046529 is 1023 squared, and the mask keeps both samples within those ten bits.
    return plane_psnr(w, h, 1046529.0, [&](uint32_t r, uint32_t c) {
        return (double)(u16(a + (size_t)r * sa, c) & 0x3FF) - (double)(u16(b + (size_t)r * sb, c) & 0x3FF);
    });
}

// The argument order matters: a has one byte per sample and b two, of which the low one is
// measured.
double psnr_8bit_vs_16bit(const uint8_t *a, uint32_t sa, const uint8_t *b, uint32_t sb, uint32_t w, uint32_t h) {
    return plane_psnr(w, h, 65025.0, [&](uint32_t r, uint32_t c) {
        return (double)a[(size_t)r * sa + c] - (double)(u16(b + (size_t)r * sb, c) & 0xFF);
    });
}

// A depth other than 8 or 10 leaves three zeros in out.
void compute_plane_psnrs(const UdInputPicture &src, uint32_t depth, const VideoFrame &d, double out[3]) {
    out[0] = out[1] = out[2] = 0;
    if (depth != 8 && depth != 10)
        return;
    uint32_t sx, sy;
    format_subsampling(d.image_format, &sx, &sy);
    const uint32_t src_bps   = depth == 8 ? 1 : 2;
    const uint8_t *sp[3]     = {src.plane_y, src.plane_cb, src.plane_cr};
    // Source strides count samples and decoded strides bytes, so the source side is converted once
    // here.
    const uint32_t ss[3]     = {src.stride_y * src_bps, src.stride_cb * src_bps, src.stride_cr * src_bps};
    for (int p = 0; p < 3; ++p) {
        // Chroma sizes round up: a width of 107 has (107 + 1) >> 1 = 54 chroma columns.
        const uint32_t w = p ? (d.width + sx) >> sx : d.width;
        const uint32_t h = p ? (d.height + sy) >> sy : d.height;
        // The mixed case with an 8-bit decoded picture swaps the two sides, which is harmless
        // because the difference is squared.
        if (depth == 8 && d.bits_per_sample == 8)
            out[p] = psnr_8bit(sp[p], ss[p], d.planes[p], d.stride[p], w, h);
        else if (depth == 8)
            out[p] = psnr_8bit_vs_16bit(sp[p], ss[p], d.planes[p], d.stride[p], w, h);
        else if (d.bits_per_sample == 8)
            out[p] = psnr_8bit_vs_16bit(d.planes[p], d.stride[p], sp[p], ss[p], w, h);
        else
            out[p] = psnr_10bit(sp[p], ss[p], d.planes[p], d.stride[p], w, h);
    }
}

uint64_t now_ms() {
    return (uint64_t)std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count() + 1; /* never 0: 0 marks a stopped counter */
}

// A start while running keeps the earlier start time, so overlapping intervals of one counter are
// not added twice.
void PerformanceCounter::start() {
    if (started_) {
        printf("last counting is not stopped, skip this attampt!!\n");
        return;
    }
    started_ = now_ms();
}

void PerformanceCounter::stop() {
    if (!started_)
        return;
    total_ += now_ms() - started_;
    started_ = 0;
}

// An interval still running is not in total_. The share is a whole percentage rounded down: 255 ms
// of 1000 ms prints 25%.
std::string PerformanceCounter::report() const {
    const uint64_t span = now_ms() - created_;
    return "[" + name_ + "] cost: " + std::to_string(total_) + "ms, usage: " +
           (span ? std::to_string(total_ * 100 / span) : std::string("0")) + "%\n";
}

PerformanceCollect::~PerformanceCollect() {
    for (auto it = counters_.rbegin(); it != counters_.rend(); ++it) {
        printf("%s%s", name_.c_str(), (*it)->report().c_str());
        delete *it;
    }
}

// Finds the counter by name or creates it, then starts it. The pointer stays owned by the
// collector and dies with it.
PerformanceCounter *PerformanceCollect::start_count(const std::string &name) {
    for (PerformanceCounter *c : counters_)
        if (c->name() == name) {
            c->start();
            return c;
        }
    // The new counter gets the collector's creation time, so its usage is a share of the
    // collector's life and counters can be compared.
    PerformanceCounter *c = new PerformanceCounter(name, created_ ? created_ : now_ms());
    counters_.push_back(c);
    c->start();
    return c;
}

uint64_t PerformanceCollect::total(const std::string &name) const {
    for (const PerformanceCounter *c : counters_)
        if (c->name() == name)
            return c->total();
    return 0;
}

} // namespace ryx_av1_e2e_tools
