/* Coding options must reach the bitstream: after each encode the decoded
 * stream's statistics are checked against the configuration used. */
#include "RyxAv1E2EParamsTest.h"

#include <algorithm>

namespace ryx_av1_e2e_test {

using namespace ryx_av1_e2e_test_vector;
using namespace ryx_av1_e2e_tools;
using namespace ryx_av1_video_source;

// Scans the ascending table for the first entry at or above the index. An exact hit gives its
// position; otherwise the two neighbouring entries compete and the upper one wins a tie. Index 250
// lies between 249 (QP 62) and 255 (QP 63): 5 <= 1 fails, so the result is 62. Index 252 is 3 away
// from both and gives 63.
uint32_t qindex_to_qp(int16_t qindex) {
    static const int kQIndex[64] = {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,  48,
                                    52,  56,  60,  64,  68,  72,  76,  80,  84,  88,  92,  96,  100,
                                    104, 108, 112, 116, 120, 124, 128, 132, 136, 140, 144, 148, 152,
                                    156, 160, 164, 168, 172, 176, 180, 184, 188, 192, 196, 200, 204,
                                    208, 212, 216, 220, 224, 228, 232, 236, 240, 244, 249, 255};
    if (qindex > 255) {
        printf("qindex is larger than 255!\n");
        return 63;
    }
    for (uint32_t i = 0; i < 64; ++i) {
        if (kQIndex[i] == qindex)
            return i;
        if (kQIndex[i] > qindex) {
            // A negative index is below the first entry, 0, and maps to QP 0; without this return
            // the next line would read the entry before the table.
            if (i == 0)
                return 0;
            return kQIndex[i] - qindex <= qindex - kQIndex[i - 1] ? i : i - 1;
        }
    }
    return 63;
}

// Lossless takes precedence over an explicit minimum. A field of -1 means the minimum was left
// open, and the rate-control mode then decides: 0 in mode 0, 4 in the other modes. The cast lets
// the comparison with -1 work on the field's signed value.
uint32_t resolved_min_qp(const UdRyxAv1EncConfiguration &c) {
    if (c.lossless)
        return 0;
    if ((int32_t)c.min_qp_allowed == -1)
        return c.rate_control_mode ? 4 : 0;
    return c.min_qp_allowed;
}

// Works in 4x4 units. For 640 samples, 64-sample superblocks and log2_tiles 1: mi is 160, a
// superblock spans 16 units, so there are 10 superblocks, 5 in each tile, and the first tile
// measures 80.
uint32_t expected_tile_size(uint32_t frame_size, uint32_t sb_size, int32_t log2_tiles) {
    // The size is first rounded up to a multiple of 8 samples, so the count is even: 642 samples
    // give 2 * 81 = 162 units.
    const uint32_t mi    = 2 * ((frame_size + 7) >> 3);
    const uint32_t sb_mi = sb_size / 4;
    const uint32_t sbs   = (mi + sb_mi - 1) / sb_mi;
    uint32_t       log2  = log2_tiles > 0 ? (uint32_t)log2_tiles : 0;
    while (log2 && (1u << log2) > sbs)
        --log2; /* a tile holds at least one superblock */
    const uint32_t tile_sbs = (sbs + (1u << log2) - 1) >> log2;
    // The last superblock may reach past the picture edge. With 480 samples and one tile, 8
    // superblocks would make 128 units, but the picture has only 120.
    return std::min(tile_sbs * sb_mi, mi);
}

// EXPECT checks do not stop at the first mismatch, so one run reports each option that differs.
void check_coding_options(const UdRyxAv1EncConfiguration &config, const StreamInfo &info, uint32_t padded_width,
                          uint32_t padded_height) {
    EXPECT_EQ(info.profile, config.profile) << "config profile: " << config.profile << "got " << info.profile;
    EXPECT_EQ(info.bit_depth, config.encoder_bit_depth)
        << "config bitdepth: " << config.encoder_bit_depth << " got " << info.bit_depth;
    EXPECT_EQ(setup_video_format(format_layout(info.format)), config.encoder_color_format)
        << "color format is mismatch";
    // Only a positive period is compared; for 0 or a negative value the configuration names no
    // fixed distance to check against.
    if (config.intra_period_length > 0)
        EXPECT_EQ(info.max_intra_period, config.intra_period_length)
            << "config intra period " << config.intra_period_length << " got " << info.max_intra_period;
    // The stream carries quantizer indices up to 255 while the configuration uses QPs from 0 to
    // 63, so both extremes are converted before they are compared.
    const uint32_t actual_min_qp = qindex_to_qp(info.min_qindex);
    const uint32_t actual_max_qp = qindex_to_qp(info.max_qindex);
    EXPECT_LE(resolved_min_qp(config), actual_min_qp)
        << "Min qp allowd " << resolved_min_qp(config) << " actual " << actual_min_qp;
    EXPECT_GE(config.max_qp_allowed, actual_max_qp)
        << "Max qp allowd " << config.max_qp_allowed << " actual " << actual_max_qp;
    // Rate-control mode 0 codes key and reference pictures finer than the
    // configured QP, by layer (and with look-ahead by how much they are
    // referenced); the pictures nothing refers to keep it, and no block is
    // coded coarser: the configured QP is the stream's coarsest.
    if (config.rate_control_mode == 0)
        EXPECT_EQ(actual_max_qp, config.qp)
            << "QP fluctuate in const qp mode: coarsest " << actual_max_qp << ", configured " << config.qp;
    // A superblock size of 0 falls back to 64; passed on as 0 it would make expected_tile_size
    // divide by zero.
    const uint32_t sb          = info.sb_size ? info.sb_size : 64;
    const uint32_t expect_cols = expected_tile_size(padded_width, sb, config.tile_columns);
    const uint32_t expect_rows = expected_tile_size(padded_height, sb, config.tile_rows);
    printf("expect_cols %d, expect_rows %d\n", (int)expect_cols, (int)expect_rows);
    printf("tile_cols %d, tile_rows %d\n", (int)info.tile_cols, (int)info.tile_rows);
    EXPECT_EQ(info.tile_cols, expect_cols) << "Tile columns " << info.tile_cols << " actual" << expect_cols;
    EXPECT_EQ(info.tile_rows, expect_rows) << "Tile rows " << info.tile_rows << " actual" << expect_rows;
}

void CodingOptionTest::config_test() {
    enable_decoded_comparison();
    RyxAv1E2ETestFramework::config_test();
}

// Without a reference decoder there are no stream statistics, so the checks are skipped. The
// padded picture size is passed because the expected tile sizes are computed from it.
void CodingOptionTest::post_process() {
    if (refer_dec_)
        check_coding_options(av1enc_ctx_.enc_params, refer_dec_->stream_info, video_src_->get_width_with_padding(),
                             video_src_->get_height_with_padding());
}

TEST_P(CodingOptionTest, CheckEncOptionsUsingBitstream) { run_death_test(); }

namespace {
std::vector<TestVideoVector> list_a() {
    return {make_vector("kirland_640_480_30.yuv", FILE_TYPE_YUV, FORMAT_420, 640, 480, 8, false, 0, 60),
            make_vector("niklas_640_480_30.yuv", FILE_TYPE_YUV, FORMAT_420, 640, 480, 8, false, 0, 60)};
}
std::vector<TestVideoVector> list_b() {
    return {make_vector("kirland_640_480_30.yuv", FILE_TYPE_YUV, FORMAT_420, 640, 480, 8, false, 0, 60),
            make_vector("screendata.y4m", FILE_TYPE_Y4M, FORMAT_420, 640, 480, 8, false, 0, 0)};
}
// The flag picks the vectors: list_b for the rate-control settings below, list_a for the
// intra-period and fixed-QP ones.
EncTestSetting option_setting(const char *name, std::map<std::string, std::string> entries, bool b) {
    return EncTestSetting{name, std::move(entries), b ? list_b() : list_a(), {}};
}
// The three QpTest entries set RateControlMode 0 explicitly, which makes check_coding_options
// demand that the coarsest QP equals the configured one. The RcQp entries narrow the allowed range
// to exercise the minimum and maximum checks.
const std::vector<EncTestSetting> kCodingOptionSettings = {
    option_setting("IntraPeriodTest1", {{"IntraPeriod", "3"}}, false),
    option_setting("QpTest1", {{"RateControlMode", "0"}, {"QP", "20"}}, false),
    option_setting("QpTest2", {{"RateControlMode", "0"}, {"QP", "32"}}, false),
    option_setting("QpTest3", {{"RateControlMode", "0"}, {"QP", "44"}}, false),
    option_setting("RcTest4", {{"RateControlMode", "1"}, {"TargetBitRate", "1000000"}}, true),
    option_setting("RcTest5", {{"RateControlMode", "1"}, {"TargetBitRate", "750000"}}, true),
    option_setting("RcTest6", {{"RateControlMode", "1"}, {"TargetBitRate", "500000"}}, true),
    option_setting("RcQpTest4", {{"RateControlMode", "1"}, {"TargetBitRate", "1000000"}, {"MinQpAllowed", "20"}},
                   true),
    option_setting("RcQpTest5", {{"RateControlMode", "1"}, {"TargetBitRate", "500000"}, {"MaxQpAllowed", "50"}},
                   true),
    option_setting("RcQpTest6",
                   {{"RateControlMode", "1"}, {"TargetBitRate", "750000"}, {"MaxQpAllowed", "50"},
                    {"MinQpAllowed", "20"}},
                   true),
};

// GoogleTest accepts only letters, digits and underscores here and needs each name to be unique
// within the suite, so new settings must be named accordingly.
std::string coding_option_test_name(const ::testing::TestParamInfo<EncTestSetting> &p) { return p.param.name; }
} // namespace

INSTANTIATE_TEST_SUITE_P(RyxAv1, CodingOptionTest, ::testing::ValuesIn(kCodingOptionSettings),
                         coding_option_test_name);

} // namespace ryx_av1_e2e_test
