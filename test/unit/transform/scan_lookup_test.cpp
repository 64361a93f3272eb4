/* The scan the coefficient coder takes for each (transform size, type) pair
 * a picture can code: its scan and inverse scan are exact inverses and visit
 * the coded area in the order of the type's class (rows for the vertical
 * one-dimensional types, columns for the horizontal ones, the diagonal
 * order otherwise), on the coded 32-sample layout for 64-sample sizes. */
#include <algorithm>
#include <vector>

#include "common/av1_tables.h"
#include "common/definitions.h"
#include "gtest/gtest.h"
#include "transform/quantize.h"
#include "transform/txfm_common.h"

namespace {

/* Width and height of each TxSize, in the AV1 order. */
const int kTxDims[TX_SIZES_ALL][2] = {{4, 4},   {8, 8},   {16, 16}, {32, 32}, {64, 64}, {4, 8},   {8, 4},
                                      {8, 16},  {16, 8},  {16, 32}, {32, 16}, {32, 64}, {64, 32}, {4, 16},
                                      {16, 4},  {8, 32},  {32, 8},  {16, 64}, {64, 16}};

/* The transform set of a size: the AV1 choice by the square sizes below and
 * above it (0 DCT only, intra 1..2, inter 1..3). */
int tx_set(int w, int h, bool inter, bool reduced) {
    const int sqr = std::min(w, h), sqr_up = std::max(w, h);
    if (sqr_up > 32)
        return 0;
    if (inter) {
        if (reduced || sqr_up == 32)
            return 3;
        return sqr == 16 ? 2 : 1;
    }
    if (sqr_up == 32)
        return 0;
    return reduced || sqr == 16 ? 2 : 1;
}

/* A type some picture can code at the size: in the intra or inter set, with
 * or without the reduced sets. */
bool admitted(int w, int h, int type) {
    for (bool inter : {false, true})
        for (bool reduced : {false, true}) {
            const int set = tx_set(w, h, inter, reduced);
            if (inter ? Tx_Type_In_Set_Inter[set][type] : Tx_Type_In_Set_Intra[set][type])
                return true;
        }
    return false;
}

/* Raster positions x + (y << bwl) in the class's visiting order. */
std::vector<int> visiting_order(int w, int h, int bwl, int type) {
    const bool       rows = type == V_DCT || type == V_ADST || type == V_FLIPADST;
    const bool       cols = type == H_DCT || type == H_ADST || type == H_FLIPADST;
    std::vector<int> order;
    if (rows) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) order.push_back(x + (y << bwl));
    } else if (cols) {
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < h; ++y) order.push_back(x + (y << bwl));
    } else if (w < h) {
        for (int d = 0; d <= w + h - 2; ++d)
            for (int y = 0; y < h; ++y)
                if (d - y >= 0 && d - y < w)
                    order.push_back((d - y) + (y << bwl));
    } else if (w > h) {
        for (int d = 0; d <= w + h - 2; ++d)
            for (int x = 0; x < w; ++x)
                if (d - x >= 0 && d - x < h)
                    order.push_back(x + ((d - x) << bwl));
    } else {
        for (int d = 0; d <= 2 * w - 2; ++d)
            for (int i = 0; i < w; ++i) {
                if (d - i < 0 || d - i >= w)
                    continue;
                order.push_back(d % 2 == 0 ? i + ((d - i) << bwl) : (d - i) + (i << bwl));
            }
    }
    return order;
}

bool valid_scan(const int16_t *scan, const int16_t *iscan, int si, int pos) {
    return scan[si] == pos && iscan[pos] == si;
}

TEST(ScanLookup, EveryCodableSizeAndTypeFollowsItsClassOrder) {
    int pairs = 0;
    for (int size = 0; size < TX_SIZES_ALL; ++size) {
        const int w = std::min(kTxDims[size][0], 32), h = std::min(kTxDims[size][1], 32);
        int       bwl = 0;
        while ((1 << bwl) < w) ++bwl;
        for (int type = 0; type < 16; ++type) {
            if (!admitted(kTxDims[size][0], kTxDims[size][1], type))
                continue;
            ++pairs;
            const ScanOrder *so = get_scan_order((TxSize)size, (TxfmType)type);
            ASSERT_NE(so, nullptr);
            const std::vector<int> order = visiting_order(w, h, bwl, type);
            ASSERT_EQ((int)order.size(), w * h);
            for (int si = 0; si < w * h; ++si)
                EXPECT_TRUE(valid_scan(so->scan, so->iscan, si, order[si]))
                    << "tx_size " << size << " tx_type " << type << " scan index " << si;
        }
    }
    // 8 sizes admit all 16 types, 16x16 twelve, the 32-sample ones DCT and IDTX, the 64-sample ones DCT.
    EXPECT_EQ(pairs, 8 * 16 + 12 + 5 * 2 + 5);
}

TEST(ScanLookup, FourByFourZigZag) {
    const int16_t *scan = get_scan_order(TX_4X4, DCT_DCT)->scan;
    const int      want[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(scan[i], want[i]) << i;
}

} // namespace
