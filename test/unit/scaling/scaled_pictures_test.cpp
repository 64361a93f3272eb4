/*
 * Scaled pictures: rescaling in each sample form (the split 10-bit form must
 * equal the 16-bit rescale, then split), the planes a rescale covers, the
 * padding, allocation failures, and the per-reference slot caches, filled
 * once per reference picture and scale also when pictures ask at once.
 */
#include <stdint.h>
#include <string.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/alloc_failure_sweep.h"
#include "gtest/gtest.h"
#include "picture/pcs.h"
#include "picture/reference_object.h"
#include "scaling/resize.h"
#include "base/ryx_object.h"
#include "base/test_seams.h"
#include "scaling/scaled_pictures.h"
#include "picture/sequence_control_set.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"

namespace {

// Builds random pictures in three sample forms (8-bit, packed 16-bit, and 8-bit planes with
// separate 2-bit planes), rescales them and compares the result with a direct call of the C resize
// kernel or with another form. The sample helpers hide the form, so one loop can fill or compare
// whole buffers, padding included. The slot tests share a reference object whose slots are chosen
// by the two scale denominators and tagged with a picture number. They fill a slot, damage a
// sample on purpose and ask again: surviving damage proves that the slot was reused, and vanished
// damage that it was refilled.
int rnd(int n) { return ryx_test_rand() % n; }

// Lets a smart pointer own a picture made by the library's object allocator. Raw pointers returned
// through out parameters are wrapped as soon as the call has been checked, so a later failed
// assertion that leaves the test still releases them.
struct PictureDeleter {
    void operator()(UdPictureBufferDesc *p) const {
        if (p)
            RYX_DELETE_OBJECT(p);
    }
};
using Picture = std::unique_ptr<UdPictureBufferDesc, PictureDeleter>;

// The mask has one bit per plane, so the default 7 makes all three, and pad is the luma border on
// each side. With a depth of 10, split selects separate 8-bit and 2-bit planes; without it the
// picture is packed into 16-bit samples.
Picture make_picture(uint16_t w, uint16_t h, int32_t bd, bool split, uint16_t pad, uint32_t mask = 7) {
    PictureBufferDescInitData init = picture_desc_init(w, h, bd, 1, mask, pad, false);
    init.split_mode                = split;
    UdPictureBufferDesc *p         = nullptr;
    EXPECT_EQ(ryx_new_object(&p, picture_buffer_desc_ctor, &init), UD_ErrorNone);
    return Picture(p);
}

// For a packed picture the returned pointer addresses 16-bit samples, so the caller must cast it
// before indexing.
uint8_t *plane(const UdPictureBufferDesc *p, int i) { return i == 0 ? p->plane_y : i == 1 ? p->plane_cb : p->plane_cr; }
uint8_t *plane2(const UdPictureBufferDesc *p, int i) {
    return i == 0 ? p->plane_2bit_y : i == 1 ? p->plane_2bit_cb : p->plane_2bit_cr;
}
// This is a count of samples over the whole buffer, padding included. It equals the byte count
// only where a sample takes one byte, which is why the memset in the plane coverage test may use
// it for 8-bit pictures.
size_t plane_samples(const UdPictureBufferDesc *p, int i) { return i ? p->chroma_size : p->luma_size; }

// Sample i of a plane's whole buffer, whatever the form.
int sample(const UdPictureBufferDesc *p, int i, size_t k) {
    // The packed flag has to be tested before the depth: a packed picture is also deeper than 8
    // bits, and would otherwise be read through 2-bit planes.
    if (p->packed_flag)
        return ((const uint16_t *)plane(p, i))[k];
    // The 2-bit plane here holds one sample per byte, in its top two bits. Bytes 169 and 64 give
    // (169 << 2) | (64 >> 6) = 677.
    if (p->bit_depth > 8)
        return (plane(p, i)[k] << 2) | (plane2(p, i)[k] >> 6);
    return plane(p, i)[k];
}
// The inverse of sample(), with the same order of tests. In the split form 677 is stored as 677 >>
// 2 = 169 and (677 & 3) << 6 = 64.
void set_sample(UdPictureBufferDesc *p, int i, size_t k, int v) {
    if (p->packed_flag)
        ((uint16_t *)plane(p, i))[k] = (uint16_t)v;
    else if (p->bit_depth > 8)
        plane(p, i)[k] = (uint8_t)(v >> 2), plane2(p, i)[k] = (uint8_t)((v & 3) << 6);
    else
        plane(p, i)[k] = (uint8_t)v;
}

class ScaledPicturesTest : public ::testing::Test {
  protected:
    // The expected values come from the C resize kernel, so the dispatch table is set to the C
    // functions before the first test of the suite runs.
    static void SetUpTestSuite() { setup_dispatch_c_only(); }
};

// Sample k of a split plane whose 2-bit plane is compressed: four samples
// per byte, the leftmost in bits 7..6, stride / 4 bytes per row.
int compressed_sample(const UdPictureBufferDesc *p, int i, size_t k) {
    const int    stride = i ? p->stride_cb : p->stride_y;
    // The index k counts samples in the 8-bit plane and is turned into a row and column, because
    // the 2-bit rows are four times shorter. With a stride of 96, k = 101 is row 1, column 5: byte
    // 1 * 24 + 1 = 25, shifted by 6 - 2 * 1 = 4. The stride must be a multiple of 4, or stride / 4
    // would cut off the end of each row.
    const size_t r = k / stride, c = k % stride;
    const int    low = (plane2(p, i)[r * (stride / 4) + c / 4] >> (6 - 2 * (c % 4))) & 3;
    return (plane(p, i)[k] << 2) | low;
}
void set_compressed_sample(UdPictureBufferDesc *p, int i, size_t k, int v) {
    const int    stride = i ? p->stride_cb : p->stride_y;
    const size_t r = k / stride, c = k % stride;
    // Four neighbouring samples share this byte, so the write clears and sets two bits and keeps
    // the other six. Filling a plane sample by sample therefore works in any order.
    uint8_t     &b = plane2(p, i)[r * (stride / 4) + c / 4];
    const int    shift = 6 - 2 * (int)(c % 4);
    plane(p, i)[k] = (uint8_t)(v >> 2);
    b              = (uint8_t)((b & ~(3 << shift)) | ((v & 3) << shift));
}

TEST_F(ScaledPicturesTest, SplitRescaleEqualsSixteenBitRescaleThenSplit) {
    ryx_test_srand(121);
    // The sizes cover scaling in both directions, in width alone (48 rows stay 48), and down to an
    // odd width and height.
    const struct {
        uint16_t w, h, w2, h2;
    } sizes[] = {{64, 48, 40, 30}, {64, 48, 36, 48}, {50, 34, 33, 17}};
    for (const auto &s : sizes)
        for (uint8_t compressed = 0; compressed < 2; ++compressed) {
            // Both pictures get the same 10-bit values, one in each form, so a difference after
            // rescaling can only come from how the split form is handled.
            Picture split = make_picture(s.w, s.h, 10, true, 16), packed = make_picture(s.w, s.h, 10, false, 16);
            ASSERT_TRUE(split->plane_2bit_y && packed->packed_flag);
            for (int i = 0; i < 3; ++i)
                for (size_t k = 0; k < plane_samples(split.get(), i); ++k) {
                    const int v = rnd(1024);
                    if (compressed)
                        set_compressed_sample(split.get(), i, k, v);
                    else
                        set_sample(split.get(), i, k, v);
                    set_sample(packed.get(), i, k, v);
                }
            UdPictureBufferDesc *d_split = nullptr, *d_packed = nullptr;
            ASSERT_EQ(ryx_aom_alloc_scaled_picture(&d_split, split.get(), s.w2, s.h2), UD_ErrorNone);
            ASSERT_EQ(ryx_aom_alloc_scaled_picture(&d_packed, packed.get(), s.w2, s.h2), UD_ErrorNone);
            Picture ds(d_split), dp(d_packed);
            // The allocated picture must take over the form of its source; the comparison below
            // reads each result in that form.
            EXPECT_TRUE(ds->plane_2bit_y && !ds->packed_flag && dp->packed_flag);
            // The compressed flag describes the source's 2-bit planes and also the layout written
            // to the destination, so the result is read back with the matching helper. The packed
            // call below differs in passing 1 as its seventh argument, and 0 for compressed.
            ASSERT_EQ(ryx_aom_scale_source_and_references(split.get(), ds.get(), 10, 3, 1, 1, 0, 7, compressed),
                      UD_ErrorNone);
            ASSERT_EQ(ryx_aom_scale_source_and_references(packed.get(), dp.get(), 10, 3, 1, 1, 1, 7, 0), UD_ErrorNone);
            // Whole buffers, padding included: the split form is padded before it is split.
            // (The split picture's stride may be longer: compressed rows need a multiple of 4.)
            for (int i = 0; i < 3; ++i) {
                // The two results may have different strides, so the same position has two
                // indices: r * ss + c in the split picture and r * ps + c in the packed one.
                // Comparing equal buffer offsets would drift apart from the second row on.
                const int ps = i ? dp->stride_cb : dp->stride_y, ss = i ? ds->stride_cb : ds->stride_y;
                EXPECT_EQ(ss % 4, 0);
                // Rows and columns are counted from the packed picture, which has the shorter
                // stride where the two differ; extra columns of the split picture are not
                // compared.
                for (size_t r = 0; r < plane_samples(dp.get(), i) / ps; ++r)
                    for (int c = 0; c < ps; ++c) {
                        const size_t k = r * ss + c;
                        ASSERT_EQ(compressed ? compressed_sample(ds.get(), i, k) : sample(ds.get(), i, k),
                                  sample(dp.get(), i, r * ps + c))
                            << s.w << "x" << s.h << " -> " << s.w2 << "x" << s.h2 << " plane " << i << " (" << r
                            << ", " << c << ")" << (compressed ? " compressed" : "");
                    }
            }
        }
}

// Planes 0 .. max(n, 1) - 1 of the mask, and nothing else; every covered
// plane holds the kernel's rescale and edge-replicated padding.
TEST_F(ScaledPicturesTest, RescaleCoversTheCountedPlanesAndPadsThem) {
    ryx_test_srand(1211);
    // Bit i of the mask stands for plane i, and a plane must pass both the count and the mask. A
    // count of 0 still covers luma, {3, 6} leaves luma out, and {2, 7} stops after the first
    // chroma plane.
    const struct {
        int      n;
        uint32_t mask;
        bool     covered[3];
    } cases[] = {{0, 7, {1, 0, 0}}, {1, 7, {1, 0, 0}}, {3, 7, {1, 1, 1}}, {3, 6, {0, 1, 1}}, {3, 1, {1, 0, 0}},
                 {2, 7, {1, 1, 0}}};
    for (const auto &c : cases) {
        Picture src = make_picture(48, 32, 8, false, 8);
        for (int i = 0; i < 3; ++i)
            for (size_t k = 0; k < plane_samples(src.get(), i); ++k) plane(src.get(), i)[k] = (uint8_t)rnd(256);
        UdPictureBufferDesc *d = nullptr;
        ASSERT_EQ(ryx_aom_alloc_scaled_picture(&d, src.get(), 30, 20), UD_ErrorNone);
        Picture dst(d);
        // The fill value marks the destination as untouched: a plane that is not covered must
        // still hold 0xA5 in every byte, its padding included.
        for (int i = 0; i < 3; ++i) memset(plane(dst.get(), i), 0xA5, plane_samples(dst.get(), i));
        ASSERT_EQ(ryx_aom_scale_source_and_references(src.get(), dst.get(), 8, c.n, 1, 1, 0, c.mask, 0),
                  UD_ErrorNone);
        for (int i = 0; i < 3; ++i) {
            const int sub = i ? 1 : 0;
            const int ss = i ? src->stride_cb : src->stride_y, ds = i ? dst->stride_cb : dst->stride_y;
            // Sizes and padding are halved for chroma: plane 1 goes from 24x16 to 15x10 with a
            // border of 4, luma from 48x32 to 30x20 with a border of 8.
            const int sw = 48 >> sub, sh = 32 >> sub, dw = 30 >> sub, dh = 20 >> sub, pad = 8 >> sub;
            if (!c.covered[i]) {
                for (size_t k = 0; k < plane_samples(dst.get(), i); ++k)
                    ASSERT_EQ(plane(dst.get(), i)[k], 0xA5) << "plane " << i << " n " << c.n << " mask " << c.mask;
                continue;
            }
            std::vector<uint8_t> want((size_t)dw * dh);
            // The source pointer skips the top and left border, so the kernel sees only picture
            // samples. It takes the height before the width, and the result is stored without
            // padding (its stride is dw).
            ASSERT_EQ(ryx_av1_resize_plane_c(plane(src.get(), i) + pad * ss + pad, sh, sw, ss, want.data(), dh, dw, dw),
                      UD_ErrorNone);
            const uint8_t *out = plane(dst.get(), i);
            const int      rows = (int)(plane_samples(dst.get(), i) / ds);
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < ds; ++x) {
                    // Clamping maps a padding position to the nearest picture sample. In luma, x =
                    // 3 gives -5 and so column 0, and x = 41 gives 33 and so column 29, the last
                    // one.
                    const int cy = std::min(std::max(y - pad, 0), dh - 1), cx = std::min(std::max(x - pad, 0), dw - 1);
                    if (y >= pad + dh + pad || x >= pad + dw + pad)
                        continue; // alignment slack beyond the padding
                    ASSERT_EQ(out[(size_t)y * ds + x], want[(size_t)cy * dw + cx])
                        << "plane " << i << " (" << y << ", " << x << ") n " << c.n << " mask " << c.mask;
                }
        }
    }
}

