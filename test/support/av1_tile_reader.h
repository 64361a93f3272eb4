/* A test-only reader of AV1 tile data, transcribed from the AV1 tile syntax
 * (decode_tile with read_lr, decode_partition, decode_block,
 * intra_frame_mode_info with segment ids, skip, CDEF index and delta q, the
 * intra modes, filter intra, read_block_tx_size, residual, transform_block
 * and coeffs) with its CDF selection and its own neighbour state, on the
 * transcribed AV1 symbol decoder. It records every decision and every
 * coefficient so that tests compare them with what was written. CDFs start
 * from a given context (the library's layout) turned into the AV1 form. */
#ifndef RYX_TEST_AV1_TILE_READER_H
#define RYX_TEST_AV1_TILE_READER_H

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

#include "support/av1_symbol_decoder.h"
#include "common/av1_tables.h"
#include "entropy/cdf_defaults.h"
#include "common/definitions.h"
#include "entropy/frame_context.h"

namespace av1_tile {

/* Frame-level values the tile syntax reads. */
struct FrameParams {
    int  mi_rows = 0, mi_cols = 0;
    // True steps the tile in superblocks of 32 mode-info units (128x128 luma samples), false in
    // steps of 16 (64x64). It also decides which block size counts as a whole superblock when a
    // skipped block leaves out its delta q.
    bool sb128 = false;
    int  tx_mode = 1; /* 0 only 4x4, 1 largest, 2 select */
    bool enable_cdef = true, coded_lossless = false, allow_intrabc = false, allow_screen_content_tools = false;
    // Length of the CDEF index literal. With 0 the literal takes no bits and the index comes out
    // as 0, which still differs from the -1 that marks an unread index.
    int  cdef_bits = 0;
    bool delta_q_present = false;
    // Shift applied to a coded delta q: with 2, a coded magnitude of 3 moves the current qindex by
    // 12.
    int  delta_q_res_log2 = 0;
    int  base_q_idx = 0;
    // Tells whether the segment id comes before or after the skip flag. The order changes the
    // parse: read after the flag, a skipped block takes the predicted id and codes no symbol,
    // while read before it the symbol is present.
    bool segmentation_enabled = false, seg_id_pre_skip = false;
    // One more than this is the number of ids that neg_deinterleave folds around the prediction.
    int  last_active_seg_id = 0;
    // Consulted in coeffs when segmentation is on: a value of 0 means that no transform type
    // symbol is coded and the type is DCT_DCT.
    int  seg_qidx[8] = {}; /* get_qidx( 1, segment ) */
    bool lossless[8] = {};
    bool reduced_tx_set = false, enable_filter_intra = false;
    bool disable_cdf_update = false;
    int  bit_depth = 8;
    /* Inter pictures. */
    bool intra_frame = true;
    bool skip_mode_present = false;
    // The two references that a skip-mode block takes without reading a reference symbol.
    int  skip_mode_frame[2] = {1, 5};
    bool reference_select = false;
    bool force_integer_mv = false, allow_high_precision_mv = false;
    bool is_motion_mode_switchable = false, allow_warped_motion = false;
    int  interpolation_filter = 0; /* 4 switchable */
    bool enable_interintra_compound = false, enable_masked_compound = false, enable_jnt_comp = false;
    bool enable_dual_filter = false;
    // relative_dist uses order_hint_bits - 1 as a shift count, so the bit count must be at least 1
    // when distances are compared.
    int  order_hint = 0, order_hint_bits = 7;
    int  ref_order_hint[8] = {}; /* by reference frame */
    /* Loop restoration as the frame header gives it (none when it codes no types). */
    int  lr_type[3] = {0, 0, 0}; /* FrameRestorationType: 0 none, 1 Wiener, 2 self-guided, 3 switchable */
    // Used as a divisor in read_lr, so an entry must be above zero wherever lr_type is not 0 for
    // that plane.
    int  lr_unit_size[3] = {64, 64, 64};
    int  frame_width = 0, frame_height = 0; /* UpscaledWidth and FrameHeight, luma samples */
    // These two steer the restoration units and the chroma palette map. The chroma residual does
    // not look at them: it halves positions itself and takes its sizes from the [1][1] entry of
    // Subsampled_Size, which is 4:2:0.
    int  subsampling_x = 1, subsampling_y = 1;
    int  superres_denom = 8; /* SUPERRES_NUM: no super-resolution */
};

/* One restoration unit as read_lr_unit decodes it. */
struct LrUnit {
    // type uses the values 0 to 2 of FrameParams::lr_type, whichever of the three symbols coded
    // it. The value 3 names a frame mode and does not occur in a unit.
    int plane, row, col, type;
    // Tap 0 stays 0 for the chroma planes, where it is not coded.
    int wiener[2][3]; /* passes 0 (vertical) and 1 (horizontal), taps 0..2 */
    int sgr_set, xqd[2];
};

// One transform block as coeffs leaves it. An all-zero block is recorded too, with eob 0 and a
// zero-filled quant, so a test can tell "coded as zero" from "not coded", which leaves no entry at
// all.
struct TxBlock {
    int              plane, start_x, start_y, tx_size, tx_type, eob;
    std::vector<int> quant; /* coded area, raster, signed */
};

// All decisions of one block, in decoding order within TileReader::blocks(). decode_block starts
// from a zeroed value, so an element that the syntax leaves out reads as 0. Exceptions are
// cdef_idx (-1 when the block has none), filter_intra_mode (5 when unused) and, for inter blocks,
// compound_idx (1 unless coded).
struct Block {
    int  mi_row, mi_col, mi_size;
    bool has_chroma;
    int  skip, segment_id, y_mode, uv_mode, angle_delta_y, angle_delta_uv;
    int  cfl_alpha_signs, cfl_alpha_u, cfl_alpha_v;
    // qindex is the running value after this block's delta q, if it had one. For an inter block
    // with split transforms, tx_size is the size of the last leaf read; the sizes of the others
    // are in txbs.
    int  use_filter_intra, filter_intra_mode, tx_size, cdef_idx, qindex;
    int  palette_size_y, palette_size_uv;
    int  use_intrabc, dv_row, dv_col;
    // mode is set for inter blocks and runs from 13 to 24, while intra blocks use y_mode. mv is
    // [list][row, col]. In an intra block both ref_frame entries stay 0; the neighbour map stores
    // 0 and -1 for it instead.
    int  is_inter, skip_mode, ref_frame[2], mode, drl_index, mv[2][2];
    int  interintra, interintra_mode, wedge_interintra, interintra_wedge_index;
    // compound_type is 0 for the plain average, 1 for the distance-weighted one, 2 for a wedge
    // (with wedge_index and wedge_sign) and 3 for a difference mask (with mask_type).
    int  motion_mode, comp_group_idx, compound_idx, compound_type, wedge_index, wedge_sign, mask_type;
    int  interp_filter[2];
    std::vector<int>     palette_colors_y;
    std::vector<uint8_t> color_map_y; /* block width x height */
    std::vector<int>     palette_colors_u, palette_colors_v;
    std::vector<uint8_t> color_map_uv; /* chroma block width x height, sides under 4 grown by 2 */
    std::vector<TxBlock> txbs;
};

// The library stores falling values, 32768 minus the cumulative probability, and the symbol
// decoder wants rising ones. A stored 24576 becomes 8192, and a closing 0 becomes 32768. Applying
// it twice gives the input back, so a context must go through it exactly once.
inline void to_av1_form(AomCdfProb *cdf, int n, void *) {
    for (int i = 0; i < n; ++i) cdf[i] = (AomCdfProb)(32768 - cdf[i]);
}

// Parses one tile. decode walks superblocks, decode_partition splits them down to blocks, and
// decode_block reads the mode elements and hands over to finish_block for palette maps, transform
// sizes and coefficients. The contexts come from per-position maps that finish_block fills after
// each block, so blocks must be visited in coding order. Results, CDFs and above contexts build up
// in the object and decode does not clear them: use a new reader for each tile.
class TileReader {
  public:
    // Both the parameters and the starting context are copied into the object, so adaptation does
    // not reach the caller's context. The tile bounds are in mode-info units, with the ends
    // exclusive.
    TileReader(const FrameParams &fp, const FrameContext &start, int mi_row_start, int mi_row_end, int mi_col_start,
               int mi_col_end)
        : f_(fp), fc_(start), row0_(mi_row_start), row1_(mi_row_end), col0_(mi_col_start), col1_(mi_col_end) {
        for_each_frame_context_cdf(&fc_, to_av1_form, nullptr);
        // The maps cover the whole frame and not just the tile, so they are indexed with frame
        // positions and need no offset for the tile's start.
        const size_t n = (size_t)fp.mi_rows * fp.mi_cols;
        mi_sizes_.assign(n, 0);
        y_modes_.assign(n, 0);
        skips_.assign(n, 0);
        seg_ids_.assign(n, 0);
        tx_sizes_.assign(n, 0);
        palette_sizes_.assign(n, 0);
        palette_colors_.assign(n, {});
        palette_sizes_uv_.assign(n, 0);
        palette_colors_uv_.assign(n, {});
        is_inters_.assign(n, 0);
        skip_modes_.assign(n, 0);
        // A reference of 0 with no second reference (-1) is how an intra block looks to its
        // neighbours.
        ref_frames_.assign(n, {0, -1});
        comp_group_.assign(n, 0);
        compound_idx_.assign(n, 0);
        filters_.assign(n, {0, 0});
        tx_types_.assign(n, 0);
        for (int p = 0; p < 3; ++p) {
            // The 32 spare entries take the writes of transform blocks that reach past the frame
            // edge: coeffs stores the context for the full transform width and height, up to 16
            // units, without clipping.
            above_level_[p].assign(fp.mi_cols + 32, 0);
            above_dc_[p].assign(fp.mi_cols + 32, 0);
            left_level_[p].assign(fp.mi_rows + 32, 0);
            left_dc_[p].assign(fp.mi_rows + 32, 0);
        }
        cdef_idx_.assign(n, -1);
    }

    /* decode_tile over the tile's bytes; false on a syntax error. The
     * current qindex starts at base_q_idx. */
    bool decode(const uint8_t *data, size_t size) {
        // The decoder lives on this stack frame and sd_ lends it to the parsing methods, so those
        // can run only during this call.
        av1_symbol::SymbolDecoder sd(data, size, f_.disable_cdf_update);
        sd_ = &sd;
        current_q_ = f_.base_q_idx;
        static const int wiener_taps_mid[3] = {3, -7, 15}, sgrproj_xqd_mid[2] = {-32, 31};
        for (int p = 0; p < 3; ++p)
            for (int pass = 0; pass < 2; ++pass) {
                // The restoration references start from these middle values in each tile. Every
                // unit is then coded relative to the previous one of its plane, so they must be
                // set before the first read_lr.
                ref_sgr_xqd_[p][pass] = sgrproj_xqd_mid[pass];
                for (int i = 0; i < 3; ++i) ref_lr_wiener_[p][pass][i] = wiener_taps_mid[i];
            }
        // Superblock step in units of 4 luma samples.
        const int sb4 = f_.sb128 ? 32 : 16;
        for (int r = row0_; r < row1_; r += sb4) {
            for (int p = 0; p < 3; ++p) {
                // The left contexts restart at each superblock row because its first superblock
                // has no left neighbour in the tile. The above contexts run on from row to row.
                std::fill(left_level_[p].begin(), left_level_[p].end(), 0);
                std::fill(left_dc_[p].begin(), left_dc_[p].end(), 0);
            }
            for (int c = col0_; c < col1_; c += sb4) {
                // Arms the delta q syntax for the first block of the superblock;
                // read_cdef_and_delta disarms it after that block.
                read_deltas_ = f_.delta_q_present;
                // CDEF indexes and restoration units must be handled before the partition: the
                // first forgets the state so that the superblock reads its own index, and the
                // second consumes symbols that precede the partition symbol in the stream.
                clear_cdef(r, c);
                read_lr(r, c, f_.sb128 ? BLOCK_128X128 : BLOCK_64X64);
                if (!decode_partition(r, c, f_.sb128 ? BLOCK_128X128 : BLOCK_64X64))
                    return false;
            }
        }
        // The closing check is kept apart from the return value: decode can return true for a tile
        // whose symbols parsed but whose trailing bit or padding is wrong, so a test should look
        // at exit_ok() as well.
        exit_ok_ = sd.exit_symbol();
        sd_      = nullptr;
        return true;
    }

    /* The reference displacement of an IntraBC block at (mi row, mi col), as the MV stack gives it. */
    std::function<std::pair<int, int>(int, int)> ref_dv;
    /* What the MV stack gives an inter block: the three mode contexts, the four DRL contexts
     * (-1 absent), the reference vectors (row, col) of both lists, and the motion-mode inputs. */
    struct StackInputs {
        // These index the CDF arrays directly, except that new_mv_ctx is capped at 4 and
        // ref_mv_ctx is halved when the mode is compound.
        int  new_mv_ctx = 0, zero_mv_ctx = 0, ref_mv_ctx = 0;
        // Entries 0 and 1 serve the NEW modes (16 and 24), entries 2 and 3 the modes with a NEAR
        // part. A negative entry means that no DRL symbol is coded at that step.
        int  drl_ctx[4] = {-1, -1, -1, -1};
        // Indexed [list][row, col]. Used as the predictor while full is false.
        int  pred_mv[2][2] = {};
        bool overlappable = false, scaled = false;
        // Used for the motion mode when the warp_samples callback is not set.
        int  num_samples = 0;
        // Global motion type by reference frame. It decides whether a global-motion block codes a
        // motion mode and an interpolation filter.
        int  gm_type[8] = {};
        /* The whole stack (full): assign_mv picks the predictor from it. */
        bool full = false;
        int  num_mv_found = 0;
        int  ref_stack_mv[9][2][2] = {}; /* [index][list][row, col] */
        int  global_mv[2][2] = {};
    };
    // Called before the block's references are parsed, so it gets just the position. If neither
    // stack callback is set, an inter block is read with all contexts 0, no DRL symbols and zero
    // predictors.
    std::function<StackInputs(int, int)> stack;
    /* Instead of `stack`: the stack of a block once its references are read. */
    std::function<StackInputs(const Block &)> stack_for_block;
    /* NumSamples of find_warp_samples, once the block's vectors are known. */
    std::function<int(const Block &)> warp_samples;

