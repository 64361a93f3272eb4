#include "prediction/inter_masks.h"

#include <stddef.h>
#include <stdlib.h>

#include <algorithm>
#include <mutex>

#include "common/av1_tables.h"
#include "prediction/blend.h"
#include "base/mem_utils.h"

RYX_KERNEL(void(RYX_DIFFWTD_ARGS(uint8_t))) ryx_av1_build_compound_diffwtd_mask;
RYX_KERNEL(void(RYX_DIFFWTD_ARGS(uint16_t), int32_t)) ryx_av1_build_compound_diffwtd_mask_highbd;
RYX_KERNEL(void(RYX_DIFFWTD_ARGS(uint16_t), const ConvolveParams *, int32_t)) ryx_av1_build_compound_diffwtd_mask_d16;

namespace {

constexpr int32_t kMasterSide = MASK_MASTER_SIZE;
constexpr int32_t kMasterArea = MASK_MASTER_SIZE * MASK_MASTER_SIZE;
constexpr int32_t kSmoothSizes = BLOCK_32X32 + 1; // 4x4 .. 32x32 are the first ten sizes
constexpr int32_t kSmoothSlot = 32 * 32;

// Wedge sign flips (sign 0 takes the master of the opposite sign): 1 except
// at the wedges listed per size.
constexpr uint8_t kFlipSquare[MAX_WEDGE_TYPES] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 0, 1};
constexpr uint8_t kFlipRect[MAX_WEDGE_TYPES]   = {1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 1, 0, 1};
constexpr uint8_t kFlip8x32[MAX_WEDGE_TYPES]   = {1, 1, 1, 1, 0, 1, 1, 1, 0, 1, 0, 1, 1, 1, 0, 1};
constexpr uint8_t kFlip32x8[MAX_WEDGE_TYPES]   = {1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 1, 0, 1, 0, 1};
constexpr uint8_t kObmcMask1[1]                = {64};

alignas(64) uint8_t g_wedge_master[2][WEDGE_DIRECTIONS][kMasterArea];
alignas(64) uint8_t g_wedge_store[WEDGE_MASK_STORE_SIZE];
// [size][sign][wedge]; static storage starts null for the sizes without wedges.
const uint8_t *g_wedge_masks[BLOCK_SIZES_ALL][2][MAX_WEDGE_TYPES];
std::once_flag g_wedge_once;

alignas(64) uint8_t g_smooth_store[kSmoothSizes][INTERINTRA_MODES][kSmoothSlot];
const uint8_t *g_smooth_masks[BLOCK_SIZES_ALL][INTERINTRA_MODES];
std::once_flag g_smooth_once;

// Codebook row of a size: 0 for tall, 1 for wide, 2 for square blocks.
WedgeCode wedge_code(BlockSize bsize, int32_t index) {
    const int32_t  bw = Block_Width[bsize], bh = Block_Height[bsize];
    const uint8_t *c  = Wedge_Codebook[bh > bw ? 0 : bw > bh ? 1 : 2][index];
    return WedgeCode{c[0], c[1], c[2]};
}

const uint8_t *wedge_sign_flips(BlockSize bsize) {
    switch (bsize) {
    case BLOCK_8X8:
    case BLOCK_16X16:
    case BLOCK_32X32: return kFlipSquare;
    case BLOCK_8X32: return kFlip8x32;
    case BLOCK_32X8: return kFlip32x8;
    default: return kFlipRect;
    }
}

uint8_t &master_at(int32_t sign, int32_t direction, int32_t row, int32_t col) {
    return g_wedge_master[sign][direction][row * kMasterSide + col];
}

