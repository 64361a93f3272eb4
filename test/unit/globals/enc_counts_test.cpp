/* Pool sizes, FIFO sizes and thread counts at every level of parallelism,
 * against an independent reading of the sizing table: the expectation is
 * worked out from the sequence settings the sizing starts from. */
#include <stdint.h>

#include <algorithm>
#include <string>

#include "RyxAv1Enc.h"
#include "support/enc_api_fixture.h"
#include "enc_handle.h"
#include "gtest/gtest.h"
#include "support/log_capture.h"
#include "pipeline/picture_decision_process.h"
#include "picture/sequence_control_set.h"

namespace {

using std::max;
using std::min;

// Holds one full set of sizes, so that the encoder's result and the expected one can be compared
// field by field. counts_of copies the sizes the encoder stored, expected_counts works them out
// again from the settings, and expect_counts compares the two. A new field has to be added in all
// of these places and in RYX_COUNT_FIELDS.
struct Counts {
    uint32_t input_buffer, ppcs, pa_reference, tpl_reference, reference, recon, me_data, overlay_input, pcs,
        non_ref_recon;
    uint32_t rc_results, pa_results, pd_results, me_results, irc_results, tpl_tasks, demux, rc_tasks, rc_results_out,
        enc_dec_results, ec_results, enc_dec_tasks, dlf_results, cdef_results, rest_results, output_stream;
    uint32_t pa, me, sbo, mdc, enc_dec, ec, dlf, cdef, rest, tpl, total;
};

// The list is positional and must follow the declaration order of Counts. All fields have the same
// type, so two swapped entries would still compile and show up only as wrong comparisons.
Counts counts_of(const SequenceControlSet &s) {
    return {s.input_buffer_count,  s.ppcs_count,
            s.pa_reference_count,  s.tpl_reference_count,
            s.reference_count,     s.recon_count,
            s.me_data_count,       s.overlay_input_count,
            s.pcs_count,           s.non_ref_recon_count,
            s.rc_results_fifo_count, s.pa_results_fifo_count,
            s.pd_results_fifo_count, s.me_results_fifo_count,
            s.irc_results_fifo_count, s.tpl_tasks_fifo_count,
            s.demux_fifo_count,    s.rc_tasks_fifo_count,
            s.rc_results_out_fifo_count, s.enc_dec_results_fifo_count,
            s.ec_results_fifo_count, s.enc_dec_tasks_fifo_count,
            s.dlf_results_fifo_count, s.cdef_results_fifo_count,
            s.rest_results_fifo_count, s.output_stream_count,
            s.picture_analysis_process_count, s.motion_estimation_process_count,
            s.source_based_operations_process_count, s.mode_decision_configuration_process_count,
            s.enc_dec_process_count, s.entropy_coding_process_count,
            s.dlf_process_count,   s.cdef_process_count,
            s.rest_process_count,  s.tpl_dispenser_process_count,
            s.total_process_count};
}

// The sizing table read from the top, step by step, with its own letters.
Counts expected_counts(const SequenceControlSet &s) {
    const UdRyxAv1EncConfiguration &c  = s.static_config;
    const uint64_t                  P  = s.resolved_level_of_parallelism;
    const uint64_t                  L  = c.hierarchical_levels;
    // The mini-GOP length in pictures: 5 hierarchical levels give 32.
    const uint64_t                  G  = 1ull << L;
    const uint64_t                  X  = s.lookahead_mini_gops;
    const uint64_t                  O  = c.enable_overlays ? 1 : 0;
    const bool                      LD = c.pred_structure == PRED_LOW_DELAY;
    const uint64_t                  RA = LD ? 0 : 1;
    const uint64_t                  D  = s.tf_delay_pictures;
    const bool                      T  = s.tpl_enabled != 0;
    const uint64_t                  Z  = s.input_resolution;

    // Steps 1 to 4.
    uint64_t P0  = (X + 1) * (G + 1) + RA + D;
    uint64_t PP0 = O ? 2 * P0 : P0;
    uint64_t R   = 1;
    if (L > 0) {
        // Half the mini-GOP is counted outright, then each even index that the reference scheme
        // marks as referenced in the top layer adds one. For 5 levels that is 16 plus at most 16.
        // With no hierarchy R stays 1.
        R = 1ull << (L - 1);
        for (uint64_t i = 0; i < G; i += 2)
            R += is_layer_picture_referenced((uint32_t)L, (uint32_t)L, (uint32_t)i, s.ref_controls.ref_scheme, 0) ? 1
                                                                                                                 : 0;
    }
    const uint64_t R1   = R + 1;
    // The low-latency pipeline has a fixed 9 references; otherwise each look-ahead mini-GOP adds
    // another R + 1.
    uint64_t       REF0 = s.low_latency_pipeline ? 9 : R1 + 8 + X * R1;
    const uint64_t Q    = (G + 1 + O) * X;
    // With 5 levels, 2 look-ahead mini-GOPs and no overlays, Q is 33 * 2 = 66, so ME0 is 1 + 66 +
    // 32 = 99 with TPL on. With TPL off a single entry is enough.
    uint64_t       ME0  = T ? O + 1 + Q + G : 1;
    uint64_t       PA0  = Q + 8 + G + D + RA + (O ? Q + RA + G + D : 0);
    const uint64_t OV   = O ? P0 : 0;
    uint64_t       REFB = REF0;
    // Step 5: low delay.
    if (LD) {
        // Low delay replaces the sizes worked out above, except REF0, which still takes part in
        // the maxima further down.
        const uint64_t B = s.tf_controls[1].max_num_past_pics;
        uint64_t       K, B2 = B;
        if (s.flat_rtc_structure) {
            K  = 1;
            // The test for zero keeps the unsigned subtraction from wrapping to a huge count.
            B2 = B > 0 ? B - 1 : 0;
        } else {
            K = s.ref_controls.ld_ref_class == 1 ? 5 : s.ref_controls.ld_ref_class == 2 ? 2 : 8;
            K = max<uint64_t>(K, 8); // every picture the eight slots hold is kept
        }
        P0 = PP0 = D + 1 + B;
        ME0      = 1;
        // One entry more than the pictures kept: 2 for the flat structure, 9 for the others.
        REFB     = K + 1;
        PA0      = B2 + 1 + K + D;
    }
    // Step 6: the table by level.
    uint64_t E, Y, IB, PC;
    // E is the number of extra pictures and Y the number of extra mini-GOPs of references that a
    // level adds. Low delay takes this branch at every level, so it gets no extras and one picture
    // control set before the later adjustments.
    if (P <= 3 || LD) {
        E = 0, Y = 0, IB = P0, PC = LD ? 1 : max<uint64_t>(1, G / 2);
    } else if (P == 4) {
        // The outer max matters when there is no hierarchy: G is 1, G - G % 2 is 0, and the pool
        // still needs one entry.
        E = G + 1, Y = 1, IB = G + 1 + P0, PC = max<uint64_t>(1, G - G % 2);
    } else if (P == 5) {
        E = 2 * (G + 1), Y = 2, IB = 2 * (G + 1) + P0, PC = max<uint64_t>(1, (G / 2) * 3);
    } else {
        // Y has to be set first, since E is computed from it and IB from E. With G = 32 and Y = 7,
        // E is 231 and PC is 16 * 8 = 128, which the cap below cuts down.
        Y = Z == 6 ? 5 : 7, E = (G + 1) * Y, IB = E + P0, PC = max<uint64_t>(1, (G / 2) * (Y + 1));
    }
    // Step 7.
    uint64_t REF1 = Y * R1 + REFB;
    // Reconstruction output without TPL needs at least 30 references. Both values are raised
    // because level 1 reads REF0 and the higher levels read the larger of the two.
    if (!T && c.recon_enabled)
        REF1 = max<uint64_t>(REF1, 30), REF0 = max<uint64_t>(REF0, 30);
    // Steps 8 to 10.
    Counts e{};
    // Level 1 takes the base sizes without E or Y and works on a single picture control set.
    if (P == 1) {
        e.input_buffer = (uint32_t)P0, e.ppcs = (uint32_t)PP0, e.pa_reference = (uint32_t)PA0;
        e.reference = (uint32_t)REFB, e.recon = (uint32_t)max(REF0, REFB), e.pcs = e.non_ref_recon = 1;
        e.me_data = (uint32_t)ME0;
    } else {
        // The parent pool can still be set by overlays: with G = 32, no look-ahead and no delay at
        // level 4, IB is 33 + 34 = 67 while PP0 is 68, so 68 is used.
        e.input_buffer = (uint32_t)max(IB, P0), e.ppcs = (uint32_t)max(IB, PP0), e.pa_reference = (uint32_t)(PA0 + E);
        e.reference = e.recon = (uint32_t)max(REF1, REF0), e.me_data = (uint32_t)(E + ME0);
        const uint64_t caps[7] = {0, 0, 2, 8, 12, 16, 20};
        // Only the second VBR pass at level 6 gets 24. The first two table entries are
        // placeholders, as level 1 never comes here.
        const uint64_t cap     = P == 6 && c.rate_control_mode == RC_MODE_VBR && c.pass == 2 ? 24 : caps[P];
        // The extra set for automatic super-resolution is added after the cap, so level 2 can
        // reach 3. With G = 32 at level 4, min(12, 32) gives 12.
        e.pcs = e.non_ref_recon = (uint32_t)(min(cap, PC) + (c.superres_mode == SUPERRES_MODE_AUTO ? 1 : 0));
    }
    e.tpl_reference = T ? 9 : 0, e.overlay_input = (uint32_t)OV;
    // The still-image sizes replace the pools before PPCS and PCS are read below, so the FIFOs
    // shrink with them.
    if (c.avif) {
        e.input_buffer = 2, e.overlay_input = 0, e.ppcs = 2, e.pa_reference = 2, e.tpl_reference = 0, e.reference = 1;
        e.recon = 1, e.pcs = 1, e.non_ref_recon = 1, e.me_data = 1;
    }

    // FIFO sizes.
    const uint64_t PPCS = e.ppcs, PCS = e.pcs;
    // The tile settings are base-2 logarithms: 1 and 1 give 4 tiles, while 2 and 2 give 16,
    // limited to 9.
    const uint64_t TL   = min<uint64_t>(9, (1ull << c.tile_rows) << c.tile_columns);
    // Clamps in 64 bits before narrowing, so a large product ends at 300 and cannot wrap to a
    // small size.
    auto           fifo = [](uint64_t v) { return (uint32_t)min<uint64_t>(v, 300); };
    const uint64_t me_grid = (uint64_t)s.me_segment_columns * s.me_segment_rows;
    const uint64_t pd_grid = (uint64_t)s.pd_me_segment_columns * s.pd_me_segment_rows;
    e.rc_results = e.pa_results = e.me_results = e.irc_results = fifo(PPCS);
    e.pd_results = fifo(max(pd_grid, me_grid) * PPCS);
    e.tpl_tasks  = fifo(PPCS * s.tpl_segment_columns * s.tpl_segment_rows);
    e.demux      = fifo(PPCS + 2 * PCS);
    e.rc_tasks   = fifo(2 * PCS);
    e.rc_results_out = e.enc_dec_results = e.ec_results = fifo(PCS);
    // The factor runs from 1 to 3: any super-resolution mode doubles the passes and a recode loop
    // adds one.
    e.enc_dec_tasks = fifo(((c.superres_mode ? 2u : 1u) + (c.recode_loop ? 1u : 0u)) * TL * s.enc_dec_segment_columns *
                           s.enc_dec_segment_rows * PCS);
    e.dlf_results   = fifo((uint64_t)s.cdef_segment_columns * s.cdef_segment_rows * PCS);
    e.cdef_results  = fifo((uint64_t)s.rest_segment_columns * s.rest_segment_rows * PCS);
    e.rest_results  = fifo(PCS * TL);
    e.output_stream = (uint32_t)PPCS + 2;

    // Threads: the five columns of the process table.
    const uint64_t W = s.max_input_luma_width, H = s.max_input_luma_height, S = s.super_block_size;
    const uint64_t SEGME = me_grid * e.me_data;
    // Rows of 64 samples along the shorter side, rounded up: 1080 gives 17. MSB does the same with
    // the superblock size, times the picture control sets.
    const uint64_t M64   = (min(W, H) + 63) / 64;
    const uint64_t MSB   = (min(W, H) + S - 1) / S * PCS;
    const uint64_t CD    = (uint64_t)s.cdef_segment_columns * s.cdef_segment_rows * PCS;
    const uint64_t RS    = (uint64_t)s.rest_segment_columns * s.rest_segment_rows * PCS;
    const bool     FG    = c.film_grain_denoise_strength != 0;
    const bool     first = c.pass == 1;
    auto           m     = [](uint64_t a, uint64_t b) { return (uint32_t)min(a, b); };
    e.sbo                = 1;
    // Each stage gets the smaller of its column limit and the work that can exist at once, so no
    // thread is expected without something to do. At level 1 the ten stages have one thread each,
    // which with the fixed 6 makes a total of 16.
    if (P == 1) {
        e.pa = e.me = e.tpl = e.mdc = e.enc_dec = e.dlf = e.cdef = e.rest = e.ec = 1;
    } else if (P == 2) {
        e.pa = m(FG ? 16 : 1, IB), e.me = m(20, SEGME), e.tpl = m(6, M64), e.mdc = m(1, PCS);
        e.enc_dec = PCS > 3 ? (uint32_t)PCS : m(3, MSB), e.cdef = m(6, CD), e.rest = m(1, RS), e.ec = e.mdc;
    } else if (P == 3) {
        e.pa = m(FG ? 16 : 1, IB), e.me = m(25, SEGME), e.tpl = m(6, M64), e.mdc = m(2, PCS);
        // Once there are more picture control sets than the column's limit, each set gets its own
        // thread: 8 sets at level 3 expect 8 threads, not 5.
        e.enc_dec = PCS > 5 ? (uint32_t)PCS : m(5, MSB), e.cdef = m(6, CD), e.rest = m(2, RS), e.ec = e.mdc;
    } else if (P < 6 || Z < 5) {
        e.pa = m(first ? (P < 6 ? 12 : 20) : (FG ? 20 : 4), IB), e.me = m(25, SEGME), e.tpl = m(6, M64);
        e.mdc = m(3, PCS), e.enc_dec = PCS > 6 ? (uint32_t)PCS : m(6, MSB), e.cdef = m(6, CD), e.rest = m(4, RS);
        e.ec = m(4, PCS);
    } else {
        e.pa = m(first || FG ? 20 : 16, IB), e.me = m(25, SEGME), e.tpl = m(12, M64), e.mdc = m(8, PCS);
        e.enc_dec = PCS > 8 ? (uint32_t)PCS : m(8, MSB), e.cdef = m(8, CD), e.rest = m(10, RS), e.ec = m(10, PCS);
    }
    // Must follow the branches, since mdc is final only then, and the total sums all stages.
    e.dlf   = e.mdc;
    e.total = e.pa + e.me + e.sbo + e.mdc + e.enc_dec + e.ec + e.dlf + e.cdef + e.rest + e.tpl + 6;
    return e;
}

// One list drives the comparison, so a field left out here would go unchecked without any error.
#define RYX_COUNT_FIELDS(X)                                                                                      \
    X(input_buffer) X(ppcs) X(pa_reference) X(tpl_reference) X(reference) X(recon) X(me_data) X(overlay_input)   \
    X(pcs) X(non_ref_recon) X(rc_results) X(pa_results) X(pd_results) X(me_results) X(irc_results) X(tpl_tasks) \
    X(demux) X(rc_tasks) X(rc_results_out) X(enc_dec_results) X(ec_results) X(enc_dec_tasks) X(dlf_results)     \
    X(cdef_results) X(rest_results) X(output_stream) X(pa) X(me) X(sbo) X(mdc) X(enc_dec) X(ec) X(dlf) X(cdef)  \
    X(rest) X(tpl) X(total)

void expect_counts(const Counts &got, const Counts &want, const std::string &where) {
// EXPECT lets the remaining fields be compared after a mismatch, and the stringized name tells
// which one differs.
#define RYX_EXPECT_FIELD(f) EXPECT_EQ(got.f, want.f) << where << ": " #f;
    RYX_COUNT_FIELDS(RYX_EXPECT_FIELD)
#undef RYX_EXPECT_FIELD
}

struct Setting {
    const char *name;
    // A plain function pointer, so the lambdas in the table cannot capture anything; the test sets
    // the level in its own lambda.
    void (*tweak)(UdRyxAv1EncConfiguration &);
};

const Setting kSettings[] = {
    {"1080p random access", [](UdRyxAv1EncConfiguration &c) { c.source_width = 1920, c.source_height = 1080; }},
    {"4K random access, film grain, overlays",
     [](UdRyxAv1EncConfiguration &c) {
         c.source_width = 3840, c.source_height = 2160, c.film_grain_denoise_strength = 10, c.enable_overlays = true;
     }},
    {"360p low delay CBR",
     [](UdRyxAv1EncConfiguration &c) {
         c.source_width = 640, c.source_height = 360, c.pred_structure = PRED_LOW_DELAY;
         c.rate_control_mode = RC_MODE_CBR;
     }},
    {"720p super-resolution auto",
     [](UdRyxAv1EncConfiguration &c) {
         c.source_width = 1280, c.source_height = 720, c.superres_mode = SUPERRES_MODE_AUTO;
     }},
    {"4K VBR at preset 2",
     [](UdRyxAv1EncConfiguration &c) {
         c.source_width = 3840, c.source_height = 2160, c.enc_mode = 2, c.rate_control_mode = RC_MODE_VBR;
     }},
};

TEST(EncCountsTest, EveryLevelOfParallelismMatchesTheSizingTable) {
    for (const Setting &setting : kSettings)
        for (uint32_t level = 1; level <= 6; ++level) {
            const std::string where = std::string(setting.name) + ", level " + std::to_string(level);
            // The level is written after the tweak, so no setting can override it.
            UdComponentHandle *h    = enc_test::configured_handle([&](UdRyxAv1EncConfiguration &c) {
                setting.tweak(c);
                c.level_of_parallelism = level;
            });
            ASSERT_NE(h, nullptr) << where;
            // This reference points into the handle, so all comparisons must come before the
            // deinit call that ends the round.
            const SequenceControlSet &s = *h->enc_handle->scs_instances[0]->scs;
            // expected_counts reads the resolved level, so a level changed by the encoder would
            // otherwise agree with its own expectation and pass unnoticed.
            EXPECT_EQ(s.resolved_level_of_parallelism, level) << where;
            expect_counts(counts_of(s), expected_counts(s), where);
            EXPECT_EQ(ryx_av1_enc_deinit_handle(h), UD_ErrorNone);
        }
}

// The reference count is 16-bit: a setting that needs more is refused, not
// wrapped to a small pool.
TEST(EncCountsTest, ReferenceCountBeyondSixteenBitsIsRefused) {
    UdComponentHandle *h = enc_test::configured_handle([](UdRyxAv1EncConfiguration &c) {
        c.source_width = 1920, c.source_height = 1080, c.level_of_parallelism = 4;
    });
    ASSERT_NE(h, nullptr);
    SequenceControlSet &s = *h->enc_handle->scs_instances[0]->scs;
    // The low-latency pipeline would fix REF0 at 9, and the look-ahead set below could not push
    // the count past the limit.
    ASSERT_FALSE(s.low_latency_pipeline);
    // Capturing has to begin before the sizing call, or its error message would be missed.
    LogCapture log(RYX_LOG_ERROR);
    // 2^10-picture mini-GOPs over 255 look-ahead ones: more than 65535 references.
    s.static_config.hierarchical_levels = 10;
    // By the formula in expected_counts, R is at least 2^9 = 512, so the references number at
    // least 513 * 256 + 8 = 131336.
    s.lookahead_mini_gops               = 255;
    EXPECT_EQ(set_buffer_and_process_counts(&s), UD_ErrorBadParameter);
    EXPECT_NE(log.text().find("reference pictures exceed the reference pool"), std::string::npos) << log.text();
    // One level fewer with fewer look-ahead mini-GOPs fits and is sized exactly.
    s.static_config.hierarchical_levels = 5;
    s.lookahead_mini_gops               = 2;
    // Sizing runs again on the same sequence, which shows that the refusal leaves it usable and
    // that the new counts replace the old ones.
    EXPECT_EQ(set_buffer_and_process_counts(&s), UD_ErrorNone);
    expect_counts(counts_of(s), expected_counts(s), "5 levels, 2 look-ahead mini-GOPs");
    EXPECT_EQ(ryx_av1_enc_deinit_handle(h), UD_ErrorNone);
}

} // namespace
