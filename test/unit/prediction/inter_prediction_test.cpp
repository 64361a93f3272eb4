/*
 * Motion-compensated prediction of a whole block against the AV1 inter
 * branch of compute_prediction: single and compound blocks with both
 * weightings, wedge and difference-weighted masks, inter-intra, overlapped
 * motion compensation, local and global warps, scaled references, the
 * sub-8x8 chroma rule, every block size, 8 and 10 bits in the three sample
 * forms, vectors far outside the picture and odd picture sizes.
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

#include "common/av1_common.h"
#include "support/av1_inter_pred_reference.h"
#include "prediction/convolve.h"
#include "prediction/inter_masks.h"
#include "prediction/inter_prediction.h"
#include "prediction/interintra_prediction.h"
#include "prediction/intra_prediction.h"
#include "mode_decision/md_context.h"
#include "picture/pcs.h"
#include "picture/reference_object.h"
#include "picture/sequence_control_set.h"
#include "base/sys_resource_manager.h"
#include "support/test_buffer_utils.h"
#include "support/test_txfm_reference.h"
#include "prediction/warped_motion.h"

namespace {

/* The reference frames the scenes use: one of each list and a third. */
const int kRefFrames[3] = {1, 4, 7};
// A scene makes pictures for the entries of kRefFrames and leaves its other reference slots null,
// so its blocks and their neighbours must draw their references here; another index would lead to
// a null picture.
int       random_ref() { return kRefFrames[ryx_test_rand() % 3]; }

// Both ends are included: rnd(0, 2) gives 0, 1 or 2. Two draws are joined because a call such as
// rnd(-16000, 16000) needs 32001 values. hi must not be below lo: hi = lo - 1 would make the
// divisor zero.
int rnd(int lo, int hi) {
    return lo + (int)((((uint32_t)ryx_test_rand() << 15) | (uint32_t)ryx_test_rand()) % (uint32_t)(hi - lo + 1));
}

// FORM_8BIT stores one byte per sample. FORM_SPLIT10 stores the upper eight bits in one plane and
// the lower two in another, and FORM_16BIT10 stores the whole 10-bit value in a 16-bit word.
enum SampleForm { FORM_8BIT, FORM_SPLIT10, FORM_16BIT10 };

// Equals the largest `kept` value run_case asks for: 2 * 128 + 32 = 288, with rescaled references
// and 128x128 superblocks. If that formula grows, this has to grow too, or the replicated border
// ends at the edge of the buffer.
constexpr int kPad = 288; /* luma padding of the library pictures; chroma half */

/* One plane of a library picture with replicated borders. */
struct LibPlane {
    // p8 holds the 8-bit samples or the upper eight bits of the split form, and p2 is filled for
    // the split form alone. FORM_16BIT10 uses p16 and leaves both byte vectors empty.
    std::vector<uint8_t>  p8, p2;
    std::vector<uint16_t> p16;
};

/* A picture in both views: the decoder's samples and the library's padded planes. */
struct TestPicture {
    int                     width, height, sub;
    SampleForm              form;
    av1_ref::DecRefFrame    dec;
    LibPlane                lib[3];
    // The three library objects form a chain: wrapper points to obj, obj to desc, and desc into
    // the vectors of lib. A copied or moved picture would still point into the old one, so a scene
    // holds its pictures by unique_ptr and hands out their addresses.
    UdPictureBufferDesc     desc{};
    ReferenceObject         obj{};
    ObjectWrapper           wrapper{};

    /* `kept` luma samples of padding (half in chroma) replicate the edges as
     * the encoder's reference pictures do; what lies beyond is junk, which a
     * prediction must never read. */
    TestPicture(int w, int h, SampleForm f, int order_hint, int kept = kPad)
        : width(w), height(h), sub(1), form(f) {
        const int bd = f == FORM_8BIT ? 8 : 10, max = (1 << bd) - 1;
        dec.upscaled_width = dec.frame_width = w;
        dec.frame_height                     = h;
        dec.order_hint                       = order_hint;
        // One picture in three on average is noise, where about one sample in 16 is forced to 0 or
        // the maximum so that filters overshoot and must clip. The others are a wrapping ramp with
        // a little noise, where a shifted position shows up as a steady difference.
        const int smooth = rnd(0, 2);
        for (int p = 0; p < 3; ++p) {
            const int pw = p ? (w + 1) >> 1 : w, ph = p ? (h + 1) >> 1 : h;
            dec.plane_w[p] = pw;
            dec.plane_h[p] = ph;
            dec.planes[p].resize((size_t)pw * ph);
            for (int i = 0; i < pw * ph; ++i) {
                int v;
                if (smooth == 0)
                    v = ryx_test_rand() % 16 == 0 ? (ryx_test_rand() & 1) * max : ryx_test_rand() % (max + 1);
                else
                    v = ((i % pw) * 7 + (i / pw) * 5 + (ryx_test_rand() & 31)) % (max + 1);
                dec.planes[p][i] = v;
            }
            // Each plane is stored with its padding on all four sides. A luma plane 100 samples
            // wide gets a stride of 100 + 2 * 288 = 676, and its 50-sample chroma plane one of 50
            // + 2 * 144 = 338.
            const int pad = p ? kPad / 2 : kPad;
            const int stride = pw + 2 * pad, rows = ph + 2 * pad;
            LibPlane &l = lib[p];
            if (f == FORM_16BIT10)
                l.p16.resize((size_t)stride * rows);
            else
                l.p8.resize((size_t)stride * rows);
            if (f == FORM_SPLIT10)
                l.p2.resize((size_t)stride * rows);
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < stride; ++c) {
                    const int k2 = p ? kept / 2 : kept;
                    // With kept = 96 the luma rows 0 to 191 are junk, rows 192 to 287 repeat the
                    // first picture row, and the picture starts at row 288. A prediction that
                    // reads further out than the encoder's padding then differs from the decoder's
                    // instead of passing unnoticed.
                    const bool junk = r < pad - k2 || r >= pad + ph + k2 || c < pad - k2 || c >= pad + pw + k2;
                    const int v = junk ? ryx_test_rand() % (max + 1)
                                       : dec.planes[p][(size_t)ryx_clamp(r - pad, 0, ph - 1) * pw +
                                                       ryx_clamp(c - pad, 0, pw - 1)];
                    const size_t k = (size_t)r * stride + c;
                    if (f == FORM_16BIT10)
                        l.p16[k] = (uint16_t)v;
                    else
                        l.p8[k] = (uint8_t)(bd == 8 ? v : v >> 2);
                    // The two low bits sit at the top of their byte. The sample 679 is stored as
                    // 679 >> 2 = 169 in p8 and (679 & 3) << 6 = 192 in p2.
                    if (f == FORM_SPLIT10)
                        l.p2[k] = (uint8_t)((v & 3) << 6);
                }
            if (p == 0)
                desc.stride_y = desc.stride_2bit_y = (uint16_t)stride;
            else
                desc.stride_cb = desc.stride_cr = desc.stride_2bit_cb = desc.stride_2bit_cr = (uint16_t)stride;
        }
        // The plane pointers address the start of the padded buffer, not the first picture sample;
        // origin_x and origin_y below carry the offset, in luma samples. For 16-bit planes the
        // pointer is cast to bytes while the strides still count samples.
        const auto base = [&](int p) {
            return form == FORM_16BIT10 ? (uint8_t *)lib[p].p16.data() : lib[p].p8.data();
        };
        desc.plane_y  = base(0);
        desc.plane_cb = base(1);
        desc.plane_cr = base(2);
        if (form == FORM_SPLIT10) {
            desc.plane_2bit_y  = lib[0].p2.data();
            desc.plane_2bit_cb = lib[1].p2.data();
            desc.plane_2bit_cr = lib[2].p2.data();
        }
        desc.origin_x    = kPad;
        desc.origin_y    = kPad;
        desc.width       = (uint16_t)w;
        desc.height      = (uint16_t)h;
        desc.bit_depth   = bd;
        desc.packed_flag = form == FORM_16BIT10;
        obj.reference_picture      = &desc;
        obj.frame_info.order_hint  = order_hint;
        wrapper.payload            = &obj;
    }
};

