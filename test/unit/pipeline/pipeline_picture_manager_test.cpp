/* The picture manager on a real encoder's pools: when a picture may start
 * (its references ready, low-latency order), what it gets (child, references
 * by list), and when a reference leaves the queue (after its last user
 * started). The test posts the messages the neighbouring stages would. */
#include <stdint.h>

#include <algorithm>

#include <vector>

#include "gtest/gtest.h"

#include "support/log_capture.h"

#include "support/enc_api_fixture.h"
#include "enc_handle.h"
#include "picture/encode_context.h"
#include "prediction/inter_prediction.h"
#include "pipeline/me_process.h"
#include "picture/pcs.h"
#include "entropy/palette_tokens.h"
#include "pipeline/pic_manager_process.h"
#include "picture/picture_operators.h"
#include "lookahead/pred_structure.h"
#include "scaling/scaled_pictures.h"
#include "pipeline/process_messages.h"
#include "picture/reference_object.h"
#include "support/returns_promptly.h"
#include "base/ryx_malloc.h"
#include "picture/sequence_control_set.h"
#include "base/threads.h"
#include "base/test_seams.h"
#include "pipeline/tpl_disp_process.h"

namespace {

// The codes reported through the application's callback while it lives.
class ErrorCodes {
  public:
    explicit ErrorCodes(EncodeContext *ec) : ec_(ec), saved_(ec->app_callback_ptr) {
        sink()            = &codes;
        cb_.error_handler = [](UdComponentHandle *, uint32_t code) { sink()->push_back(code); };
        ec->app_callback_ptr = &cb_;
    }
    ~ErrorCodes() { ec_->app_callback_ptr = saved_; }
    std::vector<uint32_t> codes;

  private:
    static std::vector<uint32_t> *&sink() {
        static std::vector<uint32_t> *s = nullptr;
        return s;
    }
    EncodeContext *ec_;
    AppCallback   *saved_;
    AppCallback    cb_{};
};

class PictureManagerTest : public enc_test::EncApiTest {
  protected:
    void SetUp() override {
        open([this](UdRyxAv1EncConfiguration &c) {
            c.pred_structure = pred_structure_;
            if (width_)
                c.source_width = width_, c.source_height = height_;
            if (tweak_)
                tweak_(c);
        });
        void *slot = nullptr;
        ASSERT_EQ(picture_manager_context_ctor(&slot, enc(), 0, scs()->ppcs_count), UD_ErrorNone);
        pm_        = static_cast<PictureManagerContext *>(slot);
        rc_tasks_  = system_resource_get_consumer_fifo(enc()->inter_process[RATE_CONTROL_TASKS], 0);
        ppcs_pool_ = system_resource_get_producer_fifo(enc()->ppcs_pools[0], 0);
    }
    void TearDown() override {
        RYX_DELETE_OBJECT(pm_);
        close();
    }

    // A parent picture as picture decision leaves it.
    PictureParentControlSet *picture(uint64_t number, uint64_t decode_order, bool intra, bool reference,
                                     uint64_t ref = 0) {
        ObjectWrapper *w = nullptr;
        EXPECT_EQ(acquire_empty_object(ppcs_pool_, &w), UD_ErrorNone);
        PictureParentControlSet *p = static_cast<PictureParentControlSet *>(w->payload);
        p->ppcs_wrapper            = w;
        p->scs                     = scs();
        p->picture_number          = number;
        p->decode_order            = decode_order;
        p->slice_type              = intra ? 1 : 0;
        p->is_reference            = reference;
        p->frm_hdr.refresh_frame_flags = reference ? 1 : 0;
        p->removed_count           = 0;
        for (uint32_t l = 0; l < MAX_REF_LISTS; ++l)
            for (uint32_t r = 0; r < MAX_REFS_PER_LIST; ++r) p->ref_pic_number_array[l][r] = ref;
        return p;
    }
    void post(uint32_t type, PictureParentControlSet *p, ObjectWrapper *reference = nullptr, uint64_t number = 0,
              uint64_t decode_order = 0) {
        PictureDemuxResults m{};
        m.picture_type      = type;
        m.pcs_wrapper       = p ? p->ppcs_wrapper : nullptr;
        m.reference_wrapper = reference;
        m.scs               = scs();
        m.picture_number    = number;
        m.decode_order      = decode_order;
        ObjectWrapper in{};
        in.payload = &m;
        picture_manager_process_message(pm_, &in);
    }
    // Pictures started since the last call (their child's picture numbers); the children go back.
    std::vector<uint64_t> started() {
        std::vector<uint64_t> v;
        for (;;) {
            ObjectWrapper *w = nullptr;
            try_acquire_full_object(rc_tasks_, &w);
            if (!w)
                return v;
            const RateControlTasks *t = static_cast<RateControlTasks *>(w->payload);
            PictureControlSet      *k = static_cast<PictureControlSet *>(t->pcs_wrapper->payload);
            v.push_back(k->picture_number);
            children_.push_back(k);
            release_object_reference(w);
        }
    }
    void finish_children() {
        for (PictureControlSet *k : children_) {
            release_child_references(k); // as entropy coding does
            if (k->ppcs->recon_obj)
                release_object_reference(k->ppcs->recon_obj->recon_obj_wrapper);
            release_object_reference(k->pcs_wrapper);
        }
        children_.clear();
    }

