/*
 * A plain transcription of the AV1 motion vector prediction processes (find
 * MV stack with its scans, temporal samples, extra search and contexts; has
 * overlappable candidates; find warp samples), written in the decoder's own
 * terms and independently of the library. The frame state is what a decoder
 * holds: per 4x4 unit the decoded mode information and whether it has been
 * written yet (decode order), the projected motion field per reference and
 * the frame-level switches.
 */
#ifndef RYX_AV1_MVPRED_REFERENCE_H
#define RYX_AV1_MVPRED_REFERENCE_H

#include <stdlib.h>

#include <array>
#include <vector>

#include "common/av1_tables.h"
#include "common/definitions.h"

namespace av1mv {

// Builds the motion vector candidates and contexts that an AV1 decoder derives for one block, and
// the projected motion field that feeds them. The data starts in a Frame holding per-unit mode
// information. motion_field_storage reduces a decoded Frame to a SavedMotion, and
// MotionFieldEstimation projects those saved vectors into the MotionFieldMvs of the next Frame.
// This must happen before FindMvStack runs with use_ref_frame_mvs set, because its temporal scan
// reads that field. The overlap and warp sample functions read the same Frame independently and
// change nothing in it.
constexpr int kMaxStack   = 8;
// Added to the weight of the candidates found by the nearest scans. Later code tells the two
// categories apart purely by comparing a weight with this value.
constexpr int kRefCat     = 640;
// In eighths of a pixel, like the vectors, so 128 lets a vector reach 16 pixels further than the
// block's own size beyond the frame edge.
constexpr int kMvBorder   = 128;
constexpr int kIntraFrame = 0;
constexpr int kNone       = -1;
constexpr int kGlobalMv = 15, kNewMv = 16, kGlobalGlobalMv = 23, kNewNewMv = 24, kNearNewMv = 21, kNewNearMv = 22,
              kNearestNewMv = 19, kNewNearestMv = 20;
// Marks an empty motion field entry. get_mv_projection clips its results to -16383..16383, so a
// projected vector cannot be mistaken for this value.
constexpr int kInvalid = -32768;

using MvA = std::array<int, 2>; // [0] row, [1] col

// Decoder state shared by the processes below. The per-unit vectors are row-major with a stride of
// MiCols and are indexed through at(), which does no bounds check, so callers test the position
// first. The arrays of eight are indexed by reference frame number, with 0 standing for intra.
struct Frame {
    int MiRows = 0, MiCols = 0;
    // Tile limits in 4x4 units, start inclusive and end exclusive. resize() does not touch them,
    // and with the zero defaults no position counts as inside, so they have to be set before a
    // search can find a neighbour.
    int MiRowStart = 0, MiRowEnd = 0, MiColStart = 0, MiColEnd = 0;
    std::vector<int>  IsInters, MiSizes, YModes, RefFrame0, RefFrame1;
    std::vector<MvA>  Mv0, Mv1;
    // Nonzero once a unit has been decoded. The point scan and the warp samples depend on it,
    // because a top-right neighbour can lie inside the tile and still come later in decode order.
    std::vector<char> written;
    // Global motion parameters with 16 fractional bits. In entries 2 and 5 the value 1 << 16 means
    // a scale of one, which is why setup_global_mv subtracts it.
    int               gm_params[8][6] = {};
    int               GmType[8]       = {};
    int               allow_high_precision_mv = 0, force_integer_mv = 0, use_ref_frame_mvs = 0;
    int               RefFrameSignBias[8] = {};
    std::vector<MvA>  MotionFieldMvs[8]; // (MiRows >> 1) x (MiCols >> 1)

    // Resets the per-unit state and the motion field for a new frame size. RefFrame1 starts as
    // kNone, meaning no second reference, and the motion field starts as kInvalid. The tile
    // limits, global motion, switches and sign biases keep their earlier values.
    void resize(int rows, int cols) {
        MiRows = rows, MiCols = cols;
        const size_t n = (size_t)rows * cols;
        IsInters.assign(n, 0), MiSizes.assign(n, 0), YModes.assign(n, 0), RefFrame0.assign(n, 0);
        RefFrame1.assign(n, kNone), Mv0.assign(n, MvA{0, 0}), Mv1.assign(n, MvA{0, 0}), written.assign(n, 0);
        for (auto &f : MotionFieldMvs) f.assign((size_t)(rows >> 1) * (cols >> 1), MvA{kInvalid, kInvalid});
    }
    size_t at(int r, int c) const { return (size_t)r * MiCols + c; }
    int    ref_frames(int r, int c, int l) const { return l ? RefFrame1[at(r, c)] : RefFrame0[at(r, c)]; }
    MvA    mvs(int r, int c, int l) const { return l ? Mv1[at(r, c)] : Mv0[at(r, c)]; }
};

// Output of one search. RefStackMv is indexed by candidate, then by reference list. For a single
// reference the first two entries are filled even when NumMvFound is below 2, since extra_search
// pads them with the global vector without counting it.
struct Result {
    int NumMvFound = 0;
    int NewMvContext = 0, RefMvContext = 0, ZeroMvContext = 0;
    MvA RefStackMv[kMaxStack + 1][2] = {};
    int WeightStack[kMaxStack + 1]   = {};
    int DrlCtxStack[kMaxStack]       = {};
    MvA GlobalMvs[2]                 = {};
};

// Rounds to nearest with halves going away from zero, by working on the magnitude. For x = -5 and
// n = 1 it gives -((5 + 1) >> 1) = -3, where shifting the negative value directly would give -2. n
// must be at least 1, or the rounding term would shift by a negative count.
inline int Round2Signed(long long x, int n) {
    return x >= 0 ? (int)((x + (1LL << (n - 1))) >> n) : -(int)((-x + (1LL << (n - 1))) >> n);
}
inline int Clip3(int lo, int hi, int v) { return v < lo ? lo : v > hi ? hi : v; }

// Runs the search for one block and reference pair. The scans communicate through members: they
// append to the stack in R, raise FoundMatch on a match and count neighbours with new vectors in
// NewMvCount, while run() clears and samples these between steps. The Frame is held by reference
// and must outlive the object.
class FindMvStack {
  public:
    FindMvStack(const Frame &f, int mi_row, int mi_col, int mi_size, const int ref_frame[2])
        : F(f), MiRow(mi_row), MiCol(mi_col), MiSize(mi_size) {
        RefFrame[0] = ref_frame[0], RefFrame[1] = ref_frame[1];
    }