// Each lambda releases what it obtained and returns the error code, so it can be run again with
// another allocation failing.
TEST_F(ScaledPicturesTest, AllocationFailuresReportAndLeakNothing) {
    Picture split = make_picture(64, 48, 10, true, 16), eight = make_picture(64, 48, 8, false, 16);
    sweep_allocation_failures([&] {
        UdPictureBufferDesc *d = nullptr;
        const UdErrorType    rc = ryx_aom_alloc_scaled_picture(&d, split.get(), 40, 30);
        if (rc != UD_ErrorNone)
            EXPECT_EQ(d, nullptr);
        // The release runs on success and on failure alike; after a failure it is handed a pointer
        // that the check above expects to be null.
        ryx_aom_free_scaled_picture(&d);
        return (int32_t)rc;
    });
    // Three pictures are allocated by one call, so a failure may come after some of them exist.
    // All three pointers are released whatever the return code.
    sweep_allocation_failures([&] {
        UdPictureBufferDesc *full = nullptr, *quarter = nullptr, *sixteenth = nullptr;
        const UdErrorType    rc = alloc_scaled_pa_pictures(&full, &quarter, &sixteenth, eight.get(), 40, 30);
        ryx_aom_free_scaled_picture(&full), ryx_aom_free_scaled_picture(&quarter);
        ryx_aom_free_scaled_picture(&sixteenth);
        return (int32_t)rc;
    });
    // The destination is allocated outside the sweep, so the failures hit only the working buffers
    // of the rescale itself.
    UdPictureBufferDesc *d = nullptr;
    ASSERT_EQ(ryx_aom_alloc_scaled_picture(&d, split.get(), 40, 30), UD_ErrorNone);
    Picture dst(d);
    sweep_allocation_failures([&] {
        return (int32_t)ryx_aom_scale_source_and_references(split.get(), dst.get(), 10, 3, 1, 1, 0, 7, 0);
    });
}

