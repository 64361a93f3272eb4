/*
 * Decodes AV1 packets with libaom, turns the pictures into frames and gathers stream statistics. A
 * packet is first read by the optional sequence header parser, then cut into pieces that each end
 * with one frame; after each piece the decoder is asked for that frame's facts and its pictures
 * are copied into a queue. Frames are fetched from the queue one at a time, and the pixels of a
 * fetched frame last only until the next decode or fetch. Bytes behind the last frame of a packet
 * wait for the next packet.
 */
#include "RefDecoder.h"

#include <algorithm>
#include <cstring>

#include <aom/aomdx.h>
#include <gtest/gtest.h>

namespace ryx_av1_e2e_tools {

// The 16-bit formats share codes with YV12, I422 and I444, while 8-bit I420 has its own code 6.
// Since the decoder is opened for 16-bit output, 4:2:0 pictures arrive as I42016 and give 0.
// Unknown formats give 1.
uint32_t map_aom_image_format(uint32_t f) {
    switch (f) {
    case AOM_IMG_FMT_YV12: return 0;
    case AOM_IMG_FMT_I420: return 6;
    case AOM_IMG_FMT_AOMYV12: return 7;
    case AOM_IMG_FMT_AOMI420: return 8;
    case AOM_IMG_FMT_I422: return 1;
    case AOM_IMG_FMT_I444: return 2;
    case AOM_IMG_FMT_I42016: return 0;
    case AOM_IMG_FMT_I42216: return 1;
    case AOM_IMG_FMT_I44416: return 2;
    default: return f == (AOM_IMG_FMT_I444 | 0x400) ? 9 : 1; /* 0x506: 4:4:4 with alpha */
    }
}

int32_t longest_intra_run(const std::vector<uint32_t> &types) {
    if (types.empty())
        return -1;
    int32_t run = 0, best = 0;
    for (uint32_t t : types) {
        // Inter (1) and switch (3) frames extend a run. An unknown type is reported but neither
        // extends nor ends it, so 2 1 7 1 0 gives 2.
        if (t == 1 || t == 3)
            ++run;
        else if (t == 0 || t == 2) {
            best = std::max(best, run);
            run  = 0;
        } else
            printf("found unknown frame type: %d\n", (int)t);
    }
    // A run still open at the end is not counted, so 0 1 1 1 1 gives -1, as do key frames in a
    // row.
    return best ? best : -1;
}

// A constructor cannot return an error, so status carries it: 0, -2 when allocation fails, or the
// negated libaom error. The object is usable only with status 0.
RefDecoder::RefDecoder(bool enable_parser, int *status) {
    *status = 0;
    ctx_    = (aom_codec_ctx_t *)calloc(1, sizeof(aom_codec_ctx_t));
    if (!ctx_) {
        *status = -2;
        return;
    }
    /* 8-bit streams come out in 16-bit buffers, laid out like the recon of
     * every depth. */
    aom_codec_dec_cfg_t cfg = {};
    cfg.allow_lowbitdepth   = 0;
    const aom_codec_err_t rc = aom_codec_dec_init(ctx_, aom_codec_av1_dx(), &cfg, 0);
    if (rc != AOM_CODEC_OK) {
        printf("can not create refernece decoder!!\n");
        free(ctx_);
        // Cleared so that the destructor does not destroy and free the context again.
        ctx_    = nullptr;
        *status = -(int)rc;
        return;
    }
    if (enable_parser)
        parser_.reset(new SequenceHeaderParser());
}

RefDecoder::~RefDecoder() {
    if (ctx_) {
        // Releases what libaom holds behind the context; the context itself came from calloc and
        // is freed separately.
        aom_codec_destroy(ctx_);
        free(ctx_);
    }
}

bool RefDecoder::control(int id, int value) {
    const aom_codec_err_t rc = aom_codec_control(ctx_, id, value);
    EXPECT_EQ(AOM_CODEC_OK, rc) << "decoder control " << id;
    return rc == AOM_CODEC_OK;
}

void RefDecoder::set_tile_decode_controls() {
    control(AV1_INVERT_TILE_DECODE_ORDER, 1);
    // -1 selects all tile rows, and likewise all columns below.
    control(AV1_SET_DECODE_TILE_ROW, -1);
    control(AV1_SET_DECODE_TILE_COL, -1);
    control(AV1_SET_TILE_MODE, 0);
}

void RefDecoder::gather_frame_statistics() {
    int show_existing = 0, flags = 0, qindex = 0;
    aom_tile_info         tiles = {};
    aom_superblock_size_t sb    = AOM_SUPERBLOCK_SIZE_64X64;
    // Showing an existing frame codes nothing new, so counting it would enter the same frame
    // twice.
    if (aom_codec_control(ctx_, AOMD_GET_SHOW_EXISTING_FRAME_FLAG, &show_existing) != AOM_CODEC_OK || show_existing)
        return;
    if (aom_codec_control(ctx_, AOMD_GET_FRAME_FLAGS, &flags) != AOM_CODEC_OK ||
        aom_codec_control(ctx_, AOMD_GET_BASE_Q_IDX, &qindex) != AOM_CODEC_OK ||
        aom_codec_control(ctx_, AOMD_GET_TILE_INFO, &tiles) != AOM_CODEC_OK ||
        aom_codec_control(ctx_, AOMD_GET_SB_SIZE, &sb) != AOM_CODEC_OK) {
        ADD_FAILURE() << "frame statistics are not available";
        return;
    }
    /* The parser's reading of the sequence header must be the decoder's. */
    const uint32_t decoder_sb = sb == AOM_SUPERBLOCK_SIZE_128X128 ? 128 : 64;
    // Zero means that no sequence header has been parsed yet, so there is nothing to compare; the
    // bit depth check works alike.
    if (stream_info.sb_size && stream_info.sb_size != decoder_sb)
        ADD_FAILURE() << "superblock size: parser " << stream_info.sb_size << ", decoder " << decoder_sb;
    unsigned int depth = 0;
    if (stream_info.bit_depth && aom_codec_control(ctx_, AV1D_GET_BIT_DEPTH, &depth) == AOM_CODEC_OK &&
        depth != stream_info.bit_depth)
        ADD_FAILURE() << "bit depth: parser " << stream_info.bit_depth << ", decoder " << depth;
    const uint32_t type = (flags & AOM_FRAME_IS_KEY) ? 0 : (flags & AOM_FRAME_IS_INTRAONLY) ? 2
                          : (flags & AOM_FRAME_IS_SWITCH) ? 3 : 1;
    stream_info.frame_type_list.push_back(type);
    /* First tile in 4x4 units, clipped to the frame. */
    const uint32_t sb_mi   = sb == AOM_SUPERBLOCK_SIZE_128X128 ? 32 : 16;
    // The size is rounded up to 8 pixels and counted in units of 4: 640 gives 160 and 480 gives
    // 120.
    const uint32_t mi_cols = 2 * ((stream_info.max_frame_width + 7) >> 3);
    const uint32_t mi_rows = 2 * ((stream_info.max_frame_height + 7) >> 3);
    // A 480-line frame in one tile has 8 superblocks of 64, or 128 units, and is clipped to 120.
    // With the frame size unknown (0) nothing is clipped.
    stream_info.tile_cols  = std::min((uint32_t)tiles.tile_widths[0] * sb_mi, mi_cols ? mi_cols : UINT32_MAX);
    stream_info.tile_rows  = std::min((uint32_t)tiles.tile_heights[0] * sb_mi, mi_rows ? mi_rows : UINT32_MAX);
    stream_info.min_qindex = std::min(stream_info.min_qindex, (int16_t)qindex);
    stream_info.max_qindex = std::max(stream_info.max_qindex, (int16_t)qindex);
    stream_info.max_intra_period = longest_intra_run(stream_info.frame_type_list);
}

void RefDecoder::drain_images() {
    aom_codec_iter_t iter = nullptr;
    // libaom owns these images and reuses them at the next decode, so each one is copied.
    while (aom_image_t *img = aom_codec_get_frame(ctx_, &iter)) {
        std::unique_ptr<VideoFrame> f(new VideoFrame());
        f->image_format    = map_aom_image_format(img->fmt);
        f->width           = img->w;
        f->height          = img->h;
        f->disp_width      = img->d_w;
        f->disp_height     = img->d_h;
        // Any 16-bit format reads as 10 here, including an 8-bit stream's.
        f->bits_per_sample = (img->fmt & AOM_IMG_FMT_HIGHBITDEPTH) ? 10 : img->bit_depth;
        // Chroma rows round up: 5 luma rows with a shift of 1 give 3.
        const size_t rows[3] = {img->h, (img->h + img->y_chroma_shift) >> img->y_chroma_shift,
                                (img->h + img->y_chroma_shift) >> img->y_chroma_shift};
        size_t total = 0;
        for (int p = 0; p < 3; ++p)
            total += rows[p] * (size_t)img->stride[p];
        f->buffer   = (uint8_t *)malloc(total ? total : 1);
        f->buf_size = (uint32_t)total;
        size_t off  = 0;
        for (int p = 0; p < 3 && f->buffer; ++p) {
            f->stride[p] = (uint32_t)img->stride[p];
            f->planes[p] = f->buffer + off;
            memcpy(f->planes[p], img->planes[p], rows[p] * (size_t)img->stride[p]);
            off += rows[p] * (size_t)img->stride[p];
        }
        ready_.push_back(std::move(f));
    }
}

int RefDecoder::decode(const uint8_t *data, uint32_t size) {
    if (parser_)
        parser_->parse(data, size, &stream_info);
    // Ends the life of the pixels handed out by the last get_frame. Queued pictures that were not
    // fetched stay.
    given_.reset();
    /* Units that no frame follows in this packet (a lone sequence header)
     * go to the decoder with the next frame. */
    std::vector<uint8_t> bytes;
    // Leaves carry_ empty, so nothing is kept for the next packet if this one fails.
    bytes.swap(carry_);
    bytes.insert(bytes.end(), data, data + size);
    /* One frame at a time, so that every frame's facts can be read. */
    size_t pos = 0, start = 0;
    while (pos < bytes.size()) {
        ObuHeader obu;
        if (read_obu_header(bytes.data() + pos, bytes.size() - pos, &obu) != PARSE_OK) {
            printf("decoder decode error: %d!", (int)AOM_CODEC_CORRUPT_FRAME);
            return -(int)AOM_CODEC_CORRUPT_FRAME;
        }
        pos += obu.header_size + (size_t)obu.payload_size;
        bool ends_frame = obu.type == OBU_FRAME;
        if (obu.type == OBU_TILE_GROUP || obu.type == OBU_FRAME_HEADER) {
            ObuHeader next;
            // A frame header or tile group ends the frame unless another tile group follows. This
            // also covers a header that only shows an existing frame.
            ends_frame = pos >= bytes.size() ||
                         read_obu_header(bytes.data() + pos, bytes.size() - pos, &next) != PARSE_OK ||
                         next.type != OBU_TILE_GROUP;
        }
        if (!ends_frame)
            continue;
        // The piece starts right after the previous frame, so delimiters and sequence headers
        // ahead of this frame go with it.
        const aom_codec_err_t rc = aom_codec_decode(ctx_, bytes.data() + start, pos - start, nullptr);
        if (rc != AOM_CODEC_OK) {
            printf("decoder decode error: %d!", (int)rc);
            const char *detail = aom_codec_error_detail(ctx_);
            if (detail)
                printf(" (%s)", detail);
            printf("\n");
            return -(int)rc;
        }
        // Must run before the next decode, as the controls describe the last decoded frame.
        if (parser_)
            gather_frame_statistics();
        drain_images();
        start = pos;
    }
    carry_.assign(bytes.begin() + (ptrdiff_t)start, bytes.end());
    total_bytes_ += size;
    max_packet_size_ = std::max(max_packet_size_, size);
    return REF_CODEC_OK;
}

int RefDecoder::get_frame(VideoFrame &frame) {
    if (ready_.empty())
        return REF_CODEC_NO_FRAME;
    // given_ keeps owning the pixels; frame receives only the plane pointers.
    given_ = std::move(ready_.front());
    ready_.pop_front();
    // Releases what the caller's frame held before its pointers are overwritten.
    frame.free_buffer();
    frame.image_format    = given_->image_format;
    frame.width           = given_->width;
    frame.height          = given_->height;
    frame.disp_width      = given_->disp_width;
    frame.disp_height     = given_->disp_height;
    frame.bits_per_sample = given_->bits_per_sample;
    memcpy(frame.stride, given_->stride, sizeof(frame.stride));
    memcpy(frame.planes, given_->planes, sizeof(frame.planes));
    frame.timestamp = frames_fetched_;
    ++frames_fetched_;
    // The division comes first and drops the remainder: 1000 bytes over 3 frames give 333 * 8 =
    // 2664.
    stream_info.average_frame_bits = total_bytes_ / frames_fetched_ * 8;
    stream_info.format             = frame.image_format;
    return 0;
}

// The caller owns the result; null means that the decoder could not be opened.
RefDecoder *create_reference_decoder(bool enable_parser) {
    int         status = 0;
    RefDecoder *dec    = new RefDecoder(enable_parser, &status);
    if (status) {
        delete dec;
        return nullptr;
    }
    return dec;
}

} // namespace ryx_av1_e2e_tools