/* The mode information of one test block and its neighbourhood. */
struct Scene {
    int        bd;
    SampleForm form;
    int        frame_w, frame_h, mi_rows, mi_cols;
    int        sb_size;
    bool       scaled;
    bool       far; /* neighbours may point far outside the picture too */
    std::unique_ptr<TestPicture> refs[8]; /* by reference frame; only kRefFrames are made */
    av1_ref::DecFrame  dec{};
    std::vector<MbModeInfo>  grid;
    // Points into grid entry by entry, in the same order. It is filled once grid has its final
    // size, because resizing grid afterwards would leave these pointers dangling.
    std::vector<MbModeInfo *> grid_ptr;
    WarpedMotionParams gm[8]{};
};

/* Fills a w4 x h4 area of both grids with one single-reference inter or intra block. */
void place_block(Scene &s, int row, int col, BlockSize bsize, bool intra) {
    // Writes one random block in the form of the library and in that of the decoder model. Both
    // must describe the same block, since overlapped prediction and the sub-8x8 chroma rule read
    // neighbours from their own grid.
    BlockModeInfo m{};
    av1_ref::DecModeInfo d{};
    d.mi_size         = bsize;
    m.ref_frame[0]    = (int8_t)(intra ? 0 : random_ref());
    m.ref_frame[1]    = -1;
    // Vectors count 1/8 samples, so 400 reaches 50 samples and 16000 reaches 2000. `scaled` is
    // tested first: neighbours in a scaled scene stay within 8 samples even when the scene is also
    // far.
    const int range   = s.scaled ? 64 : s.far && rnd(0, 3) == 0 ? 16000 : 400;
    m.mv[0].y         = (int16_t)rnd(-range, range);
    m.mv[0].x         = (int16_t)rnd(-range, range);
    const int fv = rnd(0, 2), fh = rnd(0, 2);
    m.interp_filters  = pack_interp_filters(fv, fh);
    m.pred_mode       = intra ? 0 : NEWMV;
    d.ref_frame[0]    = m.ref_frame[0];
    d.ref_frame[1]    = -1;
    // The decoder model keeps the row component first and the column second, and the vertical
    // filter before the horizontal one. Swapping a pair here would make the two sides predict
    // different neighbours.
    d.mv[0][0]        = m.mv[0].y;
    d.mv[0][1]        = m.mv[0].x;
    d.interp_filter[0] = fv;
    d.interp_filter[1] = fh;
    // The grid is 32 units larger than the picture in each direction, and a tile that runs past
    // even that is cut here. Both grids have the same row length, mi_cols + 32.
    for (int r = row; r < row + Num_4x4_Blocks_High[bsize] && r < s.mi_rows + 32; ++r)
        for (int c = col; c < col + Num_4x4_Blocks_Wide[bsize] && c < s.mi_cols + 32; ++c) {
            MbModeInfo &g = s.grid[(size_t)r * (s.mi_cols + 32) + c];
            g.block_mi    = m;
            g.bsize       = bsize;
            s.dec.mi[(size_t)r * s.dec.mi_stride + c] = d;
        }
}

/* A random aligned tiling of the grid (so neighbours have consistent sizes). */
void tile(Scene &s, int row, int col, int n4) {
    // 0 keeps the square, 1 cuts it into two rows, 2 into two columns and 3 into four squares that
    // are tiled again. A single 4x4 unit cannot be cut, which ends the recursion.
    const int choice = n4 == 1 ? 0 : rnd(0, 3);
    const BlockSize squares[] = {BLOCK_4X4, BLOCK_8X8, BLOCK_16X16, BLOCK_32X32, BLOCK_64X64};
    // The base-2 logarithm of n4, used to index the shape tables: n4 = 8 gives 3, which is
    // BLOCK_32X32, BLOCK_32X16 or BLOCK_16X32.
    const int       lg        = n4 == 1 ? 0 : n4 == 2 ? 1 : n4 == 4 ? 2 : n4 == 8 ? 3 : 4;
    const bool      intra     = rnd(0, 5) == 0;
    // A 64x64 area that is not kept whole is split into four whatever the choice was, because the
    // tables for two rows or two columns below end at index 3 and n4 = 16 would index 4.
    if (choice == 3 || (n4 == 16 && choice != 0)) {
        const int h = n4 / 2;
        tile(s, row, col, h);
        tile(s, row, col + h, h);
        tile(s, row + h, col, h);
        tile(s, row + h, col + h, h);
        return;
    }
    if (choice == 1 && n4 >= 2) {
        const BlockSize horz[] = {BLOCK_INVALID, BLOCK_8X4, BLOCK_16X8, BLOCK_32X16};
        place_block(s, row, col, horz[lg], intra);
        place_block(s, row + n4 / 2, col, horz[lg], rnd(0, 5) == 0);
        return;
    }
    if (choice == 2 && n4 >= 2) {
        const BlockSize vert[] = {BLOCK_INVALID, BLOCK_4X8, BLOCK_8X16, BLOCK_16X32};
        place_block(s, row, col, vert[lg], intra);
        place_block(s, row, col + n4 / 2, vert[lg], rnd(0, 5) == 0);
        return;
    }
    place_block(s, row, col, squares[lg], intra);
}

// What one call of run_case varies on purpose; the rest of the scene is random. `scaled` lets
// references differ in size from the picture, and `far` widens the vectors of the block to 16000,
// 2000 samples.
struct Case {
    BlockSize  bsize;
    SampleForm form;
    int        kind; /* see the enum below */
    bool       scaled;
    bool       far;
};

constexpr int kInvalidShear = 100; /* gm_type of run_case: an affine model with an invalid shear */

// The order matters: kind_name indexes its strings with these values, and the first test loops
// from SINGLE to GLOBAL, so a new kind belongs between these two and needs a name at the same
// position.
enum Kind { SINGLE, AVERAGE, DISTANCE, WEDGE, DIFFWTD, INTERINTRA, INTERINTRA_WEDGE, OBMC, LOCAL_WARP, GLOBAL };

// Tells which kinds a block size can have in a stream, so that the loops over all sizes do not
// build blocks AV1 cannot code. BLOCK_8X4 has a side below 8 and is left with SINGLE.
bool kind_allowed(int kind, BlockSize b) {
    const int w = Block_Width[b], h = Block_Height[b];
    const bool min8 = w >= 8 && h >= 8;
    switch (kind) {
    case SINGLE: return true;
    case AVERAGE:
    case DISTANCE:
    case DIFFWTD: return min8;
    case WEDGE:
    // Having a wedge codebook is enough for a compound wedge, but inter-intra also needs a size
    // from 8x8 to 32x32. AV1 numbers the 4:1 shapes after the larger squares, so the range check
    // turns down 8x32 although it has wedges.
    case INTERINTRA_WEDGE: return ryx_av1_get_wedge_bits(b) > 0 && (kind == WEDGE || (b >= BLOCK_8X8 && b <= BLOCK_32X32));
    case INTERINTRA: return b >= BLOCK_8X8 && b <= BLOCK_32X32;
    case OBMC:
    case LOCAL_WARP:
    case GLOBAL: return min8;
    }
    return false;
}

// Draws models until the shear test of the decoder model accepts one, so callers get a matrix that
// can be warped. A translation is accepted at once, as its matrix is the identity and it is not
// warped.
WarpedMotionParams random_model(int type) {
    for (;;) {
        WarpedMotionParams m{};
        m.wmtype   = type;
        // The matrix has 16 fractional bits: 65536 is 1.0 and 3000 is a deviation of about 4.6
        // percent. A rotation-zoom has two free entries, so its other two are derived from them;
        // entries 0 and 1 shift by up to about 20 samples.
        m.wmmat[2] = 65536 + rnd(-3000, 3000);
        m.wmmat[3] = rnd(-3000, 3000);
        m.wmmat[4] = type == ROTZOOM ? -m.wmmat[3] : rnd(-3000, 3000);
        m.wmmat[5] = type == ROTZOOM ? m.wmmat[2] : 65536 + rnd(-3000, 3000);
        m.wmmat[0] = rnd(-20, 20) * 65536 + rnd(0, 65535);
        m.wmmat[1] = rnd(-20, 20) * 65536 + rnd(0, 65535);
        if (type == TRANSLATION) {
            m.wmmat[2] = m.wmmat[5] = 65536;
            m.wmmat[3] = m.wmmat[4] = 0;
        }
        if (type == TRANSLATION || av1_ref::setup_shear(m.wmmat).valid)
            return m;
    }
}