// A reference object of the motion search and the pictures that use it.
struct PaFixture {
    // The fixture owns the object, while the wrapper only points to it. Control sets prepared by
    // picture() keep the address of this wrapper, so they must not be used after the fixture is
    // gone.
    PaReferenceObject *obj = nullptr;
    ObjectWrapper      wrapper{};
    SequenceControlSet scs{};

    PaFixture() {
        PaReferenceObjectInitData init{};
        init.full      = picture_desc_init(64, 48, 8, 1, PICTURE_BUFFER_DESC_Y_FLAG, 16, false);
        init.quarter   = picture_desc_init(32, 24, 8, 1, PICTURE_BUFFER_DESC_Y_FLAG, 8, false);
        init.sixteenth = picture_desc_init(16, 12, 8, 1, PICTURE_BUFFER_DESC_Y_FLAG, 4, false);
        EXPECT_EQ(pa_reference_object_creator((void **)&obj, &init), UD_ErrorNone);
        // The padding is filled with random values as well, so a rescale that starts at the wrong
        // offset does not match the expected samples.
        for (size_t k = 0; k < obj->input_padded_picture->luma_size; ++k)
            obj->input_padded_picture->plane_y[k] = (uint8_t)rnd(256);
        wrapper.payload  = obj;
        scs.subsampling_x = scs.subsampling_y = 1;
    }
    ~PaFixture() { RYX_DELETE_OBJECT(obj); }
    // A picture coded at half size through super-resolution and resize 16.
    void picture(PictureParentControlSet *ppcs, uint64_t ref_number) {
        // The frame size is half the 64x48 reference, and the two denominators choose the slot.
        // Calling this again on the same control set changes only the reference number, which is
        // how a test imitates a reused object.
        ppcs->frame_width = 32, ppcs->frame_height = 24;
        ppcs->superres_denom = 16, ppcs->resize_denom = 16;
        ppcs->ref_list0_count                = 1;
        ppcs->ref_pa_pic_ptr_array[0][0]     = &wrapper;
        ppcs->ref_pic_number_array[0][0]     = ref_number;
    }
    std::vector<uint8_t> expected_full() const {
        const UdPictureBufferDesc *in = obj->input_padded_picture;
        std::vector<uint8_t>       want(32 * 24);
        // The offset of 16 rows and 16 columns skips the border given to the full picture in the
        // constructor. The expectation is computed from the input's present content, so the input
        // must not change between filling a slot and checking it.
        EXPECT_EQ(ryx_av1_resize_plane_c(in->plane_y + 16 * in->stride_y + 16, 48, 64, in->stride_y, want.data(), 24,
                                         32, 32),
                  UD_ErrorNone);
        return want;
    }
    uint8_t *full_sample(int slot, int y, int x) const {
        // The slot must already be filled: the picture pointer is used without a null check.
        const UdPictureBufferDesc *p = obj->downscaled_input_padded_picture[slot];
        return p->plane_y + (size_t)(p->origin_y + y) * p->stride_y + p->origin_x + x;
    }
    void check_full(int slot) const {
        // A failed ASSERT here leaves only this method; the calling test goes on with its next
        // statement.
        const std::vector<uint8_t> want = expected_full();
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 32; ++x) ASSERT_EQ(*full_sample(slot, y, x), want[y * 32 + x]) << y << ", " << x;
    }
};

