/*
 * Stores pictures, spreads packed reconstructions into separate planes and checks that each
 * decoded picture equals its reconstruction sample by sample. Reconstructions wait in a queue
 * sorted by timestamp; a decoded picture is compared at once if its partner is there, and
 * otherwise copied and held until the final flush. The reconstruction queue needs its frame limit
 * before pictures are added and must stay alive until that flush, since the comparing queue just
 * borrows it. Failure texts pass through one shared string that each new finding overwrites.
 */
#include "FrameQueue.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace ryx_av1_e2e_tools {

// Yields shift counts, not factors. Chroma sizes are taken as (size + s) >> s, so 15 rows with a
// shift of 1 give 8. Formats not named here get no subsampling.
void format_subsampling(uint32_t f, uint32_t *sx, uint32_t *sy) {
    *sx = *sy = 0;
    if (f == 0 || f == 3)
        *sx = *sy = 1;
    else if (f == 1 || f == 4)
        *sx = 1;
}

uint32_t format_layout(uint32_t f) { return f >= 3 && f <= 5 ? f - 3 : f; }

namespace {
/* What the last failed picture comparison found; the framework's failure names it. */
std::string g_last_mismatch;

void mismatch(const char *format, ...) __attribute__((format(printf, 1, 2)));
void mismatch(const char *format, ...) {
    char    text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // Replaces the previous finding, so a caller that still needs the old text has to copy it
    // first.
    g_last_mismatch = text;
    fputs(text, stdout);
}
} // namespace

const std::string &last_compare_failure() { return g_last_mismatch; }

// One zeroed block is cut into four equal quarters, each large enough for a full-size plane: 48 x
// 32 at 8 bits takes 6144 bytes with planes at 0, 1536, 3072 and 4608. If the allocation fails,
// buffer and planes stay null and buf_size stays 0.
VideoFrame::VideoFrame(const VideoFrameParam &p)
    : image_format(p.image_format), width(p.width), height(p.height), bits_per_sample(p.bits_per_sample),
      disp_width(p.width), disp_height(p.height), is_16bit_packed(p.image_format >= 3 && p.image_format <= 5) {
    if (image_format <= 9) {
        const bool full = image_format == 2 || image_format == 5 || image_format == 9;
        stride[0]       = width;
        stride[1] = stride[2] = full ? width : width >> 1;
        stride[3]             = image_format == 9 ? width : 0;
    }
    // Strides were counted in samples up to here; from now on they are bytes.
    if (bits_per_sample > 8)
        for (uint32_t &s : stride)
            s *= 2;
    const uint32_t frame_size = (bits_per_sample < 9 ? 4 : 8) * width * height;
    buffer                    = (uint8_t *)calloc(1, frame_size ? frame_size : 1);
    if (!buffer) {
        printf("video frame buffer is out of memory!!\n");
        return;
    }
    for (int k = 0; k < 4; ++k)
        planes[k] = buffer + (size_t)k * frame_size / 4;
    buf_size = frame_size;
}

// Sizes and timestamp survive, so a released frame can still be found in its queue. Clearing
// buf_size makes a second call, such as the destructor's, do nothing.
void VideoFrame::free_buffer() {
    if (!buf_size)
        return;
    free(buffer);
    buffer   = nullptr;
    buf_size = 0;
    memset(planes, 0, sizeof(planes));
}

// Deep copy that keeps the source's strides. Null means the frame object could not be allocated;
// without memory for the pixels the frame comes back with null planes, which compare() reports as
// a failure.
VideoFrame *VideoFrame::copy(const VideoFrame &o) {
    VideoFrame *f = new (std::nothrow) VideoFrame();
    if (!f)
        return nullptr;
    f->image_format = o.image_format, f->width = o.width, f->height = o.height;
    f->bits_per_sample = o.bits_per_sample, f->disp_width = o.disp_width, f->disp_height = o.disp_height;
    memcpy(f->stride, o.stride, sizeof(f->stride));
    f->timestamp = o.timestamp, f->qp = o.qp, f->is_16bit_packed = o.is_16bit_packed;
    uint32_t sx, sy;
    format_subsampling(o.image_format, &sx, &sy);
    const size_t q = (size_t)o.stride[0] * o.height;
    f->buffer      = (uint8_t *)calloc(4, q ? q : 1);
    if (!f->buffer) {
        printf("video frame buffer is out of memory!!\n");
        return f;
    }
    const size_t rows[4] = {o.height, (o.height + sy) >> sy, (o.height + sy) >> sy, o.height};
    for (int k = 0; k < 4; ++k) {
        f->planes[k] = f->buffer + k * q;
        // The clamp keeps a plane inside its quarter. Planes the source lacks stay zero.
        if (o.planes[k])
            memcpy(f->planes[k], o.planes[k], std::min(q, rows[k] * o.stride[k]));
    }
    f->buf_size = (uint32_t)(4 * q);
    return f;
}

