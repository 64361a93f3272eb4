/*
 * Smooths coding noise in the deblocked picture along the dominant edge direction of each 8x8
 * block. The picture driver widens the planes into bordered 16-bit copies, then for each 64x64
 * filter block lists the blocks that are not skipped and hands them, plane by plane, to the
 * filter-block driver. That driver finds directions and variances on luma and runs the block
 * filter through the kernel pointers, which must be set beforehand. Chroma reuses the luma
 * directions, so plane 0 comes first whenever they are not already known.
 */
#include "filters/cdef.h"

#include <stdlib.h>
#include <string.h>

#include "RyxAv1ErrorCodes.h"
#include "common/av1_common.h"
#include "common/av1_tables.h"
#include "common/block_geometry.h"
#include "common/definitions.h"
#include "prediction/inter_prediction.h"
#include "dsp/kernel_list.h"
#include "common/md_types.h"
#include "picture/pcs.h"
#include "picture/pic_buffer_desc.h"
#include "base/ryx_malloc.h"
#include "picture/sequence_control_set.h"

RYX_KERNEL(int32_t(const uint16_t *, int32_t, int32_t *, int32_t)) ryx_aom_cdef_find_dir;
RYX_KERNEL(void(const uint16_t *, const uint16_t *, int32_t, int32_t *, int32_t *, int32_t, uint8_t *, uint8_t *)) ryx_aom_cdef_find_dir_dual;
RYX_KERNEL(int32_t(uint8_t *, uint16_t *, int32_t, const uint16_t *, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint8_t)) ryx_cdef_filter_block;
RYX_KERNEL(void(uint16_t *, int32_t, const uint8_t *, int32_t, int32_t, int32_t)) ryx_aom_copy_rect8_8bit_to_16bit;
RYX_KERNEL(void(const uint16_t *, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint16_t *, int32_t, uint8_t, uint8_t)) ryx_cdef_filter_block_8wide_16bit;

/* ---- Kernels ---- */

extern "C" int32_t ryx_aom_cdef_find_dir_c(const uint16_t *img, int32_t stride, int32_t *var, int32_t coeff_shift) {
    // Weights 840 / n for partial lines of n samples, 105 for full lines.
    static const int32_t kDiv[9] = {0, 840, 420, 280, 210, 168, 140, 120, 105};
    // Each direction splits the 64 samples into parallel lines, and its cost is the sum over the
    // lines of (line sum)^2 x 840 / n. The sum of squared samples is the same for all directions,
    // so the largest cost marks the direction whose lines are most uniform.
    int32_t              cost[8]        = {0};
    int32_t              partial[8][15] = {{0}};
    for (int32_t i = 0; i < 8; ++i) {
        for (int32_t j = 0; j < 8; ++j) {
            // Scaling to 8 bits and centring on 0 keeps the costs inside int32_t: eight full lines
            // of -128 give 8 x 1024^2 x 105 = 880,803,840.
            const int32_t x = (img[i * stride + j] >> coeff_shift) - 128;
            partial[0][i + j] += x;
            // The odd directions move one line per two samples, which makes 11 lines; the added 3
            // here and 7 in the diagonal case keep the indices from going negative.
            partial[1][i + j / 2] += x;
            partial[2][i] += x;
            partial[3][3 + i - j / 2] += x;
            partial[4][7 + i - j] += x;
            partial[5][3 - i / 2 + j] += x;
            partial[6][j] += x;
            partial[7][i / 2 + j] += x;
        }
    }
    for (int32_t i = 0; i < 8; ++i) {
        cost[2] += partial[2][i] * partial[2][i];
        cost[6] += partial[6][i] * partial[6][i];
    }
    cost[2] *= kDiv[8];
    cost[6] *= kDiv[8];
    // Diagonals i and 14 - i both hold i + 1 samples and share a weight. The main diagonal, index
    // 7, has 8 samples and is added after the loop so that it is not counted twice.
    for (int32_t i = 0; i < 7; ++i) {
        cost[0] += (partial[0][i] * partial[0][i] + partial[0][14 - i] * partial[0][14 - i]) * kDiv[i + 1];
        cost[4] += (partial[4][i] * partial[4][i] + partial[4][14 - i] * partial[4][14 - i]) * kDiv[i + 1];
    }
    cost[0] += partial[0][7] * partial[0][7] * kDiv[8];
    cost[4] += partial[4][7] * partial[4][7] * kDiv[8];
    for (int32_t i = 1; i < 8; i += 2) {
        for (int32_t j = 0; j < 5; ++j) cost[i] += partial[i][3 + j] * partial[i][3 + j];
        cost[i] *= kDiv[8];
        for (int32_t j = 0; j < 3; ++j)
            cost[i] += (partial[i][j] * partial[i][j] + partial[i][10 - j] * partial[i][10 - j]) * kDiv[2 * j + 2];
    }
    // The strict comparison below gives ties to the lowest direction. A flat block has eight equal
    // costs, so it returns direction 0 with variance 0; otherwise the variance is the lead of the
    // best direction over its perpendicular, four steps away.
    int32_t best_dir = 0, best_cost = cost[0];
    for (int32_t d = 1; d < 8; ++d)
        if (cost[d] > best_cost) {
            best_cost = cost[d];
            best_dir  = d;
        }
    *var = (best_cost - cost[(best_dir + 4) & 7]) >> 10;
    return best_dir;
}

