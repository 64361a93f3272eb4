/*
 * Deep-picture layouts: packing 8-bit and 2-bit planes into 16-bit samples
 * (one 2-bit sample per byte or four per byte), splitting 16-bit samples
 * into them, and the averaging of two 16-bit predictions into 8 bits. Every
 * suite runs the scalar kernel and one SIMD variant on the same random input
 * over a table of block sizes, 8 times each, and compares the block.
 */
#include <string.h>

#include <tuple>
#include <vector>

#include "dsp/pack_unpack.h"
#include "gtest/gtest.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"

namespace {

using AreaSize = std::tuple<uint32_t, uint32_t>;

// Widths are multiples of 32, so a row packs into 8 or 16 whole bytes.
const AreaSize c_pack_sizes[] = {{32, 32}, {32, 8}, {32, 16}, {64, 16}, {64, 64}, {64, 32}, {32, 64}};
// The largest width, 1920, stays below the 2048-sample stride and packs into 480 bytes, below the
// 512-byte stride of the 2-bit plane. A larger size would need larger strides in PackMsbTest.
const AreaSize packmsb_sizes[] = {{4, 4},    {4, 8},    {4, 16},    {8, 4},    {8, 8},      {8, 16},    {16, 4},
                                  {16, 8},   {16, 16},  {32, 8},    {32, 16},  {32, 32},    {32, 64},   {64, 16},
                                  {64, 32},  {64, 64},  {128, 8},   {128, 16}, {128, 62},   {128, 80},  {128, 128},
                                  {176, 144}, {640, 480}, {800, 600}, {1280, 720}, {1920, 1080}};
// Beyond the usual blocks, widths of 65, 66 and 129 end in a partly filled compressed byte, and
// heights of 1, 2, 3 and 5 leave odd rows for kernels that work on several rows at once.
const AreaSize compress_2b_sizes[] = {
    {4, 4},     {4, 8},     {4, 16},    {8, 4},      {8, 8},      {8, 16},   {16, 4},   {16, 8},
    {16, 16},   {32, 8},    {32, 16},   {32, 32},    {32, 64},    {64, 16},  {64, 32},  {64, 64},
    {128, 8},   {128, 16},  {128, 62},  {128, 80},   {128, 128},  {176, 144}, {640, 480}, {800, 600},
    {1280, 720}, {1920, 1080}, {32, 1}, {32, 2},     {32, 3},     {32, 5},   {64, 1},   {64, 2},
    {64, 3},    {64, 5},    {65, 3},    {66, 5},     {129, 3},    {129, 5}};
// Widths and heights are multiples of 4, and none exceeds 128, the stride of the suites that use
// this list. At 128x128 a block fills their buffers exactly, so a larger entry would run past the
// end.
const AreaSize pack2d_sizes[] = {{4, 4},   {4, 8},   {8, 4},   {8, 8},   {16, 16},  {4, 16},  {16, 4},
                                 {16, 8},  {8, 16},  {32, 32}, {32, 8},  {16, 32},  {8, 32},  {32, 16},
                                 {16, 64}, {64, 16}, {64, 64}, {64, 32}, {32, 64},  {128, 128}, {68, 64},
                                 {72, 64}, {80, 64}, {96, 64}, {64, 128}, {128, 64}, {48, 64}, {24, 64}};
const AreaSize unpack_avg_sizes[] = {{4, 4},   {4, 8},   {8, 4},   {8, 8},   {16, 16}, {4, 16}, {16, 4},
                                     {16, 8},  {8, 16},  {32, 32}, {32, 8},  {16, 32}, {8, 32}, {32, 16},
                                     {16, 64}, {64, 16}, {64, 64}, {64, 32}, {32, 64}};

/* 32-byte aligned elements, zeroed; null when the allocation failed. */
template <class T> T *alloc_area(uint32_t count) {
    // The count is widened before the multiplication, so the byte size is not computed in 32 bits.
    void *p = aligned_test_memalign(32, (size_t)count * sizeof(T));
    if (p)
        memset(p, 0, (size_t)count * sizeof(T));
    return static_cast<T *>(p);
}

// Counts the differing elements and reports once, which keeps a wholly wrong 1920x1080 block from
// printing two million failures. The stride is in elements, not bytes, and the elements between
// width and stride are not looked at.
template <class T> void expect_equal_area(uint32_t width, uint32_t height, const T *ref, const T *simd, uint32_t stride) {
    uint32_t fail_count = 0;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            if (ref[y * stride + x] != simd[y * stride + x])
                ++fail_count;
    EXPECT_EQ(0u, fail_count) << "compare result error" << "in test area for " << fail_count << "times";
}

/* The frame of every suite: (size, variant), the buffers it owns. */
template <class Fn> class PackFrame : public ::testing::TestWithParam<std::tuple<AreaSize, Fn>> {
  protected:
    // The size and the kernel are read in the constructor, so a derived SetUp can already use
    // height_ to size its buffers.
    PackFrame()
        : width_(std::get<0>(std::get<0>(this->GetParam()))),
          height_(std::get<1>(std::get<0>(this->GetParam()))),
          func_(std::get<1>(this->GetParam())) {}
    // GoogleTest calls this even when SetUp ended in a fatal failure, so buffers obtained before a
    // failed allocation are released too.
    void TearDown() override {
        for (void *p : owned_) aligned_test_free(p);
    }
    // Returns a buffer that TearDown frees, so callers must not free it. A failed allocation is
    // recorded and returned as null; the method cannot use a fatal assertion because it returns a
    // value, so each SetUp ends with an ASSERT on HasFailure that keeps the test body from running
    // with a null pointer.
    template <class T> T *own(uint32_t count) {
        T *p = alloc_area<T>(count);
        if (p)
            owned_.push_back(p);
        else
            ADD_FAILURE() << "cannot allocate " << count << " elements";
        return p;
    }
    // HasFailure looks at the whole test so far, not at this iteration alone. Once one iteration
    // has failed the later ones report as well, and the first message is the one that names the
    // iteration to look at.
    void iteration_check(const char *kernel, int i) {
        EXPECT_FALSE(this->HasFailure()) << kernel << i << "th test with size (" << width_ << "," << height_ << ")";
    }

    uint32_t            width_, height_;
    Fn                  func_;
    std::vector<void *> owned_;
};

using CPackFn = void (*)(const uint8_t *, uint32_t, uint8_t *, uint32_t, uint8_t *, uint32_t, uint32_t);
// Packs rows holding one 2-bit sample per byte into rows holding four per byte. The variant and
// the scalar kernel share the input but have separate outputs and separate scratch buffers, so
// neither can pick up what the other left behind.
class PackTest : public PackFrame<CPackFn> {
  protected:
    void SetUp() override {
        local_cache_simd_ = own<uint8_t>(test_size_);
        local_cache_ref_  = own<uint8_t>(test_size_);
        in_               = own<uint8_t>(test_size_);
        out_simd_         = own<uint8_t>(test_size_);
        out_ref_          = own<uint8_t>(test_size_);
        ASSERT_FALSE(HasFailure());
    }
    uint8_t *local_cache_simd_ = nullptr, *local_cache_ref_ = nullptr, *in_ = nullptr;
    // The output stride is a quarter of the input stride, as four input bytes make one output
    // byte.
    uint32_t in_stride_ = 128, out_stride_ = 32;
    uint8_t *out_simd_ = nullptr, *out_ref_ = nullptr;
    // Room for 128 input rows at a stride of 128, twice the tallest listed size.
    uint32_t test_size_ = 0x4000;
};

// GoogleTest reports a parameterized suite that has no instantiation as a failure; this exempts
// the suite.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PackTest);
TEST_P(PackTest, PackTest) {
    for (int i = 0; i < 8; ++i) {
        buf_random_u8(in_, test_size_);
        func_(in_, in_stride_, out_simd_, out_stride_, local_cache_simd_, width_, height_);
        ryx_c_pack_c(in_, in_stride_, out_ref_, out_stride_, local_cache_ref_, width_, height_);
        // Compares packed bytes, not samples: a 64-wide row is 16 bytes. Dividing without rounding
        // up is exact for the listed widths.
        expect_equal_area(width_ / 4, height_, out_ref_, out_simd_, out_stride_);
        iteration_check("ryx_c_pack_opt failed at ", i);
    }
}
INSTANTIATE_TEST_SUITE_P(AVX2, PackTest,
                         ::testing::Combine(::testing::ValuesIn(c_pack_sizes), ::testing::Values(ryx_c_pack_avx2)));

using PackMsbFn = void (*)(const uint8_t *, uint32_t, const uint8_t *, uint32_t, uint16_t *, uint32_t, uint32_t,
                           uint32_t);
// Joins an 8-bit plane with a compressed 2-bit plane into 16-bit samples. SetUp relies on height_
// being set by the base constructor, and the fills in the test must use the same height times
// stride as the allocations.
class PackMsbTest : public PackFrame<PackMsbFn> {
  protected:
    void SetUp() override {
        // Only the rows of the block: the full 2048 x 2048 areas would make
        // every test map 16 MB.
        in_2bit_  = own<uint8_t>(height_ * in_2bit_stride_);
        in_8bit_  = own<uint8_t>(height_ * in_8bit_stride_);
        out_simd_ = own<uint16_t>(height_ * out_stride_);
        out_ref_  = own<uint16_t>(height_ * out_stride_);
        ASSERT_FALSE(HasFailure());
    }
    uint8_t  *in_2bit_ = nullptr, *in_8bit_ = nullptr;
    // The 2-bit stride is a quarter of the other two because each of its bytes serves four
    // samples. The output stride counts 16-bit elements, so an output row takes 4096 bytes.
    uint32_t  in_8bit_stride_ = 2048, in_2bit_stride_ = 512, out_stride_ = 2048;
    uint16_t *out_simd_ = nullptr, *out_ref_ = nullptr;
};

TEST_P(PackMsbTest, PackMsbTest) {
    for (int i = 0; i < 8; ++i) {
        // Fills whole rows, the part beyond the block included, so a kernel that lets bytes past
        // the width into the block is not hidden by zeros there.
        buf_random_u8(in_2bit_, height_ * in_2bit_stride_);
        buf_random_u8(in_8bit_, height_ * in_8bit_stride_);
        func_(in_8bit_, in_8bit_stride_, in_2bit_, in_2bit_stride_, out_simd_, out_stride_, width_, height_);
        ryx_compressed_packmsb_c(in_8bit_, in_8bit_stride_, in_2bit_, in_2bit_stride_, out_ref_, out_stride_, width_,
                                 height_);
        expect_equal_area(width_, height_, out_ref_, out_simd_, out_stride_);
        iteration_check("ryx_compressed_packmsb_avx2_intrin failed at ", i);
    }
}
INSTANTIATE_TEST_SUITE_P(SSE4_1, PackMsbTest,
                         ::testing::Combine(::testing::ValuesIn(packmsb_sizes),
                                            ::testing::Values(ryx_compressed_packmsb_sse4_1)));
INSTANTIATE_TEST_SUITE_P(AVX2, PackMsbTest,
                         ::testing::Combine(::testing::ValuesIn(packmsb_sizes),
                                            ::testing::Values(ryx_compressed_packmsb_avx2)));

using Compress2bFn = void (*)(const uint16_t *, uint32_t, uint8_t *, uint32_t, uint8_t *, uint32_t, uint32_t,
                              uint32_t);
// The reverse of PackMsbTest: splits 16-bit samples into an 8-bit plane and a compressed 2-bit
// plane, so each kernel has two outputs to compare.
class Unpack2bCompress : public PackFrame<Compress2bFn> {
  protected:
    void SetUp() override {
        // Only the rows of the block, as in PackMsbTest.
        out_2bit_ref_  = own<uint8_t>(height_ * out_2bit_stride_);
        out_2bit_simd_ = own<uint8_t>(height_ * out_2bit_stride_);
        out_8bit_ref_  = own<uint8_t>(height_ * out_8bit_stride_);
        out_8bit_simd_ = own<uint8_t>(height_ * out_8bit_stride_);
        in_            = own<uint16_t>(height_ * in_stride_);
        ASSERT_FALSE(HasFailure());
    }
    uint8_t  *out_2bit_ref_ = nullptr, *out_2bit_simd_ = nullptr, *out_8bit_ref_ = nullptr, *out_8bit_simd_ = nullptr;
    uint32_t  out_8bit_stride_ = 2048, out_2bit_stride_ = 512, in_stride_ = 2048;
    uint16_t *in_       = nullptr;
};

TEST_P(Unpack2bCompress, Unpack2bCompress) {
    for (int i = 0; i < 8; ++i) {
        // Inputs are limited to 10 bits, the range whose bits the two output planes hold between
        // them.
        buf_random_u16_with_bd(in_, height_ * in_stride_, 10);
        func_(in_, in_stride_, out_8bit_simd_, out_8bit_stride_, out_2bit_simd_, out_2bit_stride_, width_, height_);
        ryx_unpack_and_2bcompress_c(in_, in_stride_, out_8bit_ref_, out_8bit_stride_, out_2bit_ref_, out_2bit_stride_,
                                    width_, height_);
        // Every compressed byte of a row, the partial last one included.
        expect_equal_area((width_ + 3) / 4, height_, out_2bit_ref_, out_2bit_simd_, out_2bit_stride_);
        // The 8-bit plane has one byte per sample, so it is compared over the full width, unlike
        // the compressed plane above.
        expect_equal_area(width_, height_, out_8bit_ref_, out_8bit_simd_, out_8bit_stride_);
        iteration_check("ryx_unpack_and_2bcompress_avx2 failed at ", i);
    }
}
INSTANTIATE_TEST_SUITE_P(SSE4_1, Unpack2bCompress,
                         ::testing::Combine(::testing::ValuesIn(compress_2b_sizes),
                                            ::testing::Values(ryx_unpack_and_2bcompress_sse4_1)));
INSTANTIATE_TEST_SUITE_P(AVX2, Unpack2bCompress,
                         ::testing::Combine(::testing::ValuesIn(compress_2b_sizes),
                                            ::testing::Values(ryx_unpack_and_2bcompress_avx2)));

using Pack2dFn = void (*)(const uint8_t *, uint32_t, const uint8_t *, uint16_t *, uint32_t, uint32_t, uint32_t,
                          uint32_t);
// Packs like PackMsbTest, but the 2-bit plane holds one sample per byte and so has the same
// dimensions as the 8-bit plane.
class Pack2dTest : public PackFrame<Pack2dFn> {
  protected:
    void SetUp() override {
        in_8bit_  = own<uint8_t>(test_size_);
        in_2bit_  = own<uint8_t>(test_size_);
        out_ref_  = own<uint16_t>(test_size_);
        out_simd_ = own<uint16_t>(test_size_);
        ASSERT_FALSE(HasFailure());
    }
    uint8_t  *in_8bit_ = nullptr, *in_2bit_ = nullptr;
    uint32_t  in_8bit_stride_ = 128, stride_ = 128;
    uint16_t *out_ref_ = nullptr, *out_simd_ = nullptr;
    // 0x4000 is 128 * 128, exactly one block of the largest size at the stride of 128.
    uint32_t  test_size_ = 0x4000;
};

TEST_P(Pack2dTest, Pack2dTest) {
    for (int i = 0; i < 8; ++i) {
        buf_random_u8(in_8bit_, test_size_);
        buf_random_u8(in_2bit_, test_size_);
        // The 2-bit input and the output take separate strides, which follow the output pointer.
        // Both are stride_ here, so this test would not notice a kernel that swapped the two.
        ryx_pack2d_16_bit_src_mul4_c(in_8bit_, in_8bit_stride_, in_2bit_, out_ref_, stride_, stride_, width_, height_);
        func_(in_8bit_, in_8bit_stride_, in_2bit_, out_simd_, stride_, stride_, width_, height_);
        expect_equal_area(width_, height_, out_ref_, out_simd_, stride_);
        iteration_check("ryx_enc_msb_pack2d_{sse2,avx2}_intrin failed at ", i);
    }
}
// The SSE2 and AVX2 variants have unrelated names but the same signature, and both are held to the
// one scalar kernel called in the test.
INSTANTIATE_TEST_SUITE_P(SSE2, Pack2dTest,
                         ::testing::Combine(::testing::ValuesIn(pack2d_sizes),
                                            ::testing::Values(ryx_enc_msb_pack2d_sse2_intrin)));
INSTANTIATE_TEST_SUITE_P(AVX2, Pack2dTest,
                         ::testing::Combine(::testing::ValuesIn(pack2d_sizes),
                                            ::testing::Values(ryx_pack2d_16_bit_src_mul4_avx2)));

using UnPack2dFn = void (*)(const uint16_t *, uint32_t, uint8_t *, uint8_t *, uint32_t, uint32_t, uint32_t, uint32_t);
// Splits 16-bit samples into an 8-bit plane and a 2-bit plane with one sample per byte, the
// reverse of Pack2dTest over the same sizes.
class UnPack2d16BitTest : public PackFrame<UnPack2dFn> {
  protected:
    void SetUp() override {
        in_            = own<uint16_t>(test_size_);
        out_8bit_ref_  = own<uint8_t>(test_size_);
        out_8bit_simd_ = own<uint8_t>(test_size_);
        out_2bit_ref_  = own<uint8_t>(test_size_);
        out_2bit_simd_ = own<uint8_t>(test_size_);
        ASSERT_FALSE(HasFailure());
    }
    uint16_t *in_ = nullptr;
    uint32_t  in_stride_ = 128, out_stride_ = 128;
    uint8_t  *out_8bit_ref_ = nullptr, *out_8bit_simd_ = nullptr, *out_2bit_ref_ = nullptr, *out_2bit_simd_ = nullptr;
    uint32_t  test_size_ = 0x4000;
};

TEST_P(UnPack2d16BitTest, RunTest) {
    for (int i = 0; i < 8; ++i) {
        // All 16 bits random: bits 15..10 must be dropped, not saturated.
        buf_random_u16(in_, test_size_);
        // An input of 1024 has only bit 10 set, so its 8-bit output must be 0; a variant that
        // narrows with saturation would give 255. Inputs limited to 10 bits could not tell the two
        // apart.
        ryx_aom_un_pack2d_16_bit_src_mul4_c(in_, in_stride_, out_8bit_ref_, out_2bit_ref_, out_stride_, out_stride_,
                                            width_, height_);
        func_(in_, in_stride_, out_8bit_simd_, out_2bit_simd_, out_stride_, out_stride_, width_, height_);
        expect_equal_area(width_, height_, out_8bit_ref_, out_8bit_simd_, out_stride_);
        // A separate check for the 2-bit plane, so a failure count belongs to one plane and shows
        // which half of the split went wrong.
        expect_equal_area(width_, height_, out_2bit_ref_, out_2bit_simd_, out_stride_);
        iteration_check("ryx_enc_msb_un_pack2d_sse2_intrin failed at ", i);
    }
}
INSTANTIATE_TEST_SUITE_P(SSE2, UnPack2d16BitTest,
                         ::testing::Combine(::testing::ValuesIn(pack2d_sizes),
                                            ::testing::Values(ryx_enc_msb_un_pack2d_sse2_intrin)));
INSTANTIATE_TEST_SUITE_P(AVX2, UnPack2d16BitTest,
                         ::testing::Combine(::testing::ValuesIn(pack2d_sizes),
                                            ::testing::Values(ryx_aom_un_pack2d_16_bit_src_mul4_avx2)));

using UnPack8Fn = void (*)(const uint16_t *, uint32_t, uint8_t *, uint32_t, uint32_t, uint32_t);
// Extracts the 8-bit plane alone and discards the 2-bit part, so there is a single output to
// compare.
class UnPack8BitTest : public PackFrame<UnPack8Fn> {
  protected:
    void SetUp() override {
        in_       = own<uint16_t>(test_size_);
        out_ref_  = own<uint8_t>(test_size_);
        out_simd_ = own<uint8_t>(test_size_);
        ASSERT_FALSE(HasFailure());
    }
    uint16_t *in_ = nullptr;
    uint32_t  in_stride_ = 128, out_stride_ = 128;
    uint8_t  *out_ref_ = nullptr, *out_simd_ = nullptr;
    uint32_t  test_size_ = 0x4000;
};

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(UnPack8BitTest);
TEST_P(UnPack8BitTest, RunTest) {
    for (int i = 0; i < 8; ++i) {
        // Full 16-bit values again, so that this narrowing too is checked for dropping the high
        // bits.
        buf_random_u16(in_, test_size_);
        ryx_un_pack8_bit_data_c(in_, in_stride_, out_ref_, out_stride_, width_, height_);
        func_(in_, in_stride_, out_simd_, out_stride_, width_, height_);
        expect_equal_area(width_, height_, out_ref_, out_simd_, out_stride_);
        iteration_check("ryx_enc_un_pack8_bit_data_opt failed at ", i);
    }
}
INSTANTIATE_TEST_SUITE_P(AVX2, UnPack8BitTest,
                         ::testing::Combine(::testing::ValuesIn(pack2d_sizes),
                                            ::testing::Values(ryx_un_pack8_bit_data_avx2)));

/* The two averaging suites: inputs from one 10-bit sequence, even draws in
 * the first, odd ones in the second; the generator lives for the whole test,
 * so every iteration sees new data. */
template <class Fn> class UnPackAvgFrame : public PackFrame<Fn> {
  protected:
    void SetUp() override {
        // The base class depends on Fn here, so its members are found only through this->, and the
        // template keyword is needed for the angle bracket to be read as an argument list. The
        // suites derived from a concrete PackFrame can call own directly.
        src0_     = this->template own<uint16_t>(test_size_);
        src1_     = this->template own<uint16_t>(test_size_);
        out_ref_  = this->template own<uint8_t>(test_size_);
        out_simd_ = this->template own<uint8_t>(test_size_);
        ASSERT_FALSE(this->HasFailure());
    }
    // Fills the whole buffers and not only the block, drawing for the two inputs in turn. Swapping
    // the two lines, or filling one buffer after the other, would change the data of every test.
    void fill_random_10bit() {
        for (uint32_t j = 0; j < test_size_; ++j) {
            src0_[j] = (uint16_t)rnd_.random();
            src1_[j] = (uint16_t)rnd_.random();
        }
    }
    // A member and not a local of the fill, since a generator made anew on each call could repeat
    // the same samples in all eight iterations.
    RYXRandom rnd_{0, 1023};
    uint16_t *src0_ = nullptr, *src1_ = nullptr;
    uint32_t  in_stride_ = 128, out_stride_ = 128;
    uint8_t  *out_ref_ = nullptr, *out_simd_ = nullptr;
    uint32_t  test_size_ = 0x4000;
};

using UnPackAvgFn = void (*)(const uint16_t *, uint32_t, const uint16_t *, uint32_t, uint8_t *, uint32_t, uint32_t,
                             uint32_t);
// Adds nothing to the frame; a class of its own gives the suite its name and fixes the kernel
// signature.
class UnPackAvgTest : public UnPackAvgFrame<UnPackAvgFn> {};

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(UnPackAvgTest);
TEST_P(UnPackAvgTest, UnPackAvgTest) {
    for (int i = 0; i < 8; ++i) {
        fill_random_10bit();
        // Both inputs use the same stride, and the result is an 8-bit block: two samples of 1023
        // average to 1023, which becomes 255.
        ryx_unpack_avg_c(src0_, in_stride_, src1_, in_stride_, out_ref_, out_stride_, width_, height_);
        func_(src0_, in_stride_, src1_, in_stride_, out_simd_, out_stride_, width_, height_);
        expect_equal_area(width_, height_, out_ref_, out_simd_, out_stride_);
        iteration_check("ryx_unpack_avg_opt failed at ", i);
    }
}
INSTANTIATE_TEST_SUITE_P(SSE2, UnPackAvgTest,
                         ::testing::Combine(::testing::ValuesIn(unpack_avg_sizes),
                                            ::testing::Values(ryx_unpack_avg_sse2)));
INSTANTIATE_TEST_SUITE_P(AVX2, UnPackAvgTest,
                         ::testing::Combine(::testing::ValuesIn(unpack_avg_sizes),
                                            ::testing::Values(ryx_unpack_avg_avx2)));

using UnPackAvgSafeSubFn = void (*)(const uint16_t *, uint32_t, const uint16_t *, uint32_t, uint8_t *, uint32_t, bool,
                                    uint32_t, uint32_t);
// The same frame with a signature that has a bool ahead of the width and height.
class UnPackAvgSafeSubTest : public UnPackAvgFrame<UnPackAvgSafeSubFn> {};

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(UnPackAvgSafeSubTest);
TEST_P(UnPackAvgSafeSubTest, RunTest) {
    for (int i = 0; i < 8; ++i) {
        // The size list is shared with UnPackAvgTest. Its 4-wide entries, 4x4, 4x8 and 4x16, pass
        // through all eight rounds here without calling a kernel.
        if (width_ <= 4)
            continue;
        fill_random_10bit();
        // The flag is false for both kernels and the strides are not doubled, so this covers the
        // plain average of consecutive rows and not the additional last row that the flag asks
        // for.
        ryx_unpack_avg_safe_sub_c(src0_, in_stride_, src1_, in_stride_, out_ref_, out_stride_, false, width_, height_);
        func_(src0_, in_stride_, src1_, in_stride_, out_simd_, out_stride_, false, width_, height_);
        expect_equal_area(width_, height_, out_ref_, out_simd_, out_stride_);
        iteration_check("ryx_unpack_avg_safe_sub_opt_intrin failed at ", i);
    }
}
INSTANTIATE_TEST_SUITE_P(AVX2, UnPackAvgSafeSubTest,
                         ::testing::Combine(::testing::ValuesIn(unpack_avg_sizes),
                                            ::testing::Values(ryx_unpack_avg_safe_sub_avx2)));

} // namespace
