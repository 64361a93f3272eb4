/* The encode loop of the command-line encoder. */
#include "app_encode.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "RyxAv1Metadata.h"
#include "app_cli.h"
#include "rate_control/segmentation.h"

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock is never set back, so the picture pacing and the speed figures hold when the
// system time changes during an encode.
double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

/* One channel's state during one pass. */
struct ChannelRun {
    EncChannel   *channel = nullptr;
    EncAppConfig *cfg     = nullptr;
    uint32_t      index   = 0;
    // True in a single-pass run and in the last of several passes. Only then are the stream, the
    // statistics lines and the reconstruction produced and the summary counted.
    bool          final_pass = true;
    // Once set, the main loop ends the channel's pass at once, later passes skip the channel and
    // the program's exit code becomes 1.
    bool          failed     = false;

    int64_t sent = 0; /* pictures handed to the encoder */
    // A pass is over when both packets_done and recon_done are set. recon_done is set from the
    // start in a pass without reconstruction, so such a pass ends on its packets alone.
    bool    input_done = false, packets_done = false, recon_done = true;
    Clock::time_point start;

    std::unique_ptr<AppInputReader> input;
    // Sorted by start_pass, because send_next looks pictures up with a binary search.
    std::vector<int64_t>            key_frames;

    std::unique_ptr<AppReconSink> recon;

    // Entry i belongs to event i of the configuration's ROI list. The private data sent with a
    // picture points into this vector, so it must not change while a pass runs.
    std::vector<RoiSegmentMap> roi_maps;
    PrivateDataNode            roi_node = {};

    // Copied out of the encoder by end_pass and lent to the next pass by pointer and size, so the
    // vector has to outlive that pass's start.
    std::vector<uint8_t> first_pass_stats;
    EncodeSummary        summary;
};

// Widths and heights are in samples, not bytes; multiply by bytes_per_sample for sizes in memory.
struct PlaneGeometry {
    uint32_t width[3], height[3], bytes_per_sample;
};

// Halved chroma sizes round up, so a 5x3 picture in 4:2:0 has 3x2 chroma planes. The height test
// compares format values by order, so it relies on 4:2:2 and 4:4:4 ranking at or above
// APP_COLOR_FORMAT_YUV422.
PlaneGeometry geometry(const EncAppConfig *cfg) {
    const UdRyxAv1EncConfiguration &c = cfg->config;
    PlaneGeometry                   g;
    g.bytes_per_sample = c.encoder_bit_depth > 8 ? 2 : 1;
    g.width[0]         = c.source_width;
    g.height[0]        = c.source_height;
    g.width[1] = g.width[2] = c.encoder_color_format == APP_COLOR_FORMAT_YUV444 ? c.source_width
                                                                                 : (c.source_width + 1) / 2;
    g.height[1] = g.height[2] = c.encoder_color_format >= APP_COLOR_FORMAT_YUV422 ? c.source_height
                                                                                   : (c.source_height + 1) / 2;
    return g;
}

// Tells whether the input can be rewound, positioned or mapped. Standard input and pipes can only
// be read forward.
bool input_seekable(const EncAppConfig *cfg) { return cfg->input_file && cfg->input_file != stdin && !cfg->input_is_pipe; }

/* Points the input record's planes at one packed picture. */
void point_planes(EncAppConfig *cfg, const uint8_t *picture) {
    // Nothing is copied: the record borrows the picture's memory, which must stay in place while
    // the record is in use. Strides are in samples. For a 10-bit 4x2 picture in 4:2:0, luma takes
    // 16 bytes and each chroma plane 4, so Cb starts at byte 16 and Cr at byte 20.
    const PlaneGeometry g = geometry(cfg);
    UdInputPicture     *p = (UdInputPicture *)cfg->input_buffer->p_buffer;
    const size_t luma     = (size_t)g.width[0] * g.height[0] * g.bytes_per_sample;
    const size_t chroma   = (size_t)g.width[1] * g.height[1] * g.bytes_per_sample;
    p->plane_y            = const_cast<uint8_t *>(picture);
    p->plane_cb           = const_cast<uint8_t *>(picture + luma);
    p->plane_cr           = const_cast<uint8_t *>(picture + luma + chroma);
    p->stride_y           = g.width[0];
    p->stride_cb = p->stride_cr = g.width[1];
}

/* Copies the picture the input record points at, planes packed. */
std::vector<uint8_t> pack_picture(const EncAppConfig *cfg) {
    // Each plane is copied as one block without looking at its stride, which holds because
    // point_planes and read_picture both leave rows without padding.
    const PlaneGeometry   g = geometry(cfg);
    const UdInputPicture *p = (const UdInputPicture *)cfg->input_buffer->p_buffer;
    const uint8_t        *planes[3] = {p->plane_y, p->plane_cb, p->plane_cr};
    std::vector<uint8_t>  out;
    for (int i = 0; i < 3; ++i)
        out.insert(out.end(), planes[i], planes[i] + (size_t)g.width[i] * g.height[i] * g.bytes_per_sample);
    return out;
}

} // namespace

// The picture size in bytes is worked out once here, so the configuration must already hold the
// final size, format and bit depth.
AppInputReader::AppInputReader(EncAppConfig *cfg) : cfg_(cfg), frame_bytes_(input_frame_bytes(cfg)) {}

AppInputReader::~AppInputReader() {
    if (mapped_)
        munmap(const_cast<uint8_t *>(mapped_), mapped_size_);
    cfg_->mmap_in_use = false;
}