    enc_test::Tweak                  tweak_;
    uint8_t                          pred_structure_ = 2;
    uint32_t                         width_ = 0, height_ = 0; /* the fixture's size when 0 */
    PictureManagerContext           *pm_             = nullptr;
    ObjectFifo                      *rc_tasks_       = nullptr;
    ObjectFifo                      *ppcs_pool_      = nullptr;
    std::vector<PictureControlSet *> children_;
};

// An intra picture starts at once; an inter one waits until its reference
// is ready (and, in the low-latency pipeline of this small encoder, until
// the picture before it is coded), then holds it in each of its lists; the
// reference leaves the queue only once the last picture that lists it as
// removed has started.
TEST_F(PictureManagerTest, ReferencesGateTheStartAndLeaveAfterTheirLastUser) {
    PictureParentControlSet *p0 = picture(0, 0, true, true);
    post(PM_INPUT_NEW, p0);
    EXPECT_EQ(started(), std::vector<uint64_t>({0}));
    ASSERT_NE(p0->reference_picture_wrapper, nullptr);
    ReferenceQueueEntry *e = find_reference_entry(ec(), 0);
    ASSERT_NE(e, nullptr);

    PictureParentControlSet *p1 = picture(1, 1, false, false, 0);
    p1->cur_order_hint          = 5;
    post(PM_INPUT_NEW, p1);
    EXPECT_TRUE(started().empty()) << "the reference is not ready";
    finish_children();
    ASSERT_TRUE(scs()->low_latency_pipeline);
    post(PM_INPUT_REFERENCE_READY, nullptr, p0->reference_picture_wrapper, 0);
    EXPECT_TRUE(started().empty()) << "picture 0 is not coded yet";
    post(PM_INPUT_PICTURE_DONE, nullptr, nullptr, 0, 0);
    EXPECT_EQ(started(), std::vector<uint64_t>({1}));
    ASSERT_EQ(children_.size(), 1u);
    EXPECT_EQ(children_[0]->ref_pic_ptr_array[0][0], p0->reference_picture_wrapper);
    EXPECT_EQ(children_[0]->ref_pic_ptr_array[1][2], p0->reference_picture_wrapper);
    // By reference frame too, with the picture's order hint: what the
    // motion-field projection and rate control read.
    for (int r = LAST_FRAME; r <= ALTREF_FRAME; ++r)
        EXPECT_EQ(children_[0]->ref_frame_objects[r], p0->reference_picture_wrapper->payload) << r;
    EXPECT_EQ(children_[0]->order_hint, 5u);
    EXPECT_TRUE(e->in_use) << "no later picture has taken its slot yet";
    finish_children();

    // Picture 2 removes picture 0 from the reference slots: once it started, the entry goes.
    PictureParentControlSet *p2 = picture(2, 2, false, false, 0);
    p2->removed_count           = 1;
    p2->removed_decode_orders[0] = 0;
    post(PM_INPUT_NEW, p2);
    EXPECT_TRUE(started().empty());
    post(PM_INPUT_PICTURE_DONE, nullptr, nullptr, 1, 1);
    EXPECT_EQ(started(), std::vector<uint64_t>({2}));
    EXPECT_FALSE(e->in_use);
    EXPECT_EQ(find_reference_entry(ec(), 0), nullptr);
    finish_children();
    for (PictureParentControlSet *p : {p0, p1, p2}) release_object_reference(p->ppcs_wrapper);
}

// Quantizers that follow the coded sizes (VBR here, in random access with
// its pictures in flight at once): each picture starts only once every
// picture before it in decode order is coded, so that rate control sees the
// same sizes at every run - after the end of the stream has been signalled
// too, and for upper-layer pictures, which wait for no reference's coding.
TEST_F(PictureManagerTest, FeedbackDrivenPicturesStartOnceTheOnesBeforeAreCoded) {
    scs()->low_latency_pipeline = scs()->pm_serial_mode = 0;
    scs()->static_config.rate_control_mode = RC_MODE_VBR;
    scs()->reference_count = std::max<uint32_t>(scs()->reference_count, 16);
    PictureParentControlSet *p0 = picture(0, 0, true, true);
    post(PM_INPUT_NEW, p0);
    EXPECT_EQ(started(), std::vector<uint64_t>({0}));
    finish_children();
    post(PM_INPUT_REFERENCE_READY, nullptr, p0->reference_picture_wrapper, 0);
    ec()->terminating_sequence_flag_received = 1;

    PictureParentControlSet *p16 = picture(16, 1, false, true, 0); // the next base-layer picture
    post(PM_INPUT_NEW, p16);
    EXPECT_TRUE(started().empty()) << "picture 0 is not coded yet";
    post(PM_INPUT_PICTURE_DONE, nullptr, nullptr, 0, 0);
    EXPECT_EQ(started(), std::vector<uint64_t>({16}));
    finish_children();

    PictureParentControlSet *p8 = picture(8, 2, false, false, 0);
    p8->temporal_layer_index    = 1;
    post(PM_INPUT_NEW, p8);
    EXPECT_TRUE(started().empty()) << "picture 16 is not coded yet";
    post(PM_INPUT_REFERENCE_READY, nullptr, p16->reference_picture_wrapper, 16);
    EXPECT_TRUE(started().empty()) << "picture 16 is ready as a reference but not coded";
    post(PM_INPUT_PICTURE_DONE, nullptr, nullptr, 16, 1);
    EXPECT_EQ(started(), std::vector<uint64_t>({8}));
    finish_children();
    for (PictureParentControlSet *p : {p0, p16, p8}) release_object_reference(p->ppcs_wrapper);
}

// Pictures that inherit their entropy contexts take them from the
// reference of the highest temporal layer not above their own (the first of
// equals) and code global motion against that reference's parameters, the
// defaults when it is intra. Without inheritance no picture names one.
TEST_F(PictureManagerTest, InheritingPicturesNameTheirPrimaryReference) {
    const WarpedMotionParams planted = {TRANSLATION, {0, -45, 1 << 16, 0, 0, 1 << 16}, 0, 0, 0, 0, 0};
    struct Case {
        const char *name;
        bool        inherit;
        uint32_t    refs[3]; /* LAST, LAST2, LAST3 among the five references; the others LAST's */
        uint32_t    expected_primary;
        int32_t     expected_motion; /* wmmat[0] of the previous LAST parameters; 0: the defaults */
    } cases[] = {
        {"highest layer not above", true, {1, 2, 3}, 1, 1002},
        {"first of equals", true, {3, 4, 3}, 0, 1003},
        {"intra primary", true, {0, 0, 0}, 0, 0},
        {"not inheriting", false, {1, 2, 3}, PRIMARY_REF_NONE, 0},
    };
    // Picture 0 intra at layer 0; 1 at layer 2; 2, 3 and 4 at layer 1; all references.
    const uint8_t layers[5] = {0, 2, 1, 1, 1};
    uint64_t      number    = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        scs()->inherit_entropy_contexts = c.inherit;
        std::vector<PictureParentControlSet *> refs;
        for (uint32_t n = 0; n < 5; ++n, ++number) {
            PictureParentControlSet *p = picture(number, number, n == 0, true, refs.empty() ? 0 : refs[0]->picture_number);
            p->temporal_layer_index    = layers[n];
            post(PM_INPUT_NEW, p);
            EXPECT_EQ(p->inherits_contexts, c.inherit ? 1u : 0u);
            EXPECT_EQ(started().size(), 1u) << "picture " << n;
            finish_children();
            // What EncDec saves of the picture's global motion.
            ReferenceObject *obj = static_cast<ReferenceObject *>(p->reference_picture_wrapper->payload);
            for (int g = 0; g < REF_FRAMES; ++g) obj->global_motion[g] = planted;
            obj->global_motion[LAST_FRAME].wmmat[0] = (int32_t)(1000 + n);
            post(PM_INPUT_REFERENCE_READY, nullptr, p->reference_picture_wrapper, p->picture_number);
            post(PM_INPUT_PICTURE_DONE, nullptr, nullptr, p->picture_number, p->decode_order);
            refs.push_back(p);
        }
        PictureParentControlSet *p = picture(number, number, false, false, refs[c.refs[0]]->picture_number);
        ++number;
        p->temporal_layer_index = 1;
        for (uint32_t r = 0; r < 3; ++r) p->ref_pic_number_array[0][r] = refs[c.refs[r]]->picture_number;
        // It removes the five from the slots: they leave once it started.
        p->removed_count = 5;
        for (uint32_t n = 0; n < 5; ++n) p->removed_decode_orders[n] = refs[n]->decode_order;
        post(PM_INPUT_NEW, p);
        ASSERT_EQ(started().size(), 1u);
        EXPECT_EQ(p->frm_hdr.primary_ref_frame, c.expected_primary);
        EXPECT_EQ(children_[0]->primary_ref_frame, c.expected_primary);
        if (c.expected_primary != PRIMARY_REF_NONE) {
            const WarpedMotionParams &prev = children_[0]->ref_global_motion[LAST_FRAME];
            EXPECT_EQ(prev.wmtype, c.expected_motion ? TRANSLATION : IDENTITY);
            EXPECT_EQ(prev.wmmat[0], c.expected_motion);
            EXPECT_EQ(prev.wmmat[2], 1 << 16);
        }
        finish_children();
        post(PM_INPUT_PICTURE_DONE, nullptr, nullptr, p->picture_number, p->decode_order);
        for (uint32_t n = 0; n < 5; ++n) EXPECT_EQ(find_reference_entry(ec(), refs[n]->picture_number), nullptr);
        refs.push_back(p);
        for (PictureParentControlSet *q : refs) release_object_reference(q->ppcs_wrapper);
    }
}