/* Everything the library needs around one call, built from a Scene. */
struct LibFrame {
    // Owned by this object and freed in its destructor. Together with ppcs and pcs, which point at
    // sibling members, this means a LibFrame must stay where it was built and must not be copied.
    SequenceControlSet      *scs;
    PictureParentControlSet  ppcs{};
    PictureControlSet        pcs{};
    AV1Common                cm{};
    UdPictureBufferDesc      input{};
    LibFrame(Scene &s, int force_integer_mv) {
        scs = (SequenceControlSet *)calloc(1, sizeof(SequenceControlSet));
        scs->super_block_size              = (uint32_t)s.sb_size;
        // Order hints are switched on with 7 bits, as in the decoder frame of run_case. The
        // distance weights depend on order hint differences modulo 128, so both sides need the
        // same width.
        scs->seq_header.enable_order_hint  = 1;
        scs->seq_header.order_hint_bits    = 7;
        ryx_av1_setup_scale_factors(&scs->sf_identity, 64, 64, 64, 64);
        input.width          = (uint16_t)s.frame_w;
        input.height         = (uint16_t)s.frame_h;
        cm.mi_rows           = s.mi_rows;
        cm.mi_cols           = s.mi_cols;
        cm.frame_width = cm.superres_upscaled_width = s.frame_w;
        cm.frame_height = cm.superres_upscaled_height = s.frame_h;
        cm.subsampling_x     = cm.subsampling_y = 1;
        ppcs.av1_cm          = &cm;
        ppcs.enhanced_picture = &input;
        ppcs.is_scaling_off  = !s.scaled;
        ppcs.cur_order_hint  = (uint32_t)s.dec.order_hint;
        ppcs.force_integer_mv = (uint8_t)force_integer_mv;
        pcs.scs              = scs;
        pcs.ppcs             = &ppcs;
        // Fills the slots of the three references a scene has, by list and index. The picture
        // structure keeps pointers into the scene, so the scene has to outlive this object.
        for (const int f : kRefFrames)
            pcs.ref_pic_ptr_array[reference_list_of(f)][reference_index_of(f)] = &s.refs[f]->wrapper;
    }
    ~LibFrame() { free(scs); }
};

/* Prediction picture of the library: 128 x 128 plus an origin. */
struct PredPicture {
    std::vector<uint8_t> y, cb, cr;
    UdPictureBufferDesc  d{};
    PredPicture(bool hbd) {
        const int bytes = hbd ? 2 : 1;
        // A 128x128 block fits with 16 luma samples around it: 16 + 128 + 16 = 160, and 80 in
        // chroma. Strides count samples, while the buffers double in bytes for 16-bit output.
        d.origin_x = d.origin_y = 16;
        d.stride_y  = 160;
        d.stride_cb = d.stride_cr = 80;
        y.assign((size_t)160 * 160 * bytes, 0);
        cb.assign((size_t)80 * 80 * bytes, 0);
        cr.assign((size_t)80 * 80 * bytes, 0);
        d.plane_y  = y.data();
        d.plane_cb = cb.data();
        d.plane_cr = cr.data();
    }
    // x and y0 count from the start of the buffer, so the caller adds the origin, 16 in luma and 8
    // in chroma.
    int at(int plane, int x, int y0, bool hbd) const {
        const int      stride = plane ? 80 : 160;
        const uint8_t *p      = plane == 0 ? y.data() : plane == 1 ? cb.data() : cr.data();
        const size_t   k      = (size_t)y0 * stride + x;
        return hbd ? ((const uint16_t *)p)[k] : p[k];
    }
};

/* A neighbour array of one plane holding the row above and the column left
 * of the block, as the reconstruction left them. */
struct TestNeighbors {
    std::vector<uint8_t> top, left, top_left;
    NeighborArray        na{};
    TestNeighbors(const av1_ref::DecFrame &f, int plane, int bx, int by, bool hbd) {
        // The arrays span the whole plane and are indexed by picture position, not by position
        // within the block. Their samples are copied here, so later changes to the decoder's frame
        // do not reach them.
        const int w = f.curr_w[plane], h = f.curr_h[plane], u = hbd ? 2 : 1;
        top.assign((size_t)w * u, 0);
        left.assign((size_t)h * u, 0);
        top_left.assign((size_t)(w + h) * u, 0);
        const auto put = [&](std::vector<uint8_t> &v, int i, int val) {
            if (hbd)
                ((uint16_t *)v.data())[i] = (uint16_t)val;
            else
                v[i] = (uint8_t)val;
        };
        const auto cur = [&](int yy, int xx) { return f.curr[plane][(size_t)yy * w + xx]; };
        // A block in the first row or column has nothing above or to the left of it. The arrays
        // then keep their zeros, and reading by - 1 or bx - 1 would leave the plane.
        if (by > 0)
            for (int x = 0; x < w; ++x) put(top, x, cur(by - 1, x));
        if (bx > 0)
            for (int y = 0; y < h; ++y) put(left, y, cur(y, bx - 1));
        na.left_array_size = (uint16_t)h;
        // The corners are stored along the diagonals of the plane, offset by its height so that
        // the index cannot be negative. With h = 100, a block at x 16 and y 8 has its corner at 16
        // + 100 - 8 = 108.
        if (bx > 0 && by > 0)
            put(top_left, bx + h - by, cur(by - 1, bx - 1));
        na.top_array      = top.data();
        na.left_array     = left.data();
        na.top_left_array = top_left.data();
        na.unit_size      = (uint8_t)u;
        na.granularity    = na.top_left_granularity = 1;
    }
};

// Fills tables shared by the whole process that the predictions read. It must have finished before
// the first run_case, and so before any prediction thread starts.
void init_prediction_tables() {
    setup_dispatch_cpu();
    init_convolve_function_table();
    init_highbd_convolve_function_table();
    ryx_av1_init_wedge_masks();
    init_smooth_interintra_masks();
    init_intra_predictor_tables();
    init_intra_dc_any_size_table();
}

// mismatches counts differing samples, plus one for each thread whose result differs and one if
// the mode information was written. where describes a thread or grid failure if there is one,
// otherwise the first differing sample.
struct RunResult {
    int mismatches;
    std::string where;
};

/* Builds a random scene for the case, predicts with the library and with
 * the AV1 process, and compares every predicted sample. */