extern "C" void ryx_aom_cdef_find_dir_dual_c(const uint16_t *img1, const uint16_t *img2, int32_t stride,
                                             int32_t *var1, int32_t *var2, int32_t coeff_shift, uint8_t *out1,
                                             uint8_t *out2) {
    *out1 = (uint8_t)ryx_aom_cdef_find_dir_c(img1, stride, var1, coeff_shift);
    *out2 = (uint8_t)ryx_aom_cdef_find_dir_c(img2, stride, var2, coeff_shift);
}

namespace {

// The calls in this file are guarded against 0, which has no logarithm.
int32_t floor_log2(int32_t v) { return (int32_t)ryx_log2f((uint32_t)v); }

/* sign(d) x min(|d|, max(0, strength - (|d| >> shift))); 0 for strength 0. */
inline int32_t constrain(int32_t d, int32_t strength, int32_t shift) {
    if (!strength)
        return 0;
    const int32_t ad = abs(d);
    // The correction fades as the difference grows: d = -10 with strength 4 and shift 2 gives 4 -
    // 2 = 2, returned as -2. A CDEF_VERY_LARGE neighbour is so far off that the result is 0, so it
    // adds nothing to the sum.
    int32_t       m  = strength - (ad >> shift);
    // Capping at |d| keeps a single tap from pushing past the neighbour's own value.
    m                = m < 0 ? 0 : m > ad ? ad : m;
    return d < 0 ? -m : m;
}

} // namespace

