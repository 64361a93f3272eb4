/*
 * The block intra predictor against the AV1 decoding process: superblocks
 * are cut into random partitions and decoded in the decoder's order, with
 * neighbour availability taken from the decoder's decoded-block flags, and
 * every transform block the library predicts must equal what the decoder
 * predicts from the same reconstruction. Also filter intra, chroma from luma
 * and the palette path.
 */
#include <stdint.h>
#include <string.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/av1_intra_reference.h"
#include "common/av1_tables.h"
#include "common/definitions.h"
#include "support/random_partition.h"
#include "gtest/gtest.h"
#include "prediction/intra_block.h"
#include "prediction/intra_prediction.h"
#include "common/md_types.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"

namespace {

// The values index kShapeOfPartition and the rows of Partition_Subsize, and are what
// random_partition returns, so the order cannot change alone.
enum { P_NONE, P_HORZ, P_VERT, P_SPLIT, P_HORZ_A, P_HORZ_B, P_VERT_A, P_VERT_B, P_HORZ_4, P_VERT_4 };
// Block-geometry shape of each AV1 partition.
const uint32_t kShapeOfPartition[10] = {0, 1, 2, 9, 5, 6, 7, 8, 3, 4};
// As a chroma mode this lies outside the directional range and marks chroma from luma. Luma uses
// 13 to 16 for inter modes, so the value has this meaning for uv_mode alone.
constexpr int  kUvCflPred = 13;

// n must be positive, since it is the divisor; the result lies in 0 to n - 1.
int rnd(int n) { return ryx_test_rand() % n; }

// A plane of the decoder's CurrFrame, and the library's picture (with
// garbage around and ahead of what is decoded, so that a read the decoder
// would not make shows up).
struct Frame {
    // Dimensions by plane, in samples. They also serve as the row step, as the planes have no
    // padding.
    int              w[3], h[3];
    std::vector<int> cur[3]; // the decoder's samples
    int             &at(int p, int y, int x) { return cur[p][y * w[p] + x]; }
};

constexpr int kPad = 16, kPadFar = 144;

// desc holds raw pointers into buf, so a copied picture would still point at the samples of the
// original, and resizing buf after init would leave desc dangling.
struct LibPicture {
    std::vector<uint16_t> buf[3];
    int                   stride[3];
    UdPictureBufferDesc   desc{};
    // Tells whether buf holds one sample per 16-bit element or bytes packed from its start; get
    // and set depend on it.
    bool                  hbd;

    // Reads the dimensions of f but not its samples. The whole storage, padding included, gets
    // random values below 1 << bd, so the library and f agree nowhere by design until set writes
    // the same sample to both.
    void init(const Frame &f, bool high, int bd) {
        hbd = high;
        for (int p = 0; p < 3; ++p) {
            // With the luma origin at 32, a row of w + 160 samples leaves 128 beyond the frame's
            // last column; chroma, with its origin at 16, has 144. The wide far side holds the
            // neighbour rows of twice the block size that are read near the frame's edge.
            stride[p] = kPad + f.w[p] + kPadFar;
            buf[p].resize((size_t)stride[p] * (kPad + f.h[p] + kPadFar));
            for (auto &v : buf[p]) v = (uint16_t)(ryx_test_rand() & ((1 << bd) - 1));
        }
        // The origin is given in luma samples. Its half, 16, is the chroma origin, which is the
        // offset get and set use for planes 1 and 2.
        desc.origin_x = 2 * kPad, desc.origin_y = 2 * kPad;
        desc.stride_y = (uint16_t)stride[0], desc.stride_cb = desc.stride_cr = (uint16_t)stride[1];
        if (high) {
            // The descriptor has byte pointers for both depths, so 16-bit planes are passed
            // through a cast; the strides still count samples, not bytes.
            desc.plane_y  = (uint8_t *)buf[0].data();
            desc.plane_cb = (uint8_t *)buf[1].data();
            desc.plane_cr = (uint8_t *)buf[2].data();
        } else {
            // 8-bit planes packed into the same storage, one byte per sample.
            for (int p = 0; p < 3; ++p) {
                uint8_t *b = (uint8_t *)buf[p].data();
                // Narrowing in place works because it runs forward: byte i is written after
                // element i, at bytes 2i and 2i + 1, was read. Byte 3, for instance, belongs to
                // element 1, which has been consumed by then. A backward loop would destroy unread
                // samples.
                for (size_t i = 0; i < buf[p].size(); ++i) b[i] = (uint8_t)buf[p][i];
            }
            desc.plane_y  = (uint8_t *)buf[0].data();
            desc.plane_cb = (uint8_t *)buf[1].data();
            desc.plane_cr = (uint8_t *)buf[2].data();
        }
    }
    // Plane sample (y, x), relative to the picture origin.
    int get(int p, int y, int x) const {
        // Luma starts 32 samples into the storage and chroma 16, so y and x may be negative within
        // that margin. Row -1 is how the row above the picture is fetched.
        const int      off = p ? kPad : 2 * kPad;
        const size_t   i   = (size_t)(y + off) * stride[p] + x + off;
        return hbd ? buf[p][i] : ((const uint8_t *)buf[p].data())[i];
    }
    // Uses the same position rule as get; an 8-bit picture keeps the low byte of v, so v should
    // already be clipped.
    void set(int p, int y, int x, int v) {
        const int    off = p ? kPad : 2 * kPad;
        const size_t i   = (size_t)(y + off) * stride[p] + x + off;
        if (hbd)
            buf[p][i] = (uint16_t)v;
        else
            ((uint8_t *)buf[p].data())[i] = (uint8_t)v;
    }
};

// Holds the block twice: mi is the record the library sees through the neighbour pointers, the
// other fields are what the decoder model uses. They differ on purpose for intra block copy, where
// the chroma modes disagree.
struct BlockInfo {
    MbModeInfo mi{};
    int        y_mode, uv_mode;
    // 1 for inter blocks and 0 otherwise. Intra block copy keeps 0 although is_inter is set, so
    // is_smooth still looks at its chroma mode.
    int        ref_frame0; // the decoder's RefFrames[][][0]
    int        is_inter; // predicted by motion compensation (intra block copy included)
    int        cfl_alpha[2] = {0, 0}; // CflAlphaU, CflAlphaV
};

// bd is the bit depth and hbd selects the 16-bit entry, which also runs at 8 bits; sb128 selects
// 128x128 superblocks over 64x64.
struct Config {
    int  bd;
    bool hbd;
    int  sb128;
    int  edge_filter;
};

// The decoder's state and process, and the library call per transform block.
class Decoder {
  public:
    // Sizes are in units of 4x4 luma samples. They should be even, as the chroma neighbour lookup
    // may move one unit right or down from an even position.
    Decoder(const Config &cfg, int mi_rows, int mi_cols) : cfg_(cfg), mi_rows_(mi_rows), mi_cols_(mi_cols) {
        // The decoder writes whole transform blocks, also where they pass the
        // picture's edge: the frames reach a superblock beyond it.
        for (int p = 0; p < 3; ++p) {
            f_.w[p] = (mi_cols * 4 + 128) >> (p ? 1 : 0), f_.h[p] = (mi_rows * 4 + 128) >> (p ? 1 : 0);
            f_.cur[p].assign((size_t)f_.w[p] * f_.h[p], 0);
        }
        lib_.init(f_, cfg.hbd, cfg.bd);
        // -1 marks a unit not decoded yet. It must not be used as an index, so lookups come after
        // an availability check.
        grid_.assign((size_t)mi_rows * mi_cols, -1);
        seq_.sb_block_size            = cfg.sb128 ? BLOCK_128X128 : BLOCK_64X64;
        seq_.enable_intra_edge_filter = (uint8_t)cfg.edge_filter;
    }

