/*
 * Divides each plane into restoration units, cuts the units into horizontal stripes and applies
 * the Wiener or self-guided filter to them. Unit counts and buffers are set up first; rows next to
 * stripe boundaries are then saved from the frame, in one call before CDEF and one after. While a
 * stripe is filtered, the saved rows stand in for the plane rows just outside it and are swapped
 * out again afterwards. Results go to a temporary frame and are copied back plane by plane. 16-bit
 * planes mostly travel as halved addresses, so that offsets count samples at either depth.
 */
#include "filters/restoration.h"

#include <string.h>

#include "RyxAv1ErrorCodes.h"
#include "common/av1_common.h"
#include "common/av1_tables.h"
#include "prediction/convolve_params.h"
#include "prediction/convolve_ref.h"
#include "common/definitions.h"
#include "base/mem_utils.h"
#include "picture/pcs.h"
#include "picture/picture_operators.h"
#include "base/ryx_log.h"
#include "base/ryx_malloc.h"
#include "base/ryx_object.h"
#include "scaling/superres_upscale.h"

namespace {

// The width is the one after super-resolution, because units are laid out on the upscaled picture.
// Adding ss before the shift rounds odd sizes up: 101 luma columns give 51 chroma columns.
int32_t plane_width(const AV1Common *cm, int32_t is_chroma) {
    const int32_t ss = is_chroma ? cm->subsampling_x : 0;
    return (cm->superres_upscaled_width + ss) >> ss;
}

// Super-resolution changes the width only, so the frame height needs no upscaled counterpart.
int32_t plane_height(const AV1Common *cm, int32_t is_chroma) {
    const int32_t ss = is_chroma ? cm->subsampling_y : 0;
    return (cm->frame_height + ss) >> ss;
}

} // namespace

// Rounds to the nearest count: a remainder of at least half a unit becomes a unit of its own, a
// smaller one is absorbed by the last unit. With unit_size 64, an extent of 96 gives 2 units and
// 95 gives 1. A very small plane still gets one unit. unit_extent must cut the plane by the same
// rule.
extern "C" int32_t count_restoration_units(int32_t unit_size, int32_t extent) {
    const int32_t count = (extent + (unit_size >> 1)) / unit_size;
    return count > 1 ? count : 1;
}

// restoration_unit_size must be set, and nonzero, before the call, as both counts are divided by
// it. The old unit array is dropped, so the stored unit parameters are lost.
extern "C" int32_t ryx_av1_alloc_restoration_struct(const AV1Common *cm, RestorationInfo *rsi, int32_t is_chroma) {
    const int32_t size       = rsi->restoration_unit_size;
    rsi->horz_units_per_tile = count_restoration_units(size, plane_width(cm, is_chroma));
    rsi->vert_units_per_tile = count_restoration_units(size, plane_height(cm, is_chroma));
    rsi->units_per_tile      = rsi->horz_units_per_tile * rsi->vert_units_per_tile;
    RYX_FREE(rsi->unit_info);
    // The capacity is zero for as long as there is no array; it takes the new count only after the
    // allocation below.
    rsi->units_allocated = 0;
    RYX_MALLOC(rsi->unit_info, (size_t)rsi->units_per_tile * sizeof(*rsi->unit_info));
    rsi->units_allocated = rsi->units_per_tile;
    return UD_ErrorNone;
}

// Refits the unit counts to the current picture size without reallocating. Returns -1 when a plane
// would need more units than its array holds.
extern "C" int32_t ryx_av1_restoration_count_picture_units(PictureControlSet *pcs, const AV1Common *cm) {
    int32_t horz[3], vert[3];
    for (int32_t p = 0; p < 3; ++p) {
        const RestorationInfo *rsi = &pcs->rst_info[p];
        horz[p] = count_restoration_units(rsi->restoration_unit_size, plane_width(cm, p > 0));
        vert[p] = count_restoration_units(rsi->restoration_unit_size, plane_height(cm, p > 0));
        // This loop only checks; the counts are written once all three planes fit, so a -1 return
        // leaves the old ones untouched.
        if (horz[p] * vert[p] > rsi->units_allocated)
            return -1;
    }
    for (int32_t p = 0; p < 3; ++p) {
        RestorationInfo *rsi     = &pcs->rst_info[p];
        rsi->horz_units_per_tile = horz[p];
        rsi->vert_units_per_tile = vert[p];
        rsi->units_per_tile      = horz[p] * vert[p];
    }
    return 0;
}

// Expects restoration_unit_size to be set in all three planes. The stripe count comes from luma
// rows and serves chroma too, since subsampling halves the stripe height and offset along with the
// plane.
extern "C" int32_t ryx_av1_alloc_restoration_buffers(PictureControlSet *pcs, const AV1Common *cm) {
    int32_t rc = UD_ErrorNone;
    for (int32_t p = 0; p < 3; ++p) {
        rc = ryx_av1_alloc_restoration_struct(cm, &pcs->rst_info[p], p > 0);
        if (rc)
            return rc;
    }
    // The first stripe is shorter by the offset, so the offset is added before rounding up. With
    // 64-row stripes and an offset of 8, 270 mi rows are 1080 sample rows and give (1080 + 8 + 63)
    // / 64 = 17 stripes.
    const int32_t stripes  = (cm->mi_rows * 4 + RESTORATION_STRIPE_OFFSET + RESTORATION_STRIPE_HEIGHT - 1) /
        RESTORATION_STRIPE_HEIGHT;
    pcs->rest_stripe_count = stripes;
    for (int32_t p = 0; p < 3; ++p) {
        StripeBoundaryBuffers *b = &pcs->rst_info[p].boundaries;
        // Two widened rows per stripe, always with room for 16-bit samples.
        const int32_t stride = (plane_width(cm, p > 0) + 2 * RESTORATION_EXTRA_HORZ + 31) & ~31;
        // The stride counts samples, rounded up to a multiple of 32. The first 2 is the rows per
        // stripe, the second the bytes per sample, used for 8-bit planes as well.
        const int32_t size   = stride * stripes * 2 * 2;
        RYX_FREE(b->stripe_boundary_above);
        RYX_FREE(b->stripe_boundary_below);
        RYX_MALLOC(b->stripe_boundary_above, (size_t)size);
        RYX_MALLOC(b->stripe_boundary_below, (size_t)size);
        b->stripe_boundary_stride = stride;
        b->stripe_boundary_size   = size;
    }
    return rc;
}

