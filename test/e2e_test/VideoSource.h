/* Input pictures of the end-to-end tests: raw planar YUV files, y4m files
 * and a moving colour-bar picture, and the test-vector records. */
#ifndef RYX_E2E_VIDEO_SOURCE_H
#define RYX_E2E_VIDEO_SOURCE_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "RyxAv1Enc.h"

namespace ryx_av1_video_source {

// The 10-bit formats repeat the order of the 8-bit ones, so an 8-bit value plus 3 is its 10-bit
// counterpart: FORMAT_422 is 1 and FORMAT_422P10 is 4. The tests treat 6, one past the last value,
// as an unknown format.
enum ImageFormat : uint32_t {
    FORMAT_420    = 0,
    FORMAT_422    = 1,
    FORMAT_444    = 2,
    FORMAT_420P10 = 3,
    FORMAT_422P10 = 4,
    FORMAT_444P10 = 5,
};

enum VectorFileType : uint32_t { FILE_TYPE_YUV = 0, FILE_TYPE_Y4M = 1, FILE_TYPE_DUMMY = 2 };

/* Library colour format of an image format. */
uint32_t    setup_video_format(uint32_t image_format);
// Gives 420, 422 or 444 whatever the bit depth. The result is signed because a value outside the
// enum yields -1, while setup_video_format yields 0 for it.
int32_t     color_format_number(uint32_t image_format);
std::string get_vector_path();

// A source is opened, read with get_next_frame until that returns null, then closed. Indexes count
// the frames handed out since opening, not positions in a file: after open_source(2, 0) on a
// five-frame file, index 0 is file frame 2 and index 2 is the last.
class VideoSource {
  public:
    virtual ~VideoSource();
    virtual UdErrorType     open_source(uint32_t start, uint32_t count) = 0;
    virtual void            close_source()                              = 0;
    virtual UdInputPicture *get_next_frame()                            = 0;
    virtual UdInputPicture *get_frame_by_index(uint32_t index)          = 0;
    // Until a frame has been handed out current_index_ is -1, so the cast returns 0xFFFFFFFF
    // rather than 0.
    virtual uint32_t        get_frame_index() const { return (uint32_t)current_index_; }
    virtual uint32_t        get_frame_size() const { return frame_size_; }
    virtual uint32_t        get_width_with_padding() const { return width_padded_; }
    virtual uint32_t        get_height_with_padding() const { return height_padded_; }
    virtual uint8_t         get_bit_depth() const { return bit_depth_; }
    virtual uint32_t        get_image_format() const { return image_format_; }
    virtual uint32_t        get_frame_count() const { return frame_count_; }
    // File sources give a quantizer from 1 to 63 for each frame they deliver and 255 for the index
    // just past the end. The colour-bar source gives 255 for its own frames too.
    virtual uint32_t        get_frame_qp(uint32_t index) const;
    virtual UdErrorType     init_frame_buffer();

    // Hands the encoder the padded size, not the picture size: a 90x60 source sets source_width to
    // 96 and source_height to 64.
    void fill_enc_config(UdRyxAv1EncConfiguration *cfg) const;
    // With an interval of 10 the blank frames are 1, 11 and 21, so frame 0 keeps its content. It
    // may be set after open_source, before the first frame is read.
    void set_blank_frame_interval(int32_t interval) { blank_frame_interval_ = interval; }
    uint32_t get_width() const { return width_; }
    uint32_t get_height() const { return height_; }
    const std::string &label() const { return label_; }

  protected:
    VideoSource(const char *label, uint32_t format, uint32_t width, uint32_t height, uint8_t bit_depth);
    void update_format_info();
    void free_frame_record();
    /* Bytes of one padded picture in the frame record. */
    uint32_t padded_frame_bytes() const;