    bool exit_ok() const { return exit_ok_; }
    const std::vector<Block> &blocks() const { return blocks_; }
    const std::vector<LrUnit> &lr_units() const { return lr_units_; }
    // The adapted CDFs after decode, still in the rising AV1 form. A comparison with a library
    // context has to convert one side first.
    const FrameContext &cdfs() const { return fc_; }

  private:
    // Reads a symbol and adapts its CDF in place, so the order of calls matters twice: for the
    // bits consumed and for the probabilities of later symbols.
    int S(AomCdfProb *cdf, int n) { return sd_->read_symbol(cdf, n); }
    int L(int n) { return (int)sd_->read_literal(n); }
    int idx(int r, int c) const { return r * f_.mi_cols + c; }
    // Availability is judged against the tile and not the frame: a block at the tile's edge has no
    // neighbour there even when the frame goes on.
    bool is_inside(int r, int c) const { return c >= col0_ && c < col1_ && r >= row0_ && r < row1_; }

    // Rounds to the nearest count, so a last piece shorter than half a unit joins the unit before
    // it, and there is at least one unit. With 64-sample units, 95 samples give (95 + 32) / 64 = 1
    // and 96 give 2.
    static int count_units_in_frame(int unit_size, int frame_size) {
        return std::max((frame_size + (unit_size >> 1)) / unit_size, 1);
    }

    // Reads the restoration units whose top-left corner falls in this superblock. Start and end
    // are both rounded up, so neighbouring superblocks share no unit and miss none. With
    // 128-sample luma units and 64x64 superblocks, the row at r = 0 gives rows 0 to 1 (end
    // exclusive) and the row at r = 16 gives 1 to 1, which is empty.
    void read_lr(int r, int c, int bsize) {
        if (f_.allow_intrabc)
            return;
        const int w = Num_4x4_Blocks_Wide[bsize], h = Num_4x4_Blocks_High[bsize];
        for (int plane = 0; plane < 3; ++plane) {
            if (f_.lr_type[plane] == 0)
                continue;
            const int sub_x = plane ? f_.subsampling_x : 0, sub_y = plane ? f_.subsampling_y : 0;
            const int unit_size = f_.lr_unit_size[plane];
            // The plane size is rounded up when subsampled: 45 luma rows make (45 + 1) >> 1 = 23
            // chroma rows. Without subsampling the added term is 0.
            const int unit_rows = count_units_in_frame(unit_size, (f_.frame_height + (1 << sub_y >> 1)) >> sub_y);
            const int unit_cols = count_units_in_frame(unit_size, (f_.frame_width + (1 << sub_x >> 1)) >> sub_x);
            const int row_start = (r * (4 >> sub_y) + unit_size - 1) / unit_size;
            // Clipping to unit_rows is needed because the last unit may be up to one and a half
            // times as long as the others, so the frame can reach into a row that has no unit of
            // its own.
            const int row_end   = std::min(unit_rows, ((r + h) * (4 >> sub_y) + unit_size - 1) / unit_size);
            const bool use_superres = f_.superres_denom != 8;
            // Units are laid out on the upscaled picture while c counts columns before upscaling,
            // so the column is scaled by superres_denom / 8. With denominator 16 and 64-sample
            // luma units, c = 16 gives (16 * 64 + 511) / 512 = 2: the first 64x64 superblock holds
            // units 0 and 1.
            const int  numerator    = (4 >> sub_x) * (use_superres ? f_.superres_denom : 1);
            const int  denominator  = unit_size * (use_superres ? 8 : 1);
            const int col_start = (c * numerator + denominator - 1) / denominator;
            const int col_end   = std::min(unit_cols, ((c + w) * numerator + denominator - 1) / denominator);
            for (int ur = row_start; ur < row_end; ++ur)
                for (int uc = col_start; uc < col_end; ++uc) read_lr_unit(plane, ur, uc);
        }
    }

    // Reads a value below num_syms with a code that grows: each 1 bit moves on to a further
    // interval, and the last interval uses NS. For 16 symbols and k = 1, a first bit of 0 gives
    // 0..1 from one more bit, the prefix 10 gives 2..3, and 11 leaves 12 values, read as NS(12) +
    // 4 = 4..15.
    int decode_subexp_bool(int num_syms, int k) {
        int i = 0, mk = 0;
        while (true) {
            const int b2 = i ? k + i - 1 : k, a = 1 << b2;
            if (num_syms <= mk + 3 * a)
                return NS(num_syms - mk) + mk;
            if (!L(1))
                return L(b2) + mk;
            ++i;
            mk += a;
        }
    }
    // Undoes the folding of values around r, nearest first. For r = 8 the codes 0, 1, 2, 3, 4 give
    // 8, 7, 9, 6, 10. Codes above 2r have no partner on the lower side and stand for themselves.
    static int inverse_recenter(int r, int v) {
        if (v > 2 * r)
            return v;
        return v & 1 ? r - ((v + 1) >> 1) : r + (v >> 1);
    }
    // Decodes a value in low..high-1 near the reference r, so r must lie in that range too. When r
    // is in the upper half, the range is mirrored so that the short codes still fall around it:
    // with low = -5, high = 11 and r = 10, the code 0 gives 10 and the code 1 gives 9.
    int decode_signed_subexp_with_ref_bool(int low, int high, int k, int r) {
        const int mx = high - low;
        r -= low;
        const int v = decode_subexp_bool(mx, k);
        const int x = (r << 1) <= mx ? inverse_recenter(r, v) : mx - 1 - inverse_recenter(mx - 1 - r, v);
        return x + low;
    }

    void read_lr_unit(int plane, int unit_row, int unit_col) {
        LrUnit u{};
        u.plane = plane, u.row = unit_row, u.col = unit_col;
        // A frame with one fixed filter codes an on/off flag, which is mapped to the type's
        // number. A switchable frame codes the type itself.
        if (f_.lr_type[plane] == 1)
            u.type = S(fc_.wiener_restore_cdf, 2) ? 1 : 0;
        else if (f_.lr_type[plane] == 2)
            u.type = S(fc_.sgrproj_restore_cdf, 2) ? 2 : 0;
        else
            u.type = S(fc_.switchable_restore_cdf, 3);
        // Smallest and largest value and the starting code parameter of each tap. The upper bound
        // passed on is one past the maximum, as the decoding range excludes its end.
        static const int taps_min[3] = {-5, -23, -17}, taps_max[3] = {10, 8, 46}, taps_k[3] = {1, 2, 3};
        static const int xqd_min[2] = {-96, -32}, xqd_max[2] = {31, 95};
        if (u.type == 1) {
            for (int pass = 0; pass < 2; ++pass) {
                // Chroma filters have one coefficient pair fewer: tap 0 is not read, and its
                // reference stays as it was.
                const int first = plane ? 1 : 0;
                for (int j = first; j < 3; ++j) {
                    const int v = decode_signed_subexp_with_ref_bool(taps_min[j], taps_max[j] + 1, taps_k[j],
                                                                     ref_lr_wiener_[plane][pass][j]);
                    // The reference follows the decoded value at once, so the next Wiener unit of
                    // this plane and pass is coded against it. Units of another type leave it
                    // alone.
                    u.wiener[pass][j] = ref_lr_wiener_[plane][pass][j] = v;
                }
            }
        } else if (u.type == 2) {
            u.sgr_set = L(4);
            for (int i = 0; i < 2; ++i) {
                // A radius of 0 switches that pass off and its weight is not coded. The first
                // weight is then 0. The second is derived from the first so that they add up to
                // 128 before clipping: a first weight of 31 gives 97, clipped to 95. The first
                // reference was already updated in this loop, so the new weight is the one used.
                const int radius = Sgr_Params[u.sgr_set][i * 2];
                int       v      = 0;
                if (radius)
                    v = decode_signed_subexp_with_ref_bool(xqd_min[i], xqd_max[i] + 1, 4, ref_sgr_xqd_[plane][i]);
                else if (i == 1)
                    v = std::min(xqd_max[i], std::max(xqd_min[i], 128 - ref_sgr_xqd_[plane][0]));
                // Derived weights become references as well, not just the coded ones.
                u.xqd[i] = ref_sgr_xqd_[plane][i] = v;
            }
        }
        lr_units_.push_back(u);
    }

    // Marks the CDEF index of each 64x64 area of the superblock as unread. A 128x128 superblock
    // has up to four such areas, and those starting outside the frame are left out because the map
    // has no entry for them.
    void clear_cdef(int r, int c) {
        cdef_idx_[idx(r, c)] = -1;
        if (f_.sb128) {
            if (c + 16 < f_.mi_cols)
                cdef_idx_[idx(r, c + 16)] = -1;
            if (r + 16 < f_.mi_rows)
                cdef_idx_[idx(r + 16, c)] = -1;
            if (r + 16 < f_.mi_rows && c + 16 < f_.mi_cols)
                cdef_idx_[idx(r + 16, c + 16)] = -1;
        }
    }

    // Reads one partition symbol and then decodes the parts in coding order, calling itself for a
    // four-way split. Positions outside the frame consume nothing. A failing part stops the rest
    // through the && chains.
    bool decode_partition(int r, int c, int bsize) {
        if (r >= f_.mi_rows || c >= f_.mi_cols)
            return true;
        const bool avail_u = is_inside(r - 1, c), avail_l = is_inside(r, c - 1);
        const int  num4x4 = Num_4x4_Blocks_Wide[bsize], half = num4x4 >> 1, quarter = half >> 1;
        // Tell whether the middle of the block is inside the frame. If the lower or right half
        // starts outside, not all partitions are possible, and the symbol shrinks to a yes/no
        // choice or vanishes.
        const bool has_rows = r + half < f_.mi_rows, has_cols = c + half < f_.mi_cols;
        int        partition;
        // A 4x4 block cannot be split and codes no symbol. The call is reached when an 8x8 block
        // is split in four.
        if (bsize < BLOCK_8X8) {
            partition = 0;
        } else {
            const int bsl   = Mi_Width_Log2[bsize];
            // A neighbour counts when it is narrower (above) or shorter (left) than this block,
            // which hints at a split here. The two flags pick one of four contexts within the
            // group for this block size.
            const int above = avail_u && Mi_Width_Log2[mi_sizes_[idx(r - 1, c)]] < bsl;
            const int left  = avail_l && Mi_Height_Log2[mi_sizes_[idx(r, c - 1)]] < bsl;
            AomCdfProb *cdf = fc_.partition_cdf[(bsl - 1) * 4 + left * 2 + above];
            // Symbols by size: 8x8 has the four basic partitions, 128x128 lacks the two four-strip
            // ones and has 8, and the sizes between have all 10.
            const int   n   = bsl == 1 ? 4 : bsl == 5 ? 8 : 10;
            // Probability of partition k alone, from two neighbouring entries of the rising CDF.
            auto        P   = [&](int k) { return (int)cdf[k] - (k ? (int)cdf[k - 1] : 0); };
            if (has_rows && has_cols) {
                partition = S(cdf, n);
            } else if (has_cols) {
                // The lower half is outside, so the choice is a horizontal cut (1) or a split (3).
                // The chance of a split is the sum over the partitions that cut the top edge. With
                // a sum of 8192 the temporary CDF starts at 24576, so the horizontal cut has
                // probability 3/4. The shared partition CDF is read but not adapted.
                int psum = P(2) + P(3) + P(4) + P(6) + P(7) + (bsize != BLOCK_128X128 ? P(9) : 0);
                AomCdfProb c2[3] = {(AomCdfProb)((1 << 15) - psum), 1 << 15, 0};
                partition = sd_->read_symbol(c2, 2, false) ? 3 : 1;
            } else if (has_rows) {
                // The mirror case with the right half outside: the choice is a vertical cut (2) or
                // a split, and the sum is over the partitions that cut the left edge.
                int psum = P(1) + P(3) + P(4) + P(5) + P(6) + (bsize != BLOCK_128X128 ? P(8) : 0);
                AomCdfProb c2[3] = {(AomCdfProb)((1 << 15) - psum), 1 << 15, 0};
                partition = sd_->read_symbol(c2, 2, false) ? 3 : 2;
            } else {
                // Just the top-left quarter starts inside the frame, so the split is implied and
                // no bits are read.
                partition = 3;
            }
        }
        // sub is the size of the parts for the chosen partition; split is the quarter size that
        // partitions 4 to 7 use for their two small squares.
        const int sub = Partition_Subsize[partition][bsize], split = Partition_Subsize[3][bsize];
        bool      ok  = true;
        switch (partition) {
        case 0: ok = decode_block(r, c, sub); break;
        // The second half is decoded only if it starts inside the frame.
        case 1: ok = decode_block(r, c, sub) && (!has_rows || decode_block(r + half, c, sub)); break;
        case 2: ok = decode_block(r, c, sub) && (!has_cols || decode_block(r, c + half, sub)); break;
        case 3:
            ok = decode_partition(r, c, sub) && decode_partition(r, c + half, sub) &&
                decode_partition(r + half, c, sub) && decode_partition(r + half, c + half, sub);
            break;
        case 4:
            // Two quarter squares on top and one half-height block below. The next three cases are
            // its flipped and turned forms, each listed in the order in which the stream carries
            // the blocks.
            ok = decode_block(r, c, split) && decode_block(r, c + half, split) && decode_block(r + half, c, sub);
            break;
        case 5:
            ok = decode_block(r, c, sub) && decode_block(r + half, c, split) &&
                decode_block(r + half, c + half, split);
            break;
        case 6:
            ok = decode_block(r, c, split) && decode_block(r + half, c, split) && decode_block(r, c + half, sub);
            break;
        case 7:
            ok = decode_block(r, c, sub) && decode_block(r, c + half, split) &&
                decode_block(r + half, c + half, split);
            break;
        case 8:
            // Four strips. This symbol is read only when the block's middle is inside the frame,
            // so the first three strips start inside and just the fourth has to be checked.
            ok = decode_block(r, c, sub) && decode_block(r + quarter, c, sub) &&
                decode_block(r + 2 * quarter, c, sub) &&
                (r + 3 * quarter >= f_.mi_rows || decode_block(r + 3 * quarter, c, sub));
            break;
        default:
            ok = decode_block(r, c, sub) && decode_block(r, c + quarter, sub) &&
                decode_block(r, c + 2 * quarter, sub) &&
                (c + 3 * quarter >= f_.mi_cols || decode_block(r, c + 3 * quarter, sub));
            break;
        }
        return ok;
    }