void AppInputReader::warn_incomplete(int64_t picture, size_t got) {
    // One warning per reader is enough: an input looped with -n would otherwise repeat it on every
    // round.
    if (warned_)
        return;
    warned_ = true;
    fprintf(error_log_of(cfg_),
            "Warning instance %u: the input ends inside picture %lld (%zu of %u bytes): that picture is not coded\n",
            cfg_->config.channel_id + 1, (long long)picture, got, frame_bytes_);
}

// Puts the reader at the first picture, which lets a later pass read the same file again. It then
// maps the file when pictures sit at fixed multiples of frame_bytes_; y4m is ruled out because a
// marker precedes each picture. On each early return mapped_ stays null and next() takes another
// route.
void AppInputReader::start() {
    file_frame_ = 0;
    if (input_seekable(cfg_))
        fseek(cfg_->input_file, (long)cfg_->y4m_header_end, SEEK_SET);
    struct stat st;
    if (!cfg_->allow_mmap || cfg_->y4m_input || !input_seekable(cfg_) || cfg_->buffered_input != -1 ||
        fstat(fileno(cfg_->input_file), &st) || !S_ISREG(st.st_mode) || st.st_size < (off_t)frame_bytes_ ||
        !frame_bytes_)
        return;
    // A failed mapping is not an error, since the pictures can still be read with ordinary file
    // reads.
    void *m = mmap(nullptr, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fileno(cfg_->input_file), 0);
    if (m == MAP_FAILED)
        return;
    mapped_           = (const uint8_t *)m;
    mapped_size_      = (size_t)st.st_size;
    cfg_->mmap_in_use = true;
    // Bytes after the last whole picture are reported right away, because the mapped path never
    // reaches them. With 250 bytes and 100 per picture, pictures 0 and 1 are coded and picture 2
    // is reported with 50 bytes.
    if (mapped_size_ % frame_bytes_)
        warn_incomplete((int64_t)(mapped_size_ / frame_bytes_), mapped_size_ % frame_bytes_);
}

bool AppInputReader::read_picture() {
    EncAppConfig *cfg = cfg_;
    if (cfg->y4m_input) {
        // The position before the marker tells a clean end from a cut marker: at a clean end
        // nothing was consumed, so the position is unchanged. An input that cannot seek gets -1,
        // and there reaching the end counts as a clean end.
        const long at = input_seekable(cfg) ? ftell(cfg->input_file) : -1;
        if (!read_y4m_frame_delimiter(cfg->input_file, error_log_of(cfg))) {
            if (feof(cfg->input_file) && (at < 0 || ftell(cfg->input_file) == at))
                return false; /* the end of the input */
            fprintf(error_log_of(cfg),
                    "Error instance %u: picture %lld of the input does not begin with a y4m frame marker (\"FRAME\"): "
                    "the input is damaged or its header's size (%ux%u) is not the size of its pictures\n",
                    cfg->config.channel_id + 1, (long long)file_frame_, cfg->config.source_width,
                    cfg->config.source_height);
            // Keeps next() from rewinding into the same damaged input and makes send_next mark the
            // channel as failed.
            broken_ = true;
            return false;
        }
    }
    const PlaneGeometry g = geometry(cfg);
    UdInputPicture     *p = (UdInputPicture *)cfg->input_buffer->p_buffer;
    uint8_t            *planes[3] = {p->plane_y, p->plane_cb, p->plane_cr};
    size_t              got       = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t bytes = (size_t)g.width[i] * g.height[i] * g.bytes_per_sample;
        // The data goes straight into the plane buffers of the input record, so each picture read
        // this way overwrites the one before.
        const size_t n     = read_input_bytes(cfg, planes[i], bytes);
        got += n;
        if (n != bytes) {
            // Zero bytes in a raw input is its normal end. In y4m the marker has already been
            // read, so a picture without any bytes is incomplete too.
            if (got || cfg->y4m_input)
                warn_incomplete(file_frame_, got);
            return false;
        }
    }
    ++file_frame_;
    return true;
}

// Has to follow start(), which decides on the mapping and rewinds the file; the other order would
// undo the skip.
bool AppInputReader::skip() {
    const int64_t n = cfg_->frames_to_skip;
    if (n <= 0)
        return true;
    // At least one picture must remain: with 10 mapped pictures, skipping 9 succeeds and skipping
    // 10 fails.
    if (mapped_) {
        file_frame_ = n;
        return file_frame_ < (int64_t)(mapped_size_ / frame_bytes_);
    }
    // Set before any reading so that later messages give the picture's place in the file, not its
    // place in the encode.
    file_frame_ = n;
    if (!cfg_->y4m_input && input_seekable(cfg_))
        return fseek(cfg_->input_file, (long)(cfg_->y4m_header_end + n * (int64_t)frame_bytes_), SEEK_SET) == 0;
    // Without fixed offsets or seeking, the skipped pictures are read and thrown away, each y4m
    // marker included.
    std::vector<uint8_t> scratch(frame_bytes_);
    for (int64_t i = 0; i < n; ++i) {
        if (cfg_->y4m_input && !read_y4m_frame_delimiter(cfg_->input_file, error_log_of(cfg_)))
            return false;
        if (read_input_bytes(cfg_, scratch.data(), scratch.size()) != scratch.size())
            return false;
    }
    return true;
}