extern "C" int32_t ryx_cdef_filter_block_c(uint8_t *dst8, uint16_t *dst16, int32_t dstride, const uint16_t *in,
                                           int32_t pri, int32_t sec, int32_t dir, int32_t pri_damping,
                                           int32_t sec_damping, int32_t bsize, int32_t coeff_shift,
                                           uint8_t row_step) {
    // The size codes read width x height: CDEF_BLOCK_4X8 has 4 columns and 8 rows.
    const int32_t rows = (bsize == CDEF_BLOCK_4X8 || bsize == CDEF_BLOCK_8X8) ? 8 : 4;
    const int32_t cols = (bsize == CDEF_BLOCK_8X4 || bsize == CDEF_BLOCK_8X8) ? 8 : 4;
    // The parity of the strength at 8-bit scale picks the tap set: 20 at 10 bits is 5, hence set
    // 1. For luma this is the strength after the variance adjustment.
    const int32_t pt   = (pri >> coeff_shift) & 1;
    // Strength 4 with damping 5 gives shift 3, so a difference of 32 or more is ignored (4 - (32
    // >> 3) = 0). The lower clamp prevents a negative shift count, which is undefined.
    const int32_t pri_shift = pri ? ryx_clamp(pri_damping - floor_log2(pri), 0, 31) : 0;
    const int32_t sec_shift = sec ? ryx_clamp(sec_damping - floor_log2(sec), 0, 31) : 0;
    int32_t       po[2], s1[2], s2[2];
    for (int32_t k = 0; k < 2; ++k) {
        // Row and column steps become one linear offset, which is valid only because the input
        // uses stride CDEF_BSTRIDE, whatever the output stride is.
        po[k] = Cdef_Directions[dir][k][0] * CDEF_BSTRIDE + Cdef_Directions[dir][k][1];
        // Secondary taps lie two direction steps, or 45 degrees, to either side of the primary
        // one; for dir 7 the mask wraps them to directions 1 and 5.
        s1[k] = Cdef_Directions[(dir + 2) & 7][k][0] * CDEF_BSTRIDE + Cdef_Directions[(dir + 2) & 7][k][1];
        s2[k] = Cdef_Directions[(dir + 6) & 7][k][0] * CDEF_BSTRIDE + Cdef_Directions[(dir + 6) & 7][k][1];
    }
    // Rows passed over by row_step are not written, so the output keeps its old content there.
    for (int32_t i = 0; i < rows; i += row_step) {
        for (int32_t j = 0; j < cols; ++j) {
            const uint16_t *c   = in + i * CDEF_BSTRIDE + j;
            const int32_t   x   = c[0];
            int32_t         sum = 0, mx = x, mn = x;
            auto            tap = [&](int32_t v, int32_t weight, int32_t strength, int32_t shift) {
                sum += weight * constrain(v - x, strength, shift);
                // The marker for unusable samples must not raise the maximum. The minimum needs no
                // such test, since the marker is larger than real samples.
                if (v != CDEF_VERY_LARGE && v > mx)
                    mx = v;
                if (v < mn)
                    mn = v;
            };
            for (int32_t k = 0; k < 2; ++k) {
                // Each offset is read on both sides of the sample. A tap of strength 0 adds
                // nothing to the sum but still widens the mn to mx range.
                tap(c[po[k]], Cdef_Pri_Taps[pt][k], pri, pri_shift);
                tap(c[-po[k]], Cdef_Pri_Taps[pt][k], pri, pri_shift);
                tap(c[s1[k]], Cdef_Sec_Taps[pt][k], sec, sec_shift);
                tap(c[-s1[k]], Cdef_Sec_Taps[pt][k], sec, sec_shift);
                tap(c[s2[k]], Cdef_Sec_Taps[pt][k], sec, sec_shift);
                tap(c[-s2[k]], Cdef_Sec_Taps[pt][k], sec, sec_shift);
            }
            // Rounds sixteenths to the nearest integer with halves away from zero: a sum of 8
            // gives 1, -8 gives -1 and -7 gives 0. The clamp keeps the result within the range of
            // the samples read.
            const int32_t y = ryx_clamp(x + ((8 + sum - (sum < 0)) >> 4), mn, mx);
            if (dst8)
                dst8[i * dstride + j] = (uint8_t)y;
            else
                dst16[i * dstride + j] = (uint16_t)y;
        }
    }
    // The full row count is returned even when row_step skipped some rows.
    return rows;
}

// v counts rows and h columns; each stride is in elements of its own buffer.
extern "C" void ryx_aom_copy_rect8_8bit_to_16bit_c(uint16_t *dst, int32_t dstride, const uint8_t *src,
                                                   int32_t sstride, int32_t v, int32_t h) {
    for (int32_t i = 0; i < v; ++i)
        for (int32_t j = 0; j < h; ++j) dst[i * dstride + j] = src[i * sstride + j];
}

/* ---- Filter-block driver ---- */