    static bool is_directional(int mode) { return mode >= 1 && mode <= 8; }

    // Maps a coded difference back to a value near ref, with the nearest values having the
    // smallest codes, and runs on through the rest once one side is used up. With ref = 2 and max
    // = 8, the codes 0 to 5 give 2, 3, 1, 4, 0, 5. With ref = 6, the codes 0 to 3 give 6, 7, 5, 4.
    int neg_deinterleave(int diff, int ref, int max) {
        if (!ref)
            return diff;
        if (ref >= max - 1)
            return max - diff - 1;
        if (2 * ref < max) {
            if (diff <= 2 * ref)
                return diff & 1 ? ref + ((diff + 1) >> 1) : ref - (diff >> 1);
            return diff;
        }
        if (diff <= 2 * (max - ref - 1))
            return diff & 1 ? ref + ((diff + 1) >> 1) : ref - (diff >> 1);
        return max - (diff + 1);
    }

    // Predicts the segment id from the left, above and above-left blocks, then reads a difference
    // unless the block is skipped. When the id is read before the skip flag, b.skip must still be
    // 0, which holds because both callers run it on a block whose flag is cleared.
    void read_segment_id(Block &b, bool avail_u, bool avail_l) {
        const int r = b.mi_row, c = b.mi_col;
        // -1 stands for a missing neighbour. The corner needs both sides to be in the tile.
        const int prev_ul = avail_u && avail_l ? seg_ids_[idx(r - 1, c - 1)] : -1;
        const int prev_u  = avail_u ? seg_ids_[idx(r - 1, c)] : -1;
        const int prev_l  = avail_l ? seg_ids_[idx(r, c - 1)] : -1;
        int       pred;
        // With one neighbour its id is the prediction, and with none it is 0. With both, the above
        // id wins if it equals the corner's, since the change then lies to the left; otherwise the
        // left id is taken.
        if (prev_u == -1)
            pred = prev_l == -1 ? 0 : prev_l;
        else if (prev_l == -1)
            pred = prev_u;
        else
            pred = prev_ul == prev_u ? prev_u : prev_l;
        if (b.skip) {
            b.segment_id = pred;
            return;
        }
        int ctx;
        if (prev_ul < 0 || prev_u < 0 || prev_l < 0)
            ctx = 0;
        else if (prev_ul == prev_u && prev_ul == prev_l)
            ctx = 2;
        else if (prev_ul == prev_u || prev_ul == prev_l || prev_u == prev_l)
            ctx = 1;
        else
            ctx = 0;
        b.segment_id = neg_deinterleave(S(fc_.seg_spatial_pred_cdf[ctx], 8), pred, f_.last_active_seg_id + 1);
    }

    // Width of the transform above a position. On the block's own top edge a missing neighbour
    // counts as 64, so it never looks narrower than the transform being split, and a skipped inter
    // neighbour counts with its block width. Further down, the row above belongs to this same
    // block, and tx_sizes_ already holds the leaf read a moment ago.
    int get_above_tx_width(const Block &b, int row, int col, bool avail_u) const {
        if (row == b.mi_row) {
            if (!avail_u)
                return 64;
            if (skips_[idx(row - 1, col)] && is_inters_[idx(row - 1, col)])
                return Block_Width[mi_sizes_[idx(row - 1, col)]];
        }
        return Tx_Width[tx_sizes_[idx(row - 1, col)]];
    }
    int get_left_tx_height(const Block &b, int row, int col, bool avail_l) const {
        if (col == b.mi_col) {
            if (!avail_l)
                return 64;
            if (skips_[idx(row, col - 1)] && is_inters_[idx(row, col - 1)])
                return Block_Height[mi_sizes_[idx(row, col - 1)]];
        }
        return Tx_Height[tx_sizes_[idx(row, col - 1)]];
    }

    // Reads the split tree of one luma transform of an inter or IntraBC block. The leaves go into
    // tx_sizes_, from which later calls take their contexts and transform_tree finds the sizes
    // again. Parts that start outside the frame have no symbol.
    void read_var_tx_size(Block &b, int row, int col, int tx, int depth, bool avail_u, bool avail_l) {
        if (row >= f_.mi_rows || col >= f_.mi_cols)
            return;
        int split = 0;
        // 4x4 cannot be split further, and two levels of splits is the limit, so a 64x64 transform
        // gets down to 16x16 at most.
        if (!(tx == TX_4X4 || depth == 2)) {
            const int above = get_above_tx_width(b, row, col, avail_u) < Tx_Width[tx];
            const int left  = get_left_tx_height(b, row, col, avail_l) < Tx_Height[tx];
            const int size  = std::min(64, std::max((int)Block_Width[b.mi_size], (int)Block_Height[b.mi_size]));
            const int max_sz = size == 64 ? TX_64X64 : size == 32 ? TX_32X32 : size == 16 ? TX_16X16 : size == 8 ? TX_8X8 : TX_4X4;
            // Each block size class takes 6 contexts: 3 for the largest transform and 3 for the
            // smaller ones, chosen by how many neighbours are smaller. A 64x64 block uses 0..2 at
            // the top level and 3..5 below; a 16x16 block starts at 12.
            const int ctx   = (Tx_Size_Sqr_Up[tx] != max_sz) * 3 + (4 - max_sz) * 6 + above + left;
            split           = S(fc_.txfm_partition_cdf[ctx], 2);
        }
        const int w4 = Tx_Width[tx] / 4, h4 = Tx_Height[tx] / 4;
        if (split) {
            const int sub = Split_Tx_Size[tx];
            for (int i = 0; i < h4; i += Tx_Height[sub] / 4)
                for (int j = 0; j < w4; j += Tx_Width[sub] / 4) read_var_tx_size(b, row + i, col + j, sub, depth + 1, avail_u, avail_l);
        } else {
            for (int i = 0; i < h4; ++i)
                for (int j = 0; j < w4; ++j)
                    if (row + i < f_.mi_rows && col + j < f_.mi_cols)
                        tx_sizes_[idx(row + i, col + j)] = tx;
            // Overwritten by each leaf in turn, so after the whole tree it holds the last one.
            b.tx_size = tx;
        }
    }

    // Returns the number of the transform type set. For inter blocks, 1 has 16 types, 2 has 12 and
    // 3 has 2; for intra blocks, 1 has 7 and 2 has 5. Set 0 means DCT_DCT with nothing coded. The
    // same number means different sets for intra and inter, so is_inter must match the block.
    int get_tx_set(int tx, bool is_inter = false) const {
        const int sqr = Tx_Size_Sqr[tx], up = Tx_Size_Sqr_Up[tx];
        if (is_inter) {
            if (up > TX_32X32)
                return 0;
            if (f_.reduced_tx_set || up == TX_32X32)
                return 3;
            return sqr == TX_16X16 ? 2 : 1;
        }
        if (up > TX_32X32 || up == TX_32X32)
            return 0; /* TX_SET_DCTONLY for intra */
        if (f_.reduced_tx_set || sqr == TX_16X16)
            return 2; /* TX_SET_INTRA_2 */
        return 1;
    }

    // Chooses the order in which coefficient positions are coded. Transforms with a 64-sample side
    // code a part of at most 32x32 and so borrow the scan of that size. One-dimensional types use
    // row or column scans where the table has one; a null entry falls back to the default scan.
    const int16_t *get_scan(int tx, int tx_type) const {
        if (tx == TX_16X64)
            return Default_Scan_16x32;
        if (tx == TX_64X16)
            return Default_Scan_32x16;
        if (Tx_Size_Sqr_Up[tx] == TX_64X64)
            return Default_Scan_32x32;
        const bool row = tx_type == V_DCT || tx_type == V_ADST || tx_type == V_FLIPADST;
        const bool col = tx_type == H_DCT || tx_type == H_ADST || tx_type == H_FLIPADST;
        static const int16_t *const def[TX_SIZES_ALL] = {
            Default_Scan_4x4,   Default_Scan_8x8,   Default_Scan_16x16, Default_Scan_32x32, Default_Scan_32x32,
            Default_Scan_4x8,   Default_Scan_8x4,   Default_Scan_8x16,  Default_Scan_16x8,  Default_Scan_16x32,
            Default_Scan_32x16, Default_Scan_32x32, Default_Scan_32x32, Default_Scan_4x16,  Default_Scan_16x4,
            Default_Scan_8x32,  Default_Scan_32x8,  Default_Scan_16x32, Default_Scan_32x16};
        static const int16_t *const mrow[TX_SIZES_ALL] = {
            Mrow_Scan_4x4, Mrow_Scan_8x8, Mrow_Scan_16x16, nullptr, nullptr, Mrow_Scan_4x8, Mrow_Scan_8x4,
            Mrow_Scan_8x16, Mrow_Scan_16x8, nullptr, nullptr, nullptr, nullptr, Mrow_Scan_4x16, Mrow_Scan_16x4,
            nullptr, nullptr, nullptr, nullptr};
        static const int16_t *const mcol[TX_SIZES_ALL] = {
            Mcol_Scan_4x4, Mcol_Scan_8x8, Mcol_Scan_16x16, nullptr, nullptr, Mcol_Scan_4x8, Mcol_Scan_8x4,
            Mcol_Scan_8x16, Mcol_Scan_16x8, nullptr, nullptr, nullptr, nullptr, Mcol_Scan_4x16, Mcol_Scan_16x4,
            nullptr, nullptr, nullptr, nullptr};
        if (row && mrow[tx])
            return mrow[tx];
        if (col && mcol[tx])
            return mcol[tx];
        return def[tx];
    }

    // Groups the types by direction for the contexts: transforms that work in one direction use
    // other neighbours and offsets than two-dimensional ones.
    static int tx_class(int t) {
        if (t == V_DCT || t == V_ADST || t == V_FLIPADST)
            return TX_CLASS_VERT;
        if (t == H_DCT || t == H_ADST || t == H_FLIPADST)
            return TX_CLASS_HORIZ;
        return TX_CLASS_2D;
    }


    // Bits needed to tell x values apart: 4 gives 2, 5 gives 3, and anything below 2 gives 0.
    static int ceil_log2(int x) {
        if (x < 2)
            return 0;
        int i = 1, p = 2;
        while (p < x) {
            ++i;
            p <<= 1;
        }
        return i;
    }

    // Merges the sorted colours of the above and left blocks into one rising list without repeats.
    // Above {10, 20} and left {10, 15} give {10, 15, 20}. Both inputs must be sorted, which
    // read_palette_colors sees to. Plane 1 works on the U colours; V has no cache.
    std::vector<int> get_palette_cache(const Block &b, bool avail_u, bool avail_l, int plane = 0) const {
        const int r = b.mi_row, c = b.mi_col;
        const std::vector<int>              &sizes  = plane ? palette_sizes_uv_ : palette_sizes_;
        const std::vector<std::vector<int>> &colors = plane ? palette_colors_uv_ : palette_colors_;
        int above_n = 0, left_n = 0;
        // The above palette is ignored on a 64-sample row boundary, even when the block above is
        // available.
        if (((r * 4) % 64) && avail_u)
            above_n = sizes[idx(r - 1, c)];
        if (avail_l)
            left_n = sizes[idx(r, c - 1)];
        std::vector<int> cache;
        int ai = 0, li = 0;
        while (ai < above_n && li < left_n) {
            const int above_c = colors[idx(r - 1, c)][ai];
            const int left_c  = colors[idx(r, c - 1)][li];
            if (left_c < above_c) {
                if (cache.empty() || left_c != cache.back())
                    cache.push_back(left_c);
                li++;
            } else {
                if (cache.empty() || above_c != cache.back())
                    cache.push_back(above_c);
                ai++;
                if (left_c == above_c)
                    li++;
            }
        }
        while (ai < above_n) {
            const int v = colors[idx(r - 1, c)][ai++];
            if (cache.empty() || v != cache.back())
                cache.push_back(v);
        }
        while (li < left_n) {
            const int v = colors[idx(r, c - 1)][li++];
            if (cache.empty() || v != cache.back())
                cache.push_back(v);
        }
        return cache;
    }

    /* The colours of one palette from the cache, a literal and deltas; luma deltas (min_delta 1)
     * are coded minus 1 and keep the range one below. */
    void read_palette_colors(std::vector<int> &col, int n, const std::vector<int> &cache, int min_delta) {
        // One flag per cached colour, in rising order. The loop stops as soon as the palette is
        // full, so the remaining cached colours then have no flag.
        for (size_t i = 0; i < cache.size() && (int)col.size() < n; ++i)
            if (L(1))
                col.push_back(cache[i]);
        // The first new colour is a plain literal, and the deltas count up from it and not from
        // the colours taken out of the cache.
        if ((int)col.size() < n)
            col.push_back(L(f_.bit_depth));
        int palette_bits = 0;
        if ((int)col.size() < n)
            palette_bits = f_.bit_depth - 3 + L(2);
        while ((int)col.size() < n) {
            const int delta = L(palette_bits) + min_delta;
            col.push_back(std::min((1 << f_.bit_depth) - 1, col.back() + delta));
            // Shrinks the delta length as the colours near the top of the range. With 8 bits, a
            // last colour of 250 and min_delta 1, 256 - 250 - 1 = 5 values are left, so 3 bits are
            // enough.
            const int range = (1 << f_.bit_depth) - col.back() - min_delta;
            palette_bits    = std::min(palette_bits, ceil_log2(range));
        }
        // Cached and new colours form two rising runs, so they have to be merged. Colour indexes
        // refer to the sorted order, and later blocks rely on it when they build their cache.
        std::sort(col.begin(), col.end());
    }