RunResult run_case(const Case &c, int force_integer_mv = 0, int gm_type = -1, int threads = 0, bool use_ctx = false) {
    Scene s;
    s.form    = c.form;
    s.bd      = c.form == FORM_8BIT ? 8 : 10;
    s.scaled  = c.scaled;
    s.far     = c.far;
    s.sb_size = rnd(0, 1) ? 64 : 128;
    if (Block_Width[c.bsize] == 128 || Block_Height[c.bsize] == 128)
        s.sb_size = 128; // a stream has such blocks only with 128x128 superblocks
    // Small and often odd sizes put many blocks across the picture edge and make chroma planes
    // round up. A 128x128 block can even be larger than the whole picture.
    s.frame_w = rnd(36, 130);
    s.frame_h = rnd(36, 120);
    // The size in 4x4 units, rounded up to whole 8x8 blocks, so it is even: a width of 37 gives
    // (37 + 7) >> 3 = 5 blocks, or 10 units.
    s.mi_cols = 2 * ((s.frame_w + 7) >> 3);
    s.mi_rows = 2 * ((s.frame_h + 7) >> 3);
    for (const int f : kRefFrames) {
        int rw = s.frame_w, rh = s.frame_h;
        // About one reference in four keeps the picture's size, so scaled and unscaled references
        // meet in one compound block. The clamps keep to the AV1 limits of twice the size and one
        // sixteenth; for a width of 101 they are 202 and 7.
        if (c.scaled && rnd(0, 3) != 0) {
            rw = ryx_clamp(s.frame_w * rnd(50, 200) / 100, (s.frame_w + 15) / 16, 2 * s.frame_w);
            rh = ryx_clamp(s.frame_h * rnd(50, 200) / 100, (s.frame_h + 15) / 16, 2 * s.frame_h);
        }
        // The encoder's reference padding: twice the superblock when references may be rescaled.
        s.refs[f].reset(new TestPicture(rw, rh, c.form, rnd(0, 127), (c.scaled ? 2 : 1) * s.sb_size + 32));
    }
    av1_ref::DecFrame &d = s.dec;
    d.bit_depth = s.bd;
    d.sub_x = d.sub_y = 1;
    d.frame_width = d.upscaled_width = s.frame_w;
    d.frame_height = s.frame_h;
    d.enable_order_hint = 1;
    d.order_hint_bits   = 7;
    d.order_hint        = rnd(0, 127);
    d.force_integer_mv  = force_integer_mv;
    d.use_128x128_superblock = s.sb_size == 128;
    for (const int f : kRefFrames) d.refs[f] = &s.refs[f]->dec;
    // The block starts inside the picture and is at most 32 units long, so with 32 extra units it
    // always fits into the grid. The decoder grid and its stride must be set before tiling,
    // because place_block writes through them.
    const int grid_rows = s.mi_rows + 32, grid_cols = s.mi_cols + 32;
    d.mi_stride = grid_cols;
    d.mi.assign((size_t)grid_rows * grid_cols, av1_ref::DecModeInfo{});
    d.mi_rows = s.mi_rows;
    d.mi_cols = s.mi_cols;
    s.grid.assign((size_t)grid_rows * grid_cols, MbModeInfo{});
    for (int r = 0; r < grid_rows; r += 16)
        for (int col = 0; col < grid_cols; col += 16) tile(s, r, col, 16);
    // The current frame starts as noise. It supplies the neighbouring samples of inter-intra, and
    // a sample the decoder model failed to write would not match the library's by accident for
    // long.
    for (int p = 0; p < 3; ++p) {
        d.curr_w[p] = (grid_cols * 4) >> (p ? 1 : 0);
        d.curr_h[p] = (grid_rows * 4) >> (p ? 1 : 0);
        d.curr[p].resize((size_t)d.curr_w[p] * d.curr_h[p]);
        for (auto &v : d.curr[p]) v = ryx_test_rand() % (1 << s.bd);
    }

    /* The block. */
    const BlockSize bsize = c.bsize;
    const int       w4 = Num_4x4_Blocks_Wide[bsize], h4 = Num_4x4_Blocks_High[bsize];
    // Picks a start inside the picture that is a multiple of the block's own height; the block may
    // still hang over the lower edge. With 30 rows and a height of 8 units the starts are 0, 8, 16
    // and 24.
    int             mi_row = rnd(0, (s.mi_rows - 1) / h4) * h4;
    int             mi_col = rnd(0, (s.mi_cols - 1) / w4) * w4;
    /* Sub-8 sides carry the chroma at odd positions. */
    if (w4 == 1 && !(mi_col & 1))
        mi_col = mi_col + 1 < s.mi_cols ? mi_col + 1 : mi_col - 1;
    if (h4 == 1 && !(mi_row & 1))
        mi_row = mi_row + 1 < s.mi_rows ? mi_row + 1 : mi_row - 1;
    /* A side of 4 comes from a partition whose siblings have the same size
     * (VERT, HORZ, SPLIT, VERT_4, HORZ_4): the chroma rule for such blocks
     * reads its siblings, so they must be blocks of this size as in a stream. */
    if (w4 == 1 || h4 == 1) {
        // For a 4x4 block at row 5, column 7 this rewrites (4, 6), (4, 7) and (5, 6); for a 4x16
        // block at column 5 just the one at column 4. One sibling in four is intra, which switches
        // chroma from one prediction per sibling to one for the whole block.
        const int r0 = h4 == 1 ? mi_row & ~1 : mi_row, c0 = w4 == 1 ? mi_col & ~1 : mi_col;
        for (int r = r0; r <= mi_row; r += h4)
            for (int col = c0; col <= mi_col; col += w4)
                if (r != mi_row || col != mi_col)
                    place_block(s, r, col, bsize, rnd(0, 3) == 0);
    }
    const bool compound = c.kind == AVERAGE || c.kind == DISTANCE || c.kind == WEDGE || c.kind == DIFFWTD;
    BlockModeInfo mi{};
    mi.ref_frame[0] = (int8_t)random_ref();
    // A second reference above 0 makes the block compound, 0 names the intra frame and marks
    // inter-intra, and -1 means there is none.
    mi.ref_frame[1] = (int8_t)(compound ? random_ref() : (c.kind == INTERINTRA || c.kind == INTERINTRA_WEDGE) ? 0 : -1);
    const int range = c.far ? 16000 : c.scaled ? 96 : 300;
    /* Far on a scaled reference: half the vectors end 100 to 320 samples
     * outside, where the reference positions start to be clamped. */
    const auto draw = [&]() {
        if (!(c.far && c.scaled) || rnd(0, 1))
            return rnd(-range, range);
        // The distance is 800 to 2560 eighths of a sample. Positive vectors get another 130
        // samples, the largest picture width, so that they start from beyond the right or lower
        // edge wherever the block lies.
        const int m = rnd(100 * 8, 320 * 8);
        return rnd(0, 1) ? -m : m + 8 * 130;
    };
    for (int i = 0; i < 2; ++i) {
        mi.mv[i].y = (int16_t)draw();
        mi.mv[i].x = (int16_t)draw();
        // With force_integer_mv a stream carries whole-sample vectors. Clearing three bits rounds
        // down in both directions: 13 becomes 8 and -13 becomes -16.
        if (force_integer_mv) {
            mi.mv[i].y = (int16_t)(mi.mv[i].y & ~7);
            mi.mv[i].x = (int16_t)(mi.mv[i].x & ~7);
        }
    }
    const int fv = rnd(0, 2), fh = rnd(0, 2);
    mi.interp_filters = pack_interp_filters(fv, fh);
    mi.pred_mode      = compound ? NEW_NEWMV : NEWMV;
    mi.compound_type  = c.kind == WEDGE ? COMPOUND_WEDGE : c.kind == DIFFWTD ? COMPOUND_DIFFWTD
                      : c.kind == DISTANCE ? COMPOUND_DISTANCE : COMPOUND_AVERAGE;
    // A cleared flag selects the distance weights, so it is set for the other compound kinds.
    // Global blocks choose their second reference later and get the flag further down.
    if (compound && c.kind != DISTANCE)
        mi.flags |= MI_FLAG_COMPOUND_IDX;
    mi.wedge_index = (uint8_t)rnd(0, 15);
    mi.wedge_sign  = (uint8_t)rnd(0, 1);
    mi.mask_type   = (uint8_t)rnd(0, 1);
    // For a local warp wm[0] is the block's own model and goes to both sides. Global blocks
    // replace these entries with the models of their reference frames.
    WarpedMotionParams wm[2] = {random_model(AFFINE), random_model(AFFINE)};
    if (c.kind == INTERINTRA || c.kind == INTERINTRA_WEDGE) {
        mi.flags |= MI_FLAG_INTERINTRA;
        if (c.kind == INTERINTRA_WEDGE)
            mi.flags |= MI_FLAG_WEDGE_INTERINTRA;
        mi.interintra_mode        = (uint32_t)rnd(0, 3);
        mi.interintra_wedge_index = (int8_t)rnd(0, 15);
    }
    if (c.kind == OBMC)
        mi.motion_mode = OBMC_CAUSAL;
    if (c.kind == LOCAL_WARP)
        mi.motion_mode = WARPED_CAUSAL;
    if (c.kind == GLOBAL) {
        mi.pred_mode = rnd(0, 1) ? GLOBALMV : GLOBAL_GLOBALMV;
        if (mi.pred_mode == GLOBAL_GLOBALMV)
            mi.ref_frame[1] = (int8_t)random_ref();
        else
            mi.ref_frame[1] = -1;
        for (int i = 0; i < 2; ++i) {
            const int f = mi.ref_frame[i];
            if (f <= 0)
                continue;
            // A second draw for the same frame would overwrite the decoder's model while wm[0]
            // kept the old one, and the two sides would warp the first prediction differently.
            if (i == 1 && f == mi.ref_frame[0]) {
                wm[1] = wm[0]; /* one model per reference frame */
                continue;
            }
            // kInvalidShear is also 0 or more, so it has to be tested first; otherwise 100 would
            // be taken as a model type. A negative gm_type leaves the type to chance.
            const int type = gm_type == kInvalidShear ? AFFINE : gm_type >= 0 ? gm_type : rnd(TRANSLATION, AFFINE);
            s.gm[f]        = random_model(type);
            // The valid matrix just drawn is spoiled before it is copied to wm and to the
            // decoder's parameters, so both sides see the same model. Both then have to fall back
            // to the plain block vector.
            if (gm_type == kInvalidShear) { /* a shear past the filter's rows */
                s.gm[f].wmmat[2] = 65536 + 20000;
                s.gm[f].wmmat[3] = 9000;
                s.gm[f].wmmat[4] = -30000;
            }
            wm[i]          = s.gm[f];
            d.gm_type[f]   = type;
            for (int k = 0; k < 6; ++k) d.gm_params[f][k] = s.gm[f].wmmat[k];
        }
    }
    if (mi.ref_frame[1] > 0 && c.kind != DISTANCE)
        mi.flags |= MI_FLAG_COMPOUND_IDX;
    /* The block's own grid entries. */
    av1_ref::DecModeInfo dm{};
    dm.mi_size       = bsize;
    dm.ref_frame[0]  = mi.ref_frame[0];
    dm.ref_frame[1]  = mi.ref_frame[1];
    for (int i = 0; i < 2; ++i) {
        dm.mv[i][0] = mi.mv[i].y;
        dm.mv[i][1] = mi.mv[i].x;
    }
    dm.interp_filter[0] = fv;
    dm.interp_filter[1] = fh;
    // This comes after the siblings are placed and mi is final, and it replaces whatever the
    // tiling left in the block's area. There is no bounds check, as the 32 extra units hold any
    // block.
    for (int r = mi_row; r < mi_row + h4; ++r)
        for (int col = mi_col; col < mi_col + w4; ++col) {
            d.mi[(size_t)r * grid_cols + col] = dm;
            MbModeInfo &g                     = s.grid[(size_t)r * grid_cols + col];
            g.block_mi                        = mi;
            g.bsize                           = bsize;
        }
    s.grid_ptr.resize(s.grid.size());
    for (size_t i = 0; i < s.grid.size(); ++i) s.grid_ptr[i] = &s.grid[i];

    av1_ref::DecBlock b{};
    b.mi_row = mi_row;
    b.mi_col = mi_col;
    b.mi_size = bsize;
    b.y_mode = (int)mi.pred_mode;
    b.motion_mode = (int)mi.motion_mode;
    // The decoder model follows the AV1 process, where an inter-intra block also has a compound
    // type: wedge for a wedge mask, intra for a smooth one. Its wedge index then comes from the
    // inter-intra fields and its sign is 0.
    b.compound_type = c.kind == WEDGE ? av1_ref::REF_COMPOUND_WEDGE : c.kind == DIFFWTD ? av1_ref::REF_COMPOUND_DIFFWTD
                    : c.kind == DISTANCE ? av1_ref::REF_COMPOUND_DISTANCE
                    : c.kind == INTERINTRA_WEDGE ? av1_ref::REF_COMPOUND_WEDGE
                    : c.kind == INTERINTRA ? av1_ref::REF_COMPOUND_INTRA : av1_ref::REF_COMPOUND_AVERAGE;
    b.wedge_index = c.kind == INTERINTRA_WEDGE ? mi.interintra_wedge_index : mi.wedge_index;
    b.wedge_sign  = c.kind == INTERINTRA_WEDGE ? 0 : mi.wedge_sign;
    b.mask_type   = mi.mask_type;
    b.interintra  = (mi.flags & MI_FLAG_INTERINTRA) != 0;
    b.interintra_mode = (int)mi.interintra_mode;
    b.wedge_interintra = c.kind == INTERINTRA_WEDGE;
    for (int k = 0; k < 6; ++k) b.local_warp[k] = wm[0].wmmat[k];
    // Holds for wm[0], because random_model returns affine models that passed the shear test.
    b.local_valid = 1;
    // Neighbours are missing in the first row and column, and elsewhere in about one case in
    // eight, as at a tile edge. The kinds that read neighbours have sides of at least 8, so luma
    // and chroma can share the answer.
    b.avail_u = mi_row > 0 && rnd(0, 7) != 0;
    b.avail_l = mi_col > 0 && rnd(0, 7) != 0;
    b.avail_u_chroma = b.avail_u;
    b.avail_l_chroma = b.avail_l;
    b.has_chroma = 1;

    /* Library side. */
    LibFrame    lf(s, force_integer_mv);
    MacroBlockD xd{};
    xd.n4_w = (uint8_t)w4;
    xd.n4_h = (uint8_t)h4;
    xd.up_available = xd.chroma_up_available = (uint8_t)b.avail_u;
    xd.left_available = xd.chroma_left_available = (uint8_t)b.avail_l;
    xd.mi_stride = grid_cols;
    xd.mi = &s.grid_ptr[(size_t)mi_row * grid_cols + mi_col];
    // The distances count 1/8 luma samples, hence 4 * 8 per unit. They are negative to the left
    // and above; the right one also turns negative when the block hangs over: 10 columns, a
    // 16-unit block at 0 gives -192.
    xd.mb_to_left_edge = -(mi_col * 4 * 8);
    xd.mb_to_right_edge = (s.mi_cols - w4 - mi_col) * 4 * 8;
    xd.mb_to_top_edge = -(mi_row * 4 * 8);
    xd.mb_to_bottom_edge = (s.mi_rows - h4 - mi_row) * 4 * 8;
    xd.mi_row = mi_row;
    xd.mi_col = mi_col;
    MdBlock blk{};
    blk.mbd = &xd;
    BlockGeometry g{};
    g.width      = (uint8_t)Block_Width[bsize];
    g.height     = (uint8_t)Block_Height[bsize];
    // Chroma blocks are at least 4 samples wide and high, so a 4x16 luma block has 4x8 chroma that
    // also covers its left sibling.
    g.width_uv   = (uint8_t)(g.width / 2 < 4 ? 4 : g.width / 2);
    g.height_uv  = (uint8_t)(g.height / 2 < 4 ? 4 : g.height / 2);
    g.block_size = bsize;
    g.block_size_uv = get_plane_block_size(bsize, 1, 1);
    g.has_uv     = true;
    g.tx_size[0] = (uint8_t)get_max_tx_size(bsize, 0);
    g.tx_size_uv[0] = (uint8_t)get_max_tx_size(bsize, 1);
    const bool  hbd = s.bd > 8;
    PredPicture pred(hbd);
    const int   sbm = s.sb_size - 1;
    // The block is written at its place within the superblock: with 64x64 superblocks, column 20
    // starts at sample 80 and lands at 80 & 63 = 16.
    const uint16_t dst_x = (uint16_t)((mi_col * 4) & sbm & 127), dst_y = (uint16_t)((mi_row * 4) & sbm & 127);
    // The neighbours must be copied before the decoder model runs, since that one predicts into
    // the same current frame.
    TestNeighbors ny(d, 0, mi_col * 4, mi_row * 4, hbd);
    TestNeighbors ncb(d, 1, (mi_col >> 1) * 4, (mi_row >> 1) * 4, hbd);
    TestNeighbors ncr(d, 2, (mi_col >> 1) * 4, (mi_row >> 1) * 4, hbd);
    const UdPictureBufferDesc *r0 = &s.refs[mi.ref_frame[0]]->desc;
    const UdPictureBufferDesc *r1 = mi.ref_frame[1] > 0 ? &s.refs[mi.ref_frame[1]]->desc : nullptr;
    // Kept to prove that the prediction leaves the shared mode information alone; another thread
    // may be reading it.
    const std::vector<MbModeInfo> grid_before = s.grid;
    /* Mode decision's form: the context's neighbour strips and precomputed luma intra predictions. */
    ModeDecisionContext *ctx = nullptr;
    const size_t         area = (size_t)g.width * g.height * (hbd ? 2 : 1);
    std::vector<uint8_t> strips_above(3 * area), strips_left(3 * area), intra_bufs(4 * area);
    if (use_ctx) {
        // Zero-filled, with just the members set that these paths need. It points to locals of
        // this function, so freeing the structure itself is enough.
        ctx                     = (ModeDecisionContext *)calloc(1, sizeof(ModeDecisionContext));
        ctx->current_geometry   = &g;
        ctx->current_block      = &blk;
        ctx->blk_origin_x       = (uint16_t)(mi_col * 4);
        ctx->blk_origin_y       = (uint16_t)(mi_row * 4);
        ctx->hbd_md             = hbd;
        ctx->obmc_above_strips  = strips_above.data();
        ctx->obmc_left_strips   = strips_left.data();
        const uint32_t max_x = (uint32_t)(s.mi_cols * 4 - 1), max_y = (uint32_t)(s.mi_rows * 4 - 1);
        // All four modes are predicted in advance, not just the block's own, and stored by mode
        // number, as a mode search would have them ready. For overlapped prediction the buffers
        // are assigned but left unfilled.
        for (int m = 0; m < 4; ++m) {
            ctx->intrapred_buf[m] = intra_bufs.data() + m * area;
            if (b.interintra)
                predict_interintra_intra(&ny.na, b.avail_u, b.avail_l, (uint32_t)(mi_col * 4), (uint32_t)(mi_row * 4),
                                         max_x, max_y, (TxSize)g.tx_size[0], interintra_to_intra_mode((uint32_t)m),
                                         ctx->intrapred_buf[m], g.width, s.bd, hbd);
        }
    }
    // Both 10-bit forms predict into 16-bit samples, so the last argument is 1 for them and the
    // reader below uses the same hbd. r1 is null unless the block has a second inter reference.
    ryx_aom_inter_prediction(lf.scs, &lf.pcs, &mi, &wm[0], &wm[1], &blk, &g, (uint8_t)use_ctx, (uint8_t)use_ctx, ctx,
                             &ny.na, &ncb.na, &ncr.na, r0, r1, (uint16_t)(mi_col * 4), (uint16_t)(mi_row * 4), &pred.d,
                             dst_x, dst_y, 7, (uint8_t)s.bd, (uint8_t)(c.form == FORM_16BIT10 || hbd));
    free(ctx);
    const bool grid_written = memcmp(grid_before.data(), s.grid.data(), s.grid.size() * sizeof(MbModeInfo)) != 0;

    /* The same prediction from several threads at once: the shared models,
     * references and mode information are only read. */
    int thread_mismatches = 0;
    if (threads > 0) {
        std::vector<std::unique_ptr<PredPicture>> preds;
        std::vector<std::thread>                  pool;
        // All output pictures exist before the first thread starts, so the vector does not grow
        // while threads use it. Each thread also gets its own copy of mi; everything else is
        // shared.
        for (int t = 0; t < threads; ++t) preds.emplace_back(new PredPicture(hbd));
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                BlockModeInfo mi_copy = mi;
                ryx_aom_inter_prediction(lf.scs, &lf.pcs, &mi_copy, &wm[0], &wm[1], &blk, &g, 0, 0, nullptr, &ny.na,
                                         &ncb.na, &ncr.na, r0, r1, (uint16_t)(mi_col * 4), (uint16_t)(mi_row * 4),
                                         &preds[t]->d, dst_x, dst_y, 7, (uint8_t)s.bd,
                                         (uint8_t)(c.form == FORM_16BIT10 || hbd));
            });
        // Joining first makes the results complete before they are compared. The whole buffers are
        // compared, so a stray write outside the block by one thread counts as well.
        for (auto &th : pool) th.join();
        for (int t = 0; t < threads; ++t)
            thread_mismatches += preds[t]->y != pred.y || preds[t]->cb != pred.cb || preds[t]->cr != pred.cr;
    }

    /* Decoder side. */
    av1_ref::compute_inter_prediction(d, b);

    RunResult res{thread_mismatches + grid_written,
                  thread_mismatches ? "a thread's prediction differs" : grid_written ? "the mode-info grid was written" : ""};
    for (int p = 0; p < 3; ++p) {
        const int pw = p ? g.width_uv : g.width, ph = p ? g.height_uv : g.height;
        const int bx = p ? (mi_col >> 1) * 4 : mi_col * 4, by = p ? (mi_row >> 1) * 4 : mi_row * 4;
        // Chroma starts at the 8x8 block that holds the luma block. For dst_x = 20, a 4-wide block
        // in an odd column, luma begins at 36 and chroma at (16 + 16) >> 1 = 16.
        const int lx = p ? (16 + (dst_x & ~7)) >> 1 : 16 + dst_x, ly = p ? (16 + (dst_y & ~7)) >> 1 : 16 + dst_y;
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x) {
                const int e = d.curr[p][(size_t)(by + y) * d.curr_w[p] + bx + x];
                const int a = pred.at(p, lx + x, ly + y, hbd);
                // The counter advances for differing samples alone, because && stops at equal
                // ones. It is 0 just once, so the first difference is described, unless a thread
                // or grid failure already has been.
                if (e != a && res.mismatches++ == 0) {
                    res.where = "plane " + std::to_string(p) + " at " + std::to_string(y) + "," + std::to_string(x) +
                        " expected " + std::to_string(e) + " got " + std::to_string(a);
                }
            }
    }
    return res;
}

class InterPredictionTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { init_prediction_tables(); }
};

const char *kind_name(int k) {
    // Must list the names in the order of Kind.
    static const char *n[] = {"single", "average", "distance", "wedge", "diffwtd", "interintra", "interintra-wedge",
                              "obmc", "local-warp", "global"};
    return n[k];
}

TEST_F(InterPredictionTest, EqualsTheAv1InterPredictionForEveryBlockSizeKindAndSampleForm) {
    const SampleForm forms[] = {FORM_8BIT, FORM_SPLIT10, FORM_16BIT10};
    for (int b = 0; b < BLOCK_SIZES_ALL; ++b)
        for (int kind = SINGLE; kind <= GLOBAL; ++kind) {
            if (!kind_allowed(kind, (BlockSize)b))
                continue;
            for (const SampleForm f : forms)
                for (int rep = 0; rep < 2; ++rep) {
                    // The second repetition draws far vectors, except for the two warped kinds,
                    // which run twice with near ones.
                    const Case     c{(BlockSize)b, f, kind, false, rep == 1 && kind != LOCAL_WARP && kind != GLOBAL};
                    const RunResult r = run_case(c);
                    ASSERT_EQ(r.mismatches, 0) << "bsize " << b << " " << kind_name(kind) << " form " << f
                                               << " far " << c.far << ": " << r.where;
                }
        }
}