// The index counts the pictures sent in this pass. It picks the picture only for buffered input,
// where it wraps: with 3 buffered pictures, index 7 gives picture 1. The other routes go on from
// the reader's own position.
bool AppInputReader::next(int64_t index) {
    EncAppConfig *cfg = cfg_;
    if (!cfg->buffered_frames.empty()) {
        point_planes(cfg, cfg->buffered_frames[(size_t)(index % (int64_t)cfg->buffered_frames.size())]);
        return true;
    }
    /* Only a count given with -n loops over a shorter input. */
    const bool loop = cfg->frames_given && index > 0;
    // Looping also needs index > 0, so an input that gives no first picture ends instead of
    // starting over. The wrap returns to picture 0 of the file, so pictures skipped at the start
    // do appear in later rounds.
    if (mapped_) {
        if (file_frame_ >= (int64_t)(mapped_size_ / frame_bytes_)) {
            if (!loop)
                return false;
            file_frame_ = 0;
        }
        point_planes(cfg, mapped_ + (size_t)file_frame_ * frame_bytes_);
        ++file_frame_;
        return true;
    }
    if (read_picture())
        return true;
    // A damaged input is not retried, and a pipe has nothing to rewind to.
    if (broken_ || !loop || !input_seekable(cfg))
        return false;
    fseek(cfg->input_file, (long)cfg->y4m_header_end, SEEK_SET);
    file_frame_ = 0;
    // A single retry after the rewind: if the first picture cannot be read either, the input ends
    // here rather than looping forever.
    return read_picture();
}