    // Counts predicted transform blocks over all planes, not coding blocks. The chroma-from-luma
    // ones are part of this count and are also counted on their own.
    int intra_blocks() const { return blocks_; }
    int cfl_blocks() const { return cfl_blocks_; }
    // Decodes the picture as random tiles; returns the first mismatch.
    std::string run() {
        const int sb4 = cfg_.sb128 ? 32 : 16;
        // Tile boundaries on superblock multiples.
        std::vector<int> cols{0}, rows{0};
        // Each superblock column past the first starts a new tile with a chance of one in three.
        // With 40 units and 64x64 superblocks the candidates are 16 and 32.
        for (int c = sb4; c < mi_cols_; c += sb4)
            if (rnd(3) == 0)
                cols.push_back(c);
        for (int r = sb4; r < mi_rows_; r += sb4)
            if (rnd(3) == 0)
                rows.push_back(r);
        // The picture's edge closes the last tile, even where it is no multiple of the superblock
        // size.
        cols.push_back(mi_cols_), rows.push_back(mi_rows_);
        for (size_t tr = 0; tr + 1 < rows.size(); ++tr)
            for (size_t tc = 0; tc + 1 < cols.size(); ++tc) {
                // The tile bounds have to be set before any block is decoded: is_inside and the
                // flag reset both read them.
                row_start_ = rows[tr], row_end_ = rows[tr + 1], col_start_ = cols[tc], col_end_ = cols[tc + 1];
                for (int r = row_start_; r < row_end_; r += sb4)
                    for (int c = col_start_; c < col_end_; c += sb4) {
                        // The flags describe one superblock and its border, so they are rebuilt
                        // before each superblock; stale ones would offer neighbours from the
                        // previous position.
                        clear_block_decoded_flags(r, c, sb4);
                        decode_partition(r, c, cfg_.sb128 ? BLOCK_128X128 : BLOCK_64X64);
                        if (!error_.empty())
                            return error_;
                    }
            }
        // Nothing written outside its transform block.
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < (mi_rows_ * 4) >> (p ? 1 : 0); ++y)
                for (int x = 0; x < (mi_cols_ * 4) >> (p ? 1 : 0); ++x)
                    if (lib_.get(p, y, x) != f_.at(p, y, x))
                        return "picture differs at plane " + std::to_string(p) + " (" + std::to_string(y) + ", " +
                               std::to_string(x) + ")";
        return "";
    }

  private:
    Config                 cfg_;
    int                    mi_rows_, mi_cols_;
    // Current tile in 4x4 units; the end values are exclusive.
    int                    row_start_ = 0, row_end_ = 0, col_start_ = 0, col_end_ = 0;
    Frame                  f_;
    LibPicture             lib_;
    SequenceHeader         seq_{};
    // Grows by one entry per block, which can move the entries. The grid therefore stores indices,
    // and pointers into the vector are held no longer than one library call.
    std::vector<BlockInfo> blocks_info_;
    std::vector<int>       grid_; // index into blocks_info_ per 4x4 unit
    int                    decoded_[3][34][34]; // BlockDecoded[plane][-1..32][-1..32]
    // First mismatch found. Once set, partitions and blocks that follow return at once and run
    // passes the text on.
    std::string            error_;
    int                    blocks_ = 0, cfl_blocks_ = 0;

    // Current block (the decoder's variables).
    int  mi_row_ = 0, mi_col_ = 0, mi_size_ = 0, has_chroma_ = 0, partition_ = 0;
    int  avail_u_ = 0, avail_l_ = 0, avail_u_chroma_ = 0, avail_l_chroma_ = 0;
    int  cur_ = 0;
    // Index 0 is luma and 1 is chroma. An angle delta counts steps of 3 degrees, and
    // filter_intra_mode_ has a meaning only while use_filter_intra_ is set.
    int  angle_delta_[2] = {0, 0}, use_filter_intra_ = 0, filter_intra_mode_ = 0, tx_size_ = 0;
    // Exclusive right and bottom ends of the last intra luma transform block that starts inside
    // the picture. Chroma from luma reads no luma at or beyond them.
    int  max_luma_w_ = 0, max_luma_h_ = 0;
    // Palette of the current block: colours by plane, maps of luma and chroma.
    int                   palette_size_[2] = {0, 0};
    // Entry 0 serves luma with colours 0 to 7; entry 1 serves both chroma planes with colours 8 to
    // 15 and 16 to 23. The map pointers refer to color_map_, so they last until it is resized.
    PalettePredictionInfo palette_[2]{};
    std::vector<uint8_t>  color_map_[2];

    // Shifts both indices by one so that row and column -1, the border above and left of the
    // superblock, can be stored.
    int &block_decoded(int p, int y, int x) { return decoded_[p][y + 1][x + 1]; }

    // Tests against the tile, not the picture, so a neighbour across a tile boundary counts as
    // missing.
    bool is_inside(int r, int c) const {
        return c >= col_start_ && c < col_end_ && r >= row_start_ && r < row_end_;
    }

    // Marks the row above and the column to the left as decoded as far as the tile reaches, and
    // the inside as not decoded. In the last 64x64 superblock of a tile sbw4 is 16, so luma x = 16
    // stays 0 and nothing is offered above right. The picture's top row is marked too; have_above
    // covers that case.
    void clear_block_decoded_flags(int r, int c, int sb4) {
        for (int p = 0; p < 3; ++p) {
            const int sub = p ? 1 : 0;
            const int sbw4 = (col_end_ - c) >> sub, sbh4 = (row_end_ - r) >> sub;
            for (int y = -1; y <= (sb4 >> sub); ++y)
                for (int x = -1; x <= (sb4 >> sub); ++x) {
                    if (y < 0 && x < sbw4)
                        block_decoded(p, y, x) = 1;
                    else if (x < 0 && y < sbh4)
                        block_decoded(p, y, x) = 1;
                    else
                        block_decoded(p, y, x) = 0;
                }
            // The unit below left belongs to the next superblock row, which is decoded later. The
            // loop above marks it whenever the tile continues downwards, so it has to be cleared
            // afterwards.
            block_decoded(p, sb4 >> sub, -1) = 0;
        }
    }

    int choose_partition(int bsize, bool has_rows, bool has_cols) {
        return random_partition::choose(bsize, has_rows, has_cols, [](int n) { return rnd(n); });
    }

    // Recursion over the partition tree. Parts that start outside the picture return at once,
    // which lets the split case call all four quarters without checks.
    void decode_partition(int r, int c, int bsize) {
        if (r >= mi_rows_ || c >= mi_cols_ || !error_.empty())
            return;
        // has_rows and has_cols tell whether the lower and right halves start inside the picture.
        // For a 64x64 block at row 0 half is 8, so a picture of 10 rows has the lower half and one
        // of 8 rows does not.
        const int  num4x4 = Num_4x4_Blocks_Wide[bsize], half = num4x4 >> 1, quarter = half >> 1;
        const bool has_rows = (r + half) < mi_rows_, has_cols = (c + half) < mi_cols_;
        const int  partition = choose_partition(bsize, has_rows, has_cols);
        // sub is the size the partition gives its plain parts; split is the quarter-size block,
        // needed for the two small parts of the A and B shapes.
        const int  sub = Partition_Subsize[partition][bsize], split = Partition_Subsize[P_SPLIT][bsize];
        // Kept for the shape given to the library. A nested call overwrites it, which does no harm
        // because a split decodes no block of its own after recursing.
        partition_ = partition;
        switch (partition) {
        case P_NONE: decode_block(r, c, sub); break;
        case P_HORZ:
            decode_block(r, c, sub);
            if (has_rows)
                decode_block(r + half, c, sub);
            break;
        case P_VERT:
            decode_block(r, c, sub);
            if (has_cols)
                decode_block(r, c + half, sub);
            break;
        case P_SPLIT:
            decode_partition(r, c, sub);
            decode_partition(r, c + half, sub);
            decode_partition(r + half, c, sub);
            decode_partition(r + half, c + half, sub);
            break;
        // The order of the parts in the A and B shapes is the decoding order. It decides which
        // neighbours are already marked as decoded, so the calls cannot be swapped.
        case P_HORZ_A:
            decode_block(r, c, split), decode_block(r, c + half, split), decode_block(r + half, c, sub);
            break;
        case P_HORZ_B:
            decode_block(r, c, sub), decode_block(r + half, c, split), decode_block(r + half, c + half, split);
            break;
        case P_VERT_A:
            decode_block(r, c, split), decode_block(r + half, c, split), decode_block(r, c + half, sub);
            break;
        case P_VERT_B:
            decode_block(r, c, sub), decode_block(r, c + half, split), decode_block(r + half, c + half, split);
            break;
        case P_HORZ_4:
            // The fourth strip may start below the picture although the third does not: with 16
            // units at row 0 and 12 rows, the strips start at 0, 4, 8 and 12, and the last is
            // skipped.
            for (int i = 0; i < 4; ++i)
                if (i < 3 || r + quarter * 3 < mi_rows_)
                    decode_block(r + quarter * i, c, sub);
            break;
        // P_VERT_4, the one value left, with the same check on columns.
        default:
            for (int i = 0; i < 4; ++i)
                if (i < 3 || c + quarter * 3 < mi_cols_)
                    decode_block(r, c + quarter * i, sub);
            break;
        }
    }