extern "C" void ryx_av1_free_restoration_struct(RestorationInfo *rsi) {
    RYX_FREE(rsi->unit_info);
    RYX_FREE(rsi->boundaries.stripe_boundary_above);
    RYX_FREE(rsi->boundaries.stripe_boundary_below);
}

/* ---------------- Filtering ---------------- */

RYX_KERNEL(int32_t(const uint8_t *, int32_t, int32_t, int32_t, int32_t *, int32_t *, int32_t, int32_t, int32_t, int32_t)) ryx_av1_selfguided_restoration;
// The stripe filter calls through this pointer, whereas the scalar version of this kernel calls
// the scalar self-guided filter directly and does not go through the pointer above.
RYX_KERNEL(void(const uint8_t *, int32_t, int32_t, int32_t, int32_t, const int32_t *, uint8_t *, int32_t, int32_t *, int32_t, int32_t)) ryx_apply_selfguided_restoration;

namespace {

// Computes 256 * z / (z + 1), rounded: z = 1 gives 128, z = 2 gives 171. The ends are special: 0
// maps to 1, so 256 - a is at most 255, and 255 maps to 256, which gives the box mean no weight at
// all.
constexpr int32_t a_by_z(int32_t z) { return z == 0 ? 1 : z == 255 ? 256 : (z * 256 + z / 2) / (z + 1); }
// Reciprocal in 12-bit fixed point, rounded: 9 gives 4100 / 9 = 455 and 25 gives 4108 / 25 = 164.
constexpr int32_t one_over_n(int32_t n) { return (4096 + n / 2) / n; }

} // namespace

// Indexed by z, which the caller must cap at 255.
extern "C" const int32_t sgr_a_by_z[256] = {
#define A4(z) a_by_z(z), a_by_z(z + 1), a_by_z(z + 2), a_by_z(z + 3)
#define A16(z) A4(z), A4(z + 4), A4(z + 8), A4(z + 12)
    A16(0), A16(16), A16(32), A16(48), A16(64), A16(80), A16(96), A16(112),
    A16(128), A16(144), A16(160), A16(176), A16(192), A16(208), A16(224), A16(240)
#undef A16
#undef A4
};

// Indexed by n - 1. The two box sizes in use, 9 and 25 samples, read entries 8 and 24.
extern "C" const int32_t sgr_one_over_n[25] = {
    one_over_n(1),  one_over_n(2),  one_over_n(3),  one_over_n(4),  one_over_n(5),  one_over_n(6),  one_over_n(7),
    one_over_n(8),  one_over_n(9),  one_over_n(10), one_over_n(11), one_over_n(12), one_over_n(13), one_over_n(14),
    one_over_n(15), one_over_n(16), one_over_n(17), one_over_n(18), one_over_n(19), one_over_n(20), one_over_n(21),
    one_over_n(22), one_over_n(23), one_over_n(24), one_over_n(25)};

// Turns a parameter set into a radius and a scale per pass. A radius of 0 switches the pass off;
// its scale of -1 is a mere marker and also avoids a division by a possible zero eps.
extern "C" SgrParamsType get_sgr_params(int32_t set) {
    SgrParamsType p;
    for (int32_t pass = 0; pass < 2; ++pass) {
        const int32_t r   = Sgr_Params[set][2 * pass];
        const int32_t eps = Sgr_Params[set][2 * pass + 1];
        const int32_t n   = (2 * r + 1) * (2 * r + 1);
        p.r[pass]         = r;
        // The scale is the rounded reciprocal of n * n * eps. With 20 table bits, r = 1 and eps =
        // 4 give n = 9 and (1048576 + 162) / 324 = 3236. The n * n cancels the factor that
        // selfguided_pass leaves in its variance p.
        p.s[pass]         = r ? ((1 << SGRPROJ_MTABLE_BITS) + n * n * eps / 2) / (n * n * eps) : -1;
    }
    return p;
}

// Expands the two coded values into the weights of the two passes. When both passes run, xqd[1] is
// the weight left for the source sample, and xq[1] is whatever completes the total. With 7
// projection bits, xqd = {-32, 31} gives xq = {-32, 128 + 32 - 31 = 129}.
extern "C" void ryx_decode_xq(const int32_t *xqd, int32_t *xq, const SgrParamsType *params) {
    if (params->r[0] == 0) {
        xq[0] = 0;
        // xqd[0] is ignored here; the weight of the absent pass counts as zero in the total.
        xq[1] = (1 << SGRPROJ_PRJ_BITS) - xqd[1];
    } else if (params->r[1] == 0) {
        xq[0] = xqd[0];
        // xqd[1] is ignored, and the source keeps the total minus xqd[0].
        xq[1] = 0;
    } else {
        xq[0] = xqd[0];
        xq[1] = (1 << SGRPROJ_PRJ_BITS) - xq[0] - xqd[1];
    }
}