namespace {

/* Luma variance to strength: (strength (4 + i) + 8) >> 4 with i = min(log2(v >> 6), 12). */
int32_t cdef_adjust_strength(int32_t strength, int32_t var) {
    // Strength 8 with variance 1000 has 1000 >> 6 = 15 and i = 3, giving (8 x 7 + 8) >> 4 = 4.
    // Full strength is reached at i = 12.
    const int32_t i = (var >> 6) ? (floor_log2(var >> 6) < 12 ? floor_log2(var >> 6) : 12) : 0;
    // A variance of 0 means no direction stands out, so primary filtering is turned off for that
    // block.
    return var ? (strength * (4 + i) + 8) >> 4 : 0;
}

} // namespace

extern "C" void ryx_aom_cdef_filter_fb(uint8_t *dst8, uint16_t *dst16, int32_t dstride, const uint16_t *in,
                                       int32_t xdec, int32_t ydec, uint8_t dir[16][16], int32_t *dirinit,
                                       int32_t var[16][16], int32_t pli, const CdefList *dlist, int32_t count,
                                       int32_t level, int32_t sec_strength, int32_t pri_damping,
                                       int32_t sec_damping, int32_t coeff_shift, uint8_t row_step) {
    const int32_t pri   = level << coeff_shift;
    const int32_t sec   = sec_strength << coeff_shift;
    // Bit 1 means 8 wide and bit 0 means 8 tall, matching the CDEF_BLOCK codes: 4:2:0 chroma gives
    // 0 (4x4), 4:2:2 chroma gives 1 (4x8).
    const int32_t bsize = ((xdec == 0) << 1) | (ydec == 0);
    const int32_t bw = 3 - xdec, bh = 3 - ydec;
    // Compact output must hold the listed blocks even when nothing is filtered, so the samples are
    // copied. This path returns before the direction search and leaves dir, var and *dirinit as
    // they were.
    if (dstride == 0 && pri == 0 && sec == 0) {
        for (int32_t bi = 0; bi < count; ++bi) {
            const uint16_t *s = in + (dlist[bi].by << bh) * CDEF_BSTRIDE + (dlist[bi].bx << bw);
            const int32_t   o = bi << (bw + bh);
            for (int32_t i = 0; i < (1 << bh); i += row_step)
                for (int32_t j = 0; j < (1 << bw); ++j) {
                    if (dst8)
                        dst8[o + (i << bw) + j] = (uint8_t)s[i * CDEF_BSTRIDE + j];
                    else
                        dst16[o + (i << bw) + j] = s[i * CDEF_BSTRIDE + j];
                }
        }
        return;
    }
    // Directions come from luma alone; without a dirinit flag they are searched again on each luma
    // call.
    if (pli == 0 && (!dirinit || !*dirinit)) {
        int32_t bi = 0;
        for (; bi + 1 < count; bi += 2) {
            const int32_t y1 = dlist[bi].by, x1 = dlist[bi].bx, y2 = dlist[bi + 1].by, x2 = dlist[bi + 1].bx;
            ryx_aom_cdef_find_dir_dual(in + 8 * y1 * CDEF_BSTRIDE + 8 * x1, in + 8 * y2 * CDEF_BSTRIDE + 8 * x2,
                                       CDEF_BSTRIDE, &var[y1][x1], &var[y2][x2], coeff_shift, &dir[y1][x1],
                                       &dir[y2][x2]);
        }
        // An odd count leaves one block for the single-block kernel.
        if (bi < count) {
            const int32_t y = dlist[bi].by, x = dlist[bi].bx;
            dir[y][x] = (uint8_t)ryx_aom_cdef_find_dir(in + 8 * y * CDEF_BSTRIDE + 8 * x, CDEF_BSTRIDE, &var[y][x],
                                                       coeff_shift);
        }
        // The flag vouches only for the blocks in this list; other entries of dir and var have not
        // been filled by this call.
        if (dirinit)
            *dirinit = 1;
    }
    if (pli == 1 && xdec != ydec) {
        // 4:2:2 and 4:4:0 chroma directions.
        for (int32_t bi = 0; bi < count; ++bi) {
            // The mapping overwrites dir in place and plane 2 reads the mapped values, so plane 1
            // must be run before plane 2.
            uint8_t &d = dir[dlist[bi].by][dlist[bi].bx];
            d          = (uint8_t)Cdef_Uv_Dir[xdec][ydec][d];
        }
    }
    // Damping grows with bit depth and is one lower for chroma: a value of 5 at 10 bits becomes 7
    // for luma and 6 for chroma.
    const int32_t damp_adj = coeff_shift - (pli ? 1 : 0);
    for (int32_t bi = 0; bi < count; ++bi) {
        const int32_t by = dlist[bi].by, bx = dlist[bi].bx;
        const int32_t p  = pli == 0 ? cdef_adjust_strength(pri, var[by][bx]) : pri;
        // The test uses the unadjusted strength, so a luma block whose adjusted strength falls to
        // 0 still places its secondary taps by its own direction.
        const int32_t d  = pri ? dir[by][bx] : 0;
        const uint16_t *src = in + (by << bh) * CDEF_BSTRIDE + (bx << bw);
        if (dstride) {
            const int32_t o = (by << bh) * dstride + (bx << bw);
            ryx_cdef_filter_block(dst8 ? dst8 + o : NULL, dst8 ? NULL : dst16 + o, dstride, src, p, sec, d,
                                  pri_damping + damp_adj, sec_damping + damp_adj, bsize, coeff_shift, row_step);
        } else {
            // Compact blocks follow one another in list order, with the block width as stride:
            // entry 3 of an 8x8 list starts at sample 192.
            const int32_t o = bi << (bw + bh);
            ryx_cdef_filter_block(dst8 ? dst8 + o : NULL, dst8 ? NULL : dst16 + o, 1 << bw, src, p, sec, d,
                                  pri_damping + damp_adj, sec_damping + damp_adj, bsize, coeff_shift, row_step);
        }
    }
}

