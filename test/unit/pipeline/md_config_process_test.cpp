/*
 * Mode-decision configuration: the stage's thread between a test that plays
 * rate control and one that plays EncDec, the motion-field projection
 * against a transcription of the AV1 motion field estimation process, and
 * the picture-level switches it sets.
 */
#include <string.h>

#include <memory>
#include <random>
#include <vector>

#include "gtest/gtest.h"
#include "support/log_capture.h"
#include "entropy/cdf_defaults.h"
#include "presets/enc_mode_config.h"
#include "entropy/frame_header.h"
#include "filters/filter_switches.h"
#include "mode_decision/picture_cdfs_rates.h"
#include "motion/global_motion_header.h"
#include "motion/intrabc_setup.h"
#include "picture/lossless.h"
#include "pipeline/md_config_process.h"
#include "prediction/motion_field.h"
#include "rate_control/complexity_class.h"
#include "transform/picture_qmatrix.h"
#include "support/enc_api_fixture.h"
#include "support/picture_set_fixture.h"
#include "dsp/rtcd.h"
#include "enc_handle.h"
#include "pipeline/process_messages.h"
#include "base/ryx_malloc.h"
#include "base/ryx_object.h"
#include "base/test_seams.h"

namespace {

// Seeds picture state by hand, calls one configuration helper at a time and reads back the fields
// it wrote; only the first test runs the real stage thread, through its input and output queues.
// All tests but the noise-class one build on this picture: one tile group, no primary reference,
// no restoration, each test then overriding what it needs. Several tests call a helper repeatedly
// on the same picture, so a later case inherits whatever the earlier ones left and the order of
// the blocks matters. The parent set points at the AV1Common held here, so an instance must stay
// where it was built.
struct Picture : PictureSet {
    AV1Common cm{};
    Picture() {
        ppcs->av1_cm                       = &cm;
        ppcs->enc_mode                     = 8;
        scs->tile_group_columns            = scs->tile_group_rows = 1;
        pcs->primary_ref_frame             = PRIMARY_REF_NONE;
        scs->seq_header.enable_restoration = 0;
    }
};

// ---- The stage's thread, fed like rate control feeds it, drained like EncDec. ----

struct Stage {
    SystemResource *rc_results = nullptr;
    SystemResource *tasks      = nullptr;
    void           *ctx        = nullptr;
    RyxHandle       thread     = nullptr;
    // Builds both queues first, then the context that binds to them, and starts the thread last,
    // because the kernel may begin waiting on its input as soon as it runs. Each queue has one
    // producer and one consumer, which is why index 0 is used throughout.
    Stage() {
        EXPECT_EQ(ryx_new_object(&rc_results, system_resource_create, 4u, 1u, 1u, rate_control_results_creator,
                                 (void *)nullptr, (RyxDctor) nullptr),
                  UD_ErrorNone);
        // Sixteen tasks leave room for the six that one picture produces here, so the stage can
        // post a whole picture before the test takes the first one.
        EXPECT_EQ(ryx_new_object(&tasks, system_resource_create, 16u, 1u, 1u, enc_dec_tasks_creator, (void *)nullptr,
                                 (RyxDctor) nullptr),
                  UD_ErrorNone);
        EXPECT_EQ(mode_decision_configuration_context_ctor(&ctx, rc_results, tasks, 0, 0), UD_ErrorNone);
        thread = thread_create(mode_decision_configuration_kernel, ctx);
    }
    // Teardown order matters. Shutting down the input queue wakes the kernel from its wait so that
    // the join can finish, and only after the join may the context and the queues go, since the
    // thread uses them until it exits.
    ~Stage() {
        shutdown_consumer_fifos(rc_results);
        thread_join_and_destroy(thread);
        ryx_destroy_object(ctx);
        ryx_free(ctx);
        shutdown_consumer_fifos(tasks);
        RYX_DELETE_OBJECT(rc_results);
        RYX_DELETE_OBJECT(tasks);
    }
    // Plays rate control: fills one result and publishes it. A failed ASSERT returns from this
    // method only, so the calling test carries on.
    void post(ObjectWrapper *pcs_wrapper, uint8_t rerun) {
        ObjectWrapper *w = nullptr;
        ASSERT_EQ(acquire_empty_object(system_resource_get_producer_fifo(rc_results, 0), &w), UD_ErrorNone);
        RateControlResults *r = static_cast<RateControlResults *>(w->payload);
        r->pcs_wrapper        = pcs_wrapper;
        r->superres_recode    = rerun;
        publish_full_object(w);
    }
    // Plays EncDec: blocks until the stage has posted a task. It checks with EXPECT because ASSERT
    // cannot be used in a function that returns a value.
    EncDecTasks take() {
        ObjectWrapper *w = nullptr;
        EXPECT_EQ(acquire_full_object(system_resource_get_consumer_fifo(tasks, 0), &w), UD_ErrorNone);
        // The task is copied before its wrapper is released, because once released the wrapper can
        // go back to the pool and be filled again by the stage.
        const EncDecTasks t = *static_cast<EncDecTasks *>(w->payload);
        release_object_reference(w);
        return t;
    }
    // Polls without blocking. A task that is found is also consumed, so this serves as a final
    // check and not as a peek before take().
    bool more_tasks() {
        ObjectWrapper *w = nullptr;
        try_acquire_full_object(system_resource_get_consumer_fifo(tasks, 0), &w);
        if (w)
            release_object_reference(w);
        // Only the pointer's value is tested here; the released wrapper is not read.
        return w != nullptr;
    }
};

TEST(MdConfigProcessTest, OneTaskPerTileGroupAndOneOnARerun) {
    Picture f;
    // Two columns by three rows give six tile groups, so a normal result must yield tasks with
    // indices 0 to 5 in that order.
    f.scs->tile_group_columns = 2;
    f.scs->tile_group_rows    = 3;
    f.ppcs->slice_type        = 1;
    f.ppcs->frame_type        = 0;
    ObjectWrapper wrapper{};
    wrapper.payload = f.pcs.get();
    {
        // The inner scope ends the stage before the picture's fields are checked: the destructor
        // joins the thread, so its writes to the picture are complete and visible to the
        // expectations below.
        Stage s;
        s.post(&wrapper, 0);
        for (uint16_t i = 0; i < 6; ++i) {
            const EncDecTasks t = s.take();
            EXPECT_EQ(t.pcs_wrapper, &wrapper);
            EXPECT_EQ(t.input_type, (uint32_t)ENCDEC_TASKS_START);
            EXPECT_EQ(t.tile_group_index, i);
        }
        s.post(&wrapper, 1);
        const EncDecTasks t = s.take();
        EXPECT_EQ(t.input_type, (uint32_t)ENCDEC_TASKS_RERUN_START);
        EXPECT_EQ(t.tile_group_index, 0);
        // The re-run started only tile group 0; the next picture's first task follows it.
        s.post(&wrapper, 0);
        EXPECT_EQ(s.take().tile_group_index, 0);
        EXPECT_EQ(s.take().tile_group_index, 1);
        for (int i = 2; i < 6; ++i) s.take();
        EXPECT_FALSE(s.more_tasks());
    }
    // The stage wrote its levels and cleared what EncDec sums.
    EXPECT_EQ(f.pcs->me_8x8_var_mean, 0u);
    EXPECT_EQ(f.pcs->complexity_class, -1);
    EXPECT_EQ(f.pcs->md_signals.mfmv_level, 0);
}

// ---- Motion-field projection against the AV1 text. ----

// Transcription of the AV1 motion field estimation process (7.9) on 8x8 saved motion.
struct SpecFrame {
    // One reference as the transcription sees it. Sizes are in 4x4 units, while the saved arrays
    // hold one entry per 8x8 block, row by row, with a width of mi_cols >> 1.
    int                 order_hint, frame_type, mi_rows, mi_cols;
    // Indexed by reference frame 0 to 7, unlike the encoder's ref_order_hint, which starts at
    // reference 1.
    int                 saved_order_hints[8];
    std::vector<int>    saved_ref; // per 8x8
    // Component 0 is the row and component 1 the column.
    std::vector<int>    saved_mv[2];
};

struct SpecMotionField {
    int bits = 7;
    // Signed distance a - b between order hints that wrap at 7 bits. For a = 2 and b = 126, d is
    // -124, its low six bits give 4 and bit 6 is clear, so the result is 4: hint 2 comes four
    // pictures after hint 126.
    int rel(int a, int b) const {
        const int m = 1 << (bits - 1), d = a - b;
        return (d & (m - 1)) - (d & m);
    }
    // Rounds the magnitude and then restores the sign, so that opposite vectors stay opposite:
    // with n = 1, 3 gives 2 and -3 gives -2, where adding and shifting directly would give -1.
    static int round2signed(long long x, int n) {
        return x >= 0 ? (int)((x + (1LL << (n - 1))) >> n) : -(int)((-x + (1LL << (n - 1))) >> n);
    }
    // Scales a vector by numerator / denominator without dividing: the table holds 16384 / d
    // rounded down, and the shift by 14 removes that factor. With mv 100, numerator 2 and
    // denominator 4, 100 * 2 * 4096 >> 14 gives 50. The denominator must be positive, since it
    // indexes the table after being capped at 31. Results are kept within plus or minus 16383.
    static void get_mv_projection(const int mv[2], int numerator, int denominator, int out[2]) {
        static const int div_mult[32] = {0,    16384, 8192, 5461, 4096, 3276, 2730, 2340, 2048, 1820, 1638,
                                         1489, 1365,  1260, 1170, 1092, 1024, 963,  910,  862,  819,  780,
                                         744,  712,   682,  655,  630,  606,  585,  564,  546,  528};
        const int d = denominator < 31 ? denominator : 31;
        const int n = numerator < -31 ? -31 : numerator > 31 ? 31 : numerator;
        for (int i = 0; i < 2; ++i) {
            const int s = round2signed((long long)mv[i] * n * div_mult[d], 14);
            out[i]      = s < -(1 << 14) + 1 ? -(1 << 14) + 1 : s > (1 << 14) - 1 ? (1 << 14) - 1 : s;
        }
    }
    // Moves an 8x8 position along one axis by a projected vector and checks where it lands. It can
    // only clear valid, never set it, so the row and column calls can share one flag.
    static int project(int v8, int delta, int sign, int max8, int max_off8, bool *valid) {
        const int base8  = (v8 >> 3) << 3;
        // Vectors are in eighths of a pixel, so 64 units make one 8x8 block. Negating before the
        // shift truncates toward zero: -65 moves by -1 block, where a plain arithmetic shift would
        // give -2.
        const int offset = delta >= 0 ? delta >> (3 + 1 + 2) : -((-delta) >> (3 + 1 + 2));
        v8 += sign * offset;
        // The target must lie inside the picture and within max_off8 blocks of the 64x64 block it
        // started in. From v8 = 10 the base is 8, so a limit of 0 allows 8 to 15 and a limit of 8
        // allows 0 to 23.
        if (v8 < 0 || v8 >= max8 || v8 < base8 - max_off8 || v8 >= base8 + 8 + max_off8)
            *valid = false;
        return v8;
    }
    int                            mi_rows, mi_cols, order_hint;
    const SpecFrame               *refs[8] = {nullptr};
    std::vector<int>               field[8][2]; // MotionFieldMvs[ref][y][x][comp]
    // Projects every saved vector of one reference onto the current picture. The return value says
    // whether the reference was usable, even if no block landed, and run() counts on that. Targets
    // are written unconditionally, so a later block or a later reference replaces an earlier one
    // at the same position.
    bool projection(int src, int dst_sign) {
        const SpecFrame *r = refs[src];
        const int        w8 = mi_cols >> 1, h8 = mi_rows >> 1;
        // A reference is refused if it is missing, if its size differs, since its 8x8 grid would
        // not line up with this one, or if it is a key or intra-only frame and so has no motion to
        // offer.
        if (!r || r->mi_rows != mi_rows || r->mi_cols != mi_cols || r->frame_type == 2 || r->frame_type == 0)
            return false;
        for (int y8 = 0; y8 < h8; ++y8)
            for (int x8 = 0; x8 < w8; ++x8) {
                const int src_ref = r->saved_ref[y8 * w8 + x8];
                if (src_ref <= 0)
                    continue;
                const int ref_to_cur = rel(r->order_hint, order_hint);
                const int ref_offset = rel(r->order_hint, r->saved_order_hints[src_ref]);
                // Distances beyond 31 are outside the division table, and a saved vector must
                // point to a picture earlier than its own reference, which also guarantees the
                // positive denominator needed below.
                bool valid = abs(ref_to_cur) <= 31 && abs(ref_offset) <= 31 && ref_offset > 0;
                if (!valid)
                    continue;
                const int mv[2] = {r->saved_mv[0][y8 * w8 + x8], r->saved_mv[1][y8 * w8 + x8]};
                int       proj[2];
                // The sign makes the numerator a positive distance for references on either side.
                // For a reference four pictures back, ref_to_cur is -4 and dst_sign -1; a row
                // component of 128 over an offset of 2 becomes 256, and project() then moves the
                // block up by four rows of 8x8.
                get_mv_projection(mv, ref_to_cur * dst_sign, ref_offset, proj);
                // Rows may not leave their 64x64 row, while columns may move up to one 64x64 block
                // to either side.
                const int py = project(y8, proj[0], dst_sign, h8, 0, &valid);
                const int px = project(x8, proj[1], dst_sign, w8, 8, &valid);
                if (!valid)
                    continue;
                for (int dst = 1; dst <= 7; ++dst) {
                    // A missing destination counts as order hint 0. With the current hint at 70
                    // the distance wraps to -58, which the projection caps at -31; the comparison
                    // in the test uses the same convention.
                    const int ref_to_dst = rel(order_hint, refs[dst] ? refs[dst]->order_hint : 0);
                    get_mv_projection(mv, ref_to_dst, ref_offset, proj);
                    field[dst][0][py * w8 + px] = proj[0];
                    field[dst][1][py * w8 + px] = proj[1];
                }
            }
        return true;
    }
    // Applies the references in the fixed order of the process. The order decides the result
    // because later projections overwrite earlier ones.
    void run() {
        const int w8 = mi_cols >> 1, h8 = mi_rows >> 1;
        // -32768 marks a position that nothing projected onto. Projected values stop at plus or
        // minus 16383, so the two cannot be confused.
        for (int r = 1; r <= 7; ++r)
            for (int j = 0; j < 2; ++j) field[r][j].assign((size_t)w8 * h8, -32768);
        const int cur_gold = refs[4] ? refs[4]->order_hint : -1;
        // Reference 1 is skipped when its own reference 7 was the picture that now serves as
        // reference 4. Its result is ignored, so it uses up none of the budget below.
        if (refs[1] && refs[1]->saved_order_hints[7] != cur_gold)
            projection(1, -1);
        // The budget starts at 1. References 5 and 6 are tried regardless of it, and each success
        // takes one. If both succeed it reaches -1 and references 7 and 2 are skipped; if one
        // does, reference 7 may still run, and its success then rules out reference 2.
        int stamp = 3 - 2;
        for (int f : {5, 6})
            if (refs[f] && rel(refs[f]->order_hint, order_hint) > 0 && projection(f, 1))
                --stamp;
        if (refs[7] && rel(refs[7]->order_hint, order_hint) > 0 && stamp >= 0 && projection(7, 1))
            --stamp;
        if (stamp >= 0)
            projection(2, -1);
    }
};

TEST(MdConfigProcessTest, MotionFieldEqualsTheAv1Process) {
    // The fixed seed gives the same thirty trials on every run, so the trial number in the trace
    // is enough to reproduce a mismatch.
    std::mt19937 rng(17);
    for (int trial = 0; trial < 30; ++trial) {
        SCOPED_TRACE(trial);
        Picture f;
        const int mi_cols = 32 + 8 * (int)(rng() % 6), mi_rows = 16 + 4 * (int)(rng() % 5);
        f.cm.mi_cols = mi_cols, f.cm.mi_rows = mi_rows;
        // The stride is made wider than the picture so that code mixing up width and stride reads
        // the wrong record; the comparison therefore indexes tpl by stride and the transcription
        // by w8.
        f.pcs->mi_stride = mi_cols + 16; // superblock-aligned grid
        const size_t field_size = (size_t)(f.pcs->mi_stride >> 1) * ((mi_rows + 32) >> 1);
        std::vector<MotionFieldRecord> tpl(field_size);
        f.pcs->tpl_mvs                       = tpl.data();
        f.pcs->md_signals.use_ref_frame_mvs  = 1;
        // Current hints run from 40 to 99. With references at most 8 away and their saved hints
        // from 20 below to 19 above, stored hints stay between 12 and 126, inside the 7-bit range.
        const int cur                        = 40 + (int)(rng() % 60);
        f.pcs->order_hint                    = (uint32_t)cur;
        SpecMotionField spec;
        spec.mi_rows = mi_rows, spec.mi_cols = mi_cols, spec.order_hint = cur;
        // These vectors are sized once and never grow, because the picture and the transcription
        // keep pointers to their elements.
        std::vector<std::unique_ptr<ReferenceObject>>   objs(8);
        std::vector<std::vector<MotionFieldRecord>>     mvs(8);
        std::vector<SpecFrame>                          frames(8);
        const int w8 = mi_cols >> 1, h8 = mi_rows >> 1;
        for (int r = 1; r <= 7; ++r) {
            if (rng() % 5 == 0)
                continue; // missing reference
            SpecFrame &sf = frames[r];
            // References 1 to 4 lie one to eight pictures before the current one and 5 to 7 one to
            // eight after it.
            sf.order_hint = cur + (r >= 5 ? 1 + (int)(rng() % 8) : -1 - (int)(rng() % 8));
            // Occasional key frames, and the odd height in the next line, exercise the cases where
            // a reference must be refused.
            sf.frame_type = rng() % 8 == 0 ? 0 : 1;
            sf.mi_rows    = rng() % 10 == 0 ? mi_rows + 4 : mi_rows;
            sf.mi_cols    = mi_cols;
            // A saved hint may equal or follow the reference's own, which gives a distance of zero
            // or less and makes those vectors unusable.
            for (int k = 1; k <= 7; ++k) sf.saved_order_hints[k] = sf.order_hint + (int)(rng() % 40) - 20;
            sf.saved_order_hints[0] = 0;
            const int rw8 = sf.mi_cols >> 1, rh8 = sf.mi_rows >> 1;
            sf.saved_ref.resize((size_t)rw8 * rh8);
            sf.saved_mv[0].resize(sf.saved_ref.size());
            sf.saved_mv[1].resize(sf.saved_ref.size());
            objs[r].reset(new ReferenceObject());
            mvs[r].resize(sf.saved_ref.size());
            ReferenceObject &o       = *objs[r];
            o.frame_info.order_hint  = sf.order_hint;
            o.frame_info.frame_type  = sf.frame_type;
            o.mi_rows                = (uint32_t)sf.mi_rows;
            o.mi_cols                = (uint32_t)sf.mi_cols;
            for (int k = 1; k <= 7; ++k) o.ref_order_hint[k - 1] = (uint32_t)sf.saved_order_hints[k];
            // Fills both models from the same random numbers. A block without a reference and an
            // intra block both end up as 0, the value that means no usable vector on either side.
            for (size_t i = 0; i < sf.saved_ref.size(); ++i) {
                sf.saved_ref[i]   = (int)(rng() % 9) - 1; // -1 (none), 0 intra, 1..7
                sf.saved_mv[0][i] = (int)(rng() % 2048) - 1024;
                sf.saved_mv[1][i] = (int)(rng() % 2048) - 1024;
                mvs[r][i].mv.y             = (int16_t)sf.saved_mv[0][i];
                mvs[r][i].mv.x             = (int16_t)sf.saved_mv[1][i];
                mvs[r][i].ref_frame_offset = (uint8_t)(sf.saved_ref[i] < 0 ? 0 : sf.saved_ref[i]);
                if (sf.saved_ref[i] < 0)
                    sf.saved_ref[i] = 0;
            }
            o.mvs                       = mvs[r].data();
            f.pcs->ref_frame_objects[r] = &o;
            spec.refs[r]                = &sf;
        }
        f.scs->enable_mfmv = 1;
        // Sides a pooled set kept from an earlier picture.
        memset(f.pcs->ref_frame_side, 1, sizeof(f.pcs->ref_frame_side));
        // All sides were preset to 1, so a reference left unwritten, including a missing one,
        // shows up in the final loop, where 0 is expected.
        setup_motion_field(f.scs.get(), f.pcs.get());
        spec.run();
        const int stride = f.pcs->mi_stride >> 1;
        for (int y = 0; y < h8; ++y)
            for (int x = 0; x < w8; ++x) {
                // The two results differ in form: the encoder keeps one unscaled vector and its
                // distance per position, while the transcription holds a scaled vector for each
                // destination. The record is scaled here so that the two can be compared.
                const MotionFieldRecord &m = tpl[(size_t)y * stride + x];
                for (int dst = 1; dst <= 7; ++dst) {
                    int want[2] = {spec.field[dst][0][y * w8 + x], spec.field[dst][1][y * w8 + x]};
                    int got[2]  = {-32768, -32768};
                    // A distance of zero means an empty record; got then keeps -32768, which must
                    // match the transcription's marker.
                    if (m.ref_frame_offset) {
                        const int mv[2] = {m.mv.y, m.mv.x};
                        SpecMotionField::get_mv_projection(
                            mv, spec.rel(cur, spec.refs[dst] ? spec.refs[dst]->order_hint : 0), m.ref_frame_offset,
                            got);
                    }
                    ASSERT_EQ(got[0], want[0]) << y << " " << x << " dst " << dst;
                    ASSERT_EQ(got[1], want[1]) << y << " " << x << " dst " << dst;
                }
            }
        for (int r = 1; r <= 7; ++r)
            if (spec.refs[r]) {
                const int d = spec.rel(spec.refs[r]->order_hint, cur);
                // Side 1 is a later reference and 0 an earlier one. The distance is never 0 here,
                // since every generated reference is at least one picture away.
                EXPECT_EQ(f.pcs->ref_frame_side[r], d > 0 ? 1 : d == 0 ? -1 : 0);
            } else {
                EXPECT_EQ(f.pcs->ref_frame_side[r], 0) << "missing reference " << r;
            }
    }
}

TEST(MdConfigProcessTest, LosslessState) {
    Picture f;
    // Every tool that a lossless picture must drop starts switched on, so the zeros checked below
    // can only come from the calls under test.
    f.ppcs->base_qindex      = 0;
    f.ppcs->delta_q_present  = 1;
    f.ppcs->delta_q_u_ac     = 3;
    f.ppcs->pd_signals.cdef_level       = 5;
    f.ppcs->pd_signals.restoration_used = 1;
    f.ppcs->dlf_ctrls.enabled           = 1;
    f.ppcs->frm_hdr.delta_params.delta_q_present = 1;
    set_lossless(f.pcs.get());
    EXPECT_EQ(f.pcs->md_signals.coded_lossless, 1);
    EXPECT_EQ(f.pcs->md_signals.all_lossless, 1);
    EXPECT_EQ(f.ppcs->dlf_ctrls.enabled, 0); // a decoder deblocks no lossless picture
    // The header carries the state; a zero base codes no delta-q.
    ryx_frame_header_set_quantizer(f.pcs.get());
    EXPECT_EQ(f.ppcs->frm_hdr.coded_lossless, 1);
    EXPECT_EQ(f.ppcs->frm_hdr.all_lossless, 1);
    EXPECT_EQ(f.ppcs->frm_hdr.delta_params.delta_q_present, 0);
    EXPECT_EQ(f.pcs->lossless[0], 1);
    EXPECT_EQ(f.ppcs->delta_q_present, 0);
    EXPECT_EQ(f.ppcs->delta_q_u_ac, 0);
    EXPECT_EQ(f.ppcs->pd_signals.cdef_level, 0);
    EXPECT_EQ(f.ppcs->pd_signals.restoration_used, 0);
    EXPECT_EQ(f.pcs->md_signals.tx_mode, 2);
    // Super-resolved: coded-lossless but not all-lossless; restoration stays.
    f.ppcs->superres_in_use             = 1;
    f.ppcs->pd_signals.restoration_used = 1;
    set_lossless(f.pcs.get());
    EXPECT_EQ(f.pcs->md_signals.all_lossless, 0);
    EXPECT_EQ(f.ppcs->pd_signals.restoration_used, 1);
    // Segments: some lossless, some not: segmentation goes and the picture is not lossless.
    SegmentationParams &seg = f.ppcs->segmentation_params;
    seg.segmentation_enabled = 1;
    f.ppcs->base_qindex      = 10;
    for (int s = 0; s < MAX_SEGMENTS; ++s) {
        seg.feature_enabled[s][SEG_LVL_ALT_Q] = 1;
        // With a base of 10, segments 0 to 2 land on qindex 0 and the rest on 15, which gives the
        // mix.
        seg.feature_data[s][SEG_LVL_ALT_Q]    = (int16_t)(s < 3 ? -10 : 5);
    }
    set_lossless(f.pcs.get());
    EXPECT_EQ(seg.segmentation_enabled, 0);
    EXPECT_EQ(f.pcs->md_signals.coded_lossless, 0);
    // Without segmentation a decoder takes every block's state from the base
    // qindex (10: lossy); a block left lossless would code the wrong transforms.
    EXPECT_EQ(f.pcs->lossless[0], 0);
    EXPECT_EQ(f.pcs->lossless[3], 0);
    // The same mix on a zero base: segmentation goes and the whole picture is lossless.
    seg.segmentation_enabled = 1;
    f.ppcs->base_qindex      = 0;
    // Super-resolution must be off again here, or the picture could not be all-lossless.
    f.ppcs->superres_in_use  = 0;
    for (int s = 0; s < MAX_SEGMENTS; ++s) seg.feature_data[s][SEG_LVL_ALT_Q] = (int16_t)(s < 3 ? 0 : 40);
    set_lossless(f.pcs.get());
    EXPECT_EQ(seg.segmentation_enabled, 0);
    EXPECT_EQ(f.pcs->md_signals.coded_lossless, 1);
    EXPECT_EQ(f.pcs->md_signals.all_lossless, 1);
    EXPECT_EQ(f.pcs->lossless[0], 1);
    // Every segment lossless: segmentation stays, the picture is lossless.
    seg.segmentation_enabled = 1;
    // Offsets 0 to -7 on a base of 0 would go below zero, and such segments still count as
    // lossless.
    for (int s = 0; s < MAX_SEGMENTS; ++s) seg.feature_data[s][SEG_LVL_ALT_Q] = (int16_t)-s;
    set_lossless(f.pcs.get());
    EXPECT_EQ(seg.segmentation_enabled, 1);
    EXPECT_EQ(f.pcs->md_signals.coded_lossless, 1);
    // Segmentation has to go before the last case: with the offsets above, a base of 1 would leave
    // segment 0 lossy and bring the others to 0, another mix.
    seg.segmentation_enabled = 0;
    // A lossy picture without segmentation.
    f.ppcs->base_qindex = 1;
    set_lossless(f.pcs.get());
    EXPECT_EQ(f.pcs->md_signals.coded_lossless, 0);
}

TEST(MdConfigProcessTest, ChromaMatrixLevelStaysWithinSixteenLevels) {
    Picture f;
    f.scs->static_config.qm_min = 0, f.scs->static_config.qm_max = 15;
    f.scs->static_config.chroma_qm_min = 0, f.scs->static_config.chroma_qm_max = 15;
    f.ppcs->using_qmatrix = 1;
    f.ppcs->base_qindex   = 255;
    // Without the clamp, 255 + 15 = 270 would give 16 * 270 / 256 = 16, one past the last level.
    f.ppcs->delta_q_u_ac  = 15;
    f.ppcs->delta_q_v_ac  = -40;
    set_quantizer_matrices(f.scs.get(), f.pcs.get());
    EXPECT_EQ(f.pcs->qm_level[0], 15); // 16 x 255 / 256
    EXPECT_EQ(f.pcs->qm_level[1], 15); // 255 + 15 clamped to 255
    // 255 - 40 = 215, and 3440 / 256 rounds down to level 13.
    EXPECT_EQ(f.pcs->qm_level[2], 16 * 215 / 256);
    EXPECT_EQ(f.pcs->gqmatrix[15][0][0], nullptr); // level 15 has no matrix
    EXPECT_NE(f.pcs->giqmatrix[0][1][TX_64X64], nullptr);
    // The 64x64 transform shares the 32x32 matrix of the same level and plane.
    EXPECT_EQ(f.pcs->giqmatrix[3][1][TX_64X64], f.pcs->giqmatrix[3][1][TX_32X32]);
}

TEST(MdConfigProcessTest, TranslationGlobalMotionTakesHeaderPrecision) {
    Picture f;
    f.ppcs->gm_found[MF_LAST_FRAME]            = 1;
    f.ppcs->global_motion[MF_LAST_FRAME].wmtype = TRANSLATION;
    // 3.5 and -3.5 in 1/8192 units; -1.25 and 1.75 in 1/16384.
    const struct {
        uint8_t hp;
        int32_t in0, in1, out0, out1;
    } cases[] = {{1, 3 * 8192 + 4096, -(3 * 8192 + 4096), 4 << 13, -(4 << 13)},
                 {0, -(16384 + 4096), 16384 + 3 * 4096, -(2 << 13), (4 << 13)}};
    for (const auto &c : cases) {
        f.ppcs->global_motion[MF_LAST_FRAME].wmmat[0] = c.in0;
        f.ppcs->global_motion[MF_LAST_FRAME].wmmat[1] = c.in1;
        f.pcs->md_signals.allow_high_precision_mv     = c.hp;
        set_global_motion_header_params(f.pcs.get());
        EXPECT_EQ(f.pcs->gm_params[MF_LAST_FRAME].wmmat[0], c.out0) << (int)c.hp;
        EXPECT_EQ(f.pcs->gm_params[MF_LAST_FRAME].wmmat[1], c.out1) << (int)c.hp;
        // The golden reference was given no motion, so it must come out as the identity, whose
        // diagonal is 1.0 with 16 fractional bits.
        EXPECT_EQ(f.pcs->gm_params[MF_GOLDEN_FRAME].wmtype, IDENTITY);
        EXPECT_EQ(f.pcs->gm_params[MF_GOLDEN_FRAME].wmmat[2], 1 << 16);
    }
}

TEST(MdConfigProcessTest, FailedIntraBcArraysSwitchItOff) {
    Picture f;
    f.ppcs->aligned_width = f.ppcs->aligned_height = 64;
    f.ppcs->pd_signals.allow_intrabc               = 1;
    f.ppcs->pd_signals.intrabc_ctrls.enabled       = 1;
    f.ppcs->slice_type                             = 1;
    // Both copies of the flag start at 1, so the test sees whether the failure reaches each of
    // them.
    f.ppcs->frm_hdr.allow_intrabc = f.ppcs->allow_intrabc = 1;
    LogCapture log;
    // The allocation failure is armed around this one call only; it is disarmed before the second
    // setup, which needs its memory.
    ryx_alloc_fail_at(3);
    setup_intrabc(f.pcs.get());
    ryx_alloc_fail_at(0);
    EXPECT_EQ(f.ppcs->pd_signals.allow_intrabc, 0);
    // Neither the header nor the filter stages keep it.
    EXPECT_EQ(f.ppcs->frm_hdr.allow_intrabc, 0);
    EXPECT_EQ(f.ppcs->allow_intrabc, 0);
    EXPECT_EQ(f.pcs->intrabc_hashed, 0);
    EXPECT_NE(log.text().find("intra block copy is off for picture"), std::string::npos);
    // With memory the picture keeps it; the mesh patterns are those of an intra picture.
    f.ppcs->pd_signals.allow_intrabc = 1;
    setup_intrabc(f.pcs.get());
    EXPECT_EQ(f.ppcs->pd_signals.allow_intrabc, 1);
    EXPECT_NE(f.pcs->hash_table, nullptr);
    EXPECT_EQ(f.pcs->exhaustive_threshold, 1u << 26);
    EXPECT_EQ(f.pcs->mesh_patterns[0][0], 256u);
    EXPECT_EQ(f.pcs->mesh_patterns[2][0], 0u);
}

TEST(MdConfigProcessTest, CdefSwitches) {
    Picture f;
    std::vector<uint32_t> dist(4, 150);
    f.ppcs->me_sb_distortion = dist.data();
    f.ppcs->b64_total_count  = 4;
    f.scs->input_resolution  = 1;
    f.ppcs->temporal_layer_index = 1;
    f.ppcs->pd_signals.cdef_search_ctrls.skip_row = 1; // T = 2 x 200
    // A distortion of 150 per block is below the threshold of 400, so CDEF can be skipped.
    EXPECT_EQ(cdef_static_skip(f.scs.get(), f.pcs.get()), 1);
    // Assigning the same number of elements keeps the vector's storage, so the pointer stored in
    // the picture stays valid. At exactly 400 the answer is no: the comparison is strict.
    dist.assign(4, 400);
    EXPECT_EQ(cdef_static_skip(f.scs.get(), f.pcs.get()), 0);
    f.ppcs->pd_signals.cdef_search_ctrls.skip_row = 0;
    dist.assign(4, 0);
    // Even zero distortion is not below a zero threshold, so a skip row of 0 turns the skip off.
    EXPECT_EQ(cdef_static_skip(f.scs.get(), f.pcs.get()), 0); // T = 0
    // Reuse of the references' strengths.
    ReferenceObject r0{}, r1{};
    r0.cdef_strength_count = 2, r0.cdef_y_strength[0] = 10, r0.cdef_y_strength[1] = 30;
    r1.cdef_strength_count = 1, r1.cdef_y_strength[0] = 50;
    ObjectWrapper w0{}, w1{};
    w0.payload                   = &r0;
    w1.payload                   = &r1;
    f.pcs->ref_pic_ptr_array[0][0] = &w0;
    f.pcs->ref_pic_ptr_array[1][0] = &w1;
    f.ppcs->ref_list0_count      = 1;
    f.ppcs->ref_list1_count      = 1;
    CdefControls &c            = f.ppcs->pd_signals.cdef_ctrls;
    set_cdef_controls(&c, 5, 1, 0);
    c.ref_reuse = 1;
    f.ppcs->pd_signals.cdef_level = 5;
    cdef_reference_reuse(f.scs.get(), f.pcs.get());
    EXPECT_EQ(c.chosen_luma, 30); // (10 + 50) >> 1
    EXPECT_EQ(c.first_pass_count, 0);
    EXPECT_EQ(f.ppcs->pd_signals.cdef_level, 5);
    // The reference list: the picture's first strength plus the references' first strengths.
    set_cdef_controls(&c, 4, 1, 0);
    c.ref_list = 1;
    r0.cdef_uv_strength[0] = 7, r1.cdef_uv_strength[0] = 9;
    cdef_reference_reuse(f.scs.get(), f.pcs.get());
    // Three candidates result: the picture's own first strength, then 10 and 50. Only the first
    // strength of each reference is taken, so the second strength of r0, 30, is absent.
    EXPECT_EQ(c.first_pass_count, 3);
    EXPECT_EQ(c.first_pass[1], 10);
    EXPECT_EQ(c.first_pass[2], 50);
    EXPECT_EQ(c.second_pass_count, 0);
    // Both references on the picture's own first strength: one entry, CDEF off.
    set_cdef_controls(&c, 4, 1, 0);
    c.ref_list = 1;
    // Both references now repeat the picture's own strength of 0, so dropping duplicates leaves
    // one candidate and the level falls from 4 to 0.
    r0.cdef_y_strength[0] = r1.cdef_y_strength[0] = 0;
    f.ppcs->pd_signals.cdef_level = 4;
    cdef_reference_reuse(f.scs.get(), f.pcs.get());
    EXPECT_EQ(c.first_pass_count, 1);
    EXPECT_EQ(f.ppcs->pd_signals.cdef_level, 0);
}

} // namespace