    // The order of the scans is part of the result: it decides which candidates still fit on the
    // stack, which belong to the nearest group and how equal weights are ranked. isCompound must
    // be 0 or 1, since sorting() uses it as a count and extra_search() compares it with 1.
    Result run(int isCompound) {
        const int bw4 = Num_4x4_Blocks_Wide[MiSize], bh4 = Num_4x4_Blocks_High[MiSize];
        R.NumMvFound  = 0;
        NewMvCount    = 0;
        GlobalMvs[0]  = setup_global_mv(0);
        // With a single reference RefFrame[1] may be kNone, which would index GmType at -1, so the
        // second global vector is computed just for compound blocks.
        if (isCompound)
            GlobalMvs[1] = setup_global_mv(1);
        FoundMatch = 0;
        scan_row(-1, isCompound);
        int foundAboveMatch = FoundMatch;
        FoundMatch          = 0;
        scan_col(-1, isCompound);
        int foundLeftMatch = FoundMatch;
        FoundMatch         = 0;
        // The top-right neighbour is tried for blocks of up to 16 units, or 64 pixels, on the
        // longer side. A hit counts as a match above.
        if ((bw4 > bh4 ? bw4 : bh4) <= 16)
            scan_point(-1, bw4, isCompound);
        if (FoundMatch == 1)
            foundAboveMatch = 1;
        // Snapshots of the nearest neighbours, taken before the wider scans. The later scans still
        // raise the match flags and NewMvCount, but the contexts must distinguish close matches
        // from total ones and count new vectors from close neighbours alone.
        CloseMatches         = foundAboveMatch + foundLeftMatch;
        const int numNearest = R.NumMvFound;
        const int numNew     = NewMvCount;
        // Lifts the nearest candidates into the upper weight category. If a later scan finds the
        // same vector again it adds to this raised weight, so the entry stays in that category.
        for (int idx = 0; idx < numNearest; ++idx) R.WeightStack[idx] += kRefCat;
        R.ZeroMvContext = 0;
        if (F.use_ref_frame_mvs == 1)
            temporal_scan(isCompound);
        // FoundMatch is not cleared before this scan. If it is still 1 from the top-right point,
        // foundAboveMatch is already 1 too, so the test that follows changes nothing.
        scan_point(-1, -1, isCompound);
        if (FoundMatch == 1)
            foundAboveMatch = 1;
        FoundMatch = 0;
        scan_row(-3, isCompound);
        if (FoundMatch == 1)
            foundAboveMatch = 1;
        FoundMatch = 0;
        scan_col(-3, isCompound);
        if (FoundMatch == 1)
            foundLeftMatch = 1;
        FoundMatch = 0;
        // A block one unit high stops at the -3 row and one that is one unit wide stops at the -3
        // column, while larger blocks look one 8x8 step further.
        if (bh4 > 1)
            scan_row(-5, isCompound);
        if (FoundMatch == 1)
            foundAboveMatch = 1;
        FoundMatch = 0;
        if (bw4 > 1)
            scan_col(-5, isCompound);
        if (FoundMatch == 1)
            foundLeftMatch = 1;
        TotalMatches = foundAboveMatch + foundLeftMatch;
        // The two groups are sorted separately so that a heavily weighted distant candidate cannot
        // move ahead of a nearest one. numNearest is still the right boundary because the later
        // scans append entries without reordering them.
        sorting(0, numNearest, isCompound);
        sorting(numNearest, R.NumMvFound, isCompound);
        if (R.NumMvFound < 2)
            extra_search(isCompound);
        context_and_clamping(isCompound, numNew);
        R.GlobalMvs[0] = GlobalMvs[0], R.GlobalMvs[1] = GlobalMvs[1];
        return R;
    }

  private:
    const Frame &F;
    int          MiRow, MiCol, MiSize;
    int          RefFrame[2];
    Result       R;
    int          NewMvCount = 0, FoundMatch = 0, CloseMatches = 0, TotalMatches = 0;
    MvA          GlobalMvs[2] = {};
    int          RefIdCount[2] = {}, RefDiffCount[2] = {};
    MvA          RefIdMvs[2][2] = {}, RefDiffMvs[2][2] = {};

    bool is_inside(int candR, int candC) const {
        return candC >= F.MiColStart && candC < F.MiColEnd && candR >= F.MiRowStart && candR < F.MiRowEnd;
    }

    // Reduces a vector to the precision the frame allows, rounding toward zero. Without high
    // precision an odd value drops to the even value nearer zero, so 5 becomes 4 and -5 becomes
    // -4. Candidates pass through here before they are compared, so vectors that differ only in
    // the dropped bits merge into one entry.
    void lower_mv_precision(MvA &candMv) const {
        if (F.allow_high_precision_mv == 1)
            return;
        for (int i = 0; i < 2; ++i) {
            if (F.force_integer_mv) {
                // Rounds the magnitude to whole pixels, with a half going down: 12 gives (12 + 3)
                // >> 3 = 1 and becomes 8, while 13 gives 2 and becomes 16. The sign is restored
                // afterwards.
                const int a = abs(candMv[i]), aInt = (a + 3) >> 3;
                candMv[i]   = candMv[i] > 0 ? aInt << 3 : -(aInt << 3);
            } else if (candMv[i] & 1) {
                candMv[i] += candMv[i] > 0 ? -1 : 1;
            }
        }
    }

    // Derives the vector that global motion implies for this block. An intra reference never reads
    // GmType and yields zero, as does an identity model.
    MvA setup_global_mv(int refList) const {
        const int ref = RefFrame[refList];
        int       typ = 0;
        if (ref != kIntraFrame)
            typ = F.GmType[ref];
        const int bw = Block_Width[MiSize], bh = Block_Height[MiSize];
        MvA       mv{0, 0};
        if (ref == kIntraFrame || typ == IDENTITY) {
            mv = {0, 0};
        } else if (typ == TRANSLATION) {
            // Dropping 13 of the 16 fractional bits leaves eighths of a pixel, so a parameter of
            // 65536, one whole pixel, becomes 8.
            mv[0] = F.gm_params[ref][0] >> (16 - 3);
            mv[1] = F.gm_params[ref][1] >> (16 - 3);
        } else {
            // The model is evaluated near the block's centre, so the result depends on position
            // and size. This is why search_stack uses the current block's global vector in place
            // of the one stored by a neighbour. The products are formed in 64 bits because
            // parameter times coordinate can exceed 32.
            const int       x  = MiCol * 4 + bw / 2 - 1;
            const int       y  = MiRow * 4 + bh / 2 - 1;
            const long long xc = (long long)(F.gm_params[ref][2] - (1 << 16)) * x +
                (long long)F.gm_params[ref][3] * y + F.gm_params[ref][0];
            const long long yc = (long long)F.gm_params[ref][4] * x +
                (long long)(F.gm_params[ref][5] - (1 << 16)) * y + F.gm_params[ref][1];
            if (F.allow_high_precision_mv) {
                mv[0] = Round2Signed(yc, 16 - 3);
                mv[1] = Round2Signed(xc, 16 - 3);
            } else {
                // Without high precision the value is rounded to quarter pixels and doubled, which
                // gives an even number of eighths. Rounding to eighths first and trimming
                // afterwards could give a different result.
                mv[0] = Round2Signed(yc, 16 - 2) * 2;
                mv[1] = Round2Signed(xc, 16 - 2) * 2;
            }
        }
        lower_mv_precision(mv);
        return mv;
    }