void build_wedge_master_masks() {
    for (int32_t y = 0; y < kMasterSide; ++y) {
        const int32_t shift = kMasterSide / 4 - ((y + 1) >> 1);
        shifted_row_copy(y & 1 ? Wedge_Master_Oblique_Odd : Wedge_Master_Oblique_Even,
                         &master_at(0, WEDGE_OBLIQUE63, y, 0), shift, kMasterSide);
        shifted_row_copy(Wedge_Master_Vertical, &master_at(0, WEDGE_VERTICAL, y, 0), 0, kMasterSide);
    }
    const int32_t last = kMasterSide - 1;
    for (int32_t y = 0; y < kMasterSide; ++y)
        for (int32_t x = 0; x < kMasterSide; ++x) {
            const uint8_t m = master_at(0, WEDGE_OBLIQUE63, y, x), v = master_at(0, WEDGE_VERTICAL, y, x);
            master_at(0, WEDGE_OBLIQUE27, x, y)         = m;
            master_at(0, WEDGE_OBLIQUE117, y, last - x) = 64 - m;
            master_at(0, WEDGE_OBLIQUE153, last - x, y) = 64 - m;
            master_at(1, WEDGE_OBLIQUE63, y, x)         = 64 - m;
            master_at(1, WEDGE_OBLIQUE27, x, y)         = 64 - m;
            master_at(1, WEDGE_OBLIQUE117, y, last - x) = m;
            master_at(1, WEDGE_OBLIQUE153, last - x, y) = m;
            master_at(0, WEDGE_HORIZONTAL, x, y)        = v;
            master_at(1, WEDGE_VERTICAL, y, x)          = 64 - v;
            master_at(1, WEDGE_HORIZONTAL, x, y)        = 64 - v;
        }
}

void build_wedge_block_masks() {
    uint8_t *next = g_wedge_store;
    for (int32_t b = 0; b < BLOCK_SIZES_ALL; ++b) {
        if (!Wedge_Bits[b])
            continue;
        const BlockSize bsize = (BlockSize)b;
        const int32_t   bw = Block_Width[b], bh = Block_Height[b];
        for (int32_t index = 0; index < MAX_WEDGE_TYPES; ++index)
            for (int32_t sign = 0; sign < 2; ++sign) {
                copy_mask_block(wedge_master_window(index, sign, bsize), kMasterSide, next, bw, nullptr, 0, nullptr,
                                0, bw, bh);
                g_wedge_masks[b][sign][index] = next;
                next += bw * bh;
            }
    }
}

// mask = min(base + (transform(|src0 - src1|) >> 4), 64), or 64 minus it.
template <class T, class Transform>
void build_diffwtd(uint8_t *mask, uint8_t mask_type, const T *src0, int32_t src0_stride, const T *src1,
                   int32_t src1_stride, int32_t h, int32_t w, int32_t base, Transform transform) {
    if (mask_type != DIFFWTD_38 && mask_type != DIFFWTD_38_INV)
        return;
    for (int32_t i = 0; i < h; ++i, mask += w, src0 += src0_stride, src1 += src1_stride)
        for (int32_t j = 0; j < w; ++j) {
            const int32_t m = std::min(base + (transform(abs((int32_t)src0[j] - (int32_t)src1[j])) >> 4), 64);
            mask[j]         = (uint8_t)(mask_type == DIFFWTD_38 ? m : 64 - m);
        }
}

template <class T, class Blend, class... Tail>
void combine_interintra(int32_t mode, int32_t use_wedge, int32_t wedge_index, int32_t wedge_sign, BlockSize bsize,
                        BlockSize plane_bsize, T *output, int32_t output_stride, const T *inter_pred,
                        int32_t inter_stride, const T *intra_pred, int32_t intra_stride, Blend blend, Tail... tail) {
    const int32_t  pw = Block_Width[plane_bsize], ph = Block_Height[plane_bsize];
    const uint8_t *mask;
    int32_t        mask_stride, subw = 0, subh = 0;
    if (use_wedge) {
        if (!is_wedge_allowed(bsize))
            return;
        mask        = get_wedge_mask(wedge_index, wedge_sign, bsize);
        mask_stride = Block_Width[bsize];
        subw        = 2 * pw == Block_Width[bsize];
        subh        = 2 * ph == Block_Height[bsize];
    } else {
        mask        = get_smooth_interintra_mask(plane_bsize, mode);
        mask_stride = pw;
    }
    blend(output, (uint32_t)output_stride, intra_pred, (uint32_t)intra_stride, inter_pred, (uint32_t)inter_stride,
          mask, (uint32_t)mask_stride, pw, ph, subw, subh, tail...);
}

} // namespace

