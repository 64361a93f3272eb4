/*
 * Checks how reference pictures are created, resized and destroyed, for reconstructed references,
 * input-analysis references and TPL references. Tests build an init structure, pass it to a
 * creator, compare sizes, padding and side buffers with values worked out from the picture
 * configuration, and delete the object. The creators are also run under an allocation-failure
 * sweep, where each attempt has to clean up after itself. Further tests look at the cleared
 * one-sample frame around 8-bit pictures and at changing an existing object to a smaller sequence
 * size, where the sequence fields must be set before the resize call.
 */
#include <stdint.h>
#include <string.h>

#include <vector>

#include "support/alloc_failure_sweep.h"
#include "gtest/gtest.h"
#include "support/picture_config_matrix.h"
#include "picture/reference_object.h"
#include "picture/sequence_control_set.h"
#include "base/ryx_object.h"

namespace {

// Fills the creation parameters for one configuration. The motion field and the number of
// restoration units are arguments because tests vary them independently of the picture.
ReferenceObjectInitData reference_init(const PictureConfig &c, bool mfmv, int32_t rest_units) {
    ReferenceObjectInitData init{};
    PictureBufferDescInitData &d = init.reference_picture_desc_init_data;
    d.max_width                  = c.width;
    d.max_height                 = c.height;
    // Every depth above 8 is requested as 10, so a deeper configuration gets the same layout as a
    // 10-bit one.
    d.bit_depth                  = c.bit_depth > 8 ? 10 : 8;
    d.color_format               = 1;
    d.plane_mask                 = PICTURE_BUFFER_DESC_FULL_MASK;
    d.rest_unit_count            = rest_units;
    // One padding value serves all four sides, which is why the tests can expect a luma stride of
    // width plus twice the padding.
    d.left_padding = d.right_padding = d.top_padding = d.bottom_padding = recon_padding(c);
    d.mfmv_enabled               = mfmv;
    d.is_16bit_pipeline          = c.bit_depth > 8;
    // Rounds up so that partial blocks at the right and bottom count: 1920x1080 gives 30 * 17 =
    // 510.
    init.b64_total_count         = ((c.width + 63) / 64) * ((c.height + 63) / 64);
    return init;
}

// Creates a reference and deletes it at the end of the scope. The init structure is taken by value
// because the creator wants a non-const pointer. The result code is kept instead of checked here,
// so a test must assert on rc before it uses obj.
struct RefHolder {
    ReferenceObject *obj = nullptr;
    int32_t          rc;
    explicit RefHolder(ReferenceObjectInitData init) { rc = reference_object_creator((void **)&obj, &init); }
    ~RefHolder() { RYX_DELETE_OBJECT(obj); }
};

class ReferenceObjectMatrixTest : public ::testing::TestWithParam<PictureConfig> {};

TEST_P(ReferenceObjectMatrixTest, CreatesTheReferenceForTheSequence) {
    const PictureConfig &c = GetParam();
    RefHolder            h(reference_init(c, true, 7));
    ASSERT_EQ(h.rc, (int32_t)UD_ErrorNone);
    const ReferenceObject     *obj = h.obj;
    const UdPictureBufferDesc *pic = obj->reference_picture;
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->width, c.width);
    EXPECT_EQ(pic->origin_x, recon_padding(c));
    EXPECT_EQ(pic->stride_y, c.width + 2 * recon_padding(c));
    if (c.bit_depth > 8) {
        EXPECT_EQ(pic->bit_depth, 10);
        EXPECT_NE(pic->plane_2bit_y, nullptr); // split layout
    } else {
        EXPECT_EQ(pic->plane_2bit_y, nullptr);
    }
    EXPECT_EQ(obj->mi_cols, c.width / 4u);
    EXPECT_EQ(obj->mi_rows, c.height / 4u);
    for (uint32_t i = 0; i < NUM_SCALES; ++i) {
        EXPECT_EQ(obj->downscaled_reference_picture[i], nullptr);
        // The picture number starts at UINT64_MAX and not 0, so an empty slot cannot be mistaken
        // for one that holds picture 0.
        EXPECT_EQ(obj->downscaled_picture_number[i], UINT64_MAX);
        EXPECT_NE(obj->resize_mutex[i], nullptr);
    }
    // Three planes of 7 unit records in one block.
    EXPECT_EQ(obj->unit_info->plane[1] - obj->unit_info->plane[0], 7);
    EXPECT_EQ(obj->unit_info->plane[2] - obj->unit_info->plane[0], 14);
    const FilmGrainParams zero_grain{};
    EXPECT_EQ(memcmp(&obj->film_grain_params, &zero_grain, sizeof(zero_grain)), 0);
    // The motion field covers every 8x8 unit and starts cleared.
    const size_t mvs_bytes = (size_t)((c.width / 4 + 1) >> 1) * ((c.height / 4 + 1) >> 1) * 5;
    ASSERT_NE(obj->mvs, nullptr);
    EXPECT_EQ((uintptr_t)obj->mvs % 64, 0u);
    const std::vector<uint8_t> zeros(mvs_bytes, 0);
    EXPECT_EQ(memcmp(obj->mvs, zeros.data(), mvs_bytes), 0);
    // The per-64x64 arrays hold one entry per block.
    const size_t n = ((c.width + 63) / 64) * ((c.height + 63) / 64);
    // Writing the full length is the check here: with ASan an array shorter than n entries is
    // reported at these two calls.
    memset(obj->sb_me_64x64_dist, 0, n * sizeof(uint32_t));
    memset(obj->sb_max_sq_size, 0, n);
}