    // Draws the mode information of one block, stores it in both forms, enters it in the grid and
    // then processes its transform blocks. r and c must lie inside the picture and the current
    // tile.
    void decode_block(int r, int c, int sub_size) {
        if (!error_.empty())
            return;
        mi_row_ = r, mi_col_ = c, mi_size_ = sub_size;
        const int bw4 = Num_4x4_Blocks_Wide[sub_size], bh4 = Num_4x4_Blocks_High[sub_size];
        // In 4:2:0 a block 4 samples wide or high shares its chroma block with its partner, and
        // the one at the odd position carries it. Of two 4x8 blocks at columns 2 and 3, the one at
        // 3 has chroma.
        if (bh4 == 1 && (mi_row_ & 1) == 0)
            has_chroma_ = 0;
        else if (bw4 == 1 && (mi_col_ & 1) == 0)
            has_chroma_ = 0;
        else
            has_chroma_ = 1;
        avail_u_ = is_inside(r - 1, c), avail_l_ = is_inside(r, c - 1);
        avail_u_chroma_ = avail_u_, avail_l_chroma_ = avail_l_;
        // Such a shared chroma block starts one unit earlier than the luma block, so its neighbour
        // is two units away: a block 4 high at row 3 has chroma for rows 2 and 3, and the row
        // above it is 1.
        if (has_chroma_) {
            if (bh4 == 1)
                avail_u_chroma_ = is_inside(r - 2, c);
            if (bw4 == 1)
                avail_l_chroma_ = is_inside(r, c - 2);
        } else {
            avail_u_chroma_ = avail_l_chroma_ = 0;
        }
        // Mode information.
        BlockInfo b;
        // About one block in eight is inter. It is not predicted here but supplies neighbours with
        // other modes and with arbitrary samples.
        b.is_inter   = rnd(8) == 0;
        b.ref_frame0 = b.is_inter ? 1 : 0;
        b.y_mode     = b.is_inter ? 13 + rnd(4) : rnd(INTRA_MODES);
        // The smooth chroma mode of inter blocks is a trap: a neighbour with a reference frame
        // above 0 must not count as smooth, whatever this field says.
        b.uv_mode    = b.is_inter ? SMOOTH_PRED : rnd(INTRA_MODES);
        // Intra block copy: DC modes for the decoder, whatever the record's
        // stale chroma mode says.
        const bool intrabc = !b.is_inter && rnd(16) == 0;
        if (intrabc)
            b.is_inter = 1, b.y_mode = DC_PRED, b.uv_mode = DC_PRED;
        // Chroma from luma where AV1 allows it.
        if (!b.is_inter && std::max(Block_Width[sub_size], Block_Height[sub_size]) <= 32 && rnd(4) == 0)
            b.uv_mode = kUvCflPred, b.cfl_alpha[0] = rnd(33) - 16, b.cfl_alpha[1] = rnd(33) - 16;
        // Palettes (DC modes only) on blocks of 8x8 up to 64x64.
        palette_size_[0] = palette_size_[1] = 0;
        // The first comparison follows the order of the enum, where AV1 puts the 4:1 sizes after
        // the square and 2:1 ones, so 4x16 and 16x4 pass as well.
        const bool palette_allowed = !b.is_inter && sub_size >= BLOCK_8X8 && Block_Width[sub_size] <= 64 &&
                                     Block_Height[sub_size] <= 64;
        for (int t = 0; t < 2 && palette_allowed; ++t)
            if (rnd(6) == 0 && (t == 0 || has_chroma_)) {
                // Gives 2 to 8 colours. The map below holds indices under this size, so palette
                // entries past it stay unused.
                palette_size_[t] = 2 + rnd(7);
                if (t == 0)
                    b.y_mode = DC_PRED;
                else
                    b.uv_mode = DC_PRED;
                for (int k = 0; k < 24; ++k) palette_[t].colors[k] = (uint16_t)rnd(1 << cfg_.bd);
                // The lower limit of 4 matters for 4x16 and 16x4 blocks, whose halved side would
                // be 2 while the chroma block is 4 samples there.
                const int bw = t ? std::max(4, Block_Width[sub_size] >> 1) : Block_Width[sub_size];
                const int bh = t ? std::max(4, Block_Height[sub_size] >> 1) : Block_Height[sub_size];
                color_map_[t].resize((size_t)bw * bh);
                for (auto &m : color_map_[t]) m = (uint8_t)rnd(palette_size_[t]);
                // Taken after the resize, which may have moved the buffer.
                palette_[t].color_map = color_map_[t].data();
            }
        const bool dir_y = b.y_mode >= V_PRED && b.y_mode <= D67_PRED;
        const bool dir_uv = b.uv_mode >= V_PRED && b.uv_mode <= D67_PRED;
        // A delta of -3 to 3 for directional modes; smaller blocks carry none in AV1, so it stays
        // 0 there. The comparison uses enum order as for palettes.
        angle_delta_[0] = dir_y && sub_size >= BLOCK_8X8 ? rnd(7) - 3 : 0;
        angle_delta_[1] = dir_uv && sub_size >= BLOCK_8X8 ? rnd(7) - 3 : 0;
        // Filter intra needs a luma DC block without palette whose longer side is at most 32; half
        // of those that qualify use it.
        use_filter_intra_ = !b.is_inter && b.y_mode == DC_PRED && !palette_size_[0] &&
                            (Block_Width[sub_size] > Block_Height[sub_size] ? Block_Width[sub_size]
                                                                              : Block_Height[sub_size]) <= 32 &&
                            rnd(2);
        filter_intra_mode_ = rnd(5);
        tx_size_           = Max_Tx_Size_Rect[sub_size];
        // Starts from the largest transform of the block and splits it d times, where d = 0 keeps
        // it whole and the table gives the highest depth.
        for (int d = rnd(Max_Tx_Depth[sub_size] + 1); d > 0; --d) tx_size_ = Split_Tx_Size[tx_size_];
        b.mi.block_mi.pred_mode    = (uint32_t)b.y_mode;
        // For intra block copy the library's record says smooth while the decoder model says DC. A
        // library that ignored the flag set below would choose another edge filter for the
        // neighbours.
        b.mi.block_mi.uv_mode      = (uint32_t)(intrabc ? SMOOTH_PRED : b.uv_mode);
        b.mi.block_mi.ref_frame[0] = (int8_t)b.ref_frame0;
        b.mi.block_mi.ref_frame[1] = -1;
        b.mi.bsize                 = (uint32_t)sub_size;
        if (intrabc)
            b.mi.block_mi.flags |= MI_FLAG_USE_INTRABC;
        // The record has to be stored before residual runs, because transform_block reads the
        // block through cur_ and later blocks find it through the grid.
        blocks_info_.push_back(b);
        cur_ = (int)blocks_info_.size() - 1;
        // A block may extend past the picture while the grid does not, so units outside are left
        // out; without the check columns would wrap into the next row.
        for (int y = 0; y < bh4; ++y)
            for (int x = 0; x < bw4; ++x)
                if (r + y < mi_rows_ && c + x < mi_cols_)
                    grid_[(size_t)(r + y) * mi_cols_ + c + x] = cur_;
        residual();
    }