    bool palette_mode_info(Block &b, bool avail_u, bool avail_l) {
        // 0 for 8x8 up to 6 for 64x64: the sum of the two side logarithms less that of 8x8.
        const int bsize_ctx = Mi_Width_Log2[b.mi_size] + Mi_Height_Log2[b.mi_size] - 2;
        const int r = b.mi_row, c = b.mi_col;
        // The luma palette flag exists for DC prediction (mode 0) only. The chroma flag below has
        // the same condition on uv_mode, and its context depends on whether luma has just got a
        // palette.
        if (b.y_mode == 0) {
            const int ctx = (avail_u && palette_sizes_[idx(r - 1, c)] > 0) + (avail_l && palette_sizes_[idx(r, c - 1)] > 0);
            if (S(fc_.palette_y_mode_cdf[bsize_ctx][ctx], 2)) {
                b.palette_size_y = S(fc_.palette_y_size_cdf[bsize_ctx], 7) + 2;
                read_palette_colors(b.palette_colors_y, b.palette_size_y, get_palette_cache(b, avail_u, avail_l), 1);
            }
        }
        if (b.has_chroma && b.uv_mode == 0 && S(fc_.palette_uv_mode_cdf[b.palette_size_y > 0], 2)) {
            b.palette_size_uv = S(fc_.palette_uv_size_cdf[bsize_ctx], 7) + 2;
            read_palette_colors(b.palette_colors_u, b.palette_size_uv, get_palette_cache(b, avail_u, avail_l, 1), 0);
            std::vector<int> &v = b.palette_colors_v;
            // V is either delta coded or sent as literals. It is not sorted, because entry i
            // belongs with entry i of the sorted U list.
            if (L(1)) {
                const int min_bits = f_.bit_depth - 4, max_val = 1 << f_.bit_depth;
                const int bits     = min_bits + L(2);
                v.push_back(L(f_.bit_depth));
                for (int i = 1; i < b.palette_size_uv; ++i) {
                    int delta = L(bits);
                    // A zero delta has no sign bit.
                    if (delta && L(1))
                        delta = -delta;
                    int val = v.back() + delta;
                    // The sum wraps around instead of saturating: with 8 bits, 250 + 10 = 260
                    // becomes 4.
                    if (val < 0)
                        val += max_val;
                    if (val >= max_val)
                        val -= max_val;
                    v.push_back(std::min(max_val - 1, std::max(0, val)));
                }
            } else {
                for (int i = 0; i < b.palette_size_uv; ++i) v.push_back(L(f_.bit_depth));
            }
        }
        return true;
    }

    // Reads a nearly uniform value below n, giving the first few values one bit less. For n = 5, w
    // is 3 and m is 3: two bits give 0, 1 or 2 directly, while 3 takes one more bit and becomes 6
    // - 3 + 0 or 1, that is 3 or 4. n must be at least 1.
    int NS(int n) {
        int w = 0, x = n;
        while (x) {
            ++w;
            x >>= 1;
        }
        const int m = (1 << w) - n;
        const int v = L(w - 1);
        if (v < m)
            return v;
        return (v << 1) - m + L(1);
    }

    /* The wavefront of one colour map of block_w x block_h with the visible area onscreen_w x onscreen_h. */
    void read_color_map(std::vector<uint8_t> &map, int n, int block_w, int block_h, int onscreen_w, int onscreen_h,
                        AomCdfProb (*cdfs)[CDF_PALETTE_COLOR_CONTEXTS][9]) {
        const int bw = block_w, bh = block_h, ow = onscreen_w, oh = onscreen_h;
        // The first index has no neighbours to form a context from, so it is read with NS and not
        // with a CDF.
        map.assign((size_t)bw * bh, 0);
        map[0] = (uint8_t)NS(n);
        // Walks the visible area by antidiagonals, from top right to bottom left. The left and
        // above neighbours lie on the previous diagonal and the corner on the one before, so all
        // three are known when an index is read.
        for (int i = 1; i < oh + ow - 1; ++i)
            for (int j = std::min(i, ow - 1); j >= std::max(0, i - oh + 1); --j) {
                // get_palette_color_context
                int scores[8] = {}, order[8];
                for (int k = 0; k < 8; ++k) order[k] = k;
                const int rr = i - j, cc = j;
                // Left and above weigh 2 each and the corner 1, added up per colour.
                if (cc > 0)
                    scores[map[rr * bw + cc - 1]] += 2;
                if (rr > 0 && cc > 0)
                    scores[map[(rr - 1) * bw + cc - 1]] += 1;
                if (rr > 0)
                    scores[map[(rr - 1) * bw + cc]] += 2;
                // Moves the three best-scoring colours to the front. The colours passed over shift
                // down by one and keep their order, and on a tie the earlier one stays ahead, so
                // the ranking is fully determined. Three places are enough, as there are at most
                // three neighbours.
                for (int k = 0; k < 3; ++k) {
                    int max_score = scores[k], max_idx = k;
                    for (int l = k + 1; l < n; ++l)
                        if (scores[l] > max_score) {
                            max_score = scores[l];
                            max_idx   = l;
                        }
                    if (max_idx != k) {
                        max_score               = scores[max_idx];
                        const int max_color_order = order[max_idx];
                        for (int l = max_idx; l > k; --l) {
                            scores[l] = scores[l - 1];
                            order[l]  = order[l - 1];
                        }
                        scores[k] = max_score;
                        order[k]  = max_color_order;
                    }
                }
                int hash = 0;
                for (int k = 0; k < 3; ++k) hash += scores[k] * Palette_Color_Hash_Multipliers[k];
                const int ctx = Palette_Color_Context[hash];
                // The symbol is a rank in the context's ordering and not a colour index, so it
                // goes through order first.
                map[rr * bw + cc] = (uint8_t)order[S(cdfs[n - 2][ctx], n)];
            }
        // Indexes outside the frame are not coded. The last visible column is repeated to the
        // right, and then the last visible row, already widened, is copied downwards.
        for (int i = 0; i < oh; ++i)
            for (int j = ow; j < bw; ++j) map[i * bw + j] = map[i * bw + ow - 1];
        for (int i = oh; i < bh; ++i)
            for (int j = 0; j < bw; ++j) map[i * bw + j] = map[(oh - 1) * bw + j];
    }

    void palette_tokens(Block &b) {
        int bh = Block_Height[b.mi_size], bw = Block_Width[b.mi_size];
        // Visible part of the block in luma samples, counted to the end of the mode-info grid.
        int oh = std::min(bh, (f_.mi_rows - b.mi_row) * 4), ow = std::min(bw, (f_.mi_cols - b.mi_col) * 4);
        if (b.palette_size_y)
            read_color_map(b.color_map_y, b.palette_size_y, bw, bh, ow, oh, fc_.palette_y_color_index_cdf);
        if (b.palette_size_uv) {
            bh >>= f_.subsampling_y, bw >>= f_.subsampling_x, oh >>= f_.subsampling_y, ow >>= f_.subsampling_x;
            // A chroma side of 2, as a 4x16 luma block has with subsampling, is grown to 4 because
            // the chroma block also covers the neighbouring luma block. The visible size grows
            // with it.
            if (bw < 4)
                bw += 2, ow += 2;
            if (bh < 4)
                bh += 2, oh += 2;
            read_color_map(b.color_map_uv, b.palette_size_uv, bw, bh, ow, oh, fc_.palette_uv_color_index_cdf);
        }
    }

    /* What follows the luma mode of an intra block: intra_angle_info_y, the chroma mode with CfL and its
     * angle, palette_mode_info and filter_intra_mode_info. */
    bool read_intra_elements(Block &b, int sub, bool lossless, bool avail_u, bool avail_l) {
        if (sub >= BLOCK_8X8 && is_directional(b.y_mode))
            b.angle_delta_y = S(fc_.angle_delta_cdf[b.y_mode - 1], 7) - 3;
        if (b.has_chroma) {
            // Chroma from luma is allowed up to 32x32 luma blocks, or for lossless blocks when the
            // chroma block is 4x4. The answer also changes the alphabet of the chroma mode: 14
            // symbols with it and 13 without.
            int cfl_allowed;
            if (lossless && Subsampled_Size[sub][1][1] == BLOCK_4X4)
                cfl_allowed = 1;
            else if (!lossless && std::max(Block_Width[sub], Block_Height[sub]) <= 32)
                cfl_allowed = 1;
            else
                cfl_allowed = 0;
            b.uv_mode = S(fc_.uv_mode_cdf[cfl_allowed][b.y_mode], cfl_allowed ? 14 : 13);
            if (b.uv_mode == 13) {
                b.cfl_alpha_signs = S(fc_.cfl_sign_cdf, 8);
                // The joint sign holds two digits of base 3 (0 zero, 1 and 2 the two signs),
                // stored less 1 because both being zero is not coded. The value 4 gives 5, so
                // sign_u = 1 and sign_v = 2. A magnitude is read just for a nonzero sign, with the
                // other plane's sign as part of its context.
                const int sign_u = (b.cfl_alpha_signs + 1) / 3, sign_v = (b.cfl_alpha_signs + 1) % 3;
                if (sign_u)
                    b.cfl_alpha_u = S(fc_.cfl_alpha_cdf[(sign_u - 1) * 3 + sign_v], 16);
                if (sign_v)
                    b.cfl_alpha_v = S(fc_.cfl_alpha_cdf[(sign_v - 1) * 3 + sign_u], 16);
            }
            if (sub >= BLOCK_8X8 && is_directional(b.uv_mode))
                b.angle_delta_uv = S(fc_.angle_delta_cdf[b.uv_mode - 1], 7) - 3;
        }
        if (sub >= BLOCK_8X8 && Block_Width[sub] <= 64 && Block_Height[sub] <= 64 && f_.allow_screen_content_tools)
            if (!palette_mode_info(b, avail_u, avail_l))
                return false;
        b.use_filter_intra  = 0;
        // One past the last real filter mode (0 to 4), so that it marks "not used".
        b.filter_intra_mode = 5;
        if (f_.enable_filter_intra && b.y_mode == 0 && b.palette_size_y == 0 &&
            std::max(Block_Width[sub], Block_Height[sub]) <= 32) {
            b.use_filter_intra = S(fc_.filter_intra_cdfs[sub], 2);
            if (b.use_filter_intra)
                b.filter_intra_mode = S(fc_.filter_intra_mode_cdf, 5);
        }
        return true;
    }

    // The context is the number of skipped neighbours, from 0 to 2.
    int read_skip(int r, int c, bool avail_u, bool avail_l) {
        const int ctx = (avail_u ? skips_[idx(r - 1, c)] : 0) + (avail_l ? skips_[idx(r, c - 1)] : 0);
        return S(fc_.skip_cdfs[ctx], 2);
    }

    // Reads the mode elements of a block in an inter picture, which may itself be intra or inter.
    // The order of the steps is the order in the stream. The neighbours' references are first
    // copied into members, because the context helpers for references, compound types and filters
    // all use them.
    bool decode_inter_frame_block(Block &b, int r, int c, int sub, int bw4, int bh4, bool avail_u, bool avail_l) {
        const std::pair<int, int> lr = avail_l ? ref_frames_[idx(r, c - 1)] : std::make_pair(0, -1);
        const std::pair<int, int> ar = avail_u ? ref_frames_[idx(r - 1, c)] : std::make_pair(0, -1);
        left_ref_[0] = lr.first, left_ref_[1] = lr.second, above_ref_[0] = ar.first, above_ref_[1] = ar.second;
        avail_u_ = avail_u, avail_l_ = avail_l;
        // read_segment_id looks at this flag, and ahead of the skip syntax it must not take the
        // short cut for skipped blocks.
        b.skip = 0;
        // inter_segment_id( 1 )
        if (f_.segmentation_enabled && f_.seg_id_pre_skip)
            read_segment_id(b, avail_u, avail_l);
        // read_skip_mode
        if (f_.skip_mode_present && Block_Width[sub] >= 8 && Block_Height[sub] >= 8) {
            const int ctx = (avail_u ? skip_modes_[idx(r - 1, c)] : 0) + (avail_l ? skip_modes_[idx(r, c - 1)] : 0);
            b.skip_mode   = S(fc_.skip_mode_cdfs[ctx], 2);
        }
        // Skip mode implies a skipped residual, so no skip flag is read.
        b.skip = b.skip_mode ? 1 : read_skip(r, c, avail_u, avail_l);
        if (f_.segmentation_enabled && !f_.seg_id_pre_skip)
            read_segment_id(b, avail_u, avail_l);
        const bool lossless = f_.lossless[b.segment_id];
        read_cdef_and_delta(b, r, c, sub, bw4, bh4);
        // read_is_inter
        if (b.skip_mode) {
            b.is_inter = 1;
        } else {
            // A reference of 0 or less means intra. A missing neighbour was stored as 0, so these
            // flags are true for it as well and must be used together with the availability.
            const bool ai = above_ref_[0] <= 0, li = left_ref_[0] <= 0;
            int ctx;
            // With both neighbours the context is 3 when both are intra, 1 when one is and 0 when
            // none is. With a single neighbour it is 2 if that one is intra and 0 otherwise.
            if (avail_u && avail_l)
                ctx = li && ai ? 3 : (li || ai);
            else if (avail_u || avail_l)
                ctx = 2 * (avail_u ? ai : li);
            else
                ctx = 0;
            b.is_inter = S(fc_.intra_inter_cdf[ctx], 2);
        }
        b.filter_intra_mode = 5;
        if (!b.is_inter) {
            b.y_mode = S(fc_.y_mode_cdf[Size_Group[sub]], 13);
            if (!read_intra_elements(b, sub, lossless, avail_u, avail_l))
                return false;
        } else {
            inter_block_mode_info(b, sub);
        }
        return finish_block(b, r, c, sub, bw4, bh4, avail_u, avail_l, lossless);
    }

