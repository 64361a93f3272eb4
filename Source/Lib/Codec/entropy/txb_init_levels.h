/* The padded level map from which coefficient contexts are derived. */
#ifndef RYX_TXB_INIT_LEVELS_H
#define RYX_TXB_INIT_LEVELS_H

#include <stdint.h>
#include "dsp/kernel_ptr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Rows of the map are width + TX_PAD_HOR bytes apart; TX_PAD_TOP zero rows
 * precede the first, TX_PAD_BOTTOM zero rows and TX_PAD_END bytes follow the
 * last, so that every neighbour read of the context rules lands on a zero. */
#define TX_PAD_HOR 4
#define TX_PAD_TOP 2
#define TX_PAD_BOTTOM 4
#define TX_PAD_END 16

/* levels points at the first level; writes the 2 x (width + 4) bytes before
 * it, each row's min(|coeff|, 127) then 4 zeros, and 4 x (width + 4) + 16
 * zeros after the last row. coeff is dense, width values per row. */
void ryx_av1_txb_init_levels_c(const int32_t *coeff, int32_t width, int32_t height, uint8_t *levels);
extern RYX_KERNEL(void(const int32_t *coeff, int32_t width, int32_t height, uint8_t *levels)) ryx_av1_txb_init_levels;
/* Vector variants: widths 4, 8, 16 and 32; other widths go to the scalar kernel. */
/* Every width and height. */
void ryx_av1_txb_init_levels_sse4_1(const int32_t *coeff, int32_t width, int32_t height, uint8_t *levels);
void ryx_av1_txb_init_levels_avx2(const int32_t *coeff, int32_t width, int32_t height, uint8_t *levels);
void ryx_av1_txb_init_levels_avx512(const int32_t *coeff, int32_t width, int32_t height, uint8_t *levels);

#ifdef __cplusplus
}
#endif

#endif
