/* The reconstruction edges the encode pass keeps for the next blocks'
 * intra prediction: a block's last row goes to the top array and its last
 * column to the left array, at its own position, per plane as the mask asks;
 * the chroma block of a luma block sits at the chroma position of the 8x8
 * area the luma block belongs to. Nothing else of an array changes. */
#include <stdint.h>

#include <vector>

#include "common/neighbor_arrays.h"
#include "encode/encode_pass.h"
#include "gtest/gtest.h"
#include "picture/pic_buffer_desc.h"
#include "support/test_txfm_reference.h"

namespace {

int luma_at(int x, int y) { return (x * 7 + y * 13) & 255; }
int chroma_at(int p, int x, int y) { return (x * 5 + y * 3 + 40 * p) & 255; }

/* A 64x64 4:2:0 reconstruction with an 8-sample margin, of 8-bit or 16-bit
 * samples (the 16-bit ones 512 above the 8-bit values). */
struct Recon {
    bool                  hbd;
    UdPictureBufferDesc   pic{};
    std::vector<uint16_t> s[3];
    std::vector<uint8_t>  b[3];
    explicit Recon(bool deep) : hbd(deep) {
        pic.width = pic.height = 64;
        pic.origin_x = pic.origin_y = 8;
        pic.stride_y                = 80;
        pic.stride_cb = pic.stride_cr = 40;
        pic.bit_depth                 = deep ? 10 : 8;
        pic.color_format              = 1;
        for (int p = 0; p < 3; ++p) {
            const int stride = p ? 40 : 80, rows = p ? 40 : 80, o = p ? 4 : 8;
            s[p].assign((size_t)stride * rows, 0);
            for (int y = 0; y + o < rows; ++y)
                for (int x = 0; x + o < stride; ++x)
                    s[p][(size_t)(y + o) * stride + x + o] =
                        (uint16_t)((p ? chroma_at(p, x, y) : luma_at(x, y)) + (deep ? 512 : 0));
            b[p].assign(s[p].begin(), s[p].end());
        }
        uint8_t *planes[3];
        for (int p = 0; p < 3; ++p) planes[p] = deep ? (uint8_t *)s[p].data() : b[p].data();
        pic.plane_y = planes[0], pic.plane_cb = planes[1], pic.plane_cr = planes[2];
    }
    int value(int p, int x, int y) const { return (p ? chroma_at(p, x, y) : luma_at(x, y)) + (hbd ? 512 : 0); }
};

struct Arrays {
    NeighborArray na[3]{};
    explicit Arrays(bool deep) {
        for (int p = 0; p < 3; ++p) {
            EXPECT_EQ(neighbor_array_ctor(&na[p], p ? 32 : 64, p ? 32 : 64, deep ? 2 : 1, 1, 1, NEIGHBOR_ARRAY_FULL_MASK),
                      0);
            neighbor_array_reset(&na[p]);
        }
    }
    ~Arrays() {
        for (NeighborArray &a : na) neighbor_array_dtor(&a);
    }
    int top(int p, int i) const { return at(na[p].top_array, i); }
    int left(int p, int i) const { return at(na[p].left_array, i); }
    int at(const uint8_t *a, int i) const {
        return na[0].unit_size == 2 ? reinterpret_cast<const uint16_t *>(a)[i] : a[i];
    }
};

TEST(ReconEdges, LastRowAndColumnOfEachPlaneAtTheBlocksPlace) {
    struct Case {
        uint32_t x, y, w, h, cw, ch, mask;
        uint32_t cx, cy; // where the chroma edges go
    } const cases[] = {
        {16, 16, 8, 16, 4, 8, 7, 8, 8},
        {4, 4, 4, 4, 4, 4, 7, 0, 0},     // the chroma of the 8x8 area at the origin
        {36, 20, 4, 4, 4, 4, 6, 16, 8},  // chroma only
        {40, 48, 16, 8, 8, 4, 1, 20, 24}, // luma only
    };
    setup_dispatch_c_only();
    for (bool deep : {false, true})
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << (deep ? "16-bit" : "8-bit") << " block " << c.x << "," << c.y << " mask "
                                            << c.mask);
            const Recon rec(deep);
            Arrays      a(deep);
            const int   unset = deep ? 0xFFFF : 0xFF;
            update_recon_neighbor_arrays(&a.na[0], &a.na[1], &a.na[2], &rec.pic, c.x, c.y, c.w, c.h, c.cw, c.ch, c.mask,
                                         deep);
            for (int p = 0; p < 3; ++p) {
                const bool     on = (c.mask >> p) & 1;
                const uint32_t x = p ? c.cx : c.x, y = p ? c.cy : c.y, w = p ? c.cw : c.w, h = p ? c.ch : c.h;
                const int      size = p ? 32 : 64;
                for (int i = 0; i < size; ++i) {
                    const bool in_top = on && i >= (int)x && i < (int)(x + w);
                    const bool in_left = on && i >= (int)y && i < (int)(y + h);
                    EXPECT_EQ(a.top(p, i), in_top ? rec.value(p, i, y + h - 1) : unset) << "plane " << p << " top " << i;
                    EXPECT_EQ(a.left(p, i), in_left ? rec.value(p, x + w - 1, i) : unset)
                        << "plane " << p << " left " << i;
                }
            }
        }
    setup_dispatch_cpu();
}

} // namespace
