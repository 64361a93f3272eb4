/*
 * Sub-sample prediction with every pair of interpolation filters (vertical,
 * horizontal: regular, smooth, sharp, bilinear) against the AV1 block inter
 * prediction process, for the chroma sides of 2 and 4 samples, where the
 * 4-tap filters replace regular, sharp and smooth in one direction or both,
 * and for larger blocks; 8, 10 and 12 bits, every phase in each direction.
 */
#include <stdint.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"

#include "support/av1_inter_pred_reference.h"
#include "prediction/convolve.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"

namespace {

/* Random samples with the edges replicated 16 samples out, as the padded
 * reference pictures hold them where the AV1 process clamps its reads. */
struct EdgePlane {
    // Sixteen samples cover the reach of the filters used here. An 8-tap filter reads 3 samples
    // before and 4 after a position; the rightmost output column is 6 + 31 = 37, so reads end at
    // column 41 while the plane's last column is 39.
    static constexpr int kPad = 16;
    int                  width, height, stride;
    std::vector<uint16_t> data;
    std::vector<int32_t>  samples;
    EdgePlane(int w, int h, int bd) : width(w), height(h), stride(w + 2 * kPad) {
        samples.resize((size_t)w * h);
        for (auto &v : samples) v = ryx_test_rand() % (1 << bd);
        // Some runs at the extremes, where rounding and clipping show.
        for (size_t i = 0; i < samples.size(); i += 7) samples[i] = (i / 7) & 1 ? (1 << bd) - 1 : 0;
        data.resize((size_t)stride * (h + 2 * kPad));
        // Each padded sample takes the value at the clamped position: row -5, column 45 of a 40x40
        // plane holds sample (0, 39).
        for (int r = -kPad; r < h + kPad; ++r)
            for (int c = -kPad; c < w + kPad; ++c)
                data[(size_t)(r + kPad) * stride + c + kPad] =
                    (uint16_t)samples[(size_t)clamp(r, h) * w + clamp(c, w)];
    }
    static int clamp(int v, int n) { return v < 0 ? 0 : v >= n ? n - 1 : v; }
    // r and c may run from -16 up to the height or width plus 15. Step the returned pointer by
    // stride, not by width.
    const uint16_t *at(int r, int c) const { return &data[(size_t)(r + kPad) * stride + c + kPad]; }
};

// The filter value is the index, so the order of the names has to follow the enum from EIGHTTAP to
// BILINEAR.
std::string name_of(int filter) {
    static const char *n[] = {"regular", "smooth", "sharp", "bilinear"};
    return n[filter];
}

// One direction runs through all 16 phases as k while the other takes the four values of q, and
// transposed swaps them. Each phase is thus met in both directions with 128 phase cases per filter
// pair and size instead of 256.
TEST(InterpFilterPairs, EveryPairAndSideEqualsTheAv1Process) {
    setup_dispatch_c_only();
    init_convolve_function_table();
    init_highbd_convolve_function_table();
    const int sizes[][2] = {{2, 2}, {2, 4}, {4, 2}, {2, 8}, {8, 2}, {4, 4}, {4, 16}, {16, 4}, {8, 8}, {32, 16}};
    const int other_phases[] = {0, 3, 8, 15};
    for (const int bd : {8, 10, 12}) {
        const EdgePlane ref(40, 40, bd);
        // The last two fields are the last valid column and row, 39 here, where the process clamps
        // its reads.
        const av1_ref::RefPlane spec_ref{ref.samples.data(), ref.width, ref.width - 1, ref.height - 1};
        const av1_ref::RoundingVariables rv = av1_ref::rounding_variables(0, bd);
        for (const auto &sz : sizes)
            for (int fv = EIGHTTAP; fv <= BILINEAR; ++fv)
                for (int fh = EIGHTTAP; fh <= BILINEAR; ++fh)
                    for (int k = 0; k < 16; ++k)
                        for (const int q : other_phases)
                            for (const bool transposed : {false, true}) {
                                const int w = sz[0], h = sz[1];
                                const int px = transposed ? q : k, py = transposed ? k : q;
                                const int x0 = 3 + (k & 3), y0 = 5 + (q & 3);
                                const int filters[2] = {fv, fh};
                                std::vector<int32_t> expected((size_t)w * h);
                                // Positions are in 1/1024 of a sample, so one of the 16 phases is
                                // 64 units: x0 = 3 with px = 8 gives 3072 + 512 = 3584, or 3.5
                                // samples. The step of 1024 advances one whole sample per output,
                                // so nothing is scaled.
                                av1_ref::block_inter_prediction(spec_ref, (x0 << 10) + px * 64, (y0 << 10) + py * 64,
                                                                1024, 1024, w, h, filters, rv, expected.data());
                                const SubpelPosition pos{1024, 1024, px << SCALE_EXTRA_BITS, py << SCALE_EXTRA_BITS};
                                ConvolveParams       cp{};
                                set_convolve_rounding(&cp, 0, bd);
                                const uint32_t packed = pack_interp_filters((uint32_t)fv, (uint32_t)fh);
                                std::vector<uint16_t> got((size_t)w * h);
                                if (bd == 8) {
                                    // The 8-bit entry needs byte samples. The narrowed copy keeps
                                    // the padded layout, so the element offset of at() in the
                                    // 16-bit plane also locates the block in the copy.
                                    std::vector<uint8_t> src8(ref.data.begin(), ref.data.end()), dst8((size_t)w * h);
                                    const uint8_t *s = src8.data() + (ref.at(y0, x0) - ref.data.data());
                                    convolve_dispatch_lbd(s, ref.stride, dst8.data(), w, &pos, nullptr, w, h, &cp,
                                                          packed, 0);
                                    got.assign(dst8.begin(), dst8.end());
                                } else {
                                    convolve_dispatch_hbd(ref.at(y0, x0), ref.stride, got.data(), w, &pos, nullptr, w,
                                                          h, &cp, packed, 0, bd);
                                }
                                // The reference output is not yet limited to the sample range, so
                                // it is clipped here before it is compared with the stored
                                // samples.
                                for (int i = 0; i < w * h; ++i)
                                    ASSERT_EQ(got[(size_t)i], av1_ref::clip1(expected[(size_t)i], bd))
                                        << w << "x" << h << " vertical " << name_of(fv) << " horizontal "
                                        << name_of(fh) << " phase " << px << "," << py << " bd " << bd
                                        << " sample " << i;
                            }
    }
}

} // namespace
