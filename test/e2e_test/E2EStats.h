/* IVF output, PSNR of decoded against source pictures, named timers. */
#ifndef RYX_E2E_STATS_H
#define RYX_E2E_STATS_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "FrameQueue.h"
#include "RyxAv1Enc.h"

namespace ryx_av1_e2e_tools {

// Owns the open file. When opening fails file_ is null and every write returns silently, so a
// missing output shows up just as frame_counter() staying 0.
class IvfFile {
  public:
    explicit IvfFile(const std::string &path) : file_(fopen(path.c_str(), "wb")) {}
    ~IvfFile() { close(); }
    void write_header(uint16_t width, uint16_t height, uint32_t fps_num, uint32_t fps_den);
    void write_frame_header(uint32_t size);
    void write_frame(const uint8_t *data, uint32_t size);
    void close();
    uint64_t frame_counter() const { return frame_counter_; }

  private:
    FILE    *file_;
    uint32_t last_frame_size_ = 0;
    uint64_t frame_counter_   = 0;
};

/* One plane pair; strides in bytes. */
double psnr_8bit(const uint8_t *a, uint32_t stride_a, const uint8_t *b, uint32_t stride_b, uint32_t w, uint32_t h);
double psnr_10bit(const uint8_t *a, uint32_t stride_a, const uint8_t *b, uint32_t stride_b, uint32_t w, uint32_t h);
double psnr_8bit_vs_16bit(const uint8_t *a8, uint32_t stride_a, const uint8_t *b16, uint32_t stride_b, uint32_t w,
                          uint32_t h);
/* Luma, cb, cr PSNR of a source picture (strides in samples) against a
 * decoded frame, over the chroma planes of the decoded frame's format. */
void compute_plane_psnrs(const UdInputPicture &src, uint32_t depth, const VideoFrame &decoded, double out[3]);

// Milliseconds on a monotonic clock: good for differences, not for a time of day.
uint64_t now_ms();

class PerformanceCounter {
  public:
    PerformanceCounter(const std::string &name, uint64_t created) : created_(created), name_(name) {}
    void        start();
    void        stop();
    std::string report() const;
    // Covers finished intervals; call stop() first to include the current one.
    uint64_t    total() const { return total_; }
    const std::string &name() const { return name_; }

  private:
    // created_ is the start of the span for the usage figure, and started_ is 0 while the counter
    // is idle.
    uint64_t    created_, started_ = 0, total_ = 0;
    std::string name_;
};

class PerformanceCollect {
  public:
    explicit PerformanceCollect(const std::string &name) : name_(name), created_(now_ms()) {}
    ~PerformanceCollect();
    PerformanceCounter *start_count(const std::string &name);
    uint64_t            total(const std::string &name) const;

  private:
    std::string                       name_;
    std::vector<PerformanceCounter *> counters_;
    uint64_t                          created_;
};

// Times the enclosing block under the given name; a null collect turns the timing off. The
// collector must outlive the scope, because the destructor stops a counter the collector owns.
// With nested scopes of the same name, the inner one stops the shared counter and the rest of the
// outer block is not counted.
class CountScope {
  public:
    CountScope(PerformanceCollect *collect, const char *name)
        : counter_(collect ? collect->start_count(name) : nullptr) {}
    ~CountScope() {
        if (counter_)
            counter_->stop();
    }

  private:
    PerformanceCounter *counter_;
};

} // namespace ryx_av1_e2e_tools

#endif
