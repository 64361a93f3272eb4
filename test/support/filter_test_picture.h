/*
 * A reconstructed picture for the in-loop filter tests: sequence, parent and
 * picture control sets with the fields the filters read, a padded 4:2:0
 * picture of 8- or 16-bit samples with random content, and a random
 * mode-information grid (random partitions of 64x64 or 128x128 superblocks,
 * random modes, references, skip flags, transform depths and segments).
 */
#ifndef RYX_FILTER_TEST_PICTURE_H
#define RYX_FILTER_TEST_PICTURE_H

#include <memory>
#include <vector>

#include "common/av1_common.h"
#include "common/md_types.h"
#include "picture/pcs.h"
#include <random>

namespace filter_test {

/* The filter tests' own generator, so that they leave the process-wide test sequence as other tests expect it. */
inline std::mt19937 &generator() {
    // A function-local static, so every test in the process draws from one engine. Its fixed
    // starting value makes runs repeatable, and each FilterPicture reseeds it, so interleaved
    // draws from two pictures share one sequence.
    static std::mt19937 g(20261226u);
    return g;
}
inline void seed(uint32_t s) { generator().seed(s); }
// Keeps the low 15 bits, so the result is 0 to 32767 and never negative. Callers may take % of it
// or cut several fields out of one draw.
inline int  rand15() { return (int)(generator()() & 0x7FFF); }

/* Samples of one plane as plain integers, row-major. */
struct Plane {
    int32_t              width = 0, height = 0;
    std::vector<int32_t> s;
    // No range check: y and x must lie inside the plane, unlike FilterPicture::get, which also
    // reaches the border.
    int32_t &at(int32_t y, int32_t x) { return s[(size_t)y * width + x]; }
    int32_t  at(int32_t y, int32_t x) const { return s[(size_t)y * width + x]; }
};
struct Frame {
    Plane p[3];
};

// Builds everything in the constructor: control sets linked to each other, then padded planes,
// then random samples, then the mode-information grid. Tests run a filter on these structures and
// compare through get or snapshot. The control sets hold raw pointers to the members cm, recon_obj
// and recon, so an object has to stay at the address where it was built.
class FilterPicture {
  public:
    // Border on each side in luma samples; chroma planes use half of it, 24.
    static const int32_t kBorder = 48;

    std::unique_ptr<SequenceControlSet>      scs{new SequenceControlSet()};
    std::unique_ptr<PictureParentControlSet> ppcs{new PictureParentControlSet()};
    std::unique_ptr<PictureControlSet>       pcs{new PictureControlSet()};
    AV1Common                                cm{};
    UdPictureBufferDesc                      recon{};
    std::vector<uint8_t>                     planes[3];
    // The grid points into this vector, so nothing may be added to it once random_grid has linked
    // the cells.
    std::vector<MbModeInfo>                  blocks;
    // One pointer per 4x4 unit, row-major with cm.mi_stride. All cells of a block share one entry,
    // and cells beyond the picture stay null.
    std::vector<MbModeInfo *>                grid;
    NonReferenceReconObject                  recon_obj{}; /* where the picture's reconstruction is found */
    int32_t                                  width, height, bd, sb_size;

