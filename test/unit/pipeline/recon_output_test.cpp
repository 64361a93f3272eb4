/* Delivery of reconstructed pictures (layout, end of stream, a buffer too
 * small) and the padding of a reference's reconstruction in both forms. */
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "enc_handle.h"
#include "gtest/gtest.h"
#include "support/picture_set_fixture.h"
#include "RyxAv1Metadata.h"
#include "pipeline/recon_output.h"
#include "dsp/rtcd.h"
#include "base/ryx_object.h"
#include "base/sys_resource_manager.h"

namespace {

// Filled through the callback in ReconRig's cb. The list is global because the callback gets no
// pointer to a rig, so the ReconRig constructor empties it and each rig starts without errors from
// the one before.
std::vector<uint32_t> g_errors;
void                  record_error(UdComponentHandle *, uint32_t code) { g_errors.push_back(code); }

constexpr uint32_t kGuard = 64;

// A recon pool whose buffers hold `size` bytes and kGuard bytes more that
// nothing may write.
UdErrorType guarded_buffer_creator(void **object, void *init_data) {
    // init_data is the address of ReconRig's buffer_size parameter, which ends with the
    // constructor, so the value is read here and the pointer is not kept.
    const uint32_t  size = *static_cast<const uint32_t *>(init_data);
    UdBufferHeader *h    = static_cast<UdBufferHeader *>(calloc(1, sizeof(UdBufferHeader)));
    h->size              = sizeof(UdBufferHeader);
    h->p_buffer          = static_cast<uint8_t *>(malloc(size + kGuard));
    // The fill covers the buffer as well as the guard, so a test can also tell which bytes inside
    // the allowed size were left untouched.
    memset(h->p_buffer, 0xA5, size + kGuard);
    // The guard is left out of the size given to the encoder, so code that respects allocated_size
    // stays clear of it.
    h->allocated_size = size;
    *object           = h;
    return UD_ErrorNone;
}
void guarded_buffer_destroyer(void *p) {
    UdBufferHeader *h = static_cast<UdBufferHeader *>(p);
    // The metadata hangs from the header, so it goes before the header is freed.
    ryx_metadata_array_free(&h->metadata);
    free(h->p_buffer);
    free(h);
}

// The caller owns the result and frees it with RYX_DELETE_OBJECT. A failed construction is
// reported with EXPECT because ASSERT cannot be used in a function that returns a value. The same
// padding goes on all four sides.
UdPictureBufferDesc *new_picture(uint16_t w, uint16_t h, int32_t depth, uint16_t pad, bool split, uint32_t fmt = 1) {
    PictureBufferDescInitData init{};
    init.max_width    = w;
    init.max_height   = h;
    init.bit_depth    = depth;
    init.color_format = fmt;
    init.plane_mask   = PICTURE_BUFFER_DESC_FULL_MASK;
    init.left_padding = init.right_padding = init.top_padding = init.bottom_padding = pad;
    init.split_mode   = split;
    UdPictureBufferDesc *pic = nullptr;
    EXPECT_EQ(ryx_new_object(&pic, picture_buffer_desc_ctor, &init), 0);
    return pic;
}

// x and y count from the start of the plane's allocation, border included, so callers add the
// origin to reach the picture. The stride counts samples, not bytes, since the index is applied
// after the cast. For a split picture this gives only the 8-bit plane.
uint32_t sample(const UdPictureBufferDesc *p, int plane, uint32_t x, uint32_t y) {
    const uint32_t stride = plane ? p->stride_cb : p->stride_y;
    const uint8_t *base   = plane == 0 ? p->plane_y : plane == 1 ? p->plane_cb : p->plane_cr;
    return p->packed_flag ? reinterpret_cast<const uint16_t *>(base)[(size_t)y * stride + x]
                          : base[(size_t)y * stride + x];
}
void set_sample(UdPictureBufferDesc *p, int plane, uint32_t x, uint32_t y, uint32_t v) {
    const uint32_t stride = plane ? p->stride_cb : p->stride_y;
    uint8_t       *base   = plane == 0 ? p->plane_y : plane == 1 ? p->plane_cb : p->plane_cr;
    if (p->packed_flag)
        reinterpret_cast<uint16_t *>(base)[(size_t)y * stride + x] = (uint16_t)v;
    else
        base[(size_t)y * stride + x] = (uint8_t)v;
}
// A pattern in which neighbours differ, so a shifted row, a swapped plane or a wrong edge shows
// up. Plane 0 at (32, 16) gives 224 + 208 = 432, which stays 432 for a max of 1024 and becomes 176
// for 256.
uint32_t value_at(int plane, uint32_t x, uint32_t y, uint32_t max) { return (x * 7 + y * 13 + plane * 50) % max; }

// A sequence of 33 x 17 visible samples (40 x 24 coded), 4:2:0.
struct ReconRig {
    PictureSet                     s;
    EncodeContext                  ec{};
    AppCallback                    cb{nullptr, record_error};
    SystemResource                *pool = nullptr;
    NonReferenceReconObject        recon_obj{};
    UdPictureBufferDesc           *rec  = nullptr;
    // Builds a finished reconstruction and an output pool whose buffers hold buffer_size bytes, so
    // that a test only has to call ryx_aom_recon_output and then take the result.
    ReconRig(uint32_t depth, uint32_t buffer_size) {
        setup_common_dsp_rtcd(0);
        g_errors.clear();
        SequenceControlSet *scs    = s.scs.get();
        scs->encode_context        = &ec;
        scs->encoder_bit_depth     = depth;
        scs->encoder_color_format  = 1;
        scs->subsampling_x = scs->subsampling_y = 1;
        scs->max_input_luma_width  = 40;
        scs->max_input_luma_height = 24;
        // 40 - 7 = 33 and 24 - 7 = 17 visible luma samples. Both are odd, so chroma has to round
        // up, to 17 x 9.
        scs->max_input_pad_right   = 7;
        scs->max_input_pad_bottom  = 7;
        ec.recon_count_mutex       = mutex_create();
        ec.app_callback_ptr        = &cb;
        // A number no test picture reaches, so no delivery carries the end-of-stream flag unless a
        // test lowers it.
        ec.terminating_picture_number = ~0ull;
        EXPECT_EQ(ryx_new_object(&pool, system_resource_create, 2u, 1u, 1u, guarded_buffer_creator, &buffer_size,
                                 guarded_buffer_destroyer),
                  0);
        ec.recon_fifo = system_resource_get_producer_fifo(pool, 0);
        rec           = new_picture(40, 24, depth > 8 ? 16 : 8, 16, false);
        // The whole coded area gets the pattern, not just the visible part. Copying one column too
        // many would put value_at(0, 33, 0) = 231 where row 1 should begin with 13.
        for (int k = 0; k < 3; ++k)
            for (uint32_t y = 0; y < (k ? 12u : 24u); ++y)
                for (uint32_t x = 0; x < (k ? 20u : 40u); ++x)
                    set_sample(rec, k, rec->origin_x / (k ? 2 : 1) + x, rec->origin_y / (k ? 2 : 1) + y,
                               value_at(k, x, y, depth > 8 ? 1024 : 256));
        // The reconstruction is offered only in the form that matches the bit depth; the other
        // pointer stays null.
        if (depth > 8)
            recon_obj.recon_picture_16bit = rec;
        else
            recon_obj.recon_picture = rec;
        s.ppcs->recon_obj = &recon_obj;
    }
    ~ReconRig() {
        // s is declared first and so destroyed last, after recon_obj. The pointer is cleared so
        // that it does not outlive its target.
        s.ppcs->recon_obj = nullptr;
        RYX_DELETE_OBJECT(rec);
        RYX_DELETE_OBJECT(pool);
        mutex_destroy(ec.recon_count_mutex);
    }
    // Returns null when no buffer is waiting, which is how a test sees that a picture was not
    // delivered. Otherwise the wrapper put in w must be handed to release_object_reference once
    // the buffer has been read.
    UdBufferHeader *take(ObjectWrapper **w) {
        *w = nullptr;
        try_acquire_full_object(system_resource_get_consumer_fifo(pool, 0), w);
        return *w ? static_cast<UdBufferHeader *>((*w)->payload) : nullptr;
    }
};

TEST(ReconOutput, DeliversTheVisibleSamplesPlaneAfterPlane) {
    for (uint32_t depth : {8u, 10u}) {
        SCOPED_TRACE(depth);
        const uint32_t bytes = depth > 8 ? 2 : 1;
        // Exactly the visible picture: 33 * 17 = 561 luma samples and 17 * 9 = 153 for each chroma
        // plane, 867 bytes at 8 bits and 1734 at 10. A single byte more would land in the guard.
        ReconRig       rig(depth, (561 + 2 * 17 * 9) * bytes);
        rig.s.ppcs->picture_number = 5;
        ryx_aom_recon_output(rig.s.pcs.get(), rig.s.scs.get());
        ObjectWrapper  *w   = nullptr;
        UdBufferHeader *out = rig.take(&w);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->n_filled_len, (561u + 2u * 153u) * bytes);
        EXPECT_EQ(out->pts, 5);
        EXPECT_EQ(out->flags, 0u);
        EXPECT_TRUE(g_errors.empty());
        const uint8_t *p = out->p_buffer;
        struct Plane {
            int      k;
            uint32_t w, h;
        } planes[] = {{0, 33, 17}, {1, 17, 9}, {2, 17, 9}};
        // p runs on through all three planes without being reset, so a gap between rows or planes
        // fails the comparison.
        for (const Plane &pl : planes)
            for (uint32_t y = 0; y < pl.h; ++y)
                for (uint32_t x = 0; x < pl.w; ++x, p += bytes) {
                    // Two-byte samples arrive low byte first: 0xB0, 0x01 reads as 432.
                    const uint32_t got = bytes == 2 ? (uint32_t)(p[0] | p[1] << 8) : p[0];
                    ASSERT_EQ(got, value_at(pl.k, x, y, depth > 8 ? 1024 : 256)) << "plane " << pl.k << " " << x
                                                                                  << "," << y;
                }
        for (uint32_t i = 0; i < kGuard; ++i) ASSERT_EQ(out->p_buffer[out->allocated_size + i], 0xA5);
        release_object_reference(w);
    }
}

