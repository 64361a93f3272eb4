/* Comparing the decodes of a stream whose pictures may be coded smaller than
 * the input (resize) with the reconstructions, which the library delivers at
 * the input's size with the coded area top-left. */
#ifndef RYX_TEST_SCALED_STREAM_COMPARE_H
#define RYX_TEST_SCALED_STREAM_COMPARE_H

#include <string>
#include <vector>

#include "support/intra_stream_fixture.h"

namespace scaled_stream {

using intra_stream::Frame;

/* The first sample where a decoded picture differs from the top-left area of
 * its reconstruction (the whole picture when nothing is resized). */
inline std::string coded_area_difference(const std::vector<Frame> &decoded, const std::vector<Frame> &recons) {
    if (decoded.size() != recons.size())
        return "decoded " + std::to_string(decoded.size()) + " pictures, reconstructed " +
            std::to_string(recons.size());
    for (size_t k = 0; k < decoded.size(); ++k) {
        const Frame &d = decoded[k], &r = recons[k];
        if (d.width > r.width || d.height > r.height || d.bit_depth != r.bit_depth)
            return "frame " + std::to_string(k) + " decoded at " + std::to_string(d.width) + "x" +
                std::to_string(d.height) + " (" + std::to_string(d.bit_depth) + " bits)";
        for (int p = 0; p < 3; ++p)
            for (uint32_t y = 0; y < d.plane_height(p); ++y)
                for (uint32_t x = 0; x < d.plane_width(p); ++x) {
                    const uint16_t a = d.planes[p][(size_t)y * d.plane_width(p) + x];
                    const uint16_t b = r.planes[p][(size_t)y * r.plane_width(p) + x];
                    if (a != b)
                        return "frame " + std::to_string(k) + " (" + std::to_string(d.width) + "x" +
                            std::to_string(d.height) + ") plane " + std::to_string(p) + " (" + std::to_string(x) +
                            ", " + std::to_string(y) + "): decoded " + std::to_string(a) + " reconstructed " +
                            std::to_string(b);
                }
    }
    return "";
}

/* Encodes; both decoders must give every picture's reconstruction over the
 * size they decode it at. Returns libaom's pictures (and the packets). */
inline std::vector<Frame> encode_and_expect_scaled_decodes(const intra_stream::Settings        &s,
                                                           std::vector<std::vector<uint8_t>> *packets = nullptr) {
    const intra_stream::Result r = intra_stream::encode(s);
    EXPECT_EQ(r.recons.size(), s.frames);
    EXPECT_FALSE(r.packets.empty());
    if (packets)
        *packets = r.packets;
    std::string        error;
    std::vector<Frame> aom = intra_stream::decode_libaom(r.packets, &error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(coded_area_difference(aom, r.recons), "") << "libaom";
    error.clear();
    const std::vector<Frame> dav = intra_stream::decode_dav1d(r.packets, &error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(coded_area_difference(dav, r.recons), "") << "dav1d";
    return aom;
}

} // namespace scaled_stream

#endif