    // Walks the block in 64x64 chunks with the planes inside each chunk, which is AV1's order. A
    // 128x128 block gives four rounds of 64x64 luma followed by 32x32 of each chroma plane, so
    // luma of a later chunk is not decoded before chroma of an earlier one.
    void residual() {
        const int sb_mask = cfg_.sb128 ? 31 : 15;
        // The shift yields 0 for sides under 64, so the count is raised to 1; a 128x32 area would
        // otherwise vanish.
        const int width_chunks = std::max(1, Block_Width[mi_size_] >> 6);
        const int height_chunks = std::max(1, Block_Height[mi_size_] >> 6);
        const int mi_size_chunk = (width_chunks > 1 || height_chunks > 1) ? BLOCK_64X64 : mi_size_;
        for (int chunk_y = 0; chunk_y < height_chunks; ++chunk_y)
            for (int chunk_x = 0; chunk_x < width_chunks; ++chunk_x) {
                (void)sb_mask;
                // A block without chroma runs the luma plane alone. Luma comes first because
                // chroma from luma reads its reconstruction.
                for (int plane = 0; plane < 1 + has_chroma_ * 2; ++plane) {
                    const int tx_sz   = get_tx_size(plane);
                    const int step_x  = Tx_Width[tx_sz] >> 2, step_y = Tx_Height[tx_sz] >> 2;
                    const int sub     = plane ? 1 : 0;
                    const int plane_sz = Subsampled_Size[mi_size_chunk][sub][sub];
                    const int n4w = Num_4x4_Blocks_Wide[plane_sz], n4h = Num_4x4_Blocks_High[plane_sz];
                    // Halving before the multiplication rounds an odd chroma position down to the
                    // shared 8x8 area: mi_col 3 gives chroma x = 4, which is luma 8 and not 12.
                    const int base_x = (mi_col_ >> sub) * 4, base_y = (mi_row_ >> sub) * 4;
                    for (int y = 0; y < n4h; y += step_y)
                        for (int x = 0; x < n4w; x += step_x)
                            transform_block(plane, base_x, base_y, tx_sz, x + ((chunk_x << 4) >> sub),
                                            y + ((chunk_y << 4) >> sub));
                }
            }
    }

    // Luma uses the drawn size; chroma takes the largest transform of its subsampled block, with
    // sides of 64 reduced to 32. A 128x128 block has 64x64 chroma and uses TX_32X32, while 16x64
    // becomes 16x32.
    int get_tx_size(int plane) const {
        if (plane == 0)
            return tx_size_;
        const int uv_tx = Max_Tx_Size_Rect[Subsampled_Size[mi_size_][1][1]];
        if (Tx_Width[uv_tx] == 64 || Tx_Height[uv_tx] == 64) {
            if (Tx_Width[uv_tx] == 16)
                return TX_16X32;
            if (Tx_Height[uv_tx] == 16)
                return TX_32X16;
            return TX_32X32;
        }
        return uv_tx;
    }

    // For chroma a neighbour with a reference frame never counts as smooth. Luma needs no such
    // test, as the inter luma modes drawn here start at 13 and match none of the three. The unit
    // must have been decoded, since its grid entry is used as an index.
    bool is_smooth(int row, int col, int plane) const {
        const BlockInfo &b = blocks_info_[grid_[(size_t)row * mi_cols_ + col]];
        int              mode;
        if (plane == 0) {
            mode = b.y_mode;
        } else {
            if (b.ref_frame0 > 0)
                return false;
            mode = b.uv_mode;
        }
        return mode == SMOOTH_PRED || mode == SMOOTH_V_PRED || mode == SMOOTH_H_PRED;
    }

    // The neighbour positions get_filter_type reads.
    void filter_neighbours(int plane, int *ar, int *ac, int *lr, int *lc) const {
        *ar = mi_row_ - 1, *ac = mi_col_, *lr = mi_row_, *lc = mi_col_ - 1;
        // Chroma looks at the odd unit of the neighbouring 8x8 area, wherever in its own area the
        // block starts. Blocks at (4, 6) and (5, 7) both read above at (3, 7) and left at (5, 5).
        if (plane > 0) {
            if (!(mi_col_ & 1))
                ++*ac;
            if (mi_row_ & 1)
                --*ar;
            if (mi_col_ & 1)
                --*lc;
            if (!(mi_row_ & 1))
                ++*lr;
        }
    }

    // True if either available neighbour uses a smooth mode; the directional process takes it to
    // choose its edge filter. The availability test stands first so that is_smooth is not called
    // for units outside the tile.
    int get_filter_type(int plane) const {
        int ar, ac, lr, lc;
        filter_neighbours(plane, &ar, &ac, &lr, &lc);
        const bool above = (plane == 0 ? avail_u_ : avail_u_chroma_) && is_smooth(ar, ac, plane);
        const bool left  = (plane == 0 ? avail_l_ : avail_l_chroma_) && is_smooth(lr, lc, plane);
        return above || left;
    }

    // Predicts one transform block with the model and with the library, compares them, then writes
    // the same reconstruction to both pictures and marks the area decoded. x and y are offsets
    // inside the block in units of 4 samples of the plane; base_x and base_y are sample positions
    // in it.
    void transform_block(int plane, int base_x, int base_y, int tx_sz, int x, int y) {
        const int start_x = base_x + 4 * x, start_y = base_y + 4 * y;
        const int sub = plane ? 1 : 0;
        // Back to luma 4x4 units: chroma start_x 20 is luma 40, so column 10.
        const int row = (start_y << sub) >> 2, col = (start_x << sub) >> 2;
        const int sb_mask = cfg_.sb128 ? 31 : 15;
        const int sub_mi_row = row & sb_mask, sub_mi_col = col & sb_mask;
        const int step_x = Tx_Width[tx_sz] >> 2, step_y = Tx_Height[tx_sz] >> 2;
        const int max_x = (mi_cols_ * 4) >> sub, max_y = (mi_rows_ * 4) >> sub;
        // Blocks that start outside the picture are not coded. They return before the flags are
        // set, so their area stays unavailable to later blocks.
        if (start_x >= max_x || start_y >= max_y)
            return;
        const BlockInfo &b = blocks_info_[cur_];
        const int        w = Tx_Width[tx_sz], h = Tx_Height[tx_sz];
        if (b.is_inter) {
            // Already reconstructed by inter prediction: any samples.
            for (int i = 0; i < h; ++i)
                for (int j = 0; j < w; ++j) {
                    const int v = ryx_test_rand() & ((1 << cfg_.bd) - 1);
                    f_.at(plane, start_y + i, start_x + j) = v, lib_.set(plane, start_y + i, start_x + j, v);
                }
        } else {
            // Chroma from luma starts from a DC prediction, to which the scaled luma is added
            // further down.
            const bool is_cfl = plane > 0 && b.uv_mode == kUvCflPred;
            const int  mode   = plane == 0 ? b.y_mode : is_cfl ? DC_PRED : b.uv_mode;
            // Inside the block an earlier transform block supplies the edge, so the block's own
            // availability matters only in its first column and row.
            const int have_left  = (plane == 0 ? avail_l_ : avail_l_chroma_) || x > 0;
            const int have_above = (plane == 0 ? avail_u_ : avail_u_chroma_) || y > 0;
            // Looks up the unit just past the block's upper right corner: an 8x8 luma block at
            // unit (4, 4) of the superblock reads the flag at (3, 6). The line below does the same
            // at the lower left corner.
            const int have_above_right = block_decoded(plane, (sub_mi_row >> sub) - 1, (sub_mi_col >> sub) + step_x);
            const int have_below_left  = block_decoded(plane, (sub_mi_row >> sub) + step_y, (sub_mi_col >> sub) - 1);
            const int        t = plane ? 1 : 0;
            std::vector<int> want((size_t)w * h);
            if (palette_size_[t]) {
                // The palette prediction process.
                const int bw = plane ? std::max(4, Block_Width[mi_size_] >> 1) : Block_Width[mi_size_];
                for (int i = 0; i < h; ++i)
                    for (int j = 0; j < w; ++j)
                        want[i * w + j] = palette_[t].colors[plane * 8 + color_map_[t][(y * 4 + i) * bw + x * 4 + j]];
            } else {
                want = predict_intra(plane, start_x, start_y, have_left, have_above, have_above_right,
                                     have_below_left, mode, w, h);
            }
            // Has to run before the reconstruction is written, since the library predicts in place
            // from the neighbours in its own picture.
            std::vector<int> got = library_predict(plane, start_x, start_y, x, y, tx_sz, mode);
            if (is_cfl) {
                // Both sides get their luma term here, each from its own picture and with its own
                // arithmetic, so the comparison covers the DC prediction and the chroma-from-luma
                // step together.
                predict_chroma_from_luma(want, start_x, start_y, w, h, b.cfl_alpha[plane - 1]);
                library_cfl(got, start_x, start_y, tx_sz, b.cfl_alpha[plane - 1]);
                ++cfl_blocks_;
            }
            for (int i = 0; i < h && error_.empty(); ++i)
                for (int j = 0; j < w; ++j)
                    if (got[i * w + j] != want[i * w + j]) { // past the picture's edge too
                        std::ostringstream s;
                        s << "plane " << plane << " block " << (int)Block_Width[mi_size_] << "x" << (int)Block_Height[mi_size_]
                          << " at mi (" << mi_row_ << ", " << mi_col_ << ") partition " << partition_ << " tx "
                          << w << "x" << h << " at (" << start_x << ", " << start_y << ") mode " << mode
                          << " delta " << angle_delta_[plane ? 1 : 0] << " filter intra "
                          << (plane == 0 && use_filter_intra_ ? filter_intra_mode_ : -1) << " have L/A/AR/BL "
                          << have_left << have_above << have_above_right << have_below_left << ": sample (" << i
                          << ", " << j << ") " << got[i * w + j] << " != " << want[i * w + j];
                        error_ = s.str();
                        // Leaves the inner loop; the outer one ends because error_ is no longer
                        // empty.
                        break;
                    }
            // Reconstruction: the prediction plus a residual, in both pictures.
            for (int i = 0; i < h; ++i)
                for (int j = 0; j < w; ++j) {
                    // Mostly a small residual of -32 to 32, and one time in eight a value from the
                    // full range, so later edges have both smooth and abrupt content.
                    const int noise = rnd(8) == 0 ? rnd(1 << cfg_.bd) : rnd(65) - 32;
                    // One sample in eight drops the prediction and takes the noise alone. The base
                    // is want, not got, so both pictures stay identical; the clip keeps the sum
                    // within the bit depth.
                    const int v = av1ref::clip1(rnd(8) == 0 ? noise : want[i * w + j] + noise, cfg_.bd);
                    f_.at(plane, start_y + i, start_x + j) = v, lib_.set(plane, start_y + i, start_x + j, v);
                }
            ++blocks_;
        }
        // Blocks come in raster order, so after the last one inside the picture these hold the
        // bottom right end of the block's visible luma.
        if (plane == 0 && !b.is_inter)
            max_luma_w_ = start_x + step_x * 4, max_luma_h_ = start_y + step_y * 4;
        // The flags are set after the prediction, as a block must not see itself as a decoded
        // neighbour.
        for (int i = 0; i < step_y; ++i)
            for (int j = 0; j < step_x; ++j) block_decoded(plane, (sub_mi_row >> sub) + i, (sub_mi_col >> sub) + j) = 1;
    }