    // Reads the CDEF index of a 64x64 area and the delta q of a superblock, both carried by a
    // block inside it. The intra and the inter path share it, and it must come after the skip
    // flag, which decides whether either is present.
    void read_cdef_and_delta(Block &b, int r, int c, int sub, int bw4, int bh4) {
        b.cdef_idx = -1;
        // A skipped block neither reads nor takes an index. The first block of the area that is
        // not skipped carries it.
        if (!(b.skip || f_.coded_lossless || !f_.enable_cdef || f_.allow_intrabc)) {
            const int cr = r & ~15, cc = c & ~15;
            if (cdef_idx_[idx(cr, cc)] == -1) {
                cdef_idx_[idx(cr, cc)] = L(f_.cdef_bits);
                // A block larger than 64x64 covers several areas and sets the index for all of
                // them, so that later blocks there do not read another.
                for (int y = cr; y < cr + bh4 && y < f_.mi_rows; y += 16)
                    for (int x = cc; x < cc + bw4 && x < f_.mi_cols; x += 16) cdef_idx_[idx(y, x)] = cdef_idx_[idx(cr, cc)];
            }
            b.cdef_idx = cdef_idx_[idx(cr, cc)];
        }
        const int sb_size = f_.sb128 ? BLOCK_128X128 : BLOCK_64X64;
        // A skipped block as large as the superblock has no residual to apply a new quantizer to,
        // so it carries no delta.
        if (!(sub == sb_size && b.skip) && read_deltas_) {
            int abs = S(fc_.delta_q_cdf, 4);
            // 3 is an escape for larger magnitudes: three bits give a length, then that many bits
            // follow. A length code of 0 gives 1 bit and the magnitudes 3..4; a code of 1 gives 2
            // bits and 5..8.
            if (abs == 3) {
                const int rem = L(3) + 1;
                abs           = L(rem) + (1 << rem) + 1;
            }
            if (abs) {
                const int sign = L(1);
                // The result is kept within 1..255, so a delta cannot bring the qindex to 0.
                current_q_     = std::min(255, std::max(1, current_q_ + (sign ? -abs : abs) * (1 << f_.delta_q_res_log2)));
            }
        }
        // Cleared even when no delta was read: the chance is gone after the first block of the
        // superblock.
        read_deltas_ = false;
        b.qindex     = current_q_;
    }

    // Counts how often reference t occurs in the two neighbours, both lists included, giving 0 to
    // 4. Relies on the members that decode_inter_frame_block sets for the current block.
    int count_refs(int t) const {
        int n = 0;
        if (avail_u_)
            n += (above_ref_[0] == t) + (above_ref_[1] == t);
        if (avail_l_)
            n += (left_ref_[0] == t) + (left_ref_[1] == t);
        return n;
    }
    // Compares how often the neighbours use two groups of references: 0 if the first is rarer, 1
    // if equal, 2 if more frequent. With above {1, 5} and left {1, none}, the groups {1, 2}
    // against {3, 4} count 2 to 0 and give 2.
    int ref_ctx(std::initializer_list<int> a, std::initializer_list<int> bb) const {
        int ca = 0, cb = 0;
        for (int t : a) ca += count_refs(t);
        for (int t : bb) cb += count_refs(t);
        return ca < cb ? 0 : ca == cb ? 1 : 2;
    }
    static bool bwd(int r) { return r >= 5 && r <= 7; }

    // Walks a binary tree of flags down to the reference pair. Each flag has its own CDF, with a
    // context from ref_ctx over just the references that the flag still separates. A second
    // reference of -1 marks single prediction.
    void read_ref_frames(Block &b, int sub) {
        if (b.skip_mode) {
            b.ref_frame[0] = f_.skip_mode_frame[0];
            b.ref_frame[1] = f_.skip_mode_frame[1];
            return;
        }
        auto       S2 = [&](AomCdfProb *cdf) { return S(cdf, 2); };
        const bool ai = above_ref_[0] <= 0, li = left_ref_[0] <= 0, as = above_ref_[1] <= 0, ls = left_ref_[1] <= 0;
        int        comp = 0;
        // Compound prediction needs both sides of the block to be at least 8 samples.
        if (f_.reference_select && std::min(Num_4x4_Blocks_Wide[sub], Num_4x4_Blocks_High[sub]) >= 2) {
            int ctx;
            // Context from how the neighbours predict. With both present, two single-reference
            // ones give 0 or 1, one compound gives 2 or 3, and two compounds give 4. With one
            // neighbour, a compound one gives 3, and with none the context is 1.
            if (avail_u_ && avail_l_) {
                if (as && ls)
                    ctx = bwd(above_ref_[0]) ^ bwd(left_ref_[0]);
                else if (as)
                    ctx = 2 + (bwd(above_ref_[0]) || ai);
                else if (ls)
                    ctx = 2 + (bwd(left_ref_[0]) || li);
                else
                    ctx = 4;
            } else if (avail_u_) {
                ctx = as ? bwd(above_ref_[0]) : 3;
            } else if (avail_l_) {
                ctx = ls ? bwd(left_ref_[0]) : 3;
            } else {
                ctx = 1;
            }
            comp = S2(fc_.comp_inter_cdf[ctx]);
        }
        if (comp) {
            auto       samedir = [](int a, int bb) { return (a >= 5) == (bb >= 5); };
            // Whether a neighbour is compound and, below, whether both of its references lie in
            // the same direction. References 1 to 4 count as one direction and 5 to 7 as the
            // other.
            const bool acomp = avail_u_ && !ai && !as, lcomp = avail_l_ && !li && !ls;
            const bool auni = acomp && samedir(above_ref_[0], above_ref_[1]), luni = lcomp && samedir(left_ref_[0], left_ref_[1]);
            int        ctx;
            if (avail_u_ && !ai && avail_l_ && !li) {
                const int sd = samedir(above_ref_[0], left_ref_[0]);
                if (!acomp && !lcomp)
                    ctx = 1 + 2 * sd;
                else if (!acomp)
                    ctx = luni ? 3 + sd : 1;
                else if (!lcomp)
                    ctx = auni ? 3 + sd : 1;
                else if (!auni && !luni)
                    ctx = 0;
                else if (!auni || !luni)
                    ctx = 2;
                else
                    ctx = 3 + ((above_ref_[0] == 5) == (left_ref_[0] == 5));
            } else if (avail_u_ && avail_l_) {
                ctx = acomp ? 1 + 2 * auni : lcomp ? 1 + 2 * luni : 2;
            } else if (acomp) {
                ctx = 4 * auni;
            } else if (lcomp) {
                ctx = 4 * luni;
            } else {
                ctx = 2;
            }
            // A 0 means that both references come from the same direction. Just four such pairs
            // can be coded: (5, 7), (1, 2), (1, 3) and (1, 4).
            if (!S2(fc_.comp_ref_type_cdf[ctx])) {
                if (S2(fc_.uni_comp_ref_cdf[ref_ctx({1, 2, 3, 4}, {5, 6, 7})][0])) {
                    b.ref_frame[0] = 5, b.ref_frame[1] = 7;
                } else if (S2(fc_.uni_comp_ref_cdf[ref_ctx({2}, {3, 4})][1])) {
                    b.ref_frame[0] = 1;
                    b.ref_frame[1] = S2(fc_.uni_comp_ref_cdf[ref_ctx({3}, {4})][2]) ? 4 : 3;
                } else {
                    b.ref_frame[0] = 1, b.ref_frame[1] = 2;
                }
            } else {
                // Two independent choices: the first reference from 1..4, then the second from
                // 5..7.
                if (!S2(fc_.comp_ref_cdf[ref_ctx({1, 2}, {3, 4})][0]))
                    b.ref_frame[0] = S2(fc_.comp_ref_cdf[ref_ctx({1}, {2})][1]) ? 2 : 1;
                else
                    b.ref_frame[0] = S2(fc_.comp_ref_cdf[ref_ctx({3}, {4})][2]) ? 4 : 3;
                if (!S2(fc_.comp_bwdref_cdf[ref_ctx({5, 6}, {7})][0]))
                    b.ref_frame[1] = S2(fc_.comp_bwdref_cdf[ref_ctx({5}, {6})][1]) ? 6 : 5;
                else
                    b.ref_frame[1] = 7;
            }
            return;
        }
        b.ref_frame[1] = -1;
        // The last index is the number of the flag in the tree and not its depth, so it jumps
        // around: flag 0 picks the group, 1 and 5 settle 5..7, and 2, 3 and 4 settle 1..4.
        if (S2(fc_.single_ref_cdf[ref_ctx({1, 2, 3, 4}, {5, 6, 7})][0])) {
            if (!S2(fc_.single_ref_cdf[ref_ctx({5, 6}, {7})][1]))
                b.ref_frame[0] = S2(fc_.single_ref_cdf[ref_ctx({5}, {6})][5]) ? 6 : 5;
            else
                b.ref_frame[0] = 7;
        } else if (S2(fc_.single_ref_cdf[ref_ctx({1, 2}, {3, 4})][2])) {
            b.ref_frame[0] = S2(fc_.single_ref_cdf[ref_ctx({3}, {4})][4]) ? 4 : 3;
        } else {
            b.ref_frame[0] = S2(fc_.single_ref_cdf[ref_ctx({1}, {2})][3]) ? 2 : 1;
        }
    }

    // Reads one signed vector component in eighths of a sample; the magnitude is at least 1, as
    // zero is expressed by the joint type. Class 0 covers 1..16, class 1 covers 17..32 and class 2
    // covers 33..64. Parts that are not coded take their highest value, so with integer vectors
    // class 0 gives 7 + 1 = 8 or 15 + 1 = 16, whole samples.
    int read_mv_component_p(NmvComponent &comp) {
        const int sign = S(comp.sign_cdf, 2);
        const int cls  = S(comp.classes_cdf, 11);
        int       mag, fr, hp;
        if (cls == 0) {
            const int bit = S(comp.class0_cdf, 2);
            fr            = f_.force_integer_mv ? 3 : S(comp.class0_fp_cdf[bit], 4);
            hp            = f_.force_integer_mv || !f_.allow_high_precision_mv ? 1 : S(comp.class0_hp_cdf, 2);
            mag           = ((bit << 3) | (fr << 1) | hp) + 1;
        } else {
            int d = 0;
            // The integer bits come lowest first, as many as the class number.
            for (int i = 0; i < cls; ++i) d |= S(comp.bits_cdf[i], 2) << i;
            mag = 2 << (cls + 2);
            fr  = f_.force_integer_mv ? 3 : S(comp.fp_cdf, 4);
            hp  = f_.force_integer_mv || !f_.allow_high_precision_mv ? 1 : S(comp.hp_cdf, 2);
            mag += ((d << 3) | (fr << 1) | hp) + 1;
        }
        return sign ? -mag : mag;
    }

    void read_mv(Block &b, int i, const StackInputs &in) {
        int       diff[2] = {0, 0};
        const int joint   = S(fc_.nmvc.joints_cdf, 4);
        // The joint type tells which components differ from the prediction: 1 the column, 2 the
        // row, 3 both and 0 neither. The row is read first.
        if (joint == 2 || joint == 3)
            diff[0] = read_mv_component_p(fc_.nmvc.comps[0]);
        if (joint == 1 || joint == 3)
            diff[1] = read_mv_component_p(fc_.nmvc.comps[1]);
        b.mv[i][0] = in.pred_mv[i][0] + diff[0];
        b.mv[i][1] = in.pred_mv[i][1] + diff[1];
    }

    // Signed distance between two order hints that wrap around. With 7 bits, 2 against 126 gives 4
    // and not -124. The sign bit of the wrapped difference is taken off the lower bits.
    int relative_dist(int a, int bb) const {
        const int diff = a - bb, m = 1 << (f_.order_hint_bits - 1);
        return (diff & (m - 1)) - (diff & m);
    }

