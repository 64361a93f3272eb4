/* Pictures for exact comparison, the queue of reconstructed pictures by
 * frame index, and the queue that matches decoded with reconstructed
 * pictures. */
#ifndef RYX_E2E_FRAME_QUEUE_H
#define RYX_E2E_FRAME_QUEUE_H

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace ryx_av1_e2e_tools {

/* The text of the last failed picture comparison (size, format or first differing sample). */
const std::string &last_compare_failure();

struct VideoFrameParam {
    uint32_t image_format;
    uint32_t width;
    uint32_t height;
    uint32_t bits_per_sample;
};

/* Chroma subsampling of a frame format (formats 6..9 come from the decoder). */
void     format_subsampling(uint32_t image_format, uint32_t *sx, uint32_t *sy);
/* Formats that only differ in sample storage (0 and 3, 1 and 4, 2 and 5) are one layout. */
uint32_t format_layout(uint32_t image_format);

struct VideoFrame {
    uint32_t image_format    = 0;
    uint32_t width           = 0;
    uint32_t height          = 0;
    uint32_t bits_per_sample = 8;
    uint32_t disp_width      = 0;
    uint32_t disp_height     = 0;
    uint32_t stride[4]       = {};
    uint8_t *planes[4]       = {};
    uint64_t timestamp       = 0;
    uint8_t *buffer          = nullptr;
    uint32_t buf_size        = 0;
    uint32_t qp              = 255;
    bool     is_16bit_packed = false;

    VideoFrame() = default;
    explicit VideoFrame(const VideoFrameParam &param);
    VideoFrame(const VideoFrame &) = delete;
    VideoFrame &operator=(const VideoFrame &) = delete;
    ~VideoFrame() { free_buffer(); }

    static VideoFrame *copy(const VideoFrame &other);
    /* Sample-exact over the displayed size; prints the first difference. */
    bool     compare(const VideoFrame &other) const;
    /* Bytes of a tightly packed picture (luma, cb, cr) at width x height. */
    uint32_t packed_size() const;
    /* Lays a packed reconstructed picture out in the four quarters of buffer. */
    bool     relocate_planes();
    void     free_buffer();
    VideoFrameParam param() const { return {image_format, width, height, bits_per_sample}; }
};

class FrameQueue {
  public:
    explicit FrameQueue(const VideoFrameParam &param) : param_(param) {}
    virtual ~FrameQueue() = default;
    virtual void        add_frame(VideoFrame *frame)         = 0;
    virtual VideoFrame *get_frame(uint64_t timestamp)        = 0;
    virtual VideoFrame *get_frame_at(uint32_t position)      = 0;
    virtual void        release_frame(VideoFrame *frame)     = 0;
    virtual void        delete_frame(VideoFrame *frame)      = 0;
    virtual bool        compare(FrameQueue *other);

    const VideoFrameParam &param() const { return param_; }
    uint32_t frame_count_limit = 0;

  protected:
    VideoFrameParam param_;
};

class FrameQueueBuffer : public FrameQueue {
  public:
    using FrameQueue::FrameQueue;
    ~FrameQueueBuffer() override;
    void        add_frame(VideoFrame *frame) override;
    VideoFrame *get_frame(uint64_t timestamp) override;
    VideoFrame *get_frame_at(uint32_t position) override;
    void        release_frame(VideoFrame *frame) override;
    void        delete_frame(VideoFrame *frame) override;

  private:
    std::vector<VideoFrame *> frames_;
};

class ICompareQueue {
  public:
    virtual ~ICompareQueue()                          = default;
    virtual bool compare_video(const VideoFrame &frame) = 0;
    virtual bool flush_video()                         = 0;
};

/* Matches decoded pictures with the reconstructed picture of the same
 * index, whichever comes first; at the end every index below the recon
 * queue's limit must have been compared exactly once. */
class RefQueue : public ICompareQueue, public FrameQueueBuffer {
  public:
    RefQueue(const VideoFrameParam &param, FrameQueueBuffer *recon) : FrameQueueBuffer(param), recon_queue_(recon) {}
    ~RefQueue() override;
    bool compare_video(const VideoFrame &frame) override;
    bool flush_video() override;

  private:
    bool compare_with_recon(const VideoFrame &decoded, VideoFrame *recon);
    FrameQueueBuffer         *recon_queue_;
    std::vector<VideoFrame *> pending_frames_;
    std::set<uint64_t>        compared_;
    bool                      failed_ = false;
};

FrameQueueBuffer *create_frame_queue_buffer(const VideoFrameParam &param);
RefQueue         *create_ref_queue(const VideoFrameParam &param, FrameQueueBuffer *recon);
VideoFrame       *new_video_frame(const FrameQueue *queue);

} // namespace ryx_av1_e2e_tools

#endif