// A message type the manager does not know is an error for the application,
// after which the manager does nothing more.
TEST_F(PictureManagerTest, UnknownMessageIsAnError) {
    std::vector<uint32_t> codes;
    static std::vector<uint32_t> *sink;
    sink = &codes;
    AppCallback cb{};
    cb.error_handler = [](UdComponentHandle *, uint32_t code) { sink->push_back(code); };
    AppCallback *saved    = ec()->app_callback_ptr;
    ec()->app_callback_ptr = &cb;
    {
        LogCapture quiet(RYX_LOG_FATAL);
        post(7, nullptr);
    }
    EXPECT_EQ(codes, std::vector<uint32_t>({PM_ERROR_BAD_TYPE}));
    EXPECT_TRUE(pm_->failed);
    ec()->app_callback_ptr = saved;
}

// A reference picture whose prediction structure repeats after 256 pictures
// or more is refused (error 0x1306): four periods would not fit the reference
// queue. One picture fewer is taken.
TEST_F(PictureManagerTest, PredictionPeriodTooLongIsAnError) {
    static std::vector<uint32_t> *sink;
    struct Case {
        uint32_t              period;
        std::vector<uint32_t> codes;
    } cases[] = {{255, {}}, {256, {PM_ERROR_PERIOD}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.period);
        std::vector<uint32_t> codes;
        sink = &codes;
        AppCallback cb{};
        cb.error_handler = [](UdComponentHandle *, uint32_t code) { sink->push_back(code); };
        AppCallback *saved     = ec()->app_callback_ptr;
        ec()->app_callback_ptr = &cb;
        PredictionStructure ps{};
        ps.pred_struct_period      = c.period;
        PictureParentControlSet *p = picture(0, 0, true, true);
        p->pred_struct_ptr         = &ps;
        {
            LogCapture quiet(RYX_LOG_FATAL);
            post(PM_INPUT_NEW, p);
        }
        EXPECT_EQ(codes, c.codes);
        EXPECT_EQ(pm_->failed, !c.codes.empty());
        EXPECT_EQ(started().size(), c.codes.empty() ? 1u : 0u);
        finish_children();
        p->pred_struct_ptr     = nullptr;
        ec()->app_callback_ptr = saved;
        pm_->failed            = 0;
        release_object_reference(p->ppcs_wrapper);
        // The entry goes back for the next case.
        if (ReferenceQueueEntry *e = find_reference_entry(ec(), 0))
            e->in_use = 0;
    }
}