    // Walks along a row above the block, stepping from neighbour to neighbour, and weights each
    // candidate by the width it covers. The walk ends at the frame's right edge, after 16 units or
    // at the first position outside the tile.
    void scan_row(int deltaRow, int isCompound) {
        const int bw4  = Num_4x4_Blocks_Wide[MiSize];
        int       end4 = bw4 < F.MiCols - MiCol ? bw4 : F.MiCols - MiCol;
        end4           = end4 < 16 ? end4 : 16;
        int       deltaCol  = 0;
        const int useStep16 = bw4 >= 16;
        // For the distant rows the sample is moved to an odd row and column, the lower-right unit
        // of an 8x8 area. Row offset -3 reads row 3 from MiRow 6, and becomes -2 and reads row 5
        // from MiRow 7. An even MiCol is moved one to the right.
        if (abs(deltaRow) > 1) {
            deltaRow += MiRow & 1;
            deltaCol = 1 - (MiCol & 1);
        }
        for (int i = 0; i < end4;) {
            const int mvRow = MiRow + deltaRow, mvCol = MiCol + deltaCol + i;
            if (!is_inside(mvRow, mvCol))
                break;
            // The step is the neighbour's width limited to the block's own, and the weight is
            // twice the step. A block 4 units wide under two neighbours of 2 units makes two
            // visits of weight 4 each.
            int len = Num_4x4_Blocks_Wide[F.MiSizes[F.at(mvRow, mvCol)]];
            len     = bw4 < len ? bw4 : len;
            if (abs(deltaRow) > 1)
                len = len > 2 ? len : 2;
            // Blocks at least 16 units wide advance by 4 units or more. Above a row of neighbours
            // 2 units wide that means four visits of weight 8, with every second neighbour
            // skipped.
            if (useStep16)
                len = len > 4 ? len : 4;
            add_ref_mv_candidate(mvRow, mvCol, isCompound, len * 2);
            i += len;
        }
    }

    // The counterpart of scan_row for a column to the left, with heights in place of widths. The
    // parity adjustment likewise lands on odd rows and columns for the distant columns.
    void scan_col(int deltaCol, int isCompound) {
        const int bh4  = Num_4x4_Blocks_High[MiSize];
        int       end4 = bh4 < F.MiRows - MiRow ? bh4 : F.MiRows - MiRow;
        end4           = end4 < 16 ? end4 : 16;
        int       deltaRow  = 0;
        const int useStep16 = bh4 >= 16;
        if (abs(deltaCol) > 1) {
            deltaRow = 1 - (MiRow & 1);
            deltaCol += MiCol & 1;
        }
        for (int i = 0; i < end4;) {
            const int mvRow = MiRow + deltaRow + i, mvCol = MiCol + deltaCol;
            if (!is_inside(mvRow, mvCol))
                break;
            int len = Num_4x4_Blocks_High[F.MiSizes[F.at(mvRow, mvCol)]];
            len     = bh4 < len ? bh4 : len;
            if (abs(deltaCol) > 1)
                len = len > 2 ? len : 2;
            if (useStep16)
                len = len > 4 ? len : 4;
            add_ref_mv_candidate(mvRow, mvCol, isCompound, len * 2);
            i += len;
        }
    }

    // Tests a single corner unit with a fixed weight of 4. The row and column scans need no such
    // check of written, but a corner may belong to a block that is decoded later.
    void scan_point(int deltaRow, int deltaCol, int isCompound) {
        const int mvRow = MiRow + deltaRow, mvCol = MiCol + deltaCol;
        if (is_inside(mvRow, mvCol) && F.written[F.at(mvRow, mvCol)])
            add_ref_mv_candidate(mvRow, mvCol, isCompound, 4);
    }

    // Samples the motion field over the block, at most 64 pixels each way, every 8 pixels, or
    // every 16 in a dimension of 64 pixels or more. Temporal hits never raise FoundMatch, so they
    // add candidates without affecting the match contexts.
    void temporal_scan(int isCompound) {
        const int bw4 = Num_4x4_Blocks_Wide[MiSize], bh4 = Num_4x4_Blocks_High[MiSize];
        const int stepW4 = bw4 >= 16 ? 4 : 2, stepH4 = bh4 >= 16 ? 4 : 2;
        for (int deltaRow = 0; deltaRow < (bh4 < 16 ? bh4 : 16); deltaRow += stepH4)
            for (int deltaCol = 0; deltaCol < (bw4 < 16 ? bw4 : 16); deltaCol += stepW4)
                add_tpl_ref_mv(deltaRow, deltaCol, isCompound);
        const bool allowExtension = bh4 >= Num_4x4_Blocks_High[BLOCK_8X8] && bh4 < Num_4x4_Blocks_High[BLOCK_64X64] &&
            bw4 >= Num_4x4_Blocks_Wide[BLOCK_8X8] && bw4 < Num_4x4_Blocks_Wide[BLOCK_64X64];
        if (allowExtension) {
            // Extra positions just outside the block: below left, below right and right. They
            // apply when both sides are at least 8 and below 64 pixels.
            const int tplSamplePos[3][2] = {{bh4, -2}, {bh4, bw4}, {bh4 - 2, bw4}};
            for (int i = 0; i < 3; ++i) {
                const int deltaRow = tplSamplePos[i][0], deltaCol = tplSamplePos[i][1];
                // Keeps the extra positions inside the 64x64 area that contains the block. With
                // MiRow 8 and a height of 8 units, the row below is (8 & 15) + 8 = 16 and is
                // rejected.
                const int row = (MiRow & 15) + deltaRow, col = (MiCol & 15) + deltaCol;
                if (row >= 0 && row < 16 && col >= 0 && col < 16)
                    add_tpl_ref_mv(deltaRow, deltaCol, isCompound);
            }
        }
    }