namespace {

// Depths other than 10 and 12 are clipped to the 8-bit range.
int32_t clip_sample(int32_t v, int32_t bd) {
    const int32_t maxv = bd == 10 ? 1023 : bd == 12 ? 4095 : 255;
    return ryx_clamp(v, 0, maxv);
}

/* One pass of radius r (1 or 2) and scale s over a block of the int32 region (origin 3 samples in). */
void selfguided_pass(const int32_t *reg, int32_t reg_stride, int32_t width, int32_t height, int32_t r, int32_t s,
                     int32_t bd, int32_t *flt, int32_t flt_stride) {
    const int32_t aw = width + 2, ah = height + 2; // A and B cover one sample around the block
    // Sized for one processing unit plus a ring of one sample, so width and height must not exceed
    // that unit. Sample (i, j) sits at row i + 1, column j + 1.
    int32_t       A[(RESTORATION_PROC_UNIT_SIZE + 2) * (RESTORATION_PROC_UNIT_SIZE + 2)];
    int32_t       B[(RESTORATION_PROC_UNIT_SIZE + 2) * (RESTORATION_PROC_UNIT_SIZE + 2)];
    const int32_t n       = (2 * r + 1) * (2 * r + 1);
    const int32_t one_n   = sgr_one_over_n[n - 1];
    const int32_t sh      = bd - 8;
    for (int32_t i = -1; i <= height; ++i) {
        // Skipped rows of A and B stay uninitialised. The blending loop respects that: even rows
        // read only the rows above and below, odd rows only their own. An odd height is covered
        // too, because the loop runs up to row height.
        if (r == 2 && !(i & 1))
            continue; // the radius-2 pass uses only the odd rows
        for (int32_t j = -1; j <= width; ++j) {
            uint64_t a = 0, b = 0;
            for (int32_t dy = -r; dy <= r; ++dy)
                for (int32_t dx = -r; dx <= r; ++dx) {
                    // Boxes are centred up to one sample outside the block, and radius 2 adds two
                    // more, which is why the region needs a border of 3 samples.
                    const uint64_t c = (uint64_t)reg[(i + dy) * reg_stride + j + dx];
                    a += c * c;
                    b += c;
                }
            // The sums are brought to 8-bit scale so that one set of scales serves each depth;
            // squares need twice the shift. For 8-bit input the rounding term would shift by -1,
            // hence the test on sh.
            const uint64_t a2 = sh ? (a + ((uint64_t)1 << (2 * sh - 1))) >> (2 * sh) : a;
            const uint64_t b2 = sh ? (b + ((uint64_t)1 << (sh - 1))) >> sh : b;
            // This is n * n times the variance of the box. The two sums are rounded separately at
            // higher depths, so the difference could drop below zero and wrap around as unsigned;
            // it is held at 0 instead.
            const uint64_t p  = a2 * n >= b2 * b2 ? a2 * n - b2 * b2 : 0;
            const uint64_t z  = (p * (uint64_t)s + ((uint64_t)1 << (SGRPROJ_MTABLE_BITS - 1))) >> SGRPROJ_MTABLE_BITS;
            const int32_t  av = sgr_a_by_z[z < 255 ? z : 255];
            A[(i + 1) * aw + j + 1] = av;
            // Uses the sum b at full depth, not b2, since the result is in sample units: the box
            // mean times 256 - av. The product is formed in 64 bits before the reciprocal's bits
            // are shifted out.
            B[(i + 1) * aw + j + 1] =
                (int32_t)(((uint64_t)(256 - av) * b * (uint64_t)one_n + (1 << (SGRPROJ_RECIP_BITS - 1))) >>
                          SGRPROJ_RECIP_BITS);
        }
    }
    (void)ah;
    // Blends the neighbouring A and B into a line a * x + b for each sample. High variance gives a
    // large a, which keeps the sample; flat areas lean on the box mean.
    for (int32_t i = 0; i < height; ++i) {
        for (int32_t j = 0; j < width; ++j) {
            const int32_t *a = A + (i + 1) * aw + j + 1, *b = B + (i + 1) * aw + j + 1;
            const int64_t  x = reg[i * reg_stride + j];
            int64_t        va, vb;
            int32_t        shift;
            if (r == 2 && !(i & 1)) {
                // In the radius-2 pass an even row has no values of its own, so it takes six from
                // the rows above and below. The weights add up to 2 * 6 + 4 * 5 = 32.
                va    = 6 * (a[-aw] + a[aw]) + 5 * (a[-aw - 1] + a[-aw + 1] + a[aw - 1] + a[aw + 1]);
                vb    = 6 * (b[-aw] + b[aw]) + 5 * (b[-aw - 1] + b[-aw + 1] + b[aw - 1] + b[aw + 1]);
                shift = 9;
            } else if (r == 2) {
                // The weights add up to only 16 here, so the shift is one less than in the other
                // cases and the output scale stays the same.
                va    = 6 * a[0] + 5 * (a[-1] + a[1]);
                vb    = 6 * b[0] + 5 * (b[-1] + b[1]);
                shift = 8;
            } else {
                va = 4 * (a[0] + a[-1] + a[1] + a[-aw] + a[aw]) + 3 * (a[-aw - 1] + a[-aw + 1] + a[aw - 1] + a[aw + 1]);
                vb = 4 * (b[0] + b[-1] + b[1] + b[-aw] + b[aw]) + 3 * (b[-aw - 1] + b[-aw + 1] + b[aw - 1] + b[aw + 1]);
                shift = 9;
            }
            // The result keeps 4 fractional bits. Flat 8-bit area of 100 with r = 1: the sum 900
            // gives A = 1 and B = 25494, then (32 * 100 + 32 * 25494 + 256) >> 9 = 1600, which is
            // 100 * 16.
            flt[i * flt_stride + j] = (int32_t)((va * x + vb + ((int64_t)1 << (shift - 1))) >> shift);
        }
    }
}

} // namespace

// Writes the radius-2 result to flt0 and the radius-1 result to flt1. The source must be readable
// 3 samples beyond the block on all sides. With highbd set, dgd8 is a halved address and is
// doubled before use. Returns -1, with nothing written, for a block larger than one processing
// unit.
extern "C" int32_t ryx_av1_selfguided_restoration_c(const uint8_t *dgd8, int32_t width, int32_t height,
                                                    int32_t stride, int32_t *flt0, int32_t *flt1,
                                                    int32_t flt_stride, int32_t sgr_params_idx, int32_t bit_depth,
                                                    int32_t highbd) {
    if (width > RESTORATION_PROC_UNIT_SIZE || height > RESTORATION_PROC_UNIT_SIZE)
        return -1; // the work areas hold one processing unit
    // The block and its border are widened to int32 first, so the passes need no separate code for
    // 8-bit and 16-bit samples.
    const int32_t reg_stride = RESTORATION_PROC_UNIT_SIZE + 2 * RESTORATION_BORDER;
    int32_t       reg[(RESTORATION_PROC_UNIT_SIZE + 2 * RESTORATION_BORDER) * reg_stride];
    const int32_t b = RESTORATION_BORDER;
    for (int32_t i = -b; i < height + b; ++i)
        for (int32_t j = -b; j < width + b; ++j)
            reg[(i + b) * reg_stride + j + b] = highbd
                ? ((const uint16_t *)((uintptr_t)dgd8 << 1))[(ptrdiff_t)i * stride + j]
                : dgd8[(ptrdiff_t)i * stride + j];
    const SgrParamsType p = get_sgr_params(sgr_params_idx);
    const int32_t      *o = reg + b * reg_stride + b;
    // The buffer of a pass that is switched off is left as it was, so a reader must test the same
    // radius before using it.
    if (p.r[0] > 0)
        selfguided_pass(o, reg_stride, width, height, 2, p.s[0], bit_depth, flt0, flt_stride);
    if (p.r[1] > 0)
        selfguided_pass(o, reg_stride, width, height, 1, p.s[1], bit_depth, flt1, flt_stride);
    return 0;
}

