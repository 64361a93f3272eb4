/* libaom's decoder as the reference: every packet is decoded, decoded
 * pictures come back as frames, and stream statistics are gathered. */
#ifndef RYX_E2E_REF_DECODER_H
#define RYX_E2E_REF_DECODER_H

#include <deque>
#include <memory>

#include <aom/aom_decoder.h>

#include "FrameQueue.h"
#include "ParseUtil.h"

namespace ryx_av1_e2e_tools {

/* Frame-format code of a libaom image format. */
uint32_t map_aom_image_format(uint32_t aom_format);
/* Longest run of inter frames closed by a key or intra-only frame; -1 for none. */
int32_t  longest_intra_run(const std::vector<uint32_t> &frame_types);

class RefDecoder {
  public:
    enum { REF_CODEC_OK = 0, REF_CODEC_NO_FRAME = -100 };
    RefDecoder(bool enable_parser, int *status);
    virtual ~RefDecoder();
    /* Decodes one packet frame by frame; 0 or the negated libaom error. */
    int  decode(const uint8_t *data, uint32_t size);
    /* The next decoded picture (pixels owned by the decoder until the next
     * decode); 0, or REF_CODEC_NO_FRAME. */
    int  get_frame(VideoFrame &frame);
    bool control(int id, int value);
    void set_tile_decode_controls();
    StreamInfo stream_info;

  private:
    void gather_frame_statistics();
    void drain_images();

    aom_codec_ctx_t *ctx_ = nullptr;
    std::unique_ptr<SequenceHeaderParser>    parser_;
    std::deque<std::unique_ptr<VideoFrame>> ready_;
    std::unique_ptr<VideoFrame>              given_;
    std::vector<uint8_t>                     carry_;
    uint32_t frames_fetched_ = 0;
    uint32_t total_bytes_ = 0, max_packet_size_ = 0;
};

RefDecoder *create_reference_decoder(bool enable_parser);

} // namespace ryx_av1_e2e_tools

#endif