    // The AV1 chroma-from-luma process, on the DC prediction in pred.
    void predict_chroma_from_luma(std::vector<int> &pred, int start_x, int start_y, int w, int h, int alpha) {
        std::vector<int> l((size_t)w * h);
        int              avg = 0;
        for (int i = 0; i < h; ++i) {
            // The limit keeps a 2x2 luma group inside what is decoded: with max_luma_h_ = 16,
            // chroma row 8 asks for luma row 16 and gets 14, so rows 14 and 15 are repeated.
            // Columns work alike.
            const int ly = std::min((start_y + i) << 1, max_luma_h_ - 2);
            for (int j = 0; j < w; ++j) {
                const int lx = std::min((start_x + j) << 1, max_luma_w_ - 2);
                const int t  = f_.at(0, ly, lx) + f_.at(0, ly, lx + 1) + f_.at(0, ly + 1, lx) + f_.at(0, ly + 1, lx + 1);
                // Doubling the sum of four gives the mean luma in eighths: four samples of 100
                // make 400, stored as 800.
                l[i * w + j] = t << 1, avg += t << 1;
            }
        }
        // The number of samples is a power of two, so the rounded average is a shift by the sum of
        // both logarithms.
        avg = av1ref::round2(avg, av1ref::log2i(w) + av1ref::log2i(h));
        for (int k = 0; k < w * h; ++k) {
            // alpha and luma are both in eighths, so the product is in 64ths and is shifted by 6.
            // Negative values are rounded by magnitude, which keeps the result symmetric around
            // zero.
            const int v = alpha * (l[k] - avg);
            pred[k]     = av1ref::clip1(pred[k] + (v < 0 ? -av1ref::round2(-v, 6) : av1ref::round2(v, 6)), cfg_.bd);
        }
    }

    // The library's kernels as its callers use them: the reconstructed luma of
    // the transform block's area, its last column and row repeated beyond
    // what is reconstructed, then the DC prediction in got.
    void library_cfl(std::vector<int> &got, int start_x, int start_y, int tx_sz, int alpha) {
        const int             w = Tx_Width[tx_sz], h = Tx_Height[tx_sz];
        std::vector<uint16_t> luma((size_t)4 * w * h);
        for (int i = 0; i < 2 * h; ++i)
            for (int j = 0; j < 2 * w; ++j) {
                // The limit depends on the parity of i: with max_luma_h_ = 16, even rows stop at
                // 14 and odd rows at 15. The last pair of rows is repeated as a pair, which gives
                // the same 2x2 groups as the process; the columns follow the same rule.
                const int ly = std::min(2 * start_y + i, max_luma_h_ - 1 - ((i & 1) ^ 1));
                const int lx = std::min(2 * start_x + j, max_luma_w_ - 1 - ((j & 1) ^ 1));
                luma[(size_t)i * 2 * w + j] = (uint16_t)lib_.get(0, ly, lx);
            }
        // Room for the largest chroma-from-luma block. The values fit 16 bits even at 12-bit
        // depth: 4 * 4095 * 2 = 32760.
        int16_t buf[32 * 32];
        if (cfg_.hbd) {
            ryx_cfl_luma_subsampling_420_hbd(luma.data(), 2 * w, buf, 2 * w, 2 * h);
        } else {
            std::vector<uint8_t> l8(luma.begin(), luma.end());
            ryx_cfl_luma_subsampling_420_lbd(l8.data(), 2 * w, buf, 2 * w, 2 * h);
        }
                // Works in place on the subsampled luma, so it belongs between the subsampling and
                // the prediction, which expects values with the average removed.
                ryx_cfl_get_subtract_average_fn((TxSize)tx_sz)(buf);
        std::vector<uint16_t> dc(got.begin(), got.end()), out((size_t)w * h);
        if (cfg_.hbd) {
            ryx_cfl_predict_hbd(buf, dc.data(), w, out.data(), w, alpha, cfg_.bd, w, h);
        } else {
            std::vector<uint8_t> dc8(dc.begin(), dc.end()), out8((size_t)w * h);
            ryx_cfl_predict_lbd(buf, dc8.data(), w, out8.data(), w, alpha, 8, w, h);
            out.assign(out8.begin(), out8.end());
        }
        got.assign(out.begin(), out.end());
    }