namespace {

/* The QP of the next picture from the QP file, or 0 (the encoder chooses). */
uint32_t next_qp(EncAppConfig *cfg) {
    if (!cfg->qp_file)
        return 0;
    long qp = 0;
    // Each call consumes one number, so it must run exactly once per picture sent to keep file and
    // pictures in step. The end of the file and text that is not a number are treated alike.
    if (fscanf(cfg->qp_file, "%ld", &qp) != 1)
        return 0;
    return qp < 0 ? 0 : (uint32_t)qp;
}

// Turns the parsed ROI events into the encoder's form. The segment map is borrowed from the
// event's block_map, not copied, so the events must stay unchanged during the pass. The list is
// cleared first because a run is used again for each pass.
void build_roi_maps(ChannelRun &run) {
    const EncAppConfig *cfg = run.cfg;
    run.roi_maps.clear();
    for (const RoiEvent &ev : cfg->roi_map.events) {
        RoiSegmentMap m = {};
        m.max_seg_id    = (uint8_t)ev.max_seg_index;
        for (int s = 0; s < 8; ++s)
            m.qindex_offset[s] = ev.seg_qp[s];
        m.b64_seg_map = ev.block_map.data();
        m.width       = (uint16_t)cfg->config.source_width;
        m.height      = (uint16_t)cfg->config.source_height;
        run.roi_maps.push_back(m);
    }
}

/* The ROI map of picture n as private data, or null. */
PrivateDataNode *roi_event_for(ChannelRun &run, int64_t n) {
    const std::vector<RoiEvent> &events = run.cfg->roi_map.events;
    // When several events name the same picture, the first in the list wins. The returned node is
    // the run's single one and is rewritten for the next picture that has a map.
    for (size_t i = 0; i < events.size(); ++i)
        if (events[i].picture_number == (uint64_t)n) {
            run.roi_node.type = ROI_MAP_EVENT;
            run.roi_node.data = &run.roi_maps[i];
            run.roi_node.size = sizeof(void *);
            run.roi_node.next = nullptr;
            return &run.roi_node;
        }
    return nullptr;
}

// One call sends one picture, or the end-of-stream buffer, or nothing when the injector holds the
// next picture back. The main loop reads the outcome from run.sent and run.input_done.
void send_next(ChannelRun &run) {
    EncAppConfig *cfg = run.cfg;
    /* Without -n a file is read to its end (an incomplete last picture is reported there). */
    const bool more = cfg->frames_to_encode < 0 || run.sent < cfg->frames_to_encode ||
                      (!cfg->frames_given && cfg->buffered_input == -1);
    if (more && cfg->injector) {
        /* The injector rate is fixed point with 16 fractional bits. */
        const double due = (double)run.sent * 65536.0 / (double)cfg->injector_frame_rate;
        // At 60 pictures per second the rate is 60 * 65536 = 3932160, so picture 30 is due at 30 *
        // 65536 / 3932160 = 0.5 s. Returning early changes nothing, so the main loop sees no
        // progress and may sleep before it tries again.
        if (seconds_since(run.start) < due)
            return;
    }
    UdBufferHeader *in = cfg->input_buffer;
    if (more && run.input->next(run.sent)) {
        in->n_filled_len = run.input->frame_bytes();
        in->flags        = 0;
        // The running count serves as timestamp, and AppReconSink later uses it to pair a
        // reconstruction with its source and to restore the order.
        in->pts          = run.sent;
        in->dts          = run.sent;
        // 3 asks for a key picture, the same value that picture_stats_line prints as "key"; other
        // pictures carry 255.
        in->pic_type     = std::binary_search(run.key_frames.begin(), run.key_frames.end(), run.sent) ? 3 : 255;
        in->qp           = next_qp(cfg);
        in->private_data = roi_event_for(run, run.sent);
        in->metadata     = nullptr;
        if (run.final_pass && cfg->config.recon_enabled)
            run.recon->keep_source(run.sent, pack_picture(cfg));
        if (ryx_av1_enc_send_picture(cfg->enc_handle, in) != UD_ErrorNone) {
            fprintf(error_log_of(cfg), "Error instance %u: sending picture %lld failed\n", run.index + 1,
                    (long long)run.sent);
            // The count still goes up below, but the main loop ends this channel in the same round
            // because of the flag.
            run.failed = true;
        }
        ++run.sent;
        if (run.final_pass)
            run.summary.frames = run.sent;
        return;
    }
    // A broken input has already printed its own error, so only an input that simply held nothing
    // is reported here.
    if (!run.sent && !run.input->broken())
        fprintf(error_log_of(cfg), "Error instance %u: the input holds no complete picture to code\n", run.index + 1);
    UdBufferHeader eos = {};
    eos.size           = sizeof(UdBufferHeader);
    eos.flags          = RYX_BUFFERFLAG_EOS;
    eos.pic_type       = 255;
    // The send comes first in the condition, so the end of stream goes out even after a broken or
    // empty input. Either of those still fails the channel.
    if (ryx_av1_enc_send_picture(cfg->enc_handle, &eos) != UD_ErrorNone || run.input->broken() || !run.sent)
        run.failed = true;
    // Set even when the send failed, so the end of stream is never sent twice.
    run.input_done = true;
}

void print_progress(const ChannelRun &run, bool last) {
    const EncAppConfig *cfg = run.cfg;
    if (!cfg->progress || !run.final_pass)
        return;
    const double t = seconds_since(run.start);
    // The carriage return makes each report overwrite the previous one on the same line; a newline
    // follows only for the last report or in the mode that prints a line per packet.
    fprintf(stderr, "\rEncoding frame %6lld %10.2f kbps %8.2f fps", (long long)run.summary.frames,
            run.summary.kbps(*cfg), t > 0 ? (double)run.summary.frames / t : 0.0);
    if (last || cfg->progress == 2)
        fprintf(stderr, "\n");
}

bool drain_packets(ChannelRun &run) {
    EncAppConfig *cfg      = run.cfg;
    bool          progress = false;
    /* Waiting for a packet is safe only once no reconstruction is owed: the
     * encoder may hold the next packet until its reconstructions are taken. */
    const bool recon_owed = run.final_pass && cfg->config.recon_enabled && !run.recon_done;
    // While input is still being sent the request does not block, so one channel cannot hold up
    // the others in the shared loop.
    const bool wait       = run.input_done && !recon_owed;
    while (!run.packets_done) {
        UdBufferHeader   *packet = nullptr;
        const UdErrorType rc     = ryx_av1_enc_get_packet(cfg->enc_handle, &packet, wait ? 1 : 0);
        if (rc == UD_NoErrorEmptyQueue)
            break;
        progress = true;
        // The code reported comes from the packet's flags when there is a packet, otherwise from
        // the return value. Setting packets_done as well stops further requests to an encoder that
        // has failed.
        if (rc != UD_ErrorNone || !packet) {
            fprintf(error_log_of(cfg), "Error instance %u: the encoder reported error 0x%x\n", run.index + 1,
                    packet ? packet->flags : (uint32_t)rc);
            ryx_av1_enc_release_out_buffer(&packet);
            run.failed       = true;
            run.packets_done = true;
            break;
        }
        // This does not skip the code below, so a last packet that also carries data is still
        // written.
        if (packet->flags & RYX_BUFFERFLAG_EOS)
            run.packets_done = true;
        // Packets of an earlier pass are taken and released but not written: that pass is run for
        // its statistics.
        if (packet->n_filled_len && run.final_pass) {
            if (cfg->bitstream_file) {
                if (cfg->ivf_output)
                    write_ivf_frame_header(cfg, packet->n_filled_len);
                /* A failed write ends the encode; the file and the reason are reported at its end. */
                if (!write_output(cfg, APP_OUTPUT_STREAM, packet->p_buffer, packet->n_filled_len))
                    run.failed = true;
            }
            if (cfg->stat_file) {
                const std::string line = picture_stats_line(cfg, packet);
                if (!write_output(cfg, APP_OUTPUT_STAT, line.data(), line.size()))
                    run.failed = true;
            }
            ++cfg->frames_written;
            run.summary.bytes += packet->n_filled_len;
            if (cfg->progress == 2)
                fprintf(stderr, "Packet %u: pts %lld, %u bytes\n", cfg->frames_written, (long long)packet->pts,
                        packet->n_filled_len);
            else if (cfg->progress == 1 && cfg->frames_written % 10 == 0)
                print_progress(run, false);
        }
        // The payload belongs to the encoder, so the release comes after the last write from it.
        ryx_av1_enc_release_out_buffer(&packet);
        /* In low delay a request waits for the next packet, which needs the
         * next picture: one packet per picture sent until the end of input. */
        if (!run.input_done)
            break;
    }
    return progress;
}

/* A resized picture comes in the corner of a full-size picture, its size in
 * its frame-size item; it is packed in place at that size, the size a
 * decoder outputs it at. The bytes of the picture to write. */
uint32_t crop_to_coded_size(const EncAppConfig *cfg, UdBufferHeader *r) {
    // Without metadata the loop does not run and the full length is returned, which is the case of
    // a picture that was not resized.
    const RyxMetadataArrayT *m = r->metadata;
    for (uint64_t i = 0; m && i < m->count; ++i) {
        const RyxMetadataT *item = m->items[i];
        if (!item || item->type != RYX_AV1_METADATA_TYPE_FRAME_SIZE || item->size < 4)
            continue;
        // Width and height are 16-bit values with the low byte first: bytes 0x80 0x02 give 128 + 2
        // * 256 = 640.
        const uint32_t      vw = (uint32_t)(item->payload[0] | item->payload[1] << 8);
        const uint32_t      vh = (uint32_t)(item->payload[2] | item->payload[3] << 8);
        const PlaneGeometry g  = geometry(cfg);
        // A size of zero, or one larger than the full picture, cannot be cropped to, so the
        // picture is left as it is.
        if (!vw || !vh || vw > g.width[0] || vh > g.height[0])
            return r->n_filled_len;
        // The shifts come from comparing plane sizes and are 1 where chroma is halved. Adding the
        // shift before shifting rounds up: a coded width of 5 gives chroma rows of 3.
        const uint32_t sx = g.width[1] < g.width[0] ? 1 : 0, sy = g.height[1] < g.height[0] ? 1 : 0;
        const size_t   bps = g.bytes_per_sample;
        size_t         src = 0, dst = 0;
        for (int p = 0; p < 3; ++p) {
            const uint32_t w = p ? (vw + sx) >> sx : vw, h = p ? (vh + sy) >> sy : vh;
            const size_t   stride = (size_t)g.width[p] * bps;
            if (src + stride * g.height[p] > r->n_filled_len)
                return r->n_filled_len;
            // Source and destination overlap, hence memmove. Going from the top down is needed: a
            // packed row is no longer than the stride, so writing row y ends at or before the
            // start of source row y + 1, which is still unread.
            for (uint32_t y = 0; y < h; ++y)
                memmove(r->p_buffer + dst + (size_t)y * w * bps, r->p_buffer + src + (size_t)y * stride, w * bps);
            src += stride * g.height[p];
            dst += (size_t)w * h * bps;
        }
        // For an 8-bit 4:2:0 source of 640x360 coded at 320x180, this is 57600 + 2 * 14400 = 86400
        // bytes instead of 345600. The changed size is what makes AppReconSink::add count the
        // picture as unmeasured.
        return (uint32_t)dst;
    }
    return r->n_filled_len;
}

bool drain_recon(ChannelRun &run) {
    EncAppConfig *cfg      = run.cfg;
    bool          progress = false;
    while (!run.recon_done) {
        // One buffer serves all reconstructions of the channel, so its result fields are reset
        // before each request and its data is consumed before the next.
        UdBufferHeader *r = cfg->recon_buffer;
        r->n_filled_len   = 0;
        r->flags          = 0;
        r->metadata       = nullptr;
        const UdErrorType rc   = ryx_av1_get_recon(cfg->enc_handle, r);
        uint32_t          size = r->n_filled_len;
        if (rc == UD_ErrorNone && size)
            size = crop_to_coded_size(cfg, r);
        // Freed before any way out of the loop, so an empty queue or an error does not leak it. It
        // must stay after the crop, which reads the size from it.
        ryx_metadata_array_free(&r->metadata);
        if (rc == UD_NoErrorEmptyQueue)
            break;
        progress = true;
        if (rc != UD_ErrorNone) {
            fprintf(error_log_of(cfg), "Error instance %u: the reconstruction reported error 0x%x\n", run.index + 1,
                    r->flags);
            run.failed     = true;
            run.recon_done = true;
            break;
        }
        if (size)
            run.recon->add(r->pts, r->p_buffer, size);
        // Checked after the picture is handed on, so a last picture that carries the end flag is
        // not lost.
        if (r->flags & RYX_BUFFERFLAG_EOS)
            run.recon_done = true;
    }
    return progress;
}

/* Sets up one channel for one pass; false when it cannot encode. */
bool start_pass(ChannelRun &run, uint32_t pass_count, int32_t library_pass, const RyxAv1StatsBuffer &previous) {
    EncAppConfig *cfg = run.cfg;
    PassKind      kind = PASS_KIND_LIBRARY;
    if (pass_count > 1) {
        // Only a multi-pass run sets the pass here; a single pass keeps the value already in the
        // configuration.
        cfg->config.pass = library_pass;
        kind             = run.final_pass ? PASS_KIND_FINAL : PASS_KIND_FIRST;
    }
    if (!cfg->enc_handle) {
        /* A handle serves one stream: the final pass takes a new one. */
        UdRyxAv1EncConfiguration defaults = {};
        // The call is given a local record to fill, so the channel's own configuration is not
        // touched.
        if (ryx_av1_enc_init_handle(&cfg->enc_handle, &defaults) != UD_ErrorNone)
            return false;
    }
    /* The reconstruction is taken for the PSNR of the summary, and written with -o. */
    cfg->config.recon_enabled = run.final_pass;
    resolve_forced_key_frames(cfg);
    run.key_frames = cfg->forced_key_frames;
    // The run sorts its own copy and leaves the order in the configuration alone.
    std::sort(run.key_frames.begin(), run.key_frames.end());
    if (prepare_pass_stats(cfg, kind, previous, run.index))
        return false;
    run.input.reset(new AppInputReader(cfg));
    run.recon.reset(new AppReconSink(cfg));
    run.input->start();
    if (!run.input->skip()) {
        fprintf(error_log_of(cfg), "Error instance %u: the input ends before the frames to skip\n", run.index + 1);
        return false;
    }
    const uint32_t rc = init_encoder_context(cfg, run.index);
    // One nonzero code is accepted as a start; any other ends the channel.
    if (rc && rc != 0x4000100Cu) {
        fprintf(error_log_of(cfg), "Error instance %u: the encoder could not start (0x%x)\n", run.index + 1, rc);
        return false;
    }
    build_roi_maps(run);
    if (run.final_pass && run.index == 0) {
        /* What the encode runs: the library's banner states what the processor and --asm allow. */
        const char *level = ryx_av1_kernel_level();
        fprintf(stderr, "Kernels in use: up to %s%s\n", level ? level : "c",
                !level || !strcmp(level, "c") ? " (scalar)" : "");
    }
    /* Only now, with the configuration accepted and the input ready, are the outputs opened. */
    if (run.final_pass && open_outputs(cfg, run.index))
        return false;
    // A count that is not known in advance is written as 0.
    if (run.final_pass && cfg->bitstream_file && cfg->ivf_output)
        write_ivf_file_header(cfg, cfg->frames_to_encode > 0 ? (uint32_t)cfg->frames_to_encode : 0);
    if (run.final_pass && cfg->stat_file)
        write_output(cfg, APP_OUTPUT_STAT, kPictureStatsHeader, strlen(kPictureStatsHeader));
    run.recon_done = !cfg->config.recon_enabled;
    // Taken last, so the time for setting up is not part of the speed figures or the injector's
    // schedule.
    run.start      = Clock::now();
    return true;
}

void end_pass(ChannelRun &run) {
    EncAppConfig *cfg = run.cfg;
    run.summary.seconds = seconds_since(run.start);
    // Also true for a single pass configured as pass 1, whose statistics are meant for the file
    // rather than for a following pass here.
    if (!run.final_pass || cfg->config.pass == 1) {
        RyxAv1StatsBuffer info = {};
        if (ryx_av1_enc_get_stream_info(cfg->enc_handle, RYX_AV1_STREAM_INFO_FIRST_PASS_STATS, &info) == UD_ErrorNone &&
            info.data && info.size) {
            const uint8_t *b = (const uint8_t *)info.data;
            // Copied while the encoder still exists, because the handle is shut down at the end of
            // this method.
            run.first_pass_stats.assign(b, b + info.size);
            // A failed pass leaves the file as it was.
            if (cfg->stats_write_file && !run.failed) {
                FILE       *f = cfg->stats_write_file;
                struct stat st;
                // Cleared so that the message below shows an error of these calls and not an older
                // one; EIO stands in when none of them set a reason.
                errno = 0;
                // Only a regular file has a length to cut (a device or pipe is written as it is).
                const bool regular = !fstat(fileno(f), &st) && S_ISREG(st.st_mode);
                // Cutting the file first keeps the tail of a longer earlier set from staying
                // behind the new data. The flush brings errors of buffered writes to light here,
                // where they can still fail the run.
                if ((regular && (fseek(f, 0, SEEK_SET) || ftruncate(fileno(f), 0))) ||
                    fwrite(b, 1, (size_t)info.size, f) != (size_t)info.size || fflush(f)) {
                    fprintf(error_log_of(cfg), "Error instance %u: writing the multi-pass statistics file %s failed: %s\n",
                            run.index + 1, cfg->stats_path ? cfg->stats_path : "ryxav1_2pass.log",
                            strerror(errno ? errno : EIO));
                    run.failed = true;
                } else {
                    cfg->stats_written = true;
                }
            }
        }
    }
    if (run.recon) {
        // Writes out what is still held back, so it must come before the check for failed outputs
        // below. The figures are copied next, before the sink is destroyed.
        run.recon->flush();
        run.summary.psnr_frames = run.recon->psnr_frames();
        run.summary.unmeasured  = run.recon->unmeasured();
        for (int p = 0; p < 3; ++p)
            run.summary.psnr_sum[p] = run.recon->psnr_sum(p);
    }
    run.recon.reset();
    if (failed_output(cfg) >= 0)
        run.failed = true;
    // The outputs are told whether the run succeeded, so every earlier cause of failure has to be
    // collected before this call.
    if (run.final_pass && !finish_outputs(cfg, run.index, !run.failed))
        run.failed = true;
    ryx_av1_enc_deinit(cfg->enc_handle);
    free_encoder_buffers(cfg);
    ryx_av1_enc_deinit_handle(cfg->enc_handle);
    // The null makes start_pass create a new handle for the next pass.
    cfg->enc_handle = nullptr;
    // Dropped after the encoder is down, because the input record may point into the mapping that
    // the reader removes.
    run.input.reset();
}

void print_summary(const ChannelRun &run, uint32_t channel_count) {
    const EncodeSummary &s = run.summary;
    if (channel_count > 1)
        fprintf(stderr, "Channel %u:\n", run.index + 1);
    fprintf(stderr, "Encoded %lld frames in %.3f s (%.2f fps), %llu bytes, %.2f kbit/s\n", (long long)s.frames,
            s.seconds, s.seconds > 0 ? (double)s.frames / s.seconds : 0.0, (unsigned long long)s.bytes,
            s.kbps(*run.cfg));
    if (s.psnr_frames)
        fprintf(stderr, "Average PSNR of %u frames: Y %.4f dB, U %.4f dB, V %.4f dB\n", s.psnr_frames, s.psnr(0),
                s.psnr(1), s.psnr(2));
    if (s.unmeasured)
        fprintf(stderr, "PSNR not measured for %u frames coded at another size than the source's (resized)\n",
                s.unmeasured);
}

} // namespace