    // Reads everything specific to an inter block: references, mode, vectors, inter-intra, motion
    // mode, compound type and filters. The order matters beyond the bits, as each part decides
    // whether later ones are present.
    void inter_block_mode_info(Block &b, int sub) {
        StackInputs in = stack ? stack(b.mi_row, b.mi_col) : StackInputs{};
        read_ref_frames(b, sub);
        // This result replaces the position-based one completely. It is asked for here because it
        // needs the references just read.
        if (stack_for_block)
            in = stack_for_block(b);
        // Taken before inter-intra sets the second reference to 0. Inter-intra is itself limited
        // to blocks that are not compound, so the value holds for the whole method.
        const bool compound = b.ref_frame[1] > 0;
        if (b.skip_mode) {
            b.mode = 17;
        } else if (compound) {
            // Folds the two stack contexts into one of 8. The row index is ref_mv_ctx / 2, so
            // ref_mv_ctx has to stay within 0..5.
            static const int map[3][5] = {{0, 1, 1, 1, 1}, {1, 2, 3, 4, 4}, {4, 4, 5, 6, 7}};
            const int ctx = map[in.ref_mv_ctx >> 1][std::min(in.new_mv_ctx, 4)];
            // A zero flag picks the mode being tested: new (16), then global (15), then nearest
            // (13), with near (14) left over. The compound modes follow from 17 on.
            b.mode        = 17 + S(fc_.inter_compound_mode_cdf[ctx], 8);
        } else if (S(fc_.newmv_cdf[in.new_mv_ctx], 2) == 0) {
            b.mode = 16;
        } else if (S(fc_.zeromv_cdf[in.zero_mv_ctx], 2) == 0) {
            b.mode = 15;
        } else {
            b.mode = S(fc_.refmv_cdf[in.ref_mv_ctx], 2) == 0 ? 13 : 14;
        }
        b.drl_index = 0;
        // The modes in which at least one list uses a NEAR vector.
        const bool near = b.mode == 14 || b.mode == 18 || b.mode == 21 || b.mode == 22;
        if (b.mode == 16 || b.mode == 24 || near) {
            const int *ctx = in.drl_ctx + (near ? 2 : 0);
            // Up to two flags, each meaning "go further". The flags 0, then 1 0, then 1 1 give the
            // index 0, 1 and 2. A step with a negative context has no flag and leaves the index
            // alone.
            for (int k = 0; k < 2; ++k) {
                if (ctx[k] < 0)
                    continue;
                if (S(fc_.drl_cdf[ctx[k]], 2) == 0) {
                    b.drl_index = k;
                    break;
                }
                b.drl_index = k + 1;
            }
        }
        // assign_mv: NEW components read against the given reference vectors.
        for (int i = 0; i < 1 + compound; ++i) {
            // Whether this list's vector is coded as a difference, which depends on the list for
            // the mixed compound modes: mode 19 codes it for list 1 and mode 20 for list 0.
            const int comp_mode = i == 0 ? (b.mode == 16 || b.mode == 24 || b.mode == 20 || b.mode == 22)
                                         : (b.mode == 24 || b.mode == 19 || b.mode == 21);
            if (in.full) {
                // get_mode( i ) as NEARESTMV 13, NEARMV 14, GLOBALMV 15 or NEWMV 16.
                static const int kSingle[2][12] = {{13, 14, 15, 16, 13, 14, 13, 16, 14, 16, 15, 16},
                                                   {13, 14, 15, 16, 13, 14, 16, 13, 16, 14, 15, 16}};
                // Splits a compound mode into the single mode of this list: 21 is near (14) for
                // list 0 and new (16) for list 1.
                const int m = b.mode >= 17 ? kSingle[i][b.mode - 13] : b.mode;
                // Entry 0 of the stack is the nearest vector, so the near modes count from entry
                // 1.
                const int ref_mv_idx = near ? 1 + b.drl_index : b.drl_index;
                int pred[2];
                if (m == 15) {
                    pred[0] = in.global_mv[i][0], pred[1] = in.global_mv[i][1];
                } else {
                    int pos = m == 13 ? 0 : ref_mv_idx;
                    // With at most one vector found there is nothing to choose between, and the
                    // predictor is the first entry.
                    if (m == 16 && in.num_mv_found <= 1)
                        pos = 0;
                    pred[0] = in.ref_stack_mv[pos][i][0], pred[1] = in.ref_stack_mv[pos][i][1];
                }
                StackInputs one = in;
                // read_mv takes its predictor from pred_mv, so the chosen vector is put into a
                // copy of the inputs.
                one.pred_mv[i][0] = pred[0], one.pred_mv[i][1] = pred[1];
                if (m == 16)
                    read_mv(b, i, one);
                else
                    b.mv[i][0] = pred[0], b.mv[i][1] = pred[1];
                continue;
            }
            if (comp_mode && !b.skip_mode)
                read_mv(b, i, in);
            else
                b.mv[i][0] = in.pred_mv[i][0], b.mv[i][1] = in.pred_mv[i][1];
        }
        // read_interintra_mode
        if (!b.skip_mode && f_.enable_interintra_compound && !compound && sub >= BLOCK_8X8 && sub <= BLOCK_32X32) {
            b.interintra = S(fc_.interintra_cdf[Size_Group[sub]], 2);
            if (b.interintra) {
                b.interintra_mode = S(fc_.interintra_mode_cdf[Size_Group[sub]], 4);
                // Reference 0 as the second one marks the intra part. It also rules out the motion
                // mode below and makes neighbours treat the block as not compound.
                b.ref_frame[1]    = 0;
                b.wedge_interintra = S(fc_.wedge_interintra_cdf[sub], 2);
                if (b.wedge_interintra)
                    b.interintra_wedge_index = S(fc_.wedge_idx_cdf[sub], 16);
            }
        }
        // read_motion_mode
        b.motion_mode = 0;
        // A motion mode is coded only for single-reference blocks of at least 8x8 with an
        // overlappable neighbour. A global-motion block whose model is more than a translation is
        // left out too, unless vectors are forced to integers.
        if (!b.skip_mode && f_.is_motion_mode_switchable && std::min(Block_Width[sub], Block_Height[sub]) >= 8 &&
            !(!f_.force_integer_mv && (b.mode == 15 || b.mode == 23) && in.gm_type[b.ref_frame[0]] > TRANSLATION) &&
            !(compound || b.ref_frame[1] == 0 || !in.overlappable)) {
            const int num_samples = warp_samples ? warp_samples(b) : in.num_samples;
            // Where warping is not possible the choice is between two modes, read with the smaller
            // CDF. Otherwise a third value, 2, is available; the filter syntax below tests for it.
            if (f_.force_integer_mv || num_samples == 0 || !f_.allow_warped_motion || in.scaled)
                b.motion_mode = S(fc_.obmc_cdf[sub], 2);
            else
                b.motion_mode = S(fc_.motion_mode_cdf[sub], 3);
        }
        // read_compound_type
        b.comp_group_idx = 0;
        // 1 is the plain average, and it is also what later neighbours see in their context when
        // nothing was coded.
        b.compound_idx   = 1;
        b.compound_type  = 0; /* average */
        if (!b.skip_mode && compound) {
            // 0 for block sizes that have no wedge shapes.
            const int n = Wedge_Bits[sub];
            if (f_.enable_masked_compound) {
                int ctx = 0;
                // A compound neighbour adds its own flag, while a single-reference one counts 3 if
                // it uses reference 7. Two of those would make 6, so the sum is capped at 5.
                if (avail_u_) {
                    if (above_ref_[1] > 0)
                        ctx += comp_group_[idx(b.mi_row - 1, b.mi_col)];
                    else if (above_ref_[0] == 7)
                        ctx += 3;
                }
                if (avail_l_) {
                    if (left_ref_[1] > 0)
                        ctx += comp_group_[idx(b.mi_row, b.mi_col - 1)];
                    else if (left_ref_[0] == 7)
                        ctx += 3;
                }
                b.comp_group_idx = S(fc_.comp_group_idx_cdf[std::min(5, ctx)], 2);
            }
            if (b.comp_group_idx == 0) {
                if (f_.enable_jnt_comp) {
                    // Equal distances to both references select the second group of three
                    // contexts, 3..5.
                    const int fwd = std::abs(relative_dist(f_.ref_order_hint[b.ref_frame[0]], f_.order_hint));
                    const int bck = std::abs(relative_dist(f_.ref_order_hint[b.ref_frame[1]], f_.order_hint));
                    int       ctx = fwd == bck ? 3 : 0;
                    if (avail_u_) {
                        if (above_ref_[1] > 0)
                            ctx += compound_idx_[idx(b.mi_row - 1, b.mi_col)];
                        else if (above_ref_[0] == 7)
                            ctx++;
                    }
                    if (avail_l_) {
                        if (left_ref_[1] > 0)
                            ctx += compound_idx_[idx(b.mi_row, b.mi_col - 1)];
                        else if (left_ref_[0] == 7)
                            ctx++;
                    }
                    b.compound_idx  = S(fc_.compound_index_cdf[ctx], 2);
                    b.compound_type = b.compound_idx ? 0 : 1;
                }
            } else {
                // Without wedge shapes the difference mask is the only masked type left, so no
                // symbol is read.
                b.compound_type = n == 0 ? 3 : 2 + S(fc_.compound_type_cdf[sub], 2);
            }
            if (b.compound_type == 2) {
                b.wedge_index = S(fc_.wedge_idx_cdf[sub], 16);
                b.wedge_sign  = L(1);
            } else if (b.compound_type == 3) {
                b.mask_type = L(1);
            }
        }
        // interpolation filters
        b.interp_filter[0] = b.interp_filter[1] = 0;
        if (f_.interpolation_filter == 4) {
            const bool large = std::min(Block_Width[sub], Block_Height[sub]) >= 8;
            bool       needs;
            // Blocks that are warped, or predicted by a global model other than a translation, do
            // not use the switchable filters and so code none. The two global tests apply from 8x8
            // upwards.
            if (b.skip_mode || b.motion_mode == 2)
                needs = false;
            else if (large && b.mode == 15)
                needs = in.gm_type[b.ref_frame[0]] == TRANSLATION;
            else if (large && b.mode == 23)
                needs = in.gm_type[b.ref_frame[0]] == TRANSLATION || in.gm_type[b.ref_frame[1]] == TRANSLATION;
            else
                needs = true;
            for (int dir = 0; dir < (f_.enable_dual_filter ? 2 : 1); ++dir) {
                if (!needs)
                    continue;
                // Four contexts for each pair of direction and compound flag. The last part is the
                // neighbours' filter when they agree or when just one counts, and 3 otherwise. For
                // direction 1 and a single reference the contexts are 8 to 11.
                int ctx = ((dir & 1) * 2 + (b.ref_frame[1] > 0)) * 4;
                int left_type = 3, above_type = 3;
                // A neighbour counts only if one of its references is this block's first one; 3
                // stands for "no filter known".
                if (avail_l_ && (left_ref_[0] == b.ref_frame[0] || left_ref_[1] == b.ref_frame[0]))
                    left_type = dir ? filters_[idx(b.mi_row, b.mi_col - 1)].second : filters_[idx(b.mi_row, b.mi_col - 1)].first;
                if (avail_u_ && (above_ref_[0] == b.ref_frame[0] || above_ref_[1] == b.ref_frame[0]))
                    above_type = dir ? filters_[idx(b.mi_row - 1, b.mi_col)].second : filters_[idx(b.mi_row - 1, b.mi_col)].first;
                if (left_type == above_type)
                    ctx += left_type;
                else if (left_type == 3)
                    ctx += above_type;
                else if (above_type == 3)
                    ctx += left_type;
                else
                    ctx += 3;
                b.interp_filter[dir] = S(fc_.switchable_interp_cdf[ctx], 3);
            }
            if (!f_.enable_dual_filter)
                b.interp_filter[1] = b.interp_filter[0];
        }
    }

    // Entry point for one block. Sets up position, size and availability, then reads the
    // intra-frame elements here or passes on to decode_inter_frame_block; both ways end in
    // finish_block.
    bool decode_block(int r, int c, int sub) {
        Block b{};
        b.mi_row = r;
        b.mi_col = c;
        b.mi_size = sub;
        const int bw4 = Num_4x4_Blocks_Wide[sub], bh4 = Num_4x4_Blocks_High[sub];
        // With 4:2:0, a 4-sample-wide or 4-sample-high block shares its chroma with a neighbour,
        // and the one at the odd position carries it. A 4x4 block therefore has chroma only when
        // both row and column are odd.
        b.has_chroma = !((bh4 == 1 && (r & 1) == 0) || (bw4 == 1 && (c & 1) == 0));
        const bool avail_u = is_inside(r - 1, c), avail_l = is_inside(r, c - 1);
        if (!f_.intra_frame)
            return decode_inter_frame_block(b, r, c, sub, bw4, bh4, avail_u, avail_l);
        // intra_frame_mode_info
        if (f_.segmentation_enabled && f_.seg_id_pre_skip)
            read_segment_id(b, avail_u, avail_l);
        b.skip = read_skip(r, c, avail_u, avail_l);
        if (f_.segmentation_enabled && !f_.seg_id_pre_skip)
            read_segment_id(b, avail_u, avail_l);
        const bool lossless = f_.lossless[b.segment_id];
        read_cdef_and_delta(b, r, c, sub, bw4, bh4);
        if (f_.allow_intrabc)
            b.use_intrabc = S(fc_.intrabc_cdf, 2);
        if (b.use_intrabc) {
            // Without the callback, the predictor is zero and dv_row and dv_col hold the coded
            // difference itself.
            const std::pair<int, int> pred = ref_dv ? ref_dv(r, c) : std::make_pair(0, 0);
            int diff[2] = {0, 0};
            const int joint = S(fc_.ndvc.joints_cdf, 4);
            if (joint == 2 || joint == 3)
                diff[0] = read_mv_component(fc_.ndvc.comps[0]);
            if (joint == 1 || joint == 3)
                diff[1] = read_mv_component(fc_.ndvc.comps[1]);
            b.dv_row = pred.first + diff[0];
            b.dv_col = pred.second + diff[1];
        }
        b.filter_intra_mode = 5;
        if (!b.use_intrabc) {
            // A missing neighbour counts as mode 0. IntraBC blocks leave y_mode at 0 and look the
            // same to their neighbours.
            const int above_mode = avail_u ? y_modes_[idx(r - 1, c)] : 0;
            const int left_mode  = avail_l ? y_modes_[idx(r, c - 1)] : 0;
            b.y_mode = S(fc_.kf_y_cdf[Intra_Mode_Context[above_mode]][Intra_Mode_Context[left_mode]], 13);
            if (!read_intra_elements(b, sub, lossless, avail_u, avail_l))
                return false;
        }
        return finish_block(b, r, c, sub, bw4, bh4, avail_u, avail_l, lossless);
    }

