/*
 * Checks the wedge, smooth inter-intra, difference-weighted and overlap masks, and the blends that
 * use them, against a plain model of the AV1 decoding process kept in namespace av1. The model
 * does its own arithmetic but reads constant tables declared in the headers, so an error in a
 * table used by both sides would not show here. Most tests sweep block sizes, bit depths and
 * subsampling, feed random samples to the code under test, and compare every output sample with
 * the model. The InterMasks fixture prepares the shared masks once before its tests read them,
 * while the threaded test does its own preparation. Strides, guard bytes and fill values are
 * chosen so that writes outside a block become visible.
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include "common/av1_tables.h"
#include "prediction/blend.h"
#include "prediction/convolve_params.h"
#include "gtest/gtest.h"
#include "prediction/inter_masks.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"

namespace {

// The AV1 decoding process for the masks, transcribed on its own terms
// (section numbers of the AV1 text in the names' comments).
namespace av1 {

// kMasterSize is the side of the square master masks, and MAX_SB_SIZE sets the step through
// Ii_Weights_1d.
constexpr int kMasterSize = 64, WEDGE_TYPES = 16, MAX_SB_SIZE = 128;
// The direction numbers index MasterMask and must agree with the first entry of each
// Wedge_Codebook row, because get_wedge_direction returns that entry unchanged.
constexpr int WEDGE_HORIZONTAL = 0, WEDGE_VERTICAL = 1, WEDGE_OBLIQUE27 = 2, WEDGE_OBLIQUE63 = 3,
              WEDGE_OBLIQUE117 = 4, WEDGE_OBLIQUE153 = 5;
// Mode 0 needs no constant: intra_mode_variant_mask gives the flat weight 32 to whatever is not
// listed here.
constexpr int II_V_PRED = 1, II_H_PRED = 2, II_SMOOTH_PRED = 3;

int Clip3(int lo, int hi, int x) { return x < lo ? lo : x > hi ? hi : x; }
// A shift of 0 is handled apart because 1 << (n - 1) would then shift by -1, which is undefined.
// That case does occur, for 8-bit pixels in difference_weight. Halves round upwards, also below
// zero: Round2(-24, 4) is (-24 + 8) >> 4 = -1.
int64_t Round2(int64_t x, int n) { return n == 0 ? x : (x + ((int64_t)1 << (n - 1))) >> n; }
// Clamps while still in 64 bits, so narrowing to int cannot change the value.
int Clip1(int64_t x, int bd) { return (int)std::min<int64_t>(std::max<int64_t>(x, 0), (1 << bd) - 1); }

// Selects the Wedge_Codebook section: 0 for tall, 1 for wide, 2 for square. An 8x16 block has w4 =
// 2 and h4 = 4, so it gives 0.
int block_shape(int bsize) {
    const int w4 = Num_4x4_Blocks_Wide[bsize], h4 = Num_4x4_Blocks_High[bsize];
    return h4 > w4 ? 0 : h4 < w4 ? 1 : 2;
}
int get_wedge_direction(int bsize, int index) { return Wedge_Codebook[block_shape(bsize)][index][0]; }
int get_wedge_xoff(int bsize, int index) { return Wedge_Codebook[block_shape(bsize)][index][1]; }
int get_wedge_yoff(int bsize, int index) { return Wedge_Codebook[block_shape(bsize)][index][2]; }

// Holds the full-size masters, indexed by direction, and the block masks cut from them.
struct WedgeTables {
    uint8_t MasterMask[6][kMasterSize][kMasterSize];
    // Indexed by size, sign, wedge, row and column. Rows are 32 bytes apart whatever the block
    // width, so code reading through a plain pointer must use stride 32.
    uint8_t WedgeMasks[BLOCK_SIZES_ALL][2][WEDGE_TYPES][32][32];
};

// 7.11.3.11, initialise_wedge_mask_table.
std::unique_ptr<WedgeTables> initialise_wedge_mask_table() {
    // The parentheses zero the whole struct, so sizes without wedges, and the area beyond a small
    // block in its 32x32 slot, hold 0.
    std::unique_ptr<WedgeTables> t(new WedgeTables());
    auto                        &MasterMask = t->MasterMask;
    int                          w = kMasterSize, h = kMasterSize;
    // Builds the 63-degree and vertical masters two rows at a time. The edge moves one column left
    // per pair: row 0 reads the even table at j - 16, row 1 the odd table at j - 15, and row 63
    // the odd table at j + 16.
    for (int j = 0; j < w; j++) {
        int shift = kMasterSize / 4;
        for (int i = 0; i < h; i += 2) {
            // Clip3 repeats the end elements where the shifted index leaves the table.
            MasterMask[WEDGE_OBLIQUE63][i][j] = Wedge_Master_Oblique_Even[Clip3(0, kMasterSize - 1, j - shift)];
            shift -= 1;
            MasterMask[WEDGE_OBLIQUE63][i + 1][j] = Wedge_Master_Oblique_Odd[Clip3(0, kMasterSize - 1, j - shift)];
            MasterMask[WEDGE_VERTICAL][i][j]      = Wedge_Master_Vertical[j];
            MasterMask[WEDGE_VERTICAL][i + 1][j]  = Wedge_Master_Vertical[j];
        }
    }
    // The other four directions come from the two masters filled above. Swapping row and column
    // turns 63 degrees into 27 and vertical into horizontal. Mirroring the columns and taking 64
    // minus the weight gives 117, and the transpose of that gives 153. Writing [j][i] relies on
    // the master being square.
    for (int i = 0; i < h; i++)
        for (int j = 0; j < w; j++) {
            const int msk                          = MasterMask[WEDGE_OBLIQUE63][i][j];
            MasterMask[WEDGE_OBLIQUE27][j][i]         = msk;
            MasterMask[WEDGE_OBLIQUE117][i][w - 1 - j] = 64 - msk;
            MasterMask[WEDGE_OBLIQUE153][w - 1 - j][i] = 64 - msk;
            MasterMask[WEDGE_HORIZONTAL][j][i]        = MasterMask[WEDGE_VERTICAL][i][j];
        }
    for (int bsize = BLOCK_8X8; bsize < BLOCK_SIZES_ALL; bsize++) {
        if (Wedge_Bits[bsize] == 0)
            continue;
        // From here w and h are the block's dimensions, no longer the master's.
        w = Block_Width[bsize];
        h = Block_Height[bsize];
        for (int wedge = 0; wedge < WEDGE_TYPES; wedge++) {
            const int dir  = get_wedge_direction(bsize, wedge);
            // Codebook offsets count eighths of the block side, measured back from the master's
            // centre at 32. With offset 4 on a 16-sample side the window starts at 32 - (4 * 16 >>
            // 3) = 24.
            const int xoff = kMasterSize / 2 - ((get_wedge_xoff(bsize, wedge) * w) >> 3);
            const int yoff = kMasterSize / 2 - ((get_wedge_yoff(bsize, wedge) * h) >> 3);
            int       sum  = 0;
            // Sums the window's top row and left column. The second loop starts at 1 so that the
            // shared corner counts once, which leaves w + h - 1 samples.
            for (int i = 0; i < w; i++) sum += MasterMask[dir][yoff][xoff + i];
            for (int i = 1; i < h; i++) sum += MasterMask[dir][yoff + i][xoff];
            // Adding half the divisor rounds the average to nearest.
            const int avg      = (sum + (w + h - 1) / 2) / (w + h - 1);
            // Decides which sign receives the master as it stands. With a border average of 20,
            // flipSign is 1, so the master is stored under sign 1 and its complement under sign 0.
            // Sign 0 thus gets the version that weighs more along the top and left border.
            const int flipSign = avg < 32;
            for (int i = 0; i < h; i++)
                for (int j = 0; j < w; j++) {
                    t->WedgeMasks[bsize][flipSign][wedge][i][j]  = MasterMask[dir][yoff + i][xoff + j];
                    t->WedgeMasks[bsize][!flipSign][wedge][i][j] = 64 - MasterMask[dir][yoff + i][xoff + j];
                }
        }
    }
    return t;
}

// Built on first use and kept for the rest of the program. Initialisation of a function-local
// static is thread-safe in C++, and references into the tables stay valid.
const WedgeTables &wedge_tables() {
    static const std::unique_ptr<WedgeTables> tables = initialise_wedge_mask_table();
    return *tables;
}

// 7.11.3.13 for a w x h region.
int intra_mode_variant_mask(int interintra_mode, int w, int h, int i, int j) {
    // Stretches the 128-step weight curve over the longer side. For 16x8 the scale is 128 / 16 =
    // 8, so row 7 reads entry 56. Sides of up to 128 keep the index inside the table, and both
    // sides must not be 0.
    const int sizeScale = MAX_SB_SIZE / std::max(h, w);
    if (interintra_mode == II_V_PRED)
        return Ii_Weights_1d[i * sizeScale];
    if (interintra_mode == II_H_PRED)
        return Ii_Weights_1d[j * sizeScale];
    // The nearer of the top and left edges sets the weight, so it is constant along L-shaped
    // lines.
    if (interintra_mode == II_SMOOTH_PRED)
        return Ii_Weights_1d[std::min(i, j) * sizeScale];
    // Any other mode, including values out of range, mixes both predictions equally.
    return 32;
}

// 7.11.3.12 for one sample pair.
int difference_weight(int pred0, int pred1, int bit_depth, int inter_post_round, int mask_type) {
    // Scales the absolute difference back to 8-bit pixel precision, then adds one step of weight
    // per 16 levels. For 0 and 255 at 8 bits without post-rounding, 255 / 16 = 15 gives 38 + 15 =
    // 53, or 11 when mask_type is set. The upper clamp takes effect from a scaled difference of
    // 416.
    int diff = abs(pred0 - pred1);
    diff     = (int)Round2(diff, (bit_depth - 8) + inter_post_round);
    const int m = Clip3(0, 64, 38 + diff / 16);
    return mask_type ? 64 - m : m;
}

// 7.11.3.14: the weight of sample (y, x) from a mask of stride ms.
int mask_blend_weight(const uint8_t *Mask, int ms, int y, int x, int subX, int subY, bool direct) {
    // With direct set, the mask already has the plane's resolution and is read sample for sample
    // even in a subsampled plane.
    if ((!subX && !subY) || direct)
        return Mask[y * ms + x];
    if (subX && !subY)
        return (int)Round2(Mask[y * ms + 2 * x] + Mask[y * ms + 2 * x + 1], 1);
    // For 4:2:0, each chroma weight is the rounded mean of the 2x2 luma weights it covers. Weights
    // 64, 64, 32 and 0 give (160 + 2) >> 2 = 40.
    return (int)Round2(Mask[2 * y * ms + 2 * x] + Mask[2 * y * ms + 2 * x + 1] + Mask[(2 * y + 1) * ms + 2 * x] +
                           Mask[(2 * y + 1) * ms + 2 * x + 1],
                       2);
}

// 7.11.3.2 for compound prediction.
int inter_post_round(int bit_depth) {
    // The extra first-stage rounding at 12 bits leaves less for the end: 14 - 10 = 4 for 8 and 10
    // bits, 14 - 12 = 2 for 12 bits.
    const int InterRound0 = 3 + (bit_depth == 12 ? 2 : 0), InterRound1 = 7;
    return 2 * 7 - (InterRound0 + InterRound1);
}

// 7.11.3.9: get_obmc_mask.
const uint8_t *get_obmc_mask(int length) {
    switch (length) {
    case 2: return Obmc_Mask_2;
    case 4: return Obmc_Mask_4;
    case 8: return Obmc_Mask_8;
    case 16: return Obmc_Mask_16;
    // Lengths other than 2, 4, 8 and 16 end up here, so a caller must pass one of the five
    // supported lengths. ObmcMasksMatchAv1Process does, as its lengths are halved block sides
    // capped at 32.
    default: return Obmc_Mask_32;
    }
}

} // namespace av1

class InterMasks : public testing::Test {
  protected:
    // Runs once, before the suite's first test. The tests read the mask getters with no further
    // initialisation, so they depend on both init calls having finished here.
    static void SetUpTestSuite() {
        setup_dispatch_c_only();
        ryx_av1_init_wedge_masks();
        init_smooth_interintra_masks();
    }
};

std::vector<BlockSize> all_sizes() {
    std::vector<BlockSize> v;
    for (int b = 0; b < BLOCK_SIZES_ALL; ++b) v.push_back((BlockSize)b);
    return v;
}

int bw_of(BlockSize b) { return Block_Width[b]; }
int bh_of(BlockSize b) { return Block_Height[b]; }

// Every row of a bw x bh mask of stride `stride` against the AV1 wedge mask.
void expect_wedge_rows(const uint8_t *mask, int stride, BlockSize b, int sign, int index) {
    // Compares just the block's width in each row, so the mask may be packed or a window in a
    // wider store. A failed ASSERT returns from this helper only, and the calling test goes on.
    const auto &ref = av1::wedge_tables().WedgeMasks[b][sign][index];
    for (int i = 0; i < bh_of(b); ++i)
        ASSERT_EQ(0, memcmp(mask + i * stride, ref[i], bw_of(b))) << "row " << i;
}

// Each wedge can be reached in two ways, as a packed mask with the block width as stride and as a
// window into a master with stride MASK_MASTER_SIZE. Both must show the same rows.
TEST_F(InterMasks, WedgeMasksMatchAv1Process) {
    for (BlockSize b : all_sizes())
        for (int sign = 0; sign < 2; ++sign)
            for (int index = 0; index < MAX_WEDGE_TYPES; ++index) {
                SCOPED_TRACE(testing::Message() << "size " << b << " sign " << sign << " wedge " << index);
                const uint8_t *mask = get_wedge_mask(index, sign, b);
                // Sizes without wedges must give null, and the loop moves on before anything is
                // dereferenced.
                if (!Wedge_Bits[b]) {
                    EXPECT_EQ(nullptr, mask);
                    continue;
                }
                ASSERT_NE(nullptr, mask);
                expect_wedge_rows(mask, bw_of(b), b, sign, index);
                expect_wedge_rows(wedge_master_window(index, sign, b), MASK_MASTER_SIZE, b, sign, index);
            }
}

TEST_F(InterMasks, WedgeBitsOfEverySize) {
    // These nine sizes are the ones expected to carry wedges. Four bits code the index of 16
    // wedges, and 0 bits means none.
    const BlockSize with_wedges[] = {BLOCK_8X8,   BLOCK_8X16,  BLOCK_16X8, BLOCK_16X16, BLOCK_16X32,
                                     BLOCK_32X16, BLOCK_32X32, BLOCK_8X32, BLOCK_32X8};
    for (BlockSize b : all_sizes()) {
        const bool has = std::find(std::begin(with_wedges), std::end(with_wedges), b) != std::end(with_wedges);
        EXPECT_EQ(has ? 4 : 0, ryx_av1_get_wedge_bits(b)) << b;
        EXPECT_EQ(has ? 4 : 0, get_wedge_bits_local(b)) << b;
        EXPECT_EQ(has ? 1 : 0, is_wedge_allowed(b)) << b;
    }
}

// One store in size order; within a size wedge by wedge, sign 0 before sign 1.
TEST_F(InterMasks, WedgeStoreLayout) {
    // The first mask of the smallest wedge size is the base from which all later positions are
    // measured.
    const uint8_t *start = get_wedge_mask(0, 0, BLOCK_8X8);
    size_t         offset = 0;
    for (BlockSize b : all_sizes()) {
        if (!is_wedge_allowed(b))
            continue;
        for (int index = 0; index < MAX_WEDGE_TYPES; ++index)
            for (int sign = 0; sign < 2; ++sign, offset += (size_t)bw_of(b) * bh_of(b))
                ASSERT_EQ(start + offset, get_wedge_mask(index, sign, b)) << b << " " << index << " " << sign;
    }
    // The nine sizes cover 3136 samples together. Times 16 wedges and 2 signs, that makes 100352
    // bytes with no padding between masks.
    EXPECT_EQ((size_t)WEDGE_MASK_STORE_SIZE, offset);
}

TEST_F(InterMasks, WedgeWindowOf16x16Wedge0) {
    // Direction 27 degrees at the centre, sign flipped: 64 minus the master.
    const uint8_t *window = wedge_master_window(0, 0, BLOCK_16X16);
    // 24 is the window start for a centred 16-sample side: 32 - (4 * 16 >> 3).
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j)
            ASSERT_EQ(64 - av1::wedge_tables().MasterMask[av1::WEDGE_OBLIQUE27][24 + i][24 + j],
                      window[i * MASK_MASTER_SIZE + j]);
}

// A positive shift moves the row to the right, and the gap is filled by repeating the end element.
TEST_F(InterMasks, ShiftedRowCopy) {
    struct Case {
        const uint8_t *row;
        int32_t        shift;
        // Position in the shifted output, with 64 meaning that no element is non-zero. It pins the
        // direction of the shift: the even row starts at 28, so a shift of 16 puts the start at
        // 44, and the odd row shifted by -16 starts at 12.
        int32_t        first_nonzero;
    } cases[] = {
        {Wedge_Master_Oblique_Even, 16, 44}, // row 0 of the 63-degree master
        {Wedge_Master_Oblique_Odd, -16, 12}, // row 63
        {Wedge_Master_Vertical, 0, 29},
        {Wedge_Master_Vertical, 63, 64}, // all the first element, 0
        {Wedge_Master_Vertical, -63, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shift);
        uint8_t out[64];
        shifted_row_copy(c.row, out, c.shift, 64);
        for (int x = 0; x < 64; ++x) ASSERT_EQ(c.row[av1::Clip3(0, 63, x - c.shift)], out[x]) << x;
        // find_if returns the end when nothing matches, which yields the 64 of the all-zero case.
        EXPECT_EQ(c.first_nonzero, std::find_if(out, out + 64, [](uint8_t v) { return v != 0; }) - out);
    }
}

TEST_F(InterMasks, SmoothInterIntraMasksMatchAv1Process) {
    for (BlockSize b : all_sizes())
        for (int mode = 0; mode < INTERINTRA_MODES; ++mode) {
            SCOPED_TRACE(testing::Message() << "size " << b << " mode " << mode);
            const uint8_t *mask = get_smooth_interintra_mask(b, mode);
            // The comparison follows the enum order, not the area, so the narrow 4:1 sizes listed
            // after BLOCK_32X32 have no smooth mask either.
            if (b > BLOCK_32X32) {
                EXPECT_EQ(nullptr, mask);
                continue;
            }
            ASSERT_NE(nullptr, mask);
            for (int i = 0; i < bh_of(b); ++i)
                for (int j = 0; j < bw_of(b); ++j)
                    ASSERT_EQ(av1::intra_mode_variant_mask(mode, bw_of(b), bh_of(b), i, j), mask[i * bw_of(b) + j])
                        << i << "," << j;
        }
    // A spot check with fixed numbers: a 4x4 block has scale 128 / 4 = 32, so row 3 uses entry 96
    // and the column has no influence.
    EXPECT_EQ(Ii_Weights_1d[32 * 3], get_smooth_interintra_mask(BLOCK_4X4, II_V_PRED)[3 * 4 + 2]);
}

TEST_F(InterMasks, SmoothMaskBuilderKeepsStrideGapAndDefaultsOtherModes) {
    // Three modes outside the known range must fall back to 32. The smooth mode runs beside them
    // so that a builder writing 32 everywhere would fail. The cast gives the list a single element
    // type.
    for (int mode : {-1, 4, 200, (int)II_SMOOTH_PRED}) {
        SCOPED_TRACE(mode);
        // Five spare columns per row keep their 0xAA fill if the builder respects the block width.
        const int            stride = 16 + 5;
        std::vector<uint8_t> buf(stride * 8, 0xAA);
        build_smooth_interintra_mask(buf.data(), stride, BLOCK_16X8, mode);
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < stride; ++j)
                ASSERT_EQ(j < 16 ? av1::intra_mode_variant_mask(mode, 16, 8, i, j) : 0xAA, buf[i * stride + j]);
    }
}

struct Shape {
    int32_t w, h;
};
// Includes single samples and odd sides as well as the largest block, so kernels cannot rely on
// widths being multiples of 4 or 8.
const Shape kShapes[] = {{1, 1}, {4, 4}, {8, 32}, {16, 4}, {7, 3}, {32, 32}, {128, 128}};

template <class T> std::vector<T> random_samples(size_t n, int32_t lo, int32_t hi) {
    std::vector<T> v(n);
    // Joins two draws into one wider number, then reduces it to lo..hi with both ends included.
    // Needs hi >= lo, as the divisor is hi - lo + 1.
    for (auto &x : v) x = (T)(lo + (int32_t)(((uint32_t)ryx_test_rand() << 15 | (uint32_t)ryx_test_rand()) %
                                             (uint32_t)(hi - lo + 1)));
    return v;
}

// Rows of pixels, half of them pushed to the extremes of the range.
template <class T> std::vector<T> test_pixels(size_t n, int bd) {
    std::vector<T> v = random_samples<T>(n, 0, (1 << bd) - 1);
    // Even positions are the candidates: one draw decides whether to replace the sample, a second
    // picks maximum or 0. Odd positions keep their plain random value.
    for (size_t i = 0; i < n; i += 2)
        if (ryx_test_rand() & 1)
            v[i] = (T)((ryx_test_rand() & 1) ? (1 << bd) - 1 : 0);
    return v;
}

// With no rounding term (final pixels), the pixel kernels follow the AV1
// difference weight at bit depth 8, also in their 16-bit form.
TEST_F(InterMasks, DiffwtdMaskOfPixelsMatchesAv1Process) {
    for (const Shape &s : kShapes)
        for (uint8_t type = 0; type < 2; ++type) {
            SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " type " << (int)type);
            // Different strides for the two inputs expose a kernel that mixes them up.
            const int32_t st0 = s.w + 3, st1 = s.w + 9;
            auto          p0 = test_pixels<uint8_t>((size_t)st0 * s.h, 8);
            auto          p1 = test_pixels<uint8_t>((size_t)st1 * s.h, 8);
            // The same pixels widened to 16 bits, so at bit depth 8 both kernels must produce
            // identical masks.
            std::vector<uint16_t> q0(p0.begin(), p0.end()), q1(p1.begin(), p1.end());
            std::vector<uint8_t>  mask8((size_t)s.w * s.h), mask16((size_t)s.w * s.h);
            ryx_av1_build_compound_diffwtd_mask(mask8.data(), type, p0.data(), st0, p1.data(), st1, s.h, s.w);
            ryx_av1_build_compound_diffwtd_mask_highbd(mask16.data(), type, q0.data(), st0, q1.data(), st1, s.h, s.w,
                                                       8);
            for (int i = 0; i < s.h; ++i)
                for (int j = 0; j < s.w; ++j) {
                    // Bit depth 8 with post-rounding 0 makes the model's shift 0, so the raw pixel
                    // difference is used.
                    const int expected = av1::difference_weight(p0[i * st0 + j], p1[i * st1 + j], 8, 0, type);
                    ASSERT_EQ(expected, mask8[i * s.w + j]) << i << "," << j;
                    ASSERT_EQ(expected, mask16[i * s.w + j]) << i << "," << j;
                }
        }
}

// AV1 compound predictions (before their final rounding) and the same as
// compound-buffer values, which carry the compound offset.
struct CompoundPrediction {
    // Signed predictions as the model uses them. Element i of buffer is element i here plus the
    // compound offset.
    std::vector<int32_t>  av1;
    std::vector<uint16_t> buffer;
};

CompoundPrediction compound_prediction(const ConvolveParams &cp, int bd, size_t n) {
    const int post        = av1::inter_post_round(bd);
    // The offset is 1.5 times the scaled pixel range and keeps the unsigned buffer values
    // positive. At 8 bits with rounding shifts that sum to 10, it is 4096 + 2048 = 6144.
    const int offset_bits = bd + 14 - cp.first_round_bits;
    const int offset = (1 << (offset_bits - cp.second_round_bits)) + (1 << (offset_bits - cp.second_round_bits - 1));
    // Reaches an eighth of the range beyond both ends, so that the final clip of a blend is
    // exercised. At 8 bits this is -512 to 4608, stored as 5632 to 10752, which fits 16 bits.
    const int lo = -(1 << (bd + post - 3)), hi = (1 << (bd + post)) + (1 << (bd + post - 3));
    CompoundPrediction pred{random_samples<int32_t>(n, lo, hi), {}};
    for (int32_t p : pred.av1) pred.buffer.push_back((uint16_t)(p + offset));
    return pred;
}

// The mask of compound-buffer values follows the AV1 difference weight with
// its post-rounding.
TEST_F(InterMasks, DiffwtdMaskOfCompoundValuesMatchesAv1Process) {
    for (int bd : {8, 10, 12}) {
        ConvolveParams cp{};
        set_convolve_rounding(&cp, 1, bd);
        const int post = av1::inter_post_round(bd);
        // Ties the model's rounding to the convolve parameters. If they disagreed, every later
        // comparison would be made at the wrong scale.
        ASSERT_EQ(post, 14 - cp.first_round_bits - cp.second_round_bits);
        for (const Shape &s : kShapes)
            for (uint8_t type = 0; type < 2; ++type) {
                SCOPED_TRACE(testing::Message() << "bd " << bd << " " << s.w << "x" << s.h << " type " << (int)type);
                const int32_t            st0 = s.w + 1, st1 = s.w * 2;
                // Both inputs carry the same offset, so it cancels in the difference and the model
                // can work on the signed values.
                const CompoundPrediction p0 = compound_prediction(cp, bd, (size_t)st0 * s.h);
                const CompoundPrediction p1 = compound_prediction(cp, bd, (size_t)st1 * s.h);
                std::vector<uint8_t>     mask((size_t)s.w * s.h);
                ryx_av1_build_compound_diffwtd_mask_d16(mask.data(), type, p0.buffer.data(), st0, p1.buffer.data(), st1,
                                                        s.h, s.w, &cp, bd);
                for (int i = 0; i < s.h; ++i)
                    for (int j = 0; j < s.w; ++j)
                        ASSERT_EQ(av1::difference_weight(p0.av1[i * st0 + j], p1.av1[i * st1 + j], bd, post, type),
                                  mask[i * s.w + j])
                            << i << "," << j;
            }
    }
}

TEST_F(InterMasks, DiffwtdMaskEdgeCases) {
    enum Kind { PIXELS8, PIXELS16, D16 };
    struct Case {
        Kind     kind;
        int32_t  bd;
        uint16_t a, b;
        uint8_t  type;
        // 0xAA stands for a mask left unwritten, expected for the types other than 0 and 1.
        int      expected;
    } cases[] = {
        {PIXELS8, 8, 77, 77, 0, 38},     {PIXELS8, 8, 77, 77, 1, 26},    {PIXELS8, 8, 0, 255, 0, 53},
        {PIXELS8, 8, 255, 0, 1, 11},     {PIXELS16, 10, 0, 1023, 0, 53}, {PIXELS16, 12, 4095, 0, 0, 53},
        {PIXELS16, 10, 0, 63, 0, 38},    // the 16-bit form truncates: 63 >> 2 = 15
        {PIXELS16, 10, 0, 64, 0, 39},    {D16, 8, 6144, 6152, 0, 38},     // round(8, 4) = 1
        {D16, 8, 6144, 6392, 0, 39},     // round(248, 4) = 16
        {D16, 8, 6144, 6391, 0, 38},     {D16, 10, 0, 65535, 1, 0},       // clamped at 64
        {PIXELS8, 8, 0, 255, 2, 0xAA},   {PIXELS16, 10, 0, 1023, 2, 0xAA}, {D16, 8, 0, 65535, 7, 0xAA},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " bd " << c.bd << " " << c.a << " " << c.b << " type "
                                        << (int)c.type);
        // 0xAA is 170, above the largest weight of 64, so it cannot be mistaken for a computed
        // result.
        uint8_t        mask = 0xAA;
        const uint8_t  a8 = (uint8_t)c.a, b8 = (uint8_t)c.b;
        ConvolveParams cp{};
        set_convolve_rounding(&cp, 1, c.bd);
        switch (c.kind) {
        case PIXELS8: ryx_av1_build_compound_diffwtd_mask(&mask, c.type, &a8, 1, &b8, 1, 1, 1); break;
        case PIXELS16: ryx_av1_build_compound_diffwtd_mask_highbd(&mask, c.type, &c.a, 1, &c.b, 1, 1, 1, c.bd); break;
        case D16: ryx_av1_build_compound_diffwtd_mask_d16(&mask, c.type, &c.a, 1, &c.b, 1, 1, 1, &cp, c.bd); break;
        }
        EXPECT_EQ(c.expected, mask);
    }
    // The base is a parameter of the 16-bit body.
    uint8_t        mask = 0;
    // At 10 bits 1023 >> 2 = 255, and 255 / 16 = 15. With base 50 the sum 65 is clamped to 64. In
    // the second call the inputs are equal, so the base of 20 stays and its inverse is 44.
    const uint16_t a = 0, b = 1023;
    diffwtd_mask_highbd_base(&mask, DIFFWTD_38, &a, 1, &b, 1, 1, 1, 10, 50);
    EXPECT_EQ(64, mask);
    diffwtd_mask_highbd_base(&mask, DIFFWTD_38_INV, &a, 1, &a, 1, 1, 1, 10, 20);
    EXPECT_EQ(44, mask);
}

TEST_F(InterMasks, CompoundMaskOfEachType) {
    // The test compares its address and does not read its contents: type 3 must hand back this
    // very pointer, type 2 the stored wedge mask, and the others null.
    uint8_t buffer[16];
    for (int32_t type = 0; type < 5; ++type) {
        const InterInterCompoundData comp{type, 7, 1, 0};
        const uint8_t               *expected = type == 2   ? get_wedge_mask(7, 1, BLOCK_16X8)
                                                : type == 3 ? buffer
                                                            : nullptr;
        EXPECT_EQ(expected, compound_mask_of(&comp, buffer, BLOCK_16X8)) << type;
        EXPECT_EQ(type == 2 || type == 3, is_masked_compound_type(type)) << type;
    }
}

// Wedge and difference-weighted compound blends, luma and 4:2:0 chroma, at
// every bit depth, against the AV1 mask blend of the AV1 predictions.
TEST_F(InterMasks, MaskedCompoundBlendMatchesAv1Process) {
    for (int bd : {8, 10, 12}) {
        ConvolveParams cp{};
        set_convolve_rounding(&cp, 1, bd);
        const int post = av1::inter_post_round(bd);
        for (BlockSize b : all_sizes()) {
            const int bw = bw_of(b), bh = bh_of(b);
            if (bw < 8 || bh < 8)
                continue;
            // The luma predictions give the difference-weighted mask.
            const CompoundPrediction luma0 = compound_prediction(cp, bd, (size_t)bw * bh);
            const CompoundPrediction luma1 = compound_prediction(cp, bd, (size_t)bw * bh);
            std::vector<uint8_t>     diff_mask((size_t)bw * bh);
            // The mask comes from the kernel and is used as input for both sides. This test
            // therefore judges the blend alone, while the mask values are checked in
            // DiffwtdMaskOfCompoundValuesMatchesAv1Process.
            ryx_av1_build_compound_diffwtd_mask_d16(diff_mask.data(), DIFFWTD_38_INV, luma0.buffer.data(), bw,
                                                    luma1.buffer.data(), bw, bh, bw, &cp, bd);
            for (int sub = 0; sub < 2; ++sub) {
                const int          w = bw >> sub, h = bh >> sub;
                // Chroma gets fresh predictions of its own size, yet the mask stays at luma
                // resolution and is averaged down during the blend.
                const CompoundPrediction p0 = sub ? compound_prediction(cp, bd, (size_t)w * h) : luma0;
                const CompoundPrediction p1 = sub ? compound_prediction(cp, bd, (size_t)w * h) : luma1;
                for (int index = 0; index < MAX_WEDGE_TYPES + 1; ++index)
                    for (int sign = 0; sign < 2; ++sign) {
                        // Index 16 stands for the difference-weighted type.
                        const bool diffwtd = index == MAX_WEDGE_TYPES;
                        // The sign does not apply to the difference-weighted type, so that runs
                        // once. Wedges run just for the sizes that have them, which leaves the
                        // larger blocks with the difference-weighted case.
                        if ((diffwtd && sign) || (!diffwtd && !is_wedge_allowed(b)))
                            continue;
                        SCOPED_TRACE(testing::Message() << "bd " << bd << " size " << b << " sub " << sub << " wedge "
                                                        << index << " sign " << sign);
                        const InterInterCompoundData comp{diffwtd ? COMPOUND_DIFFWTD : COMPOUND_WEDGE, (int8_t)index,
                                                          (int8_t)sign, DIFFWTD_38_INV};
                        const uint8_t *av1_mask = diffwtd ? diff_mask.data()
                                                          : &av1::wedge_tables().WedgeMasks[b][sign][index][0][0];
                        // The model's wedge masks have fixed 32-byte rows, while the difference
                        // mask is packed to the luma width.
                        const int      av1_stride = diffwtd ? bw : 32;
                        const int      ds = w + 3;
                        std::vector<uint16_t> out16((size_t)ds * h, 0);
                        std::vector<uint8_t>  out8((size_t)ds * h, 0);
                        const bool            hbd = bd > 8;
                        // High bit depth output is passed as a byte pointer to 16-bit storage,
                        // with the stride still counted in samples.
                        uint8_t *dst = hbd ? reinterpret_cast<uint8_t *>(out16.data()) : out8.data();
                        blend_masked_compound_d16(dst, ds, p0.buffer.data(), w, p1.buffer.data(), w, &comp,
                                                  diff_mask.data(), b, h, w, &cp, bd, hbd);
                        for (int y = 0; y < h; ++y)
                            for (int x = 0; x < w; ++x) {
                                const int m = av1::mask_blend_weight(av1_mask, av1_stride, y, x, sub, sub, false);
                                // The shift removes 6 bits for weights that sum to 64 and post
                                // bits of extra prediction precision. At 8 bits, two predictions
                                // of 1600 give 64 * 1600 = 102400, and (102400 + 512) >> 10 = 100.
                                const int expected = av1::Clip1(
                                    av1::Round2((int64_t)m * p0.av1[y * w + x] + (int64_t)(64 - m) * p1.av1[y * w + x],
                                                6 + post),
                                    bd);
                                ASSERT_EQ(expected, hbd ? out16[y * ds + x] : out8[y * ds + x]) << y << "," << x;
                            }
                    }
            }
        }
    }
}

// Inter-intra of every allowed size (8x8 to 32x32), luma and 4:2:0 chroma,
// smooth masks of every mode and wedge masks of every wedge and sign.
template <class T> void check_interintra(int bd) {
    for (int b = BLOCK_8X8; b <= BLOCK_32X32; ++b) {
        const BlockSize bsize = (BlockSize)b;
        for (int sub = 0; sub < 2; ++sub) {
            const BlockSize plane = plane_block_size(bsize, sub, sub);
            const int       pw = bw_of(plane), ph = bh_of(plane);
            // Output, inter and intra each have their own stride, so using one in place of another
            // shows up as a mismatch.
            const int       os = pw + 2, is = pw + 5, ps = pw + 7;
            auto            inter = test_pixels<T>((size_t)is * ph, bd), intra = test_pixels<T>((size_t)ps * ph, bd);
            // Smooth modes come first, then the wedges with the sign in the lowest bit: variant
            // INTERINTRA_MODES + 5 is wedge 2 with sign 1.
            for (int variant = 0; variant < INTERINTRA_MODES + 2 * MAX_WEDGE_TYPES; ++variant) {
                const bool wedge = variant >= INTERINTRA_MODES;
                // Wedge variants still pass a mode whose smooth mask is not flat, so a combiner
                // that picked the smooth mask by mistake would be noticed.
                const int  mode  = wedge ? II_SMOOTH_PRED : variant;
                const int  index = wedge ? (variant - INTERINTRA_MODES) >> 1 : 0;
                const int  sign  = wedge ? (variant - INTERINTRA_MODES) & 1 : 0;
                SCOPED_TRACE(testing::Message() << "bd " << bd << " size " << b << " sub " << sub << " variant "
                                                << variant);
                std::vector<T> out((size_t)os * ph, 0);
                // Both branches are compiled for both sample types, which is why the pointers need
                // casts. Just the matching branch runs.
                if (sizeof(T) == 1)
                    combine_interintra_lbd(mode, wedge, index, sign, bsize, plane, (uint8_t *)out.data(), os,
                                           (const uint8_t *)inter.data(), is, (const uint8_t *)intra.data(), ps);
                else
                    combine_interintra_hbd(mode, wedge, index, sign, bsize, plane, (uint16_t *)out.data(), os,
                                           (const uint16_t *)inter.data(), is, (const uint16_t *)intra.data(), ps, bd);
                std::vector<uint8_t> smooth((size_t)pw * ph);
                // Computed for the plane's own size rather than by averaging a luma mask, hence
                // the direct read below.
                for (int i = 0; i < ph; ++i)
                    for (int j = 0; j < pw; ++j)
                        smooth[i * pw + j] = (uint8_t)av1::intra_mode_variant_mask(mode, pw, ph, i, j);
                // The luma wedge mask is subsampled, the plane's smooth mask read directly.
                const uint8_t *mask = wedge ? &av1::wedge_tables().WedgeMasks[b][sign][index][0][0] : smooth.data();
                for (int y = 0; y < ph; ++y)
                    for (int x = 0; x < pw; ++x) {
                        const int m = av1::mask_blend_weight(mask, wedge ? 32 : pw, y, x, sub, sub, !wedge);
                        // The weight m belongs to the intra prediction and 64 - m to the inter
                        // one. No clip is needed, since a weighted mean of two pixels stays within
                        // their range.
                        ASSERT_EQ(av1::Round2(m * intra[y * ps + x] + (64 - m) * inter[y * is + x], 6), out[y * os + x])
                            << y << "," << x;
                    }
            }
        }
    }
}

TEST_F(InterMasks, CombineInterIntraMatchesAv1Process) {
    check_interintra<uint8_t>(8);
    check_interintra<uint16_t>(10);
    check_interintra<uint16_t>(12);
}

// Asking for a wedge on a size that has none must leave the output untouched in both sample
// widths.
TEST_F(InterMasks, CombineInterIntraWedgeWithoutWedgesWritesNothing) {
    for (BlockSize b : {BLOCK_4X4, BLOCK_4X8, BLOCK_8X4, BLOCK_4X16, BLOCK_64X64, BLOCK_16X64}) {
        SCOPED_TRACE(b);
        // Caps the plane by enum order, so the sizes listed after BLOCK_32X32 use it as their
        // plane. The 64x64 buffers hold any of the planes used here.
        const BlockSize plane = std::min(b, BLOCK_32X32);
        uint8_t         out8[64 * 64], pix8[64 * 64] = {};
        uint16_t        out16[64 * 64], pix16[64 * 64] = {};
        memset(out8, 0x5A, sizeof(out8));
        // memset fills bytes, so each 16-bit sample reads back as 0x5A5A.
        memset(out16, 0x5A, sizeof(out16));
        combine_interintra_lbd(II_DC_PRED, 1, 0, 0, b, plane, out8, 64, pix8, 64, pix8, 64);
        combine_interintra_hbd(II_DC_PRED, 1, 0, 0, b, plane, out16, 64, pix16, 64, pix16, 64, 10);
        EXPECT_TRUE(std::all_of(out8, out8 + 64 * 64, [](uint8_t v) { return v == 0x5A; }));
        EXPECT_TRUE(std::all_of(out16, out16 + 64 * 64, [](uint16_t v) { return v == 0x5A5A; }));
    }
}

// The overlap lengths of the AV1 OBMC process (half the plane block, at most
// 32 luma samples) have masks, and blending with them is the AV1 blend.
TEST_F(InterMasks, ObmcMasksMatchAv1Process) {
    for (BlockSize b : all_sizes())
        for (int sub = 0; sub < 2; ++sub) {
            const BlockSize plane = plane_block_size(b, sub, sub);
            if (plane == BLOCK_INVALID)
                continue;
            const int w = bw_of(plane), h = bh_of(plane);
            for (int pass = 0; pass < 2; ++pass) {
                SCOPED_TRACE(testing::Message() << "size " << b << " sub " << sub << " pass " << pass);
                // Pass 0 blends along the top edge over half the height, pass 1 along the left
                // edge over half the width. A 128x128 block gives min(64, 32) = 32 for luma and
                // min(32, 16) = 16 for 4:2:0 chroma.
                const int      length = pass == 0 ? std::min(h >> 1, 32 >> sub) : std::min(w >> 1, 32 >> sub);
                const uint8_t *mask   = ryx_av1_get_obmc_mask(length);
                ASSERT_NE(nullptr, mask);
                ASSERT_EQ(0, memcmp(av1::get_obmc_mask(length), mask, length));
                // The overlap region spans the full edge in one direction and the overlap length
                // in the other.
                const int pw = pass == 0 ? w : length, ph = pass == 0 ? length : h;
                auto      cur  = test_pixels<uint8_t>((size_t)pw * ph, 8);
                auto      obmc = test_pixels<uint8_t>((size_t)pw * ph, 8);
                std::vector<uint8_t> out(cur);
                (pass == 0 ? ryx_aom_blend_a64_vmask : ryx_aom_blend_a64_hmask)(out.data(), pw, cur.data(), pw,
                                                                               obmc.data(), pw, mask, pw, ph);
                for (int i = 0; i < ph; ++i)
                    for (int j = 0; j < pw; ++j) {
                        // The vertical mask has one weight per row, the horizontal one per column.
                        // In both, the weight goes to the current prediction and the rest to the
                        // neighbour's.
                        const int m = pass == 0 ? mask[i] : mask[j];
                        ASSERT_EQ(av1::Round2(m * cur[i * pw + j] + (64 - m) * obmc[i * pw + j], 6), out[i * pw + j]);
                    }
            }
        }
    // A one-sample overlap takes the neighbour's prediction only.
    ASSERT_NE(nullptr, ryx_av1_get_obmc_mask(1));
    EXPECT_EQ(64, ryx_av1_get_obmc_mask(1)[0]);
    // Lengths that are not a power of two from 1 to 32 must give null rather than a nearby mask.
    for (int length : {0, 3, 5, 31, 64, -1}) EXPECT_EQ(nullptr, ryx_av1_get_obmc_mask(length)) << length;
}

// The above neighbour is blended only when the plane block is at least 8x8
// in the AV1 size order; the left neighbour always.
TEST_F(InterMasks, ObmcSkipFollowsAv1Rule) {
    for (BlockSize b : all_sizes())
        for (int ss_x = 0; ss_x < 2; ++ss_x)
            for (int ss_y = 0; ss_y < 2; ++ss_y) {
                // Compared by enum order, so 4x16, listed after 8x8, counts as large enough
                // although it is only 4 wide.
                const int plane_residual_size = Subsampled_Size[b][ss_x][ss_y];
                EXPECT_EQ(!(plane_residual_size >= BLOCK_8X8), obmc_skips_plane(b, 0, ss_x, ss_y)) << b;
                EXPECT_EQ(0, obmc_skips_plane(b, 1, ss_x, ss_y)) << b;
            }
}

TEST_F(InterMasks, PlaneBlockSizeAndObmcSkipEdgeCases) {
    struct Case {
        BlockSize bsize;
        int32_t   ss_x, ss_y;
        BlockSize plane;
    } sizes[] = {
        {BLOCK_8X8, 0, 0, BLOCK_8X8},       {BLOCK_8X8, 0, 1, BLOCK_8X4},   {BLOCK_8X8, 1, 0, BLOCK_4X8},
        {BLOCK_8X8, 1, 1, BLOCK_4X4},       {BLOCK_4X8, 0, 0, BLOCK_4X8},   {BLOCK_4X8, 0, 1, BLOCK_4X4},
        {BLOCK_4X8, 1, 0, BLOCK_INVALID},   {BLOCK_4X8, 1, 1, BLOCK_4X4},   {BLOCK_128X128, 1, 1, BLOCK_64X64},
        {BLOCK_16X4, 1, 1, BLOCK_8X4},
    };
    for (const Case &c : sizes)
        EXPECT_EQ(c.plane, plane_block_size(c.bsize, c.ss_x, c.ss_y)) << c.bsize << " " << c.ss_x << c.ss_y;
    // With direction 0, an 8x8 block in 4:2:0 has a 4x4 plane and is skipped, while direction 1 is
    // not. An invalid plane size is also not skipped, which requires BLOCK_INVALID to compare as
    // at least BLOCK_8X8.
    struct Skip {
        BlockSize bsize;
        int32_t   direction, ss_x, ss_y, skips;
    } skips[] = {
        {BLOCK_8X8, 0, 1, 1, 1},     {BLOCK_8X8, 1, 1, 1, 0},  {BLOCK_8X8, 0, 0, 0, 0},  {BLOCK_4X16, 0, 0, 0, 0},
        {BLOCK_16X4, 0, 1, 1, 1},    {BLOCK_4X8, 0, 1, 0, 0}, // invalid plane size
        {BLOCK_INVALID, 0, 1, 1, 0},
    };
    for (const Skip &s : skips)
        EXPECT_EQ(s.skips, obmc_skips_plane(s.bsize, s.direction, s.ss_x, s.ss_y)) << s.bsize << " " << s.direction;
}

TEST_F(InterMasks, CopyMaskBlockCopiesOnlyTheBlock) {
    for (const Shape &s : {Shape{1, 1}, Shape{8, 4}, Shape{32, 16}}) {
        const int32_t ss = 64, ds = s.w + 3;
        auto          src = random_samples<uint8_t>((size_t)ss * s.h, 0, 255);
        // One extra row and three extra columns act as guards: they must still hold 0xEE after the
        // copy.
        std::vector<uint8_t> dst((size_t)ds * (s.h + 1), 0xEE);
        copy_mask_block(src.data(), ss, dst.data(), ds, nullptr, 0, nullptr, 0, s.w, s.h);
        for (int i = 0; i <= s.h; ++i)
            for (int j = 0; j < ds; ++j)
                ASSERT_EQ(i < s.h && j < s.w ? src[i * ss + j] : 0xEE, dst[i * ds + j]) << i << "," << j;
    }
}

// Two encoders may initialise at once: the tables are built exactly once
// and every caller sees them complete.
TEST(ThreadInterMasks, ConcurrentInitialisationBuildsTheTablesOnce) {
    // This test does not use the fixture, so it has to set up the dispatch itself before the
    // threads start.
    setup_dispatch_c_only();
    constexpr int                  kThreads = 8;
    std::atomic<int>               ready{0};
    // Sized before the threads start. Each thread writes just its own element, so no lock is
    // needed.
    std::vector<const uint8_t *>   wedge(kThreads), smooth(kThreads);
    std::vector<std::thread>       threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // A spinning start gate: no thread goes on until all eight have arrived, which makes
            // the init calls overlap as far as possible.
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            ryx_av1_init_wedge_masks();
            init_smooth_interintra_masks();
            // Read straight after this thread's own init calls return, so a call that came back
            // before the tables were ready could hand out a null pointer here.
            wedge[t]  = get_wedge_mask(t, t & 1, BLOCK_32X32);
            smooth[t] = get_smooth_interintra_mask(BLOCK_16X16, t & 3);
        });
    // Joining first makes the threads' writes visible to the checks below, which then run on the
    // main thread alone.
    for (auto &th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(t);
        ASSERT_NE(nullptr, wedge[t]);
        ASSERT_NE(nullptr, smooth[t]);
        // Thread t took wedge t with sign t & 1 and smooth mode t & 3, so the eight threads cover
        // both signs and four modes. The contents are checked as well as the pointers.
        expect_wedge_rows(wedge[t], 32, BLOCK_32X32, t & 1, t);
        for (int i = 0; i < 16 * 16; ++i)
            ASSERT_EQ(av1::intra_mode_variant_mask(t & 3, 16, 16, i / 16, i % 16), smooth[t][i]);
    }
}

} // namespace
