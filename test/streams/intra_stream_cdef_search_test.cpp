/* The CDEF search of a segment keeps, for every filter block it measures,
 * the direction and variance of each 8x8 luma block in the picture's
 * per-64x64 record: the picture filter reads them instead of finding them
 * again. */
#include <string.h>

#include <vector>

#include "filters/cdef.h"
#include "pipeline/cdef_process.h"
#include "gtest/gtest.h"
#include "picture/pcs.h"
#include "dsp/rtcd.h"
#include "base/ryx_malloc.h"
#include "base/ryx_object.h"
#include "picture/sequence_control_set.h"
#include "support/test_buffer_utils.h"

namespace {

// Builds by hand the small set of encoder objects that one CDEF search segment needs, runs the
// segment over a 128x64 picture of random samples, and checks its records against the C direction
// finder. The whole sequence runs at 8 and then 10 bits, with fresh objects each time. The picture
// state only borrows its buffers: samples, error tables, skip flags and records belong to local
// vectors that must outlive the call. Each 8x8 luma block is then measured again from the
// unfiltered samples, so a stored value must match exactly.
TEST(CdefSegmentSearch, StoresTheDirectionsThePictureFilterReads) {
    setup_common_dsp_rtcd(0);
    setup_aom_dsp_rtcd(0);
    for (uint32_t depth : {8u, 10u}) {
        SCOPED_TRACE(depth);
        SequenceControlSet *scs = nullptr;
        ASSERT_EQ(ryx_new_object(&scs, sequence_control_set_ctor, nullptr), UD_ErrorNone);
        scs->encoder_bit_depth      = depth;
        scs->seq_header.enable_cdef = 1;
        scs->subsampling_x = scs->subsampling_y = 1;
        scs->encoder_color_format   = COLOR_FORMAT_YUV420;
        const int32_t W = 128, H = 64, stride = W, cstride = W / 2, bytes = depth > 8 ? 2 : 1;
        // Deblocked picture and source: textured samples, a different seed each.
        std::vector<uint8_t> rec[3], src[3];
        for (int p = 0; p < 3; ++p) {
            // Sizes are in bytes: luma takes 128 * 64 = 8192 at 8 bits and 16384 at 10 bits, a
            // chroma plane a quarter of that.
            const size_t n = (size_t)(p ? cstride * H / 2 : stride * H) * bytes;
            rec[p].resize(n);
            src[p].resize(n);
            for (size_t i = 0; i < n / bytes; ++i) {
                const uint32_t v = (uint32_t)(ryx_test_rand() % (1u << depth));
                const uint32_t s = (uint32_t)(ryx_test_rand() % (1u << depth));
                if (bytes == 2) {
                    reinterpret_cast<uint16_t *>(rec[p].data())[i] = (uint16_t)v;
                    reinterpret_cast<uint16_t *>(src[p].data())[i] = (uint16_t)s;
                } else {
                    rec[p][i] = (uint8_t)v;
                    src[p][i] = (uint8_t)s;
                }
            }
        }
        PictureParentControlSet *ppcs = static_cast<PictureParentControlSet *>(ryx_calloc(1, sizeof(*ppcs)));
        AV1Common                cm{};
        // Mode info counts 4x4 units, so the picture is 32 by 16 of them.
        cm.mi_cols = W / 4;
        cm.mi_rows = H / 4;
        ppcs->av1_cm                 = &cm;
        ppcs->scs                    = scs;
        ppcs->base_qindex            = 100;
        ppcs->pd_signals.cdef_level  = 1;
        CdefControls &cc             = ppcs->pd_signals.cdef_ctrls;
        cc.enabled                   = 1;
        cc.first_pass_count          = 2;
        cc.first_pass[0]             = 5;
        cc.first_pass[1]             = 22;
        cc.chroma_first_pass[0]      = 5;
        cc.chroma_first_pass[1]      = 22;
        cc.search_step               = 1;
        // The search takes the planes' strides from the pictures.
        UdPictureBufferDesc desc{};
        // Strides count samples, not bytes, so they stay the same at both depths. The descriptor
        // carries no sample pointers; the planes are handed over through cdef_recon and
        // cdef_source.
        desc.stride_y  = (uint16_t)stride;
        desc.stride_cb = desc.stride_cr = (uint16_t)cstride;
        NonReferenceReconObject recon_obj{};
        recon_obj.recon_picture = recon_obj.recon_picture_16bit = &desc;
        ppcs->recon_obj        = &recon_obj;
        ppcs->enhanced_picture = &desc;
        PictureControlSet pcs{};
        pcs.ppcs = ppcs;
        pcs.scs  = scs;
        const int32_t fbs = 2;
        std::vector<uint64_t> mse_luma((size_t)fbs * CDEF_STRENGTHS), mse_chroma((size_t)fbs * CDEF_STRENGTHS);
        // The 0xEE fill cannot pass for a direction, which lies in 0 to 7, so a record the search
        // leaves unwritten fails the comparison.
        std::vector<uint8_t>  skip(fbs), block_data((size_t)fbs * CDEF_BLOCK_DATA_BYTES, 0xEE);
        pcs.cdef_mse_luma   = reinterpret_cast<uint64_t(*)[CDEF_STRENGTHS]>(mse_luma.data());
        pcs.cdef_mse_chroma = reinterpret_cast<uint64_t(*)[CDEF_STRENGTHS]>(mse_chroma.data());
        pcs.cdef_skip_sb    = skip.data();
        pcs.cdef_block_data = block_data.data();
        // Every 4x4 unit coded with coefficients (not skipped).
        std::vector<MbModeInfo>   mi(1);
        // All 512 grid entries point to the same zeroed mode info.
        std::vector<MbModeInfo *> grid((size_t)cm.mi_rows * cm.mi_cols, &mi[0]);
        pcs.mi_grid_base = grid.data();
        pcs.mi_stride    = cm.mi_cols;
        for (int p = 0; p < 3; ++p) {
            pcs.cdef_recon[p]  = rec[p].data();
            pcs.cdef_source[p] = src[p].data();
        }
        scs->cdef_segment_columns = scs->cdef_segment_rows = 1;
        // With a single segment, the one call for index 0 has to cover both 64x64 filter blocks.
        pcs.cdef_segments_column_count = pcs.cdef_segments_row_count = 1;
        pcs.cdef_segments_total_count  = 1;
        cdef_process_segment(&pcs, scs, 0);
        for (int32_t f = 0; f < fbs; ++f) {
            EXPECT_EQ(skip[f], 0);
            const CdefFbDirVar *dv = reinterpret_cast<const CdefFbDirVar *>(block_data.data() + f * sizeof(CdefFbDirVar));
            for (int32_t by = 0; by < 8; ++by)
                for (int32_t bx = 0; bx < 8; ++bx) {
                    uint16_t blk[64];
                    for (int32_t i = 0; i < 64; ++i) {
                        // Offset in samples of pixel i of the 8x8 block: for f = 1, by = 2, bx =
                        // 3, i = 10 it is row 17, column 90, so 17 * 128 + 90 = 2266.
                        const size_t o = (size_t)(by * 8 + i / 8) * stride + f * 64 + bx * 8 + i % 8;
                        blk[i] = bytes == 2 ? reinterpret_cast<const uint16_t *>(rec[0].data())[o] : rec[0][o];
                    }
                    int32_t var = 0;
                    // The block was copied out tightly, hence stride 8. The shift is 0 at 8 bits
                    // and 2 at 10 bits, bringing samples to 8-bit scale before the direction is
                    // measured.
                    const int32_t dir = ryx_aom_cdef_find_dir_c(blk, 8, &var, (int32_t)depth - 8);
                    ASSERT_EQ(dv->dir[by][bx], dir) << "filter block " << f << " 8x8 " << by << "," << bx;
                    ASSERT_EQ(dv->var[by][bx], var) << "filter block " << f << " 8x8 " << by << "," << bx;
                }
        }
        // Only these two objects are on the heap; what ppcs points to besides scs is local to the
        // loop body.
        ryx_free(ppcs);
        RYX_DELETE_OBJECT(scs);
    }
}

} // namespace