/* ---- Block list and picture driver ---- */

namespace {

bool unit_skipped(PictureControlSet *pcs, int32_t row, int32_t col) {
    // A grid position without mode info counts as skipped.
    const MbModeInfo *mi = pcs->mi_grid_base[row * pcs->mi_stride + col];
    return !mi || (mi->block_mi.flags & MI_FLAG_SKIP);
}

} // namespace

extern "C" int32_t ryx_aom_sb_compute_cdef_list(PictureControlSet *pcs, const AV1Common *cm, int32_t mi_row,
                                                int32_t mi_col, CdefList *dlist, int32_t bs) {
    // Sizes are in 4x4 units, so 32 spans 128 samples. A 128x128 area can yield 256 entries, and
    // dlist must have room for them.
    const int32_t tall = (bs == BLOCK_64X128 || bs == BLOCK_128X128) ? 32 : 16;
    const int32_t wide = (bs == BLOCK_128X64 || bs == BLOCK_128X128) ? 32 : 16;
    const int32_t maxr = cm->mi_rows - mi_row < tall ? cm->mi_rows - mi_row : tall;
    const int32_t maxc = cm->mi_cols - mi_col < wide ? cm->mi_cols - mi_col : wide;
    int32_t       count = 0;
    // Steps of two units visit 8x8 blocks; one unit that is not skipped is enough to list the
    // block.
    for (int32_t r = 0; r < maxr; r += 2) {
        for (int32_t c = 0; c < maxc; c += 2) {
            const int32_t row = mi_row + r, col = mi_col + c;
            // Units past the picture's odd last unit count as skipped.
            const bool skip = unit_skipped(pcs, row, col) &&
                (c + 1 >= maxc || unit_skipped(pcs, row, col + 1)) &&
                (r + 1 >= maxr || unit_skipped(pcs, row + 1, col)) &&
                (c + 1 >= maxc || r + 1 >= maxr || unit_skipped(pcs, row + 1, col + 1));
            if (!skip) {
                dlist[count].by = (uint8_t)(r >> 1);
                dlist[count].bx = (uint8_t)(c >> 1);
                ++count;
            }
        }
    }
    return count;
}