TEST_F(ScaledPicturesTest, MotionSearchSlotIsFilledOncePerReferencePicture) {
    ryx_test_srand(12);
    PaFixture               f;
    const int               slot = scaled_slot_index(16, 16);
    PictureParentControlSet a{}, b{};
    // Both pictures name reference 7 at the same scale, so they share one slot.
    f.picture(&a, 7), f.picture(&b, 7);
    Picture coded = make_picture(32, 24, 8, false, 16, PICTURE_BUFFER_DESC_Y_FLAG);
    // Pins the index for this pair of denominators, so a changed slot layout shows up here.
    EXPECT_EQ(slot, 88);
    prepare_scaled_me_references(&f.scs, &a, coded.get());
    ASSERT_NE(f.obj->downscaled_input_padded_picture[slot], nullptr);
    EXPECT_EQ(f.obj->downscaled_picture_number[slot], 7u);
    f.check_full(slot);
    // The second picture finds the number recorded and rescales nothing.
    UdPictureBufferDesc *first = f.obj->downscaled_input_padded_picture[slot];
    *f.full_sample(slot, 3, 3) ^= 0xFF;
    // The inverted sample is the probe: a second rescale would restore it, so finding it still
    // wrong shows that the slot was left alone.
    prepare_scaled_me_references(&f.scs, &b, coded.get());
    EXPECT_EQ(f.obj->downscaled_input_padded_picture[slot], first);
    EXPECT_NE(*f.full_sample(slot, 3, 3), f.expected_full()[3 * 32 + 3]);
    // The object reused for another picture: the slot is refilled in place.
    f.picture(&b, 9);
    // Number 9 no longer matches the recorded 7, so the content is made again, which also repairs
    // the inverted sample. The picture pointer stays the same because the buffers are reused.
    prepare_scaled_me_references(&f.scs, &b, coded.get());
    EXPECT_EQ(f.obj->downscaled_input_padded_picture[slot], first);
    EXPECT_EQ(f.obj->downscaled_picture_number[slot], 9u);
    f.check_full(slot);
    // A reference of the picture's own width is used as it is.
    Picture full_size = make_picture(64, 48, 8, false, 16, PICTURE_BUFFER_DESC_Y_FLAG);
    f.picture(&b, 11);
    // The control set still says 32x24 with the same denominators; what differs is the 64-wide
    // picture passed in. The slot keeps number 9 although 11 was asked for, which shows that
    // nothing was rescaled.
    prepare_scaled_me_references(&f.scs, &b, full_size.get());
    EXPECT_EQ(f.obj->downscaled_picture_number[slot], 9u);

    // Selection: the slot's pictures replace a reference of another width.
    UdPictureBufferDesc *full = f.obj->input_padded_picture, *quarter = nullptr, *sixteenth = nullptr;
    // Picture a still names reference 7 while the slot now holds 9, and the selection succeeds. It
    // does not compare picture numbers, so the slot has to be prepared for the right reference
    // beforehand.
    EXPECT_EQ(select_scaled_me_reference(&a, f.obj, &full, &quarter, &sixteenth), UD_ErrorNone);
    EXPECT_EQ(full, first);
    EXPECT_EQ(quarter, f.obj->downscaled_quarter_picture[slot]);
    EXPECT_EQ(sixteenth, f.obj->downscaled_sixteenth_picture[slot]);
    // An empty slot is never handed out.
    a.resize_denom = 12;
    // The pointers are set back first, since the successful call replaced them. Otherwise full
    // would already have the picture's width and the empty slot would not be looked up.
    full = f.obj->input_padded_picture, quarter = sixteenth = nullptr;
    EXPECT_EQ(select_scaled_me_reference(&a, f.obj, &full, &quarter, &sixteenth), UD_ErrorInsufficientResources);
    EXPECT_EQ(full, f.obj->input_padded_picture);
    UdPictureBufferDesc *ref = f.obj->input_padded_picture;
    EXPECT_EQ(select_scaled_reference(nullptr, &a, f.obj->downscaled_input_padded_picture, &ref),
              UD_ErrorInsufficientResources);
    // On failure the caller's pointer keeps its old value, so the return code has to be checked:
    // the pointer alone does not tell that the reference has the wrong size.
    EXPECT_EQ(ref, f.obj->input_padded_picture);
    a.resize_denom = 16;
    EXPECT_EQ(select_scaled_reference(nullptr, &a, f.obj->downscaled_input_padded_picture, &ref), UD_ErrorNone);
    EXPECT_EQ(ref, first);
    ref = coded.get(); // already the picture's width
    EXPECT_EQ(select_scaled_reference(nullptr, &a, f.obj->downscaled_input_padded_picture, &ref), UD_ErrorNone);
    EXPECT_EQ(ref, coded.get());
}

