/*
 * Hands pictures to the encoder tests one at a time, read from a raw YUV or Y4M file or drawn as
 * moving colour bars, and lists the clips to run. Opening a source settles its geometry, allocates
 * one padded picture and resets the position. The sequential and indexed getters then refill that
 * same picture and return it, so its content lasts until the next call. The file sources share
 * opening, looping and plane reading, and differ in how they parse, seek and step over frame
 * markers. The getters signal the end of the clip or a failed read with a null picture.
 */
#include "VideoSource.h"

#include <cstdlib>
#include <cstring>
#include <random>

#include "app_config.h"

namespace ryx_av1_video_source {

namespace {
// Rows are the planes in the order Y, Cb, Cr and columns are the eight bars. The values are 8-bit;
// DummyVideoSource::open_source shifts them up for deeper samples.
const uint8_t kColourBars[3][8] = {
    {255, 173, 131, 115, 96, 83, 34, 0},
    {128, 52, 161, 87, 151, 80, 214, 128},
    {128, 137, 34, 45, 198, 205, 134, 128},
};
} // namespace

uint32_t setup_video_format(uint32_t f) {
    switch (f) {
    case FORMAT_420:
    case FORMAT_420P10: return 1;
    case FORMAT_422:
    case FORMAT_422P10: return 2;
    case FORMAT_444:
    case FORMAT_444P10: return 3;
    default: return 0;
    }
}

int32_t color_format_number(uint32_t f) {
    // Entry 0 catches the formats that setup_video_format does not know, so they come out as -1.
    static const int32_t numbers[4] = {-1, 420, 422, 444};
    return numbers[setup_video_format(f)];
}

// The environment is read at each call, so a test can point the sources at another folder between
// two opens. The fallback is relative to the working directory.
std::string get_vector_path() {
    const char *env = getenv("RYX_AV1_TEST_VECTOR_PATH");
    return env ? env : "../../../../test/vectors";
}

VideoSource::VideoSource(const char *label, uint32_t format, uint32_t width, uint32_t height, uint8_t bit_depth)
    : label_(label), width_(width), height_(height), width_padded_(width), height_padded_(height),
      bit_depth_(bit_depth), image_format_(format) {}

VideoSource::~VideoSource() { free_frame_record(); }

// 255 lies outside the 1 to 63 that VideoFileSource::open_source draws, so an index past the list
// cannot be mistaken for a drawn QP.
uint32_t VideoSource::get_frame_qp(uint32_t index) const { return index < qp_list_.size() ? qp_list_[index] : 255; }

// Derives the sample size, subsampling and padded size from the format, bit depth and picture
// size. It has to run before buffers are sized or file frames are counted, and again if a file
// header changes those inputs. An unknown format leaves the subsampling as it was.
void VideoSource::update_format_info() {
    switch (image_format_) {
    case FORMAT_422:
    case FORMAT_422P10: subsampling_x_ = 1, subsampling_y_ = 0; break;
    case FORMAT_444:
    case FORMAT_444P10: subsampling_x_ = 0, subsampling_y_ = 0; break;
    case FORMAT_420:
    case FORMAT_420P10: subsampling_x_ = 1, subsampling_y_ = 1; break;
    default: break;
    }
    bytes_per_sample_ = bit_depth_ < 9 ? 1 : 2;
    // Rounds up to a multiple of 16: a height of 90 becomes 96, a width of 160 stays.
    width_padded_     = (width_ + 15) & ~15u;
    height_padded_    = (height_ + 15) & ~15u;
}

// Each chroma plane is the luma size shifted by both subsampling flags. For 160x90 in 8-bit 4:2:0
// the luma is 160 * 96 = 15360 bytes and the total 15360 + 2 * 3840 = 23040.
uint32_t VideoSource::padded_frame_bytes() const {
    const uint32_t luma = bytes_per_sample_ * width_padded_ * height_padded_;
    return luma + 2 * (luma >> (subsampling_x_ + subsampling_y_));
}

void VideoSource::free_frame_record() {
    if (!frame_record_)
        return;
    free(frame_record_->plane_y);
    free(frame_record_->plane_cb);
    free(frame_record_->plane_cr);
    free(frame_record_);
    // Cleared so that a second call, such as the destructor's after close_source, returns at once.
    frame_record_ = nullptr;
}

// Needs update_format_info to have run, since the strides and plane sizes come from the padded
// geometry.
UdErrorType VideoSource::init_frame_buffer() {
    if (!frame_record_)
        frame_record_ = (UdInputPicture *)malloc(sizeof(UdInputPicture));
    if (!frame_record_)
        return UD_ErrorInsufficientResources;
    memset(frame_record_, 0, sizeof(*frame_record_));
    // Strides count samples, not bytes; code that walks the rows multiplies them by the bytes per
    // sample.
    frame_record_->stride_y  = width_padded_;
    frame_record_->stride_cr = frame_record_->stride_cb = width_padded_ >> subsampling_x_;
    const size_t luma        = (size_t)bytes_per_sample_ * height_padded_ * width_padded_;
    const size_t chroma      = luma >> (subsampling_x_ + subsampling_y_);
    frame_record_->plane_y   = (uint8_t *)calloc(1, luma);
    frame_record_->plane_cb  = (uint8_t *)calloc(1, chroma);
    frame_record_->plane_cr  = (uint8_t *)calloc(1, chroma);
    // free accepts null, so free_frame_record can release a record that got just some of its
    // planes.
    if (!frame_record_->plane_y || !frame_record_->plane_cb || !frame_record_->plane_cr) {
        free_frame_record();
        return UD_ErrorInsufficientResources;
    }
    return UD_ErrorNone;
}

// Call it after open_source: until then the padded sizes are the constructor's unrounded ones, and
// a Y4M header may still replace them.
void VideoSource::fill_enc_config(UdRyxAv1EncConfiguration *cfg) const {
    cfg->encoder_color_format = setup_video_format(image_format_);
    cfg->source_width         = width_padded_;
    cfg->source_height        = height_padded_;
    cfg->encoder_bit_depth    = bit_depth_;
}

VideoFileSource::VideoFileSource(const char *label, const std::string &file, uint32_t format, uint32_t width,
                                 uint32_t height, uint8_t bit_depth)
    : VideoSource(label, format, width, height, bit_depth), file_name_(file) {}

VideoFileSource::~VideoFileSource() {
    if (file_)
        fclose(file_);
}

// Opening an already open source succeeds without applying the new start and count; close_source
// has to come first. The geometry from parse_file_info must be known before the frame buffer is
// allocated.
UdErrorType VideoFileSource::open_source(uint32_t start, uint32_t count) {
    if (file_)
        return UD_ErrorNone;
    const std::string path = get_vector_path() + "/" + file_name_;
    file_                  = fopen(path.c_str(), "rb");
    if (!file_) {
        printf(">>> Open video source %s failed!\r\n", path.c_str());
        printf("    You can use CMake generated build target TestVectors to get correct test vectors before run this "
               "test.\r\n");
        printf("    For unix like system, run 'make TestVectors', or build TestVectors project on VisualStudio.\r\n");
        return UD_ErrorBadParameter;
    }
    rewind(file_);
    UdErrorType rc = parse_file_info();
    /* A file without one whole frame has nothing to hand out. */
    if (rc == UD_ErrorNone && file_frame_count_ == 0)
        rc = UD_ErrorBadParameter;
    if (rc == UD_ErrorNone && init_frame_buffer() != UD_ErrorNone)
        rc = UD_ErrorInsufficientResources;
    // The handle is reset on failure, otherwise the next open would take the early return above
    // and report success.
    if (rc != UD_ErrorNone) {
        fclose(file_);
        file_ = nullptr;
        return rc;
    }
    // A start past the end wraps: 25 in a file of 20 frames begins at frame 5.
    init_pos_    = start >= file_frame_count_ ? start % file_frame_count_ : start;
    // A count of 0 means the rest of the file, so start 5 of 20 frames gives 15. A count beyond
    // the file is kept, and the reads loop.
    frame_count_ = count ? count : file_frame_count_ - init_pos_;
    // The fixed seed gives the same QP list on every run, so a failing encode can be repeated.
    std::mt19937 gen(13596);
    qp_list_.clear();
    while (qp_list_.size() < frame_count_) {
        // Maps a 32-bit random number to 0..62 through the high half of a 64-bit product. 2^32 mod
        // 63 is 4, so redrawing when the low half is below 4 leaves each of the 63 values equally
        // likely; adding 1 gives QPs 1 to 63.
        const uint64_t m = (uint64_t)gen() * 63;
        if ((uint32_t)m < 4)
            continue;
        qp_list_.push_back(1 + (uint32_t)(m >> 32));
    }
    // Parsing moved the file position, and get_next_frame does not seek for the first picture, so
    // the file must already stand at the start frame.
    if (seek_to_frame(0) != UD_ErrorNone) {
        fclose(file_);
        file_ = nullptr;
        return UD_ErrorInsufficientResources;
    }
    current_index_ = -1;
    return UD_ErrorNone;
}

void VideoFileSource::close_source() {
    if (file_)
        fclose(file_);
    file_ = nullptr;
    free_frame_record();
    // With a frame count of 0 both getters return null before they touch the freed picture.
    init_pos_ = frame_count_ = file_frame_count_ = 0;
}

// Turns a clip index into a frame number in the file, looping at its end: with 20 frames and start
// 5, index 14 is frame 19 and index 15 is frame 0. The file must hold at least one frame, or the
// modulo divides by zero.
uint32_t VideoFileSource::file_position(uint32_t index) const {
    const uint32_t p = init_pos_ + index;
    return p >= file_frame_count_ ? p % file_frame_count_ : p;
}

UdInputPicture *VideoFileSource::get_next_frame() {
    const uint32_t index = (uint32_t)(current_index_ + 1);
    if (index >= frame_count_)
        return nullptr;
    // Up to the end of the file, reading one frame leaves the position at the next, so no seek is
    // needed. From the first looped frame on, each call seeks to its wrapped position.
    if (init_pos_ + index >= file_frame_count_ && current_index_ != -1 && seek_to_frame(index) != UD_ErrorNone)
        return nullptr;
    frame_size_ = read_input_frame();
    if (!frame_size_)
        return nullptr;
    ++current_index_;
    return frame_record_;
}

UdInputPicture *VideoFileSource::get_frame_by_index(uint32_t index) {
    if (index >= frame_count_ || seek_to_frame(index) != UD_ErrorNone)
        return nullptr;
    frame_size_ = read_input_frame();
    if (!frame_size_)
        return nullptr;
    // Sequential reading goes on from here: the next get_next_frame returns index + 1. A failed
    // seek or read leaves the old index in place.
    current_index_ = (int32_t)index;
    return frame_record_;
}

// Expects the file at the first luma byte. The file holds unpadded rows, so they are read one by
// one into the wider padded stride, and the padding keeps what the buffer held, zeros from its
// allocation. Returns 0 on a short read.
uint32_t VideoFileSource::read_planes() {
    const uint32_t bps     = bytes_per_sample_;
    uint8_t       *dst[3]  = {frame_record_->plane_y, frame_record_->plane_cb, frame_record_->plane_cr};
    const uint32_t strd[3] = {frame_record_->stride_y, frame_record_->stride_cb, frame_record_->stride_cr};
    for (int p = 0; p < 3; ++p) {
        const uint32_t rows = p ? height_ >> subsampling_y_ : height_;
        const uint32_t cols = p ? width_ >> subsampling_x_ : width_;
        for (uint32_t r = 0; r < rows; ++r)
            if (fread(dst[p] + (size_t)r * strd[p] * bps, 1, (size_t)cols * bps, file_) != (size_t)cols * bps)
                return 0;
    }
    // The getters advance current_index_ after the read, so in sequential reading it still names
    // the previous picture here: an interval of 4 zeroes pictures 1, 5 and 9.
    if (blank_frame_interval_ > 0 && current_index_ % blank_frame_interval_ == 0)
        for (int p = 0; p < 3; ++p)
            memset(dst[p], 0, (size_t)(p ? height_ >> subsampling_y_ : height_) * strd[p] * bps);
    /* The library takes the padded picture: the rows below the height are
     * part of the frame handed over. */
    return padded_frame_bytes();
}

// Returns the padded picture's size in bytes, with 0 as the failure value that the getters turn
// into null.
uint32_t VideoFileSource::read_input_frame() {
    if (!file_) {
        printf("Error file handle\r\n");
        return 0;
    }
    if (feof(file_) || ftell(file_) >= (long)file_size_) {
        printf("Reach file end\r\n");
        return 0;
    }
    return read_planes();
}

YuvVideoSource::YuvVideoSource(const std::string &file, uint32_t format, uint32_t width, uint32_t height,
                               uint8_t bit_depth)
    : VideoFileSource("YUV Source", file, format, width, height, bit_depth) {}

void VideoFileSource::measure_file() {
    fseek(file_, 0, SEEK_END);
    file_size_ = (uint32_t)ftell(file_);
    // The Y4M header parser starts reading from the current position, so the file goes back to
    // byte 0.
    rewind(file_);
}

// Uses the unpadded size, as stored in the file. An 8-bit 4:2:0 Y4M clip of 160x90 takes 14400 + 2
// * 3600 + 6 = 21606 bytes per frame. The division drops a cut-off last frame, and a file with
// nothing after its header counts 0 frames, which open_source rejects.
void VideoFileSource::count_frames(uint32_t header_bytes, uint32_t marker_bytes) {
    const uint32_t l  = bytes_per_sample_ * width_ * height_;
    frame_size_bytes_ = l + 2 * (l >> (subsampling_x_ + subsampling_y_)) + marker_bytes;
    file_frame_count_ = frame_size_bytes_ && file_size_ > header_bytes ? (file_size_ - header_bytes) / frame_size_bytes_ : 0;
}

// Raw YUV has no header, so the size, format and depth given to the constructor decide where
// frames begin.
UdErrorType YuvVideoSource::parse_file_info() {
    if (!file_)
        return UD_ErrorBadParameter;
    update_format_info();
    measure_file();
    count_frames(0, 0);
    return UD_ErrorNone;
}

UdErrorType YuvVideoSource::seek_to_frame(uint32_t index) {
    if (!file_)
        return UD_ErrorBadParameter;
    // The frame count is tested first because file_position divides by it.
    if (!file_frame_count_ || fseek(file_, (long)file_position(index) * frame_size_bytes_, SEEK_SET))
        return UD_ErrorInsufficientResources;
    return UD_ErrorNone;
}

Y4MVideoSource::Y4MVideoSource(const std::string &file, uint32_t format, uint32_t width, uint32_t height,
                               uint8_t bit_depth)
    : VideoFileSource("Y4M Source", file, format, width, height, bit_depth) {}

// The header's size and bit depth replace the constructor's, while the chroma format stays as
// constructed. measure_file comes first because it rewinds, and the position after header parsing
// is needed as the header size.
UdErrorType Y4MVideoSource::parse_file_info() {
    if (!file_)
        return UD_ErrorBadParameter;
    measure_file();
    EncAppConfig reader;
    reader.input_file = file_;
    reader.error_log  = stderr;
    if (!is_y4m_input(&reader) || read_y4m_header(&reader) != 0)
        return UD_ErrorBadParameter;
    width_     = reader.config.source_width;
    height_    = reader.config.source_height;
    bit_depth_ = (uint8_t)reader.config.encoder_bit_depth;
    // Has to follow the header values and precede count_frames, which uses the sample size and
    // subsampling set here.
    update_format_info();
    header_size_ = (uint32_t)ftell(file_);
    count_frames(header_size_, 6); /* "FRAME\n" before every frame */
    return UD_ErrorNone;
}

UdErrorType Y4MVideoSource::seek_to_frame(uint32_t index) {
    if (!file_) {
        printf("Error file handle\r\n");
        return UD_ErrorInsufficientResources;
    }
    // The target is the frame's marker, not its samples, since read_input_frame consumes the
    // marker itself.
    if (!file_frame_count_ ||
        fseek(file_, (long)header_size_ + (long)file_position(index) * frame_size_bytes_, SEEK_SET))
        return UD_ErrorInsufficientResources;
    return UD_ErrorNone;
}

uint32_t Y4MVideoSource::read_input_frame() {
    if (!file_) {
        printf("Error file handle\r\n");
        return 0;
    }
    if (ftell(file_) >= (long)file_size_) {
        printf("Reach file end\r\n");
        return 0;
    }
    char marker[6];
    if (fread(marker, 1, 6, file_) < 6) {
        printf("can not found frame header\r\n");
        return 0;
    }
    // A marker carrying parameters after FRAME is refused too, in line with the fixed 6 bytes that
    // count_frames adds per frame.
    if (memcmp(marker, "FRAME\n", 6)) {
        printf("Read frame error\n");
        return 0;
    }
    return read_planes();
}

DummyVideoSource::DummyVideoSource(uint32_t format, uint32_t width, uint32_t height, uint8_t bit_depth)
    : VideoSource("Dummy Source", format, width, height, bit_depth) {}

DummyVideoSource::~DummyVideoSource() { close_source(); }

// Prepares one row of bars per plane, which fill_frame shifts and repeats for each picture.
// Buffers from an earlier open are freed first.
UdErrorType DummyVideoSource::open_source(uint32_t start, uint32_t count) {
    update_format_info();
    const uint32_t bps = bytes_per_sample_;
    for (int p = 0; p < 3; ++p) {
        free(bars_[p]);
        bars_[p] = (uint8_t *)calloc((size_t)height_padded_ * width_padded_, bps);
        if (!bars_[p]) {
            close_source();
            return UD_ErrorInsufficientResources;
        }
        // The padded width is a multiple of 16, so a bar is an even number of luma samples and
        // halves exactly for chroma: at 640 a bar is 80 luma and 40 subsampled chroma samples, and
        // eight of them fill the row.
        const uint32_t bar = p ? (width_padded_ / 8) >> subsampling_x_ : width_padded_ / 8;
        for (uint32_t k = 0; k < 8; ++k)
            for (uint32_t i = 0; i < bar; ++i) {
                // At 10 bits the shift is 2, so 255 becomes 1020.
                const uint32_t v = (uint32_t)kColourBars[p][k] << (bit_depth_ - 8);
                if (bps == 1)
                    bars_[p][k * bar + i] = (uint8_t)v;
                else
                    ((uint16_t *)bars_[p])[k * bar + i] = (uint16_t)v;
            }
    }
    if (init_frame_buffer() != UD_ErrorNone) {
        close_source();
        return UD_ErrorInsufficientResources;
    }
    init_pos_      = start;
    // Without a count the clip lasts 300 pictures, one full turn of the bars in fill_frame.
    frame_count_   = count ? count : 300;
    current_index_ = -1;
    return UD_ErrorNone;
}

// Can be called repeatedly, as the pointers are cleared. The frame count stays, so the getters
// test the picture pointer to refuse a closed source.
void DummyVideoSource::close_source() {
    for (uint8_t *&b : bars_) {
        free(b);
        b = nullptr;
    }
    free_frame_record();
}

void DummyVideoSource::fill_frame(uint32_t n) {
    // The bars travel one padded width in 300 pictures: at 640, picture 150 is shifted by 320
    // samples.
    uint32_t shift = (uint32_t)(((uint64_t)(n % 300) * width_padded_) / 300);
    // An even luma shift keeps chroma aligned with it: at width 640, picture 8 gives 17, cut to
    // 16, and chroma moves by 8.
    if (subsampling_x_)
        shift &= ~1u;
    const uint32_t bps    = bytes_per_sample_;
    uint8_t       *dst[3] = {frame_record_->plane_y, frame_record_->plane_cb, frame_record_->plane_cr};
    for (int p = 0; p < 3; ++p) {
        const uint32_t len  = p ? width_padded_ >> subsampling_x_ : width_padded_;
        const uint32_t rows = p ? height_padded_ >> subsampling_y_ : height_padded_;
        const uint32_t s    = p ? shift >> subsampling_x_ : shift;
        // Writes the first row rotated to the right, with samples past the edge wrapping to the
        // left.
        for (uint32_t i = 0; i < len; ++i)
            memcpy(dst[p] + (size_t)((i + s) % len) * bps, bars_[p] + (size_t)i * bps, bps);
        // The bars are vertical, so the first row is copied to the rest. Stepping by len works
        // because init_frame_buffer sets the strides to these same widths.
        for (uint32_t r = 1; r < rows; ++r)
            memcpy(dst[p] + (size_t)r * len * bps, dst[p], (size_t)len * bps);
    }
    frame_size_ = padded_frame_bytes();
}

UdInputPicture *DummyVideoSource::get_next_frame() {
    const uint32_t index = (uint32_t)(current_index_ + 1);
    if (index >= frame_count_ || !frame_record_)
        return nullptr;
    // The start offset picks the phase of the movement; fill_frame takes it modulo 300, so large
    // values are fine.
    fill_frame(init_pos_ + index);
    ++current_index_;
    return frame_record_;
}

UdInputPicture *DummyVideoSource::get_frame_by_index(uint32_t index) {
    if (index >= frame_count_ || !frame_record_)
        return nullptr;
    fill_frame(init_pos_ + index);
    current_index_ = (int32_t)index;
    return frame_record_;
}

} // namespace ryx_av1_video_source