AppReconSink::AppReconSink(EncAppConfig *cfg) : cfg_(cfg) {}

// The source waits here until add() sees the same timestamp, so memory use grows with the number
// of pictures the encoder has in flight.
void AppReconSink::keep_source(int64_t pts, std::vector<uint8_t> picture) { sources_[pts] = std::move(picture); }

void AppReconSink::add(int64_t pts, const uint8_t *data, uint32_t size) {
    auto src = sources_.find(pts);
    if (src != sources_.end()) {
        /* A picture coded at another size (resized) has no source to compare with. */
        if (size != src->second.size()) {
            ++unmeasured_;
        } else {
            const PlaneGeometry g      = geometry(cfg_);
            size_t              offset = 0;
            for (int p = 0; p < 3; ++p) {
                // Decibel values are summed picture by picture; the errors of different pictures
                // are not pooled before the logarithm.
                psnr_sum_[p] += plane_psnr_db(src->second.data() + offset, data + offset, g.width[p], g.height[p],
                                              g.bytes_per_sample, cfg_->config.encoder_bit_depth);
                offset += (size_t)g.width[p] * g.height[p] * g.bytes_per_sample;
            }
            ++psnr_frames_;
        }
        // The copy is released as soon as it has been looked at, whether it was measured or not.
        sources_.erase(src);
    }
    if (!cfg_->recon_file)
        return;
    // Reconstructions may arrive out of order but are written in timestamp order, so each is held
    // until all before it are out. With next_ at 0 and arrivals 0, 2, 1: 0 is written, 2 waits,
    // and 1 releases both 1 and 2.
    pending_[pts].assign(data, data + size);
    for (auto it = pending_.begin(); it != pending_.end() && it->first == next_;) {
        write_output(cfg_, APP_OUTPUT_RECON, it->second.data(), it->second.size());
        ++next_;
        it = pending_.erase(it);
    }
}

