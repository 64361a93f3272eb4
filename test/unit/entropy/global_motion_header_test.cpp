/*
 * Global motion between estimation and the frame header: the transfer of the
 * found models to the reference frames, and the header's global-motion
 * parameters read back by the AV1 syntax (read_global_param), against the
 * identity model or the primary reference's models.
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "gtest/gtest.h"

#include "support/av1_header_parser.h"
#include "entropy/bitstream_writer.h"
#include "entropy/frame_header.h"
#include "motion/global_motion.h"
#include "prediction/inter_prediction.h"
#include "picture/pcs.h"

namespace {

// Entries 0 and 1 of wmmat hold the translation and entries 2 to 5 the matrix, in fixed point with
// 1 << 16 as one. Members not set here stay zero from the value initialisation.
WarpedMotionParams model(TransformationType type, int32_t m0, int32_t m1, int32_t m2, int32_t m3, int32_t m4,
                         int32_t m5) {
    WarpedMotionParams w{};
    w.wmtype   = type;
    w.wmmat[0] = m0, w.wmmat[1] = m1, w.wmmat[2] = m2, w.wmmat[3] = m3, w.wmmat[4] = m4, w.wmmat[5] = m5;
    return w;
}

// Only the two diagonal entries, 2 and 5, are one.
const WarpedMotionParams kIdentityModel = model(IDENTITY, 0, 0, 1 << 16, 0, 0, 1 << 16);

// The two control sets point at each other, as the tested functions may go from one to the other.
// They start zeroed, so a test sets just the fields it needs. The object owns both and frees them
// once, so pass it by reference and never copy it.
struct Pictures {
    PictureParentControlSet *ppcs = (PictureParentControlSet *)calloc(1, sizeof(PictureParentControlSet));
    PictureControlSet       *pcs  = (PictureControlSet *)calloc(1, sizeof(PictureControlSet));
    Pictures() { ppcs->child_pcs = pcs, pcs->ppcs = ppcs; }
    ~Pictures() {
        free(ppcs);
        free(pcs);
    }
};

/* The global_motion_params() syntax of the AV1 text over the written bits. */
std::vector<av1_parse::GlobalMotion> read_back(const uint8_t *bits, size_t bytes, const WarpedMotionParams *prev,
                                               bool allow_hp) {
    av1_parse::BitReader   br(bits, bytes);
    av1_parse::FrameHeader h;
    // For a translation-only model this flag sets the step of the coded values: 2^13 with high
    // precision, 2^14 without. Reader and writer must agree on it.
    h.allow_high_precision_mv = allow_hp;
    for (int ref = 1; ref <= 7; ++ref) {
        av1_parse::GlobalMotion &gm = h.gm[ref];
        // The type is a prefix code: 11 gives 2 (ROTZOOM), 101 gives 1 (TRANSLATION), 100 gives 3
        // (AFFINE), and a lone 0 leaves the initial type.
        if (br.f(1))
            gm.type = br.f(1) ? 2 : br.f(1) ? 1 : 3;
        const int32_t *p = prev[ref].wmmat;
        // The matrix is coded before the translation, so swapping these two blocks would misread
        // the bits.
        if (gm.type >= 2) {
            av1_parse::detail::global_param(br, h, p, gm.type, ref, 2);
            av1_parse::detail::global_param(br, h, p, gm.type, ref, 3);
            if (gm.type == 3) {
                av1_parse::detail::global_param(br, h, p, gm.type, ref, 4);
                av1_parse::detail::global_param(br, h, p, gm.type, ref, 5);
            } else {
                // A ROTZOOM model codes two matrix entries and derives the others: with entry 3 at
                // -8192, entry 4 becomes 8192, and entry 5 repeats entry 2.
                gm.params[4] = -gm.params[3];
                gm.params[5] = gm.params[2];
            }
        }
        if (gm.type >= 1) {
            av1_parse::detail::global_param(br, h, p, gm.type, ref, 0);
            av1_parse::detail::global_param(br, h, p, gm.type, ref, 1);
        }
    }
    // Indexed by reference frame; entry 0 is there only to keep the numbering, since the loop
    // starts at 1.
    return std::vector<av1_parse::GlobalMotion>(h.gm, h.gm + 8);
}