TEST_F(ScaledPicturesTest, FailedSlotAllocationLeavesTheSlotEmptyForTheNextPicture) {
    PaFixture               f;
    const int               slot = scaled_slot_index(16, 16);
    PictureParentControlSet a{};
    f.picture(&a, 7);
    Picture coded = make_picture(32, 24, 8, false, 16, PICTURE_BUFFER_DESC_Y_FLAG);
    {
        LogCapture quiet(RYX_LOG_FATAL);
        // Each round lets a different allocation fail, including ones after the first picture of
        // the slot was made. The slot must be empty again after every round, so the next one
        // starts from the same state.
        for (uint64_t k = 1; k <= 3; ++k) {
            ryx_alloc_fail_at(k);
            prepare_scaled_me_references(&f.scs, &a, coded.get());
            // Switches the injected failure off before the checks, and for the successful attempt
            // after the loop.
            ryx_alloc_fail_at(0);
            EXPECT_EQ(f.obj->downscaled_input_padded_picture[slot], nullptr) << k;
            // UINT64_MAX marks a slot that holds no picture. Had number 7 been recorded in spite
            // of the failure, the later call would take the slot as filled and skip it.
            EXPECT_EQ(f.obj->downscaled_picture_number[slot], UINT64_MAX) << k;
        }
    }
    prepare_scaled_me_references(&f.scs, &a, coded.get());
    f.check_full(slot);
}