    // Second half of each block: palette maps, transform sizes, residual, then the update of the
    // neighbour maps. The maps must still describe the neighbours while contexts are formed, so
    // most of them are written last.
    bool finish_block(Block &b, int r, int c, int sub, int bw4, int bh4, bool avail_u, bool avail_l, bool lossless) {
        palette_tokens(b);
        // read_block_tx_size
        const bool is_inter = b.use_intrabc || b.is_inter;
        int tx = Max_Tx_Size_Rect[sub];
        // Inter blocks with a residual have a split tree for each largest transform. All other
        // blocks have one size for the whole block.
        if (f_.tx_mode == 2 && sub > BLOCK_4X4 && is_inter && !b.skip && !lossless) {
            const int mw = Tx_Width[tx] / 4, mh = Tx_Height[tx] / 4;
            for (int row = r; row < r + bh4; row += mh)
                for (int col = c; col < c + bw4; col += mw) read_var_tx_size(b, row, col, tx, 0, avail_u, avail_l);
            tx = b.tx_size;
        } else {
            // A skipped inter or IntraBC block has no residual to choose a size for and keeps the
            // largest transform.
            const bool allow_select = !b.skip || !is_inter;
            if (lossless) {
                tx = TX_4X4;
            } else if (sub > BLOCK_4X4 && allow_select && f_.tx_mode == 2) {
                const int max_depth = Max_Tx_Depth[sub];
                int above_w = 0, left_h = 0;
                // An inter neighbour counts with its block size whether it is skipped or not, and
                // others with their transform size. This differs from the context of the split
                // tree.
                if (avail_u && is_inters_[idx(r - 1, c)])
                    above_w = Block_Width[mi_sizes_[idx(r - 1, c)]];
                else if (avail_u)
                    above_w = get_above_tx_width(b, r, c, avail_u);
                if (avail_l && is_inters_[idx(r, c - 1)])
                    left_h = Block_Height[mi_sizes_[idx(r, c - 1)]];
                else if (avail_l)
                    left_h = get_left_tx_height(b, r, c, avail_l);
                const int ctx   = (above_w >= Tx_Width[tx]) + (left_h >= Tx_Height[tx]);
                // The CDF group follows from how often the largest transform can be split. The
                // lowest group has a yes/no symbol, the others allow depths 0 to 2. Each step
                // splits once, so depth 2 turns 32x32 into 8x8.
                const int cat   = max_depth == 4 ? 3 : max_depth == 3 ? 2 : max_depth == 2 ? 1 : 0;
                const int depth = S(fc_.tx_size_cdf[cat][ctx], cat ? 3 : 2);
                for (int i = 0; i < depth; ++i) tx = Split_Tx_Size[tx];
            }
            // Written before the residual, since transform_tree looks up its sizes here, and
            // clipped to the frame because the map has no entries beyond it.
            for (int y = 0; y < bh4 && r + y < f_.mi_rows; ++y)
                for (int x = 0; x < bw4 && c + x < f_.mi_cols; ++x) tx_sizes_[idx(r + y, c + x)] = tx;
        }
        b.tx_size = tx;
        // No coefficients follow, so the neighbours must see zero levels instead of what an
        // earlier block left there.
        if (b.skip)
            reset_block_context(b, bw4, bh4);
        for (int y = 0; y < bh4 && r + y < f_.mi_rows; ++y)
            for (int x = 0; x < bw4 && c + x < f_.mi_cols; ++x) {
                y_modes_[idx(r + y, c + x)]  = b.y_mode;
            }
        if (!residual(b, lossless))
            return false;
        for (int y = 0; y < bh4 && r + y < f_.mi_rows; ++y)
            for (int x = 0; x < bw4 && c + x < f_.mi_cols; ++x) {
                skips_[idx(r + y, c + x)]         = b.skip;
                is_inters_[idx(r + y, c + x)]     = b.use_intrabc || b.is_inter;
                skip_modes_[idx(r + y, c + x)]    = b.skip_mode;
                // Intra and IntraBC blocks are both stored as reference 0 with no second one.
                ref_frames_[idx(r + y, c + x)]    = {b.is_inter ? b.ref_frame[0] : 0, b.is_inter ? b.ref_frame[1] : -1};
                comp_group_[idx(r + y, c + x)]    = b.comp_group_idx;
                compound_idx_[idx(r + y, c + x)]  = b.compound_idx;
                filters_[idx(r + y, c + x)]       = {b.interp_filter[0], b.interp_filter[1]};
                // Size, skip flag and the rest are stored for every covered position, so a
                // neighbour lookup needs one index and no search for the block's origin.
                mi_sizes_[idx(r + y, c + x)]      = sub;
                seg_ids_[idx(r + y, c + x)]       = b.segment_id;
                palette_sizes_[idx(r + y, c + x)] = b.palette_size_y;
                palette_colors_[idx(r + y, c + x)] = b.palette_colors_y;
                palette_sizes_uv_[idx(r + y, c + x)] = b.palette_size_uv;
                palette_colors_uv_[idx(r + y, c + x)] = b.palette_colors_u;
            }
        // The block is moved from, so this has to stay the last use of it.
        blocks_.push_back(std::move(b));
        return true;
    }

    // Clears level and DC sign contexts along both edges, in each plane's own 4x4 units. Chroma
    // positions are halved: a 4-wide block at column 5 covers chroma column 2.
    void reset_block_context(const Block &b, int bw4, int bh4) {
        for (int p = 0; p < 1 + 2 * b.has_chroma; ++p) {
            const int s = p ? 1 : 0;
            for (int i = b.mi_col >> s; i < ((b.mi_col + bw4) >> s); ++i) above_level_[p][i] = above_dc_[p][i] = 0;
            for (int i = b.mi_row >> s; i < ((b.mi_row + bh4) >> s); ++i) left_level_[p][i] = left_dc_[p][i] = 0;
        }
    }

    // Goes through the block in 64x64 chunks and, within a chunk, plane by plane. A 128x64 block
    // codes Y, U and V of its left half before those of the right. Blocks up to 64x64 form a
    // single chunk of their own size.
    bool residual(Block &b, bool lossless) {
        const int width_chunks = std::max(1, Block_Width[b.mi_size] >> 6);
        const int height_chunks = std::max(1, Block_Height[b.mi_size] >> 6);
        const int size_chunk = width_chunks > 1 || height_chunks > 1 ? BLOCK_64X64 : b.mi_size;
        for (int cy = 0; cy < height_chunks; ++cy)
            for (int cx = 0; cx < width_chunks; ++cx) {
                for (int plane = 0; plane < 1 + b.has_chroma * 2; ++plane) {
                    const int tx = lossless ? TX_4X4 : plane ? uv_tx_size(b.mi_size) : b.tx_size;
                    const int step_x = Tx_Width[tx] >> 2, step_y = Tx_Height[tx] >> 2;
                    const int plane_sz = plane ? Subsampled_Size[size_chunk][1][1] : size_chunk;
                    const int n4w = Num_4x4_Blocks_Wide[plane_sz], n4h = Num_4x4_Blocks_High[plane_sz];
                    const int s = plane ? 1 : 0;
                    // Inter luma can mix transform sizes, so it follows the recorded tree. Chroma,
                    // intra and lossless blocks use a plain raster of one size.
                    if ((b.use_intrabc || b.is_inter) && !lossless && !plane) {
                        if (!transform_tree(b, (b.mi_col + (cx << 4)) * 4, (b.mi_row + (cy << 4)) * 4, n4w * 4, n4h * 4))
                            return false;
                        continue;
                    }
                    // Halving before scaling to samples moves the origin of a shared chroma block
                    // back to the even position: column 5 gives chroma sample 8, the same as
                    // column 4.
                    const int base_x = (b.mi_col >> s) * 4, base_y = (b.mi_row >> s) * 4;
                    for (int y = 0; y < n4h; y += step_y)
                        for (int x = 0; x < n4w; x += step_x)
                            if (!transform_block(b, plane, base_x, base_y, tx, x + ((cx << 4) >> s),
                                                 y + ((cy << 4) >> s), lossless))
                                return false;
                }
            }
        return true;
    }

    static int uv_tx_size(int mi_size) {
        // get_tx_size for chroma: the largest transform of the chroma block, 64 sides coded as 32.
        const int uv = Subsampled_Size[mi_size][1][1];
        int       tx = Max_Tx_Size_Rect[uv];
        if (Tx_Width[tx] == 64 || Tx_Height[tx] == 64) {
            if (tx == TX_16X64)
                return TX_16X32;
            if (tx == TX_64X16)
                return TX_32X16;
            return TX_32X32;
        }
        return tx;
    }

    // Finds the leaves that read_var_tx_size recorded by halving the area until it matches the
    // size stored at its top-left corner. Wide areas are cut left/right, tall ones top/bottom and
    // square ones in four. Areas that start outside the frame have no coefficients.
    bool transform_tree(Block &b, int start_x, int start_y, int w, int h) {
        if (start_x >= f_.mi_cols * 4 || start_y >= f_.mi_rows * 4)
            return true;
        const int row = start_y >> 2, col = start_x >> 2;
        const int tx  = tx_sizes_[idx(row, col)];
        if (w == Tx_Width[tx] && h == Tx_Height[tx])
            return b.skip ? true : coeffs(b, 0, start_x, start_y, tx, false);
        if (w > h)
            return transform_tree(b, start_x, start_y, w / 2, h) && transform_tree(b, start_x + w / 2, start_y, w / 2, h);
        if (w < h)
            return transform_tree(b, start_x, start_y, w, h / 2) && transform_tree(b, start_x, start_y + h / 2, w, h / 2);
        return transform_tree(b, start_x, start_y, w / 2, h / 2) &&
            transform_tree(b, start_x + w / 2, start_y, w / 2, h / 2) &&
            transform_tree(b, start_x, start_y + h / 2, w / 2, h / 2) &&
            transform_tree(b, start_x + w / 2, start_y + h / 2, w / 2, h / 2);
    }

    // The integer form of the component: class 0 gives 8 or 16 and class 1 gives 24 or 32, so
    // every result is a multiple of 8.
    int read_mv_component(NmvComponent &comp) {
        // Intra frames code whole-sample vectors: no fraction, no high precision.
        const int sign = S(comp.sign_cdf, 2);
        const int cls  = S(comp.classes_cdf, 11);
        int       mag;
        if (cls == 0) {
            const int bit = S(comp.class0_cdf, 2);
            mag           = ((bit << 3) | (3 << 1) | 1) + 1;
        } else {
            int d = 0;
            for (int i = 0; i < cls; ++i) d |= S(comp.bits_cdf[i], 2) << i;
            mag = (2 << (cls + 2)) + ((d << 3) | (3 << 1) | 1) + 1;
        }
        return sign ? -mag : mag;
    }

    // Turns a position in 4x4 steps into samples of the plane and passes it on to coeffs, unless
    // it starts outside the frame or the block is skipped.
    bool transform_block(Block &b, int plane, int base_x, int base_y, int tx, int x, int y, bool lossless) {
        const int start_x = base_x + 4 * x, start_y = base_y + 4 * y;
        const int s = plane ? 1 : 0;
        const int max_x = (f_.mi_cols * 4) >> s, max_y = (f_.mi_rows * 4) >> s;
        if (start_x >= max_x || start_y >= max_y)
            return true;
        if (!b.skip)
            return coeffs(b, plane, start_x, start_y, tx, lossless);
        return true;
    }

    // Luma returns the type stored for its position, so set_tx_types must have run for it before.
    // Chroma codes no type: it takes over the luma type in inter blocks and derives one from the
    // chroma mode in intra blocks. A derived type that is not allowed for the chroma size falls
    // back to DCT_DCT.
    int compute_tx_type(const Block &b, int plane, int tx, int block_x, int block_y, bool lossless) const {
        if (lossless || Tx_Size_Sqr_Up[tx] > TX_32X32)
            return DCT_DCT;
        const bool inter = b.use_intrabc || b.is_inter;
        const int  set   = get_tx_set(tx, inter);
        if (plane == 0)
            return tx_types_[idx(block_y, block_x)];
        if (inter) {
            // Doubling a chroma position can land before the block when chroma is shared: with
            // mi_col 5, chroma column 2 gives 4. The maximum brings it back to this block's own
            // luma.
            const int x4 = std::max(b.mi_col, block_x << 1), y4 = std::max(b.mi_row, block_y << 1);
            const int t  = tx_types_[idx(y4, x4)];
            return Tx_Type_In_Set_Inter[set][t] ? t : DCT_DCT;
        }
        const int t = Mode_To_Txfm[b.uv_mode];
        return Tx_Type_In_Set_Intra[set][t] ? t : DCT_DCT;
    }