TEST_P(ReferenceObjectMatrixTest, EveryAllocationFailureIsUndone) {
    const ReferenceObjectInitData init = reference_init(GetParam(), true, 12);
    sweep_allocation_failures([&] {
        // Each attempt works on a fresh copy, so nothing the creator may change in its input
        // carries over to the next failure position.
        ReferenceObjectInitData copy = init;
        ReferenceObject        *obj  = nullptr;
        const int32_t           rc   = reference_object_creator((void **)&obj, &copy);
        // Ties the pointer to the result code: a failed creation must leave obj null, and a
        // successful one must not.
        EXPECT_EQ(obj == nullptr, rc != UD_ErrorNone);
        RYX_DELETE_OBJECT(obj);
        return rc;
    });
}

TEST_P(ReferenceObjectMatrixTest, InputAnalysisReferenceAndItsFailures) {
    const PictureConfig      &c = GetParam();
    PaReferenceObjectInitData init{};
    const uint16_t            pads[3] = {72, 32, 16};
    PictureBufferDescInitData *levels[3] = {&init.full, &init.quarter, &init.sixteenth};
    for (int i = 0; i < 3; ++i) {
        // Each level halves both dimensions, so 1920x1080 is followed by 960x540 and 480x270. The
        // third level is a quarter of the width and of the height, hence a sixteenth of the
        // samples.
        levels[i]->max_width    = (uint16_t)(c.width >> i);
        levels[i]->max_height   = (uint16_t)(c.height >> i);
        levels[i]->bit_depth    = 8;
        levels[i]->color_format = 1;
        levels[i]->plane_mask   = PICTURE_BUFFER_DESC_Y_FLAG;
        levels[i]->left_padding = levels[i]->right_padding = levels[i]->top_padding = levels[i]->bottom_padding =
            pads[i];
    }
    PaReferenceObject *obj = nullptr;
    ASSERT_EQ(pa_reference_object_creator((void **)&obj, &init), UD_ErrorNone);
    EXPECT_EQ(obj->input_padded_picture->width, c.width);
    EXPECT_EQ(obj->quarter_downsampled_picture->width, c.width / 2);
    EXPECT_EQ(obj->sixteenth_downsampled_picture->height, c.height / 4);
    // The plane mask asked for luma only, so no chroma plane may be allocated.
    EXPECT_EQ(obj->input_padded_picture->plane_cb, nullptr);
    for (uint32_t i = 0; i < NUM_SCALES; ++i) {
        EXPECT_EQ(obj->downscaled_input_padded_picture[i], nullptr);
        EXPECT_EQ(obj->downscaled_picture_number[i], UINT64_MAX);
        EXPECT_NE(obj->resize_mutex[i], nullptr);
    }
    RYX_DELETE_OBJECT(obj);
    sweep_allocation_failures([&] {
        PaReferenceObject *p  = nullptr;
        const int32_t      rc = pa_reference_object_creator((void **)&p, &init);
        RYX_DELETE_OBJECT(p);
        return rc;
    });

    // The TPL reference reuses the full-size luma description with the padding changed to 32, the
    // value its origin is compared with below.
    PictureBufferDescInitData tpl = init.full;
    tpl.left_padding = tpl.right_padding = tpl.top_padding = tpl.bottom_padding = 32;
    sweep_allocation_failures([&] {
        TplReferenceObject *t  = nullptr;
        const int32_t       rc = tpl_reference_creator((void **)&t, &tpl);
        // The object may be read only after success; with an allocation failure there is no
        // picture to look at.
        if (!rc) {
            EXPECT_EQ(t->ref_picture_ptr->origin_x, 32);
            EXPECT_EQ(t->ref_picture_ptr->width, c.width);
        }
        RYX_DELETE_OBJECT(t);
        return rc;
    });
}

