/* Per-field configuration tests: for 32 fields of the configuration record,
 * the default that ryx_av1_enc_init_handle writes, and that
 * ryx_av1_enc_set_parameter accepts every valid and refuses every invalid
 * value, each tried on a fresh handle with every other field at its default
 * and a 1280x720 source. */
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"

#include "RyxAv1Enc.h"
#include "RyxAv1EncApiTest.h"
#include "RyxAv1ErrorCodes.h"

namespace ryx_av1_test_params {

// The element type of the enumeration fields is the field's own type.
#define RYX_FIELD_TYPE(field) decltype(UdRyxAv1EncConfiguration::field)

// RYX_PARAM_TEST builds the names of these tables by pasting default_, valid_ and invalid_ before
// the field name, so each tested field needs all three under exactly that spelling. Of a default
// table only element 0 is read. The other two are walked from end to end, and a value found in
// neither is simply not tried.
static const std::vector<uint8_t> default_enc_mode = {8};
// The default 8 is left out, yet it still reaches ryx_av1_enc_set_parameter: the tests of the
// other fields keep enc_mode as the library set it.
static const std::vector<uint8_t> valid_enc_mode   = {0, 1, 2, 3, 4, 5, 6, 7, 13};
// 14 is one above the largest accepted entry, 13, so it pins the upper edge.
static const std::vector<uint8_t> invalid_enc_mode = {14};

// -2 automatic, -1 no periodic key frame, 0 all intra; up to 2^31-2 with CRF.
static const std::vector<int32_t> default_intra_period_length = {-2};
// The element type has to be signed, because -1 and -2 are settings in their own right and not
// errors.
static const std::vector<int32_t> valid_intra_period_length   = {23, 31, 47, 55, -1, -2, 0, 256};
// Both entries sit just outside the range: -3 is one below the automatic value, and 2147483647 is
// 2^31-1, one above the upper limit.
static const std::vector<int32_t> invalid_intra_period_length = {-3, 2147483647};

static const std::vector<RYX_FIELD_TYPE(intra_refresh_type)> default_intra_refresh_type = {2};
static const std::vector<RYX_FIELD_TYPE(intra_refresh_type)> valid_intra_refresh_type   = {1, 2};
// An empty table makes run_value_checks loop zero times, so no refusal is checked for this field.
// The table must still exist, since the macro names it.
static const std::vector<RYX_FIELD_TYPE(intra_refresh_type)> invalid_intra_refresh_type = {};

// 0xFFFFFFFF is the automatic choice; 2 to 5 levels once resolved.
static const std::vector<uint32_t> default_hierarchical_levels = {0xFFFFFFFF};
// The automatic value is not listed, but the tests of the other fields pass it to
// ryx_av1_enc_set_parameter as the default.
static const std::vector<uint32_t> valid_hierarchical_levels   = {2, 3, 4, 5};
// 1 and 6 are the nearest neighbours of the accepted range 2 to 5.
static const std::vector<uint32_t> invalid_hierarchical_levels = {0, 1, 6};

static const std::vector<uint8_t> default_pred_structure = {2};
static const std::vector<uint8_t> valid_pred_structure   = {1, 2};
static const std::vector<uint8_t> invalid_pred_structure = {};

// Pictures from 4 to 16384 wide and 4 to 8704 high; below 64 they merely
// lose a few tools.
static const std::vector<uint32_t> default_source_width = {0};
// Each width is tried with a height of 720. 63, 64 and 65 straddle the size at which tools are
// lost, and 4 and 16384 are the two ends of the range.
static const std::vector<uint32_t> valid_source_width   = {64,   320,  640, 800, 1280, 1920, 2560, 3840, 4096,
                                                           4,    8,    16,  32,  63,   65,   4097, 16384};
// 0 is also what the library writes as the default, so a caller has to set a width before
// ryx_av1_enc_set_parameter can succeed. 16385 is one past the maximum.
static const std::vector<uint32_t> invalid_source_width = {0, 1, 2, 16385};

static const std::vector<uint32_t> default_source_height = {0};
// Each height is tried with a width of 1280. The entries 4 and 8704 are the ends of the range.
static const std::vector<uint32_t> valid_source_height   = {64, 240, 480, 720, 1080, 1440, 1600, 2160,
                                                            4,  8,   16,  32,  63,   65,   2161, 8704};
// As with the width, the default 0 is itself refused; 8705 is one past the maximum.
static const std::vector<uint32_t> invalid_source_height = {0, 1, 2, 8705};

static const std::vector<uint32_t> default_encoder_bit_depth = {8};
static const std::vector<uint32_t> valid_encoder_bit_depth   = {8, 10};
// 11 lies just above the deepest accepted value, 10.
static const std::vector<uint32_t> invalid_encoder_bit_depth = {0, 1, 2, 11};

static const std::vector<uint32_t> default_qp = {35};
// Both ends of the range 0 to 63 are included; the type is unsigned, so only the upper edge needs
// an entry in the table of refused values.
static const std::vector<uint32_t> valid_qp   = {0, 1, 2, 10, 25, 32, 50, 56, 62, 63};
static const std::vector<uint32_t> invalid_qp = {64};

static const std::vector<bool> default_use_qp_file = {false};
static const std::vector<bool> valid_use_qp_file   = {false, true};
static const std::vector<bool> invalid_use_qp_file = {};

static const std::vector<bool> default_enable_dlf_flag = {true};
static const std::vector<bool> valid_enable_dlf_flag   = {false, true};
static const std::vector<bool> invalid_enable_dlf_flag = {};

static const std::vector<uint32_t> default_film_grain_denoise_strength = {0};
static const std::vector<uint32_t> valid_film_grain_denoise_strength   = {0, 1};
static const std::vector<uint32_t> invalid_film_grain_denoise_strength = {};

// CBR needs the low-delay structure, and the default is random access.
static const std::vector<uint8_t> default_rate_control_mode = {0};
static const std::vector<uint8_t> valid_rate_control_mode   = {0, 1};
// 2 is refused because of the combination, not the number alone: adjust_dependent_params has no
// branch for this field, so pred_structure keeps its default of 2.
static const std::vector<uint8_t> invalid_rate_control_mode = {2, 3, 4};

// Any value is accepted: a non-zero one is switched off with a warning.
static const std::vector<uint32_t> default_scene_change_detection = {0};
static const std::vector<uint32_t> valid_scene_change_detection   = {0, 1, 2};
static const std::vector<uint32_t> invalid_scene_change_detection = {};

// 2000513 marks "not set"; tried under VBR, where up to 100000000 is allowed.
static const std::vector<uint32_t> default_target_bit_rate = {2000513};
static const std::vector<uint32_t> valid_target_bit_rate   = {0,      1,       100,      1000,     10000,
                                                              100000, 1000000, 7000000, 10000000, 100000000};
// 100000001 is one above the limit, and 0xFFFFFFFF is the largest number the 32-bit element can
// hold.
static const std::vector<uint32_t> invalid_target_bit_rate = {100000001, 0xFFFFFFFF};

static const std::vector<uint32_t> default_max_qp_allowed = {63};
// 0 can pass as a maximum because adjust_dependent_params sets the minimum to 0 for this field,
// which makes the two equal.
static const std::vector<uint32_t> valid_max_qp_allowed   = {0, 1, 2, 10, 25, 32, 50, 56, 62, 63};
static const std::vector<uint32_t> invalid_max_qp_allowed = {64};

// 0xFFFFFFFF is automatic; tried with a maximum of 63, which the minimum may equal.
static const std::vector<uint32_t> default_min_qp_allowed = {0xFFFFFFFF};
static const std::vector<uint32_t> valid_min_qp_allowed   = {0, 1, 2, 10, 25, 32, 50, 56, 62, 63};
// 64 exceeds both the range and the companion maximum of 63.
static const std::vector<uint32_t> invalid_min_qp_allowed = {64};

static const std::vector<uint32_t> default_tier = {0};
static const std::vector<uint32_t> valid_tier   = {0, 1};
// One bit in the sequence header: 0 main, 1 high.
static const std::vector<uint32_t> invalid_tier = {2, 0xFFFFFFFF};

// Level times ten: 0 automatic, else 2.0 to 7.3.
static const std::vector<uint32_t> default_level = {0};
// 64 stands for level 6.4, while 20 and 73 are the two ends of the explicit range.
static const std::vector<uint32_t> valid_level   = {0, 20, 64, 73};
// 19 and 74 lie directly outside 20 to 73. The small numbers 1, 2 and 10 show that only 0 is
// special below 20.
static const std::vector<uint32_t> invalid_level = {1, 2, 10, 19, 74, 100, 0xFFFFFFFF};

// The default has bits 0 to 61 set and the top two bits clear.
static const std::vector<uint64_t> default_use_cpu_flags = {0x3FFFFFFFFFFFFFFF};
// Each entry sets exactly one bit, so a flag is accepted without the lower ones beside it. Bits 0
// to 11 and 14 to 16 are tried.
static const std::vector<uint64_t> valid_use_cpu_flags   = {1,   2,    4,    8,     16,    32,   64,  128,
                                                            256, 512, 1024, 2048, 16384, 32768, 65536};
// Only bit 63 is set here, which lies outside the default mask. The element type must be 64 bits
// wide to hold it.
static const std::vector<uint64_t> invalid_use_cpu_flags = {0x8000000000000000};

static const std::vector<uint32_t> default_channel_id = {0};
// Both ends of the 32-bit range are accepted. In a failure message 0xFFFFFFFF appears as -1,
// because printable shows fields of this width as signed.
static const std::vector<uint32_t> valid_channel_id   = {0, 1, 2, 3, 10, 100, 0xFFFFFFFF};
static const std::vector<uint32_t> invalid_channel_id = {};

static const std::vector<uint32_t> default_active_channel_count = {1};
// 0 appears in neither table, so the tests state nothing about a count of zero.
static const std::vector<uint32_t> valid_active_channel_count   = {1, 2, 3, 10, 100, 0xFFFFFFFF};
static const std::vector<uint32_t> invalid_active_channel_count = {};

// Above 6 is lowered to 6 with a warning.
static const std::vector<uint32_t> default_level_of_parallelism = {0};
static const std::vector<uint32_t> valid_level_of_parallelism   = {0, 1, 2,  3,  4,  5,    6,
                                                                  7, 8, 9, 10, 20, 40, 1000, 0xFFFFFFFF};
static const std::vector<uint32_t> invalid_level_of_parallelism = {};

static const std::vector<int32_t> default_target_socket = {-1};
static const std::vector<int32_t> valid_target_socket   = {-1, 0, 1};
static const std::vector<int32_t> invalid_target_socket = {2};

static const std::vector<uint32_t> default_recon_enabled = {0};
static const std::vector<uint32_t> valid_recon_enabled   = {0, 1};
static const std::vector<uint32_t> invalid_recon_enabled = {};

static const std::vector<uint32_t> default_screen_content_mode = {2};
static const std::vector<uint32_t> valid_screen_content_mode   = {0, 1, 2};
static const std::vector<uint32_t> invalid_screen_content_mode = {3};

// 0 off, 1 on, 2 adaptive strength; the check refuses larger values.
static const std::vector<uint8_t> default_enable_tf = {1};
static const std::vector<uint8_t> valid_enable_tf   = {0, 1, 2};
static const std::vector<uint8_t> invalid_enable_tf = {3};

static const std::vector<bool> default_enable_overlays = {false};
static const std::vector<bool> valid_enable_overlays   = {false, true};
static const std::vector<bool> invalid_enable_overlays = {};

static const std::vector<RYX_FIELD_TYPE(color_range)> default_color_range = {0};
static const std::vector<RYX_FIELD_TYPE(color_range)> valid_color_range   = {0, 1};
// One bit in the sequence header: 0 studio, 1 full.
static const std::vector<RYX_FIELD_TYPE(color_range)> invalid_color_range = {2, 3, 0xFFFFFFFF};

// The codes AV1 assigns, without the reserved ones (those only warn); the
// sequence header has 8 bits for each of the three colour values.
static const std::vector<RYX_FIELD_TYPE(color_primaries)> default_color_primaries = {2};
static const std::vector<RYX_FIELD_TYPE(color_primaries)> valid_color_primaries = {
    1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 22};
// 256 is the first number that does not fit in 8 bits. 265 is 256 + 9, so its low byte is the
// valid code 9: a check made after cutting the value to 8 bits would accept it, and this entry
// would then fail the test.
static const std::vector<RYX_FIELD_TYPE(color_primaries)> invalid_color_primaries = {256, 265, 0xFFFFFFFF};

static const std::vector<RYX_FIELD_TYPE(transfer_characteristics)> default_transfer_characteristics = {2};
static const std::vector<RYX_FIELD_TYPE(transfer_characteristics)> valid_transfer_characteristics = {
    1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
// 272 is 256 + 16, whose low byte is the valid code 16, so this entry also demands that the whole
// value is checked before it is narrowed.
static const std::vector<RYX_FIELD_TYPE(transfer_characteristics)> invalid_transfer_characteristics = {256, 272,
                                                                                                       0xFFFFFFFF};

// Identity (0) needs 4:4:4, and the source is 4:2:0.
static const std::vector<RYX_FIELD_TYPE(matrix_coefficients)> default_matrix_coefficients = {2};
static const std::vector<RYX_FIELD_TYPE(matrix_coefficients)> valid_matrix_coefficients = {
    1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
// 0 is refused for the chroma format and the others for their size. 265 has the low byte 9, a
// valid code, and so catches a check on a truncated value.
static const std::vector<RYX_FIELD_TYPE(matrix_coefficients)> invalid_matrix_coefficients = {0, 256, 265,
                                                                                             0xFFFFFFFF};

#undef RYX_FIELD_TYPE

} // namespace ryx_av1_test_params

namespace {

// Fields of 8 to 32 bits print as signed 32-bit numbers (never as
// characters), 64-bit ones in full.
template <typename T> auto printable(T value) {
    // The branch must be if constexpr: the return type is auto, and two live return statements of
    // different types would not compile. An 8-bit 14 prints as 14, a 32-bit 0xFFFFFFFF as -1, and
    // 0x8000000000000000 as 9223372036854775808.
    if constexpr (sizeof(T) > sizeof(int32_t))
        return static_cast<uint64_t>(value);
    else
        return static_cast<int32_t>(value);
}

// Holds the one encoder context that the checks of a fixture share, and the steps around each
// tried value: make a handle, store the value, set its companions, call the library, destroy the
// handle. Derived fixtures supply the field name and the tables. The pure virtual functions keep
// this class from being used as a fixture by itself.
class EncParamTestBase : public testing::Test {
  protected:
    // EncApiContext does not initialise its members, so this makes enc_handle null until the
    // library fills it. The size covers ctxt_ alone; param_name_ is a std::string with its own
    // constructor and must not be overwritten.
    EncParamTestBase() { memset(&ctxt_, 0, sizeof(ctxt_)); }

    // A fresh handle with the library's defaults and a source size; the size
    // fixtures keep the library's default in their own field.
    void SetUp() override {
        // This call also fills enc_params with defaults, including a size of 0 x 0, so the source
        // size below has to be written after it.
        ASSERT_EQ(UD_ErrorNone, ryx_av1_enc_init_handle(&ctxt_.enc_handle, &ctxt_.enc_params))
            << "ryx_av1_enc_init_handle failed";
        ASSERT_NE(nullptr, ctxt_.enc_handle) << "enc_handle is invalid";
        // The width fixture must see the library's own 0 in compare_default; writing 1280 here
        // would make that comparison fail. In the value checks the tried width replaces it
        // afterwards.
        if (param_name_ != "source_width")
            ctxt_.enc_params.source_width = 1280;
        if (param_name_ != "source_height")
            ctxt_.enc_params.source_height = 720;
    }

    // Runs after accepted and refused configurations alike, and without ryx_av1_enc_init having
    // been called, so ryx_av1_enc_deinit is expected to succeed on a handle that never started
    // encoding. It comes first because ryx_av1_enc_deinit_handle frees the handle it needs.
    void TearDown() override {
        ASSERT_EQ(UD_ErrorNone, ryx_av1_enc_deinit(ctxt_.enc_handle)) << "ryx_av1_enc_deinit failed";
        ASSERT_EQ(UD_ErrorNone, ryx_av1_enc_deinit_handle(ctxt_.enc_handle)) << "ryx_av1_enc_deinit_handle failed";
    }

    // The test body runs these four in the order shown. Each of the first three makes and destroys
    // its own handles, so none relies on state left by the one before.
    virtual void run_default_param_check() = 0;
    virtual void run_valid_param_check()   = 0;
    virtual void run_invalid_param_check() = 0;
    virtual void run_special_param_check() = 0;

    // Companion values that let the tried value pass the cross-field checks.
    void adjust_dependent_params() {
        UdRyxAv1EncConfiguration &p = ctxt_.enc_params;
        // The minimum of 0 is not above any tried maximum, so the outcome depends on the tried
        // value and not on the order of the two limits.
        if (param_name_ == "max_qp_allowed") {
            p.min_qp_allowed    = 0;
            p.rate_control_mode = 1;
        } else if (param_name_ == "min_qp_allowed") {
            // With the maximum at 63 the largest valid minimum, 63, meets it exactly and still
            // passes.
            p.max_qp_allowed    = 63;
            p.rate_control_mode = 1;
        } else if (param_name_ == "profile") {
            switch (p.profile) {
            case 0: p.encoder_color_format = 1; break;
            case 1:
                p.encoder_bit_depth    = 8;
                p.encoder_color_format = 3;
                break;
            case 2:
                p.encoder_bit_depth    = 8;
                p.encoder_color_format = 2;
                break;
            default: break;
            }
        } else if (param_name_ == "target_bit_rate") {
            p.rate_control_mode = 1;
        }
    }

    // Tries every element of the table on a handle of its own; no failure
    // stops the loop.
    template <typename Field, typename Element>
    void run_value_checks(Field UdRyxAv1EncConfiguration::*field, const char *field_text,
                          const std::vector<Element> &table, bool valid) {
        // For an empty table no handle is made and the check passes.
        for (size_t i = 0; i < table.size(); i++) {
            // The class name before SetUp is essential: it bypasses virtual dispatch. A plain
            // SetUp() would reach the fixture's empty override and leave no handle to test.
            EncParamTestBase::SetUp();
            // The table's element type may differ from the field's, as Field and Element are
            // deduced separately, hence the cast. It must follow SetUp, which refills the whole
            // record with defaults.
            ctxt_.enc_params.*field = static_cast<Field>(table[i]);
            adjust_dependent_params();
// The value is read back from the record, so the message shows what the library was given after
// the cast, for example "ryx_av1_enc_set_parameter ctxt_.enc_params.qp: 64 failed". EXPECT_EQ is
// used because a fatal assertion would return before the handle is torn down.
#define RYX_EXPECT_SET_PARAMETER(expected)                                                             \
    EXPECT_EQ(expected, ryx_av1_enc_set_parameter(ctxt_.enc_handle, &ctxt_.enc_params))                 \
        << "ryx_av1_enc_set_parameter " << field_text << ": " << printable(ctxt_.enc_params.*field) \
        << " failed"
            if (valid) {
                RYX_EXPECT_SET_PARAMETER(UD_ErrorNone);
            } else {
                // Refusal means this exact code; a different error also counts as a failure.
                RYX_EXPECT_SET_PARAMETER(UD_ErrorBadParameter);
            }
#undef RYX_EXPECT_SET_PARAMETER
            // The handle must go before the next round, since SetUp stores a new one in the same
            // ctxt_ and the old pointer would be lost.
            EncParamTestBase::TearDown();
        }
    }

    // Reused for each tried value: SetUp stores a new handle and a new set of defaults in it.
    EncApiContext ctxt_;
    // Set by the fixture's constructor to the field's name as spelled in the record. SetUp and
    // adjust_dependent_params compare it with literal names, so renaming a field means changing
    // those strings too; the compiler will not point them out.
    std::string   param_name_;
};

// One fixture and its test per field. googletest's own set-up and tear-down
// do nothing: the checks make and destroy a handle per tried value. The
// default comparison sits in a function of its own so that its fatal failure
// still lets the check tear the handle down.
#define RYX_PARAM_TEST(fixture, field)                                                                  \
    class fixture : public EncParamTestBase {                                                           \
      protected:                                                                                        \
        fixture() { param_name_ = #field; }                                                             \
        void SetUp() override {}                                                                        \
        void TearDown() override {}                                                                     \
        void compare_default() {                                                                        \
            ASSERT_EQ(ctxt_.enc_params.field, (ryx_av1_test_params::default_##field[0]));               \
        }                                                                                               \
        void run_default_param_check() override {                                                       \
            EncParamTestBase::SetUp();                                                                  \
            compare_default();                                                                          \
            EncParamTestBase::TearDown();                                                               \
        }                                                                                               \
        void run_valid_param_check() override {                                                         \
            run_value_checks(&UdRyxAv1EncConfiguration::field, "ctxt_.enc_params." #field,              \
                             ryx_av1_test_params::valid_##field, true);                                 \
        }                                                                                               \
        void run_invalid_param_check() override {                                                       \
            run_value_checks(&UdRyxAv1EncConfiguration::field, "ctxt_.enc_params." #field,              \
                             ryx_av1_test_params::invalid_##field, false);                              \
        }                                                                                               \
        void run_special_param_check() override {}                                                      \
    };                                                                                                  \
    TEST_F(fixture, run_paramter_check) {                                                               \
        run_default_param_check();                                                                      \
        run_valid_param_check();                                                                        \
        run_invalid_param_check();                                                                      \
        run_special_param_check();                                                                      \
    }

// The first argument becomes both the class name and the googletest suite name, so it must be
// unique. The second must be a member whose address can be taken, which rules out a bit-field.
// Here enc_mode selects default_enc_mode, valid_enc_mode and invalid_enc_mode, giving one default
// comparison, nine accepted values and one refused. No semicolon follows, because the expansion
// ends with the test's body.
RYX_PARAM_TEST(EncParamEncModeTest, enc_mode)
RYX_PARAM_TEST(EncParamIntraPeridLenTest, intra_period_length)
RYX_PARAM_TEST(EncParamIntraRefreshTypeTest, intra_refresh_type)
RYX_PARAM_TEST(EncParamHierarchicalLvlTest, hierarchical_levels)
RYX_PARAM_TEST(EncParamPredStructTest, pred_structure)
RYX_PARAM_TEST(EncParamSrcWidthTest, source_width)
RYX_PARAM_TEST(EncParamSrcHeightTest, source_height)
RYX_PARAM_TEST(EncParamEncBitDepthTest, encoder_bit_depth)
RYX_PARAM_TEST(EncParamQPTest, qp)
RYX_PARAM_TEST(EncParamUseQPFileTest, use_qp_file)
RYX_PARAM_TEST(EncParamEnableDlfTest, enable_dlf_flag)
RYX_PARAM_TEST(EncParamFilmGrainDenoiseStrTest, film_grain_denoise_strength)
RYX_PARAM_TEST(EncParamRateCtrlModeTest, rate_control_mode)
RYX_PARAM_TEST(EncParamSceneChangeDectTest, scene_change_detection)
RYX_PARAM_TEST(EncParamTargetBitRateTest, target_bit_rate)
RYX_PARAM_TEST(EncParamMaxQPAllowTest, max_qp_allowed)
RYX_PARAM_TEST(EncParamMinQPAllowTest, min_qp_allowed)
RYX_PARAM_TEST(EncParamTierTest, tier)
RYX_PARAM_TEST(EncParamLevelTest, level)
RYX_PARAM_TEST(EncParamOplLevelTest, use_cpu_flags)
RYX_PARAM_TEST(EncParamChIdTest, channel_id)
RYX_PARAM_TEST(EncParamActiveChCountTest, active_channel_count)
RYX_PARAM_TEST(EncParamLevelOfParallelismTest, level_of_parallelism)
RYX_PARAM_TEST(EncParamTargetSocketTest, target_socket)
RYX_PARAM_TEST(EncParamReconEnabledTest, recon_enabled)
RYX_PARAM_TEST(EncParamScreenContentModeTest, screen_content_mode)
RYX_PARAM_TEST(EncParamEnableAltRefsTest, enable_tf)
RYX_PARAM_TEST(EncParamEnableOverlaysTest, enable_overlays)
RYX_PARAM_TEST(EncParamColorRangeTest, color_range)
RYX_PARAM_TEST(EncParamColorPrimariesTest, color_primaries)
RYX_PARAM_TEST(EncParamTransferCharacteristicsTest, transfer_characteristics)
RYX_PARAM_TEST(EncParamMatrixCoefficientsTest, matrix_coefficients)

#undef RYX_PARAM_TEST

} // namespace
