/* The scan of every (size, type) the encoder uses: scan and inverse scan are
 * inverse permutations of the coded area, in the order of the type's class
 * (rows one after another, columns one after another, or anti-diagonals). */
#include <vector>

#include "common/definitions.h"
#include "gtest/gtest.h"
#include "transform/quantize.h"

namespace {

/* One-dimensional and identity-based types up to 16x16, DCT and identity
 * up to 32, DCT alone at 64. */
bool used(TxSize tx, int type) {
    const int m = Tx_Width[tx] > Tx_Height[tx] ? Tx_Width[tx] : Tx_Height[tx];
    if (m <= 16)
        return true;
    if (m == 32)
        return type == DCT_DCT || type == IDTX;
    return type == DCT_DCT;
}

TEST(AdaptiveScanTest, scan_tables_test) {
    for (int s = 0; s < TX_SIZES_ALL; ++s)
        for (int type = 0; type < TX_TYPES; ++type) {
            const TxSize tx = (TxSize)s;
            if (!used(tx, type))
                continue;
            const ScanOrder *so = get_scan_order(tx, (TxfmType)type);
            const int        w = coded_tx_width(tx), h = coded_tx_height(tx), n = w * h;
            const TxClass    cls = get_tx_class((TxfmType)type);
            std::vector<int> seen(n, 0);
            int              prev_diag = -1;
            for (int i = 0; i < n; ++i) {
                const int p = so->scan[i];
                ASSERT_TRUE(p >= 0 && p < n) << "size " << s << " type " << type << " index " << i;
                ++seen[p];
                EXPECT_EQ(so->iscan[p], i) << "size " << s << " type " << type << " position " << p;
                const int r = p / w, c = p % w;
                if (cls == TX_CLASS_VERT) // row by row
                    EXPECT_EQ(p, i) << "size " << s << " type " << type;
                else if (cls == TX_CLASS_HORIZ) // column by column
                    EXPECT_EQ(p, (i % h) * w + i / h) << "size " << s << " type " << type;
                else { // anti-diagonal by anti-diagonal
                    EXPECT_GE(r + c, prev_diag) << "size " << s << " type " << type << " index " << i;
                    prev_diag = r + c;
                }
            }
            for (int p = 0; p < n; ++p) EXPECT_EQ(seen[p], 1) << "size " << s << " type " << type << " position " << p;
        }
}

} // namespace