    void add_tpl_ref_mv(int deltaRow, int deltaCol, int isCompound) {
        // Setting the low bit selects the odd unit of the 8x8 area, and the shift below turns it
        // into a motion field index. The tile test is done on the odd unit, the one actually
        // addressed.
        const int mvRow = (MiRow + deltaRow) | 1, mvCol = (MiCol + deltaCol) | 1;
        if (!is_inside(mvRow, mvCol))
            return;
        const int    x8 = mvCol >> 1, y8 = mvRow >> 1;
        const size_t k  = (size_t)y8 * (F.MiCols >> 1) + x8;
        // At the block's own position the context starts as 1 and keeps that value if the field
        // holds no vector there. Otherwise it is recomputed below as whether the projected vector
        // differs from the global one by 16 or more, two pixels, in a component.
        if (deltaRow == 0 && deltaCol == 0)
            R.ZeroMvContext = 1;
        if (!isCompound) {
            MvA candMv = F.MotionFieldMvs[RefFrame[0]][k];
            if (candMv[0] == kInvalid)
                return;
            lower_mv_precision(candMv);
            if (deltaRow == 0 && deltaCol == 0)
                R.ZeroMvContext = abs(candMv[0] - GlobalMvs[0][0]) >= 16 || abs(candMv[1] - GlobalMvs[0][1]) >= 16;
            int idx = 0;
            for (; idx < R.NumMvFound; ++idx)
                if (candMv == R.RefStackMv[idx][0])
                    break;
            if (idx < R.NumMvFound)
                R.WeightStack[idx] += 2;
            else if (R.NumMvFound < kMaxStack) {
                // New temporal entries land behind the nearest group with weight 2. Once the stack
                // holds kMaxStack entries further new vectors are dropped, though repeats still
                // add weight.
                R.RefStackMv[R.NumMvFound][0] = candMv;
                R.WeightStack[R.NumMvFound]   = 2;
                R.NumMvFound += 1;
            }
        } else {
            // A compound entry needs a projected vector for both references. If either is missing,
            // the position contributes nothing.
            MvA candMv0 = F.MotionFieldMvs[RefFrame[0]][k];
            if (candMv0[0] == kInvalid)
                return;
            MvA candMv1 = F.MotionFieldMvs[RefFrame[1]][k];
            if (candMv1[0] == kInvalid)
                return;
            lower_mv_precision(candMv0);
            lower_mv_precision(candMv1);
            if (deltaRow == 0 && deltaCol == 0)
                R.ZeroMvContext = abs(candMv0[0] - GlobalMvs[0][0]) >= 16 ||
                    abs(candMv0[1] - GlobalMvs[0][1]) >= 16 || abs(candMv1[0] - GlobalMvs[1][0]) >= 16 ||
                    abs(candMv1[1] - GlobalMvs[1][1]) >= 16;
            int idx = 0;
            for (; idx < R.NumMvFound; ++idx)
                if (candMv0 == R.RefStackMv[idx][0] && candMv1 == R.RefStackMv[idx][1])
                    break;
            if (idx < R.NumMvFound)
                R.WeightStack[idx] += 2;
            else if (R.NumMvFound < kMaxStack) {
                R.RefStackMv[R.NumMvFound][0] = candMv0;
                R.RefStackMv[R.NumMvFound][1] = candMv1;
                R.WeightStack[R.NumMvFound]   = 2;
                R.NumMvFound += 1;
            }
        }
    }

    static bool has_newmv(int mode) {
        return mode == kNewMv || mode == kNewNewMv || mode == kNearNewMv || mode == kNewNearMv ||
            mode == kNearestNewMv || mode == kNewNearestMv;
    }

    // Filters a neighbour by reference. For a single reference both of its lists are tried, so a
    // neighbour that uses the reference twice is added twice. For a compound block both references
    // must match in the same order.
    void add_ref_mv_candidate(int mvRow, int mvCol, int isCompound, int weight) {
        if (F.IsInters[F.at(mvRow, mvCol)] == 0)
            return;
        if (isCompound == 0) {
            for (int candList = 0; candList < 2; ++candList)
                if (F.ref_frames(mvRow, mvCol, candList) == RefFrame[0])
                    search_stack(mvRow, mvCol, candList, weight);
        } else if (F.ref_frames(mvRow, mvCol, 0) == RefFrame[0] && F.ref_frames(mvRow, mvCol, 1) == RefFrame[1]) {
            compound_search_stack(mvRow, mvCol, weight);
        }
    }

    void search_stack(int mvRow, int mvCol, int candList, int weight) {
        const int  candMode = F.YModes[F.at(mvRow, mvCol)];
        const int  candSize = F.MiSizes[F.at(mvRow, mvCol)];
        const bool large    = (Block_Width[candSize] < Block_Height[candSize] ? Block_Width[candSize]
                                                                            : Block_Height[candSize]) >= 8;
        MvA        candMv;
        // A neighbour of at least 8 pixels on both sides that used a non-translational global
        // model contributes the global vector computed for the current block, since its own was
        // evaluated at another position.
        if ((candMode == kGlobalMv || candMode == kGlobalGlobalMv) && F.GmType[RefFrame[0]] > TRANSLATION && large)
            candMv = GlobalMvs[0];
        else
            candMv = F.mvs(mvRow, mvCol, candList);
        lower_mv_precision(candMv);
        // The counter and the match flag are updated before the stack is searched, so a duplicate,
        // or a candidate dropped because the stack is full, still influences the contexts.
        if (has_newmv(candMode))
            NewMvCount += 1;
        FoundMatch = 1;
        for (int idx = 0; idx < R.NumMvFound; ++idx)
            if (candMv == R.RefStackMv[idx][0]) {
                R.WeightStack[idx] += weight;
                return;
            }
        if (R.NumMvFound < kMaxStack) {
            R.RefStackMv[R.NumMvFound][0] = candMv;
            R.WeightStack[R.NumMvFound]   = weight;
            R.NumMvFound += 1;
        }
    }

    // Works like search_stack on a pair of vectors. Both must equal an existing entry for the
    // weights to merge; a pair that shares just one vector becomes a new entry.
    void compound_search_stack(int mvRow, int mvCol, int weight) {
        MvA       candMvs[2] = {F.mvs(mvRow, mvCol, 0), F.mvs(mvRow, mvCol, 1)};
        const int candMode   = F.YModes[F.at(mvRow, mvCol)];
        if (candMode == kGlobalGlobalMv)
            for (int refList = 0; refList < 2; ++refList)
                if (F.GmType[RefFrame[refList]] > TRANSLATION)
                    candMvs[refList] = GlobalMvs[refList];
        for (int i = 0; i < 2; ++i) lower_mv_precision(candMvs[i]);
        FoundMatch = 1;
        int idx    = 0;
        for (; idx < R.NumMvFound; ++idx)
            if (candMvs[0] == R.RefStackMv[idx][0] && candMvs[1] == R.RefStackMv[idx][1])
                break;
        if (idx < R.NumMvFound)
            R.WeightStack[idx] += weight;
        else if (R.NumMvFound < kMaxStack) {
            R.RefStackMv[R.NumMvFound][0] = candMvs[0];
            R.RefStackMv[R.NumMvFound][1] = candMvs[1];
            R.WeightStack[R.NumMvFound]   = weight;
            R.NumMvFound += 1;
        }
        if (has_newmv(candMode))
            NewMvCount += 1;
    }

    // A bubble sort by descending weight over start to end, end excluded. The strict comparison
    // keeps equal weights in the order they were found. The range shrinks to the last swap:
    // weights 4, 8, 2 become 8, 4, 2 with newEnd 1, and the next pass has nothing left to compare.
    void sorting(int start, int end, int isCompound) {
        while (end > start) {
            int newEnd = start;
            for (int idx = start + 1; idx < end; ++idx)
                if (R.WeightStack[idx - 1] < R.WeightStack[idx]) {
                    std::swap(R.WeightStack[idx - 1], R.WeightStack[idx]);
                    for (int list = 0; list < 1 + isCompound; ++list)
                        std::swap(R.RefStackMv[idx - 1][list], R.RefStackMv[idx][list]);
                    newEnd = idx;
                }
            end = newEnd;
        }
    }

