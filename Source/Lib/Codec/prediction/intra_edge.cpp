/* Neighbour availability of intra transform blocks and the edge corner. */
#include "common/definitions.h"
#include "prediction/intra_prediction.h"

namespace {

// These three values follow the AV1 partition numbering that shape_to_partition produces, so a
// caller's partition argument compares directly with them.
constexpr int32_t kPartitionSplit = 3, kPartitionVertA = 6, kPartitionVertB = 7;

// Coding-order bits of every block size, derived from the superblock's
// recursive quad order rather than stored.
struct OrderTables {
    // Selects the first index of bits: two directions for the normal quad order, then the same two
    // for the vertical order.
    enum { TOP_RIGHT, BOTTOM_LEFT, VERT_TOP_RIGHT, VERT_BOTTOM_LEFT };
    // 128 bytes hold 1024 bits, enough for the 32 x 32 blocks of the smallest size in a 128x128
    // superblock. The zero start matters because build only ORs bits in.
    uint8_t bits[4][BLOCK_SIZES_ALL][128] = {};

    OrderTables() {
        for (int32_t b = 0; b < BLOCK_SIZES_ALL; ++b) {
            build(b, false, bits[TOP_RIGHT][b], bits[BOTTOM_LEFT][b]);
            build(b, true, bits[VERT_TOP_RIGHT][b], bits[VERT_BOTTOM_LEFT][b]);
        }
    }

    // order[row][col] of the blocks of one size, all sides in 4x4 units.
    struct Walk {
        int32_t bw, bh, side, next = 0;
        bool    vertical_split;
        int32_t order[32][32];
        // Numbers blocks in the order they are coded, halving the square until it reaches the
        // block's longer side. The four quarters normally go top-left, top-right, bottom-left,
        // bottom-right.
        void    visit(int32_t x, int32_t y, int32_t s) {
            if (s == side) {
                // A square of the block's longer side: its blocks top to bottom
                // (wide blocks) or left to right (tall ones).
                for (int32_t k = 0; k < side / bh; ++k)
                    for (int32_t m = 0; m < side / bw; ++m) order[y / bh + k][x / bw + m] = next++;
                return;
            }
            const int32_t h = s / 2;
            visit(x, y, h);
            // Only the innermost split changes. For 8x8 blocks in a 16x16 square the left pair
            // gets 0 and 1, so the top-right block (2) finds its below-left neighbour (1) already
            // coded; in normal order these are 1 and 2, and it does not.
            if (vertical_split && h == side) {
                visit(x, y + h, h);
                visit(x + h, y, h);
            } else {
                visit(x + h, y, h);
                visit(x, y + h, h);
            }
            visit(x + h, y + h, h);
        }
    };

    static void build(int32_t b, bool vertical_split, uint8_t *top_right, uint8_t *bottom_left) {
        Walk w{};
        w.bw = Num_4x4_Blocks_Wide[b], w.bh = Num_4x4_Blocks_High[b];
        w.side = w.bw > w.bh ? w.bw : w.bh, w.vertical_split = vertical_split;
        w.visit(0, 0, 32);
        const int32_t cols = 32 / w.bw, rows = 32 / w.bh;
        for (int32_t i = 0; i < rows; ++i)
            for (int32_t j = 0; j < cols; ++j) {
                const int32_t k  = i * cols + j;
                // The row above the superblock counts as coded, even for the last column. Below
                // it, the last column looks into the next superblock, which is not coded yet.
                const bool    tr = i == 0 || (j < cols - 1 && w.order[i - 1][j + 1] < w.order[i][j]);
                // Column 0 stays 0 here because its neighbour is in another superblock;
                // bottom_left_available answers that case before reading the table.
                const bool    bl = j > 0 && i < rows - 1 && w.order[i + 1][j - 1] < w.order[i][j];
                top_right[k >> 3] |= (uint8_t)(tr << (k & 7));
                bottom_left[k >> 3] |= (uint8_t)(bl << (k & 7));
            }
    }
};
// Built from constant-initialised tables before any code runs.
const OrderTables g_order;

// VERT_A and VERT_B code the left squares first; only squares of 8x8 and up
// have their own tables (tall rectangles use the ordinary ones).
bool uses_vertical_split_order(int32_t partition, BlockSize bsize) {
    return (partition == kPartitionVertA || partition == kPartitionVertB) && bsize != BLOCK_4X4 &&
           Block_Width[bsize] == Block_Height[bsize];
}

inline int32_t order_bit(const uint8_t *table, int32_t index) { return (table[index >> 3] >> (index & 7)) & 1; }

// Weights 5, 6, 5 sum to 16 and the 8 rounds. Left 100, corner 110 and above 140 give 1868 >> 4 =
// 116. The old corner is read from above only, and both edges receive the result.
template <class T> void corner(T *above, T *left) {
    const T s = (T)((5 * left[0] + 6 * above[-1] + 5 * above[0] + 8) >> 4);
    above[-1] = left[-1] = s;
}

} // namespace