namespace {

// Without a primary reference the CDFs are the defaults of the base qindex;
// with one, the context saved by that reference.
TEST(MdConfigProcessTest, PictureCdfsStartFromDefaultsOrThePrimaryReference) {
    Picture f;
    f.ppcs->slice_type  = 1;
    f.ppcs->base_qindex = 140;
    // The loaders leave a few words (counters) as they were: start both from the same bytes.
    std::unique_ptr<FrameContext> want(new FrameContext());
    memset(want.get(), 0x33, sizeof(FrameContext));
    ryx_aom_init_coef_cdfs(want.get(), 140);
    ryx_aom_init_mode_cdfs(want.get());
    // The same fill as for the expected context also makes any padding equal, which the byte-wise
    // comparison needs.
    memset(&f.pcs->md_frame_context, 0x33, sizeof(FrameContext));
    init_picture_cdfs_and_rates(f.pcs.get());
    EXPECT_EQ(memcmp(&f.pcs->md_frame_context, want.get(), sizeof(FrameContext)), 0);
    // Another base qindex class gives other coefficient CDFs.
    std::unique_ptr<FrameContext> low(new FrameContext());
    memset(low.get(), 0x33, sizeof(FrameContext));
    ryx_aom_init_coef_cdfs(low.get(), 10);
    ryx_aom_init_mode_cdfs(low.get());
    // Guards the check above: if the defaults did not depend on the base qindex, that check could
    // not tell whether 140 had been used.
    EXPECT_NE(memcmp(low.get(), want.get(), sizeof(FrameContext)), 0);
    // Primary reference frame 3 is the context of reference frame 4.
    std::unique_ptr<ReferenceObject> ref(new ReferenceObject());
    memset(&ref->frame_context, 0x5C, sizeof(FrameContext));
    f.pcs->ref_frame_objects[4] = ref.get();
    // The primary reference index starts at 0 for reference frame 1, so 3 selects the entry 4
    // filled above. The fill byte differs from the earlier one, so leftover defaults would be
    // noticed.
    f.pcs->primary_ref_frame    = 3;
    init_picture_cdfs_and_rates(f.pcs.get());
    EXPECT_EQ(memcmp(&f.pcs->md_frame_context, &ref->frame_context, sizeof(FrameContext)), 0);
    EXPECT_EQ(f.pcs->ref_order[0], -1); // intra picture
}

} // namespace