    // The AV1 intra prediction process.
    std::vector<int> predict_intra(int plane, int x, int y, int have_left, int have_above, int have_above_right,
                                   int have_below_left, int mode, int w, int h) {
        // The edges are built first, with substitutes for missing samples, and the mode then picks
        // the process. max_x and max_y are the last sample positions inside the picture for this
        // plane.
        const int    bd = cfg_.bd, sub = plane ? 1 : 0;
        const int    max_x = ((mi_cols_ * 4) >> sub) - 1, max_y = ((mi_rows_ * 4) >> sub) - 1;
        av1ref::Edge above, left;
        // Both edges get w + h samples, the furthest a directional mode can look. With one side
        // missing, its edge repeats the nearest sample of the other; with both missing at 8 bits,
        // above is 127 and left is 129.
        for (int i = 0; i < w + h; ++i) {
            if (!have_above && have_left)
                above[i] = f_.at(plane, y, x - 1);
            else if (!have_above && !have_left)
                above[i] = (1 << (bd - 1)) - 1;
            else {
                // Past this column the last sample is repeated. For x = 8 and w = 8 the limit is
                // 15 without an above right neighbour and 23 with one, and lower if the picture
                // ends earlier.
                const int above_limit = std::min(max_x, x + (have_above_right ? 2 * w : w) - 1);
                above[i]              = f_.at(plane, y - 1, std::min(above_limit, x + i));
            }
            if (!have_left && have_above)
                left[i] = f_.at(plane, y - 1, x);
            else if (!have_left && !have_above)
                left[i] = (1 << (bd - 1)) + 1;
            else {
                const int left_limit = std::min(max_y, y + (have_below_left ? 2 * h : h) - 1);
                left[i]              = f_.at(plane, std::min(left_limit, y + i), x - 1);
            }
        }
        // The corner is the real sample if both sides exist, else the first sample of the one side
        // present, else mid-range, 128 at 8 bits.
        if (have_above && have_left)
            above[-1] = f_.at(plane, y - 1, x - 1);
        else if (have_above)
            above[-1] = f_.at(plane, y - 1, x);
        else if (have_left)
            above[-1] = f_.at(plane, y, x - 1);
        else
            above[-1] = 1 << (bd - 1);
        left[-1] = above[-1];
        // Filter intra has to be tested before the mode, because such blocks carry DC_PRED and
        // would otherwise take the plain DC branch.
        if (plane == 0 && use_filter_intra_)
            return av1ref::recursive(above, left, filter_intra_mode_, w, h, bd);
        if (mode >= V_PRED && mode <= D67_PRED) {
            // Each delta step is 3 degrees: V_PRED at 90 with a delta of -3 gives 81.
            const int p_angle = Mode_To_Angle[mode] + angle_delta_[plane ? 1 : 0] * 3;
            // The two minima are the width and height left inside the picture: at x = 24 with w =
            // 16 and a plane 32 wide, 8 columns remain.
            return av1ref::directional_process(above, left, have_above, have_left, p_angle, w, h,
                                               std::min(w, max_x - x + 1), std::min(h, max_y - y + 1),
                                               cfg_.edge_filter, get_filter_type(plane), bd);
        }
        if (mode == SMOOTH_PRED || mode == SMOOTH_V_PRED || mode == SMOOTH_H_PRED)
            return av1ref::smooth(mode, above, left, w, h);
        if (mode == DC_PRED)
            return av1ref::dc(above, left, have_left, have_above, w, h, bd);
        // The mode left over once the others have been handled.
        return av1ref::paeth(above, left, w, h);
    }

    // The unit must be decoded, and the pointer holds until the next block is added to
    // blocks_info_.
    MbModeInfo *mi_at(int r, int c) { return &blocks_info_[grid_[(size_t)r * mi_cols_ + c]].mi; }

    // The library's prediction of the transform block, read back from its picture.
    std::vector<int> library_predict(int plane, int start_x, int start_y, int x, int y, int tx_sz, int mode) {
        const int   bw4 = Num_4x4_Blocks_Wide[mi_size_], bh4 = Num_4x4_Blocks_High[mi_size_];
        MacroBlockD xd{};
        // Distances are in eighths of a luma sample, 32 per 4x4 unit. The right and bottom ones
        // turn negative for a block passing the edge: 16 units wide at column 0 of 10 gives -192,
        // or 24 samples outside.
        xd.mb_to_left_edge   = -(mi_col_ * 4 * 8);
        xd.mb_to_top_edge    = -(mi_row_ * 4 * 8);
        xd.mb_to_right_edge  = (mi_cols_ - bw4 - mi_col_) * 4 * 8;
        xd.mb_to_bottom_edge = (mi_rows_ - bh4 - mi_row_) * 4 * 8;
        xd.tile.mi_row_start = row_start_, xd.tile.mi_row_end = row_end_;
        xd.tile.mi_col_start = col_start_, xd.tile.mi_col_end = col_end_;
        xd.up_available = (uint8_t)avail_u_, xd.left_available = (uint8_t)avail_l_;
        xd.chroma_up_available = (uint8_t)avail_u_chroma_, xd.chroma_left_available = (uint8_t)avail_l_chroma_;
        // Null for a missing neighbour. The check also keeps mi_at away from positions outside the
        // tile, where the grid may hold -1 or have no entry.
        xd.above_mbmi = avail_u_ ? mi_at(mi_row_ - 1, mi_col_) : nullptr;
        xd.left_mbmi  = avail_l_ ? mi_at(mi_row_, mi_col_ - 1) : nullptr;
        int ar, ac, lr, lc;
        filter_neighbours(1, &ar, &ac, &lr, &lc);
        xd.chroma_above_mbmi = avail_u_chroma_ ? mi_at(ar, ac) : nullptr;
        xd.chroma_left_mbmi  = avail_l_chroma_ ? mi_at(lr, lc) : nullptr;
        BlockGeometry geom{};
        geom.shape = kShapeOfPartition[partition_];

        const int w = Tx_Width[tx_sz], h = Tx_Height[tx_sz];
        // Neighbour rows as the callers hand them over: the corner, then the samples.
        std::vector<uint16_t> top(2 * w + 1), left(2 * h + 1);
        // Twice the block size is handed over whether or not it is decoded. What is not decoded
        // holds the random fill, so a library that used it without checking availability would
        // differ from the model.
        top[0] = left[0] = (uint16_t)lib_.get(plane, start_y - 1, start_x - 1);
        for (int i = 0; i < 2 * w; ++i) top[1 + i] = (uint16_t)lib_.get(plane, start_y - 1, start_x + i);
        for (int i = 0; i < 2 * h; ++i) left[1 + i] = (uint16_t)lib_.get(plane, start_y + i, start_x - 1);
        const int sub = plane ? 1 : 0;
        const int bw = plane ? std::max(4, Block_Width[mi_size_] >> 1) : Block_Width[mi_size_];
        const int bh = plane ? std::max(4, Block_Height[mi_size_] >> 1) : Block_Height[mi_size_];
        // Filter intra applies to luma, so chroma blocks of the same coding block get the value
        // for none.
        const int fi = plane == 0 && use_filter_intra_ ? filter_intra_mode_ : FILTER_INTRA_MODE_NONE;
        // These four are luma positions of the coding block and the transform block, even for
        // chroma, while start_x and start_y go in as positions in the plane.
        const uint32_t blk_x = (uint32_t)mi_col_ * 4, blk_y = (uint32_t)mi_row_ * 4;
        const uint32_t txb_x = (uint32_t)(start_x << sub), txb_y = (uint32_t)(start_y << sub);
        if (cfg_.hbd) {
            ryx_aom_intra_prediction_hbd(cfg_.bd, 0, &geom, &xd, bw, bh, (TxSize)tx_sz, (PredictionMode)mode,
                                         angle_delta_[plane ? 1 : 0], palette_size_[plane ? 1 : 0] > 0,
                                         &palette_[plane ? 1 : 0], fi, top.data(), left.data(),
                                         &lib_.desc, x, y, plane, (BlockSize)mi_size_, txb_x, txb_y, blk_x, blk_y,
                                         (uint32_t)start_x, (uint32_t)start_y, &seq_);
        } else {
            std::vector<uint8_t> top8(top.begin(), top.end()), left8(left.begin(), left.end());
            ryx_aom_intra_prediction_lbd(0, &geom, &xd, bw, bh, (TxSize)tx_sz, (PredictionMode)mode,
                                         angle_delta_[plane ? 1 : 0], palette_size_[plane ? 1 : 0] > 0,
                                         &palette_[plane ? 1 : 0], fi, top8.data(), left8.data(),
                                         &lib_.desc, x, y, plane, (BlockSize)mi_size_, txb_x, txb_y, blk_x, blk_y,
                                         (uint32_t)start_x, (uint32_t)start_y, &seq_);
        }
        // The library writes into its picture, so the result is collected from there before the
        // reconstruction replaces it.
        std::vector<int> got((size_t)w * h);
        for (int i = 0; i < h; ++i)
            for (int j = 0; j < w; ++j) got[i * w + j] = lib_.get(plane, start_y + i, start_x + j);
        return got;
    }
};

class IntraBlockTest : public ::testing::Test {
  protected:
    // GoogleTest runs this once before the first test of the suite, so the tests below share the
    // one setup.
    static void SetUpTestSuite() { setup_intra_c_only(); }
};