namespace ryx_av1_e2e_test_vector {

using namespace ryx_av1_video_source;

TestVideoVector make_vector(const std::string &name, uint32_t file_type, uint32_t format, uint32_t width,
                            uint32_t height, uint8_t bit_depth, bool compressed_ten_bit, uint32_t start,
                            uint32_t count) {
    // The initialisers follow the struct's member order, which runs opposite to the parameters.
    // Height and width have the same type, so swapping them would still compile.
    return TestVideoVector{count, start, compressed_ten_bit, bit_depth, height, width, format, file_type, name};
}

// Takes the depth before the width and height, unlike make_vector, and fixes the start at frame 0.
#define V(name, type, fmt, depth, w, h, count) make_vector(name, type, fmt, w, h, depth, false, 0, count)
// Same clips as yuv_vectors with a larger count; a file shorter than its count is looped.
const std::vector<TestVideoVector> yuv_long_vectors = {
    V("kirland_640_480_30.yuv", FILE_TYPE_YUV, FORMAT_420, 8, 640, 480, 1000),
    V("niklas_640_480_30.yuv", FILE_TYPE_YUV, FORMAT_420, 8, 640, 480, 1000)};
const std::vector<TestVideoVector> yuv_vectors = {
    V("kirland_640_480_30.yuv", FILE_TYPE_YUV, FORMAT_420, 8, 640, 480, 60),
    V("niklas_640_480_30.yuv", FILE_TYPE_YUV, FORMAT_420, 8, 640, 480, 60)};
// The names of the colour-bar vectors are mere labels, since DummyVideoSource takes no file name.
const std::vector<TestVideoVector> dummy_422_vectors = {
    V("colorbar_480p_8_422", FILE_TYPE_DUMMY, FORMAT_422, 8, 640, 480, 100)};
const std::vector<TestVideoVector> dummy_444_vectors = {
    V("colorbar_480p_8_444", FILE_TYPE_DUMMY, FORMAT_444, 8, 640, 480, 100)};
// Heights that are not a multiple of 16 are padded: 1080 is drawn and handed over as 1088 rows.
const std::vector<TestVideoVector> dummy_420_vectors = {
    V("colorbar_480p_8_420", FILE_TYPE_DUMMY, FORMAT_420, 8, 640, 480, 100),
    V("colorbar_1080p_8_420", FILE_TYPE_DUMMY, FORMAT_420, 8, 1920, 1080, 60),
    V("colorbar_64x64_8_420", FILE_TYPE_DUMMY, FORMAT_420, 8, 64, 64, 60),
    V("colorbar_480p_10_420", FILE_TYPE_DUMMY, FORMAT_420, 10, 640, 480, 100),
    V("colorbar_1080p_10_420", FILE_TYPE_DUMMY, FORMAT_420, 10, 1920, 1080, 60),
    V("colorbar_64x64_10_420", FILE_TYPE_DUMMY, FORMAT_420, 10, 64, 64, 60)};
// A count of 0 makes open_source use the whole file from the start frame. The sizes and depths
// here give way to those in the Y4M header.
const std::vector<TestVideoVector> y4m_vectors = {
    V("park_joy_90p_8_420.y4m", FILE_TYPE_Y4M, FORMAT_420, 8, 160, 90, 0),
    V("park_joy_90p_10_420.y4m", FILE_TYPE_Y4M, FORMAT_420, 10, 160, 90, 0)};
const std::vector<TestVideoVector> yuv_and_screen_vectors = {
    V("kirland_640_480_30.yuv", FILE_TYPE_YUV, FORMAT_420, 8, 640, 480, 60),
    V("screendata.y4m", FILE_TYPE_Y4M, FORMAT_420, 8, 640, 480, 0)};
const std::vector<TestVideoVector> screen_vectors = {V("screendata.y4m", FILE_TYPE_Y4M, FORMAT_420, 8, 640, 480, 0)};
const std::vector<TestVideoVector> hd_y4m_vectors = {
    V("niklas_1280_720_30.y4m", FILE_TYPE_Y4M, FORMAT_420, 8, 1280, 720, 0)};
#undef V

} // namespace ryx_av1_e2e_test_vector