    /* width x height visible luma samples; the coded area is aligned to 8. */
    FilterPicture(int32_t w, int32_t h, int32_t bit_depth, int32_t sb, uint32_t seed_value) :
        width(w), height(h), bd(bit_depth), sb_size(sb) {
        // Seeding comes before any draw, so equal arguments give equal samples and an equal grid.
        seed(seed_value);
        pcs->scs                = scs.get();
        pcs->ppcs               = ppcs.get();
        ppcs->scs               = scs.get();
        ppcs->av1_cm            = &cm;
        ppcs->child_pcs         = pcs.get();
        ppcs->recon_obj         = &recon_obj;
        // The 8-bit and the 16-bit entry lead to the same picture, whose sample size follows from
        // bd.
        recon_obj.recon_picture = recon_obj.recon_picture_16bit = &recon;
        scs->encoder_bit_depth  = (uint32_t)bd;
        scs->is_16bit_pipeline  = bd > 8;
        scs->super_block_size   = (uint32_t)sb;
        scs->sb_size            = (uint16_t)sb;
        scs->encoder_color_format = 1; // 4:2:0
        scs->subsampling_x = scs->subsampling_y = 1;
        // Rounds up to a multiple of 8: a width of 50 gives aw = 56 and a right padding of 6.
        const int32_t aw = (w + 7) & ~7, ah = (h + 7) & ~7;
        scs->max_input_luma_width  = (uint16_t)aw;
        scs->max_input_luma_height = (uint16_t)ah;
        scs->max_input_pad_right   = (uint16_t)(aw - w);
        scs->max_input_pad_bottom  = (uint16_t)(ah - h);
        // In units of 4 samples; as the coded size is a multiple of 8, both counts are even, which
        // lets partition split an 8x8 block without checking its second row or column.
        cm.mi_rows = ah / 4;
        cm.mi_cols = aw / 4;
        // Covers whole superblocks, not just the picture: aw = 72 with 64x64 superblocks gives 2 *
        // 16 = 32, while mi_cols is 18.
        cm.mi_stride = ((aw + sb - 1) / sb) * (sb / 4);
        cm.bit_depth = (uint32_t)bd;
        cm.use_highbitdepth = bd > 8;
        cm.color_format = 1;
        cm.subsampling_x = cm.subsampling_y = 1;
        cm.frame_width = w;
        cm.frame_height = h;
        cm.superres_upscaled_width = w;
        cm.superres_upscaled_height = h;
        cm.superres_scale_denominator = 8;
        ppcs->aligned_width = (uint16_t)aw;
        ppcs->aligned_height = (uint16_t)ah;
        ppcs->frame_width = (uint16_t)w;
        ppcs->frame_height = (uint16_t)h;
        pcs->picture_width = (uint16_t)aw;
        pcs->picture_height = (uint16_t)ah;
        pcs->mi_stride = cm.mi_stride;
        // The order matters: the samples need the allocated planes, and both random steps draw
        // from the same generator, so swapping them changes the content for a given seed.
        alloc_picture(aw, ah);
        fill_random();
        random_grid();
    }

    bool     hbd() const { return bd > 8; }
    // Coded size, not visible size: a width of 50 gives 56 for luma and 28 for chroma.
    int32_t  plane_w(int32_t p) const { return p ? ((width + 7) & ~7) >> 1 : (width + 7) & ~7; }
    int32_t  plane_h(int32_t p) const { return p ? ((height + 7) & ~7) >> 1 : (height + 7) & ~7; }
    // Counted in samples for either depth, never in bytes.
    int32_t  stride(int32_t p) const { return p ? recon.stride_cb : recon.stride_y; }
    uint8_t *base(int32_t p) const { return p == 0 ? recon.plane_y : p == 1 ? recon.plane_cb : recon.plane_cr; }
    /* Sample (y, x) of a plane; negative and past-the-end positions reach the border. */
    int32_t get(int32_t p, int32_t y, int32_t x) const {
        const int32_t sh = p ? 1 : 0;
        // The plane pointers address the corner of the border, so the border is added to both
        // coordinates. In a luma plane 64 wide the stride is 160, and sample (0, 0) has index 48 *
        // 160 + 48 = 7728. Positions further out than the border are not caught.
        const size_t  i  = (size_t)(y + (kBorder >> sh)) * stride(p) + x + (kBorder >> sh);
        return hbd() ? ((const uint16_t *)base(p))[i] : base(p)[i];
    }
    void set(int32_t p, int32_t y, int32_t x, int32_t v) {
        const int32_t sh = p ? 1 : 0;
        const size_t  i  = (size_t)(y + (kBorder >> sh)) * stride(p) + x + (kBorder >> sh);
        // The value is narrowed, not clamped, so the caller keeps it within the bit depth.
        if (hbd())
            ((uint16_t *)base(p))[i] = (uint16_t)v;
        else
            base(p)[i] = (uint8_t)v;
    }
    /* The coded area of each plane. */
    Frame snapshot() const {
        // Leaves out the border but includes the samples that align the picture to 8.
        Frame f;
        for (int32_t p = 0; p < 3; ++p) {
            f.p[p].width  = plane_w(p);
            f.p[p].height = plane_h(p);
            f.p[p].s.resize((size_t)f.p[p].width * f.p[p].height);
            for (int32_t y = 0; y < f.p[p].height; ++y)
                for (int32_t x = 0; x < f.p[p].width; ++x) f.p[p].at(y, x) = get(p, y, x);
        }
        return f;
    }
    const MbModeInfo *mi(int32_t row, int32_t col) const { return grid[(size_t)row * cm.mi_stride + col]; }