/* Every model type, at the ends of each parameter's coded range, against the
 * identity model (primary_ref_frame none) and against a primary reference's
 * models: the decoder reads back exactly the parameters mode decision uses. */
TEST(GlobalMotionHeader, ParametersReadBackAgainstIdentityAndThePrimaryReference) {
    // The translation-only steps. The coded range is 512 steps of 2^13 or 256 steps of 2^14 either
    // way, so both cases end at the same 2^22.
    const int32_t t13 = 1 << 13, t14 = 1 << 14;
    struct Case {
        bool               allow_hp;
        WarpedMotionParams models[8];
    };
    // Each value is a multiple of its coding step, 1024 for translations and 2 for matrix entries,
    // or the exact comparison would fail. The extremes here are 4096 steps: 4096 * 1024 = 2^22 and
    // 8192 / 2 = 4096.
    const WarpedMotionParams rz  = model(ROTZOOM, -4096 * 1024, 4096 * 1024, 65536 + 8192, -8192, 8192, 65536 + 8192);
    const WarpedMotionParams aff = model(AFFINE, 17 * 1024, -33 * 1024, 65536 - 8192, 2, -4, 65536 + 6);
    const Case cases[] = {
        {true,
         {kIdentityModel, model(TRANSLATION, 512 * t13, -512 * t13, 1 << 16, 0, 0, 1 << 16), rz, aff, kIdentityModel,
          model(TRANSLATION, 3 * t13, -t13, 1 << 16, 0, 0, 1 << 16), aff, rz}},
        {false,
         {kIdentityModel, model(TRANSLATION, 256 * t14, -256 * t14, 1 << 16, 0, 0, 1 << 16), aff, kIdentityModel, rz,
          model(TRANSLATION, -5 * t14, 7 * t14, 1 << 16, 0, 0, 1 << 16), rz, aff}},
    };
    // References 0, 3 and 6 get the identity, 1, 4 and 7 a ROTZOOM, 2 and 5 an AFFINE model, so
    // most references change type between the primary picture and the current one.
    WarpedMotionParams primary[8];
    for (int r = 0; r < 8; ++r)
        primary[r] = r % 3 == 0 ? kIdentityModel
                   : r % 3 == 1 ? model(ROTZOOM, 5 * 1024, -9 * 1024, 65536 - 100, 300, -300, 65536 - 100)
                                : model(AFFINE, -1024, 2048, 65536 + 40, -60, 80, 65536 - 120);
    for (const Case &c : cases)
        for (const bool against_primary : {false, true}) {
            Pictures p;
            p.ppcs->frm_hdr.allow_high_precision_mv = c.allow_hp;
            p.ppcs->frm_hdr.primary_ref_frame       = against_primary ? 0 : PRIMARY_REF_NONE;
            // The primary models are stored even when primary_ref_frame is none; a writer that
            // predicted from them by mistake would then fail the read-back.
            for (int r = 0; r < 8; ++r) {
                p.ppcs->global_motion[r] = c.models[r];
                p.pcs->ref_global_motion[r] = primary[r];
            }
            uint8_t        buf[256] = {};
            WriteBitBuffer wb{buf, 0};
            wb_write_global_motion_params(p.ppcs, &wb);
            WarpedMotionParams prev[8];
            // The reader's predictions are picked by the test itself, not taken from the writer's
            // state.
            for (int r = 0; r < 8; ++r) prev[r] = against_primary ? primary[r] : kIdentityModel;
            // The bit count is rounded up to whole bytes: 9 bits make 2 bytes.
            const auto gm = read_back(buf, (wb.bit_offset + 7) / 8, prev, c.allow_hp);
            for (int r = 1; r <= 7; ++r) {
                const WarpedMotionParams &m = c.models[r];
                EXPECT_EQ(gm[r].type, (uint32_t)m.wmtype) << "reference " << r;
                if (m.wmtype == IDENTITY)
                    continue;
                // A translation codes only entries 0 and 1, so its matrix entries are not in the
                // bits and are not compared.
                const int last = m.wmtype == TRANSLATION ? 1 : 5;
                for (int k = 0; k <= last; ++k)
                    EXPECT_EQ(gm[r].params[k], m.wmmat[k])
                        << "reference " << r << " parameter " << k << " high precision " << c.allow_hp
                        << " against the primary reference " << against_primary;
            }
        }
}