TEST_F(InterPredictionTest, ScaledReferencesEqualTheAv1Prediction) {
    const SampleForm forms[] = {FORM_8BIT, FORM_SPLIT10, FORM_16BIT10};
    for (int b = 0; b < BLOCK_SIZES_ALL; ++b)
        for (const int kind : {SINGLE, AVERAGE, DISTANCE, WEDGE, DIFFWTD, INTERINTRA, OBMC, GLOBAL}) {
            if (!kind_allowed(kind, (BlockSize)b))
                continue;
            for (const SampleForm f : forms) {
                const Case      c{(BlockSize)b, f, kind, true, false};
                const RunResult r = run_case(c);
                ASSERT_EQ(r.mismatches, 0)
                    << "scaled bsize " << b << " " << kind_name(kind) << " form " << f << ": " << r.where;
            }
        }
}

/* Vectors far outside a scaled reference: the library clamps the reference
 * position, the decoder clamps every sample it reads; the predictions must
 * still be the same, for the largest blocks too. */
TEST_F(InterPredictionTest, ScaledReferencesFarOutsideEqualTheAv1Prediction) {
    const SampleForm forms[] = {FORM_8BIT, FORM_SPLIT10, FORM_16BIT10};
    for (int b = 0; b < BLOCK_SIZES_ALL; ++b)
        for (const int kind : {SINGLE, AVERAGE, DISTANCE, WEDGE, DIFFWTD, INTERINTRA, OBMC})
            for (int rep = 0; rep < 3; ++rep) {
                if (!kind_allowed(kind, (BlockSize)b))
                    continue;
                // The repetition number picks the sample form, so each size and kind runs once per
                // form here.
                const SampleForm f = forms[rep];
                const Case       c{(BlockSize)b, f, kind, true, true};
                const RunResult  r = run_case(c);
                ASSERT_EQ(r.mismatches, 0)
                    << "scaled far bsize " << b << " " << kind_name(kind) << " form " << f << ": " << r.where;
            }
}

