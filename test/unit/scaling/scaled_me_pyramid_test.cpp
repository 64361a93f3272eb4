/*
 * The scaled motion-search slots: hierarchical motion search reads a slot's
 * quarter and sixteenth pictures beside its full one, so whenever the full
 * picture is filled (a picture's own scaled source, or a reference rescaled
 * to a picture's size) both must be its decimations, padded, also when the
 * slot is refilled for the next picture of a reused object. Slot pictures
 * are made without clearing: a decimation left out is read as whatever the
 * heap held, so the motion search (and the stream) changed from run to run.
 */
#include <stdint.h>
#include <string.h>

#include <vector>

#include "gtest/gtest.h"
#include "picture/pcs.h"
#include "picture/reference_object.h"
#include "base/ryx_object.h"
#include "scaling/scaled_pictures.h"
#include "picture/sequence_control_set.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"

namespace {

int rnd(int n) { return ryx_test_rand() % n; }

uint8_t at(const UdPictureBufferDesc *p, int32_t x, int32_t y) {
    return p->plane_y[(ptrdiff_t)(p->origin_y + y) * p->stride_y + p->origin_x + x];
}

// The 2x2 average below (x, y) of the next larger picture.
std::vector<uint8_t> halved(const std::vector<uint8_t> &in, int32_t w, int32_t h) {
    std::vector<uint8_t> out((size_t)(w / 2) * (h / 2));
    for (int32_t y = 0; y < h / 2; ++y)
        for (int32_t x = 0; x < w / 2; ++x) {
            const int32_t s = in[(size_t)(2 * y) * w + 2 * x] + in[(size_t)(2 * y) * w + 2 * x + 1] +
                in[(size_t)(2 * y + 1) * w + 2 * x] + in[(size_t)(2 * y + 1) * w + 2 * x + 1];
            out[(size_t)y * (w / 2) + x] = (uint8_t)((s + 2) >> 2);
        }
    return out;
}

std::vector<uint8_t> samples(const UdPictureBufferDesc *p, int32_t w, int32_t h) {
    std::vector<uint8_t> v((size_t)w * h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) v[(size_t)y * w + x] = at(p, x, y);
    return v;
}

// Every sample of the picture area and the first padding column and row on
// each side (the padding repeats the edge).
::testing::AssertionResult holds(const UdPictureBufferDesc *p, const std::vector<uint8_t> &want, int32_t w,
                                 int32_t h, const char *what) {
    if (!p)
        return ::testing::AssertionFailure() << what << " missing";
    for (int32_t y = -1; y <= h; ++y)
        for (int32_t x = -1; x <= w; ++x) {
            const int32_t cx = x < 0 ? 0 : x >= w ? w - 1 : x, cy = y < 0 ? 0 : y >= h ? h - 1 : y;
            if (at(p, x, y) != want[(size_t)cy * w + cx])
                return ::testing::AssertionFailure() << what << " (" << x << ", " << y << "): " << (int)at(p, x, y)
                                                     << ", the decimation gives " << (int)want[(size_t)cy * w + cx];
        }
    return ::testing::AssertionSuccess();
}

struct PyramidCase {
    const char *name;
    bool        own; /* the picture's own source (else a reference rescaled to the picture) */
    uint16_t    width, height; /* the coded size */
    uint8_t     superres_denom, resize_denom;
};

void PrintTo(const PyramidCase &c, std::ostream *os) { *os << c.name; }

class ScaledMotionSearchPyramid : public ::testing::TestWithParam<PyramidCase> {
  protected:
    static void SetUpTestSuite() { setup_dispatch_c_only(); }
};

TEST_P(ScaledMotionSearchPyramid, QuarterAndSixteenthAreDecimationsOfTheScaledPicture) {
    const PyramidCase &c = GetParam();
    ryx_test_srand(41);
    PaReferenceObjectInitData init{};
    init.full      = picture_desc_init(64, 48, 8, 1, PICTURE_BUFFER_DESC_Y_FLAG, 16, false);
    init.quarter   = picture_desc_init(32, 24, 8, 1, PICTURE_BUFFER_DESC_Y_FLAG, 8, false);
    init.sixteenth = picture_desc_init(16, 12, 8, 1, PICTURE_BUFFER_DESC_Y_FLAG, 4, false);
    PaReferenceObject *obj = nullptr;
    ASSERT_EQ(pa_reference_object_creator((void **)&obj, &init), UD_ErrorNone);
    for (size_t k = 0; k < obj->input_padded_picture->luma_size; ++k)
        obj->input_padded_picture->plane_y[k] = (uint8_t)rnd(256);
    ObjectWrapper wrapper{};
    wrapper.payload = obj;
    SequenceControlSet scs{};
    scs.subsampling_x = scs.subsampling_y = 1;
    // The picture's own scaled source, padded as the input is.
    PictureBufferDescInitData src_init = picture_desc_init(c.width, c.height, 8, 1, PICTURE_BUFFER_DESC_Y_FLAG, 16, false);
    UdPictureBufferDesc      *source   = nullptr;
    ASSERT_EQ(ryx_new_object(&source, picture_buffer_desc_ctor, &src_init), UD_ErrorNone);
    for (size_t k = 0; k < source->luma_size; ++k) source->plane_y[k] = (uint8_t)rnd(256);
    PictureParentControlSet ppcs{};
    ppcs.scs                          = &scs;
    ppcs.frame_width                  = c.width;
    ppcs.frame_height                 = c.height;
    ppcs.superres_denom               = c.superres_denom;
    ppcs.resize_denom                 = c.resize_denom;
    ppcs.current_source_picture       = source;
    ppcs.pa_reference_picture_wrapper = &wrapper;
    ppcs.ref_list0_count              = 1;
    ppcs.ref_pa_pic_ptr_array[0][0]   = &wrapper;
    const int32_t slot                = scaled_slot_index(c.superres_denom, c.resize_denom);
    const int32_t w = c.width, h = c.height;
    for (uint64_t number : {3u, 4u}) {
        SCOPED_TRACE("picture " + std::to_string(number));
        ppcs.picture_number             = number;
        ppcs.ref_pic_number_array[0][0] = number;
        const FrameScaleParams params{c.width, c.height, c.superres_denom};
        if (c.own)
            store_scaled_pa_reference(&ppcs, &params);
        else
            prepare_scaled_me_references(&scs, &ppcs, source);
        const UdPictureBufferDesc *full = obj->downscaled_input_padded_picture[slot];
        ASSERT_NE(full, nullptr);
        ASSERT_EQ(obj->downscaled_picture_number[slot], number);
        const std::vector<uint8_t> quarter   = halved(samples(full, w, h), w, h);
        const std::vector<uint8_t> sixteenth = halved(quarter, w / 2, h / 2);
        EXPECT_TRUE(holds(obj->downscaled_quarter_picture[slot], quarter, w / 2, h / 2, "quarter"));
        EXPECT_TRUE(holds(obj->downscaled_sixteenth_picture[slot], sixteenth, w / 4, h / 4, "sixteenth"));
        // Left as a picture of another content would leave them: the
        // reused object's next picture must decimate again.
        UdPictureBufferDesc *q = obj->downscaled_quarter_picture[slot], *s = obj->downscaled_sixteenth_picture[slot];
        memset(q->plane_y, 0xA5, q->luma_size);
        memset(s->plane_y, 0x5A, s->luma_size);
        for (size_t k = 0; k < obj->input_padded_picture->luma_size; ++k)
            obj->input_padded_picture->plane_y[k] = (uint8_t)rnd(256);
        for (size_t k = 0; k < source->luma_size; ++k) source->plane_y[k] = (uint8_t)rnd(256);
    }
    RYX_DELETE_OBJECT(source);
    RYX_DELETE_OBJECT(obj);
}

const PyramidCase kCases[] = {
    {"OwnSourceHalfSize", true, 32, 24, 16, 16},
    {"OwnSourceOddSize", true, 43, 37, 12, 12},
    {"OwnSourceSuperresOnly", true, 40, 48, 13, 8},
    {"ReferenceHalfSize", false, 32, 24, 16, 16},
    {"ReferenceOddSize", false, 43, 37, 8, 12},
    {"ReferenceSuperresOnly", false, 40, 48, 13, 8},
};

INSTANTIATE_TEST_SUITE_P(Scaled, ScaledMotionSearchPyramid, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PyramidCase> &i) { return std::string(i.param.name); });

} // namespace
