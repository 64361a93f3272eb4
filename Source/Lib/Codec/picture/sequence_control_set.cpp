/*
 * Creates, copies and frees the sequence control set, and derives from the maximum input size the
 * 64x64 block grid and the superblock grid that it owns. The build functions drop the previous
 * grid, allocate a new one, fill it in raster order and store the counts, so they must run again
 * after a size change. Copying relies on those counts as array lengths. The instance pairs a
 * control set with an encode context and a configuration mutex, and owns them.
 */
#include "picture/sequence_control_set.h"

#include <string.h>

#include "base/ryx_object.h"

namespace {

// Rounds up so that a partial block counts: 1080 rows in blocks of 64 make 17.
uint32_t blocks_across(uint32_t size, uint32_t block) { return (size + block - 1) / block; }

// Size of the block at origin after cutting it at the picture's end: at 1080 rows the block
// starting at 1024 keeps 56. origin must not exceed size, because the subtraction is unsigned.
uint8_t clip_to(uint32_t block, uint32_t size, uint32_t origin) {
    return (uint8_t)(size - origin < block ? size - origin : block);
}

void free_resize_lists(FrameResizeEvents *ev) {
    RYX_FREE(ev->start_frame_nums);
    RYX_FREE(ev->resize_kf_denoms);
    RYX_FREE(ev->resize_denoms);
}

/* A fresh copy of `count` elements of src into *dst; a null src stays null. */
template <class T> int32_t copy_list(T **dst, const T *src, size_t count) {
    *dst = NULL;
    if (!src)
        return UD_ErrorNone;
    RYX_MALLOC(*dst, count * sizeof(T));
    memcpy(*dst, src, count * sizeof(T));
    return UD_ErrorNone;
}

} // namespace

// Bounds are inclusive and the result runs from 0 to 6: 165119 gives 0, 165120 gives 1, 2073600
// (1920 x 1080) gives 4, and anything above the last bound gives 6.
extern "C" int32_t input_resolution_class(uint8_t *out, uint32_t n) {
    static const uint32_t upper[] = {165119, 314879, 660479, 1497599, 5460479, 21012479};
    uint8_t               c       = 0;
    while (c < sizeof(upper) / sizeof(upper[0]) && n > upper[c]) ++c;
    *out = c;
    return UD_ErrorNone;
}

extern "C" void fill_b64_geometry(B64Geometry *geom, uint32_t columns, uint32_t rows, uint32_t width, uint32_t height) {
    for (uint16_t i = 0; i < columns * rows; ++i) {
        B64Geometry &g = geom[i];
        g.column       = (uint8_t)(i % columns);
        g.row          = (uint8_t)(i / columns);
        g.x            = (uint16_t)(g.column * 64);
        g.y            = (uint16_t)(g.row * 64);
        g.width        = clip_to(64, width, g.x);
        g.height       = clip_to(64, height, g.y);
        g.is_complete  = g.width == 64 && g.height == 64;
        // True in the first column and row and for blocks cut by the right or bottom side. A
        // complete last column does not count: at width 1920 its x is 1856, which is not above
        // 1920 - 64. The signed casts keep the limit negative for pictures smaller than 64.
        g.is_edge      = g.x < 64 || g.y < 64 || (int32_t)g.x > (int32_t)width - 64 ||
            (int32_t)g.y > (int32_t)height - 64;
        uint32_t j = 0;
        // Writes 85 flags, largest size first and raster order within a size: index 0 is the
        // 64x64, 1 to 4 the 32x32, 5 to 20 the 16x16, 21 to 84 the 8x8 blocks. A block must fit
        // whole: at height 1080 in the row starting at 1024, the upper 32x32 blocks end at 1056
        // and pass, the lower ones end at 1088 and fail.
        for (uint32_t size = 64; size >= 8; size /= 2) {
            for (uint32_t oy = 0; oy < 64; oy += size) {
                for (uint32_t ox = 0; ox < 64; ox += size)
                    g.block_inside[j++] = g.x + ox + size <= width && g.y + oy + size <= height;
            }
        }
    }
}

