/*
 * Sizes and allocates the loop-restoration storage of a picture: one array of unit records per
 * plane and two buffers of saved rows around the stripe borders. Counts follow from the plane size
 * and the unit size already stored in each RestorationInfo, so that size must be set, and not
 * zero, before either allocator runs. Old buffers are released before new ones are requested,
 * which lets a picture be set up again for another size.
 */
#include "restoration.h"

#include "av1_common.h"
#include "pcs.h"
#include "ryx_object.h"

namespace {

// Odd sizes round up: 101 luma columns give 51 subsampled chroma columns.
int32_t plane_width(const AV1Common *cm, int32_t is_chroma) {
    const int32_t ss = is_chroma ? cm->subsampling_x : 0;
    return (cm->superres_upscaled_width + ss) >> ss;
}

int32_t plane_height(const AV1Common *cm, int32_t is_chroma) {
    const int32_t ss = is_chroma ? cm->subsampling_y : 0;
    return (cm->frame_height + ss) >> ss;
}

} // namespace

extern "C" int32_t count_restoration_units(int32_t unit_size, int32_t extent) {
    // Rounds to nearest, so a remainder under half a unit joins the last unit: with size 64,
    // extent 95 gives 1 and 96 gives 2.
    const int32_t count = (extent + (unit_size >> 1)) / unit_size;
    return count > 1 ? count : 1;
}

extern "C" int32_t ryx_av1_alloc_restoration_struct(const AV1Common *cm, RestorationInfo *rsi, int32_t is_chroma) {
    const int32_t size       = rsi->restoration_unit_size;
    rsi->horz_units_per_tile = count_restoration_units(size, plane_width(cm, is_chroma));
    rsi->vert_units_per_tile = count_restoration_units(size, plane_height(cm, is_chroma));
    rsi->units_per_tile      = rsi->horz_units_per_tile * rsi->vert_units_per_tile;
    RYX_FREE(rsi->unit_info);
    RYX_MALLOC(rsi->unit_info, (size_t)rsi->units_per_tile * sizeof(*rsi->unit_info));
    return UD_ErrorNone;
}

extern "C" int32_t ryx_av1_alloc_restoration_buffers(PictureControlSet *pcs, const AV1Common *cm) {
    int32_t rc = UD_ErrorNone;
    for (int32_t p = 0; p < 3; ++p) {
        rc = ryx_av1_alloc_restoration_struct(cm, &pcs->rst_info[p], p > 0);
        if (rc)
            return rc;
    }
    // The offset is added before rounding up: 270 mi rows are 1080 luma rows, and (1080 + 8 + 63)
    // / 64 = 17.
    const int32_t stripes  = (cm->mi_rows * 4 + RESTORATION_STRIPE_OFFSET + RESTORATION_STRIPE_HEIGHT - 1) /
        RESTORATION_STRIPE_HEIGHT;
    pcs->rest_stripe_count = stripes;
    for (int32_t p = 0; p < 3; ++p) {
        StripeBoundaryBuffers *b = &pcs->rst_info[p].boundaries;
        // Two widened rows per stripe, always with room for 16-bit samples.
        const int32_t stride = (plane_width(cm, p > 0) + 2 * RESTORATION_EXTRA_HORZ + 31) & ~31;
        // Luma width 1920 gives stride 1952; 17 stripes of two rows at two bytes a sample take
        // 132736 bytes.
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