void AppReconSink::flush() {
    // Pictures still waiting behind a missing timestamp are written in order, leaving the gap out.
    for (const auto &kv : pending_)
        write_output(cfg_, APP_OUTPUT_RECON, kv.second.data(), kv.second.size());
    pending_.clear();
}

double EncodeSummary::kbps(const EncAppConfig &cfg) const {
    const double num = cfg.config.frame_rate_numerator, den = cfg.config.frame_rate_denominator;
    if (!frames || num <= 0 || den <= 0)
        return 0;
    // The duration is frames * den / num seconds, so it depends on the video's frame rate and not
    // on encoding time. With 125000 bytes and 50 frames at 25/1, that is 1000000 bits over 2 s, or
    // 500 kbit/s.
    return (double)bytes * 8.0 / ((double)frames * den / num) / 1000.0;
}

double plane_psnr_db(const uint8_t *a, const uint8_t *b, uint32_t width, uint32_t height, uint32_t bytes_per_sample,
                     uint32_t bit_depth) {
    uint64_t     sse = 0;
    const size_t n   = (size_t)width * height;
    for (size_t i = 0; i < n; ++i) {
        // Two-byte samples are put together low byte first, which avoids reading 16-bit values
        // from an unaligned address: bytes 0xFF 0x03 give 1023.
        const int64_t x = bytes_per_sample == 2 ? (int64_t)(a[2 * i] | (a[2 * i + 1] << 8)) : a[i];
        const int64_t y = bytes_per_sample == 2 ? (int64_t)(b[2 * i] | (b[2 * i + 1] << 8)) : b[i];
        sse += (uint64_t)((x - y) * (x - y));
    }
    return psnr_db_of_sse(sse, n, bit_depth);
}

