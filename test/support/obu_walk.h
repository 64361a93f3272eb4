/* The OBUs of a stream's temporal units as a decoder meets them: the
 * sequence header is kept from one packet to the next, every frame header
 * (of a frame or a frame-header OBU) is parsed over the reference slots the
 * headers before it left, and each OBU is handed on with its parsed header.
 * The stream tests read frame headers, and tiles, through it. */
#ifndef RYX_TEST_OBU_WALK_H
#define RYX_TEST_OBU_WALK_H

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <vector>

#include "support/av1_header_parser.h"
#include "support/av1_tile_reader.h"

namespace obu_walk {

/* obu_type values the walk tells apart. */
enum ObuType : uint32_t { kObuSequenceHeader = 1, kObuFrameHeader = 3, kObuFrame = 6 };

/* One OBU of a temporal unit. `fh` is the parsed header of a frame or a
 * frame-header OBU (null for other OBUs), `header_ok` whether it parsed. */
struct Unit {
    const av1_parse::Obu         &obu;
    const av1_parse::FrameHeader *fh;
    bool                          header_ok;
    bool                          has_tiles() const { return obu.type == kObuFrame; }
};

class Walker {
  public:
    Walker() = default;
    /* Starts with a sequence header a packet before the walk carried. */
    explicit Walker(const av1_parse::SequenceHeader &known) : seq(known) {}

    /* Hands fn(const Unit &) every OBU of the temporal unit, in order, up to
     * the first that does not fit in it. After a header parsed, the
     * reference slots take the frame (fn sees them as they were before). */
    template <class Fn> void walk_unit(const std::vector<uint8_t> &tu, Fn &&fn) {
        for (size_t pos = 0; pos < tu.size();) {
            av1_parse::Obu obu;
            if (!av1_parse::parse_obu(tu.data() + pos, tu.size() - pos, &obu))
                break;
            if (obu.type == kObuSequenceHeader)
                av1_parse::parse_sequence_header(obu.payload, obu.size, &seq);
            if (obu.type == kObuFrame || obu.type == kObuFrameHeader) {
                av1_parse::FrameHeader fh;
                const bool             ok = av1_parse::parse_frame_header(obu.payload, obu.size, seq, state, &fh);
                fn(Unit{obu, &fh, ok});
                if (ok)
                    av1_parse::update_slots(state, fh);
            } else {
                fn(Unit{obu, nullptr, false});
            }
            pos += obu.header_bytes + obu.size;
        }
    }

    /* The same over every temporal unit of the stream. */
    template <class Fn> void walk(const std::vector<std::vector<uint8_t>> &units, Fn &&fn) {
        for (const std::vector<uint8_t> &tu : units) walk_unit(tu, fn);
    }

    av1_parse::SequenceHeader seq;   /* the last sequence header met */
    av1_parse::DecoderState   state; /* the reference slots the frames so far left */
};

/* Every frame header of the stream in coding order, show-existing headers
 * left out; `all_parsed` (when given) tells whether every header parsed, and
 * `seq` gets the stream's sequence header. */
inline std::vector<av1_parse::FrameHeader> coded_frame_headers(const std::vector<std::vector<uint8_t>> &units,
                                                               av1_parse::SequenceHeader *seq        = nullptr,
                                                               bool                      *all_parsed = nullptr) {
    Walker                              w;
    std::vector<av1_parse::FrameHeader> out;
    bool                                ok = true;
    w.walk(units, [&](const Unit &u) {
        if (!u.fh)
            return;
        ok = ok && u.header_ok;
        if (!u.fh->show_existing_frame)
            out.push_back(*u.fh);
    });
    if (seq)
        *seq = w.seq;
    if (all_parsed)
        *all_parsed = ok;
    return out;
}

/* What the tile syntax needs of the sequence and frame headers, intra
 * tools and loop filters included (inter fields left at their defaults).
 * `segment_quantizers`: each segment's qindex and lossless state from the
 * segmentation parameters, with the active-segment summary; else every
 * segment at the base qindex. */
inline av1_tile::FrameParams tile_frame_params(const av1_parse::SequenceHeader &seq, const av1_parse::FrameHeader &fh,
                                               bool segment_quantizers) {
    av1_tile::FrameParams f;
    f.mi_cols                    = 2 * (((int)fh.frame_width + 7) >> 3);
    f.mi_rows                    = 2 * (((int)fh.frame_height + 7) >> 3);
    f.sb128                      = seq.use_128x128_superblock;
    f.tx_mode                    = fh.coded_lossless ? 0 : fh.tx_mode_select ? 2 : 1;
    f.enable_cdef                = seq.enable_cdef && !fh.coded_lossless && !fh.allow_intrabc;
    f.coded_lossless             = fh.coded_lossless;
    f.allow_intrabc              = fh.allow_intrabc;
    f.allow_screen_content_tools = fh.allow_screen_content_tools;
    f.cdef_bits                  = (int)fh.cdef_bits;
    f.delta_q_present            = fh.delta_q_present;
    f.delta_q_res_log2           = (int)fh.delta_q_res;
    f.base_q_idx                 = (int)fh.base_q_idx;
    f.segmentation_enabled       = fh.segmentation_enabled;
    const bool segments          = segment_quantizers && fh.segmentation_enabled;
    for (int s = 0; s < 8; ++s) {
        // get_qidx( 1, segment ), and the segment summary of the segmentation parameters
        int q = f.base_q_idx;
        if (segments && fh.feature_enabled[s][0])
            q = std::min(std::max(q + fh.feature_value[s][0], 0), 255);
        f.seg_qidx[s] = q;
        f.lossless[s] = q == 0 && !fh.delta_q_y_dc && !fh.delta_q_u_dc && !fh.delta_q_u_ac && !fh.delta_q_v_dc &&
            !fh.delta_q_v_ac;
        for (int j = 0; j < 8 && segments; ++j)
            if (fh.feature_enabled[s][j]) {
                f.last_active_seg_id = s;
                if (j >= 5)
                    f.seg_id_pre_skip = true;
            }
    }
    f.reduced_tx_set      = fh.reduced_tx_set;
    f.enable_filter_intra = seq.enable_filter_intra;
    f.disable_cdf_update  = fh.disable_cdf_update;
    f.bit_depth           = seq.high_bitdepth ? 10 : 8;
    for (int p = 0; p < 3; ++p) {
        f.lr_type[p]      = (int)fh.lr_type[p];
        f.lr_unit_size[p] = (int)fh.loop_restoration_size[p];
    }
    f.frame_width    = (int)fh.upscaled_width;
    f.frame_height   = (int)fh.frame_height;
    f.superres_denom = fh.use_superres ? (int)fh.coded_denom + 9 : 8; // restoration units span upscaled columns
    return f;
}

} // namespace obu_walk

#endif