// A sequence that resizes: a picture of half the width codes its own
// superblock grid, each superblock built again at its place in it, with its
// final-block storage.
class ResizingPictureManagerTest : public PictureManagerTest {
  protected:
    ResizingPictureManagerTest() { width_ = 256, height_ = 128; }
};

TEST_F(ResizingPictureManagerTest, SuperblocksFollowThePictureSize) {
    scs()->static_config.resize_mode = 1;
    const uint32_t s                 = scs()->sb_size;
    ASSERT_EQ(s, 64u);
    struct Case {
        uint16_t width, height;
    } cases[] = {{128, 128}, {256, 128}, {192, 64}};
    uint64_t number = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        PictureParentControlSet *p = picture(number, number, true, false);
        ++number;
        p->aligned_width  = c.width;
        p->aligned_height = c.height;
        post(PM_INPUT_NEW, p);
        ASSERT_EQ(started().size(), 1u);
        PictureControlSet *k = children_.back();
        const uint32_t     cols = c.width / s, rows = c.height / s;
        ASSERT_EQ(k->sb_total_count, cols * rows);
        for (uint32_t i = 0; i < cols * rows; ++i) {
            const SuperBlock *sb = k->sb_ptr_array[i];
            EXPECT_EQ(sb->index, i);
            EXPECT_EQ(sb->org_x, (i % cols) * s) << i;
            EXPECT_EQ(sb->org_y, (i / cols) * s) << i;
            EXPECT_NE(sb->final_blk_arr, nullptr);
            EXPECT_EQ(sb->pcs, k);
        }
        post(PM_INPUT_PICTURE_DONE, nullptr, nullptr, p->picture_number, p->decode_order);
        finish_children();
        release_object_reference(p->ppcs_wrapper);
    }
}