TEST(ReconOutput, ShortBufferReportsTheCodeAndWritesNothingPastIt) {
    // Luma fits, Cb does not.
    ReconRig rig(8, 600);
    // After the 561 luma bytes only 39 of the 600 are left, while Cb needs 153.
    ryx_aom_recon_output(rig.s.pcs.get(), rig.s.scs.get());
    ObjectWrapper  *w   = nullptr;
    UdBufferHeader *out = rig.take(&w);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_EQ(g_errors[0], 0x1601u);
    EXPECT_EQ(out->n_filled_len, 561u);
    // Starts right after luma, not at the guard, so a Cb plane copied in part into the 39 spare
    // bytes fails too.
    for (uint32_t i = 561; i < 600 + kGuard; ++i) ASSERT_EQ(out->p_buffer[i], 0xA5) << "byte " << i;
    release_object_reference(w);
}

TEST(ReconOutput, EndOfStreamLandsOnTheLastPictureAfterAnOverlaidAltRef) {
    ReconRig                 rig(8, 1000);
    PictureParentControlSet  overlay{};
    // Picture numbers start at 0, so 2 marks the third picture as the last. The steps leave
    // picture_number alone, so the flag cannot come from a change in it; what advances between
    // them is recon_output_count.
    rig.ec.terminating_picture_number = 2;
    // Pictures 0, 1 and 2; picture 1 is an alternate reference shown through its overlay,
    // which carries its picture number: the overlay is the one delivery of picture 1.
    struct Step {
        bool     alt_ref_with_overlay, is_overlay;
        bool     delivered;
        uint32_t flags;
    } steps[] = {{false, false, true, 0}, {true, false, false, 0}, {false, true, true, 0},
                 {false, false, true, RYX_BUFFERFLAG_EOS}};
    for (const Step &st : steps) {
        rig.s.ppcs->overlay_ppcs = st.alt_ref_with_overlay ? &overlay : nullptr;
        rig.s.ppcs->is_overlay   = st.is_overlay;
        ryx_aom_recon_output(rig.s.pcs.get(), rig.s.scs.get());
        ObjectWrapper  *w   = nullptr;
        UdBufferHeader *out = rig.take(&w);
        EXPECT_EQ(out != nullptr, st.delivered);
        if (out) {
            EXPECT_EQ(out->flags, st.flags);
            release_object_reference(w);
        }
    }
    // Four calls but three deliveries: the alternate reference must not be counted, or the
    // end-of-stream flag would come one picture early.
    EXPECT_EQ(rig.ec.recon_output_count, 3u);
    // overlay is destroyed before rig, so the pointer to it is removed first.
    rig.s.ppcs->overlay_ppcs = nullptr;
    rig.s.ppcs->is_overlay   = 0;
}