extern "C" void fill_sb_geometry(SbGeometry *geom, uint32_t columns, uint32_t rows, uint32_t width, uint32_t height,
                                 uint32_t sb_size, const BlockGeometryTable *table, uint32_t block_count) {
    for (uint32_t i = 0; i < columns * rows; ++i) {
        SbGeometry &g = geom[i];
        g.column      = (uint16_t)(i % columns);
        g.row         = (uint16_t)(i / columns);
        g.x           = (uint16_t)(g.column * sb_size);
        g.y           = (uint16_t)(g.row * sb_size);
        g.width       = clip_to(sb_size, width, g.x);
        g.height      = clip_to(sb_size, height, g.y);
        g.is_complete = g.width == sb_size && g.height == sb_size;
        for (uint32_t j = 0; j < block_count; ++j) {
            const BlockGeometry *b  = get_block_geometry(table, j);
            // The halves are tested on the square the block was partitioned from, not on the block
            // itself.
            const BlockGeometry *sq = get_block_geometry(table, b->square_index);
            const bool origin_in    = g.x + b->origin_x < width && g.y + b->origin_y < height;
            // Where the square's right and bottom halves start decides whether
            // the partitions that need them can be coded.
            const bool right_in  = g.x + sq->origin_x + sq->square_size / 2u < width;
            const bool bottom_in = g.y + sq->origin_y + sq->square_size / 2u < height;
            // Unlike the 64x64 grid, a block may reach past the picture. At height 1080 a 128
            // superblock at row 1024 has its lower half starting at 1088, outside: its 128 square
            // and vertical split are refused, while the upper horizontal half is allowed if the
            // right half starts inside.
            g.block_inside[j]    = origin_in && ((right_in && bottom_in) || (b->shape == GEOM_SHAPE_HORZ && right_in) ||
                                              (b->shape == GEOM_SHAPE_VERT && bottom_in));
        }
    }
}

extern "C" int32_t build_b64_geometry(SequenceControlSet *scs) {
    RYX_FREE(scs->b64_geom);
    // fill_b64_geometry steps by a fixed 64, so b64_size must be 64 for the grid and these counts
    // to agree. 1920x1080 gives 30 x 17 = 510 blocks.
    const uint32_t columns = blocks_across(scs->max_input_luma_width, scs->b64_size);
    const uint32_t rows    = blocks_across(scs->max_input_luma_height, scs->b64_size);
    RYX_CALLOC(scs->b64_geom, (size_t)columns * rows, sizeof(B64Geometry));
    fill_b64_geometry(scs->b64_geom, columns, rows, scs->max_input_luma_width, scs->max_input_luma_height);
    scs->pic_width_in_b64  = (uint16_t)columns;
    scs->pic_height_in_b64 = (uint16_t)rows;
    // copy_sequence_control_set takes this as the length of b64_geom, so the two must change
    // together.
    scs->b64_total_count   = (uint16_t)(columns * rows);
    return UD_ErrorNone;
}

extern "C" int32_t sb_geometry_alloc(SequenceControlSet *scs, uint32_t count) {
    RYX_CALLOC(scs->sb_geom, count, sizeof(SbGeometry));
    return UD_ErrorNone;
}

extern "C" int32_t build_sb_geometry(SequenceControlSet *scs) {
    RYX_FREE(scs->sb_geom);
    const uint32_t columns = blocks_across(scs->max_input_luma_width, scs->sb_size);
    const uint32_t rows    = blocks_across(scs->max_input_luma_height, scs->sb_size);
    const int32_t  rc      = sb_geometry_alloc(scs, columns * rows);
    if (rc)
        return rc;
    // Writes max_block_count flags per superblock, so the table and block_inside must both cover
    // that many blocks.
    fill_sb_geometry(scs->sb_geom, columns, rows, scs->max_input_luma_width, scs->max_input_luma_height, scs->sb_size,
                     build_block_geometry_table((int32_t)scs->block_geometry_mode), scs->max_block_count);
    scs->sb_total_count = (uint16_t)(columns * rows);
    return UD_ErrorNone;
}

extern "C" void sequence_control_set_dtor(void *p) {
    SequenceControlSet *scs = (SequenceControlSet *)p;
    if (!scs)
        return;
    // encode_context is left alone: the control set merely borrows it from the instance, which
    // deletes it.
    RYX_FREE(scs->b64_geom);
    RYX_FREE(scs->sb_geom);
    free_resize_lists(&scs->static_config.frame_resz_events);
    // Keeps the count in step with the lists that are now gone.
    scs->static_config.frame_resz_events.event_count = 0;
}

