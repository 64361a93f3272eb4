/*
 * Scalar kernel for the base-level contexts of a scanned block, together with the pointer to the
 * kernel variant in use.
 */
#include "entropy/coefficients.h"

RYX_KERNEL(void(const uint8_t *, const int16_t *, uint16_t, TxSize, TxClass, int8_t *)) ryx_av1_get_nz_map_contexts;

extern "C" void ryx_av1_get_nz_map_contexts_c(const uint8_t *levels, const int16_t *scan, uint16_t eob,
                                              TxSize tx_size, TxClass tx_class, int8_t *coeff_contexts) {
    if (!eob)
        return;
    const int32_t bwl    = coded_tx_width_log2(tx_size);
    const int32_t height = coded_tx_height(tx_size);
    for (int32_t i = 0; i < eob - 1; ++i)
        coeff_contexts[scan[i]] = (int8_t)get_lower_levels_ctx(levels, scan[i], bwl, tx_size, tx_class);
    // The last coefficient is known to be nonzero, so its context comes from its scan position,
    // not its neighbours.
    coeff_contexts[scan[eob - 1]] = (int8_t)get_lower_levels_ctx_eob(bwl, height, eob - 1);
}