    std::string     label_;
    // The padded sizes are the picture sizes rounded up to a multiple of 16, so 72x40 becomes
    // 80x48 and a height of 1080 becomes 1088.
    uint32_t        width_, height_, width_padded_, height_padded_;
    uint8_t         bit_depth_;
    uint32_t        init_pos_      = 0;
    uint32_t        frame_count_   = 0;
    // Starts one before the first frame, so the first get_next_frame leaves it at 0.
    int32_t         current_index_ = -1;
    uint32_t        frame_size_    = 0;
    UdInputPicture *frame_record_  = nullptr;
    uint32_t        image_format_;
    std::vector<uint32_t> qp_list_;
    uint32_t        subsampling_x_ = 0, subsampling_y_ = 0, bytes_per_sample_ = 1;
    int32_t         blank_frame_interval_ = 0;
};

class VideoFileSource : public VideoSource {
  public:
    ~VideoFileSource() override;
    UdErrorType     open_source(uint32_t start, uint32_t count) override;
    void            close_source() override;
    UdInputPicture *get_next_frame() override;
    UdInputPicture *get_frame_by_index(uint32_t index) override;
    // Virtual because y4m files carry a marker line before each frame's samples, which
    // Y4MVideoSource has to check before the planes are read.
    virtual uint32_t    read_input_frame();
    virtual UdErrorType parse_file_info()              = 0;
    virtual UdErrorType seek_to_frame(uint32_t index) = 0;
    uint32_t file_frame_count() const { return file_frame_count_; }

  protected:
    VideoFileSource(const char *label, const std::string &file, uint32_t format, uint32_t width, uint32_t height,
                    uint8_t bit_depth);
    uint32_t read_planes();
    void     measure_file();
    /* Frame size in the file and the count of whole frames after the header. */
    void     count_frames(uint32_t header_bytes, uint32_t marker_bytes);
    uint32_t file_position(uint32_t index) const;

    std::string file_name_;
    FILE       *file_             = nullptr;
    uint32_t    file_size_        = 0;
    uint32_t    frame_size_bytes_ = 0;
    uint32_t    file_frame_count_ = 0;
};

class YuvVideoSource : public VideoFileSource {
  public:
    YuvVideoSource(const std::string &file, uint32_t format, uint32_t width, uint32_t height, uint8_t bit_depth);
    UdErrorType parse_file_info() override;
    UdErrorType seek_to_frame(uint32_t index) override;
};

class Y4MVideoSource : public VideoFileSource {
  public:
    // The header decides the geometry and depth, so the values passed here need not match the
    // file; a test passes 1x1 at 8 bits for a 10-bit file and still gets the header's figures.
    Y4MVideoSource(const std::string &file, uint32_t format, uint32_t width, uint32_t height, uint8_t bit_depth);
    UdErrorType parse_file_info() override;
    UdErrorType seek_to_frame(uint32_t index) override;
    uint32_t    read_input_frame() override;

  private:
    uint32_t header_size_ = 0;
};

class DummyVideoSource : public VideoSource {
  public:
    DummyVideoSource(uint32_t format, uint32_t width, uint32_t height, uint8_t bit_depth);
    ~DummyVideoSource() override;
    UdErrorType     open_source(uint32_t start, uint32_t count) override;
    void            close_source() override;
    UdInputPicture *get_next_frame() override;
    UdInputPicture *get_frame_by_index(uint32_t index) override;

  private:
    void     fill_frame(uint32_t n);
    uint8_t *bars_[3] = {};
};

} // namespace ryx_av1_video_source

namespace ryx_av1_e2e_test_vector {

struct TestVideoVector {
    // Zero asks for the frames from start_frame to the end of the file. A count larger than the
    // file makes the source wrap round to frame 0.
    uint32_t    frame_count;
    uint32_t    start_frame;
    bool        compressed_ten_bit;
    uint8_t     bit_depth;
    uint32_t    height;
    uint32_t    width;
    uint32_t    image_format;
    uint32_t    file_type;
    std::string file_name;
};

// Takes width before height, while the record stores height before width; filling the record by
// position with these arguments would swap the two.
TestVideoVector make_vector(const std::string &name, uint32_t file_type, uint32_t format, uint32_t width,
                            uint32_t height, uint8_t bit_depth, bool compressed_ten_bit, uint32_t start,
                            uint32_t count);

extern const std::vector<TestVideoVector> yuv_long_vectors, yuv_vectors, dummy_422_vectors, dummy_444_vectors,
    dummy_420_vectors, y4m_vectors, yuv_and_screen_vectors, screen_vectors, hd_y4m_vectors;

} // namespace ryx_av1_e2e_test_vector

#endif