/* The warp decision of AV1: a rotation-zoom global model is not used under
 * force_integer_mv, an affine one not on a scaled reference nor with an
 * invalid shear (whose filter rows would lie past the table). */
TEST_F(InterPredictionTest, WarpDecisionFollowsForceIntegerMvAndScaling) {
    for (const BlockSize b : {BLOCK_8X8, BLOCK_16X16, BLOCK_32X16, BLOCK_64X64}) {
        for (int rep = 0; rep < 6; ++rep) {
            const RunResult r1 = run_case(Case{b, FORM_8BIT, GLOBAL, false, false}, 1, ROTZOOM);
            ASSERT_EQ(r1.mismatches, 0) << "force_integer_mv " << b << ": " << r1.where;
            // A reference keeps the picture's size in about a quarter of these scenes, so the
            // affine model is sometimes used and sometimes refused, and the sides have to agree on
            // both.
            const RunResult r2 = run_case(Case{b, FORM_SPLIT10, GLOBAL, true, false}, 0, AFFINE);
            ASSERT_EQ(r2.mismatches, 0) << "scaled affine " << b << ": " << r2.where;
            const RunResult r3 = run_case(Case{b, FORM_8BIT, GLOBAL, false, false}, 0, kInvalidShear);
            ASSERT_EQ(r3.mismatches, 0) << "invalid shear " << b << ": " << r3.where;
        }
    }
}