    // Fills the stack up to two candidates when the scans found fewer, now accepting neighbours
    // with other references. It looks along the row above, then the left column, over the shorter
    // side of the block. For compound blocks the neighbours are collected aside and do not raise
    // NumMvFound, so both passes run to their limits.
    void extra_search(int isCompound) {
        for (int list = 0; list < 2; ++list) RefIdCount[list] = 0, RefDiffCount[list] = 0;
        int w4 = Num_4x4_Blocks_Wide[MiSize] < 16 ? Num_4x4_Blocks_Wide[MiSize] : 16;
        int h4 = Num_4x4_Blocks_High[MiSize] < 16 ? Num_4x4_Blocks_High[MiSize] : 16;
        w4     = w4 < F.MiCols - MiCol ? w4 : F.MiCols - MiCol;
        h4     = h4 < F.MiRows - MiRow ? h4 : F.MiRows - MiRow;
        const int num4x4 = w4 < h4 ? w4 : h4;
        for (int pass = 0; pass < 2; ++pass) {
            int idx = 0;
            while (idx < num4x4 && R.NumMvFound < 2) {
                int mvRow, mvCol;
                if (pass == 0)
                    mvRow = MiRow - 1, mvCol = MiCol + idx;
                else
                    mvRow = MiRow + idx, mvCol = MiCol - 1;
                if (!is_inside(mvRow, mvCol))
                    break;
                add_extra_mv_candidate(mvRow, mvCol, isCompound);
                if (pass == 0)
                    idx += Num_4x4_Blocks_Wide[F.MiSizes[F.at(mvRow, mvCol)]];
                else
                    idx += Num_4x4_Blocks_High[F.MiSizes[F.at(mvRow, mvCol)]];
            }
        }
        if (isCompound == 1) {
            MvA combinedMvs[2][2];
            for (int list = 0; list < 2; ++list) {
                // Each list takes vectors of the same reference first, then those of other
                // references, then the global vector. With one same-reference vector A and two
                // others B and C, the list receives A and B.
                int compCount = 0;
                for (int idx = 0; idx < RefIdCount[list]; ++idx) combinedMvs[compCount++][list] = RefIdMvs[list][idx];
                for (int idx = 0; idx < RefDiffCount[list] && compCount < 2; ++idx)
                    combinedMvs[compCount++][list] = RefDiffMvs[list][idx];
                while (compCount < 2) combinedMvs[compCount++][list] = GlobalMvs[list];
            }
            if (R.NumMvFound == 1) {
                // If the first combination repeats the entry already on the stack, the second is
                // taken instead. The second is not compared, so it can still be a repeat.
                if (combinedMvs[0][0] == R.RefStackMv[0][0] && combinedMvs[0][1] == R.RefStackMv[0][1]) {
                    R.RefStackMv[R.NumMvFound][0] = combinedMvs[1][0];
                    R.RefStackMv[R.NumMvFound][1] = combinedMvs[1][1];
                } else {
                    R.RefStackMv[R.NumMvFound][0] = combinedMvs[0][0];
                    R.RefStackMv[R.NumMvFound][1] = combinedMvs[0][1];
                }
                R.WeightStack[R.NumMvFound] = 2;
                R.NumMvFound++;
            } else {
                for (int idx = 0; idx < 2; ++idx) {
                    R.RefStackMv[R.NumMvFound][0] = combinedMvs[idx][0];
                    R.RefStackMv[R.NumMvFound][1] = combinedMvs[idx][1];
                    R.WeightStack[R.NumMvFound]   = 2;
                    R.NumMvFound++;
                }
            }
        } else {
            // The padding leaves NumMvFound unchanged, so context_and_clamping neither clamps
            // these entries nor gives them a DRL context.
            for (int idx = R.NumMvFound; idx < 2; ++idx) R.RefStackMv[idx][0] = GlobalMvs[0];
        }
    }

    void add_extra_mv_candidate(int mvRow, int mvCol, int isCompound) {
        if (isCompound) {
            for (int candList = 0; candList < 2; ++candList) {
                const int candRef = F.ref_frames(mvRow, mvCol, candList);
                if (candRef > kIntraFrame) {
                    for (int list = 0; list < 2; ++list) {
                        MvA candMv = F.mvs(mvRow, mvCol, candList);
                        // A matching reference goes to the RefId list while it has room. A third
                        // one falls through to the RefDiff list, which has no effect, because two
                        // RefId entries already fill both combinations.
                        if (candRef == RefFrame[list] && RefIdCount[list] < 2) {
                            RefIdMvs[list][RefIdCount[list]] = candMv;
                            RefIdCount[list]++;
                        } else if (RefDiffCount[list] < 2) {
                            // References on opposite sides of the current frame imply motion in
                            // opposite directions, so the vector is negated before it stands in
                            // for the wanted reference.
                            if (F.RefFrameSignBias[candRef] != F.RefFrameSignBias[RefFrame[list]]) {
                                candMv[0] *= -1;
                                candMv[1] *= -1;
                            }
                            RefDiffMvs[list][RefDiffCount[list]] = candMv;
                            RefDiffCount[list]++;
                        }
                    }
                }
            }
        } else {
            for (int candList = 0; candList < 2; ++candList) {
                const int candRef = F.ref_frames(mvRow, mvCol, candList);
                if (candRef > kIntraFrame) {
                    MvA candMv = F.mvs(mvRow, mvCol, candList);
                    if (F.RefFrameSignBias[candRef] != F.RefFrameSignBias[RefFrame[0]]) {
                        candMv[0] *= -1;
                        candMv[1] *= -1;
                    }
                    int idx = 0;
                    for (; idx < R.NumMvFound; ++idx)
                        if (candMv == R.RefStackMv[idx][0])
                            break;
                    // A single-reference candidate goes straight onto the stack unless it is
                    // already there. One neighbour can add two entries, so the search may finish
                    // with three. These vectors are compared as stored, without lowering their
                    // precision.
                    if (idx == R.NumMvFound) {
                        R.RefStackMv[idx][0] = candMv;
                        R.WeightStack[idx]   = 2;
                        R.NumMvFound++;
                    }
                }
            }
        }
    }