extern "C" int32_t sequence_control_set_ctor(SequenceControlSet *scs, void *init_data) {
    (void)init_data;
    // Set first, so the destructor is in place whatever happens later.
    scs->destructor                                  = sequence_control_set_dtor;
    scs->b64_geom                                    = NULL;
    scs->seq_header.frame_width_bits                 = 16;
    scs->seq_header.frame_height_bits                = 16;
    scs->seq_header.frame_id_numbers_present_flag    = 0;
    scs->seq_header.delta_frame_id_length            = 14;
    scs->seq_header.frame_id_length                  = 15;
    scs->seq_header.enable_dual_filter               = 0;
    scs->seq_header.enable_order_hint                = 1;
    scs->seq_header.enable_ref_frame_mvs             = 1;
    // Order hints therefore wrap at 128.
    scs->seq_header.order_hint_bits                  = 7;
    scs->seq_header.seq_choose_screen_content_tools  = 2;
    scs->seq_header.seq_choose_integer_mv            = 2;
    scs->film_grain_random_seed                      = INITIAL_FILM_GRAIN_RANDOM_SEED;
    return UD_ErrorNone;
}

extern "C" UdErrorType sequence_control_set_creator(void **object, void *init_data) {
    return (UdErrorType)ryx_new_object((SequenceControlSet **)object, sequence_control_set_ctor, init_data);
}

extern "C" int32_t copy_sequence_control_set(SequenceControlSet *dst, const SequenceControlSet *src) {
    // dst's own arrays go before the memcpy overwrites their addresses, or they would leak. src
    // and dst must be different objects, since this would free the source's data.
    RYX_FREE(dst->sb_geom);
    RYX_FREE(dst->b64_geom);
    // The lists are owned: a copy that shared them would free them twice.
    free_resize_lists(&dst->static_config.frame_resz_events);
    memcpy(dst, src, sizeof(*dst));
    // The memcpy brought over src's addresses. They are cleared before the first allocation, so a
    // copy that fails midway holds null or its own memory and can be destroyed without touching
    // src.
    dst->sb_geom                           = NULL;
    dst->b64_geom                          = NULL;
    FrameResizeEvents       *ev            = &dst->static_config.frame_resz_events;
    const FrameResizeEvents *src_ev        = &src->static_config.frame_resz_events;
    ev->start_frame_nums = NULL;
    ev->resize_kf_denoms = NULL;
    ev->resize_denoms    = NULL;
    // Points at dst's embedded table, whose bytes came with the memcpy, so dst does not depend on
    // src staying alive. A null table stays null.
    if (src->static_config.fgs_table)
        dst->static_config.fgs_table = &dst->fgs_table_copy;

    if (src->b64_geom) {
        RYX_MALLOC(dst->b64_geom, (size_t)src->b64_total_count * sizeof(B64Geometry));
        memcpy(dst->b64_geom, src->b64_geom, (size_t)src->b64_total_count * sizeof(B64Geometry));
    }
    if (src->sb_geom) {
        RYX_MALLOC(dst->sb_geom, (size_t)src->sb_total_count * sizeof(SbGeometry));
        memcpy(dst->sb_geom, src->sb_geom, (size_t)src->sb_total_count * sizeof(SbGeometry));
    }
    // The three lists have one entry per event; each may be null on its own. After a failure the
    // remaining ones stay null.
    const size_t n = src_ev->event_count;
    int32_t      rc = copy_list(&ev->start_frame_nums, src_ev->start_frame_nums, n);
    if (!rc)
        rc = copy_list(&ev->resize_kf_denoms, src_ev->resize_kf_denoms, n);
    if (!rc)
        rc = copy_list(&ev->resize_denoms, src_ev->resize_denoms, n);
    return rc;
}

extern "C" void sequence_control_set_instance_dtor(void *p) {
    SequenceControlSetInstance *instance = (SequenceControlSetInstance *)p;
    RYX_DELETE_OBJECT(instance->encode_context);
    // The semaphore lives inside the control set, so it must be destroyed before scs is deleted.
    // scs is null if the constructor stopped early.
    if (instance->scs)
        RYX_DESTROY_SEMAPHORE(instance->scs->ref_list_semaphore);
    RYX_DESTROY_MUTEX(instance->config_mutex);
    RYX_DELETE_OBJECT(instance->scs);
}

extern "C" UdErrorType sequence_control_set_instance_ctor(SequenceControlSetInstance *instance) {
    instance->destructor = sequence_control_set_instance_dtor;
    int32_t rc           = ryx_new_object(&instance->encode_context, encode_context_ctor, (void *)NULL);
    if (!rc)
        rc = ryx_new_object(&instance->scs, sequence_control_set_ctor, (void *)NULL);
    if (rc)
        return (UdErrorType)rc;
    // Linked once both objects exist; the pointer is shared, and ownership stays with the
    // instance.
    instance->scs->encode_context = instance->encode_context;
    RYX_CREATE_MUTEX(instance->config_mutex);
    return UD_ErrorNone;
}
