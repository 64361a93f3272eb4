/*
 * Checks the geometry, plane allocation and teardown of picture buffer descriptors, and the frame
 * buffer layouts and views built beside them. Each descriptor test fills an init record through
 * make_init, runs a creator on a zeroed descriptor, compares the result with numbers worked by
 * hand, then calls the descriptor's own destructor, which has to come last because it releases the
 * planes. The failure tests share a global allocation hook that is armed just before a call and
 * disarmed just after it. The frame buffer tests work on plain config records, whose buffers the
 * test releases itself unless an external callback supplied them.
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "RyxAv1ErrorCodes.h"
#include "gtest/gtest.h"
#include "support/log_capture.h"
#include "picture/pic_buffer_desc.h"
#include "base/ryx_malloc.h"
#include "base/test_seams.h"

namespace {

// Builds an init record with all planes selected. The 16-bit pipeline flag follows from the bit
// depth, so a 10-bit record has it set even when split is true and the planes hold bytes. Fields
// not assigned here stay zero.
PictureBufferDescInitData make_init(uint16_t w, uint16_t h, int32_t bd, uint32_t fmt, uint16_t left,
                                    uint16_t right, uint16_t top, uint16_t bottom, bool split) {
    PictureBufferDescInitData init{};
    init.max_width         = w;
    init.max_height        = h;
    init.bit_depth         = bd;
    init.color_format      = fmt;
    init.plane_mask        = PICTURE_BUFFER_DESC_FULL_MASK;
    init.left_padding      = left;
    init.right_padding     = right;
    init.top_padding       = top;
    init.bottom_padding    = bottom;
    init.split_mode        = split;
    init.is_16bit_pipeline = bd > 8;
    return init;
}

// An address is a multiple of 64 exactly when its low six bits are zero, hence the mask 63.
bool aligned64(const void *p) { return (reinterpret_cast<uintptr_t>(p) & 63) == 0; }

// Writes every byte the descriptor claims to own, so that the address
// sanitizer catches a plane smaller than its geometry.
void touch(uint8_t *p, size_t bytes) {
    // A fatal assertion leaves only this helper, not the calling test. It still has to come first,
    // because the memset below would write through a null pointer.
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(aligned64(p));
    memset(p, 0x5A, bytes);
}

// One row gives the inputs and the expected geometry. The fmt value 1 stands for 4:2:0 and 3 for
// 4:4:4, as the row names show.
struct CtorCase {
    const char *name;
    uint16_t    w, h;
    int32_t     bd;
    uint32_t    fmt;
    uint16_t    left, right, top, bottom;
    bool        split;
    // expected
    uint16_t stride_y, stride_cb;
    // Sizes count samples, not bytes. The packed 10-bit row expects 96 * 64 for luma, and the
    // plane really holds twice that many bytes.
    uint32_t luma_size, chroma_size;
    int      bytes; // per sample in the planes
    // Follows the split flag and not the depth: the 8-bit split row expects low-bit planes too.
    bool     low_bits;
};

// Sizes worked by hand: stride = left + width + right; chroma halves rounding
// up (4:4:4 keeps luma); luma size = stride x (top + height + bottom).
const CtorCase kCtorCases[] = {
    {"8bit420", 64, 48, 8, 1, 8, 8, 4, 6, false, 80, 40, 80 * 58, 29 * 40, 1, false},
    {"8bit420odd", 33, 17, 8, 1, 8, 0, 3, 3, false, 41, 21, 41 * 23, 12 * 21, 1, false},
    {"8bit444", 64, 48, 8, 3, 8, 8, 4, 6, false, 80, 80, 80 * 58, 80 * 58, 1, false},
    {"8bitSplit", 16, 16, 8, 1, 0, 0, 0, 0, true, 16, 8, 256, 64, 1, true},
    {"10bitPacked", 64, 32, 10, 1, 16, 16, 16, 16, false, 96, 48, 96 * 64, 32 * 48, 2, false},
    {"10bitSplit", 64, 32, 10, 1, 16, 16, 16, 16, true, 96, 48, 96 * 64, 32 * 48, 1, true},
    {"10bit444Split", 8, 8, 10, 3, 4, 4, 2, 2, true, 16, 16, 16 * 12, 16 * 12, 1, true},
};

TEST(PictureBufferDescTest, CreatorSizesAndPaddings) {
    for (const CtorCase &c : kCtorCases) {
        SCOPED_TRACE(c.name);
        PictureBufferDescInitData init = make_init(c.w, c.h, c.bd, c.fmt, c.left, c.right, c.top, c.bottom, c.split);
        UdPictureBufferDesc       desc{};
        ASSERT_EQ(picture_buffer_desc_ctor(&desc, &init), UD_ErrorNone);
        EXPECT_EQ(desc.destructor, &picture_buffer_desc_dtor);
        // For the odd 4:2:0 row the stride is 8 + 33 + 0 = 41, and its chroma half rounds up to
        // 21. The rows are 3 + 17 + 3 = 23, giving 12 chroma rows and a chroma size of 12 * 21 =
        // 252.
        EXPECT_EQ(desc.stride_y, c.stride_y);
        EXPECT_EQ(desc.stride_cb, c.stride_cb);
        EXPECT_EQ(desc.stride_cr, c.stride_cb);
        EXPECT_EQ(desc.luma_size, c.luma_size);
        EXPECT_EQ(desc.chroma_size, c.chroma_size);
        EXPECT_EQ(desc.origin_x, c.left);
        EXPECT_EQ(desc.origin_y, c.top);
        EXPECT_EQ(desc.origin_bottom_y, c.bottom);
        EXPECT_EQ(desc.width, c.w);
        EXPECT_EQ(desc.max_width, c.w);
        EXPECT_EQ(desc.height, c.h);
        EXPECT_EQ(desc.max_height, c.h);
        EXPECT_EQ(desc.bit_depth, c.bd);
        EXPECT_EQ(desc.color_format, c.fmt);
        // Packed means two bytes per sample in one plane, which happens only above 8 bits without
        // split mode.
        EXPECT_EQ(desc.packed_flag, c.bytes == 2);
        EXPECT_EQ(desc.is_16bit_pipeline, c.bd > 8);
        EXPECT_EQ(desc.plane_mask, PICTURE_BUFFER_DESC_FULL_MASK);
        // The multiplication by the sample width turns the size in samples into bytes. The cast
        // comes first so that the product is computed as size_t.
        touch(desc.plane_y, (size_t)c.luma_size * c.bytes);
        touch(desc.plane_cb, (size_t)c.chroma_size * c.bytes);
        touch(desc.plane_cr, (size_t)c.chroma_size * c.bytes);
        if (c.low_bits) {
            EXPECT_EQ(desc.stride_2bit_y, c.stride_y);
            EXPECT_EQ(desc.stride_2bit_cb, c.stride_cb);
            EXPECT_EQ(desc.stride_2bit_cr, c.stride_cb);
            // In this creator a low-bit plane has one whole byte per sample, so its length is the
            // full luma size. The input creator tested further down packs four samples into a byte
            // instead.
            touch(desc.plane_2bit_y, c.luma_size);
            touch(desc.plane_2bit_cb, c.chroma_size);
            touch(desc.plane_2bit_cr, c.chroma_size);
        } else {
            EXPECT_EQ(desc.plane_2bit_y, nullptr);
            EXPECT_EQ(desc.plane_2bit_cb, nullptr);
            EXPECT_EQ(desc.plane_2bit_cr, nullptr);
            EXPECT_EQ(desc.stride_2bit_y, 0);
        }
        // The descriptor lives on the stack, so the destructor may release only its planes. The
        // two checks after it require the pointers to be cleared as well, one from the first group
        // of planes and one from the last.
        desc.destructor(&desc);
        EXPECT_EQ(desc.plane_y, nullptr);
        EXPECT_EQ(desc.plane_2bit_cr, nullptr);
    }
}

TEST(PictureBufferDescTest, PlaneMaskSelectsPlanes) {
    PictureBufferDescInitData init = make_init(16, 16, 8, 1, 0, 0, 0, 0, false);
    // Overrides the full mask set by make_init. The chroma pointers must then stay null, and the
    // destructor must cope with a descriptor that has only luma.
    init.plane_mask                = PICTURE_BUFFER_DESC_Y_FLAG;
    UdPictureBufferDesc desc{};
    ASSERT_EQ(picture_buffer_desc_ctor(&desc, &init), UD_ErrorNone);
    EXPECT_NE(desc.plane_y, nullptr);
    EXPECT_EQ(desc.plane_cb, nullptr);
    EXPECT_EQ(desc.plane_cr, nullptr);
    desc.destructor(&desc);
}

TEST(PictureBufferDescTest, InputCreatorCompressedLowBits) {
    // 8 + 60 + 4 = 72, a multiple of 8: no assertion.
    PictureBufferDescInitData init = make_init(60, 20, 10, 1, 8, 4, 8, 8, true);
    UdPictureBufferDesc       desc{};
    {
        // The capture lives in its own block, so it covers just the creator call. An empty text
        // proves that a stride of 72 passes the multiple-of-8 check silently.
        LogCapture log;
        ASSERT_EQ(input_picture_buffer_desc_ctor(&desc, &init), UD_ErrorNone);
        EXPECT_EQ(log.text(), "");
    }
    // This creator leaves the 8-bit luma plane unallocated although the full mask is set, while
    // the luma stride and size are still filled in. Code that needs 8-bit luma has to attach a
    // plane of its own.
    EXPECT_EQ(desc.plane_y, nullptr);
    EXPECT_FALSE(desc.packed_flag);
    EXPECT_EQ(desc.stride_y, 72);
    EXPECT_EQ(desc.stride_2bit_y, 72);
    EXPECT_EQ(desc.stride_2bit_cb, 36);
    EXPECT_EQ(desc.luma_size, 72u * 36);
    EXPECT_EQ(desc.chroma_size, 18u * 36);
    // Only these three planes are checked for zero content. The two cr planes are merely written
    // to below, so the test makes no demand on their initial bytes.
    const uint8_t *zero_check[3] = {desc.plane_2bit_y, desc.plane_cb, desc.plane_2bit_cb};
    // Four 2-bit samples share a byte, so the low-bit planes are a quarter of the sample count: 72
    // * 36 = 2592 luma samples take 648 bytes, and 18 * 36 = 648 chroma samples take 162.
    const size_t   sizes[3]      = {desc.luma_size / 4, desc.chroma_size, desc.chroma_size / 4};
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(zero_check[i], nullptr);
        EXPECT_TRUE(aligned64(zero_check[i]));
        for (size_t k = 0; k < sizes[i]; ++k) ASSERT_EQ(zero_check[i][k], 0) << i << " " << k;
    }
    touch(desc.plane_cr, desc.chroma_size);
    touch(desc.plane_2bit_cr, desc.chroma_size / 4);
    desc.destructor(&desc);
}

TEST(PictureBufferDescTest, InputCreatorStrideAssertionOnlyLogs) {
    PictureBufferDescInitData init = make_init(60, 20, 10, 1, 8, 2, 8, 8, true); // stride 70
    UdPictureBufferDesc       desc{};
    LogCapture                log(RYX_LOG_ERROR);
    EXPECT_EQ(input_picture_buffer_desc_ctor(&desc, &init), UD_ErrorNone);
    // The stride is 8 + 60 + 2 = 70, which is not a multiple of 8. The creator reports that but
    // still returns success with its low-bit planes allocated, so a caller cannot detect the
    // condition from the return code.
    EXPECT_NE(log.text().find("Luma Stride should be n*8 to accomodate 2b-compression flow \n"), std::string::npos);
    EXPECT_EQ(desc.plane_y, nullptr);
    EXPECT_NE(desc.plane_2bit_y, nullptr);
    desc.destructor(&desc);
}

TEST(PictureBufferDescTest, ReconCreatorZeroFilled) {
    for (int32_t bd : {8, 10}) {
        SCOPED_TRACE(bd);
        PictureBufferDescInitData init = make_init(20, 10, bd, 1, 4, 4, 2, 2, false);
        UdPictureBufferDesc       desc{};
        ASSERT_EQ(recon_picture_buffer_desc_ctor(&desc, &init), UD_ErrorNone);
        EXPECT_EQ(desc.destructor, &recon_picture_buffer_desc_dtor);
        EXPECT_EQ(desc.packed_flag, bd > 8);
        // Recon planes are unsplit here, so 10-bit samples take two bytes and the loops below must
        // cover twice the sample count.
        const size_t bytes = bd > 8 ? 2 : 1;
        // The stride is 4 + 20 + 4 = 28 and the rows are 2 + 10 + 2 = 14. Chroma halves both,
        // giving 14 * 7 = 98 samples.
        EXPECT_EQ(desc.luma_size, 28u * 14);
        EXPECT_EQ(desc.chroma_size, 14u * 7);
        for (size_t k = 0; k < desc.luma_size * bytes; ++k) ASSERT_EQ(desc.plane_y[k], 0);
        for (size_t k = 0; k < desc.chroma_size * bytes; ++k) ASSERT_EQ(desc.plane_cr[k], 0);
        touch(desc.plane_cb, desc.chroma_size * bytes);
        EXPECT_EQ(desc.plane_2bit_y, nullptr);

        // The geometry function has to produce the same strides, sizes and flags as the creator
        // without allocating anything. That is why this second descriptor is never destroyed.
        UdPictureBufferDesc geom{};
        picture_buffer_desc_init_geometry(&geom, &init);
        EXPECT_EQ(geom.plane_y, nullptr);
        EXPECT_EQ(geom.stride_y, desc.stride_y);
        EXPECT_EQ(geom.luma_size, desc.luma_size);
        EXPECT_EQ(geom.packed_flag, desc.packed_flag);
        EXPECT_EQ(geom.plane_mask, desc.plane_mask);
        desc.destructor(&desc);
        EXPECT_EQ(desc.plane_cb, nullptr);
    }
}

// Each creator, failing at every one of its allocations in turn: the failure
// code, the report with this file's source path, and a destructor that
// releases what was allocated (the leak checker runs in the sanitizer build).
TEST(PictureBufferDescTest, AllocationFailureCodes) {
    // The allocation count is the number of planes a creator makes: three when unsplit, six when
    // split, and five for the input creator because it skips 8-bit luma. A creator that gains or
    // loses an allocation needs its row changed.
    struct Creator {
        const char *name;
        int32_t (*ctor)(UdPictureBufferDesc *, const PictureBufferDescInitData *);
        bool split;
        int  allocations;
    };
    const Creator creators[] = {
        {"general", picture_buffer_desc_ctor, false, 3},
        {"generalSplit", picture_buffer_desc_ctor, true, 6},
        {"input", input_picture_buffer_desc_ctor, true, 5},
        {"recon", recon_picture_buffer_desc_ctor, false, 3},
    };
    for (const Creator &c : creators) {
        // The loop goes one step past the last allocation on purpose. With three allocations,
        // steps 0 to 2 must fail and step 3 must succeed, which together prove that the count is
        // exact.
        for (int fail_at = 0; fail_at <= c.allocations; ++fail_at) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(fail_at));
            PictureBufferDescInitData init = make_init(32, 16, 10, 1, 8, 8, 8, 8, c.split);
            UdPictureBufferDesc       desc{};
            LogCapture                log(RYX_LOG_FATAL);
            // The hook counts from 1, and 0 switches it off, so index 0 is passed as 1. It is
            // switched off straight after the creator returns so that later allocations in the
            // test are not affected.
            ryx_alloc_fail_at(fail_at + 1);
            const int32_t rc = c.ctor(&desc, &init);
            ryx_alloc_fail_at(0);
            if (fail_at == c.allocations) {
                EXPECT_EQ(rc, UD_ErrorNone);
                EXPECT_EQ(log.text(), "");
            } else {
                // Reported once, where the plane was allocated.
                const std::string report = "RyxMalloc[fatal]: allocate memory failed, at "
                                           "Source/Lib/Codec/pic_buffer_desc:";
                EXPECT_EQ(rc, (int32_t)UD_ErrorInsufficientResources);
                EXPECT_NE(log.text().find(report), std::string::npos) << log.text();
                // The first and the last occurrence are at the same position only if the report
                // appears once. A second report from an outer layer would break this.
                EXPECT_EQ(log.text().find(report), log.text().rfind(report)) << log.text();
            }
            // Called after failed creations too, even when the very first allocation failed. A
            // creator therefore has to set the destructor pointer before it allocates, and the
            // destructor has to accept planes that are still null.
            desc.destructor(&desc);
        }
    }
}

TEST(PictureBufferDescTest, SetSizeRecomputesGeometryOnly) {
    PictureBufferDescInitData init = make_init(64, 64, 10, 1, 8, 8, 8, 8, true);
    UdPictureBufferDesc       desc{};
    ASSERT_EQ(picture_buffer_desc_ctor(&desc, &init), UD_ErrorNone);
    // Remembered to show that resizing keeps the existing plane. The new geometry must fit in what
    // was allocated, as the smaller picture here does.
    uint8_t *const y = desc.plane_y;

    // Depth 8 and format 3 differ from the descriptor on purpose, since the plain resize must
    // ignore both. The expected stride is 4 + 32 + 4 = 40 and the rows are 2 + 16 + 6 = 24.
    PictureBufferDescInitData small = make_init(32, 16, 8, 3, 4, 4, 2, 6, true);
    EXPECT_EQ(picture_buffer_desc_set_size(&desc, &small), 0);
    EXPECT_EQ(desc.width, 32);
    EXPECT_EQ(desc.max_height, 16);
    EXPECT_EQ(desc.stride_y, 40);
    EXPECT_EQ(desc.stride_cb, 20); // the descriptor's own 4:2:0 format stays
    EXPECT_EQ(desc.stride_2bit_cr, 20);
    EXPECT_EQ(desc.origin_x, 4);
    EXPECT_EQ(desc.origin_y, 2);
    EXPECT_EQ(desc.origin_bottom_y, 6);
    EXPECT_EQ(desc.luma_size, 40u * 24);
    EXPECT_EQ(desc.chroma_size, 20u * 12);
    EXPECT_EQ(desc.bit_depth, 10);
    EXPECT_EQ(desc.color_format, 1u);
    EXPECT_EQ(desc.plane_y, y);

    {
        LogCapture log(RYX_LOG_ERROR);
        PictureBufferDescInitData other = make_init(30, 16, 8, 3, 4, 4, 2, 2, true); // stride 38
        other.plane_mask                = PICTURE_BUFFER_DESC_Y_FLAG;
        // Unlike the plain resize, this variant takes over the depth and format of the record.
        // With 4:4:4 the chroma stride equals the luma stride of 38, and the rows are 2 + 16 + 2 =
        // 20. The stride complaint is again only logged and the call returns 0.
        EXPECT_EQ(picture_buffer_desc_set_size_2b(&desc, &other), 0);
        EXPECT_NE(log.text().find("Luma Stride should be n*8"), std::string::npos);
        EXPECT_EQ(desc.bit_depth, 8);
        EXPECT_EQ(desc.color_format, 3u);
        EXPECT_EQ(desc.stride_cb, 38);
        EXPECT_EQ(desc.chroma_size, 38u * 20);
        EXPECT_FALSE(desc.packed_flag);
        EXPECT_FALSE(desc.is_16bit_pipeline);
    }
    // Restore the mask of the planes actually allocated before destroying.
    desc.plane_mask = PICTURE_BUFFER_DESC_FULL_MASK;
    desc.destructor(&desc);
}

// State behind the external buffer callback: the test sets result and offered before a call and
// reads requested after it. The storage of 65536 bytes exceeds the 11551 requested in the test
// below.
struct ExternalPool {
    uint8_t storage[1 << 16];
    int     result;
    size_t  offered; // size handed back, or the requested size when 0
    size_t  requested;
};

// Fills in the buffer even when it is about to return a failure, so the caller has to judge by the
// result and the size rather than by a non-null data pointer.
int get_external(void *priv, size_t min_size, RyxAomCodecFrameBuffer *fb) {
    ExternalPool *pool = static_cast<ExternalPool *>(priv);
    pool->requested    = min_size;
    fb->data           = pool->storage + 1; // misaligned on purpose
    fb->size           = pool->offered ? pool->offered : min_size;
    return pool->result;
}

TEST(FrameBufferTest, ReallocLayout) {
    for (int hbd : {0, 1}) {
        SCOPED_TRACE(hbd);
        FrameBufferConfig fb{};
        ASSERT_EQ(ryx_aom_realloc_frame_buffer(&fb, 100, 50, 1, 1, hbd, 32, 16, nullptr, nullptr, nullptr), 0);
        // 104 x 56 aligned, stride (104 + 64 + 31) & ~31 = 192.
        const uint64_t y_bytes  = (56 + 64) * 192 + 16;
        // Luma takes 120 * 192 + 16 = 23056 bytes and each chroma plane 60 * 96 + 16 = 5776. The
        // 16 is the requested byte alignment, which leaves room to move the plane start up. The
        // total is 34608, doubled when hbd is 1.
        const uint64_t uv_bytes = (28 + 32) * 96 + 16;
        EXPECT_EQ(fb.aligned_width, 104);
        EXPECT_EQ(fb.aligned_height, 56);
        EXPECT_EQ(fb.crop_width, 100);
        EXPECT_EQ(fb.crop_height, 50);
        EXPECT_EQ(fb.chroma_width, 52);
        EXPECT_EQ(fb.chroma_height, 28);
        EXPECT_EQ(fb.chroma_crop_width, 50);
        // Chroma crop sizes derive from the visible size, 50 / 2 = 25, while the chroma height
        // above derives from the aligned size, 56 / 2 = 28.
        EXPECT_EQ(fb.chroma_crop_height, 25);
        EXPECT_EQ(fb.luma_stride, 192);
        EXPECT_EQ(fb.chroma_stride, 96);
        EXPECT_EQ(fb.border, 32);
        EXPECT_EQ(fb.frame_size, (y_bytes + 2 * uv_bytes) * (1 + hbd));
        EXPECT_EQ(fb.alloc_size, fb.frame_size);
        EXPECT_EQ(fb.hbd_flags, hbd ? 8u : 0u);
        // With hbd set, the plane pointers hold the byte address divided by two, so the offsets
        // below count 16-bit samples in both modes. Such a pointer must be converted back before
        // it is dereferenced.
        const uintptr_t base  = reinterpret_cast<uintptr_t>(fb.alloc_buffer) >> hbd;
        auto            up16  = [](uintptr_t p) { return (p + 15) & ~(uintptr_t)15; };
        // The first visible sample lies 32 border rows and 32 border columns into the plane, 32 *
        // 192 + 32 = 6176 samples from the base, and is then rounded up to a multiple of 16.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(fb.luma_plane), up16(base + 32 * 192 + 32));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(fb.cb_plane), up16(base + y_bytes + 16 * 96 + 16));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(fb.cr_plane), up16(base + y_bytes + uv_bytes + 16 * 96 + 16));
        for (uint64_t k = 0; k < fb.alloc_size; ++k) ASSERT_EQ(fb.alloc_buffer[k], 0);

        // A smaller frame reuses the buffer as it is: neither freed nor cleared.
        uint8_t *const buffer = fb.alloc_buffer;
        // A marker that would vanish if the second call cleared or replaced the buffer.
        buffer[0]             = 77;
        ASSERT_EQ(ryx_aom_realloc_frame_buffer(&fb, 64, 32, 1, 1, hbd, 32, 16, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(fb.alloc_buffer, buffer);
        EXPECT_EQ(buffer[0], 77);
        EXPECT_EQ(fb.aligned_width, 64);
        EXPECT_LT(fb.frame_size, fb.alloc_size);
        free(fb.alloc_buffer);
    }
}

TEST(FrameBufferTest, ReallocFailureCodes) {
    EXPECT_EQ(ryx_aom_realloc_frame_buffer(nullptr, 16, 16, 1, 1, 0, 32, 0, nullptr, nullptr, nullptr), -2);

    // Border 16: the buffer is allocated first, then -3.
    FrameBufferConfig fb{};
    EXPECT_EQ(ryx_aom_realloc_frame_buffer(&fb, 16, 16, 1, 1, 0, 16, 0, nullptr, nullptr, nullptr), -3);
    EXPECT_NE(fb.alloc_buffer, nullptr);
    EXPECT_GT(fb.alloc_size, 0u);
    // The config owns a buffer despite the error code, so a caller that gives up after -3 still
    // has to free it.
    free(fb.alloc_buffer);

    // Allocation failure: reported, nothing owned afterwards.
    fb = FrameBufferConfig{};
    {
        LogCapture log(RYX_LOG_FATAL);
        ryx_alloc_fail_at(1);
        EXPECT_EQ(ryx_aom_realloc_frame_buffer(&fb, 16, 16, 1, 1, 0, 32, 0, nullptr, nullptr, nullptr),
                  (int)UD_ErrorInsufficientResources);
        ryx_alloc_fail_at(0);
        const std::string report = "allocate memory failed, at Source/Lib/Codec/pic_buffer_desc:";
        EXPECT_NE(log.text().find(report), std::string::npos);
        EXPECT_EQ(log.text().find(report), log.text().rfind(report)) << log.text();
    }
    EXPECT_EQ(fb.alloc_buffer, nullptr);
    EXPECT_EQ(fb.alloc_size, 0u);
    // The same config must be usable again after a failed allocation, which needs the pointer and
    // size left cleared as checked above.
    ASSERT_EQ(ryx_aom_realloc_frame_buffer(&fb, 8, 8, 1, 1, 0, 32, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_NE(fb.alloc_buffer, nullptr);
    free(fb.alloc_buffer);
}

TEST(FrameBufferTest, ReallocExternalBuffer) {
    ExternalPool *pool = new ExternalPool{};
    // The three cases are a callback that succeeds, one that returns an error, and one that
    // reports success but hands back only 100 bytes, too few for the request. The last two must
    // both end in -1.
    struct Case {
        int    result;
        size_t offered;
        int    expected;
    } cases[] = {{0, 0, 0}, {-1, 0, -1}, {0, 100, -1}};
    for (const Case &c : cases) {
        pool->result  = c.result;
        pool->offered = c.offered;
        FrameBufferConfig      fb{};
        RyxAomCodecFrameBuffer ext{};
        EXPECT_EQ(ryx_aom_realloc_frame_buffer(&fb, 16, 16, 1, 1, 0, 32, 0, &ext, get_external, pool), c.expected);
        if (c.expected == 0) {
            // 16 + 64 = 80 -> stride 96; 80 rows; chroma 48 x 40.
            EXPECT_EQ(pool->requested, (size_t)(80 * 96 + 2 * 40 * 48) + 31);
            // This is storage + 1 rounded up to a multiple of 32. If storage lies 16 past such a
            // multiple, the result is storage + 16.
            EXPECT_EQ(fb.alloc_buffer, pool->storage + 32 - (reinterpret_cast<uintptr_t>(pool->storage) & 31));
            EXPECT_EQ(fb.alloc_size, 0u); // not owned
            EXPECT_EQ(fb.luma_plane, fb.alloc_buffer + 32 * 96 + 32);
        }
    }
    delete pool;
}

TEST(FrameBufferTest, PictureViews) {
    PictureBufferDescInitData init = make_init(36, 22, 8, 1, 8, 4, 6, 6, false);
    UdPictureBufferDesc       desc{};
    ASSERT_EQ(picture_buffer_desc_ctor(&desc, &init), UD_ErrorNone);
    // Odd dimensions make the rounding of the halved chroma sizes visible. The strides still come
    // from the original 36 columns: 8 + 36 + 4 = 48.
    desc.width  = 35;
    desc.height = 21;

    // True comes last, so the flag is still set when the 8-bit view is checked after the loop.
    for (bool pipeline16 : {false, true}) {
        SCOPED_TRACE(pipeline16);
        desc.is_16bit_pipeline = pipeline16;
        FrameBufferConfig fb{};
        // The last two arguments are taken off the right and bottom: 35 - 3 = 32 and 21 - 4 = 17
        // visible. Chroma halves round up, so 17 gives 9 and 35 gives 18.
        picture_to_frame_buffer(&desc, &fb, 3, 4);
        const int       shift = pipeline16 ? 1 : 0;
        // With the 16-bit flag the view stores halved addresses. The planes were allocated for
        // 8-bit samples, so the test compares these pointers and never reads through them.
        const uintptr_t y     = reinterpret_cast<uintptr_t>(desc.plane_y) >> shift;
        const uintptr_t cb    = reinterpret_cast<uintptr_t>(desc.plane_cb) >> shift;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(fb.luma_plane), y + 6 * 48 + 8);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(fb.cb_plane), cb + 3 * 24 + 4);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(fb.cr_plane),
                  (reinterpret_cast<uintptr_t>(desc.plane_cr) >> shift) + 3 * 24 + 4);
        EXPECT_EQ(fb.hbd_flags, pipeline16 ? 8u : 0u);
        EXPECT_EQ(fb.aligned_width, 35);
        EXPECT_EQ(fb.chroma_width, 18);
        EXPECT_EQ(fb.aligned_height, 21);
        EXPECT_EQ(fb.chroma_height, 11);
        EXPECT_EQ(fb.crop_width, 32);
        EXPECT_EQ(fb.chroma_crop_width, 16);
        EXPECT_EQ(fb.crop_height, 17);
        EXPECT_EQ(fb.chroma_crop_height, 9);
        EXPECT_EQ(fb.luma_stride, 48);
        EXPECT_EQ(fb.chroma_stride, 24);
        EXPECT_EQ(fb.border, 8);
        EXPECT_EQ(fb.subsampling_x, 1);
        EXPECT_EQ(fb.subsampling_y, 1);
    }

    FrameBufferConfig fb{};
    picture_to_frame_buffer_8bit(&desc, &fb); // 8-bit view even with the 16-bit pipeline flag
    EXPECT_EQ(fb.luma_plane, desc.plane_y + 6 * 48 + 8);
    EXPECT_EQ(fb.cb_plane, desc.plane_cb + 3 * 24 + 4);
    EXPECT_EQ(fb.hbd_flags, 0u);
    EXPECT_EQ(fb.chroma_width, 17); // rounded down here
    EXPECT_EQ(fb.chroma_height, 10);
    // This view receives no padding amounts, so the crop sizes equal the full picture sizes.
    EXPECT_EQ(fb.chroma_crop_width, 17);
    EXPECT_EQ(fb.crop_width, 35);
    EXPECT_EQ(fb.crop_height, 21);
    desc.destructor(&desc);
}

} // namespace
