/* The encode loop of RyxAv1EncApp: pictures in from y4m or raw files,
 * packets out to IVF or raw OBU files, reconstruction in display order,
 * one or two passes, and the summary of every channel. */
#ifndef RYX_APP_ENCODE_H
#define RYX_APP_ENCODE_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app_config.h"

/* The pictures of a channel's input, one after the other, in the input
 * record's planes: read from the file or a pipe (a y4m frame line before
 * each), memory-mapped from a raw file when allowed, or taken from the
 * buffered pictures. More pictures than a file holds loop over it. */
class AppInputReader {
  public:
    explicit AppInputReader(EncAppConfig *cfg);
    ~AppInputReader();
    /* Back to the first picture; maps a raw file (before the encoder context is set up). */
    void     start();
    /* Passes over the frames to skip; false when the input ends first. */
    bool     skip();
    /* Readies picture `index` of the encode; false at the end of the input
     * and when it is broken (see broken()). An incomplete last picture is
     * reported as a warning and not coded. */
    bool     next(int64_t index);
    /* The input held a picture without its y4m frame marker: reported, and the encode must fail. */
    bool     broken() const { return broken_; }
    uint32_t frame_bytes() const { return frame_bytes_; }
    bool     mapped() const { return mapped_ != nullptr; }

  private:
    /* Reads the picture at the input's position; false at the end or when broken. */
    bool           read_picture();
    void           warn_incomplete(int64_t picture, size_t got);
    EncAppConfig  *cfg_;
    uint32_t       frame_bytes_;
    const uint8_t *mapped_      = nullptr;
    size_t         mapped_size_ = 0;
    int64_t        file_frame_  = 0; /* next picture of the file (of the mapped file: after the skipped ones) */
    bool           broken_      = false;
    bool           warned_      = false;
};

/* Reconstructed pictures: measured against their source (PSNR of each
 * plane) and written to the reconstruction file in display order. */
class AppReconSink {
  public:
    explicit AppReconSink(EncAppConfig *cfg);
    /* The packed source of picture pts, until its reconstruction arrives. */
    void     keep_source(int64_t pts, std::vector<uint8_t> picture);
    void     add(int64_t pts, const uint8_t *data, uint32_t size);
    /* Writes what is still held (pictures after a gap), in display order. */
    void     flush();
    uint32_t psnr_frames() const { return psnr_frames_; }
    /* Pictures at another size than their source: not measured. */
    uint32_t unmeasured() const { return unmeasured_; }
    double   psnr_sum(int plane) const { return psnr_sum_[plane]; }

  private:
    EncAppConfig                           *cfg_;
    std::map<int64_t, std::vector<uint8_t>> sources_, pending_;
    int64_t                                 next_        = 0;
    uint32_t                                psnr_frames_ = 0;
    uint32_t                                unmeasured_  = 0;
    double                                  psnr_sum_[3] = {0, 0, 0};
};

/* What one channel's encode measured. */
struct EncodeSummary {
    int64_t  frames         = 0; /* pictures encoded */
    uint64_t bytes          = 0; /* packet payload bytes, container headers excluded */
    double   seconds        = 0;
    uint32_t psnr_frames    = 0; /* reconstructed pictures measured against their source */
    uint32_t unmeasured     = 0; /* reconstructed pictures at another size than their source */
    double   psnr_sum[3]    = {0, 0, 0};
    double   kbps(const EncAppConfig &cfg) const;
    double   psnr(int plane) const { return psnr_frames ? psnr_sum[plane] / psnr_frames : 0; }
};

/* PSNR of one plane, samples of `bytes_per_sample` bytes (little-endian);
 * 100 dB for identical planes. */
double plane_psnr_db(const uint8_t *a, const uint8_t *b, uint32_t width, uint32_t height, uint32_t bytes_per_sample,
                     uint32_t bit_depth);

/* PSNR of a sum of squared errors over `samples` samples; 100 dB for none. */
double psnr_db_of_sse(uint64_t sse, uint64_t samples, uint32_t bit_depth);

/* One line of the per-picture statistics file for a coded picture's packet
 * (PSNR from its sums of squared errors, SSIM as the encoder measured them). */
std::string picture_stats_line(const EncAppConfig *cfg, const UdBufferHeader *packet);
/* The statistics file's first line: what each column holds. */
extern const char kPictureStatsHeader[];

/* Frame numbers of the forced key frames: "N" or "Nf" frames, "N.Ns" seconds at the configured rate. */
void resolve_forced_key_frames(EncAppConfig *cfg);

/* The whole program: 0 when every channel encoded. */
int32_t run_encoder_app(int32_t argc, char *argv[]);

#endif