// Filters one block and mixes the passes with the source. tmpbuf must hold two halves of
// RESTORATION_WORK_HALF entries, one per pass, and the block must fit one processing unit, since a
// larger one leaves tmpbuf unfilled.
extern "C" void ryx_apply_selfguided_restoration_c(const uint8_t *dat8, int32_t width, int32_t height,
                                                   int32_t stride, int32_t eps, const int32_t *xqd, uint8_t *dst8,
                                                   int32_t dst_stride, int32_t *tmpbuf, int32_t bit_depth,
                                                   int32_t highbd) {
    int32_t *flt0 = tmpbuf, *flt1 = tmpbuf + RESTORATION_WORK_HALF;
    ryx_av1_selfguided_restoration_c(dat8, width, height, stride, flt0, flt1, width, eps, bit_depth, highbd);
    const SgrParamsType p = get_sgr_params(eps);
    int32_t             xq[2];
    ryx_decode_xq(xqd, xq, &p);
    const uint16_t *src16 = (const uint16_t *)((uintptr_t)dat8 << 1);
    uint16_t       *dst16 = (uint16_t *)((uintptr_t)dst8 << 1);
    for (int32_t i = 0; i < height; ++i) {
        for (int32_t j = 0; j < width; ++j) {
            const int32_t x = highbd ? src16[(ptrdiff_t)i * stride + j] : dat8[(ptrdiff_t)i * stride + j];
            // Lifts the sample to the fractional scale of the filter outputs. Each pass then adds
            // its weighted difference from the source, so weights of zero return the sample
            // unchanged. With 4 and 7 bits: x = 100 gives u = 1600 and v = 204800; a first pass of
            // 1616 at weight 64 adds 1024, and (205824 + 1024) >> 11 = 101.
            const int32_t u = x << SGRPROJ_RST_BITS;
            int32_t       v = u << SGRPROJ_PRJ_BITS;
            if (p.r[0])
                v += xq[0] * (flt0[i * width + j] - u);
            if (p.r[1])
                v += xq[1] * (flt1[i * width + j] - u);
            const int32_t w = (v + (1 << (SGRPROJ_RST_BITS + SGRPROJ_PRJ_BITS - 1))) >>
                (SGRPROJ_RST_BITS + SGRPROJ_PRJ_BITS);
            if (highbd)
                dst16[(ptrdiff_t)i * dst_stride + j] = (uint16_t)clip_sample(w, bit_depth);
            else
                dst8[(ptrdiff_t)i * dst_stride + j] = (uint8_t)clip_sample(w, 8);
        }
    }
}

// Treats the whole frame as a single rectangle at its upscaled width, starting at (0, 0).
extern "C" PlaneRect plane_rect_of_frame(const AV1Common *cm, int32_t is_chroma) {
    PlaneRect r;
    r.left = r.top = 0;
    r.right        = plane_width(cm, is_chroma);
    r.bottom       = plane_height(cm, is_chroma);
    return r;
}