double psnr_db_of_sse(uint64_t sse, uint64_t samples, uint32_t bit_depth) {
    // Identical pictures would divide by zero, so they get a fixed 100 dB. A plane without
    // samples, such as the chroma of a monochrome stream, gets the same value.
    if (!sse || !samples)
        return 100.0;
    const double peak = (double)((1u << bit_depth) - 1);
    // The peak is 255 for 8 bits and 1023 for 10. At 8 bits, a mean squared error of 1 gives 10 *
    // log10(65025), about 48.13 dB.
    return 10.0 * std::log10(peak * peak * (double)samples / (double)sse);
}

// The column names must keep the order of the values that picture_stats_line prints.
const char kPictureStatsHeader[] =
    "# picture type qp bytes psnr_y psnr_u psnr_v ssim_y ssim_u ssim_v (decode order; PSNR in dB)\n";

std::string picture_stats_line(const EncAppConfig *cfg, const UdBufferHeader *packet) {
    const UdRyxAv1EncConfiguration &c = cfg->config;
    /* The encoder measures the source's area; its chroma planes at the
     * subsampled size, rounded down. */
    const uint32_t sx = c.encoder_color_format == APP_COLOR_FORMAT_YUV444 ? 0 : 1;
    const uint32_t sy = c.encoder_color_format >= APP_COLOR_FORMAT_YUV422 ? 0 : 1;
    const uint64_t luma = (uint64_t)c.source_width * c.source_height;
    // The sample count must match the area the errors were summed over. A 5x3 picture in 4:2:0
    // counts 2x1 chroma samples here, while geometry() gives 3x2 for the stored planes.
    const uint64_t chroma = c.encoder_color_format == APP_COLOR_FORMAT_YUV400
                                ? 0
                                : (uint64_t)(c.source_width >> sx) * (c.source_height >> sy);
    const uint32_t bd = c.encoder_bit_depth > 8 ? 10 : 8;
    const char    *type = packet->pic_type == 3   ? "key"
                          : packet->pic_type == 2 ? "intra"
                          : packet->pic_type == 0 ? "ref"
                                                  : "nonref";
    /* The packet holds luma, Cr, Cb; the file luma, Cb (U), Cr (V). */
    char line[256];
    snprintf(line, sizeof(line), "%lld %s %u %u %.4f %.4f %.4f %.6f %.6f %.6f\n", (long long)packet->pts, type,
             packet->qp, packet->n_filled_len, psnr_db_of_sse(packet->sse[0], luma, bd),
             psnr_db_of_sse(packet->sse[2], chroma, bd), psnr_db_of_sse(packet->sse[1], chroma, bd), packet->ssim[0],
             packet->ssim[2], packet->ssim[1]);
    return line;
}

