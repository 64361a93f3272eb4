/* Tables of the forward 2-D transform tests: the kernels of every size in
 * TxSize order for each coefficient shape, and the types the transform tests
 * exercise at a size. A table of another instruction set takes the same form
 * (null where a size has no kernel), so its tests are one more instantiation. */
#ifndef RYX_FWD_TXFM2D_TEST_TABLES_H
#define RYX_FWD_TXFM2D_TEST_TABLES_H

#include <stdint.h>

#include "common/definitions.h"
#include "transform/transforms.h"

namespace fwd_txfm_test {

#define RYX_FWD_TABLE_ENTRY(s, t) ryx_av1_fwd_txfm2d_##s##_c,
#define RYX_FWD_TABLE_ENTRY_N2(s, t) ryx_av1_fwd_txfm2d_##s##_N2_c,
#define RYX_FWD_TABLE_ENTRY_N4(s, t) ryx_av1_fwd_txfm2d_##s##_N4_c,
const FwdTxfm2dFunc fwd_txfm2d_c_table[TX_SIZES_ALL]    = {RYX_FWD_TXFM_SIZES(RYX_FWD_TABLE_ENTRY)};
const FwdTxfm2dFunc fwd_txfm2d_n2_c_table[TX_SIZES_ALL] = {RYX_FWD_TXFM_SIZES(RYX_FWD_TABLE_ENTRY_N2)};
const FwdTxfm2dFunc fwd_txfm2d_n4_c_table[TX_SIZES_ALL] = {RYX_FWD_TXFM_SIZES(RYX_FWD_TABLE_ENTRY_N4)};
#undef RYX_FWD_TABLE_ENTRY
#undef RYX_FWD_TABLE_ENTRY_N2
#undef RYX_FWD_TABLE_ENTRY_N4

#define RYX_FWD_TABLE_ENTRY(s, t) ryx_av1_fwd_txfm2d_##s##_sse4_1,
#define RYX_FWD_TABLE_ENTRY_N2(s, t) ryx_av1_fwd_txfm2d_##s##_N2_sse4_1,
#define RYX_FWD_TABLE_ENTRY_N4(s, t) ryx_av1_fwd_txfm2d_##s##_N4_sse4_1,
const FwdTxfm2dFunc fwd_txfm2d_sse4_1_table[TX_SIZES_ALL]    = {RYX_FWD_TXFM_SIZES(RYX_FWD_TABLE_ENTRY)};
const FwdTxfm2dFunc fwd_txfm2d_n2_sse4_1_table[TX_SIZES_ALL] = {RYX_FWD_TXFM_SIZES(RYX_FWD_TABLE_ENTRY_N2)};
const FwdTxfm2dFunc fwd_txfm2d_n4_sse4_1_table[TX_SIZES_ALL] = {RYX_FWD_TXFM_SIZES(RYX_FWD_TABLE_ENTRY_N4)};
#undef RYX_FWD_TABLE_ENTRY
#undef RYX_FWD_TABLE_ENTRY_N2
#undef RYX_FWD_TABLE_ENTRY_N4

/* AVX2: every size but 4x4 (null there: nothing to test). */
#define RYX_FWD_TABLE_ENTRY(s, t) ryx_av1_fwd_txfm2d_##s##_avx2,
#define RYX_FWD_TABLE_ENTRY_N2(s, t) ryx_av1_fwd_txfm2d_##s##_N2_avx2,
#define RYX_FWD_TABLE_ENTRY_N4(s, t) ryx_av1_fwd_txfm2d_##s##_N4_avx2,
const FwdTxfm2dFunc fwd_txfm2d_avx2_table[TX_SIZES_ALL] = {nullptr, RYX_FWD_TXFM_SIZES_ABOVE_4X4(RYX_FWD_TABLE_ENTRY)};
const FwdTxfm2dFunc fwd_txfm2d_n2_avx2_table[TX_SIZES_ALL] = {nullptr,
                                                              RYX_FWD_TXFM_SIZES_ABOVE_4X4(RYX_FWD_TABLE_ENTRY_N2)};
const FwdTxfm2dFunc fwd_txfm2d_n4_avx2_table[TX_SIZES_ALL] = {nullptr,
                                                              RYX_FWD_TXFM_SIZES_ABOVE_4X4(RYX_FWD_TABLE_ENTRY_N4)};
#undef RYX_FWD_TABLE_ENTRY
#undef RYX_FWD_TABLE_ENTRY_N2
#undef RYX_FWD_TABLE_ENTRY_N4

/* AVX-512: the entries it has, null at the others. Form k = 1, 2 or 4. */
struct FwdTxfm2dAvx512Tables {
    FwdTxfm2dFunc form[3][TX_SIZES_ALL] = {};
    FwdTxfm2dAvx512Tables() {
#define RYX_FWD_TABLE_FULL(s, t) form[0][t] = ryx_av1_fwd_txfm2d_##s##_avx512;
#define RYX_FWD_TABLE_PART(s, t, k) form[(k) == 2 ? 1 : 2][t] = ryx_av1_fwd_txfm2d_##s##_avx512;
        RYX_FWD_TXFM_AVX512_FULL_SIZES(RYX_FWD_TABLE_FULL)
        RYX_FWD_TXFM_AVX512_PARTIAL_ENTRIES(RYX_FWD_TABLE_PART)
#undef RYX_FWD_TABLE_FULL
#undef RYX_FWD_TABLE_PART
    }
};
inline const FwdTxfm2dAvx512Tables &fwd_txfm2d_avx512_tables() {
    static const FwdTxfm2dAvx512Tables t;
    return t;
}

/* All sixteen types below a 32-sample side; DCT_DCT, IDTX, V_DCT and H_DCT at
 * 32x32; DCT_DCT and IDTX with one 32-sample side; DCT_DCT alone with a
 * 64-sample side. */
inline bool tx_type_valid_for_size(int tx_type, int tx_size) {
    switch (tx_size) {
    case TX_32X32: return tx_type == DCT_DCT || tx_type == IDTX || tx_type == V_DCT || tx_type == H_DCT;
    case TX_64X64:
    case TX_16X32:
    case TX_32X16:
    case TX_8X32:
    case TX_32X8: return tx_type == DCT_DCT || tx_type == IDTX;
    case TX_32X64:
    case TX_64X32:
    case TX_16X64:
    case TX_64X16: return tx_type == DCT_DCT;
    default: return tx_type >= 0 && tx_type < TX_TYPES;
    }
}

} // namespace fwd_txfm_test

#endif
