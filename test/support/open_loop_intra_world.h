/* A random 8-bit picture for the open-loop intra search: its padded luma,
 * the sequence geometry of its 64x64 blocks, the picture's search settings
 * and its results array (every record first {-1, 99}, which no search
 * leaves). */
#ifndef RYX_TEST_OPEN_LOOP_INTRA_WORLD_H
#define RYX_TEST_OPEN_LOOP_INTRA_WORLD_H

#include <stdint.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "gtest/gtest.h"
#include "motion/open_loop_intra.h"
#include "picture/pcs.h"
#include "picture/sequence_control_set.h"
#include "support/test_buffer_utils.h"

namespace ois_test {

// Links a picture's control sets, geometry and result records to buffers that one object owns,
// then runs the search over them. The constructor does all the wiring and leaves the samples at
// zero, so a caller paints them through at() or fill_random() before search_all() visits the 64x64
// blocks.
constexpr int kPad = 48;

struct Settings {
    const char *name;
    // The World constructor takes its size as separate arguments and doesn't read these two.
    uint32_t    w, h;
    uint8_t     last_mode, use_sad, row_shift;
    int32_t     coeff_shape;
};

/* A picture with its padding, the sequence geometry of its 64x64 blocks and the results array. */
struct World {
    uint32_t                                 w, h, stride;
    std::vector<uint8_t>                     samples;
    UdPictureBufferDesc                      input{};
    std::unique_ptr<SequenceControlSet>      scs = std::make_unique<SequenceControlSet>();
    std::unique_ptr<PictureParentControlSet> ppcs = std::make_unique<PictureParentControlSet>();
    MotionEstimationData                     me{};
    std::vector<B64Geometry>                 geom;
    std::vector<OisBlockResult>              records;
    std::vector<OisBlockResult *>            pointers;
    uint32_t                                 cols64, rows64;

    World(uint32_t width, uint32_t height, const Settings &s) : w(width), h(height) {
        stride = w + 2 * kPad;
        samples.assign((size_t)stride * (h + 2 * kPad), 0);
        // Points at the corner of the padding, not at the first picture sample; the origins carry
        // the 48-sample offset.
        input.plane_y  = samples.data();
        input.stride_y = (uint16_t)stride;
        input.origin_x = kPad;
        input.origin_y = kPad;
        input.width    = (uint16_t)w;
        input.height   = (uint16_t)h;
        // Rounds up so a partial block counts: a width of 72 gives 2 columns.
        cols64         = (w + 63) / 64;
        rows64         = (h + 63) / 64;
        geom.assign(cols64 * rows64, B64Geometry{});
        fill_b64_geometry(geom.data(), cols64, rows64, w, h);
        scs->b64_geom       = geom.data();
        ppcs->scs           = scs.get();
        ppcs->aligned_width = (uint16_t)w;
        ppcs->aligned_height = (uint16_t)h;
        ppcs->me_data       = &me;
        ppcs->ois_last_mode = s.last_mode;
        ppcs->ois_use_sad   = s.use_sad;
        ppcs->ois_row_shift = s.row_shift;
        ppcs->ois_coeff_shape = s.coeff_shape;
        // One record per 16x16 block, partial ones included: 72x64 gives 5 * 4 = 20.
        const uint32_t n16 = ((w + 15) / 16) * ((h + 15) / 16);
        records.assign(n16, OisBlockResult{-1, 99});
        // Takes addresses inside records, so that vector must not be resized afterwards.
        for (OisBlockResult &r : records) pointers.push_back(&r);
        me.ois_results = pointers.data();
    }
    // The geometry vector is destroyed before the sequence control set, which would otherwise be
    // left pointing at freed memory.
    ~World() { scs->b64_geom = nullptr; }

    // Coordinates are relative to the picture and may be negative: (-48, -48) is sample 0 of the
    // buffer.
    uint8_t &at(int32_t x, int32_t y) { return samples[(size_t)(y + kPad) * stride + x + kPad]; }

    /* Gradients, stripes at random angles and noise, block by block, padding included. */
    void fill_random() {
        // Noise goes everywhere first; the blocks below then overwrite the picture, leaving the
        // top and left padding as noise.
        for (int32_t y = -kPad; y < (int32_t)h + kPad; ++y)
            for (int32_t x = -kPad; x < (int32_t)w + kPad; ++x) at(x, y) = (uint8_t)ryx_test_rand();
        for (uint32_t by = 0; by < h; by += 16)
            for (uint32_t bx = 0; bx < w; bx += 16) {
                const int kind = ryx_test_rand() % 4, a = ryx_test_rand() % 7 - 3, b = ryx_test_rand() % 7 - 3;
                const int base = ryx_test_rand() % 200, noise = 1 + ryx_test_rand() % 24;
                // Blocks at a partial right or bottom edge run on into the padding, by at most 15
                // samples.
                for (uint32_t y = by; y < by + 16 && y < h + 16; ++y)
                    for (uint32_t x = bx; x < bx + 16 && x < w + 16; ++x) {
                        int v;
                        // Stripes follow bit 3 of the weighted position: a = 1, b = 0 switches
                        // level every 8 columns, and a = b = 0 stays flat.
                        if (kind == 0)
                            v = base + a * (int)(x - bx) + b * (int)(y - by);
                        else if (kind == 1)
                            v = ((int)(x * a + y * b) & 8) ? base + 40 : base;
                        else if (kind == 2)
                            v = base;
                        else
                            v = ryx_test_rand();
                        v += ryx_test_rand() % noise;
                        // Gradients can leave the 8-bit range: 199 + 3 * 15 + 3 * 15 = 289 is
                        // stored as 255.
                        at((int32_t)x, (int32_t)y) = (uint8_t)std::min(255, std::max(0, v));
                    }
            }
    }

    void search_all() {
        // A failed assertion returns from this method, leaving later blocks unsearched.
        for (uint32_t i = 0; i < cols64 * rows64; ++i)
            ASSERT_EQ(ryx_aom_open_loop_intra_search(ppcs.get(), i, &input), 0);
    }
};

} // namespace ois_test

#endif