extern "C" int32_t fb_all_skip(PictureControlSet *pcs, const AV1Common *cm, int32_t mi_row, int32_t mi_col) {
    // The area is clipped to the picture, and if nothing of it lies inside, the loops do not run
    // and the result is 1.
    const int32_t maxr = cm->mi_rows - mi_row < 16 ? cm->mi_rows - mi_row : 16;
    const int32_t maxc = cm->mi_cols - mi_col < 16 ? cm->mi_cols - mi_col : 16;
    for (int32_t r = 0; r < maxr; ++r)
        for (int32_t c = 0; c < maxc; ++c)
            if (!unit_skipped(pcs, mi_row + r, mi_col + c))
                return 0;
    return 1;
}

extern "C" void cdef_signal_off(PictureControlSet *pcs) {
    PictureParentControlSet *ppcs = pcs->ppcs;
    CdefParams              *cp   = &ppcs->cdef_params;
    const AV1Common         *cm   = ppcs->av1_cm;
    cp->cdef_bits                 = 0;
    cp->nb_cdef_strengths         = 1;
    cp->cdef_y_strength[0]        = 0;
    cp->cdef_uv_strength[0]       = 0;
    // A base_qindex of 0 to 255 maps to damping 3 to 6; 130 gives 5.
    cp->cdef_damping              = ppcs->base_qindex / 64 + 3;
    // The index is kept in the first unit of each 64x64 block, which is where cdef_filter_picture
    // reads it.
    for (int32_t r = 0; r < cm->mi_rows; r += 16)
        for (int32_t c = 0; c < cm->mi_cols; c += 16) {
            MbModeInfo *mi = pcs->mi_grid_base[r * pcs->mi_stride + c];
            if (mi)
                mi->cdef_strength = 0;
        }
    pcs->cdef_gain_per_mille = 0;
}

namespace {

/* One plane of the deblocked picture widened to 16 bits, with CDEF_VERY_LARGE around it. */
struct WidePlane {
    // Stays null for a plane that was not allocated; the clean-up loops still pass it to ryx_free.
    uint16_t *buf = nullptr;
    int32_t   stride = 0;
    // Negative coordinates reach into the border: at(-3, -8) is the first element of buf.
    uint16_t *at(int32_t y, int32_t x) const { return buf + (size_t)(y + CDEF_VBORDER) * stride + x + CDEF_HBORDER; }
};

void cdef_fill_rect(uint16_t *dst, int32_t dstride, int32_t v, int32_t h, uint16_t x) {
    for (int32_t i = 0; i < v; ++i)
        for (int32_t j = 0; j < h; ++j) dst[i * dstride + j] = x;
}

void cdef_copy_rect16(uint16_t *dst, int32_t dstride, const uint16_t *src, int32_t sstride, int32_t v, int32_t h) {
    for (int32_t i = 0; i < v; ++i) memcpy(dst + i * dstride, src + i * sstride, (size_t)h * sizeof(*dst));
}

/* 16-bit copy of rows x cols samples of an 8-bit or 16-bit plane. */
void cdef_copy_block_to_16bit(uint16_t *dst, int32_t dstride, const uint8_t *plane, int32_t sstride, int32_t rows,
                              int32_t cols, bool src16) {
    // For 16-bit input the byte pointer really addresses uint16_t samples, and sstride counts
    // samples, not bytes.
    if (src16)
        cdef_copy_rect16(dst, dstride, (const uint16_t *)plane, sstride, rows, cols);
    else
        ryx_aom_copy_rect8_8bit_to_16bit(dst, dstride, plane, sstride, rows, cols);
}

} // namespace