namespace {

/* Sample pointer helpers for 8-bit planes and halved 16-bit addresses. */
inline uint8_t *sample_ptr(uint8_t *base, ptrdiff_t offset, int32_t highbd) {
    // The offset counts samples, so it is doubled once the halving is undone. The result is a real
    // byte address and must not be passed in again as a base.
    return highbd ? (uint8_t *)(((uintptr_t)base << 1) + 2 * offset) : base + offset;
}
inline const uint8_t *sample_ptr(const uint8_t *base, ptrdiff_t offset, int32_t highbd) {
    return highbd ? (const uint8_t *)(((uintptr_t)base << 1) + 2 * offset) : base + offset;
}

// Takes real addresses, as returned by sample_ptr, and a length in samples.
void copy_row(uint8_t *dst, const uint8_t *src, int32_t samples, int32_t highbd) {
    ryx_memcpy(dst, src, (size_t)samples << (highbd ? 1 : 0));
}

// Unfiltered units must be copied as well, because the complete destination plane later replaces
// the source plane.
void copy_unit_rect(const RestUnitRect *r, const uint8_t *src8, int32_t src_stride, uint8_t *dst8,
                    int32_t dst_stride, int32_t highbd) {
    for (int32_t y = r->v_start; y < r->v_end; ++y)
        copy_row(sample_ptr(dst8, (ptrdiff_t)y * dst_stride + r->h_start, highbd),
                 sample_ptr(src8, (ptrdiff_t)y * src_stride + r->h_start, highbd), r->h_end - r->h_start,
                 highbd);
}

// What the swap of context rows needs to know about a unit; it stays the same for all stripes of
// that unit.
struct StripeContext {
    const StripeBoundaryBuffers *rsb;
    // Receives the plane rows that are overwritten, until they are put back.
    StripeSaveRows              *rlbs;
    int32_t                      h_start, h_end, highbd;
    uint8_t                     *data8; /* plane (0, 0); halved for 16-bit */
    int32_t                      stride;
};

uint8_t *buffer_row(uint8_t *buf, int32_t stride, int32_t row, int32_t h_start, int32_t highbd) {
    // Rows have room for 16-bit samples; column x is stored at x + 4, so the segment from h_start - 4 starts at h_start.
    return buf + (size_t)row * stride * 2 + ((size_t)h_start << (highbd ? 1 : 0));
}

// Overwrites the three rows above and below the stripe in the source plane, keeping the originals
// in rlbs. The span is wider than the unit by RESTORATION_EXTRA_HORZ on each side, as the filters
// read past the unit's edges.
void substitute_stripe_context(const StripeContext &c, int32_t y, int32_t h, int32_t pair, bool above, bool below) {
    const int32_t n  = c.h_end - c.h_start + 2 * RESTORATION_EXTRA_HORZ;
    const int32_t x0 = c.h_start - RESTORATION_EXTRA_HORZ;
    for (int32_t k = 0; k < RESTORATION_BORDER; ++k) {
        if (above) {
            uint8_t *row = sample_ptr(c.data8, (ptrdiff_t)(y - 3 + k) * c.stride + x0, c.highbd);
            copy_row((uint8_t *)c.rlbs->tmp_save_above[k], row, n, c.highbd);
            // Two saved rows have to fill three, so the outer one is used twice: from the top,
            // rows pair, pair, pair + 1.
            const int32_t src = pair + (k == 2 ? 1 : 0);
            copy_row(row, buffer_row(c.rsb->stripe_boundary_above, c.rsb->stripe_boundary_stride, src, c.h_start,
                                     c.highbd),
                     n, c.highbd);
        }
        if (below) {
            uint8_t *row = sample_ptr(c.data8, (ptrdiff_t)(y + h + k) * c.stride + x0, c.highbd);
            copy_row((uint8_t *)c.rlbs->tmp_save_below[k], row, n, c.highbd);
            // Mirrored below the stripe: pair, pair + 1, pair + 1, with the outer row again
            // repeated.
            const int32_t src = pair + (k == 0 ? 0 : 1);
            copy_row(row, buffer_row(c.rsb->stripe_boundary_below, c.rsb->stripe_boundary_stride, src, c.h_start,
                                     c.highbd),
                     n, c.highbd);
        }
    }
}

// Must get the same y, h and flags as the substitution, and run before the next stripe. The rows
// borrowed below this stripe are the next stripe's own input.
void restore_stripe_context(const StripeContext &c, int32_t y, int32_t h, bool above, bool below) {
    const int32_t n  = c.h_end - c.h_start + 2 * RESTORATION_EXTRA_HORZ;
    const int32_t x0 = c.h_start - RESTORATION_EXTRA_HORZ;
    for (int32_t k = 0; k < RESTORATION_BORDER; ++k) {
        if (above)
            copy_row(sample_ptr(c.data8, (ptrdiff_t)(y - 3 + k) * c.stride + x0, c.highbd),
                     (const uint8_t *)c.rlbs->tmp_save_above[k], n, c.highbd);
        if (below)
            copy_row(sample_ptr(c.data8, (ptrdiff_t)(y + h + k) * c.stride + x0, c.highbd),
                     (const uint8_t *)c.rlbs->tmp_save_below[k], n, c.highbd);
    }
}

// One stripe of one unit, with pointers at its top-left sample; the two stripe filters cut it into
// columns of proc_w.
struct StripeJob {
    const RestorationUnitInfo *rui;
    int32_t                    unit_w, stripe_h, proc_w, highbd, bit_depth;
    const uint8_t             *src8; /* stripe top-left, halved for 16-bit */
    int32_t                    src_stride;
    uint8_t                   *dst8;
    int32_t                    dst_stride;
    int32_t                   *work;
};

// Both splits remove 14 bits in total. 12-bit input drops more of them in the first stage, which
// keeps the intermediate values smaller.
void wiener_rounding(ConvolveParams *cp, int32_t bit_depth) {
    memset(cp, 0, sizeof(*cp));
    cp->first_round_bits  = bit_depth == 12 ? 5 : 3;
    cp->second_round_bits = bit_depth == 12 ? 9 : 11;
}

void filter_wiener_stripe(const StripeJob &j) {
    ConvolveParams cp;
    wiener_rounding(&cp, j.highbd ? j.bit_depth : 8);
    for (int32_t x = 0; x < j.unit_w; x += j.proc_w) {
        // The last column is widened, so up to 15 samples right of the unit are written and the
        // destination needs room there. With unit_w = 100 and proc_w = 64, the columns are 64 and
        // (36 + 15) & ~15 = 48 wide.
        const int32_t rest = (j.unit_w - x + 15) & ~15; // widened to a multiple of 16
        const int32_t w    = rest < j.proc_w ? rest : j.proc_w;
        if (j.highbd)
            ryx_av1_highbd_wiener_convolve_add_src(j.src8 + x, j.src_stride, j.dst8 + x, j.dst_stride,
                                                   j.rui->wiener_info.hfilter, j.rui->wiener_info.vfilter, w,
                                                   j.stripe_h, &cp, j.bit_depth);
        else
            ryx_av1_wiener_convolve_add_src(j.src8 + x, j.src_stride, j.dst8 + x, j.dst_stride,
                                            j.rui->wiener_info.hfilter, j.rui->wiener_info.vfilter, w, j.stripe_h,
                                            &cp);
    }
}

// Unlike the Wiener path, this one handles the exact remaining width and writes nothing past the
// unit. The work buffer is reused from column to column.
void filter_selfguided_stripe(const StripeJob &j) {
    for (int32_t x = 0; x < j.unit_w; x += j.proc_w) {
        const int32_t w = j.unit_w - x < j.proc_w ? j.unit_w - x : j.proc_w;
        ryx_apply_selfguided_restoration(j.src8 + x, w, j.stripe_h, j.src_stride, j.rui->sgrproj_info.ep,
                                         j.rui->sgrproj_info.xqd, j.dst8 + x, j.dst_stride, j.work, j.bit_depth,
                                         j.highbd);
    }
}

} // namespace

// Filters one unit from data8 into dst8, stripe by stripe. With ctx_flag set, the source plane is
// changed while a stripe is being filtered and is back to its old content on return, so units
// sharing a plane must not run at the same time. work is needed by the self-guided filter alone.
extern "C" void filter_restoration_unit(int32_t ctx_flag, const RestUnitRect *limits, const RestorationUnitInfo *rui,
                                        const StripeBoundaryBuffers *rsb, StripeSaveRows *rlbs,
                                        const PlaneRect *plane, int32_t tile_stripe0, int32_t ss_x, int32_t ss_y,
                                        int32_t highbd, int32_t bit_depth, uint8_t *data8, int32_t stride,
                                        uint8_t *dst8, int32_t dst_stride, int32_t *work, int32_t optimized_lr) {
    (void)optimized_lr;
    if (rui->restoration_type == RESTORE_NONE) {
        copy_unit_rect(limits, data8, stride, dst8, dst_stride, highbd);
        return;
    }
    const int32_t H   = RESTORATION_STRIPE_HEIGHT >> ss_y;
    const int32_t off = RESTORATION_STRIPE_OFFSET >> ss_y;
    StripeJob     j;
    j.rui        = rui;
    j.unit_w     = limits->h_end - limits->h_start;
    j.proc_w     = RESTORATION_PROC_UNIT_SIZE >> ss_x;
    j.highbd     = highbd;
    j.bit_depth  = bit_depth;
    j.src_stride = stride;
    j.dst_stride = dst_stride;
    j.work       = work;
    const StripeContext c{rsb, rlbs, limits->h_start, limits->h_end, highbd, data8, stride};
    for (int32_t y = limits->v_start; y < limits->v_end;) {
        // Stripes are shifted up by off against the plane, so the first is shorter. With H = 64
        // and off = 8, y = 0 gives t = 0 and 56 rows; y = 56 gives t = 1 and up to 64 rows. The
        // unit's end can cut either short.
        const int32_t t = (y - plane->top + off) / H;
        const int32_t h = t > 0 ? (H < limits->v_end - y ? H : limits->v_end - y)
                                : (H - off < limits->v_end - y ? H - off : limits->v_end - y);
        // No substitution at the top and bottom of the plane: there the filter reads the rows that
        // padding has put outside the picture.
        const bool    above = y != plane->top;
        const bool    below = (y == plane->top ? y + H - off : y + H) < plane->bottom;
        // Each stripe owns two consecutive rows in the boundary buffers; save_rows uses the same
        // numbering.
        const int32_t pair  = 2 * (tile_stripe0 + t);
        if (ctx_flag)
            substitute_stripe_context(c, y, h, pair, above, below);
        j.stripe_h = h;
        // A halved 16-bit address advances by samples, like an 8-bit one.
        j.src8 = data8 + (ptrdiff_t)y * stride + limits->h_start;
        j.dst8 = dst8 + (ptrdiff_t)y * dst_stride + limits->h_start;
        // RESTORE_NONE has already returned, so every type other than RESTORE_SGRPROJ takes the
        // Wiener path.
        if (rui->restoration_type == RESTORE_SGRPROJ)
            filter_selfguided_stripe(j);
        else
            filter_wiener_stripe(j);
        if (ctx_flag)
            restore_stripe_context(c, y, h, above, below);
        y += h;
    }
}