/* Found models of (list, index) belong to LAST + index and BWDREF + index,
 * their translations scaled from the resolution of the estimation; the other
 * frames, and every frame of an intra picture, get the identity model. */
TEST(GlobalMotionTransfer, FoundModelsGoToTheirReferenceFramesScaledUp) {
    // The factor is the expected upscale for gm_level: 1, 2 and 4 for levels 0, 1 and 2. Slice
    // type 1 is the intra case.
    struct Case {
        int32_t gm_level, factor;
        uint32_t slice_type;
    };
    for (const Case &c : {Case{0, 1, 0}, Case{1, 2, 0}, Case{2, 4, 2}, Case{1, 2, 1}}) {
        Pictures p;
        p.ppcs->slice_type = c.slice_type;
        p.ppcs->gm.gm_level = c.gm_level;
        for (int f = 0; f < REF_FRAMES; ++f) p.ppcs->global_motion[f] = model(AFFINE, 1, 2, 3, 4, 5, 6); // stale
        // Every slot gets its own translation, so a mixed-up list or index shows: list 1, index 2
        // starts with (4 + 2 + 1) * 1024 = 7168. Slots not marked found hold a model too, which
        // must not be transferred.
        for (int l = 0; l < GM_LISTS; ++l)
            for (int j = 0; j < GM_REFS_PER_LIST; ++j)
                p.ppcs->gm.gm_params[l][j] = model(ROTZOOM, (l * 4 + j + 1) * 1024, -(j + 1) * 2048, 65536 + 2 * j,
                                                   2 * l, -2 * l, 65536 + 2 * j);
        p.ppcs->gm.gm_found[0][0] = p.ppcs->gm.gm_found[0][3] = p.ppcs->gm.gm_found[1][0] = 1;
        p.ppcs->gm.gm_found[1][2] = 1;
        p.ppcs->gm.gm_params[1][2].wmmat[0] = 4000000; // clamped to 2^22 once scaled
        transfer_global_motion(p.ppcs);
        const bool intra = c.slice_type == 1;
        struct Expect {
            int frame, list, index;
        };
        // LAST_FRAME + 3 is GOLDEN_FRAME and BWDREF_FRAME + 2 is ALTREF_FRAME.
        for (const Expect &e : {Expect{LAST_FRAME, 0, 0}, Expect{GOLDEN_FRAME, 0, 3}, Expect{BWDREF_FRAME, 1, 0},
                                Expect{ALTREF_FRAME, 1, 2}}) {
            const WarpedMotionParams &got = p.ppcs->global_motion[e.frame];
            const WarpedMotionParams &est = p.ppcs->gm.gm_params[e.list][e.index];
            EXPECT_EQ(p.ppcs->gm_found[e.frame], intra ? 0 : 1) << "frame " << e.frame;
            if (intra) {
                EXPECT_EQ(got.wmtype, IDENTITY);
                continue;
            }
            EXPECT_EQ(got.wmtype, est.wmtype);
            // Only the translation depends on the resolution; the matrix is compared unscaled
            // below. For the 4000000 entry, factor 1 keeps the value, while factor 2 gives
            // 8000000, which is cut to 4194304.
            for (int k = 0; k < 2; ++k) {
                const int64_t scaled = (int64_t)est.wmmat[k] * c.factor;
                EXPECT_EQ(got.wmmat[k], scaled > 4194304 ? 4194304 : scaled < -4194304 ? -4194304 : scaled)
                    << "frame " << e.frame << " translation " << k;
            }
            for (int k = 2; k < 6; ++k) EXPECT_EQ(got.wmmat[k], est.wmmat[k]);
        }
        // Entries 2 and 5 were 3 and 6 in the stale model, so a value of 1 << 16 proves that the
        // whole model was reset and not just its type.
        for (const int f : {(int)INTRA_FRAME, (int)LAST2_FRAME, (int)LAST3_FRAME, (int)ALTREF2_FRAME}) {
            EXPECT_EQ(p.ppcs->gm_found[f], 0) << "frame " << f;
            EXPECT_EQ(p.ppcs->global_motion[f].wmtype, IDENTITY);
            EXPECT_EQ(p.ppcs->global_motion[f].wmmat[2], 1 << 16);
            EXPECT_EQ(p.ppcs->global_motion[f].wmmat[5], 1 << 16);
        }
    }
}

} // namespace