    void context_and_clamping(int isCompound, int numNew) {
        const int bw = Block_Width[MiSize], bh = Block_Height[MiSize];
        const int bw4 = Num_4x4_Blocks_Wide[MiSize], bh4 = Num_4x4_Blocks_High[MiSize];
        for (int idx = 0; idx < R.NumMvFound; ++idx) {
            // The DRL context compares the categories of an entry and its successor: 0 when both
            // are nearest, 1 at the boundary and 2 when the entry itself is not nearest. Weights
            // 648, 644, 6, 2 give 0, 1, 2, 0, as the last entry has no successor.
            int z = 0;
            if (idx + 1 < R.NumMvFound) {
                const int w0 = R.WeightStack[idx], w1 = R.WeightStack[idx + 1];
                if (w0 >= kRefCat) {
                    if (w1 < kRefCat)
                        z = 1;
                } else {
                    z = 2;
                }
            }
            R.DrlCtxStack[idx] = z;
        }
        // Distances from the block to the frame edges in eighths of a pixel: units times 4 pixels
        // times 8. The clamp lets a vector pass an edge by the block's size plus 16 pixels. For a
        // block 16 pixels high at MiRow 0 the lowest row component is -(128 + 128) = -256, or 32
        // pixels upward.
        const int mbToTopEdge = -((MiRow * 4) * 8), mbToBottomEdge = ((F.MiRows - bh4 - MiRow) * 4) * 8;
        const int mbToLeftEdge = -((MiCol * 4) * 8), mbToRightEdge = ((F.MiCols - bw4 - MiCol) * 4) * 8;
        for (int list = 0; list < (isCompound ? 2 : 1); ++list)
            for (int idx = 0; idx < R.NumMvFound; ++idx) {
                MvA &refMv = R.RefStackMv[idx][list];
                refMv[0]   = Clip3(mbToTopEdge - (kMvBorder + bh * 8), mbToBottomEdge + (kMvBorder + bh * 8), refMv[0]);
                refMv[1] = Clip3(mbToLeftEdge - (kMvBorder + bw * 8), mbToRightEdge + (kMvBorder + bw * 8), refMv[1]);
            }
        // The contexts occupy separate ranges for each number of close matches: NewMvContext is 0
        // or 1, then 2 or 3, then 4 or 5. A new vector among the close neighbours selects the
        // lower value of the last two pairs. TotalMatches is never below CloseMatches, because a
        // match flag once set stays set.
        if (CloseMatches == 0) {
            R.NewMvContext = TotalMatches < 1 ? TotalMatches : 1;
            R.RefMvContext = TotalMatches;
        } else if (CloseMatches == 1) {
            R.NewMvContext = 3 - (numNew < 1 ? numNew : 1);
            R.RefMvContext = 2 + TotalMatches;
        } else {
            R.NewMvContext = 5 - (numNew < 1 ? numNew : 1);
            R.RefMvContext = 5;
        }
    }
};

// has_overlappable_candidates
inline int has_overlappable_candidates(const Frame &F, int MiRow, int MiCol, int MiSize) {
    auto inside = [&](int r, int c) {
        return c >= F.MiColStart && c < F.MiColEnd && r >= F.MiRowStart && r < F.MiRowEnd;
    };
    if (inside(MiRow - 1, MiCol)) {
        const int w4 = Num_4x4_Blocks_Wide[MiSize];
        // Neighbours are sampled every 8 pixels at the odd unit, and the first one with an inter
        // reference settles the answer. The length is limited by the frame size, while the tile
        // test covers just the first position.
        for (int x4 = MiCol; x4 < (F.MiCols < MiCol + w4 ? F.MiCols : MiCol + w4); x4 += 2)
            if (F.ref_frames(MiRow - 1, x4 | 1, 0) > kIntraFrame)
                return 1;
    }
    if (inside(MiRow, MiCol - 1)) {
        const int h4 = Num_4x4_Blocks_High[MiSize];
        for (int y4 = MiRow; y4 < (F.MiRows < MiRow + h4 ? F.MiRows : MiRow + h4); y4 += 2)
            if (F.ref_frames(y4 | 1, MiCol - 1, 0) > kIntraFrame)
                return 1;
    }
    return 0;
}

// find_warp_samples. Besides NumSamples and CandList, Scanned keeps every
// candidate the add sample process counts in NumSamplesScanned, in order.
struct WarpSamples {
    // CandList can hold one entry more than NumSamples while samples are being collected, because
    // a first sample that fails the threshold is kept provisionally.
    int                             NumSamples = 0, NumSamplesScanned = 0;
    std::vector<std::array<int, 4>> CandList, Scanned;
};

// Collects up to eight position pairs from neighbours that use the same single reference, for
// fitting a warp. The order above, left, top-left, top-right matters, because scanning stops at
// eight and the first sample scanned has a special role as fallback.
inline WarpSamples find_warp_samples(const Frame &F, int MiRow, int MiCol, int MiSize, int refFrame0, MvA Mv0) {
    WarpSamples S;
    auto        inside = [&](int r, int c) {
        return c >= F.MiColStart && c < F.MiColEnd && r >= F.MiRowStart && r < F.MiRowEnd;
    };
    const int w4 = Num_4x4_Blocks_Wide[MiSize], h4 = Num_4x4_Blocks_High[MiSize];
    auto      add_sample = [&](int deltaRow, int deltaCol) {
        if (S.NumSamplesScanned >= 8)
            return;
        const int mvRow = MiRow + deltaRow, mvCol = MiCol + deltaCol;
        if (!inside(mvRow, mvCol) || !F.written[F.at(mvRow, mvCol)])
            return;
        if (F.ref_frames(mvRow, mvCol, 0) != refFrame0 || F.ref_frames(mvRow, mvCol, 1) != kNone)
            return;
        const int candSz = F.MiSizes[F.at(mvRow, mvCol)];
        const int candW4 = Num_4x4_Blocks_Wide[candSz], candH4 = Num_4x4_Blocks_High[candSz];
        // Masking finds the neighbour's top-left unit, relying on block sizes being powers of two
        // and blocks being aligned to them. For mvRow 5 and a height of 4 units, candRow is 4 and
        // midY is 16 + 8 - 1 = 23, the middle of pixel rows 16 to 31.
        const int candRow = mvRow & ~(candH4 - 1), candCol = mvCol & ~(candW4 - 1);
        const int midY = candRow * 4 + candH4 * 2 - 1, midX = candCol * 4 + candW4 * 2 - 1;
        // The tolerance grows with the longer side of the block: for 32x16 the row and column
        // differences may add up to 32 eighths, or four pixels.
        const int threshold = Clip3(16, 112, Block_Width[MiSize] > Block_Height[MiSize] ? Block_Width[MiSize]
                                                                                       : Block_Height[MiSize]);
        const MvA cm         = F.mvs(candRow, candCol, 0);
        const int mvDiffRow  = abs(cm[0] - Mv0[0]), mvDiffCol = abs(cm[1] - Mv0[1]);
        const int valid      = (mvDiffRow + mvDiffCol) <= threshold;
        // Each sample pairs the neighbour's centre with the place its vector sends it to, both as
        // row then column in eighths of a pixel.
        const std::array<int, 4> cand = {midY * 8, midX * 8, midY * 8 + cm[0], midX * 8 + cm[1]};
        S.NumSamplesScanned += 1;
        S.Scanned.push_back(cand);
        // A failing sample is dropped unless it is the first one scanned. That one is written to
        // slot 0 without being counted, so the next valid sample overwrites it.
        if (valid == 0 && S.NumSamplesScanned > 1)
            return;
        if ((int)S.CandList.size() <= S.NumSamples)
            S.CandList.resize(S.NumSamples + 1);
        S.CandList[S.NumSamples] = cand;
        if (valid == 1)
            S.NumSamples += 1;
    };
    int doTopLeft = 1, doTopRight = 1;
    if (inside(MiRow - 1, MiCol)) {
        const int srcW = Num_4x4_Blocks_Wide[F.MiSizes[F.at(MiRow - 1, MiCol)]];
        if (w4 <= srcW) {
            // One neighbour spans the whole top edge here. colOffset says how far left of the
            // block it starts; if it also covers a corner, that corner would repeat the sample and
            // is skipped. With MiCol 4, srcW 8 and w4 2, the offset is -4, so the top-left is
            // covered, and -4 + 8 = 4 > 2 covers the top-right.
            const int colOffset = -(MiCol & (srcW - 1));
            if (colOffset < 0)
                doTopLeft = 0;
            if (colOffset + srcW > w4)
                doTopRight = 0;
            add_sample(-1, 0);
        } else {
            int miStep = 0;
            // miStep is set in the body before the increment uses it, so each pass moves on by the
            // width of the neighbour just read, limited to the block's own width.
            for (int i = 0; i < (w4 < F.MiCols - MiCol ? w4 : F.MiCols - MiCol); i += miStep) {
                const int sw = Num_4x4_Blocks_Wide[F.MiSizes[F.at(MiRow - 1, MiCol + i)]];
                miStep       = w4 < sw ? w4 : sw;
                add_sample(-1, i);
            }
        }
    }
    if (inside(MiRow, MiCol - 1)) {
        const int srcH = Num_4x4_Blocks_High[F.MiSizes[F.at(MiRow, MiCol - 1)]];
        if (h4 <= srcH) {
            const int rowOffset = -(MiRow & (srcH - 1));
            if (rowOffset < 0)
                doTopLeft = 0;
            add_sample(0, -1);
        } else {
            int miStep = 0;
            for (int i = 0; i < (h4 < F.MiRows - MiRow ? h4 : F.MiRows - MiRow); i += miStep) {
                const int sh = Num_4x4_Blocks_High[F.MiSizes[F.at(MiRow + i, MiCol - 1)]];
                miStep       = h4 < sh ? h4 : sh;
                add_sample(i, -1);
            }
        }
    }
    if (doTopLeft)
        add_sample(-1, -1);
    if (doTopRight && (w4 > h4 ? w4 : h4) <= 16)
        add_sample(-1, w4);
    // When every sample failed the threshold, the first one is still in slot 0 and is now counted,
    // so a block with a scanned neighbour has at least one sample.
    if (S.NumSamples == 0 && S.NumSamplesScanned > 0)
        S.NumSamples = 1;
    return S;
}

// What a reference slot keeps of a decoded frame for the motion field: the
// motion field motion vector storage process (MfRefFrames, MfMvs) and the
// sizes, type and order hints of the reference frame update process.
struct SavedMotion {
    bool             valid = false;
    int              MiRows = 0, MiCols = 0, FrameType = 0, OrderHint = 0;
    int              SavedOrderHints[8] = {};
    std::vector<int> SavedRefFrames;
    std::vector<MvA> SavedMvs;
};

// Signed distance from b to a on a counter that wraps at 1 << OrderHintBits, in the range -m to m
// - 1. With 3 bits, a = 1 and b = 7, diff is -6 and m is 4, giving 2 - 0 = 2, so 1 comes two steps
// after 7. With order hints disabled all distances are 0.
inline int get_relative_dist(int a, int b, int enable_order_hint, int OrderHintBits) {
    if (!enable_order_hint)
        return 0;
    int       diff = a - b;
    const int m    = 1 << (OrderHintBits - 1);
    diff           = (diff & (m - 1)) - (diff & m);
    return diff;
}

// Motion field motion vector storage process. RefOrderHint is by slot.
inline SavedMotion motion_field_storage(const Frame &F, int frame_type, const int ref_frame_idx[7],
                                        const int RefOrderHint[8], int OrderHint, const int OrderHints[8],
                                        int enable_order_hint, int OrderHintBits) {
    constexpr int REFMVS_LIMIT = (1 << 12) - 1;
    SavedMotion   S;
    S.valid = true, S.MiRows = F.MiRows, S.MiCols = F.MiCols, S.FrameType = frame_type, S.OrderHint = OrderHint;
    for (int j = 1; j < 8; ++j) S.SavedOrderHints[j] = OrderHints[j];
    S.SavedRefFrames.assign((size_t)F.MiRows * F.MiCols, kNone);
    S.SavedMvs.assign((size_t)F.MiRows * F.MiCols, MvA{0, 0});
    for (int row = 0; row < F.MiRows; ++row)
        for (int col = 0; col < F.MiCols; ++col)
            for (int list = 0; list < 2; ++list) {
                // At most one vector is kept per unit. List 1 is visited last, so it replaces list
                // 0 when both qualify. Units with no qualifying vector keep kNone, which
                // projection() skips.
                const int r = F.ref_frames(row, col, list);
                if (r > kIntraFrame) {
                    const int refIdx = ref_frame_idx[r - 1];
                    const int dist = get_relative_dist(RefOrderHint[refIdx], OrderHint, enable_order_hint, OrderHintBits);
                    // Vectors to references at or after the current frame in output order are not
                    // stored. With order hints disabled the distance is 0, so nothing is stored at
                    // all.
                    if (dist < 0) {
                        const MvA mv = F.mvs(row, col, list);
                        // Very long vectors are left out: the limit of 4095 is just under 512
                        // pixels in either component.
                        if (abs(mv[0]) <= REFMVS_LIMIT && abs(mv[1]) <= REFMVS_LIMIT) {
                            S.SavedRefFrames[F.at(row, col)] = r;
                            S.SavedMvs[F.at(row, col)]       = mv;
                        }
                    }
                }
            }
    return S;
}

// Motion field estimation process: fills F.MotionFieldMvs. OrderHints is by
// reference frame, Saved by slot.
class MotionFieldEstimation {
  public:
    // Keeps the Frame reference and the array pointers without copying, so the caller's arrays
    // must stay alive until run() has finished.
    MotionFieldEstimation(Frame &f, const SavedMotion Saved_[8], const int ref_frame_idx_[7], const int OrderHints_[8],
                          int OrderHint_, int enable_order_hint_, int OrderHintBits_)
        : F(f), Saved(Saved_), ref_frame_idx(ref_frame_idx_), OrderHints(OrderHints_), OrderHint(OrderHint_),
          enable_order_hint(enable_order_hint_), OrderHintBits(OrderHintBits_) {}