TEST_F(IntraBlockTest, RandomPartitionsMatchAv1DecodingProcess) {
    // The fields are bit depth, 16-bit storage, 128x128 superblocks and edge filter. The fourth
    // entry runs 8-bit content through the 16-bit entry.
    const Config configs[] = {
        {8, false, 0, 1}, {8, false, 1, 1}, {8, false, 0, 0}, {8, true, 0, 1},
        {10, true, 0, 1}, {10, true, 1, 1}, {10, true, 1, 0}, {12, true, 0, 1},
    };
    // Seeded once for the whole test: each picture depends on all draws before it, so a new call
    // to rnd anywhere changes the later pictures.
    ryx_test_srand(2301);
    for (const Config &cfg : configs) {
        int intra = 0, cfl = 0;
        // The first two pictures have at most 8 units, 32 samples, on a side, so nearly all blocks
        // touch an edge; the others reach 320 samples.
        for (int pic = 0; pic < 6; ++pic) {
            // Even mode-info sizes, from a single 8x8 up to several superblocks.
            const int mi_rows = 2 * (1 + rnd(pic < 2 ? 4 : 40)), mi_cols = 2 * (1 + rnd(pic < 2 ? 4 : 40));
            Decoder   dec(cfg, mi_rows, mi_cols);
            const std::string err = dec.run();
            ASSERT_EQ(err, "") << "bd " << cfg.bd << (cfg.hbd ? " 16-bit" : " 8-bit") << " sb "
                               << (cfg.sb128 ? 128 : 64) << " edge filter " << cfg.edge_filter << " picture "
                               << mi_cols * 4 << "x" << mi_rows * 4;
            intra += dec.intra_blocks(), cfl += dec.cfl_blocks();
        }
        // Guards against a run that passes because the random choices produced nothing to compare.
        EXPECT_TRUE(intra > 0 && cfl > 0) << "the pictures hold intra and chroma-from-luma blocks";
    }
}

// The Part's corner cases of one 8x8 luma block, through the entry: at the
// picture's top-left corner (no neighbours), and with only a left or only an
// above neighbour; 16-bit at bit depth 10 uses 511, 513, 512.
TEST_F(IntraBlockTest, MissingNeighboursTakeTheFixedValues) {
    // Positions in 4x4 units decide the neighbours: 2 in mi_row gives an above one, 2 in mi_col a
    // left one. The last case averages both edges: (400 + 560 + 8) / 16 = 968 / 16, which is 60 in
    // integers.
    struct Case {
        int mi_row, mi_col, mode, bd, hbd;
        int want_first; // sample (0, 0); every sample is the same here
    };
    // Neighbour samples in the picture: 50 above, 70 left, 60 at the corner.
    const Case cases[] = {
        {0, 0, DC_PRED, 8, 0, 128},     {0, 0, V_PRED, 8, 0, 127},  {0, 0, H_PRED, 8, 0, 129},
        {0, 0, DC_PRED, 10, 1, 512},    {0, 0, V_PRED, 10, 1, 511}, {0, 0, H_PRED, 10, 1, 513},
        {0, 0, DC_PRED, 8, 1, 128},     {0, 2, V_PRED, 8, 0, 70},   {0, 2, DC_PRED, 8, 0, 70},
        {2, 0, H_PRED, 8, 0, 50},       {2, 0, DC_PRED, 10, 1, 50}, {0, 2, D45_PRED, 8, 0, 70},
        {2, 2, DC_PRED, 8, 0, (8 * 50 + 8 * 70 + 8) / 16},
    };
    for (const Case &c : cases) {
        Frame f;
        for (int p = 0; p < 3; ++p) f.w[p] = 64 >> (p ? 1 : 0), f.h[p] = 64 >> (p ? 1 : 0);
        LibPicture pic;
        // The 8 here sets only the range of the random fill; the prediction gets its depth from
        // the case.
        pic.init(f, c.hbd != 0, 8);
        MacroBlockD xd{};
        xd.mb_to_left_edge = -c.mi_col * 32, xd.mb_to_top_edge = -c.mi_row * 32;
        // The picture is 16 units wide and high and the block takes 2, so at column 2 there are 12
        // units left, 384 in eighths of a sample.
        xd.mb_to_right_edge = (16 - 2 - c.mi_col) * 32, xd.mb_to_bottom_edge = (16 - 2 - c.mi_row) * 32;
        xd.tile.mi_row_end = xd.tile.mi_col_end = 16;
        xd.up_available = (uint8_t)(c.mi_row > 0), xd.left_available = (uint8_t)(c.mi_col > 0);
        BlockGeometry geom{};
        SequenceHeader seq{};
        seq.sb_block_size = BLOCK_64X64, seq.enable_intra_edge_filter = 1;
        uint16_t top[17], left[17];
        top[0] = left[0] = 60;
        // Index 0 is the corner, followed by 16 samples for twice the block size. All are filled
        // even when a neighbour is marked missing, so a value of 50 or 70 in the wrong case shows
        // that availability was ignored.
        for (int i = 1; i < 17; ++i) top[i] = 50, left[i] = 70;
        const uint32_t x = (uint32_t)c.mi_col * 4, y = (uint32_t)c.mi_row * 4;
        if (c.hbd) {
            ryx_aom_intra_prediction_hbd(c.bd, 0, &geom, &xd, 8, 8, TX_8X8, (PredictionMode)c.mode, 0, 0, nullptr,
                                         FILTER_INTRA_MODE_NONE, top, left, &pic.desc, 0, 0, 0, BLOCK_8X8, x, y, x,
                                         y, x, y, &seq);
        } else {
            uint8_t t8[17], l8[17];
            for (int i = 0; i < 17; ++i) t8[i] = (uint8_t)top[i], l8[i] = (uint8_t)left[i];
            ryx_aom_intra_prediction_lbd(0, &geom, &xd, 8, 8, TX_8X8, (PredictionMode)c.mode, 0, 0, nullptr,
                                         FILTER_INTRA_MODE_NONE, t8, l8, &pic.desc, 0, 0, 0, BLOCK_8X8, x, y, x, y,
                                         x, y, &seq);
        }
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 8; ++j)
                ASSERT_EQ(pic.get(0, (int)y + i, (int)x + j), c.want_first)
                    << "mode " << c.mode << " at mi (" << c.mi_row << ", " << c.mi_col << ") sample " << i << ", " << j;
    }
}

// Palette blocks copy their colours through the map; the 16-bit entry at
// bit depth 8 clips a colour to 255, the 8-bit one keeps its low byte. The
// encode pass (stage 1) writes chroma at the block's halved position.
TEST_F(IntraBlockTest, PaletteCopiesColoursThroughTheMap) {
    PalettePredictionInfo pal{};
    // Plane 1 uses colours 8 to 15, and all of these exceed 255, so the three forms give different
    // results. Colour 8 is 296 and ends as 40, 255 or 296; colour 9 is 633, still within 10 bits.
    for (int k = 0; k < 24; ++k) pal.colors[k] = (uint16_t)(k * 37 + (k == 9 ? 300 : 0));
    std::vector<uint8_t> map(16 * 8);
    for (auto &m : map) m = (uint8_t)rnd(8);
    pal.color_map = map.data();
    Frame f;
    for (int p = 0; p < 3; ++p) f.w[p] = 64 >> (p ? 1 : 0), f.h[p] = 64 >> (p ? 1 : 0);
    MacroBlockD    xd{};
    BlockGeometry  geom{};
    SequenceHeader seq{};
    for (int form = 0; form < 3; ++form) {
        const int  bd = form == 2 ? 10 : 8;
        LibPicture pic;
        pic.init(f, form != 0, bd);
        // A 16x8 chroma block at luma (32, 16); its second 8x8 transform block.
        const int plane = 1, col_off = 2, row_off = 0;
        // The neighbour rows are null, so the palette path has to finish without reading them. The
        // filter intra argument of 5 and the DC mode must not matter either.
        if (form)
            ryx_aom_intra_prediction_hbd(bd, 1, &geom, &xd, 16, 8, TX_8X8, DC_PRED, 0, 1, &pal, 5, nullptr,
                                         nullptr, &pic.desc, col_off, row_off, plane, BLOCK_32X16, 40, 16, 32, 16, 0,
                                         0, &seq);
        else
            ryx_aom_intra_prediction_lbd(1, &geom, &xd, 16, 8, TX_8X8, DC_PRED, 0, 1, &pal, 5, nullptr, nullptr,
                                         &pic.desc, col_off, row_off, plane, BLOCK_32X16, 40, 16, 32, 16, 0, 0, &seq);
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 8; ++j) {
                // The map has 16 columns and the transform block starts 2 units, 8 samples, into
                // it, hence the + 8 in the column. The written samples are read from (8, 16), half
                // the block's luma position.
                const int c = pal.colors[8 + map[i * 16 + 8 + j]];
                const int want = form == 0 ? (c & 255) : form == 1 ? std::min(c, 255) : c;
                ASSERT_EQ(pic.get(plane, 8 + i, 16 + j), want) << "form " << form << " sample " << i << ", " << j;
            }
    }
}