TEST_F(ScaledPicturesTest, OwnMotionSearchPicturesAreStoredOnce) {
    ryx_test_srand(13);
    PaReferenceObjectInitData init{};
    init.full      = picture_desc_init(64, 48, 8, 1, PICTURE_BUFFER_DESC_Y_FLAG, 16, false);
    init.quarter   = picture_desc_init(32, 24, 8, 1, PICTURE_BUFFER_DESC_Y_FLAG, 8, false);
    init.sixteenth = picture_desc_init(16, 12, 8, 1, PICTURE_BUFFER_DESC_Y_FLAG, 4, false);
    PaReferenceObject *obj = nullptr;
    ASSERT_EQ(pa_reference_object_creator((void **)&obj, &init), UD_ErrorNone);
    ObjectWrapper wrapper{};
    wrapper.payload = obj;
    Picture source  = make_picture(40, 30, 8, false, 16, PICTURE_BUFFER_DESC_Y_FLAG);
    for (size_t k = 0; k < source->luma_size; ++k) source->plane_y[k] = (uint8_t)rnd(256);
    PictureParentControlSet ppcs{};
    ppcs.pa_reference_picture_wrapper = &wrapper;
    ppcs.current_source_picture       = source.get();
    // Only the resize denominator is set in the control set; the super-resolution denominator, 13,
    // comes from the scale parameters. Together they give the slot looked up below.
    ppcs.resize_denom                 = 8;
    ppcs.picture_number               = 5;
    const FrameScaleParams params{40, 30, 13};
    const int              slot = scaled_slot_index(13, 8);
    store_scaled_pa_reference(&ppcs, &params);
    UdPictureBufferDesc *full = obj->downscaled_input_padded_picture[slot];
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->width, 40);
    EXPECT_EQ(obj->downscaled_picture_number[slot], 5u);
    // Compares the whole buffer, so the copy must have the same stride and the same padding as the
    // source, not just the same picture area.
    EXPECT_EQ(memcmp(full->plane_y, source->plane_y, source->luma_size), 0);
    // Byte 100 lies in the top border, which is enough to reveal a second copy because the first
    // one covered the whole buffer.
    full->plane_y[100] ^= 1;
    store_scaled_pa_reference(&ppcs, &params);
    EXPECT_NE(full->plane_y[100], source->plane_y[100]); // not copied again
    RYX_DELETE_OBJECT(obj);
}