// Screen content: a started picture gets a zeroed colour-index token table
// of 2 x 128 x 128 entries per 128x128 area of the sequence's size (rounded
// up to whole areas) and each tile a part of it, one after the other in tile
// order, of 2 x s x s entries per superblock of the tile; the parts stay
// inside the table. Without the picture's screen-content tools, or with
// screen-content mode 0, there is none.
class ScreenContentPictureManagerTest : public PictureManagerTest {
  protected:
    ScreenContentPictureManagerTest() {
        width_  = 1028; // not a multiple of 8: the sequence's width is 1032
        height_ = 300;
        tweak_  = [](UdRyxAv1EncConfiguration &c) {
            c.screen_content_mode = 1;
            c.tile_columns        = 2; // log2: four columns of 5, 5, 5 and 2 superblocks
            c.tile_rows           = 1; // two rows of 3 and 2
        };
    }
};

TEST_F(ScreenContentPictureManagerTest, TilesShareTheTokenTableInOrder) {
    const uint32_t s = scs()->sb_size;
    ASSERT_EQ(s, 64u);
    ASSERT_EQ(scs()->max_input_luma_width, 1032u);
    // Whole 128x128 areas of 1032 x 304 samples: 9 x 3.
    const size_t table = (size_t)9 * 3 * 2 * 128 * 128;
    struct Case {
        uint32_t screen_content_mode;
        uint8_t  tools;
        bool     table;
    } cases[] = {{1, 1, true}, {1, 0, false}, {0, 1, false}};
    uint64_t number = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.screen_content_mode << " tools " << (int)c.tools);
        scs()->static_config.screen_content_mode = c.screen_content_mode;
        PictureParentControlSet *p               = picture(number, number, true, false);
        ++number;
        p->frm_hdr.allow_screen_content_tools = c.tools;
        post(PM_INPUT_NEW, p);
        ASSERT_EQ(started().size(), 1u);
        PictureControlSet *k = children_.back();
        ASSERT_EQ(k->palette_token_table != nullptr, c.table);
        if (c.table) {
            const TilesInfo &tiles = p->av1_cm->tiles_info;
            ASSERT_EQ(tiles.tile_cols, 4);
            ASSERT_EQ(tiles.tile_rows, 2);
            // Uniform spacing: 17 superblock columns in tiles of 5, 5 rows in tiles of 3.
            const uint32_t cols[4] = {5, 5, 5, 2}, rows[2] = {3, 2};
            size_t         start   = 0;
            for (uint32_t r = 0; r < 2; ++r)
                for (uint32_t col = 0; col < 4; ++col) {
                    SCOPED_TRACE(::testing::Message() << "tile " << r << "," << col);
                    EXPECT_EQ(k->tile_palette_tokens[r * 4 + col], k->palette_token_table + start);
                    start += (size_t)2 * s * s * cols[col] * rows[r];
                }
            EXPECT_LE(start, table);
            bool zero = true;
            for (size_t i = 0; i < table && zero; ++i)
                zero = !k->palette_token_table[i].cdf && !k->palette_token_table[i].token;
            EXPECT_TRUE(zero);
        }
        post(PM_INPUT_PICTURE_DONE, nullptr, nullptr, p->picture_number, p->decode_order);
        free_picture_table(k); // as entropy coding does after the last tile
        finish_children();
        release_object_reference(p->ppcs_wrapper);
    }
}

