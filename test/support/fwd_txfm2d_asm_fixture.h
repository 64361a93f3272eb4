/* Fixture of the SIMD forward 2-D transform tests: one size, bit depth and
 * coefficient shape against a reference table. Each instruction set adds its
 * tables (fwd_txfm2d_test_tables.h) and one instantiation per shape. */
#ifndef RYX_FWD_TXFM2D_ASM_FIXTURE_H
#define RYX_FWD_TXFM2D_ASM_FIXTURE_H

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <tuple>

#include "base/threads.h"
#include "gtest/gtest.h"
#include "support/fwd_txfm2d_test_tables.h"
#include "support/test_buffer_utils.h"
#include "transform/transforms.h"

namespace fwd_txfm_test {

/* (TxSize, bit depth, shape, reference table, tested table) */
typedef std::tuple<int, int, UD_TRANS_COEFF_SHAPE, const FwdTxfm2dFunc *, const FwdTxfm2dFunc *> FwdTxfm2dAsmParam;

// type may run from 0 to TX_TYPES inclusive, since the table has one extra entry for TX_TYPES
// itself; there is no range check.
inline const char *tx_type_name(int type) {
    static const char *const names[TX_TYPES + 1] = {
        "DCT_DCT",       "ADST_DCT", "DCT_ADST", "ADST_ADST", "FLIPADST_DCT", "DCT_FLIPADST",
        "FLIPADST_FLIPADST", "ADST_FLIPADST", "FLIPADST_ADST", "IDTX", "V_DCT", "H_DCT",
        "V_ADST",        "H_ADST",   "V_FLIPADST", "H_FLIPADST", "TX_TYPES"};
    return names[type];
}

// The run_ methods take a kernel pair as arguments and drive both over the same input. They rely
// on the tails set by the constructor, which are not refilled between runs.
class FwdTxfm2dAsmTest : public ::testing::TestWithParam<FwdTxfm2dAsmParam> {
  public:
    // The random bounds are symmetric and follow the bit depth: -255 and 255 at 8 bits, -1023 and
    // 1023 at 10 bits.
    FwdTxfm2dAsmTest()
        : tx_size_((TxSize)std::get<0>(GetParam()))
        , bd_(std::get<1>(GetParam()))
        , shape_(std::get<2>(GetParam()))
        , ref_table_(std::get<3>(GetParam()))
        , test_table_(std::get<4>(GetParam()))
        , width_(Tx_Width[tx_size_])
        , height_(Tx_Height[tx_size_])
        , rnd_(new RYXRandom(1 - (1 << bd_), (1 << bd_) - 1)) {
        input_       = reinterpret_cast<int16_t *>(align64(input_storage_));
        output_test_ = reinterpret_cast<int32_t *>(align64(output_test_storage_));
        output_ref_  = reinterpret_cast<int32_t *>(align64(output_ref_storage_));
        // Must follow the three pointer assignments, because the tails are placed relative to the
        // aligned outputs.
        prefill();
    }
    ~FwdTxfm2dAsmTest() override { delete rnd_; }

  protected:
    // Room for a 64x64 block of 32-bit coefficients (16384 bytes), up to 63 bytes lost to
    // alignment, and at least 10 bytes of tail.
    static constexpr size_t kOutBytes   = 4 * 4096 + 73;
    // 16394 bytes: even when alignment skips 63 bytes, a compare of this length ends exactly at
    // the end of the storage.
    static constexpr size_t kCompared   = kOutBytes - 63;
    static constexpr uint8_t kTailByte  = 0xCD;

    // Rounds up to a multiple of 64. An address 16 past a boundary gains 48; on a boundary, 64 &
    // 63 gives 0 and the pointer stays put.
    static uint8_t *align64(uint8_t *p) { return p + ((64 - ((uintptr_t)p & 63)) & 63); }

    size_t block_bytes() const { return sizeof(int32_t) * (size_t)width_ * (size_t)height_; }