namespace {

TEST(MdConfigProcessTest, MotionStatisticsAndReferenceOrder) {
    Picture f;
    std::vector<uint32_t> var = {40, 7, 300, 13};
    f.ppcs->me_8x8_sad_variance = var.data();
    f.ppcs->b64_total_count     = 4;
    f.pcs->sb_total_count       = 4;
    compute_me_statistics(f.pcs.get());
    EXPECT_EQ(f.pcs->me_8x8_var_min, 7u);
    EXPECT_EQ(f.pcs->me_8x8_var_max, 300u);
    // 360 / 4 = 90.
    EXPECT_EQ(f.pcs->me_8x8_var_mean, (40u + 7 + 300 + 13) / 4);
    f.ppcs->slice_type = 1;
    // The inter call left 300 as the maximum, so the zero shows that an intra picture resets the
    // statistics instead of keeping stale ones.
    compute_me_statistics(f.pcs.get());
    EXPECT_EQ(f.pcs->me_8x8_var_max, 0u);
    // Reference order: the first reference of each list on inter pictures, -1 on intra ones.
    f.ppcs->slice_type                = 0;
    f.ppcs->ref_pic_number_array[0][0] = 12;
    f.ppcs->ref_pic_number_array[1][0] = 20;
    // The second list still holds number 20 but counts no references, so its entry must be 0: the
    // count decides, not the array.
    f.ppcs->ref_list1_count            = 0;
    set_reference_order_block(f.pcs.get());
    EXPECT_EQ(f.pcs->ref_order[0], 12);
    EXPECT_EQ(f.pcs->ref_order[1], 0);
    f.ppcs->ref_list1_count = 1;
    set_reference_order_block(f.pcs.get());
    EXPECT_EQ(f.pcs->ref_order[1], 20);
    f.ppcs->slice_type = 1;
    set_reference_order_block(f.pcs.get());
    EXPECT_EQ(f.pcs->ref_order[0], -1);
    EXPECT_EQ(f.pcs->ref_order[1], -1);
    LogCapture log;
    f.ppcs->slice_type = 2;
    set_reference_order_block(f.pcs.get());
    EXPECT_NE(log.text().find("SG: Not supported picture type"), std::string::npos);
    // The intra call before left -1, so the 0 shows that an unknown picture type also rewrites the
    // order after logging its error.
    EXPECT_EQ(f.pcs->ref_order[0], 0);
}

// The forced noise class is taken by each handle when it is created: a
// handle made while the seam holds a class keeps it after the seam is reset,
// one made after measures its pictures, and neither sees the other's.
TEST(MdConfigProcessTest, EachHandleKeepsTheNoiseClassItWasCreatedWith) {
    // The function tables must be filled before any kernel is called through them, and this test
    // calls the noise measurement directly.
    setup_common_dsp_rtcd(0);
    setup_aom_dsp_rtcd(0);
    ryx_test_force_noise_class(3);
    UdComponentHandle *forced = enc_test::configured_handle(nullptr);
    // The seam is global, so it is reset before the second handle is created; otherwise that one
    // would take class 3 too.
    ryx_test_force_noise_class(-1);
    UdComponentHandle *measured = enc_test::configured_handle(nullptr);
    ASSERT_NE(forced, nullptr);
    ASSERT_NE(measured, nullptr);
    // An inter picture with no motion-estimation distortion measures class 0.
    std::vector<uint8_t> luma(64 * 64);
    // Gives a fixed texture with values from 60 to 123. Only bits 24 to 29 of the product survive,
    // so the width of size_t does not change the result.
    for (size_t i = 0; i < luma.size(); ++i) luma[i] = (uint8_t)(60 + (i * 2654435761u >> 24) % 64);
    UdPictureBufferDesc in{};
    in.plane_y  = luma.data();
    in.stride_y = in.width = in.height = 64;
    const struct {
        UdComponentHandle *handle;
        int8_t             complexity_class;
    } cases[] = {{forced, 3}, {measured, 0}, {forced, 3}};
    for (const auto &c : cases) {
        PictureSet s;
        // The handle's encode context is the only thing that differs between the rounds, so a
        // different class can only come from it. The set merely borrows it, and each set is gone
        // before the handles are closed.
        s.scs->encode_context       = c.handle->enc_handle->scs_instances[0]->encode_context;
        s.ppcs->enhanced_picture    = &in;
        s.ppcs->avg_me_distortion   = 0;
        compute_noise_class(s.scs.get(), s.pcs.get());
        EXPECT_EQ(s.pcs->complexity_class, c.complexity_class);
    }
    EXPECT_EQ(ryx_av1_enc_deinit_handle(forced), UD_ErrorNone);
    EXPECT_EQ(ryx_av1_enc_deinit_handle(measured), UD_ErrorNone);
}

} // namespace