    // Clears the field, then projects saved vectors from several references in a fixed order.
    // Later projections overwrite earlier ones at the same position, so changing the order changes
    // the field.
    void run() {
        const int w8 = F.MiCols >> 1, h8 = F.MiRows >> 1;
        for (int ref = 1; ref <= 7; ++ref) F.MotionFieldMvs[ref].assign((size_t)w8 * h8, MvA{kInvalid, kInvalid});
        const int lastIdx          = ref_frame_idx[0];
        const int curGoldOrderHint = OrderHints[4];
        const int lastAltOrderHint = Saved[lastIdx].SavedOrderHints[7];
        // Reference 1 is skipped when its saved hint for reference 7 equals the current hint of
        // reference 4. Its projection does not count against refStamp.
        const int useLast          = lastAltOrderHint != curGoldOrderHint;
        if (useLast == 1)
            projection(1, -1);
        // Budget for the remaining projections, which allows two successes. If references 5 and 6
        // both succeed, refStamp goes from 1 to -1 and references 7 and 2 are skipped. A
        // projection that returns false costs nothing.
        int refStamp = 3 - 2; // MFMV_STACK_SIZE - 2
        if (dist(OrderHints[5], OrderHint) > 0 && projection(5, 1))
            refStamp -= 1;
        if (dist(OrderHints[6], OrderHint) > 0 && projection(6, 1))
            refStamp -= 1;
        if (dist(OrderHints[7], OrderHint) > 0 && refStamp >= 0 && projection(7, 1))
            refStamp -= 1;
        if (refStamp >= 0)
            projection(2, -1);
    }