namespace {

/* Unit extents along one axis: U wide, the last one taking the rest below 1.5 U. */
int32_t unit_extent(int32_t x0, int32_t size, int32_t total) {
    // Agrees with count_restoration_units. For size 64 and total 150, the first unit takes 64 and
    // the second, with 86 < 96 left, takes all of it: two units, as (150 + 32) / 64 gives.
    const int32_t remaining = total - x0;
    return remaining < size * 3 / 2 ? remaining : size;
}

// Walks a range of unit rows and columns in raster order. The start position can be computed as
// row0 * U because only the last unit along an axis differs from U.
void visit_units(const AV1Common *cm, int32_t plane, RestUnitVisitor on_unit, void *priv, int32_t row0,
                 int32_t row_end, int32_t col0, int32_t col_end) {
    const PlaneRect        pr  = plane_rect_of_frame(cm, plane > 0);
    const RestorationInfo *rsi = &cm->child_pcs->rst_info[plane];
    const int32_t          U   = rsi->restoration_unit_size;
    const int32_t          off = RESTORATION_STRIPE_OFFSET >> (plane ? cm->subsampling_y : 0);
    const int32_t          H   = pr.bottom - pr.top, W = pr.right - pr.left;
    for (int32_t row = row0, y0 = row0 * U; row < row_end; ++row) {
        const int32_t h = unit_extent(y0, U, H);
        RestUnitRect  r;
        // Unit rows move up by the stripe offset so that their edges coincide with stripe edges,
        // while the first still starts at 0 and the last reaches the plane's end. With U = 64, off
        // = 8 and H = 150, the rows cover 0 to 56 and 56 to 150.
        r.v_start = y0 - off > 0 ? y0 - off : 0;
        r.v_end   = row == rsi->vert_units_per_tile - 1 ? H : y0 + h - off;
        for (int32_t col = col0, x0 = col0 * U; col < col_end; ++col) {
            const int32_t w = unit_extent(x0, U, W);
            r.h_start       = x0;
            r.h_end         = x0 + w;
            // The index counts over the whole plane even when just a segment is walked, so it can
            // address unit_info directly.
            on_unit(&r, &pr, row * rsi->horz_units_per_tile + col, priv);
            x0 += w;
        }
        y0 += h;
    }
}

} // namespace

// The frame counts as one tile. on_tile may be null, on_unit may not.
extern "C" void for_each_unit_in_plane(const AV1Common *cm, int32_t plane, RestTileStartVisitor on_tile,
                                       RestUnitVisitor on_unit, void *priv) {
    const RestorationInfo *rsi = &cm->child_pcs->rst_info[plane];
    if (on_tile)
        on_tile(0, 0, priv);
    visit_units(cm, plane, on_unit, priv, 0, rsi->vert_units_per_tile, 0, rsi->horz_units_per_tile);
}

// Visits one cell of a seg_cols by seg_rows grid, numbered in raster order. A cell ends where its
// neighbour begins, so no unit is visited twice: 3 unit rows over 2 segment rows give 0 to 1 and 1
// to 3. With fewer units than segments some cells are empty, yet on_tile is still called.
extern "C" void for_each_unit_in_segment(const AV1Common *cm, int32_t plane, RestTileStartVisitor on_tile,
                                         RestUnitVisitor on_unit, void *priv, int32_t segment, int32_t seg_cols,
                                         int32_t seg_rows) {
    const RestorationInfo *rsi = &cm->child_pcs->rst_info[plane];
    const int32_t          h = rsi->horz_units_per_tile, v = rsi->vert_units_per_tile;
    const int32_t          x = segment % seg_cols, y = segment / seg_cols;
    if (on_tile)
        on_tile(0, 0, priv);
    visit_units(cm, plane, on_unit, priv, v * y / seg_rows, v * (y + 1) / seg_rows, h * x / seg_cols,
                h * (x + 1) / seg_cols);
}

// Replicates the edge samples outwards. The sides come first and the top and bottom rows are then
// copied at their widened length, which also fills the corners. The buffer must have cols and rows
// of margin around a non-empty plane.
extern "C" void pad_plane_borders(uint8_t *data8, int32_t width, int32_t height, int32_t stride, int32_t cols,
                                  int32_t rows, int32_t highbd) {
    const int32_t bytes = highbd ? 2 : 1;
    uint8_t      *base  = highbd ? (uint8_t *)((uintptr_t)data8 << 1) : data8;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t *row = base + (ptrdiff_t)y * stride * bytes;
        for (int32_t k = 1; k <= cols; ++k) {
            memcpy(row - k * bytes, row, bytes);
            memcpy(row + (width - 1 + k) * bytes, row + (width - 1) * bytes, bytes);
        }
    }
    const int32_t n = (width + 2 * cols) * bytes;
    uint8_t      *first = base - cols * bytes, *last = first + (ptrdiff_t)(height - 1) * stride * bytes;
    for (int32_t k = 1; k <= rows; ++k) {
        memcpy(first - (ptrdiff_t)k * stride * bytes, first, n);
        memcpy(last + (ptrdiff_t)k * stride * bytes, last, n);
    }
}