// A re-run codes the picture at another size and lays its tiles out again
// over the table it has: with more tiles than at its start, every tile's part
// is still recorded, in order, inside the table.
TEST_F(ScreenContentPictureManagerTest, ARerunWithMoreTilesKeepsThemInTheTable) {
    PictureParentControlSet *p            = picture(0, 0, true, false);
    p->frm_hdr.allow_screen_content_tools = 1;
    AV1Common     *cm                     = p->av1_cm;
    const int32_t  mi_cols = cm->mi_cols, mi_rows = cm->mi_rows;
    const uint16_t width = p->aligned_width, height = p->aligned_height;
    ASSERT_EQ(width, 1032u);
    // Started at 128 x 64: two superblock columns, one row, so two tiles.
    cm->mi_cols = 32, cm->mi_rows = 16;
    p->aligned_width = 128, p->aligned_height = 64;
    post(PM_INPUT_NEW, p);
    ASSERT_EQ(started().size(), 1u);
    PictureControlSet *k = children_.back();
    ASSERT_NE(k->palette_token_table, nullptr);
    ASSERT_EQ(cm->tiles_info.tile_cols * cm->tiles_info.tile_rows, 2);
    // The re-run at the full size: four columns and two rows.
    cm->mi_cols = mi_cols, cm->mi_rows = mi_rows;
    p->aligned_width = width, p->aligned_height = height;
    post(PM_INPUT_RERUN, p);
    ASSERT_EQ(started().size(), 1u);
    children_.pop_back(); // the same child again
    ASSERT_EQ(cm->tiles_info.tile_cols, 4);
    ASSERT_EQ(cm->tiles_info.tile_rows, 2);
    const PaletteToken *end = k->palette_token_table + (size_t)9 * 3 * 2 * 128 * 128;
    for (uint32_t t = 0; t < 8; ++t) {
        SCOPED_TRACE(t);
        const PaletteToken *part = k->tile_palette_tokens[t];
        EXPECT_TRUE(part >= k->palette_token_table && part < end);
        if (t)
            EXPECT_GT(part, k->tile_palette_tokens[t - 1]);
    }
    post(PM_INPUT_PICTURE_DONE, nullptr, nullptr, 0, 0);
    free_picture_table(k);
    finish_children();
    release_object_reference(p->ppcs_wrapper);
}

// A table that cannot be had is an error for the application (0x80001000),
// and the picture does not start without it.
TEST_F(ScreenContentPictureManagerTest, TableAllocationFailureIsAnError) {
    ErrorCodes errors(ec());
    const std::vector<uint32_t> &codes = errors.codes;
    // The allocations a start makes; the table's come last.
    PictureParentControlSet *p = picture(0, 0, true, false);
    p->frm_hdr.allow_screen_content_tools = 1;
    ryx_alloc_fail_at(0);
    post(PM_INPUT_NEW, p);
    const uint64_t allocations = ryx_alloc_count();
    ASSERT_EQ(started().size(), 1u);
    ASSERT_NE(children_.back()->palette_token_table, nullptr);
    post(PM_INPUT_PICTURE_DONE, nullptr, nullptr, 0, 0);
    free_picture_table(children_.back());
    finish_children();
    release_object_reference(p->ppcs_wrapper);
    ASSERT_TRUE(codes.empty());

    p                                     = picture(1, 1, true, false);
    p->frm_hdr.allow_screen_content_tools = 1;
    {
        LogCapture quiet(RYX_LOG_FATAL);
        ryx_alloc_fail_at(allocations - 1);
        post(PM_INPUT_NEW, p);
        ryx_alloc_fail_at(0);
    }
    EXPECT_EQ(codes, std::vector<uint32_t>({(uint32_t)UD_ErrorInsufficientResources}));
    EXPECT_TRUE(pm_->failed);
    EXPECT_TRUE(started().empty());
}