TEST_F(InterPredictionTest, WarpDecisionTable) {
    WarpedMotionParams affine = random_model(AFFINE);
    // AV1 requires 4 * |alpha| + 7 * |beta| to stay below 65536. Here both are about 30000, which
    // gives some 330000, so this model must be refused for global and local warps alike.
    WarpedMotionParams invalid{};
    invalid.wmtype   = AFFINE;
    invalid.wmmat[2] = 65536 + 30000;
    invalid.wmmat[3] = 30000;
    invalid.wmmat[5] = 65536;
    ScaleFactors unscaled, scaled;
    ryx_av1_setup_scale_factors(&unscaled, 64, 64, 64, 64);
    // The width differs by a factor of 1.5 and the height not at all; scaling in one direction is
    // enough to rule out a global warp.
    ryx_av1_setup_scale_factors(&scaled, 96, 64, 64, 64);
    BlockModeInfo global{}, local{};
    global.pred_mode  = GLOBALMV;
    local.pred_mode   = NEWMV;
    local.motion_mode = WARPED_CAUSAL;
    WarpedMotionParams translation{};
    translation.wmtype = TRANSLATION;
    // Read in pairs, the rows change one condition at a time. A global model needs both sides at
    // least 8, an unscaled reference and more than a translation; a local one is still used on a
    // scaled reference. Integer vectors and an invalid shear rule out both.
    const struct {
        const BlockModeInfo      *mi;
        const WarpedMotionParams *wm;
        const ScaleFactors       *sf;
        int                       w, h, force_integer_mv, expected;
    } cases[] = {
        {&global, &affine, &unscaled, 8, 8, 0, 1},       {&global, &affine, &unscaled, 8, 4, 0, 0},
        {&global, &affine, &unscaled, 16, 16, 1, 0},     {&global, &affine, &scaled, 16, 16, 0, 0},
        {&global, &invalid, &unscaled, 16, 16, 0, 0},    {&global, &translation, &unscaled, 16, 16, 0, 0},
        {&local, &affine, &unscaled, 16, 16, 0, 1},      {&local, &affine, &scaled, 16, 16, 0, 1},
        {&local, &invalid, &unscaled, 16, 16, 0, 0},     {&local, &affine, &unscaled, 16, 16, 1, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(plane_block_uses_warp(c.mi, c.wm, c.sf, c.w, c.h, c.force_integer_mv), c.expected)
            << c.w << "x" << c.h << " fim " << c.force_integer_mv;
}

/* Mode decision's paths: neighbour strips built in the context and the
 * luma intra predictions of the inter-intra modes precomputed. */
TEST_F(InterPredictionTest, ModeDecisionContextPathsEqualTheAv1Prediction) {
    for (int b = BLOCK_8X8; b < BLOCK_SIZES_ALL; ++b)
        for (const int kind : {OBMC, INTERINTRA, INTERINTRA_WEDGE})
            for (const SampleForm f : {FORM_8BIT, FORM_16BIT10}) {
                if (!kind_allowed(kind, (BlockSize)b))
                    continue;
                const RunResult r = run_case(Case{(BlockSize)b, f, kind, false, false}, 0, -1, 0, true);
                ASSERT_EQ(r.mismatches, 0) << "bsize " << b << " " << kind_name(kind) << " form " << f << ": " << r.where;
            }
}

/* Concurrent predictions of blocks that share the picture's global models
 * and references write no shared state. */
TEST(ThreadedInterPredictionTest, ConcurrentPredictionsSharingGlobalModelsAgree) {
    // This test does not use the fixture, so it fills the tables itself, before run_case starts
    // its four threads.
    init_prediction_tables();
    for (const BlockSize b : {BLOCK_4X4, BLOCK_8X8, BLOCK_16X16, BLOCK_32X64}) {
        for (const int kind : {GLOBAL, OBMC, SINGLE}) {
            if (!kind_allowed(kind, b))
                continue;
            // The model type matters to GLOBAL alone. BLOCK_4X4 runs just SINGLE, because the
            // other two kinds need sides of 8.
            const RunResult r = run_case(Case{b, FORM_SPLIT10, kind, false, false}, 0, ROTZOOM, 4);
            ASSERT_EQ(r.mismatches, 0) << b << " " << kind_name(kind) << ": " << r.where;
        }
    }
}

} // namespace

namespace {

TEST(InterPredictionLookupTest, GlobalMvBlock) {
    WarpedMotionParams gm[8]{};
    // All frames get a rotation-zoom except 2 and 3. The cases expect that a translation on either
    // reference gives 0, while an identity model still counts as global, and that 16x4 fails for
    // its short side.
    for (auto &m : gm) m.wmtype = ROTZOOM;
    gm[2].wmtype = TRANSLATION;
    gm[3].wmtype = IDENTITY;
    const struct {
        uint32_t  mode;
        int8_t    r0, r1;
        BlockSize b;
        int       expected;
    } cases[] = {
        {GLOBALMV, 1, -1, BLOCK_8X8, 1},        {GLOBALMV, 1, -1, BLOCK_8X4, 0},
        {GLOBALMV, 1, -1, BLOCK_16X4, 0},       {GLOBALMV, 2, -1, BLOCK_16X16, 0},
        {GLOBALMV, 3, -1, BLOCK_16X16, 1},      {NEWMV, 1, -1, BLOCK_16X16, 0},
        {GLOBAL_GLOBALMV, 1, 5, BLOCK_32X32, 1}, {GLOBAL_GLOBALMV, 1, 2, BLOCK_32X32, 0},
        {GLOBAL_GLOBALMV, 2, 1, BLOCK_32X32, 0}, {NEW_NEWMV, 1, 5, BLOCK_32X32, 0},
    };
    for (const auto &c : cases) {
        BlockModeInfo mi{};
        mi.pred_mode    = c.mode;
        mi.ref_frame[0] = c.r0;
        mi.ref_frame[1] = c.r1;
        EXPECT_EQ(ryx_aom_is_global_mv_block(&mi, c.b, gm), c.expected) << c.mode << " " << c.b;
    }
}

TEST(InterPredictionLookupTest, ReferenceAndReconstructionPictures) {
    UdPictureBufferDesc pics[8]{};
    ReferenceObject     objs[8]{};
    ObjectWrapper       wrappers[8]{};
    PictureParentControlSet ppcs{};
    PictureControlSet       pcs{};
    pcs.ppcs = &ppcs;
    // All seven inter references are entered, each with its own picture, so a wrong list or index
    // returns a different address. Frames 1 to 4 are list 0 and 5 to 7 list 1, both counted from
    // 0.
    for (int f = LAST_FRAME; f <= ALTREF_FRAME; ++f) {
        objs[f].reference_picture = &pics[f];
        wrappers[f].payload       = &objs[f];
        pcs.ref_pic_ptr_array[reference_list_of(f)][reference_index_of(f)] = &wrappers[f];
    }
    EXPECT_EQ(reference_list_of(GOLDEN_FRAME), 0);
    EXPECT_EQ(reference_index_of(GOLDEN_FRAME), 3);
    EXPECT_EQ(reference_list_of(BWDREF_FRAME), 1);
    EXPECT_EQ(reference_index_of(ALTREF_FRAME), 2);
    for (int f = LAST_FRAME; f <= ALTREF_FRAME; ++f) EXPECT_EQ(ryx_aom_get_reference_picture(&pcs, (uint8_t)f), &pics[f]);
    // Values that are not inter references must give null instead of indexing the array.
    // NONE_FRAME is negative and wraps to a large number in the cast.
    EXPECT_EQ(ryx_aom_get_reference_picture(&pcs, INTRA_FRAME), nullptr);
    EXPECT_EQ(ryx_aom_get_reference_picture(&pcs, 8), nullptr);
    EXPECT_EQ(ryx_aom_get_reference_picture(&pcs, (uint8_t)NONE_FRAME), nullptr);

    /* The reconstruction: read only, whatever its size (concurrent lookups). */
    UdPictureBufferDesc     recon8{}, recon16{}, own{};
    NonReferenceReconObject nr{};
    ReferenceObject         self{};
    ObjectWrapper           self_wrapper{};
    nr.recon_picture         = &recon8;
    nr.recon_picture_16bit   = &recon16;
    self.reference_picture   = &own;
    self_wrapper.payload     = &self;
    ppcs.recon_obj           = &nr;
    ppcs.reference_picture_wrapper = &self_wrapper;
    ppcs.frame_width  = 320;
    ppcs.frame_height = 200;
    // The pictures deliberately differ from the 320x200 frame size. A lookup that adjusted them to
    // the frame would be caught by the size checks at the end.
    own.width = recon8.width = recon16.width = 64;
    own.height = recon8.height = recon16.height = 48;
    UdPictureBufferDesc *r = nullptr;
    // The 16-bit request returns the 16-bit reconstruction. For 8 bits the answer depends on
    // is_reference: 0 gives the separate reconstruction, 1 the picture of the reference object
    // itself.
    ryx_aom_get_recon_picture(&pcs, &r, 1);
    EXPECT_EQ(r, &recon16);
    ppcs.is_reference = 0;
    ryx_aom_get_recon_picture(&pcs, &r, 0);
    EXPECT_EQ(r, &recon8);
    ppcs.is_reference = 1;
    ryx_aom_get_recon_picture(&pcs, &r, 0);
    EXPECT_EQ(r, &own);
    EXPECT_EQ(own.width, 64);
    EXPECT_EQ(recon8.height, 48);
    EXPECT_EQ(recon16.width, 64);
}

} // namespace

namespace {

/* Scaled positions are clamped in 1/1024 sample with a margin of the
 * superblock size; unscaled vectors so that the block starts at most bw + 4
 * samples outside the picture. */
TEST(InterPredictionLookupTest, ReferencePositionClamps) {
    SequenceControlSet *scs = (SequenceControlSet *)calloc(1, sizeof(SequenceControlSet));
    ScaleFactors        scaled, unscaled;
    ryx_av1_setup_scale_factors(&scaled, 150, 120, 100, 80);
    ryx_av1_setup_scale_factors(&unscaled, 100, 80, 100, 80);
    MacroBlockD xd{};
    // Describes a 16x16 block at (40, 24) in a 100x80 picture, in 1/8 luma samples. The chroma
    // cases keep these luma distances and halve the block's position and size instead.
    xd.mb_to_left_edge   = -(40 * 8);
    xd.mb_to_right_edge  = (100 - 16 - 40) * 8;
    xd.mb_to_top_edge    = -(24 * 8);
    xd.mb_to_bottom_edge = (80 - 16 - 24) * 8;
    // Unscaled, the left limit is -(16 + 4) = -20 and the right one 100 + 4 - 1 = 103. Scaled, the
    // left margin is 2 * 64 + 24 = 152 or 2 * 128 + 24 = 280, which stays 8 samples inside the
    // padding run_case keeps, and the right limit is 150 + 4.
    const struct {
        uint32_t sb;
        int      scaled, ss, mvx, mvy, pos_x, pos_y;
    } cases[] = {
        {64, 1, 0, -16000, -16000, -152, -152}, {128, 1, 0, -16000, -16000, -280, -280},
        {64, 1, 1, -16000, -16000, -72, -72},   {64, 1, 0, 16000, 16000, 154, 124},
        {64, 0, 0, -16000, -16000, -20, -20},   {64, 0, 0, 16000, 16000, 103, 83},
        {64, 0, 1, -16000, 16000, -12, 43},
    };
    for (const auto &c : cases) {
        scs->super_block_size = c.sb;
        Mv mv;
        mv.x = (int16_t)c.mvx;
        mv.y = (int16_t)c.mvy;
        SubpelPosition sp;
        int32_t        px, py;
        const int      pre_x = 40 >> c.ss, pre_y = 24 >> c.ss, bw = 16 >> c.ss;
        compute_subpel_position(scs, (uint16_t)pre_y, (uint16_t)pre_x, mv, c.scaled ? &scaled : &unscaled, 150, 120,
                                (uint8_t)bw, (uint8_t)bw, &xd, c.ss, c.ss, &sp, &py, &px);
        if (!c.scaled) {
            /* The reference is the picture's size here. */
            compute_subpel_position(scs, (uint16_t)pre_y, (uint16_t)pre_x, mv, &unscaled, 100, 80, (uint8_t)bw,
                                    (uint8_t)bw, &xd, c.ss, c.ss, &sp, &py, &px);
        }
        EXPECT_EQ(px, c.pos_x) << c.sb << " scaled " << c.scaled << " ss " << c.ss << " " << c.mvx;
        EXPECT_EQ(py, c.pos_y) << c.sb << " scaled " << c.scaled << " ss " << c.ss << " " << c.mvy;
        // The limits are whole samples, so a clamped position must have no fraction left in either
        // direction.
        EXPECT_EQ(sp.subpel_x, 0);
        EXPECT_EQ(sp.subpel_y, 0);
    }
    free(scs);
}

} // namespace