extern "C" {

// For example 22 is left + above + above-left (2 + 4 + 16), and 34 is left + below-left (2 + 32).
const uint8_t intra_mode_edge_needs[INTRA_MODES] = {6, 4, 2, 12, 22, 22, 22, 34, 12, 6, 6, 6, 22};
const uint8_t shape_to_partition[10]             = {0, 1, 2, 8, 9, 4, 5, 6, 7, kPartitionSplit};

// With both directions subsampled, 4x16 becomes 8x16 and 4x4 becomes 8x8. The size is found by its
// dimensions, so enum order does not matter.
BlockSize chroma_reference_block_size(BlockSize bsize, int32_t ss_x, int32_t ss_y) {
    int32_t w = Block_Width[bsize], h = Block_Height[bsize];
    if (ss_x && w == 4)
        w = 8;
    if (ss_y && h == 4)
        h = 8;
    for (int32_t b = 0; b < BLOCK_SIZES_ALL; ++b)
        if (Block_Width[b] == w && Block_Height[b] == h)
            return (BlockSize)b;
    return bsize; // every grown size exists; not reached
}

const uint8_t *top_right_order_table(int32_t partition, BlockSize bsize) {
    return g_order.bits[uses_vertical_split_order(partition, bsize) ? OrderTables::VERT_TOP_RIGHT
                                                                    : OrderTables::TOP_RIGHT][bsize];
}

const uint8_t *bottom_left_order_table(int32_t partition, BlockSize bsize) {
    return g_order.bits[uses_vertical_split_order(partition, bsize) ? OrderTables::VERT_BOTTOM_LEFT
                                                                    : OrderTables::BOTTOM_LEFT][bsize];
}

// Tests run from the transform block outwards: inside the block, then the superblock borders, and
// the order table last.
int32_t top_right_available(int32_t sb_size, BlockSize bsize, int32_t mi_row, int32_t mi_col, int32_t top_available,
                            int32_t right_available, int32_t partition, TxSize tx_size, int32_t row_off,
                            int32_t col_off, int32_t ss_x, int32_t ss_y) {
    if (!top_available || !right_available)
        return 0;
    // A 4-wide block subsampled horizontally would give 0 units, so the width is kept at 1 or
    // more.
    const int32_t plane_bw = (Num_4x4_Blocks_Wide[bsize] >> ss_x) > 1 ? Num_4x4_Blocks_Wide[bsize] >> ss_x : 1;
    const int32_t count    = Tx_Width[tx_size] >> 2;
    if (row_off > 0) {
        // Inside a 128-wide block the 64x64 quarters are coded one after another.
        if (Block_Width[bsize] > 64) {
            const int32_t half_w = 16 >> ss_x;
            // The last transform in the first row of the lower-left quarter looks into the
            // upper-right quarter, which is already coded.
            if (row_off == (16 >> ss_y) && col_off + count == half_w)
                return 1;
            return (col_off % half_w) + count < half_w;
        }
        return col_off + count < plane_bw;
    }
    if (col_off + count < plane_bw)
        return 1;
    const int32_t sb = sb_size >> 2, wl = Mi_Width_Log2[bsize], hl = Mi_Height_Log2[bsize];
    const int32_t blk_row = (mi_row & (sb - 1)) >> hl, blk_col = (mi_col & (sb - 1)) >> wl;
    if (blk_row == 0)
        return 1;
    if (((blk_col + 1) << wl) >= sb)
        return 0;
    // Rows are always 32 >> wl bits apart, even for a 64x64 superblock, which uses the table's
    // top-left part. A 16x16 block at row 1, column 2 reads bit (1 << 3) + 2 = 10.
    return order_bit(top_right_order_table(partition, bsize), (blk_row << (5 - wl)) + blk_col);
}

int32_t bottom_left_available(int32_t sb_size, BlockSize bsize, int32_t mi_row, int32_t mi_col,
                              int32_t bottom_available, int32_t left_available, int32_t partition, TxSize tx_size,
                              int32_t row_off, int32_t col_off, int32_t ss_x, int32_t ss_y) {
    if (!bottom_available || !left_available)
        return 0;
    const int32_t bh4 = Num_4x4_Blocks_High[bsize], count = Tx_Height[tx_size] >> 2;
    if (col_off > 0) {
        const int32_t half_w = 16 >> ss_x, half_h = 16 >> ss_y;
        // Below-left of an inner transform is normally later in the same block. The exception is a
        // block wider than 64, at the left side of a right-hand quarter.
        if (Block_Width[bsize] <= 64 || col_off % half_w)
            return 0;
        // The quarter to the left is complete, but the one below it is not. In luma a 16-high
        // transform at row_off 8 passes (12 < 16), while at 12 it fails.
        return (row_off % half_h) + count < ((bh4 >> ss_y) < half_h ? bh4 >> ss_y : half_h);
    }
    const int32_t plane_bh = (bh4 >> ss_y) > 1 ? bh4 >> ss_y : 1;
    if (row_off + count < plane_bh)
        return 1;
    const int32_t sb = sb_size >> 2, wl = Mi_Width_Log2[bsize], hl = Mi_Height_Log2[bsize];
    const int32_t blk_row = (mi_row & (sb - 1)) >> hl, blk_col = (mi_col & (sb - 1)) >> wl;
    // The superblock to the left is finished, the one below it is not. With 64x64 superblocks, a
    // 16x16 luma block in row 2 passes (8 + 4 < 16) and one in row 3 fails.
    if (blk_col == 0)
        return ((blk_row << hl) >> ss_y) + count + row_off < (sb >> ss_y);
    if (((blk_row + 1) << hl) >= sb)
        return 0;
    return order_bit(bottom_left_order_table(partition, bsize), (blk_row << (5 - wl)) + blk_col);
}

void smooth_edge_corner(uint8_t *above, uint8_t *left) { corner(above, left); }
void smooth_edge_corner_hbd(uint16_t *above, uint16_t *left) { corner(above, left); }

} // extern "C"