// Above 8 bits, a sequence that resizes addresses the child's 16-bit input
// copy as the picture it is packed from: the input picture, or the scaled
// input when the picture is coded at another size. Without resizing the
// copy keeps its own geometry.
class DeepResizingPictureManagerTest : public PictureManagerTest {
  protected:
    DeepResizingPictureManagerTest() {
        width_  = 256;
        height_ = 128;
        tweak_  = [](UdRyxAv1EncConfiguration &c) { c.encoder_bit_depth = 10; };
    }
};

void expect_geometry(const UdPictureBufferDesc &a, const UdPictureBufferDesc &b) {
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.max_width, b.max_width);
    EXPECT_EQ(a.max_height, b.max_height);
    EXPECT_EQ(a.stride_y, b.stride_y);
    EXPECT_EQ(a.stride_cb, b.stride_cb);
    EXPECT_EQ(a.stride_cr, b.stride_cr);
    EXPECT_EQ(a.origin_x, b.origin_x);
    EXPECT_EQ(a.origin_y, b.origin_y);
    EXPECT_EQ(a.origin_bottom_y, b.origin_bottom_y);
    EXPECT_EQ(a.luma_size, b.luma_size);
    EXPECT_EQ(a.chroma_size, b.chroma_size);
}

TEST_F(DeepResizingPictureManagerTest, SixteenBitInputFollowsThePictureCoded) {
    UdPictureBufferDesc *input = enc_test::picture_of(enc_test::pooled_header(enc()->input_buffer_pool, 0));
    UdPictureBufferDesc *scaled = nullptr;
    ASSERT_EQ(ryx_aom_alloc_scaled_picture(&scaled, input, 128, 64), UD_ErrorNone);
    struct Case {
        uint8_t                    resize_mode;
        uint8_t                    resized; /* the picture is coded at the scaled size */
        const UdPictureBufferDesc *expected; /* none: the copy's own geometry */
    } cases[] = {{0, 0, nullptr}, {1, 0, input}, {1, 1, scaled}, {1, 0, input}};
    uint64_t number = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "picture " << number);
        scs()->static_config.resize_mode = c.resize_mode;
        PictureParentControlSet *p       = picture(number, number, true, false);
        ++number;
        p->enhanced_picture     = input;
        p->resize_in_use        = c.resized;
        p->superres_in_use      = 0;
        p->scaled_input_picture = c.resized ? scaled : nullptr;
        p->aligned_width        = c.resized ? 128 : 256;
        p->aligned_height       = c.resized ? 64 : 128;
        post(PM_INPUT_NEW, p);
        ASSERT_EQ(started().size(), 1u);
        PictureControlSet *k = children_.back();
        ASSERT_NE(k->input_frame16bit, nullptr);
        if (c.expected) {
            expect_geometry(*k->input_frame16bit, *c.expected);
        } else {
            // As allocated: the sequence's size with padding sb + 32.
            EXPECT_EQ(k->input_frame16bit->width, 256u);
            EXPECT_EQ(k->input_frame16bit->origin_x, scs()->sb_size + 32);
        }
        EXPECT_EQ(k->input_frame16bit->bit_depth, 16) << "only the geometry is copied";
        post(PM_INPUT_PICTURE_DONE, nullptr, nullptr, p->picture_number, p->decode_order);
        finish_children();
        p->scaled_input_picture = nullptr;
        p->enhanced_picture     = nullptr;
        release_object_reference(p->ppcs_wrapper);
    }
    ryx_aom_free_scaled_picture(&scaled);
}

} // namespace