TEST_F(IntraBlockTest, FilterIntraMatchesRecursiveProcess) {
    ryx_test_srand(118);
    for (int tx = 0; tx < TX_SIZES_ALL; ++tx) {
        const int w = Tx_Width[tx], h = Tx_Height[tx];
        // Filter intra exists for sides up to 32, so larger transforms are left out.
        if (w > 32 || h > 32)
            continue;
        for (int mode = 0; mode < 5; ++mode)
            for (int form = 0; form < 4; ++form) {
                // 8-bit buffers, then 16-bit ones at 8, 10 and 12 bits.
                const int  bd  = form < 2 ? 8 : form == 2 ? 10 : 12;
                const bool lbd = form == 0;
                av1ref::Edge above, left;
                // One extra element in front holds the corner. The calls pass the address of the
                // second element, so the predictor finds the corner at index -1.
                std::vector<uint8_t>  a8(w + 1), l8(h + 1);
                std::vector<uint16_t> a16(w + 1), l16(h + 1);
                for (int i = -1; i < w; ++i) {
                    // One sample in four is 0 or the maximum, so that results leave the valid
                    // range and the clipping is exercised.
                    above[i] = rnd(4) == 0 ? (rnd(2) ? 0 : (1 << bd) - 1) : rnd(1 << bd);
                    a8[i + 1] = (uint8_t)above[i], a16[i + 1] = (uint16_t)above[i];
                }
                left[-1] = above[-1];
                for (int i = 0; i < h; ++i) {
                    left[i] = rnd(1 << bd);
                    l8[i + 1] = (uint8_t)left[i], l16[i + 1] = (uint16_t)left[i];
                }
                // The corner is stored with both edges, so it is the same whichever of them the
                // predictor takes it from.
                l8[0] = a8[0], l16[0] = a16[0];
                const av1ref::Pred want = av1ref::recursive(above, left, mode, w, h, bd);
                std::vector<int>    got(w * h);
                if (lbd) {
                    std::vector<uint8_t> d(w * h);
                    ryx_av1_filter_intra_predictor(d.data(), w, (TxSize)tx, a8.data() + 1, l8.data() + 1, mode);
                    got.assign(d.begin(), d.end());
                } else {
                    std::vector<uint16_t> d(w * h);
                    filter_intra_predictor_hbd(d.data(), w, (TxSize)tx, a16.data() + 1, l16.data() + 1, mode, bd);
                    got.assign(d.begin(), d.end());
                }
                ASSERT_EQ(got, want) << w << "x" << h << " mode " << mode << " bd " << bd << (lbd ? " 8-bit" : "");
            }
    }
    // Mode 1 (V) over flat edges of 100 stays 100.
    uint8_t above[33], left[33], d[16];
    memset(above, 100, sizeof(above)), memset(left, 100, sizeof(left));
    ryx_av1_filter_intra_predictor(d, 4, TX_4X4, above + 1, left + 1, 1);
    for (uint8_t v : d) EXPECT_EQ(v, 100);
}

// Chroma from luma composed from its three kernels equals the AV1 process
// on a block inside the picture.
TEST_F(IntraBlockTest, ChromaFromLumaMatchesAv1Process) {
    ryx_test_srand(117);
    for (int tx = 0; tx < TX_SIZES_ALL; ++tx) {
        const int w = Tx_Width[tx], h = Tx_Height[tx];
        // Chroma from luma stops at 32x32, and for larger transforms the lookup must return null
        // instead of a function.
        if (w > 32 || h > 32) {
            EXPECT_EQ(ryx_cfl_get_subtract_average_fn((TxSize)tx), nullptr);
            continue;
        }
        for (int bd : {8, 10, 12})
            for (int alpha = -16; alpha <= 16; alpha += 1 + rnd(3)) {
                // A stride three samples wider than the block shows up a kernel that takes the
                // width for the row step.
                const int             ls = 2 * w + 3;
                std::vector<uint16_t> luma((size_t)ls * 2 * h);
                for (auto &v : luma) v = (uint16_t)(rnd(3) == 0 ? (1 << bd) - 1 : rnd(1 << bd));
                std::vector<uint16_t> dc((size_t)w * h);
                for (auto &v : dc) v = (uint16_t)rnd(1 << bd);
                // The process.
                std::vector<int> l((size_t)w * h);
                int              sum = 0;
                for (int i = 0; i < h; ++i)
                    for (int j = 0; j < w; ++j) {
                        const int t = luma[2 * i * ls + 2 * j] + luma[2 * i * ls + 2 * j + 1] +
                                      luma[(2 * i + 1) * ls + 2 * j] + luma[(2 * i + 1) * ls + 2 * j + 1];
                        l[i * w + j] = t << 1, sum += t << 1;
                    }
                // The logarithms of width and height add up to that of the sample count, so this
                // is the rounded mean over the block.
                const int avg = av1ref::round2(sum, Tx_Width_Log2[tx] + Tx_Height_Log2[tx]);
                std::vector<int> want((size_t)w * h);
                for (int i = 0; i < h * w; ++i) {
                    const int p = alpha * (l[i] - avg);
                    want[i]     = av1ref::clip1(dc[i] + (p < 0 ? -av1ref::round2(-p, 6) : av1ref::round2(p, 6)), bd);
                }
                // The kernels.
                int16_t buf[32 * 32];
                if (bd == 8) {
                    std::vector<uint8_t> l8(luma.begin(), luma.end()), dc8(dc.begin(), dc.end()), out(w * h);
                    // The three kernels share buf and must run in this order: luma in eighths,
                    // then the average removed, then the scaled values added to the DC prediction.
                    ryx_cfl_luma_subsampling_420_lbd(l8.data(), ls, buf, 2 * w, 2 * h);
                    ryx_cfl_get_subtract_average_fn((TxSize)tx)(buf);
                    ryx_cfl_predict_lbd(buf, dc8.data(), w, out.data(), w, alpha, bd, w, h);
                    ASSERT_EQ(std::vector<int>(out.begin(), out.end()), want) << w << "x" << h << " alpha " << alpha;
                } else {
                    std::vector<uint16_t> out(w * h);
                    ryx_cfl_luma_subsampling_420_hbd(luma.data(), ls, buf, 2 * w, 2 * h);
                    ryx_cfl_get_subtract_average_fn((TxSize)(tx + TX_SIZES_ALL))(buf); // taken modulo 19
                    ryx_cfl_predict_hbd(buf, dc.data(), w, out.data(), w, alpha, bd, w, h);
                    ASSERT_EQ(std::vector<int>(out.begin(), out.end()), want)
                        << w << "x" << h << " alpha " << alpha << " bd " << bd;
                }
            }
    }
    // Negative products round away from zero.
    const struct {
        // With alpha -1, a value of 32 gives (32 + 32) >> 6 = 1, taken from 100, so 99; 31 gives
        // 63 >> 6 = 0 and leaves 100. The positive cases mirror this, and a zero value ignores
        // alpha.
        int16_t q3;
        int     alpha, dc, want;
    } rounding[] = {{32, -1, 100, 99}, {31, -1, 100, 100}, {32, 1, 100, 101}, {31, 1, 100, 100}, {0, 16, 7, 7}};
    for (const auto &r : rounding) {
        int16_t buf[32] = {r.q3};
        uint8_t dc = (uint8_t)r.dc, out = 0;
        // A 1x1 block isolates the rounding of the first element; the average step is skipped, so
        // q3 enters the prediction unchanged.
        ryx_cfl_predict_lbd(buf, &dc, 1, &out, 1, r.alpha, 8, 1, 1);
        EXPECT_EQ(out, r.want) << "q3 " << r.q3 << " alpha " << r.alpha;
    }
}

} // namespace