    /* Smooth random content with steps, so that every filter path is taken. */
    void fill_random() {
        const int32_t maxv = (1 << bd) - 1;
        for (int32_t p = 0; p < 3; ++p) {
            const int32_t w = plane_w(p), h = plane_h(p);
            // Border rows and columns are filled too. Rows go from top to bottom because a sample
            // may be derived from the one above it; the first border row has none above and skips
            // that step.
            for (int32_t y = -(kBorder >> (p ? 1 : 0)); y < h + (kBorder >> (p ? 1 : 0)); ++y) {
                int32_t v = rand15() % (maxv + 1);
                for (int32_t x = -(kBorder >> (p ? 1 : 0)); x < w + (kBorder >> (p ? 1 : 0)); ++x) {
                    const int32_t r = rand15();
                    // About one sample in 16 jumps to a new level. The others move by -2 to 2
                    // steps of 1 << (bd - 8), so by up to 8 at 10 bits. About two thirds of the
                    // samples then take the value above, plus or minus 1, instead, and the walk
                    // goes on from there.
                    if ((r & 15) == 0)
                        v = rand15() % (maxv + 1);
                    else
                        v = ryx_clamp(v + ((r >> 4) % 5 - 2) * (1 << (bd - 8)), 0, maxv);
                    // Rows above tend to agree, so that flat areas exist in both directions.
                    if (y > -(kBorder >> (p ? 1 : 0)) && (r >> 8) % 3)
                        v = ryx_clamp(get(p, y - 1, x) + ((r >> 10) % 3 - 1), 0, maxv);
                    set(p, y, x, v);
                }
            }
        }
    }

  private:
    void alloc_picture(int32_t aw, int32_t ah) {
        const int32_t bytes = hbd() ? 2 : 1;
        recon.stride_y      = (uint16_t)(aw + 2 * kBorder);
        // Half the luma width plus 24 samples on either side: aw = 64 gives 32 + 48 = 80.
        recon.stride_cb = recon.stride_cr = (uint16_t)((aw >> 1) + kBorder);
        recon.origin_x = recon.origin_y = (uint16_t)kBorder;
        recon.origin_bottom_y           = (uint16_t)kBorder;
        recon.width = recon.max_width = (uint16_t)aw;
        recon.height = recon.max_height = (uint16_t)ah;
        recon.bit_depth                 = bd;
        recon.color_format              = 1;
        recon.packed_flag               = hbd();
        recon.is_16bit_pipeline         = hbd();
        recon.plane_mask                = 7;
        // The storage is in bytes, hence the factor for 16-bit samples; the strides above and the
        // sizes below count samples.
        planes[0].assign((size_t)recon.stride_y * (ah + 2 * kBorder) * bytes, 0);
        planes[1].assign((size_t)recon.stride_cb * ((ah >> 1) + kBorder) * bytes, 0);
        planes[2].assign((size_t)recon.stride_cr * ((ah >> 1) + kBorder) * bytes, 0);
        recon.plane_y  = planes[0].data();
        recon.plane_cb = planes[1].data();
        recon.plane_cr = planes[2].data();
        recon.luma_size   = (uint32_t)(recon.stride_y * (ah + 2 * kBorder));
        recon.chroma_size = (uint32_t)(recon.stride_cb * ((ah >> 1) + kBorder));
    }

    void place(BlockSize bs, int32_t row, int32_t col) {
        MbModeInfo m{};
        m.bsize                  = bs;
        // One draw feeds all the fields. For r = 291 the block is inter (odd), its reference is 1
        // + 145 % 7 = 6, its mode is 13 + 18 % 12 = 19, it is not skipped, and its transform depth
        // and segment are 0.
        const int32_t r          = rand15();
        const bool    inter      = r & 1;
        m.block_mi.ref_frame[0]  = (int8_t)(inter ? 1 + (r >> 1) % 7 : 0);
        m.block_mi.ref_frame[1]  = -1;
        m.block_mi.pred_mode     = inter ? 13 + (uint32_t)((r >> 4) % 12) : (uint32_t)((r >> 4) % 13);
        m.block_mi.flags         = (uint8_t)(((r >> 8) % 3 == 0) ? MI_FLAG_SKIP : 0);
        // The modulus keeps the depth within what this block size allows.
        m.block_mi.tx_depth      = (uint8_t)((r >> 10) % (Max_Tx_Depth[bs] + 1));
        m.segment_id             = (uint8_t)((r >> 12) & 7);
        m.cdef_strength          = -1;
        blocks.push_back(m);
        // Recorded in step with blocks, so links[i] is the position of blocks[i]. The grid cannot
        // be filled here, because a later push_back may move the blocks.
        links.push_back({row, col});
    }