extern "C" {

void shifted_row_copy(const uint8_t *src, uint8_t *dst, int32_t shift, int32_t width) {
    for (int32_t x = 0; x < width; ++x) dst[x] = src[std::min(std::max(x - shift, 0), width - 1)];
}

void copy_mask_block(RYX_CONVOLVE8_ARGS) {
    for (int32_t r = 0; r < h; ++r, src += src_stride, dst += dst_stride) ryx_memcpy(dst, src, (size_t)w);
}

void ryx_av1_init_wedge_masks(void) {
    std::call_once(g_wedge_once, [] {
        build_wedge_master_masks();
        build_wedge_block_masks();
    });
}

const uint8_t *get_wedge_mask(int32_t wedge_index, int32_t wedge_sign, BlockSize bsize) {
    return g_wedge_masks[bsize][wedge_sign][wedge_index];
}

int32_t ryx_av1_get_wedge_bits(BlockSize bsize) { return Wedge_Bits[bsize]; }

int32_t get_wedge_bits_local(BlockSize bsize) { return ryx_av1_get_wedge_bits(bsize); }

int32_t is_wedge_allowed(BlockSize bsize) { return ryx_av1_get_wedge_bits(bsize) > 0; }

const uint8_t *wedge_master_window(int32_t wedge_index, int32_t wedge_sign, BlockSize bsize) {
    const WedgeCode code = wedge_code(bsize, wedge_index);
    const int32_t   woff = (Block_Width[bsize] * code.x_offset) >> 3;
    const int32_t   hoff = (Block_Height[bsize] * code.y_offset) >> 3;
    const int32_t   sign = wedge_sign ^ wedge_sign_flips(bsize)[wedge_index];
    return &master_at(sign, code.direction, kMasterSide / 2 - hoff, kMasterSide / 2 - woff);
}

void build_smooth_interintra_mask(uint8_t *mask, int32_t stride, BlockSize plane_bsize, int32_t mode) {
    const int32_t bw = Block_Width[plane_bsize], bh = Block_Height[plane_bsize];
    const int32_t scale = 128 / std::max(bw, bh);
    for (int32_t i = 0; i < bh; ++i, mask += stride)
        for (int32_t j = 0; j < bw; ++j)
            mask[j] = mode == II_V_PRED        ? Ii_Weights_1d[i * scale]
                      : mode == II_H_PRED      ? Ii_Weights_1d[j * scale]
                      : mode == II_SMOOTH_PRED ? Ii_Weights_1d[std::min(i, j) * scale]
                                               : (uint8_t)32;
}

void init_smooth_interintra_masks(void) {
    std::call_once(g_smooth_once, [] {
        for (int32_t b = 0; b < kSmoothSizes; ++b)
            for (int32_t mode = 0; mode < INTERINTRA_MODES; ++mode) {
                build_smooth_interintra_mask(g_smooth_store[b][mode], Block_Width[b], (BlockSize)b, mode);
                g_smooth_masks[b][mode] = g_smooth_store[b][mode];
            }
    });
}

const uint8_t *get_smooth_interintra_mask(BlockSize plane_bsize, int32_t mode) {
    return g_smooth_masks[plane_bsize][mode];
}

void combine_interintra_lbd(int32_t mode, int32_t use_wedge, int32_t wedge_index, int32_t wedge_sign,
                            BlockSize bsize, BlockSize plane_bsize, uint8_t *output, int32_t output_stride,
                            const uint8_t *inter_pred, int32_t inter_stride, const uint8_t *intra_pred,
                            int32_t intra_stride) {
    combine_interintra(mode, use_wedge, wedge_index, wedge_sign, bsize, plane_bsize, output, output_stride,
                       inter_pred, inter_stride, intra_pred, intra_stride, ryx_aom_blend_a64_mask);
}

void combine_interintra_hbd(int32_t mode, int32_t use_wedge, int32_t wedge_index, int32_t wedge_sign,
                            BlockSize bsize, BlockSize plane_bsize, uint16_t *output, int32_t output_stride,
                            const uint16_t *inter_pred, int32_t inter_stride, const uint16_t *intra_pred,
                            int32_t intra_stride, int32_t bd) {
    combine_interintra(mode, use_wedge, wedge_index, wedge_sign, bsize, plane_bsize, output, output_stride,
                       inter_pred, inter_stride, intra_pred, intra_stride, ryx_aom_highbd_blend_a64_mask, bd);
}

void ryx_av1_build_compound_diffwtd_mask_c(RYX_DIFFWTD_ARGS(uint8_t)) {
    build_diffwtd(mask, mask_type, src0, src0_stride, src1, src1_stride, h, w, DIFFWTD_MASK_BASE,
                 [](int32_t d) { return d; });
}

void diffwtd_mask_highbd_base(RYX_DIFFWTD_ARGS(uint16_t), int32_t bd, int32_t mask_base) {
    const int32_t shift = bd - 8;
    build_diffwtd(mask, mask_type, src0, src0_stride, src1, src1_stride, h, w, mask_base,
                 [shift](int32_t d) { return d >> shift; });
}

void ryx_av1_build_compound_diffwtd_mask_highbd_c(RYX_DIFFWTD_ARGS(uint16_t), int32_t bd) {
    diffwtd_mask_highbd_base(mask, mask_type, src0, src0_stride, src1, src1_stride, h, w, bd, DIFFWTD_MASK_BASE);
}

void ryx_av1_build_compound_diffwtd_mask_d16_c(RYX_DIFFWTD_ARGS(uint16_t), const ConvolveParams *conv_params,
                                               int32_t bd) {
    const int32_t n = bd + 6 - conv_params->first_round_bits - conv_params->second_round_bits;
    build_diffwtd(mask, mask_type, src0, src0_stride, src1, src1_stride, h, w, DIFFWTD_MASK_BASE,
                 [n](int32_t d) { return round_shift_i32(d, n); });
}

int32_t is_masked_compound_type(int32_t type) { return type == COMPOUND_WEDGE || type == COMPOUND_DIFFWTD; }

const uint8_t *compound_mask_of(const InterInterCompoundData *comp, const uint8_t *diffwtd_mask, BlockSize bsize) {
    switch (comp->type) {
    case COMPOUND_WEDGE: return get_wedge_mask(comp->wedge_index, comp->wedge_sign, bsize);
    case COMPOUND_DIFFWTD: return diffwtd_mask;
    default: return nullptr;
    }
}

void blend_masked_compound_d16(uint8_t *dst, int32_t dst_stride, const uint16_t *src0, int32_t src0_stride,
                               const uint16_t *src1, int32_t src1_stride, const InterInterCompoundData *comp,
                               const uint8_t *diffwtd_mask, BlockSize bsize, int32_t h, int32_t w,
                               const ConvolveParams *conv_params, int32_t bd, uint8_t is_16bit) {
    const int32_t  bw = Block_Width[bsize], bh = Block_Height[bsize];
    const int32_t  subw = 2 * w == bw, subh = 2 * h == bh;
    const uint8_t *mask = compound_mask_of(comp, diffwtd_mask, bsize);
    if (is_16bit)
        ryx_aom_highbd_blend_a64_d16_mask(reinterpret_cast<uint16_t *>(dst), (uint32_t)dst_stride, src0,
                                          (uint32_t)src0_stride, src1, (uint32_t)src1_stride, mask, (uint32_t)bw, w,
                                          h, subw, subh, conv_params, bd);
    else
        ryx_aom_lowbd_blend_a64_d16_mask(dst, (uint32_t)dst_stride, src0, (uint32_t)src0_stride, src1,
                                         (uint32_t)src1_stride, mask, (uint32_t)bw, w, h, subw, subh, conv_params);
}

const uint8_t *ryx_av1_get_obmc_mask(int32_t length) {
    switch (length) {
    case 1: return kObmcMask1;
    case 2: return Obmc_Mask_2;
    case 4: return Obmc_Mask_4;
    case 8: return Obmc_Mask_8;
    case 16: return Obmc_Mask_16;
    case 32: return Obmc_Mask_32;
    default: return nullptr;
    }
}

BlockSize plane_block_size(BlockSize bsize, int32_t ss_x, int32_t ss_y) {
    return (BlockSize)Subsampled_Size[bsize][ss_x][ss_y];
}

int32_t obmc_skips_plane(BlockSize bsize, int32_t direction, int32_t ss_x, int32_t ss_y) {
    if (bsize == BLOCK_INVALID || direction != 0)
        return 0;
    const BlockSize p = plane_block_size(bsize, ss_x, ss_y);
    return p == BLOCK_4X4 || p == BLOCK_4X8 || p == BLOCK_8X4;
}

} // extern "C"
