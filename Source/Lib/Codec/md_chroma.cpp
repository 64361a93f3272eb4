/*
 * Chroma decisions of the full-cost stage.
 */
#include "md_chroma.h"

#include "block_geometry.h"
#include "md_process.h"
#include "mv_cost.h"
#include "sad.h"

namespace {

constexpr uint32_t kComplexVariance = 150;

uint32_t block_sad(bool hbd, const uint8_t *src, uint32_t src_offset, uint32_t src_stride, const uint8_t *ref,
                   uint32_t ref_offset, uint32_t ref_stride, uint32_t w, uint32_t rows) {
    if (hbd)
        return sad_16b_kernel((const uint16_t *)src + src_offset, src_stride, (const uint16_t *)ref + ref_offset,
                              ref_stride, rows, w);
    return ryx_nxm_sad_kernel(src + src_offset, src_stride, ref + ref_offset, ref_stride, rows, w);
}

/* Variance per sample of an input chroma block, through the block size's variance kernel. */
uint32_t chroma_variance(bool hbd, const uint8_t *plane, uint32_t offset, uint32_t stride, BlockSize bsize,
                         uint32_t log2_samples) {
    static const uint16_t kZero[64 * 64] = {0};
    uint32_t              sse            = 0, v;
    if (hbd) /* the 10-bit kernels take halved addresses */
        v = me_fn_table[bsize].variance_hbd10(
            (const uint8_t *)(((uintptr_t)((const uint16_t *)plane + offset)) >> 1), (int32_t)stride,
            (const uint8_t *)((uintptr_t)kZero >> 1), 0, &sse);
    else
        v = me_fn_table[bsize].variance(plane + offset, (int32_t)stride, (const uint8_t *)kZero, 0, &sse);
    return (v + (1u << (log2_samples - 1))) >> log2_samples;
}

/* Adds a plane to the state: Cb to none or Cr, Cr to none or Cb. */
uint8_t with_plane(uint8_t state, int32_t plane) {
    const uint8_t other = plane == 1 ? CHROMA_COMPLEX_CR : CHROMA_COMPLEX_CB;
    return state == other || state == CHROMA_COMPLEX_BOTH ? (uint8_t)CHROMA_COMPLEX_BOTH
                                                          : (uint8_t)(plane == 1 ? CHROMA_COMPLEX_CB : CHROMA_COMPLEX_CR);
}

} // namespace

extern "C" void detect_complex_chroma(ModeDecisionContext *ctx, const ModeDecisionCandidateBuffer *slot,
                                      const UdPictureBufferDesc *input, const BlockSampleOffsets *offsets,
                                      uint8_t variance_test) {
    uint8_t state = ctx->chroma_complexity;
    if (state == CHROMA_COMPLEX_BOTH)
        return;
    const BlockGeometry       *g    = ctx->current_geometry;
    const bool                 hbd  = ctx->hbd_md != 0;
    const UdPictureBufferDesc *pred = slot->prediction;
    const uint32_t             cw = g->width_uv, ch = g->height_uv;
    const uint32_t             q  = ch >= 9 ? 2 : (ch >= 5 ? 1 : 0);
    const uint32_t             rows = ch >> q;
    const uint32_t luma = 2 * block_sad(hbd, input->plane_y, offsets->input_luma, (uint32_t)input->stride_y << q,
                                        pred->plane_y, offsets->block_luma, (uint32_t)pred->stride_y << q, cw, rows);
    const uint32_t cb = state == CHROMA_COMPLEX_NONE || state == CHROMA_COMPLEX_CR
                            ? block_sad(hbd, input->plane_cb, offsets->input_chroma, (uint32_t)input->stride_cb << q,
                                        pred->plane_cb, offsets->block_chroma, (uint32_t)pred->stride_cb << q, cw, rows)
                            : 0;
    const uint32_t cr = state == CHROMA_COMPLEX_NONE || state == CHROMA_COMPLEX_CB
                            ? block_sad(hbd, input->plane_cr, offsets->input_chroma, (uint32_t)input->stride_cr << q,
                                        pred->plane_cr, offsets->block_chroma, (uint32_t)pred->stride_cr << q, cw, rows)
                            : 0;
    if (luma < cb)
        state = luma < cr ? (uint8_t)CHROMA_COMPLEX_BOTH : with_plane(state, 1);
    else if (luma < cr)
        state = with_plane(state, 2);
    if (variance_test) {
        const BlockSize bsize = (BlockSize)g->block_size_uv;
        const uint32_t  n     = (uint32_t)(Mi_Width_Log2[bsize] + Mi_Height_Log2[bsize]) + 4;
        const uint32_t  v_cb  = chroma_variance(hbd, input->plane_cb, offsets->input_chroma, input->stride_cb, bsize, n);
        const uint32_t  v_cr  = chroma_variance(hbd, input->plane_cr, offsets->input_chroma, input->stride_cr, bsize, n);
        if (v_cb > kComplexVariance)
            state = v_cr > kComplexVariance ? (uint8_t)CHROMA_COMPLEX_BOTH : with_plane(state, 1);
        else if (v_cr > kComplexVariance)
            state = with_plane(state, 2);
    }
    ctx->chroma_complexity = state;
}