// Uses width and height, not the displayed size: 48 x 32 in 4:2:0 at 8 bits is 1536 + 2 * 24 * 16
// = 2304 bytes.
uint32_t VideoFrame::packed_size() const {
    uint32_t sx, sy;
    format_subsampling(image_format, &sx, &sy);
    const uint32_t bps = bits_per_sample > 8 ? 2 : 1;
    return bps * (width * height + 2 * ((width + sx) >> sx) * ((height + sy) >> sy));
}

// Luma already lies where it belongs. For 48 x 32 in 4:2:0 at 8 bits, cr moves from offset 1920 to
// 3072. Call it once per delivered picture: a second call would take the spread planes for packed
// ones.
bool VideoFrame::relocate_planes() {
    if (!buffer || packed_size() > buf_size) {
        printf("buffer size doesn't match!\n");
        return false;
    }
    uint32_t sx, sy;
    format_subsampling(image_format, &sx, &sy);
    const size_t luma = (size_t)height * stride[0];
    const size_t rows = (height + sy) >> sy;
    /* Highest plane first: each destination lies at or above its source. */
    if (stride[2])
        memmove(planes[2], buffer + luma + rows * stride[1], rows * stride[2]);
    if (stride[1])
        memmove(planes[1], buffer + luma, rows * stride[1]);
    return true;
}

namespace {
inline uint32_t sample(const VideoFrame &f, int plane, uint32_t row, uint32_t col) {
    const uint8_t *p = f.planes[plane] + (size_t)row * f.stride[plane];
    if (f.bits_per_sample == 8)
        return p[col];
    // Keeping ten bits lets 8-bit samples widened to 16 bits equal their one-byte form.
    return (uint32_t)(p[2 * col] | (p[2 * col + 1] << 8)) & 0x3FF;
}
} // namespace

// Each side is read through its own stride over the displayed size, so a 41 x 22 picture inside 64
// x 32 planes can match a frame of exactly 41 x 22. The search stops at the first difference, luma
// before cb before cr.
bool VideoFrame::compare(const VideoFrame &o) const {
    if (disp_width != o.disp_width || disp_height != o.disp_height) {
        mismatch("compare failed for width(%u--%u) or height(%u--%u) different\n", disp_width, o.disp_width,
               disp_height, o.disp_height);
        return false;
    }
    if (format_layout(image_format) != format_layout(o.image_format)) {
        mismatch("compare failed for format(%u--%u) different\n", image_format, o.image_format);
        return false;
    }
    if (!planes[0] || !o.planes[0]) {
        mismatch("compare failed: a frame has no pixels\n");
        return false;
    }
    uint32_t sx, sy;
    format_subsampling(image_format, &sx, &sy);
    static const char *names[3] = {"luma", "cb", "cr"};
    for (int p = 0; p < 3; ++p) {
        const uint32_t rows = p ? (disp_height + sy) >> sy : disp_height;
        const uint32_t cols = p ? (disp_width + sx) >> sx : disp_width;
        for (uint32_t r = 0; r < rows; ++r)
            for (uint32_t c = 0; c < cols; ++c)
                if (sample(*this, p, r, c) != sample(o, p, r, c)) {
                    mismatch("pixel index(%u--%u) %s compare failed!\n", r, c, names[p]);
                    return false;
                }
    }
    return true;
}

// Pairs frames by position, and a position missing on either side is a failure.
bool FrameQueue::compare(FrameQueue *other) {
    if (frame_count_limit != other->frame_count_limit) {
        printf("frame count(%u<-->%u) are different", frame_count_limit, other->frame_count_limit);
        return false;
    }
    for (uint32_t i = 0; i < frame_count_limit; ++i) {
        VideoFrame *a = get_frame_at(i), *b = other->get_frame_at(i);
        if (!a || !b || !a->compare(*b)) {
            printf("ref_frame(%u) compare failed!!\n", a ? (uint32_t)a->timestamp : i);
            return false;
        }
    }
    return true;
}

FrameQueueBuffer::~FrameQueueBuffer() {
    for (VideoFrame *f : frames_)
        delete f;
}