extern "C" int32_t cdef_filter_picture(SequenceControlSet *scs, PictureControlSet *pcs) {
    PictureParentControlSet *ppcs        = pcs->ppcs;
    const AV1Common         *cm          = ppcs->av1_cm;
    const CdefParams        *cp          = &ppcs->cdef_params;
    const int32_t            coeff_shift = (int32_t)scs->encoder_bit_depth - 8;
    const bool               is16        = scs->is_16bit_pipeline || scs->encoder_bit_depth > 8;
    const int32_t            num_planes  = scs->encoder_color_format == COLOR_FORMAT_YUV400 ? 1 : 3;
    const int32_t            mi_rows = cm->mi_rows, mi_cols = cm->mi_cols;
    // Rounded up, so a partial filter block at the right or bottom edge is processed too.
    const int32_t            nvfb = (mi_rows + 15) / 16, nhfb = (mi_cols + 15) / 16;
    const int32_t            ss_x = scs->subsampling_x, ss_y = scs->subsampling_y;
    UdPictureBufferDesc     *recon = nullptr;
    ryx_aom_get_recon_picture(pcs, &recon, is16);
    if (!recon)
        return UD_ErrorBadParameter;

    // The deblocked samples the filter reads, kept apart from the picture it writes.
    WidePlane wide[3];
    uint16_t *work = (uint16_t *)ryx_malloc(CDEF_INBUF_SIZE * sizeof(uint16_t));
    bool      ok   = work != nullptr;
    for (int32_t p = 0; p < num_planes && ok; ++p) {
        const int32_t xd = p ? ss_x : 0, yd = p ? ss_y : 0;
        // One mode-info unit covers 4 luma samples, which the subsampling shifts reduce for
        // chroma.
        const int32_t w = (mi_cols * 4) >> xd, h = (mi_rows * 4) >> yd;
        wide[p].stride  = w + 2 * CDEF_HBORDER;
        wide[p].buf     = (uint16_t *)ryx_malloc((size_t)wide[p].stride * (h + 2 * CDEF_VBORDER) * sizeof(uint16_t));
        ok              = wide[p].buf != nullptr;
    }
    // Allocation is finished before the first write to the reconstruction, so a failure here can
    // still signal CDEF off for an untouched picture.
    if (!ok) {
        for (int32_t p = 0; p < 3; ++p) ryx_free(wide[p].buf);
        ryx_free(work);
        cdef_signal_off(pcs);
        return UD_ErrorInsufficientResources;
    }
    uint8_t *planes[3]  = {recon->plane_y, recon->plane_cb, recon->plane_cr};
    int32_t  strides[3] = {recon->stride_y, recon->stride_cb, recon->stride_cr};
    for (int32_t p = 0; p < num_planes; ++p) {
        const int32_t xd = p ? ss_x : 0, yd = p ? ss_y : 0;
        const int32_t w = (mi_cols * 4) >> xd, h = (mi_rows * 4) >> yd;
        // The whole buffer is filled first and the picture copied over its middle, which leaves
        // the marker only in the border.
        cdef_fill_rect(wide[p].buf, wide[p].stride, h + 2 * CDEF_VBORDER, wide[p].stride, CDEF_VERY_LARGE);
        const size_t off = (size_t)(recon->origin_y >> yd) * strides[p] + (recon->origin_x >> xd);
        // The offset is in samples but the pointer steps in bytes, so it is doubled for 16-bit
        // planes.
        planes[p] += off << (is16 ? 1 : 0);
        cdef_copy_block_to_16bit(wide[p].at(0, 0), wide[p].stride, planes[p], strides[p], h, w, is16);
    }

    CdefList      dlist[256];
    CdefFbDirVar  local;
    const int32_t sb128 = scs->super_block_size == 128;
    for (int32_t fbr = 0; fbr < nvfb; ++fbr) {
        for (int32_t fbc = 0; fbc < nhfb; ++fbc) {
            const MbModeInfo *mi = pcs->mi_grid_base[16 * fbr * pcs->mi_stride + 16 * fbc];
            if (!mi)
                continue;
            const int32_t idx = mi->cdef_strength;
            const int32_t count = ryx_aom_sb_compute_cdef_list(pcs, cm, 16 * fbr, 16 * fbc, dlist, BLOCK_64X64);
            // Blocks with nothing to filter, or whose index has no entry in the strength table,
            // keep their deblocked samples.
            if (count == 0 || idx < 0 || idx >= cp->nb_cdef_strengths)
                continue;
            const int32_t ycode = cp->cdef_y_strength[idx], uvcode = cp->cdef_uv_strength[idx];
            const int32_t pri[2] = {ycode >> 2, uvcode >> 2};
            // Code 23 splits into primary 5 and secondary code 3, which stands for strength 4.
            const int32_t sec[2] = {(ycode & 3) == 3 ? 4 : ycode & 3, (uvcode & 3) == 3 ? 4 : uvcode & 3};
            if (!pri[0] && !sec[0] && !pri[1] && !sec[1])
                continue;
            const BlockSize bs    = (BlockSize)mi->bsize;
            // With 128-sample superblocks, an odd column or row can be the right or lower half of
            // a larger block. Its directions are computed afresh into local instead of being taken
            // from the search.
            const bool      half  = sb128 &&
                (((fbc & 1) && (bs == BLOCK_128X128 || bs == BLOCK_128X64)) ||
                 ((fbr & 1) && (bs == BLOCK_128X128 || bs == BLOCK_64X128)));
            CdefFbDirVar   *dv    = &local;
            int32_t         dirinit = 0;
            // Directions recorded by the search, for the blocks it searched.
            if (!ppcs->cdef_ctrls.cdef_use_predicted_strengths && !half && pcs->cdef_block_data &&
                !(pcs->cdef_skip_sb && pcs->cdef_skip_sb[fbr * nhfb + fbc])) {
                // The byte array is treated as one CdefFbDirVar per filter block in raster order;
                // setting dirinit makes the luma pass skip its own search.
                dv      = (CdefFbDirVar *)(pcs->cdef_block_data + (size_t)(fbr * nhfb + fbc) * sizeof(CdefFbDirVar));
                dirinit = 1;
            }
            // dv and dirinit carry over from plane to plane. When luma runs only to find
            // directions, both its strengths are 0 and the listed blocks are written back
            // unchanged.
            for (int32_t p = 0; p < num_planes; ++p) {
                const int32_t xd = p ? ss_x : 0, yd = p ? ss_y : 0;
                const int32_t t  = p ? 1 : 0;
                // Luma also runs when only chroma filters, so that the chroma taps have their directions.
                if (!pri[t] && !sec[t] && !(p == 0 && pri[1] && !dirinit))
                    continue;
                // With mi_cols 45, the third filter block has 45 - 32 = 13 units: 52 luma samples,
                // or 26 in subsampled chroma.
                const int32_t hsize = (mi_cols - 16 * fbc < 16 ? mi_cols - 16 * fbc : 16) << (2 - xd);
                const int32_t vsize = (mi_rows - 16 * fbr < 16 ? mi_rows - 16 * fbr : 16) << (2 - yd);
                const int32_t x0 = (64 * fbc) >> xd, y0 = (64 * fbr) >> yd;
                // The copy includes the border, so taps near the edge see deblocked samples of the
                // neighbouring filter blocks, even if those were already filtered in the picture,
                // and the marker beyond the picture.
                cdef_copy_rect16(work, CDEF_BSTRIDE, wide[p].at(y0 - CDEF_VBORDER, x0 - CDEF_HBORDER),
                                 wide[p].stride, vsize + 2 * CDEF_VBORDER, hsize + 2 * CDEF_HBORDER);
                const size_t o   = (size_t)y0 * strides[p] + x0;
                uint8_t     *d8  = is16 ? NULL : planes[p] + o;
                uint16_t    *d16 = is16 ? (uint16_t *)planes[p] + o : NULL;
                // The input pointer skips the border rows and columns to the block origin, while
                // the non-zero output stride selects writing in place. A row_step of 1 filters all
                // rows.
                ryx_aom_cdef_filter_fb(d8, d16, strides[p], work + CDEF_VBORDER * CDEF_BSTRIDE + CDEF_HBORDER, xd,
                                       yd, dv->dir, &dirinit, dv->var, p, dlist, count, pri[t], sec[t],
                                       cp->cdef_damping, cp->cdef_damping, coeff_shift, 1);
            }
        }
    }
    for (int32_t p = 0; p < 3; ++p) ryx_free(wide[p].buf);
    ryx_free(work);
    return UD_ErrorNone;
}