    /* The tested and the reference outputs differ right up to the end of the
     * block; past it both hold the same tail, which no kernel may change. */
    void prefill() {
        // Opposite fills make a coefficient that the tested kernel fails to write show up as a
        // mismatch on the first run.
        memset(output_test_storage_, 0x00, sizeof(output_test_storage_));
        memset(output_ref_storage_, 0xFF, sizeof(output_ref_storage_));
        fill_tails();
    }
    void fill_tails() {
        uint8_t *t = reinterpret_cast<uint8_t *>(output_test_) + block_bytes();
        uint8_t *r = reinterpret_cast<uint8_t *>(output_ref_) + block_bytes();
        // The length is measured from the raw storage, so the fill stops at its end whatever
        // offset alignment chose.
        memset(t, kTailByte, output_test_storage_ + kOutBytes - t);
        memset(r, kTailByte, output_ref_storage_ + kOutBytes - r);
    }
    bool tails_untouched() const {
        const uint8_t *t = reinterpret_cast<const uint8_t *>(output_test_) + block_bytes();
        const uint8_t *r = reinterpret_cast<const uint8_t *>(output_ref_) + block_bytes();
        // Each buffer has its own loop, as the two may be aligned by different offsets and so have
        // tails of different lengths.
        for (; t < output_test_storage_ + kOutBytes; ++t)
            if (*t != kTailByte)
                return false;
        for (; r < output_ref_storage_ + kOutBytes; ++r)
            if (*r != kTailByte)
                return false;
        return true;
    }

    void fill_input_random() {
        // Input rows are always 64 samples apart, matching the stride handed to the kernels; a
        // narrower block leaves the rest of each row unwritten.
        for (int r = 0; r < height_; ++r)
            for (int c = 0; c < width_; ++c) input_[r * 64 + c] = (int16_t)rnd_->random();
    }

    /* Zero outside the kept region of the N2 and N4 shapes. */
    void clear_reference_outside_shape(UD_TRANS_COEFF_SHAPE shape) {
        if (shape != COEFF_SHAPE_N2 && shape != COEFF_SHAPE_N4)
            return;
        const int k = shape == COEFF_SHAPE_N2 ? 2 : 4;
        // Output rows are packed at the block width, unlike the input. For N4 at 16x8, columns 0
        // to 3 of rows 0 and 1 survive: i = 17 (column 1, row 1) is kept, i = 20 (column 4) is
        // zeroed.
        for (int i = 0; i < width_ * height_; ++i)
            if (i % width_ >= width_ / k || i / width_ >= height_ / k)
                output_ref_[i] = 0;
    }

    /* The whole block element by element, then the tails. */
    void expect_equal(int loop, int type) {
        // Quick path: one compare covers the block and the start of the tail. Only a difference
        // leads to the slower search that names the coefficient or, if all coefficients agree,
        // blames the tail.
        if (!memcmp(output_test_, output_ref_, kCompared))
            return;
        for (int i = 0; i < height_; ++i)
            for (int j = 0; j < width_; ++j)
                if (output_test_[i * width_ + j] != output_ref_[i * width_ + j]) {
                    printf("error in important part\n");
                    ASSERT_EQ(output_ref_[i * width_ + j], output_test_[i * width_ + j])
                        << "loop: " << loop << " tx_type: " << type << " tx_size: " << (int)tx_size_
                        << " Mismatch at (" << j << " x " << i << ")";
                }
        ASSERT_TRUE(tails_untouched()) << "written past the block, tx_type: " << type;
    }

    void run_match_test(FwdTxfm2dFunc test_func, FwdTxfm2dFunc ref_func, UD_TRANS_COEFF_SHAPE shape) {
        // Tables hold null where a size has no kernel, so such a pair passes without running
        // anything.
        if (!ref_func || !test_func)
            return;
        ASSERT_NE(rnd_, nullptr) << "Failed to create random generator";
        for (int type = 0; type < TX_TYPES; ++type) {
            if (!tx_type_valid_for_size(type, tx_size_))
                continue;
            for (int loop = 0; loop < 100; ++loop) {
                fill_input_random();
                ref_func(input_, output_ref_, 64, (TxfmType)type, (uint8_t)bd_);
                // Has to run after the reference kernel and before the compare, so that a full
                // reference block can be matched against a partial kernel's output.
                clear_reference_outside_shape(shape);
                test_func(input_, output_test_, 64, (TxfmType)type, (uint8_t)bd_);
                expect_equal(loop, type);
                // A fatal assertion returns only from expect_equal, so the loops must be left
                // here.
                if (HasFatalFailure())
                    return;
            }
        }
        // Catches what the quick compare lets through: both kernels changing the tail alike, or a
        // write beyond the first kCompared bytes.
        ASSERT_TRUE(tails_untouched());
    }