TEST(ReconOutput, FilmGrainGoesOnTheDeliveredCopyOnly) {
    FilmGrainParams grain{};
    grain.apply_grain       = 1;
    grain.update_parameters = 1;
    // Both points have the scaling value 96, so the strength is the same over the whole luma
    // range. With no chroma points set, only luma is compared below.
    grain.num_y_points      = 2;
    grain.scaling_points_y[0][0] = 0;
    grain.scaling_points_y[0][1] = 96;
    grain.scaling_points_y[1][0] = 255;
    grain.scaling_points_y[1][1] = 96;
    grain.scaling_shift     = 8;
    grain.ar_coeff_shift    = 6;
    grain.random_seed       = 4321;
    grain.bit_depth         = 8;
    struct Case {
        const char *what;
        bool        reference; // the parameters come from the reference object
        bool        ref_has_grain;
        bool        grain_seen;
    } cases[] = {{"parent's parameters", false, false, true},
                 {"reference's parameters", true, true, true},
                 {"reference without luma grain", true, false, false}};
    for (const Case &c : cases) {
        ReconRig rig(8, 1000);
        rig.s.scs->seq_header.film_grain_params_present = 1;
        rig.s.scs->sb_size                              = 64;
        // Set in every case. In the last one the parent still asks for luma grain while the
        // reference has none, so an unchanged picture shows that the reference's parameters were
        // the ones used.
        rig.s.ppcs->film_grain_params                   = grain;
        ReferenceObject ref{};
        ObjectWrapper   ref_wrapper{};
        ref_wrapper.payload = &ref;
        if (c.reference) {
            ref.film_grain_params = grain;
            if (!c.ref_has_grain)
                ref.film_grain_params.num_y_points = 0;
            // The 8-bit reconstruction of a reference is its reference picture.
            ref.reference_picture              = rig.rec;
            rig.s.ppcs->is_reference           = 1;
            rig.s.ppcs->reference_picture_wrapper = &ref_wrapper;
        }
        std::vector<uint8_t> before;
        for (uint32_t y = 0; y < 17; ++y)
            for (uint32_t x = 0; x < 33; ++x) before.push_back((uint8_t)sample(rig.rec, 0, rig.rec->origin_x + x, rig.rec->origin_y + y));
        ryx_aom_recon_output(rig.s.pcs.get(), rig.s.scs.get());
        ObjectWrapper  *w   = nullptr;
        UdBufferHeader *out = rig.take(&w);
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(out->n_filled_len, 561u + 2u * 153u);
        // i advances row by row over the visible luma, which matches both the order of before and
        // the packed rows of the output.
        uint32_t changed = 0, i = 0;
        for (uint32_t y = 0; y < 17; ++y)
            for (uint32_t x = 0; x < 33; ++x, ++i) {
                changed += out->p_buffer[i] != before[i];
                ASSERT_EQ(sample(rig.rec, 0, rig.rec->origin_x + x, rig.rec->origin_y + y), before[i]) << c.what;
            }
        // Only whether some sample changed is checked; the grain values themselves are not.
        EXPECT_EQ(changed > 0, c.grain_seen) << c.what;
        release_object_reference(w);
        // ref_wrapper is destroyed before rig at the end of each pass, so the link is cut here.
        rig.s.ppcs->reference_picture_wrapper = nullptr;
    }
}