    /* A random partition of the square at (row, col) of n 4x4 units. */
    void partition(int32_t row, int32_t col, int32_t n) {
        // Only the start is tested. A block that starts inside may reach past the edge, and
        // random_grid clips it.
        if (row >= cm.mi_rows || col >= cm.mi_cols)
            return;
        // Chooses among eight equally likely values. For 8x8 these give 3/8 whole, 2/8 horizontal,
        // 2/8 vertical and 1/8 four 4x4.
        const int32_t   r   = rand15() % 8;
        const BlockSize sq  = n == 32 ? BLOCK_128X128 : n == 16 ? BLOCK_64X64 : n == 8 ? BLOCK_32X32
            : n == 4 ? BLOCK_16X16 : BLOCK_8X8;
        const int32_t h = n / 2;
        if (n == 2) { // 8x8: none, horizontal, vertical or four 4x4
            if (r < 3)
                place(BLOCK_8X8, row, col);
            else if (r < 5) {
                place(BLOCK_8X4, row, col);
                place(BLOCK_8X4, row + 1, col);
            } else if (r < 7) {
                place(BLOCK_4X8, row, col);
                place(BLOCK_4X8, row, col + 1);
            } else
                for (int32_t k = 0; k < 4; ++k) place(BLOCK_4X4, row + (k >> 1), col + (k & 1));
            return;
        }
        const BlockSize hz = n == 32 ? BLOCK_128X64 : n == 16 ? BLOCK_64X32 : n == 8 ? BLOCK_32X16 : BLOCK_16X8;
        const BlockSize vt = n == 32 ? BLOCK_64X128 : n == 16 ? BLOCK_32X64 : n == 8 ? BLOCK_16X32 : BLOCK_8X16;
        // Up to 64x64, two values in eight keep the square and two (6 and 7) split it into
        // quarters. At 128x128 only 6 keeps it and five values split, since there are no 4:1
        // strips of that size. Splitting halves n, so the recursion ends at n = 2.
        if (r < 2 && n <= 16)
            place(sq, row, col);
        else if (r == 2) {
            place(hz, row, col);
            // This half may start below the picture; it then stays in blocks with no grid cell
            // pointing to it.
            place(hz, row + h, col);
        } else if (r == 3) {
            place(vt, row, col);
            place(vt, row, col + h);
        } else if (r == 4 && n >= 4 && n <= 16) {
            const BlockSize h4 = n == 16 ? BLOCK_64X16 : n == 8 ? BLOCK_32X8 : BLOCK_16X4;
            // Four strips, each a quarter of the height: n = 16 puts them at rows 0, 4, 8 and 12.
            for (int32_t k = 0; k < 4; ++k) place(h4, row + k * n / 4, col);
        } else if (r == 5 && n >= 4 && n <= 16) {
            const BlockSize v4 = n == 16 ? BLOCK_16X64 : n == 8 ? BLOCK_8X32 : BLOCK_4X16;
            for (int32_t k = 0; k < 4; ++k) place(v4, row, col + k * n / 4);
        } else if (r == 6 && n == 32)
            place(sq, row, col);
        else
            for (int32_t k = 0; k < 4; ++k) partition(row + (k >> 1) * h, col + (k & 1) * h, h);
    }

    void random_grid() {
        const int32_t sb_mi = sb_size / 4;
        // Rounded up to whole superblocks: 18 rows with 64x64 superblocks become 32.
        const int32_t rows  = (cm.mi_rows + sb_mi - 1) / sb_mi * sb_mi;
        grid.assign((size_t)rows * cm.mi_stride, nullptr);
        for (int32_t r = 0; r < cm.mi_rows; r += sb_mi)
            for (int32_t c = 0; c < cm.mi_cols; c += sb_mi) partition(r, c, sb_mi);
        // A second pass, run once blocks has its final size, so the addresses stored in the grid
        // remain valid.
        for (size_t i = 0; i < blocks.size(); ++i) {
            const BlockSize bs = (BlockSize)blocks[i].bsize;
            for (int32_t y = 0; y < Num_4x4_Blocks_High[bs]; ++y)
                for (int32_t x = 0; x < Num_4x4_Blocks_Wide[bs]; ++x) {
                    const int32_t rr = links[i].first + y, cc = links[i].second + x;
                    // Drops the cells of blocks that overhang the right or bottom edge.
                    if (rr < cm.mi_rows && cc < cm.mi_cols)
                        grid[(size_t)rr * cm.mi_stride + cc] = &blocks[i];
                }
        }
        // A raw pointer into grid, which must not be resized after this.
        pcs->mi_grid_base = grid.data();
    }

    std::vector<std::pair<int32_t, int32_t>> links;

};

} // namespace filter_test

#endif