namespace {

/* The plane rows the context is saved from; with super-resolution they are upscaled into the buffers. */
struct SaveSource {
    uint8_t         *base; /* plane (0, 0), real address */
    int32_t          stride, width, highbd;
    const AV1Common *upscale; /* null without super-resolution */
    int32_t          sub_x;
};

/* Saves `count` existing rows starting at plane row `y` into rows 2s and 2s + 1 of a buffer (a single row twice),
 * widened by 4 samples on each side. */
void save_rows(const SaveSource &src, int32_t y, int32_t count, uint8_t *buf, int32_t buf_stride, int32_t s) {
    // Row offsets in the buffer are stride * 2 bytes at either depth, matching buffer_row. The
    // width in src is the upscaled one, so the widening below lands after the last upscaled
    // sample.
    const int32_t bytes = src.highbd ? 2 : 1;
    for (int32_t k = 0; k < RESTORATION_CTX_VERT; ++k) {
        uint8_t *row = src.base + (ptrdiff_t)(y + (k < count ? k : count - 1)) * src.stride * bytes;
        uint8_t *dst = buf + (size_t)(2 * s + k) * buf_stride * 2; // always room for 16 bits
        if (src.upscale)
            ryx_av1_upscale_normative_plane(src.upscale, row, src.stride, dst + RESTORATION_EXTRA_HORZ * bytes,
                                            buf_stride * 2 / bytes, 1, src.sub_x, (int32_t)src.upscale->bit_depth,
                                            (uint8_t)src.highbd);
        else
            memcpy(dst + RESTORATION_EXTRA_HORZ * bytes, row, (size_t)src.width * bytes);
        // Has to follow the copy or upscale, since it repeats the first and last samples just
        // written to dst.
        for (int32_t e = 0; e < RESTORATION_EXTRA_HORZ; ++e) { // widen_context_rows
            memcpy(dst + e * bytes, dst + RESTORATION_EXTRA_HORZ * bytes, bytes);
            memcpy(dst + (RESTORATION_EXTRA_HORZ + src.width + e) * bytes,
                   dst + (RESTORATION_EXTRA_HORZ + src.width - 1) * bytes, bytes);
        }
    }
}

} // namespace

// Meant to run twice per frame: with after_cdef = 0 while the planes hold deblocked samples, then
// with 1 once CDEF is done. The calls fill different slots: the first those at inner stripe edges,
// the second those at the top and bottom of the picture.
extern "C" void ryx_av1_loop_restoration_save_boundary_lines(const FrameBufferConfig *frame, AV1Common *cm,
                                                             int32_t after_cdef) {
    const int32_t highbd   = (frame->hbd_flags & FRAME_BUFFER_HBD_FLAG) ? 1 : 0;
    // Differing widths mean the rows are taken at the coded width and upscaled on their way into
    // the buffers.
    const bool    superres = cm->frame_width != cm->superres_upscaled_width;
    for (int32_t p = 0; p < 3; ++p) {
        const int32_t ss_y   = p ? cm->subsampling_y : 0;
        const int32_t H      = RESTORATION_STRIPE_HEIGHT >> ss_y, off = RESTORATION_STRIPE_OFFSET >> ss_y;
        const int32_t bottom = plane_rect_of_frame(cm, p > 0).bottom;
        uint8_t      *plane  = p == 0 ? frame->luma_plane : p == 1 ? frame->cb_plane : frame->cr_plane;
        SaveSource    src;
        src.base    = highbd ? (uint8_t *)((uintptr_t)plane << 1) : plane;
        src.stride  = p ? frame->chroma_stride : frame->luma_stride;
        src.highbd  = highbd;
        src.sub_x   = p ? cm->subsampling_x : 0;
        src.upscale = superres ? cm : nullptr;
        // The picture's own width: a resized picture's buffer can be wider.
        src.width   = plane_rect_of_frame(cm, p > 0).right;
        StripeBoundaryBuffers *b = &cm->child_pcs->rst_info[p].boundaries;
        for (int32_t s = 0;; ++s) {
            // The same stripe layout as in filter_restoration_unit. With H = 64, off = 8 and
            // bottom = 150, the stripes are 0 to 56, 56 to 120 and 120 to 150; s = 3 would start
            // at 184 and ends the loop.
            const int32_t y0 = s * H - off > 0 ? s * H - off : 0;
            if (y0 >= bottom)
                break;
            const int32_t y1 = (s + 1) * H - off < bottom ? (s + 1) * H - off : bottom;
            if (!after_cdef) {
                // The two rows just above the stripe, which belong to the stripe before it. The
                // first stripe has none.
                if (s > 0) // save_deblocked_context_rows
                    save_rows(src, y0 - 2, 2, b->stripe_boundary_above, b->stripe_boundary_stride, s);
                // The two rows just below the stripe. If the picture has a single row left there,
                // that row is stored twice.
                if (y1 < bottom)
                    save_rows(src, y1, bottom - y1 < 2 ? bottom - y1 : 2, b->stripe_boundary_below,
                              b->stripe_boundary_stride, s);
            } else { // save_cdef_context_rows
                // Nothing lies beyond the picture, so its edge row is stored twice; the last
                // stripe does the same at the bottom.
                if (s == 0)
                    save_rows(src, y0, 1, b->stripe_boundary_above, b->stripe_boundary_stride, s);
                if (y1 == bottom)
                    save_rows(src, y1 - 1, 1, b->stripe_boundary_below, b->stripe_boundary_stride, s);
            }
        }
    }
}

namespace {

// Carries one plane's settings through the priv pointer of the unit walk.
struct RestFilterState {
    const AV1Common         *cm;
    const RestorationInfo   *rsi;
    StripeSaveRows          *rlbs;
    int32_t                  tile_stripe0;
    int32_t                  ss_x, ss_y, highbd, bit_depth, optimized;
    uint8_t                 *src, *dst;
    int32_t                  src_stride, dst_stride;
    int32_t                 *work;
};

// The state starts uninitialised and this is where tile_stripe0 gets its value, so the walk must
// be given this callback.
void frame_tile_start(int32_t, int32_t, void *priv) { ((RestFilterState *)priv)->tile_stripe0 = 0; }

// Runs with the stripe context on, so the boundary rows must have been saved before the frame is
// filtered.
void frame_unit(const RestUnitRect *limits, const PlaneRect *plane, int32_t idx, void *priv) {
    RestFilterState *s = (RestFilterState *)priv;
    filter_restoration_unit(1, limits, &s->rsi->unit_info[idx], &s->rsi->boundaries, s->rlbs, plane,
                            s->tile_stripe0, s->ss_x, s->ss_y, s->highbd, s->bit_depth, s->src, s->src_stride,
                            s->dst, s->dst_stride, s->work, s->optimized);
}

} // namespace

