/*
 * Chooses the AV1 transform set from the block size, prediction kind and reduced flag, then
 * answers type counts and membership from that number, which means something only together with
 * inter_like because inter and intra index separate tables.
 */
#include "transform/txfm_common.h"

#include "common/av1_tables.h"
#include "common/definitions.h"

extern "C" int32_t ext_tx_set_code(TxSize tx_size, uint8_t inter_like, uint8_t reduced_set) {
    const int32_t sqr = Tx_Size_Sqr[tx_size], sqr_up = Tx_Size_Sqr_Up[tx_size];
    if (sqr_up > TX_32X32)
        return 0;
    // A 16x32 block has sqr TX_16X16 but sqr_up TX_32X32, so inter gets set 3 and intra set 0.
    if (inter_like)
        return reduced_set || sqr_up == TX_32X32 ? 3 : (sqr == TX_16X16 ? 2 : 1);
    if (sqr_up == TX_32X32)
        return 0;
    return reduced_set || sqr == TX_16X16 ? 2 : 1;
}

extern "C" int32_t ext_tx_set_type_count(TxSize tx_size, uint8_t inter_like, uint8_t reduced_set) {
    static const int32_t kInter[4] = {1, 16, 12, 2}, kIntra[3] = {1, 7, 5};
    const int32_t        set       = ext_tx_set_code(tx_size, inter_like, reduced_set);
    return inter_like ? kInter[set] : kIntra[set];
}

extern "C" uint8_t tx_type_in_ext_set(TxSize tx_size, uint8_t inter_like, uint8_t reduced_set, TxfmType tx_type) {
    const int32_t set = ext_tx_set_code(tx_size, inter_like, reduced_set);
    if (!set)
        return tx_type == DCT_DCT;
    return inter_like ? Tx_Type_In_Set_Inter[set][tx_type] : Tx_Type_In_Set_Intra[set][tx_type];
}