TEST_F(ScaledPicturesTest, ReferenceSlotsFollowTheReferencePicture) {
    ryx_test_srand(14);
    SequenceControlSet scs{};
    scs.encoder_bit_depth = 8, scs.encoder_color_format = 1, scs.subsampling_x = scs.subsampling_y = 1;
    ReferenceObjectInitData init{};
    init.reference_picture_desc_init_data = picture_desc_init(64, 48, 8, 1, 7, 16, false);
    ReferenceObject *obj                  = nullptr;
    ASSERT_EQ(reference_object_creator((void **)&obj, &init), UD_ErrorNone);
    for (int i = 0; i < 3; ++i)
        for (size_t k = 0; k < plane_samples(obj->reference_picture, i); ++k)
            plane(obj->reference_picture, i)[k] = (uint8_t)rnd(256);
    ObjectWrapper wrapper{};
    wrapper.payload = obj;
    PictureParentControlSet ppcs{};
    PictureControlSet       pcs{};
    pcs.ppcs = &ppcs, pcs.scs = &scs, ppcs.scs = &scs;
    // The denominators pick the slot but do not give the exact size: 64 * 8 / 11 is about 46,
    // while the picture is coded 48 wide.
    ppcs.frame_width = 48, ppcs.frame_height = 36, ppcs.superres_denom = 8, ppcs.resize_denom = 11;
    // The only reference sits in list 1 and list 0 is empty, so the test fails if only list 0 is
    // walked.
    ppcs.ref_list1_count = 1, ppcs.ref_pic_number_array[1][0] = 3;
    pcs.ref_pic_ptr_array[1][0] = &wrapper;
    Picture coded = make_picture(48, 36, 8, false, 16);
    set_scaled_reference_pictures(&pcs, coded.get());
    const int            slot = scaled_slot_index(8, 11);
    UdPictureBufferDesc *pic  = obj->downscaled_reference_picture[slot];
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(obj->downscaled_picture_number[slot], 3u);
    for (int i = 0; i < 3; ++i) {
        const int sub = i ? 1 : 0, ss = i ? obj->reference_picture->stride_cb : obj->reference_picture->stride_y;
        // For chroma the reference is 32x24, the slot picture 24x18 and the border 8. The origins
        // in the descriptor are in luma samples, so they are divided by 2 below.
        const int ds = i ? pic->stride_cb : pic->stride_y, pad = 16 >> sub;
        std::vector<uint8_t> want((size_t)(48 >> sub) * (36 >> sub));
        ASSERT_EQ(ryx_av1_resize_plane_c(plane(obj->reference_picture, i) + pad * ss + pad, 48 >> sub, 64 >> sub, ss,
                                         want.data(), 36 >> sub, 48 >> sub, 48 >> sub),
                  UD_ErrorNone);
        for (int y = 0; y < (36 >> sub); ++y)
            for (int x = 0; x < (48 >> sub); ++x)
                ASSERT_EQ(plane(pic, i)[(size_t)(pic->origin_y / (1 + sub) + y) * ds + pic->origin_x / (1 + sub) + x],
                          want[(size_t)y * (48 >> sub) + x])
                    << "plane " << i;
    }
    // A slot picture of another depth is replaced.
    pic->bit_depth = 10;
    // The reference number is still 3, so the depth mismatch alone must cause the refill. The slot
    // is read again afterwards because the old pointer may no longer be valid.
    set_scaled_reference_pictures(&pcs, coded.get());
    EXPECT_EQ(obj->downscaled_reference_picture[slot]->bit_depth, 8);
    RYX_DELETE_OBJECT(obj);
}

// Several pictures in flight ask for the same reference at the same scale.
TEST(ScalingConcurrencyTest, PicturesSharingASlotFillItOnce) {
    // This test does not use the fixture class, so it sets the dispatch table itself, before any
    // thread starts.
    setup_dispatch_c_only();
    PaFixture                            f;
    constexpr int                        kThreads = 4;
    // Each thread has its own control set; what they share through the wrapper is the reference
    // object and its slot.
    std::vector<PictureParentControlSet> pictures(kThreads);
    for (auto &p : pictures) p = PictureParentControlSet{}, f.picture(&p, 21);
    Picture           coded = make_picture(32, 24, 8, false, 16, PICTURE_BUFFER_DESC_Y_FLAG);
    std::atomic<int>  ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Each thread waits until all four have arrived, so that their calls overlap. Without
            // this the first could finish before the last one starts, and the slot would never be
            // contended.
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            prepare_scaled_me_references(&f.scs, &pictures[t], coded.get());
        });
    // All threads must have ended before the slot is read, since the checks below take no lock.
    for (auto &t : threads) t.join();
    const int slot = scaled_slot_index(16, 16);
    EXPECT_EQ(f.obj->downscaled_picture_number[slot], 21u);
    f.check_full(slot);
}

} // namespace