    // Reads one transform block: the all-zero flag, the luma transform type, the end position, the
    // levels from last to first, then signs and large remainders from first to last. It finally
    // stores the contexts for later blocks. Returns false when the prefix of a remainder runs too
    // long.
    bool coeffs(Block &b, int plane, int start_x, int start_y, int tx, bool lossless) {
        const int x4 = start_x >> 2, y4 = start_y >> 2, w4 = Tx_Width[tx] >> 2, h4 = Tx_Height[tx] >> 2;
        // Size class for most coefficient CDFs, the rounded-up mean of the smaller and larger
        // square size: 4x16 has the classes 0 and 2 and gives 1.
        const int ctx_sz = (Tx_Size_Sqr[tx] + Tx_Size_Sqr_Up[tx] + 1) >> 1;
        const int ptype  = plane > 0;
        const int s      = plane ? 1 : 0;
        const int max_x4 = f_.mi_cols >> s, max_y4 = f_.mi_rows >> s;
        TxBlock   t{plane, start_x, start_y, tx, DCT_DCT, 0, {}};
        // Sides of 64 are reduced to 32, because no coefficients are coded beyond that. The quant
        // array and the position arithmetic use this size, while the contexts along the edges use
        // the full one.
        const int adj = Adjusted_Tx_Size[tx];
        const int bwl = Tx_Width_Log2[adj], width = 1 << bwl, height = Tx_Height[adj];
        t.quant.assign((size_t)width * height, 0);
        // all_zero context
        int ctx;
        const int bsize = plane ? Subsampled_Size[b.mi_size][1][1] : b.mi_size;
        if (plane == 0) {
            int top = 0, left = 0;
            // Entries past the frame edge are left out. They can hold values, since the update at
            // the end of this method does not clip.
            for (int k = 0; k < w4; ++k)
                if (x4 + k < max_x4) top = std::max(top, (int)above_level_[0][x4 + k]);
            for (int k = 0; k < h4; ++k)
                if (y4 + k < max_y4) left = std::max(left, (int)left_level_[0][y4 + k]);
            top = std::min(top, 255);
            left = std::min(left, 255);
            // A transform as large as its block has the context 0, whatever the neighbours hold.
            if (Block_Width[bsize] == Tx_Width[tx] && Block_Height[bsize] == Tx_Height[tx])
                ctx = 0;
            else if (top == 0 && left == 0)
                ctx = 1;
            else if (top == 0 || left == 0)
                ctx = 2 + (std::max(top, left) > 3);
            else if (std::max(top, left) <= 3)
                ctx = 4;
            else if (std::min(top, left) <= 3)
                ctx = 5;
            else
                ctx = 6;
        } else {
            int above = 0, left = 0;
            for (int i = 0; i < w4; ++i)
                if (x4 + i < max_x4) above |= above_level_[plane][x4 + i] | above_dc_[plane][x4 + i];
            for (int i = 0; i < h4; ++i)
                if (y4 + i < max_y4) left |= left_level_[plane][y4 + i] | left_dc_[plane][y4 + i];
            // Chroma contexts start after the seven for luma: 7 to 9 if the transform fills the
            // block, and 10 to 12 if the block holds several.
            ctx = (above != 0) + (left != 0) + 7;
            if (Block_Width[bsize] * Block_Height[bsize] > Tx_Width[tx] * Tx_Height[tx])
                ctx += 3;
        }
        const int all_zero = S(fc_.txb_skip_cdf[ctx_sz][ctx], 2);
        // The type is not coded for an empty block, but chroma of an inter block may look it up,
        // so a defined value must replace the older one.
        if (all_zero && plane == 0)
            set_tx_types(x4, y4, w4, h4, DCT_DCT);
        int       cul_level = 0, dc_category = 0;
        if (!all_zero) {
            if (plane == 0) {
                int        luma_type = DCT_DCT;
                const bool inter = b.use_intrabc || b.is_inter;
                const int  set = get_tx_set(tx, inter);
                const int  q   = f_.segmentation_enabled ? f_.seg_qidx[b.segment_id] : f_.base_q_idx;
                const int  sqr = Tx_Size_Sqr[tx];
                // The type is coded only when there is a choice and the quantizer index is above
                // 0.
                if (set > 0 && q > 0) {
                    if (inter) {
                        if (set == 1)
                            luma_type = Tx_Type_Inter_Inv_Set1[S(fc_.inter_ext_tx_cdf[1][sqr], 16)];
                        else if (set == 2)
                            luma_type = Tx_Type_Inter_Inv_Set2[S(fc_.inter_ext_tx_cdf[2][sqr], 12)];
                        else
                            luma_type = Tx_Type_Inter_Inv_Set3[S(fc_.inter_ext_tx_cdf[3][sqr], 2)];
                    } else {
                        // Filter intra has no direction of its own, so its mode is mapped to the
                        // intra mode whose statistics it shares.
                        const int dir = b.use_filter_intra ? Filter_Intra_Mode_To_Intra_Dir[b.filter_intra_mode] : b.y_mode;
                        if (set == 1)
                            luma_type = Tx_Type_Intra_Inv_Set1[S(fc_.intra_ext_tx_cdf[1][sqr][dir], 7)];
                        else
                            luma_type = Tx_Type_Intra_Inv_Set2[S(fc_.intra_ext_tx_cdf[2][sqr][dir], 5)];
                    }
                }
                set_tx_types(x4, y4, w4, h4, luma_type);
            }
            // Has to follow set_tx_types, from which it reads the luma type back.
            const int type = compute_tx_type(b, plane, tx, x4, y4, lossless);
            t.tx_type      = type;
            const int *unused = nullptr;
            (void)unused;
            const int16_t *scan  = get_scan(tx, type);
            // Logarithm of the number of coded coefficients, less 4. It selects the end position
            // alphabet: 0 for the 16 of a 4x4 and 4 for the 256 of a 16x16.
            const int      multi = std::min(Tx_Width_Log2[tx], 5) + std::min(Tx_Height_Log2[tx], 5) - 4;
            const int      ectx  = tx_class(type) == TX_CLASS_2D ? 0 : 1;
            int            eob_pt;
            switch (multi) {
            case 0: eob_pt = S(fc_.eob_flag_cdf16[ptype][ectx], 5) + 1; break;
            case 1: eob_pt = S(fc_.eob_flag_cdf32[ptype][ectx], 6) + 1; break;
            case 2: eob_pt = S(fc_.eob_flag_cdf64[ptype][ectx], 7) + 1; break;
            case 3: eob_pt = S(fc_.eob_flag_cdf128[ptype][ectx], 8) + 1; break;
            case 4: eob_pt = S(fc_.eob_flag_cdf256[ptype][ectx], 9) + 1; break;
            case 5: eob_pt = S(fc_.eob_flag_cdf512[ptype][0], 10) + 1; break;
            default: eob_pt = S(fc_.eob_flag_cdf1024[ptype][0], 11) + 1; break;
            }
            // Each class is a range of end positions: class 1 is 1, class 2 is 2, and class 5
            // starts at (1 << 3) + 1 = 9. The top offset bit has its own CDF and the lower ones
            // are plain bits. For class 5 they add 4, 2 and 1, which covers 9..16.
            int eob = eob_pt < 2 ? eob_pt : (1 << (eob_pt - 2)) + 1;
            int eob_shift = eob_pt - 3;
            if (eob_shift >= 0) {
                // The library's slot of eob_extra is the class eobPt itself.
                if (S(fc_.eob_extra_cdf[ctx_sz][ptype][eob_pt], 2))
                    eob += 1 << eob_shift;
                for (int i = 1; i < std::max(0, eob_pt - 2); ++i) {
                    eob_shift = std::max(0, eob_pt - 2) - 1 - i;
                    if (L(1))
                        eob += 1 << eob_shift;
                }
            }
            t.eob = eob;
            std::vector<int> &quant = t.quant;
            const int cls = tx_class(type);
            // Levels are read from the last coefficient back to the first, because the contexts
            // are formed from neighbours of higher frequency, which must be known already.
            for (int c = eob - 1; c >= 0; --c) {
                const int pos = scan[c];
                int       level;
                if (c == eob - 1) {
                    // The last coefficient cannot be zero, so its symbol starts at level 1 and its
                    // context depends just on how far into the scan it is. For an 8x8, scan index
                    // 0 gives context 0, up to 8 gives 1, up to 16 gives 2, and beyond that 3.
                    const int cctx = c == 0 ? 0 : c <= (height << bwl) / 8 ? 1 : c <= (height << bwl) / 4 ? 2 : 3;
                    level = S(fc_.coeff_base_eob_cdf[ctx_sz][ptype][cctx], 3) + 1;
                } else {
                    level = S(fc_.coeff_base_cdf[ctx_sz][ptype][base_ctx(quant, tx, cls, pos, bwl, height)], 4);
                }
                if (level > 2) {
                    // A level of 3 may continue with up to four increments of 0 to 3. An increment
                    // below 3 ends it, so the largest level here is 3 + 12 = 15, which means "15
                    // or more".
                    for (int k = 0; k < 4; ++k) {
                        const int br = S(fc_.coeff_br_cdf[std::min(ctx_sz, 3)][ptype][br_ctx(quant, cls, pos, bwl, height)], 4);
                        level += br;
                        if (br < 3)
                            break;
                    }
                }
                quant[pos] = level;
            }
            // Signs and remainders form a second pass in scan order, after all levels. Until here
            // quant holds magnitudes without a sign, which the context methods rely on.
            for (int c = 0; c < eob; ++c) {
                const int pos  = scan[c];
                int       sign = 0;
                if (quant[pos]) {
                    if (c == 0) {
                        // The DC sign context compares the signs along both edges: 1 if negative
                        // ones prevail, 2 if positive ones do, and 0 if they balance. The stored
                        // category 1 means negative and 2 positive. Other signs are plain bits.
                        int dc_sign = 0;
                        for (int k = 0; k < w4; ++k)
                            if (x4 + k < max_x4) {
                                const int sg = above_dc_[plane][x4 + k];
                                dc_sign += sg == 1 ? -1 : sg == 2 ? 1 : 0;
                            }
                        for (int k = 0; k < h4; ++k)
                            if (y4 + k < max_y4) {
                                const int sg = left_dc_[plane][y4 + k];
                                dc_sign += sg == 1 ? -1 : sg == 2 ? 1 : 0;
                            }
                        sign = S(fc_.dc_sign_cdf[ptype][dc_sign < 0 ? 1 : dc_sign > 0 ? 2 : 0], 2);
                    } else {
                        sign = L(1);
                    }
                }
                // Level 15 continues with an Exp-Golomb code: the zeros before the first 1 give
                // the number of further bits. The bits 1 alone give x = 1 and the level 15; 0 0 1
                // and two more bits give x = 4..7 and the levels 18..21.
                if (quant[pos] > 14) {
                    int length = 0, bit;
                    do {
                        ++length;
                        bit = L(1);
                        if (length > 32)
                            return false;
                    } while (!bit);
                    int x = 1;
                    for (int i = length - 2; i >= 0; --i) x = (x << 1) | L(1);
                    quant[pos] = x + 14;
                }
                // Taken from the position and before the sign is applied, so later blocks see the
                // sign of a nonzero DC coefficient; 0 means that it was zero.
                if (pos == 0 && quant[pos] > 0)
                    dc_category = sign ? 1 : 2;
                quant[pos] &= 0xFFFFF;
                // Sums magnitudes, so it has to come before the negation. The cap of 63 below
                // keeps the stored context small enough for a byte.
                cul_level += quant[pos];
                if (sign)
                    quant[pos] = -quant[pos];
            }
            cul_level = std::min(63, cul_level);
        }
        // Also runs for all-zero blocks, which store zeros. Both arrays are written for the full
        // transform size, even past the frame edge, where the spare entries take it.
        for (int i = 0; i < w4; ++i) {
            above_level_[plane][x4 + i] = (uint8_t)cul_level;
            above_dc_[plane][x4 + i]    = (uint8_t)dc_category;
        }
        for (int i = 0; i < h4; ++i) {
            left_level_[plane][y4 + i] = (uint8_t)cul_level;
            left_dc_[plane][y4 + i]    = (uint8_t)dc_category;
        }
        b.txbs.push_back(std::move(t));
        return true;
    }

    // Stores a type for all 4x4 units that the transform covers, clipped to the frame. Positions
    // are in luma units, so it is for plane 0 only.
    void set_tx_types(int x4, int y4, int w4, int h4, int type) {
        for (int i = 0; i < h4; ++i)
            for (int j = 0; j < w4; ++j)
                if (y4 + i < f_.mi_rows && x4 + j < f_.mi_cols)
                    tx_types_[idx(y4 + i, x4 + j)] = type;
    }

    // Context of a base level from five neighbours of higher frequency that depend on the
    // transform class. Each counts at most 3, so one large level cannot dominate. A neighbour sum
    // of 5 gives (5 + 1) >> 1 = 3. Two-dimensional classes add an offset by size and position, the
    // others one by distance along a single axis.
    int base_ctx(const std::vector<int> &quant, int tx, int cls, int pos, int bwl, int height) const {
        const int width = 1 << bwl;
        const int row = pos >> bwl, col = pos - (row << bwl);
        int       mag = 0;
        for (int i = 0; i < 5; ++i) {
            const int rr = row + Sig_Ref_Diff_Offset[cls][i][0], cc = col + Sig_Ref_Diff_Offset[cls][i][1];
            if (rr >= 0 && cc >= 0 && rr < height && cc < width)
                mag += std::min(std::abs(quant[(rr << bwl) + cc]), 3);
        }
        const int ctx = std::min((mag + 1) >> 1, 4);
        if (cls == TX_CLASS_2D) {
            if (row == 0 && col == 0)
                return 0;
            return ctx + Coeff_Base_Ctx_Offset[tx][std::min(row, 4)][std::min(col, 4)];
        }
        const int i = cls == TX_CLASS_VERT ? row : col;
        return ctx + Coeff_Base_Pos_Ctx_Offset[std::min(i, 2)];
    }

    // Context of the increments above level 3, from three neighbours capped at 15. It gives 0..6
    // at position 0, 7..13 for the low frequencies and 14..20 elsewhere. "Low" is the top-left 2x2
    // for class 0, the first column for class 1 and the first row for the remaining class.
    int br_ctx(const std::vector<int> &quant, int cls, int pos, int bwl, int txh) const {
        const int txw = 1 << bwl;
        const int row = pos >> bwl, col = pos - (row << bwl);
        int       mag = 0;
        for (int i = 0; i < 3; ++i) {
            const int rr = row + Mag_Ref_Offset_With_Tx_Class[cls][i][0];
            const int cc = col + Mag_Ref_Offset_With_Tx_Class[cls][i][1];
            // No absolute value is needed because the signs are applied in a later pass.
            if (rr >= 0 && cc >= 0 && rr < txh && cc < txw)
                mag += std::min(quant[rr * txw + cc], 15);
        }
        mag = std::min((mag + 1) >> 1, 6);
        if (pos == 0)
            return mag;
        if (cls == 0)
            return mag + (row < 2 && col < 2 ? 7 : 14);
        if (cls == 1)
            return mag + (col == 0 ? 7 : 14);
        return mag + (row == 0 ? 7 : 14);
    }

    FrameParams                f_;
    // Working CDFs in the rising form, adapted by every S() call.
    FrameContext               fc_;
    int                        row0_, row1_, col0_, col1_;
    // Set only while decode runs; it points to a local of that method.
    av1_symbol::SymbolDecoder *sd_ = nullptr;
    // References of the neighbours of the current block, valid while an inter picture's block is
    // being read.
    int                        above_ref_[2] = {0, -1}, left_ref_[2] = {0, -1};
    bool                       avail_u_ = false, avail_l_ = false;
    bool                       exit_ok_ = false, read_deltas_ = false;
    // Running qindex, carried from block to block across the whole tile.
    int                        current_q_ = 0;
    // Frame-sized maps with one entry per 4x4 unit, indexed by idx(). cdef_idx_ is different: just
    // the entries at multiples of 16 rows and columns are used.
    std::vector<int>           mi_sizes_, y_modes_, skips_, seg_ids_, tx_sizes_, palette_sizes_, cdef_idx_;
    std::vector<std::vector<int>> palette_colors_, palette_colors_uv_;
    std::vector<int>           palette_sizes_uv_;
    std::vector<LrUnit>        lr_units_;
    // The last coded filter values per plane, against which the next unit's are read.
    int                        ref_lr_wiener_[3][2][3] = {}, ref_sgr_xqd_[3][2] = {};
    std::vector<int>           is_inters_, tx_types_, skip_modes_, comp_group_, compound_idx_;
    std::vector<std::pair<int, int>> ref_frames_, filters_;
    // Coefficient contexts per plane along the above and left edges, in 4x4 units of that plane:
    // the capped level sum and the DC sign category.
    std::vector<uint8_t>       above_level_[3], above_dc_[3], left_level_[3], left_dc_[3];
    std::vector<Block>         blocks_;
};

} // namespace av1_tile

#endif