    /* Every one of the sixteen types, those the tested kernel hands to the
     * scalar kernel included, compared as the scalar kernel writes them (its
     * partial forms write their zeros themselves); both outputs start alike,
     * since a type with no kernel on a 64-point side writes nothing in either. */
    void run_all_types_test(FwdTxfm2dFunc test_func, FwdTxfm2dFunc ref_func) {
        if (!ref_func || !test_func)
            return;
        for (int type = 0; type < TX_TYPES; ++type)
            for (int loop = 0; loop < 8; ++loop) {
                // Only the block is reset; the tail must keep its fill byte for the overrun check.
                // No size filter applies here, so stale or differing contents would otherwise be
                // compared for types that write nothing.
                memset(output_test_, 0x3C, block_bytes());
                memset(output_ref_, 0x3C, block_bytes());
                fill_input_random();
                ref_func(input_, output_ref_, 64, (TxfmType)type, (uint8_t)bd_);
                test_func(input_, output_test_, 64, (TxfmType)type, (uint8_t)bd_);
                expect_equal(loop, type);
                if (HasFatalFailure())
                    return;
            }
    }

    void run_speed_test(FwdTxfm2dFunc test_func, FwdTxfm2dFunc ref_func) {
        if (!ref_func || !test_func)
            return;
        ASSERT_NE(rnd_, nullptr) << "Failed to create random generator";
        const int kRuns = 500000;
        for (int type = 0; type < TX_TYPES; ++type) {
            // Filled once per type, so both kernels are timed on the same input. The outputs are
            // not compared here.
            fill_input_random();
            if (!tx_type_valid_for_size(type, tx_size_))
                continue;
            int64_t s0, u0, s1, u1, s2, u2;
            get_time(&s0, &u0);
            for (int i = 0; i < kRuns; ++i) ref_func(input_, output_ref_, 64, (TxfmType)type, (uint8_t)bd_);
            // This reading ends the reference interval and starts the tested one.
            get_time(&s1, &u1);
            for (int i = 0; i < kRuns; ++i) test_func(input_, output_test_, 64, (TxfmType)type, (uint8_t)bd_);
            get_time(&s2, &u2);
            const double ref = compute_elapsed_ms(s0, u0, s1, u1), opt = compute_elapsed_ms(s1, u1, s2, u2);
            // The ratio is reference time over tested time: 900 ms against 300 ms prints 3.00x,
            // and a value below 1 means the tested kernel is slower.
            printf("C vs Opt; Transform: ;%02ix%02i; %17s; Speed compare: ;%5.2fx\n", width_, height_,
                   tx_type_name(type), ref / opt);
        }
    }

    // Members are initialised in declaration order: tx_size_ must stay ahead of width_ and
    // height_, and bd_ ahead of rnd_, which are computed from them.
    TxSize                     tx_size_;
    int                        bd_;
    UD_TRANS_COEFF_SHAPE       shape_;
    // Indexed by TxSize. The run_ methods read neither these nor shape_; the test bodies pick the
    // entries and pass them in.
    const FwdTxfm2dFunc       *ref_table_, *test_table_;
    int                        width_, height_;
    RYXRandom                 *rnd_;
    // 64 rows of 64 16-bit samples, plus the 63 bytes align64 may skip.
    alignas(64) uint8_t        input_storage_[2 * 4096 + 63];
    uint8_t                    output_test_storage_[kOutBytes];
    uint8_t                    output_ref_storage_[kOutBytes];
    // These point into this object's own storage arrays, so they are never freed.
    int16_t                   *input_;
    int32_t                   *output_test_, *output_ref_;
};

} // namespace fwd_txfm_test

#endif
