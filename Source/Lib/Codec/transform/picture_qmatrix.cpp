/*
 * Sets up the picture's quantizer weight tables, then, for a picture that uses them, derives one
 * matrix level per plane from its qindex.
 */
#include "transform/picture_qmatrix.h"

#include "transform/quantize.h"

extern "C" void set_quantizer_matrices(const SequenceControlSet *scs, PictureControlSet *pcs) {
    const PictureParentControlSet  *ppcs = pcs->ppcs;
    const UdRyxAv1EncConfiguration &c    = scs->static_config;
    init_quantizer_matrices(pcs->gqmatrix, pcs->giqmatrix);
    if (!ppcs->using_qmatrix)
        return;
    const int32_t base = ppcs->base_qindex;
    // The + 1 makes the top level reachable: qm_min 2, qm_max 9 and base 255 give 2 + 8 * 255 /
    // 256 = 9.
    pcs->qm_level[0]   = (uint8_t)(c.qm_min + ((c.qm_max - c.qm_min + 1) * base) / 256);
    // The AC delta can take the qindex past 255; the level must stay within the 16 levels.
    const int32_t u    = ryx_clamp(base + ppcs->delta_q_u_ac, 0, 255);
    const int32_t v    = ryx_clamp(base + ppcs->delta_q_v_ac, 0, 255);
    const int32_t span = c.chroma_qm_max - c.chroma_qm_min + 1;
    pcs->qm_level[1]   = (uint8_t)(c.chroma_qm_min + (span * u) / 256);
    pcs->qm_level[2]   = (uint8_t)(c.chroma_qm_min + (span * v) / 256);
}
