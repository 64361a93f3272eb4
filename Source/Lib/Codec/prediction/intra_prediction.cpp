/*
 * Implements the scalar non-directional intra predictors once, as templates over the sample type
 * and for any block size, and publishes them to the rest of the encoder. Macros expand each
 * template into any-size functions, into fixed-size functions for every transform size, and into a
 * kernel pointer per kind and size. The init functions then fill process-wide lookup tables, the
 * sized ones from the current kernel pointers and the any-size DC ones directly from the scalar
 * routines. Both take the same mutex. The kernel pointers must therefore be chosen before
 * init_intra_predictor_tables runs, and a later change reaches the tables only through another
 * call.
 */
#include "prediction/intra_prediction.h"

#include <mutex>

#include "common/av1_tables.h"
#include "base/mem_utils.h"
#include "dsp/rtcd.h"

namespace {

// Packs the weights of all five side lengths into one array so that a side of length n is found at
// offset n, without a lookup by size.
struct SmoothWeights {
    // The longest side, 64, occupies 64..127, which fixes the length at 128.
    uint8_t v[128];
    SmoothWeights() : v{0, 0, 255, 128} {
        // The order must be ascending, since entry s is taken to hold 4 << s weights.
        const uint8_t *const sides[5] = {Sm_Weights_Tx_4x4, Sm_Weights_Tx_8x8, Sm_Weights_Tx_16x16,
                                         Sm_Weights_Tx_32x32, Sm_Weights_Tx_64x64};
        // Each run ends where the next begins: s = 2 copies 16 weights to 16..31, and s = 3 starts
        // at 32.
        for (int32_t s = 0; s < 5; ++s)
            for (int32_t i = 0; i < (4 << s); ++i) v[(4 << s) + i] = sides[s][i];
    }
};
// Built from constant-initialised tables, so it is complete before any code runs.
const SmoothWeights g_smooth_weights;

// The stride counts samples, not bytes, because dst is a typed pointer; this holds for all the
// predictors here.
template <class T> void fill_block(T *dst, ptrdiff_t stride, int32_t bw, int32_t bh, T value) {
    for (int32_t i = 0; i < bh; ++i, dst += stride)
        for (int32_t j = 0; j < bw; ++j) dst[j] = value;
}

// An edge has at most 64 samples in the sized kernels, so even 12-bit samples stay far below the
// int32_t limit.
template <class T> int32_t edge_sum(const T *edge, int32_t n) {
    int32_t sum = 0;
    for (int32_t k = 0; k < n; ++k) sum += edge[k];
    return sum;
}

// Adding half the count rounds the mean to nearest. A 4x8 block has 12 edge samples, so a sum of
// 1000 gives 1006 / 12 = 83. The count of a rectangle is not a power of two, hence a division and
// not a shift.
template <class T>
void dc_pred(T *dst, ptrdiff_t stride, int32_t bw, int32_t bh, const T *above, const T *left, int32_t) {
    const int32_t count = bw + bh;
    fill_block(dst, stride, bw, bh, (T)((edge_sum(above, bw) + edge_sum(left, bh) + count / 2) / count));
}

// Serves blocks without a left edge: left is unnamed and never read, so the caller need not
// prepare it.
template <class T>
void dc_top_pred(T *dst, ptrdiff_t stride, int32_t bw, int32_t bh, const T *above, const T *, int32_t) {
    fill_block(dst, stride, bw, bh, (T)((edge_sum(above, bw) + bw / 2) / bw));
}

// The mirror case, without an above row: the mean is over the bh left samples only.
template <class T>
void dc_left_pred(T *dst, ptrdiff_t stride, int32_t bw, int32_t bh, const T *, const T *left, int32_t) {
    fill_block(dst, stride, bw, bh, (T)((edge_sum(left, bh) + bh / 2) / bh));
}

template <class T>
void dc_128_pred(T *dst, ptrdiff_t stride, int32_t bw, int32_t bh, const T *, const T *, int32_t bd) {
    // Mid-grey of the bit depth: 128 for 8-bit samples, whatever bd says, and 512 for bd = 10. The
    // sizeof test keeps bd out of the 8-bit result.
    fill_block(dst, stride, bw, bh, (T)(128 << (sizeof(T) == 1 ? 0 : bd - 8)));
}

template <class T> void v_pred(T *dst, ptrdiff_t stride, int32_t bw, int32_t bh, const T *above, const T *, int32_t) {
    // The copy length is in bytes, so the width is scaled by the sample size while dst still
    // advances in samples.
    for (int32_t i = 0; i < bh; ++i, dst += stride) ryx_memcpy(dst, above, (size_t)bw * sizeof(T));
}

template <class T> void h_pred(T *dst, ptrdiff_t stride, int32_t bw, int32_t bh, const T *, const T *left, int32_t) {
    for (int32_t i = 0; i < bh; ++i, dst += stride)
        for (int32_t j = 0; j < bw; ++j) dst[j] = left[i];
}

static inline int32_t abs_i32(int32_t v) { return v < 0 ? -v : v; }

template <class T>
void paeth_pred(T *dst, ptrdiff_t stride, int32_t bw, int32_t bh, const T *above, const T *left, int32_t) {
    // The corner is taken from above[-1]; left[-1] is not read, so above must have a valid sample
    // before its start.
    const int32_t corner = above[-1];
    for (int32_t i = 0; i < bh; ++i, dst += stride)
        for (int32_t j = 0; j < bw; ++j) {
            // Can be negative or exceed the sample range, so it is kept in int32_t and never
            // stored; the output is always one of the three neighbours.
            const int32_t base = above[j] + left[i] - corner;
            const int32_t dl = abs_i32(base - left[i]), da = abs_i32(base - above[j]), dn = abs_i32(base - corner);
            // The order of the tests settles ties: left first, then above, then the corner. With
            // above 100, left 50 and corner 60, base is 90 and the distances are 40, 10 and 30, so
            // above wins. The lane version must keep the same order to match.
            dst[j] = dl <= da && dl <= dn ? left[i] : da <= dn ? above[j] : (T)corner;
        }
}

template <class T>
void smooth_pred(T *dst, ptrdiff_t stride, int32_t bw, int32_t bh, const T *above, const T *left, int32_t) {
    // Rows use the weights for the height and columns those for the width, so a rectangular block
    // reads two different runs.
    const uint8_t *wh = g_smooth_weights.v + bh, *ww = g_smooth_weights.v + bw;
    // The samples below and to the right of the block are not known, so the last left sample and
    // the last above sample stand in for them.
    const int32_t  bottom = left[bh - 1], right = above[bw - 1];
    for (int32_t i = 0; i < bh; ++i, dst += stride)
        for (int32_t j = 0; j < bw; ++j)
            dst[j] = (T)((wh[i] * above[j] + (256 - wh[i]) * bottom + ww[j] * left[i] + (256 - ww[j]) * right + 256) >>
                         9);
}

// SMOOTH_V blends down the columns, SMOOTH_H across the rows.
template <bool Vertical, class T>
void smooth_1d_pred(T *dst, ptrdiff_t stride, int32_t bw, int32_t bh, const T *above, const T *left) {
    const uint8_t *wt  = g_smooth_weights.v + (Vertical ? bh : bw);
    // The far end of the blend: the last left sample for the vertical form, the last above sample
    // for the horizontal one.
    const int32_t  far = Vertical ? left[bh - 1] : above[bw - 1];
    for (int32_t i = 0; i < bh; ++i, dst += stride)
        for (int32_t j = 0; j < bw; ++j) {
            const int32_t w = wt[Vertical ? i : j];
            // Here the weights sum to 256, so the rounding term is 128 and the shift 8. A weight
            // of 64 with near 200 and far 100 gives 32128 >> 8 = 125.
            dst[j]          = (T)((w * (Vertical ? above[j] : left[i]) + (256 - w) * far + 128) >> 8);
        }
}

// Gives the shared body the same parameter list as the other kinds, with bd ignored, so the macros
// below can call every kind alike.
template <class T>
void smooth_v_pred(T *dst, ptrdiff_t stride, int32_t bw, int32_t bh, const T *above, const T *left, int32_t) {
    smooth_1d_pred<true>(dst, stride, bw, bh, above, left);
}

template <class T>
void smooth_h_pred(T *dst, ptrdiff_t stride, int32_t bw, int32_t bh, const T *above, const T *left, int32_t) {
    smooth_1d_pred<false>(dst, stride, bw, bh, above, left);
}

// Serialises the fills of the predictor tables.
std::mutex g_table_mutex;

} // namespace

