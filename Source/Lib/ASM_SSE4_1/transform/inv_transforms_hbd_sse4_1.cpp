/*
 * SSE4.1 inverse transform and add of 16-bit samples: the shared driver on
 * four 32-bit lanes. Blocks it does not serve (bit depths other than 8 and
 * 10, 64-point identities, 32/64-point ADSTs) go to the scalar kernels.
 */
#include "transform/inv_transforms.h"
#include "transform/inv_txfm_hbd_driver.h"
#include "transform/inv_txfm_hbd_ops_sse41.h"

namespace {

using Drv = ryx_inv_hbd::Driver<Sse41>;

} // namespace

void ryx_av1_highbd_inv_txfm2d_add_sse4_1(const int32_t *input, const uint16_t *output_r, int32_t stride_r,
                                          uint16_t *output_w, int32_t stride_w, TxfmType tx_type, TxSize tx_size,
                                          int32_t bd) {
    Drv::add(input, output_r, stride_r, output_w, stride_w, tx_type, tx_size, bd);
}

#define RYX_INV_HBD_NAME(s) ryx_av1_inv_txfm2d_add_##s##_sse4_1
#define RYX_INV_HBD_LEVEL_FN ryx_av1_highbd_inv_txfm2d_add_sse4_1
RYX_INV_TXFM_HBD_LEVEL_ENTRIES()
RYX_DEFINE_INV_HBD_SQUARE(4x4, TX_4X4)
/* The sizes with a 4-sample side: no pointer takes them at this level. */
RYX_INV_TXFM_SHORT_SIZES(RYX_DEFINE_INV_HBD_SHORT)