// After padding, every sample of the border equals the nearest sample of the
// visible picture, in each plane and in both forms of the reconstruction.
TEST(ReconPadding, BorderEqualsTheNearestEdgeInBothForms) {
    setup_common_dsp_rtcd(0);
    struct Case {
        uint32_t depth;
        bool     pipeline16;
        uint32_t pad_right, pad_bottom;
        bool     resized = false; /* coded at another size than the input: the input's alignment is not its own */
    } cases[] = {{8, false, 0, 0},       {8, false, 6, 2},      {8, true, 0, 0}, {10, false, 0, 0}, {10, false, 4, 6},
                 {8, false, 6, 2, true}, {10, false, 4, 6, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.depth << " bits, 16-bit pipeline " << c.pipeline16 << ", alignment "
                                          << c.pad_right << "x" << c.pad_bottom << (c.resized ? ", resized" : ""));
        PictureSet s;
        SequenceControlSet *scs    = s.scs.get();
        scs->encoder_bit_depth     = c.depth;
        scs->is_16bit_pipeline     = c.pipeline16;
        scs->encoder_color_format  = 1;
        scs->subsampling_x = scs->subsampling_y = 1;
        scs->max_input_pad_right   = (uint16_t)c.pad_right;
        scs->max_input_pad_bottom  = (uint16_t)c.pad_bottom;
        const uint16_t W = 32, H = 16, P = 16;
        // In the resized cases the input is 64 x 32 while the coded picture stays 32 x 16.
        scs->max_input_luma_width  = c.resized ? 2 * W : W;
        scs->max_input_luma_height = c.resized ? 2 * H : H;
        // The alignment the test expects to be honoured: that of the input, or none when the
        // picture was resized.
        const uint32_t pad_right = c.resized ? 0 : c.pad_right, pad_bottom = c.resized ? 0 : c.pad_bottom;
        // Above 8 bits the reference keeps its samples split into an 8-bit plane and a 2-bit
        // plane; rec16 holds the same picture as whole 16-bit samples.
        UdPictureBufferDesc *rec8  = new_picture(W, H, c.depth > 8 ? 10 : 8, P, c.depth > 8);
        UdPictureBufferDesc *rec16 = c.depth > 8 || c.pipeline16 ? new_picture(W, H, 16, P, false) : nullptr;
        ReferenceObject      ref{};
        ref.reference_picture = rec8;
        ObjectWrapper ref_wrapper{};
        ref_wrapper.payload   = &ref;
        NonReferenceReconObject recon{};
        recon.recon_picture_16bit     = rec16;
        s.ppcs->recon_obj             = &recon;
        s.ppcs->is_reference          = 1;
        s.ppcs->reference_picture_wrapper = &ref_wrapper;
        s.ppcs->picture_number        = 9;
        s.ppcs->picture_qp            = 33;
        s.ppcs->slice_type            = 1;
        // When rec16 exists the pattern is written there alone, so correct samples in rec8 can
        // only come from the call under test.
        UdPictureBufferDesc *coded = rec16 ? rec16 : rec8;
        const uint32_t       max   = c.depth > 8 ? 1024 : 256;
        // The alignment area gets its own pattern values too, so the test fails if they are not
        // overwritten with copies of the visible edge.
        for (int k = 0; k < 3; ++k)
            for (uint32_t y = 0; y < (k ? H / 2u : H); ++y)
                for (uint32_t x = 0; x < (k ? W / 2u : W); ++x)
                    set_sample(coded, k, coded->origin_x / (k ? 2 : 1) + x, coded->origin_y / (k ? 2 : 1) + y,
                               value_at(k, x, y, max));
        ryx_aom_pad_recon_and_update_ref(s.pcs.get(), scs);
        EXPECT_EQ(ref.ref_picture_number, 9u);
        EXPECT_EQ(ref.ref_qp, 33);
        EXPECT_EQ(ref.ref_slice_type, 1);
        // The visible area; the alignment area holds copies of its edge.
        for (int k = 0; k < 3; ++k) {
            // Visible size, rounded up for chroma. An alignment of 6 x 2 leaves 26 x 14 luma and
            // 13 x 7 chroma samples.
            const uint32_t d = k ? 2 : 1, vw = (W - pad_right + d - 1) / d, vh = (H - pad_bottom + d - 1) / d;
            const uint32_t pw = (W + 2u * P) / d, ph = (H + 2u * P) / d, o = P / d;
            for (uint32_t y = 0; y < ph; ++y)
                for (uint32_t x = 0; x < pw; ++x) {
                    // Clamps a position in the padded plane to the visible picture. With 26
                    // visible luma columns, x = 5 maps to 0 and x = 50 to min(34, 25) = 25. The
                    // test against o comes first because x - o is unsigned and would wrap on the
                    // left border, picking the right edge instead.
                    const uint32_t nx = x < o ? 0 : std::min(x - o, vw - 1), ny = y < o ? 0 : std::min(y - o, vh - 1);
                    const uint32_t want = value_at(k, nx, ny, max);
                    if (rec16)
                        ASSERT_EQ(sample(rec16, k, x, y), want) << "16-bit plane " << k << " at " << x << "," << y;
                    uint32_t got8 = sample(rec8, k, x, y);
                    if (c.depth > 8) {
                        const uint8_t *two = k == 0 ? rec8->plane_2bit_y : k == 1 ? rec8->plane_2bit_cb
                                                                                  : rec8->plane_2bit_cr;
                        const uint32_t stride2 = k ? rec8->stride_2bit_cb : rec8->stride_2bit_y;
                        // The two low bits sit at the top of their own byte. A sample of 399 is
                        // stored as 99 in the 8-bit plane and 3 in the upper bits here, as 99 * 4
                        // + 3 = 399.
                        const uint32_t lsb     = two[(size_t)y * stride2 + x] >> 6;
                        ASSERT_EQ(got8, want >> 2) << "8-bit plane " << k << " at " << x << "," << y;
                        ASSERT_EQ(lsb, want & 3) << "2-bit plane " << k << " at " << x << "," << y;
                    } else {
                        ASSERT_EQ(got8, want) << "8-bit plane " << k << " at " << x << "," << y;
                    }
                }
        }
        // recon and ref_wrapper are declared after s and destroyed before it, so s must drop its
        // pointers to them.
        s.ppcs->recon_obj                 = nullptr;
        s.ppcs->reference_picture_wrapper = nullptr;
        // ref and recon are plain locals that only point at the pictures, so the test deletes them
        // itself.
        RYX_DELETE_OBJECT(rec8);
        RYX_DELETE_OBJECT(rec16);
    }
}

} // namespace