extern "C" {

// Callers add the side length themselves, as in ryx_smooth_weights() + W.
const uint8_t *ryx_smooth_weights(void) { return g_smooth_weights.v; }

// The 8-bit functions have no depth parameter and pass 8; the high-bit-depth ones hand on the
// caller's bd.
#define RYX_INTRA_ANY_DEFINE(k)                                                                                    \
    void ryx_##k##_predictor(uint8_t *dst, ptrdiff_t stride, int32_t bw, int32_t bh, const uint8_t *above,         \
                             const uint8_t *left) {                                                                \
        k##_pred<uint8_t>(dst, stride, bw, bh, above, left, 8);                                                    \
    }                                                                                                              \
    void ryx_highbd_##k##_predictor(uint16_t *dst, ptrdiff_t stride, int32_t bw, int32_t bh, const uint16_t *above, \
                                    const uint16_t *left, int32_t bd) {                                            \
        k##_pred<uint16_t>(dst, stride, bw, bh, above, left, bd);                                                  \
    }
RYX_INTRA_ANY_KINDS(RYX_INTRA_ANY_DEFINE)
#undef RYX_INTRA_ANY_DEFINE

#define RYX_INTRA_PRED_DEFINE(k, w, h, t)                                                                          \
    void ryx_aom_##k##_predictor_##w##x##h##_c(uint8_t *dst, ptrdiff_t stride, const uint8_t *above,               \
                                               const uint8_t *left) {                                              \
        k##_pred<uint8_t>(dst, stride, w, h, above, left, 8);                                                      \
    }                                                                                                              \
    void ryx_aom_highbd_##k##_predictor_##w##x##h##_c(uint16_t *dst, ptrdiff_t stride, const uint16_t *above,      \
                                                      const uint16_t *left, int32_t bd) {                          \
        k##_pred<uint16_t>(dst, stride, w, h, above, left, bd);                                                    \
    }                                                                                                              \
    RYX_KERNEL(IntraPredFn) ryx_aom_##k##_predictor_##w##x##h;                                                     \
    RYX_KERNEL(IntraHighPredFn) ryx_aom_highbd_##k##_predictor_##w##x##h;