void resolve_forced_key_frames(EncAppConfig *cfg) {
    // A zero denominator gives a rate of 0, which places every time given in seconds at picture 0.
    const double fps = cfg->config.frame_rate_denominator
                           ? (double)cfg->config.frame_rate_numerator / cfg->config.frame_rate_denominator
                           : 0;
    std::vector<int64_t> frames;
    for (const std::string &spec : cfg->forced_key_frame_specs) {
        if (spec.empty())
            continue;
        char        *end = nullptr;
        const double v   = strtod(spec.c_str(), &end);
        // Text that does not begin with a number and negative values are dropped silently.
        if (end == spec.c_str() || v < 0)
            continue;
        // A trailing "s" marks seconds: "2.5s" at 24 fps becomes picture 60, and "2s" at
        // 30000/1001 is 59.94, rounded to 60. Without it the value is a picture number with any
        // fraction cut off.
        frames.push_back(*end == 's' ? (int64_t)std::llround(v * fps) : (int64_t)v);
    }
    // Replaces the earlier result, so resolving again at the start of each pass adds no
    // duplicates.
    cfg->forced_key_frames.assign(frames.begin(), frames.end());
}

int32_t run_encoder_app(int32_t argc, char *argv[]) {
    if (argc < 2) {
        fprintf(stderr, "Usage: RyxAv1EncApp <options> <-b dst_filename> -i src_filename\n"
                        "Run `RyxAv1EncApp --help` for the options.\n");
        return 1;
    }
    if (print_help(argc, argv) || print_version(argc, argv) || print_color_help(argc, argv) ||
        print_parameter_reference(argc, argv))
        return 0;
    const uint32_t channel_count = get_channel_count(argc, argv);
    if (!channel_count)
        return 1;
    // Holds, for each pass to run, the pass number that start_pass gives to the library.
    int32_t        passes[MAX_ENCODE_PASSES] = {0, 0};
    const uint32_t pass_count                = get_pass_count(argc, argv, passes);
    if (!pass_count)
        return 1;
    EncChannel channels[MAX_CHANNEL_NUMBER];
    int32_t    exit_code = 0;
    for (uint32_t c = 0; c < channel_count; ++c)
        if (create_channel(&channels[c])) {
            fprintf(stderr, "Error: the encoder of channel %u could not be created\n", c + 1);
            exit_code = 1;
        }
    // The options are parsed only when every channel was created, since they are stored in the
    // channels' records.
    if (!exit_code && read_command_line(argc, argv, channels, channel_count)) {
        fprintf(stderr, "Error in configuration, could not begin encoding! ... Please check the options above.\n");
        exit_code = 1;
    }
    if (exit_code) {
        for (uint32_t c = 0; c < channel_count; ++c)
            destroy_channel(&channels[c]);
        return exit_code;
    }
    // Sized once and not resized afterwards: the list of active channels keeps pointers to its
    // elements.
    std::vector<ChannelRun> runs(channel_count);
    for (uint32_t c = 0; c < channel_count; ++c) {
        runs[c].channel = &channels[c];
        runs[c].cfg     = channels[c].config;
        runs[c].index   = c;
        // A channel that was not configured is left out, but the others still encode.
        runs[c].failed  = channels[c].return_error != 0;
        if (runs[c].failed)
            fprintf(stderr, "Error: channel %u is not configured and does not encode\n", c + 1);
    }
    for (uint32_t p = 0; p < pass_count; ++p) {
        std::vector<ChannelRun *> active;
        for (ChannelRun &run : runs) {
            if (run.failed)
                continue;
            run.final_pass = p + 1 == pass_count;
            run.sent       = 0;
            run.input_done = run.packets_done = false;
            // Starting afresh for each pass leaves the final summary with the figures of the last
            // pass only.
            run.summary    = EncodeSummary();
            // A view of the statistics from the pass before, empty in the first pass.
            const RyxAv1StatsBuffer previous = {run.first_pass_stats.data(), run.first_pass_stats.size()};
            if (!start_pass(run, pass_count, passes[p], previous)) {
                run.failed = true;
                continue;
            }
            active.push_back(&run);
        }
        // All channels share this thread and take turns: each round offers a channel one picture
        // and then collects its finished packets and reconstructions.
        while (!active.empty()) {
            bool progress = false;
            for (size_t i = 0; i < active.size();) {
                ChannelRun &run = *active[i];
                if (!run.input_done) {
                    const int64_t before = run.sent;
                    send_next(run);
                    // Either a picture or the end of the stream counts as progress; a picture held
                    // back by the injector does not.
                    progress |= run.sent != before || run.input_done;
                }
                progress |= drain_packets(run);
                if (run.final_pass && run.cfg->config.recon_enabled)
                    progress |= drain_recon(run);
                // A failure ends the pass without waiting for what the encoder still holds;
                // end_pass cleans up in both cases.
                if ((run.packets_done && run.recon_done) || run.failed) {
                    print_progress(run, true);
                    end_pass(run);
                    // Erasing moves the next channel into this place, so the index stays as it is.
                    active.erase(active.begin() + (long)i);
                } else {
                    ++i;
                }
            }
            // The pause comes only when no channel moved in a whole round, and it keeps the loop
            // from using a full processor core while the encoders work.
            if (!progress)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // One failed channel is enough for a nonzero exit code, while the channels that succeeded
    // still print their summaries.
    for (ChannelRun &run : runs) {
        if (!run.failed)
            print_summary(run, channel_count);
        else
            exit_code = 1;
    }
    /* The runs' readers and sinks point into the channels' records: they go first. */
    runs.clear();
    for (uint32_t c = 0; c < channel_count; ++c)
        destroy_channel(&channels[c]);
    return exit_code;
}
