/* Shared pieces of the transform and quantization tests: sizes, the types AV1
 * allows per size, random residual blocks and a plane's quantizer rows. */
#ifndef RYX_TXFM_TEST_HELPERS_H
#define RYX_TXFM_TEST_HELPERS_H

#include <stdint.h>

#include <random>
#include <vector>

#include "common/definitions.h"
#include "transform/quantize.h"

namespace txfm_test {

inline std::vector<TxSize> all_tx_sizes() {
    std::vector<TxSize> v;
    for (int s = 0; s < TX_SIZES_ALL; ++s) v.push_back((TxSize)s);
    return v;
}

/* The types an AV1 stream may use at a size: DCT_DCT only with a 64-sample
 * side, DCT_DCT and IDTX with a 32-sample side, all sixteen below. */
inline std::vector<TxfmType> valid_tx_types(TxSize s) {
    const int side = Tx_Width[s] > Tx_Height[s] ? Tx_Width[s] : Tx_Height[s];
    if (side == 64)
        return {DCT_DCT};
    if (side == 32)
        return {DCT_DCT, IDTX};
    std::vector<TxfmType> v;
    for (int t = 0; t < TX_TYPES; ++t) v.push_back((TxfmType)t);
    return v;
}

/* A residual block of W x H values in -(2^bd - 1) .. 2^bd - 1, stride W. */
inline std::vector<int16_t> random_residual(std::mt19937 &rng, TxSize s, int bd) {
    const int                          n = Tx_Width[s] * Tx_Height[s], max = (1 << bd) - 1;
    std::uniform_int_distribution<int> d(-max, max);
    std::vector<int16_t>               r(n);
    for (auto &v : r) v = (int16_t)d(rng);
    return r;
}

/* The luma rows of one qindex. */
inline PlaneQuantizer luma_plane_quantizer(const QuantizerTables &t, int q) {
    return {t.quants.y_quant_fp[q], t.quants.y_round_fp[q], t.quants.y_quant[q], t.quants.y_quant_shift[q],
            t.quants.y_zbin[q],     t.quants.y_round[q],    t.deq.y_dequant[q]};
}

} // namespace txfm_test

#endif