#define RYX_INTRA_PRED_DEFINE_KIND(k) RYX_INTRA_PRED_SIZES(RYX_INTRA_PRED_DEFINE, k)
RYX_INTRA_PRED_KINDS(RYX_INTRA_PRED_DEFINE_KIND)
#undef RYX_INTRA_PRED_DEFINE_KIND
#undef RYX_INTRA_PRED_DEFINE

RYX_KERNEL(IntraPredFn) ryx_intra_dc_pred[2][2][TX_SIZES_ALL];
RYX_KERNEL(IntraHighPredFn) ryx_intra_dc_pred_high[2][2][TX_SIZES_ALL];
// Only the non-DC kinds are entered here; DC depends on which edges exist and has its own table
// above.
RYX_KERNEL(IntraPredFn) ryx_intra_pred[INTRA_MODES][TX_SIZES_ALL];
RYX_KERNEL(IntraHighPredFn) ryx_intra_pred_high[INTRA_MODES][TX_SIZES_ALL];
RYX_KERNEL(IntraAnyPredFn) ryx_intra_dc_any_pred[2][2];
RYX_KERNEL(IntraHighAnyPredFn) ryx_intra_dc_any_pred_high[2][2];

// May be called again: slots that already hold the right pointer are not written, and the lock
// keeps two callers from filling at once.
void init_intra_predictor_tables(void) {
    // Two encoders may initialise at once while a third predicts: equal values
    // are left alone, so only a change of kernels ever writes a slot.
    std::lock_guard<std::mutex> lock(g_table_mutex);
// l and a say whether the left and above edges exist, t is the transform size. Both bit depths are
// filled together so they cannot drift apart.
#define RYX_INTRA_DC_SLOT(l, a, k, w, h, t)                                        \
    ryx::store_if_changed(ryx_intra_dc_pred[l][a][t], ryx_aom_##k##_predictor_##w##x##h); \
    ryx::store_if_changed(ryx_intra_dc_pred_high[l][a][t], ryx_aom_highbd_##k##_predictor_##w##x##h);
#define RYX_INTRA_MODE_SLOT(m, k, w, h, t)                                       \
    ryx::store_if_changed(ryx_intra_pred[m][t], ryx_aom_##k##_predictor_##w##x##h); \
    ryx::store_if_changed(ryx_intra_pred_high[m][t], ryx_aom_highbd_##k##_predictor_##w##x##h);
// Pastes the kind into a macro name, so each kind picks its own table and row below. A kind added
// to RYX_INTRA_PRED_KINDS needs a matching RYX_INTRA_FILL_ macro, or this will not compile.
#define RYX_INTRA_FILL(k, W, H, t) RYX_INTRA_FILL_##k(W, H, t)
// With both edges the full mean is used; the next three lines cover above only, left only and
// neither.
#define RYX_INTRA_FILL_dc(W, H, t) RYX_INTRA_DC_SLOT(1, 1, dc, W, H, t)
#define RYX_INTRA_FILL_dc_top(W, H, t) RYX_INTRA_DC_SLOT(0, 1, dc_top, W, H, t)
#define RYX_INTRA_FILL_dc_left(W, H, t) RYX_INTRA_DC_SLOT(1, 0, dc_left, W, H, t)
#define RYX_INTRA_FILL_dc_128(W, H, t) RYX_INTRA_DC_SLOT(0, 0, dc_128, W, H, t)
// These V entries and the H entries also serve the directional dispatchers at exactly 90 and 180
// degrees.
#define RYX_INTRA_FILL_v(W, H, t) RYX_INTRA_MODE_SLOT(V_PRED, v, W, H, t)
#define RYX_INTRA_FILL_h(W, H, t) RYX_INTRA_MODE_SLOT(H_PRED, h, W, H, t)
#define RYX_INTRA_FILL_smooth(W, H, t) RYX_INTRA_MODE_SLOT(SMOOTH_PRED, smooth, W, H, t)
#define RYX_INTRA_FILL_smooth_v(W, H, t) RYX_INTRA_MODE_SLOT(SMOOTH_V_PRED, smooth_v, W, H, t)
#define RYX_INTRA_FILL_smooth_h(W, H, t) RYX_INTRA_MODE_SLOT(SMOOTH_H_PRED, smooth_h, W, H, t)
#define RYX_INTRA_FILL_paeth(W, H, t) RYX_INTRA_MODE_SLOT(PAETH_PRED, paeth, W, H, t)
#define RYX_INTRA_FILL_KIND(k) RYX_INTRA_PRED_SIZES(RYX_INTRA_FILL, k)
    // Expands to 10 kinds x 19 sizes x 2 depths, 380 conditional stores.
    RYX_INTRA_PRED_KINDS(RYX_INTRA_FILL_KIND)
#undef RYX_INTRA_FILL_KIND
#undef RYX_INTRA_FILL_paeth
#undef RYX_INTRA_FILL_smooth_h
#undef RYX_INTRA_FILL_smooth_v
#undef RYX_INTRA_FILL_smooth
#undef RYX_INTRA_FILL_h
#undef RYX_INTRA_FILL_v
#undef RYX_INTRA_FILL_dc_128
#undef RYX_INTRA_FILL_dc_left
#undef RYX_INTRA_FILL_dc_top
#undef RYX_INTRA_FILL_dc
#undef RYX_INTRA_FILL
#undef RYX_INTRA_MODE_SLOT
#undef RYX_INTRA_DC_SLOT
}

// Does not depend on the kernel pointers, so it can run before or after the sized tables are
// filled.
void init_intra_dc_any_size_table(void) {
    std::lock_guard<std::mutex> lock(g_table_mutex);
    // Rows are indexed by left, columns by above: [0][1] has only the above row and takes the top
    // mean, [1][0] the left mean.
    const IntraAnyPredFn     lbd[2][2] = {{ryx_dc_128_predictor, ryx_dc_top_predictor},
                                          {ryx_dc_left_predictor, ryx_dc_predictor}};
    const IntraHighAnyPredFn hbd[2][2] = {{ryx_highbd_dc_128_predictor, ryx_highbd_dc_top_predictor},
                                          {ryx_highbd_dc_left_predictor, ryx_highbd_dc_predictor}};
    for (int32_t l = 0; l < 2; ++l)
        for (int32_t a = 0; a < 2; ++a) {
            ryx::store_if_changed(ryx_intra_dc_any_pred[l][a], lbd[l][a]);
            ryx::store_if_changed(ryx_intra_dc_any_pred_high[l][a], hbd[l][a]);
        }
}

} // extern "C"