namespace {

// Motion estimation on a real encoder's pictures: every segment task of a
// picture that is searched (or, intra, not) posts one result with its
// segment and task type, a re-run as a re-run.
class MotionEstimationTaskTest : public enc_test::EncApiTest {};

TEST_F(MotionEstimationTaskTest, ResultsCarryTheSegmentAndTaskType) {
    open();
    void *slot = nullptr;
    ASSERT_EQ(motion_estimation_context_ctor(&slot, enc(), 0), UD_ErrorNone);
    MotionEstimationContext *me  = static_cast<MotionEstimationContext *>(slot);
    ObjectFifo              *out = system_resource_get_consumer_fifo(enc()->inter_process[MOTION_ESTIMATION_RESULTS], 0);
    ObjectWrapper           *w   = nullptr;
    ASSERT_EQ(acquire_empty_object(system_resource_get_producer_fifo(enc()->ppcs_pools[0], 0), &w), UD_ErrorNone);
    PictureParentControlSet *p = static_cast<PictureParentControlSet *>(w->payload);
    p->scs                     = scs();
    p->ppcs_wrapper            = w;
    p->slice_type              = 1; // intra: no block search
    struct Case {
        uint8_t type;
        bool    posts;
    } cases[] = {{TASK_PAME, true}, {TASK_SUPERRES_RE_ME, true}};
    for (const Case &c : cases)
        for (uint32_t segment : {0u, 5u}) {
            SCOPED_TRACE(::testing::Message() << "type " << (int)c.type << " segment " << segment);
            PictureDecisionResults task{};
            task.pcs_wrapper   = w;
            task.segment_index = segment;
            task.task_type     = c.type;
            ObjectWrapper in{};
            in.payload = &task;
            motion_estimation_process_task(me, &in);
            ObjectWrapper *r = nullptr;
            try_acquire_full_object(out, &r);
            ASSERT_EQ(r != nullptr, c.posts);
            if (!r)
                continue;
            const MotionEstimationResults *m = static_cast<MotionEstimationResults *>(r->payload);
            EXPECT_EQ(m->pcs_wrapper, w);
            EXPECT_EQ(m->segment_index, segment);
            EXPECT_EQ(m->task_type, c.type);
            release_object_reference(r);
        }
    release_object_reference(w);
    RYX_DELETE_OBJECT(me);
}

} // namespace

namespace {

// The TPL run of a mini-GOP blocks on other stages twice: until motion
// estimation has finished every member, and until the dispenser threads
// have searched a picture. Deinit ends both waits.
class TplWaitTest : public enc_test::EncApiTest {};

TEST_F(TplWaitTest, WaitsOfTheMiniGopRunEndAtShutDown) {
    struct Case {
        const char *name;
        bool        member_estimated; /* else the run waits for motion estimation */
    } cases[] = {{"motion estimation", false}, {"dispenser", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open([](UdRyxAv1EncConfiguration &cfg) { cfg.enable_tpl_la = 1; });
        ASSERT_TRUE(scs()->tpl_enabled);
        void *slot = nullptr;
        ASSERT_EQ(source_based_operations_context_ctor(&slot, enc(), 0, 0), UD_ErrorNone);
        SourceBasedOperationsContext *ctx  = static_cast<SourceBasedOperationsContext *>(slot);
        ObjectFifo                   *pool = system_resource_get_producer_fifo(enc()->ppcs_pools[0], 0);
        PictureParentControlSet      *group[2];
        for (PictureParentControlSet *&p : group) {
            ObjectWrapper *w = nullptr;
            ASSERT_EQ(acquire_empty_object(pool, &w), UD_ErrorNone);
            p                     = static_cast<PictureParentControlSet *>(w->payload);
            p->ppcs_wrapper       = w;
            p->scs                = scs();
            p->reference_released = 1;
            p->me_data            = nullptr;
            value_condition_init(&p->me_done_condition);
        }
        group[0]->tpl_group_size = 2;
        group[0]->tpl_group[0]   = group[0];
        group[0]->tpl_group[1]   = group[1];
        group[0]->tpl_member[0] = group[0]->tpl_member[1] = 1;
        if (c.member_estimated)
            value_condition_set(&group[1]->me_done_condition, 1);
        std::atomic<bool> returned{false};
        std::thread       run([&] {
            run_tpl_for_mini_gop(ec(), scs(), group[0], ctx);
            returned = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(returned) << "the run waits";
        LogCapture quiet(RYX_LOG_FATAL);
        EXPECT_TRUE(returns_promptly([&] { ryx_av1_enc_deinit(e().handle()); }));
        for (int i = 0; i < 500 && !returned; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(returned) << "the run still waits after deinit";
        if (!returned) {
            run.detach(); // a hang: the rest of the run would crash on the encoder's remains
            return;
        }
        run.join();
        for (PictureParentControlSet *p : group) release_object_reference(p->ppcs_wrapper);
        RYX_DELETE_OBJECT(ctx);
        close();
    }
}

} // namespace