  private:
    static constexpr int MAX_FRAME_DISTANCE = 31, MAX_OFFSET_WIDTH = 8, MAX_OFFSET_HEIGHT = 0, MI_SIZE_LOG2 = 2;
    Frame             &F;
    const SavedMotion *Saved;
    const int         *ref_frame_idx, *OrderHints;
    int                OrderHint, enable_order_hint, OrderHintBits;
    int                PosY8 = 0, PosX8 = 0;

    int dist(int a, int b) const { return get_relative_dist(a, b, enable_order_hint, OrderHintBits); }

    // Carries the vectors saved with reference src to the positions they cross in the current
    // frame, and writes them there rescaled for each of the seven references. dstSign is 1 for the
    // references that run() requires to be later than the current frame and -1 for the others.
    bool projection(int src, int dstSign) {
        const int          srcIdx = ref_frame_idx[src - 1];
        const int          w8 = F.MiCols >> 1, h8 = F.MiRows >> 1;
        const SavedMotion &S = Saved[srcIdx];
        // The saved arrays are addressed with this frame's grid, so another size cannot be used. A
        // default SavedMotion has FrameType 0 and is refused here before its empty vectors are
        // indexed.
        if (S.MiRows != F.MiRows || S.MiCols != F.MiCols || S.FrameType == 2 || S.FrameType == 0)
            return false;
        for (int y8 = 0; y8 < h8; ++y8)
            for (int x8 = 0; x8 < w8; ++x8) {
                // One vector stands for each 8x8 area, taken from its lower-right unit. Halving
                // the frame size for the loop limits keeps these odd coordinates in range.
                const int    row = 2 * y8 + 1, col = 2 * x8 + 1;
                const size_t k   = (size_t)row * S.MiCols + col;
                const int    srcRef = S.SavedRefFrames[k];
                if (srcRef > kIntraFrame) {
                    const int refToCur  = dist(OrderHints[src], OrderHint);
                    // Distance from the saved frame back to the reference its vector points to. It
                    // becomes the divisor and table index in get_mv_projection, so it must be
                    // positive and at most 31.
                    const int refOffset = dist(OrderHints[src], S.SavedOrderHints[srcRef]);
                    int       posValid  = abs(refToCur) <= MAX_FRAME_DISTANCE && abs(refOffset) <= MAX_FRAME_DISTANCE &&
                        refOffset > 0;
                    if (posValid) {
                        const MvA mv     = S.SavedMvs[k];
                        // This first projection scales the vector to the span between the saved
                        // and the current frame, and serves just to find the position it passes
                        // through.
                        MvA       projMv = get_mv_projection(mv, refToCur * dstSign, refOffset);
                        posValid         = get_block_position(x8, y8, dstSign, projMv);
                        if (posValid)
                            for (int dst = 1; dst <= 7; ++dst) {
                                const int refToDst = dist(OrderHint, OrderHints[dst]);
                                // Scales the saved vector again from its original value, so the
                                // rounding of the position projection does not carry over into the
                                // stored result.
                                projMv             = get_mv_projection(mv, refToDst, refOffset);
                                F.MotionFieldMvs[dst][(size_t)PosY8 * w8 + PosX8] = projMv;
                            }
                    }
                }
            }
        return true;
    }

    // Multiplies a vector by numerator / denominator using a reciprocal with 14 fractional bits
    // instead of a division. A component of 40 with numerator 1 and denominator 2 gives 40 * 8192
    // = 327680, and the rounding shift by 14 returns 20. The denominator must be positive.
    static MvA get_mv_projection(MvA mv, int numerator, int denominator) {
        static const int Div_Mult[32] = {0,    16384, 8192, 5461, 4096, 3276, 2730, 2340, 2048, 1820, 1638,
                                         1489, 1365,  1260, 1170, 1092, 1024, 963,  910,  862,  819,  780,
                                         744,  712,   682,  655,  630,  606,  585,  564,  546,  528};
        const int        clippedDenominator = denominator < MAX_FRAME_DISTANCE ? denominator : MAX_FRAME_DISTANCE;
        const int        clippedNumerator   = Clip3(-MAX_FRAME_DISTANCE, MAX_FRAME_DISTANCE, numerator);
        MvA              projMv;
        for (int i = 0; i < 2; ++i) {
            const int scaled = Round2Signed((long long)mv[i] * clippedNumerator * Div_Mult[clippedDenominator], 14);
            projMv[i]        = Clip3(-(1 << 14) + 1, (1 << 14) - 1, scaled);
        }
        return projMv;
    }

    // Moves an 8x8 position along the projected vector and leaves the result in PosY8 and PosX8.
    // They are written even when the position is rejected, so the caller must check the return
    // value before using them.
    int get_block_position(int x8, int y8, int dstSign, MvA projMv) {
        int posValid = 1;
        auto project = [&](int v8, int delta, int max8, int maxOff8) {
            // base8 is the start of the 64-pixel group holding the position, and the result must
            // stay near it: in the same group vertically, and within 8 further units on either
            // side horizontally. From x8 = 10, base8 is 8 and columns 0 to 23 are accepted, if
            // they lie in the frame.
            const int base8 = (v8 >> 3) << 3;
            int       offset8;
            if (delta >= 0)
                offset8 = delta >> (3 + 1 + MI_SIZE_LOG2);
            else
                offset8 = -((-delta) >> (3 + 1 + MI_SIZE_LOG2));
            v8 += dstSign * offset8;
            if (v8 < 0 || v8 >= max8 || v8 < base8 - maxOff8 || v8 >= base8 + 8 + maxOff8)
                posValid = 0;
            return v8;
        };
        PosY8 = project(y8, projMv[0], F.MiRows >> 1, MAX_OFFSET_HEIGHT);
        PosX8 = project(x8, projMv[1], F.MiCols >> 1, MAX_OFFSET_WIDTH);
        return posValid;
    }
};

} // namespace av1mv

#endif