// The configuration name becomes the test name suffix, so names in the table must be unique and
// made of characters GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(PictureConfigs, ReferenceObjectMatrixTest, ::testing::ValuesIn(kPictureConfigs),
                         [](const ::testing::TestParamInfo<PictureConfig> &i) { return std::string(i.param.name); });

// Without the motion field request mvs stays null. The rest fills whole planes with 0x55, clears
// the border and then looks at each byte, padding included, so a clear that is too wide shows up
// as well as one that is too narrow.
TEST(ReferenceObjectTest, EightBitReferenceHasAZeroFrameAroundItsPicture) {
    const PictureConfig c{"small", 40, 24, 8, 64, false, false, 8};
    RefHolder           h(reference_init(c, false, 1));
    ASSERT_EQ(h.rc, (int32_t)UD_ErrorNone);
    EXPECT_EQ(h.obj->mvs, nullptr);
    UdPictureBufferDesc *pic = h.obj->reference_picture;
    // Refill every sample, then check that exactly the one-sample frame is cleared.
    memset(pic->plane_y, 0x55, pic->luma_size);
    memset(pic->plane_cb, 0x55, pic->chroma_size);
    memset(pic->plane_cr, 0x55, pic->chroma_size);
    zero_picture_border(h.obj);
    struct Plane {
        const uint8_t *p;
        // The row count comes from the plane size divided by the stride, so the scan covers the
        // padding above and below the picture.
        int            stride, w, h, ox, oy, rows;
    } planes[3] = {
        {pic->plane_y, pic->stride_y, 40, 24, pic->origin_x, pic->origin_y, (int)(pic->luma_size / pic->stride_y)},
        {pic->plane_cb, pic->stride_cb, 20, 12, pic->origin_x / 2, pic->origin_y / 2,
         (int)(pic->chroma_size / pic->stride_cb)},
        {pic->plane_cr, pic->stride_cr, 20, 12, pic->origin_x / 2, pic->origin_y / 2,
         (int)(pic->chroma_size / pic->stride_cr)},
    };
    for (const Plane &pl : planes) {
        for (int r = 0; r < pl.rows; ++r) {
            for (int x = 0; x < pl.stride; ++x) {
                // Moves the coordinates to the picture's top-left sample, which makes the frame
                // row -1, row h, column -1 and column w.
                const int  pr       = r - pl.oy, px = x - pl.ox;
                const bool in_frame = pr >= -1 && pr <= pl.h && px >= -1 && px <= pl.w;
                const bool inside   = pr >= 0 && pr < pl.h && px >= 0 && px < pl.w;
                // For the 40x24 luma plane, row -1 column 5 and row 24 column 40 must be 0, while
                // row 0 column 0 and row -2 column 5 must still be 0x55.
                ASSERT_EQ(pl.p[r * pl.stride + x], in_frame && !inside ? 0 : 0x55) << "row " << pr << " col " << px;
            }
        }
    }
}

TEST(ReferenceObjectTest, MotionFieldOf1080pReference) {
    const PictureConfig c{"1080p", 1920, 1080, 8, 64, false, false, 8};
    RefHolder           h(reference_init(c, true, 1));
    ASSERT_EQ(h.rc, (int32_t)UD_ErrorNone);
    // 240 x 135 records of 5 bytes; ASan reports a shorter buffer.
    memset(h.obj->mvs, 0xFF, 162000);
    EXPECT_EQ(h.obj->mi_cols, 480u);
    EXPECT_EQ(h.obj->mi_rows, 270u);
}

} // namespace