// Takes ownership, and a frame at or above the limit is deleted right here, so the caller must not
// touch it afterwards. The limit starts at 0, which keeps nothing.
void FrameQueueBuffer::add_frame(VideoFrame *frame) {
    if (frame->timestamp >= frame_count_limit) {
        delete frame;
        return;
    }
    frames_.push_back(frame);
    // Sorting makes position equal index once no index is missing.
    std::stable_sort(frames_.begin(), frames_.end(),
                     [](const VideoFrame *a, const VideoFrame *b) { return a->timestamp < b->timestamp; });
}

VideoFrame *FrameQueueBuffer::get_frame(uint64_t timestamp) {
    for (VideoFrame *f : frames_)
        if (f->timestamp == timestamp)
            return f;
    return nullptr;
}

VideoFrame *FrameQueueBuffer::get_frame_at(uint32_t position) {
    return position < frames_.size() ? frames_[position] : nullptr;
}

void FrameQueueBuffer::release_frame(VideoFrame *frame) { frame->free_buffer(); }

void FrameQueueBuffer::delete_frame(VideoFrame *frame) {
    frames_.erase(std::remove(frames_.begin(), frames_.end(), frame), frames_.end());
    delete frame;
}

RefQueue::~RefQueue() {
    for (VideoFrame *f : pending_frames_)
        delete f;
}

bool RefQueue::compare_with_recon(const VideoFrame &decoded, VideoFrame *recon) {
    const uint32_t ts = (uint32_t)decoded.timestamp;
    // The index is recorded whatever the outcome, so a picture that differs is not also reported
    // as never compared.
    bool           ok = compared_.insert(decoded.timestamp).second;
    if (!ok)
        mismatch("ref_frame(%u) decoded twice!!\n", ts);
    else if (!recon->buffer) {
        mismatch("ref_frame(%u) has no reconstructed pixels!!\n", ts);
        ok = false;
    } else if (!recon->compare(decoded)) {
        /* Named alike whether the picture is compared on arrival or at the flush. */
        const std::string what = g_last_mismatch;
        // This call overwrites the sample finding, which is why it was saved just before; the
        // final text joins both.
        mismatch("ref_frame(%u) compare failed!!\n", ts);
        g_last_mismatch = "image compare failed on " + std::to_string(ts) + ": " + what + g_last_mismatch;
        ok = false;
    }
    // The pixels are no longer needed. A second decoded picture of this index is caught through
    // compared_ before the empty buffer is looked at.
    recon_queue_->release_frame(recon);
    failed_ |= !ok;
    return ok;
}

// True can also mean that the verdict is postponed to flush_video(). The caller keeps its frame in
// either case.
bool RefQueue::compare_video(const VideoFrame &decoded) {
    VideoFrame *recon = recon_queue_->get_frame(decoded.timestamp);
    if (recon)
        return compare_with_recon(decoded, recon);
    VideoFrame *copy = VideoFrame::copy(decoded);
    if (!copy) {
        printf("out of memory for clone video frame!!\n");
        failed_ = true;
        return false;
    }
    pending_frames_.push_back(copy);
    return true;
}

// Call it after the last reconstruction has been queued. Failures from earlier comparisons make
// the result false even when the flush finds nothing new.
bool RefQueue::flush_video() {
    bool ok = !failed_;
    /* Every finding of the flush, not only the last, goes into the failure text. */
    std::string report;
    for (VideoFrame *pending : pending_frames_) {
        VideoFrame *recon = recon_queue_->get_frame(pending->timestamp);
        if (!recon) {
            mismatch("ref_frame(%u) has no reconstructed picture!!\n", (uint32_t)pending->timestamp);
            report += g_last_mismatch;
            ok = false;
            // The index stays out of compared_, so if it is below the limit the loop further down
            // reports it a second time as never compared.
            continue;
        }
        if (!compare_with_recon(*pending, recon)) {
            report += g_last_mismatch;
            ok = false;
        }
    }
    for (VideoFrame *f : pending_frames_)
        delete f;
    pending_frames_.clear();
    for (uint32_t i = 0; i < recon_queue_->frame_count_limit; ++i)
        if (!compared_.count(i)) {
            mismatch("frame %u was never compared!!\n", i);
            report += g_last_mismatch;
            ok = false;
        }
    if (!report.empty())
        g_last_mismatch = report;
    return ok;
}

FrameQueueBuffer *create_frame_queue_buffer(const VideoFrameParam &param) {
    return new (std::nothrow) FrameQueueBuffer(param);
}

// The result borrows recon and does not delete it.
RefQueue *create_ref_queue(const VideoFrameParam &param, FrameQueueBuffer *recon) {
    return recon ? new (std::nothrow) RefQueue(param, recon) : nullptr;
}

VideoFrame *new_video_frame(const FrameQueue *queue) { return new (std::nothrow) VideoFrame(queue->param()); }

} // namespace ryx_av1_e2e_tools