// Filters the planes whose frame type is not RESTORE_NONE. Units go to a separate frame because
// their neighbours still need the unfiltered samples as input. On allocation failure the picture
// is left unfiltered and an error is returned.
extern "C" int32_t ryx_av1_loop_restoration_filter_frame(int32_t *work, FrameBufferConfig *frame, AV1Common *cm,
                                                         int32_t optimized_lr) {
    PictureControlSet *pcs    = cm->child_pcs;
    const int32_t      highbd = (frame->hbd_flags & FRAME_BUFFER_HBD_FLAG) ? 1 : 0;
    // The picture's own (upscaled) size: the buffer's crop can be smaller when
    // the padding was set for another picture size.
    if (ryx_aom_realloc_frame_buffer(&cm->rst_frame, plane_width(cm, 0), plane_height(cm, 0), cm->subsampling_x,
                                     cm->subsampling_y, highbd, 32, cm->byte_alignment, NULL, NULL, NULL) != 0) {
        log_message(-1, NULL, "Failed to allocate restoration dst buffer\n");
        // Nothing was filtered: the frame header must say so.
        for (int32_t p = 0; p < 3; ++p) pcs->rst_info[p].frame_restoration_type = RESTORE_NONE;
        return UD_ErrorInsufficientResources;
    }
    // One set of save rows is enough, as stripes are filtered one after another.
    StripeSaveRows rlbs;
    for (int32_t p = 0; p < 3; ++p) {
        RestorationInfo *rsi = &pcs->rst_info[p];
        if (rsi->frame_restoration_type == RESTORE_NONE)
            continue;
        rsi->optimized_lr = optimized_lr;
        RestFilterState s;
        s.cm        = cm;
        s.rsi       = rsi;
        s.rlbs      = &rlbs;
        s.ss_x      = p ? cm->subsampling_x : 0;
        s.ss_y      = p ? cm->subsampling_y : 0;
        s.highbd    = highbd;
        s.bit_depth = (int32_t)cm->bit_depth;
        s.optimized = optimized_lr;
        s.work      = work;
        s.src       = p == 0 ? frame->luma_plane : p == 1 ? frame->cb_plane : frame->cr_plane;
        s.dst = p == 0 ? cm->rst_frame.luma_plane : p == 1 ? cm->rst_frame.cb_plane : cm->rst_frame.cr_plane;
        s.src_stride = p ? frame->chroma_stride : frame->luma_stride;
        s.dst_stride = p ? cm->rst_frame.chroma_stride : cm->rst_frame.luma_stride;
        const PlaneRect pr = plane_rect_of_frame(cm, p > 0);
        // Must come before the walk: at picture edges the filters read up to three samples outside
        // the plane, and no saved rows replace those.
        pad_plane_borders(s.src, pr.right, pr.bottom, s.src_stride, RESTORATION_BORDER, RESTORATION_BORDER, highbd);
        for_each_unit_in_plane(cm, p, frame_tile_start, frame_unit, &s);
        // Copied back only after the whole plane has been filtered, so no unit reads filtered
        // input.
        if (p == 0)
            ryx_aom_copy_frame_plane_y(&cm->rst_frame, frame);
        else if (p == 1)
            ryx_aom_copy_frame_plane_u(&cm->rst_frame, frame);
        else
            ryx_aom_copy_frame_plane_v(&cm->rst_frame, frame);
    }
    RYX_FREE(cm->rst_frame.alloc_buffer);
    // Keeps the recorded size in step with the freed buffer for the next frame's reallocation.
    cm->rst_frame.alloc_size = 0;
    return UD_ErrorNone;
}

// Finds the units whose top-left corner lies in a superblock, as half-open ranges of columns and
// rows. Returns 0 when there are none; on the early returns the outputs are not written, so use
// them only after a nonzero result.
extern "C" int32_t ryx_av1_loop_restoration_corners_in_sb(const AV1Common *cm, int32_t sb_size, int32_t plane,
                                                          int32_t mi_row, int32_t mi_col, int32_t bsize,
                                                          int32_t *rcol0, int32_t *rcol1, int32_t *rrow0,
                                                          int32_t *rrow1, int32_t *tile_tl_idx) {
    const BlockSize sb_bsize = sb_size == 128 ? BLOCK_128X128 : BLOCK_64X64;
    // Blocks smaller than the superblock are turned away, so a unit is reported once per
    // superblock and not again for its partitions.
    if (bsize != sb_bsize)
        return 0;
    const RestorationInfo *rsi = &cm->child_pcs->rst_info[plane];
    if (rsi->frame_restoration_type == RESTORE_NONE)
        return 0;
    const int32_t is_uv = plane > 0;
    const int32_t U     = rsi->restoration_unit_size;
    const int32_t hcount = rsi->horz_units_per_tile, vcount = rsi->vert_units_per_tile;
    // Samples per mi unit in this plane: 4, or 2 along a subsampled axis.
    const int32_t mx = 4 >> (is_uv ? cm->subsampling_x : 0), my = 4 >> (is_uv ? cm->subsampling_y : 0);
    const int32_t bw = Num_4x4_Blocks_Wide[bsize], bh = Num_4x4_Blocks_High[bsize];
    // Positions are rounded up to the next unit corner. With U = 64, mi_col = 16 and a 64-sample
    // block, the range is 1 to 2; with U = 256 it is 1 to 1, so empty. The clamp drops corners of
    // a remainder that was merged into the last unit.
    if (cm->frame_width != cm->superres_upscaled_width) {
        // Units lie on the upscaled picture, so columns are scaled by denominator / 8 first. With
        // a denominator of 16 and U = 64, the luma block at mi_col = 16 covers columns 128 to 256
        // and yields units 2 and 3.
        const int32_t num = mx * cm->superres_scale_denominator, den = U * 8;
        *rcol0 = (mi_col * num + den - 1) / den;
        *rcol1 = ryx_clamp((( mi_col + bw) * num + den - 1) / den, 0, hcount);
    } else {
        *rcol0 = (mi_col * mx + U - 1) / U;
        *rcol1 = ryx_clamp(((mi_col + bw) * mx + U - 1) / U, 0, hcount);
    }
    *rrow0       = (mi_row * my + U - 1) / U;
    *rrow1       = ryx_clamp(((mi_row + bh) * my + U - 1) / U, 0, vcount);
    *tile_tl_idx = 0;
    return *rcol0 < *rcol1 && *rrow0 < *rrow1;
}