namespace {

// Shrinks existing 1280x720 objects to the size held in the sequence structure. That structure is
// shared by all the blocks below, and its width is lowered from 640 to 320 partway through, so the
// later expectations depend on this order.
TEST(ReferenceObjectTest, ResizedForASmallerSequencePicture) {
    const PictureConfig c{"720p", 1280, 720, 8, 64, false, false, 8};
    SequenceControlSet  scs{};
    scs.max_input_luma_width  = 640;
    scs.max_input_luma_height = 360;
    scs.encoder_bit_depth     = 8;
    scs.encoder_color_format  = 1;
    scs.sb_size               = 64;
    scs.b64_size              = 64;
    scs.left_padding = scs.right_padding = scs.top_padding = 72;
    scs.bottom_padding                                     = 72;
    for (uint32_t depth : {8u, 10u}) {
        PictureConfig cfg = c;
        cfg.bit_depth     = depth;
        scs.encoder_bit_depth = depth;
        RefHolder h(reference_init(cfg, false, 1));
        ASSERT_EQ(h.rc, (int32_t)UD_ErrorNone);
        UdPictureBufferDesc *pic = h.obj->reference_picture;
        memset(pic->plane_y, 0x55, pic->luma_size);
        ASSERT_EQ(reference_object_set_size(h.obj, &scs), 0);
        EXPECT_EQ(pic->width, 640);
        EXPECT_EQ(pic->height, 360);
        // The origin is 96 although the sequence's own padding fields say 72: the reference takes
        // its border from the superblock size plus 32.
        EXPECT_EQ(pic->origin_x, 64 + 32);
        EXPECT_EQ(pic->stride_y, 640 + 2 * (64 + 32));
        EXPECT_EQ(h.obj->mi_cols, 160u);
        EXPECT_EQ(h.obj->mi_rows, 90u);
        // The 8-bit picture gets its zero frame at the new size.
        const uint8_t *below_right = pic->plane_y + (size_t)(pic->origin_y + 360) * pic->stride_y + pic->origin_x + 640;
        EXPECT_EQ(*below_right, depth == 8 ? 0 : 0x55);
        // One sample further right lies outside the frame and keeps the fill value at both depths.
        EXPECT_EQ(below_right[1], 0x55);
    }
    RefHolder h(reference_init(c, false, 1));
    // From here on the sequence is 320x360, so the mode-info width becomes 320 / 4 = 80 while the
    // picture itself must stay at 1280.
    scs.max_input_luma_width = 320;
    set_reference_mi_size(h.obj, &scs);
    EXPECT_EQ(h.obj->mi_cols, 80u);
    EXPECT_EQ(h.obj->reference_picture->width, 1280); // only the mode-info size

    PaReferenceObjectInitData pa_init{};
    PictureBufferDescInitData *levels[3] = {&pa_init.full, &pa_init.quarter, &pa_init.sixteenth};
    // The levels get paddings of 72, 64 >> 1 = 32 and 64 >> 2 = 16, the origins that must still
    // hold after the resize.
    for (int i = 0; i < 3; ++i) {
        *levels[i] = picture_desc_init((uint16_t)(1280 >> i), (uint16_t)(720 >> i), 8, 1, PICTURE_BUFFER_DESC_Y_FLAG,
                                       (uint16_t)(i ? 64 >> i : 72), false);
    }
    PaReferenceObject *pa = nullptr;
    ASSERT_EQ(pa_reference_object_creator((void **)&pa, &pa_init), UD_ErrorNone);
    ASSERT_EQ(pa_reference_set_size(pa, &scs), 0);
    EXPECT_EQ(pa->input_padded_picture->width, 320);
    EXPECT_EQ(pa->input_padded_picture->origin_x, 72);
    EXPECT_EQ(pa->quarter_downsampled_picture->width, 160);
    EXPECT_EQ(pa->quarter_downsampled_picture->origin_x, 32);
    EXPECT_EQ(pa->sixteenth_downsampled_picture->height, 90);
    EXPECT_EQ(pa->sixteenth_downsampled_picture->origin_y, 16);
    RYX_DELETE_OBJECT(pa);

    TplReferenceObject *tpl = nullptr;
    ASSERT_EQ(tpl_reference_creator((void **)&tpl, &pa_init.full), UD_ErrorNone);
    ASSERT_EQ(tpl_reference_set_size(tpl, &scs), 0);
    EXPECT_EQ(tpl->ref_picture_ptr->width, 320);
    // The object was created with the 72-sample padding of the full level, so an origin of 32
    // shows that the resize sets the TPL padding itself.
    EXPECT_EQ(tpl->ref_picture_ptr->origin_x, 32);
    RYX_DELETE_OBJECT(tpl);
}

} // namespace
