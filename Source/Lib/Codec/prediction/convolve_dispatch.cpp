/* The convolution function tables and the per-block dispatchers of inter prediction. */
#include "prediction/convolve.h"

#include <mutex>

#include "dsp/rtcd.h"

#include "picture/picture_operators.h"

// Chooses and calls the convolution kernel for each predicted block. Public entry points pick the
// filters and pass the block to one dispatch template, which selects the scaled kernel, the intra
// block copy path or an entry of an eight-slot table. Kernels<S> hides the difference between the
// 8-bit and 16-bit signatures. The tables hold copies of the kernel pointers, so the pointers must
// be set first and the table set-up run next, before any unscaled block is dispatched. References
// split into two bit planes are packed into a local window and then follow the same path.
RYX_KERNEL(ConvolveFn) convolve_function_table[8];
RYX_KERNEL(HighbdConvolveFn) highbd_convolve_function_table[8];

namespace {

// Serialises the table fills against each other only; dispatch never takes it.
std::mutex g_table_mutex;

/* Encoders already running read the tables without locks: a fill with the
 * same kernel pointers must write nothing. */
template <class F> void fill_table(RYX_KERNEL(F) (&table)[8], const F (&values)[8]) {
    std::lock_guard<std::mutex> lock(g_table_mutex);
    for (int i = 0; i < 8; ++i)
        ryx::store_if_changed(table[i], values[i]);
}

// Takes phases already reduced to 1/16 units. A horizontal phase of 8, a vertical phase of 0 and
// compound output give 4 + 0 + 1 = 5, the compound horizontal kernel.
inline int32_t table_index(int32_t px, int32_t py, const ConvolveParams *cp) {
    return 4 * (px != 0) + 2 * (py != 0) + (cp->compound_output != 0);
}

/* The same dispatch for both sample widths; bd is not passed to 8-bit kernels. */
template <class S> struct Kernels;

// The unnamed last parameter is the bit depth, kept so that dispatch can call both specialisations
// with the same arguments.
template <> struct Kernels<uint8_t> {
    static void unscaled(int32_t index, const uint8_t *src, int32_t ss, uint8_t *dst, int32_t ds, int32_t w,
                         int32_t h, const InterpFilterParams *fx, const InterpFilterParams *fy, int32_t px,
                         int32_t py, const ConvolveParams *cp, int32_t) {
        convolve_function_table[index](src, ss, dst, ds, w, h, fx, fy, px, py, cp);
    }
    // Forwards the position in its full 1/1024 precision, because the scaled kernel derives a
    // phase for each sample itself.
    static void scaled(const uint8_t *src, int32_t ss, uint8_t *dst, int32_t ds, int32_t w, int32_t h,
                       const InterpFilterParams *fx, const InterpFilterParams *fy, const SubpelPosition *p,
                       const ConvolveParams *cp, int32_t) {
        ryx_av1_convolve_2d_scale(src, ss, dst, ds, w, h, fx, fy, p->subpel_x, p->x_step, p->subpel_y, p->y_step,
                                  cp);
    }
    static void intrabc(const uint8_t *src, int32_t ss, uint8_t *dst, int32_t ds, int32_t w, int32_t h, int32_t x,
                        int32_t y, const ConvolveParams *cp, int32_t) {
        intrabc_convolve_lbd(src, ss, dst, ds, w, h, x, y, cp);
    }
};

// The 16-bit counterpart reads the second table and forwards the bit depth, which these kernels
// need for offsets and clipping.
template <> struct Kernels<uint16_t> {
    static void unscaled(int32_t index, const uint16_t *src, int32_t ss, uint16_t *dst, int32_t ds, int32_t w,
                         int32_t h, const InterpFilterParams *fx, const InterpFilterParams *fy, int32_t px,
                         int32_t py, const ConvolveParams *cp, int32_t bd) {
        highbd_convolve_function_table[index](src, ss, dst, ds, w, h, fx, fy, px, py, cp, bd);
    }
    static void scaled(const uint16_t *src, int32_t ss, uint16_t *dst, int32_t ds, int32_t w, int32_t h,
                       const InterpFilterParams *fx, const InterpFilterParams *fy, const SubpelPosition *p,
                       const ConvolveParams *cp, int32_t bd) {
        ryx_av1_highbd_convolve_2d_scale(src, ss, dst, ds, w, h, fx, fy, p->subpel_x, p->x_step, p->subpel_y,
                                         p->y_step, cp, bd);
    }
    static void intrabc(const uint16_t *src, int32_t ss, uint16_t *dst, int32_t ds, int32_t w, int32_t h, int32_t x,
                        int32_t y, const ConvolveParams *cp, int32_t bd) {
        intrabc_convolve_hbd(src, ss, dst, ds, w, h, x, y, cp, bd);
    }
};

/* Filters already selected; intra block copy takes its own path for any
 * non-zero position. */
template <class S>
void dispatch(const S *src, int32_t ss, S *dst, int32_t ds, const SubpelPosition *p, int32_t w, int32_t h,
              const InterpFilterParams *fx, const InterpFilterParams *fy, const ConvolveParams *cp,
              int32_t is_intrabc, int32_t bd) {
    // Scaling is tested first, since the table kernels assume one fixed phase for the whole block.
    // One direction with a step other than 1024 is enough to take this branch.
    if (step_is_scaled(p->x_step, p->y_step)) {
        // The position is passed on in 1/1024 units here and in 1/16 units below. Both work
        // because the intra block copy functions only test it for zero.
        if (is_intrabc && (p->subpel_x || p->subpel_y))
            Kernels<S>::intrabc(src, ss, dst, ds, w, h, p->subpel_x, p->subpel_y, cp, bd);
        else
            Kernels<S>::scaled(src, ss, dst, ds, w, h, fx, fy, p, cp, bd);
        return;
    }
    // The low 6 bits are dropped before the zero tests, so a position of 32 counts as full sample
    // and is copied, while 512 becomes phase 8.
    const int32_t px = p->subpel_x >> SCALE_EXTRA_BITS, py = p->subpel_y >> SCALE_EXTRA_BITS;
    // An intra block copy at a full-sample position falls through to the table and is served by a
    // copy entry.
    if (is_intrabc && (px || py))
        Kernels<S>::intrabc(src, ss, dst, ds, w, h, px, py, cp, bd);
    else
        Kernels<S>::unscaled(table_index(px, py, cp), src, ss, dst, ds, w, h, fx, fy, px, py, cp, bd);
}

template <class S>
void dispatch_filters(const S *src, int32_t ss, S *dst, int32_t ds, const SubpelPosition *p, int32_t w, int32_t h,
                      const ConvolveParams *cp, uint32_t interp_filters, int32_t is_intrabc, int32_t bd) {
    // The filters live on this stack frame, so a kernel may use the pointers only during the call.
    InterpFilterParams fx, fy;
    select_filter_params_xy(interp_filters, &fx, &fy, w, h);
    dispatch(src, ss, dst, ds, p, w, h, &fx, &fy, cp, is_intrabc, bd);
}

/* The half-sample bilinear phase. */
constexpr int32_t kHalfPhase = SUBPEL_SHIFTS / 2;

} // namespace

extern "C" {

void init_convolve_function_table(void) {
    // The order must match table_index: single and compound alternate, and the pairs run copy,
    // vertical, horizontal, both. The pointers are read now, so a later change to them has no
    // effect on dispatch until this runs again.
    const ConvolveFn values[8] = {ryx_av1_convolve_2d_copy_sr, ryx_av1_jnt_convolve_2d_copy, ryx_av1_convolve_y_sr,
                                  ryx_av1_jnt_convolve_y,      ryx_av1_convolve_x_sr,        ryx_av1_jnt_convolve_x,
                                  ryx_av1_convolve_2d_sr,      ryx_av1_jnt_convolve_2d};
    fill_table(convolve_function_table, values);
}

void init_highbd_convolve_function_table(void) {
    // Same slot order as the 8-bit table, because both are indexed by table_index.
    const HighbdConvolveFn values[8] = {ryx_av1_highbd_convolve_2d_copy_sr, ryx_av1_highbd_jnt_convolve_2d_copy,
                                        ryx_av1_highbd_convolve_y_sr,       ryx_av1_highbd_jnt_convolve_y,
                                        ryx_av1_highbd_convolve_x_sr,       ryx_av1_highbd_jnt_convolve_x,
                                        ryx_av1_highbd_convolve_2d_sr,      ryx_av1_highbd_jnt_convolve_2d};
    fill_table(highbd_convolve_function_table, values);
}

void convolve_dispatch_lbd(const uint8_t *src, int32_t src_stride, uint8_t *dst, int32_t dst_stride,
                           const SubpelPosition *subpel, const ScaleFactors *sf, int32_t w, int32_t h,
                           const ConvolveParams *conv_params, uint32_t interp_filters, int32_t is_intrabc) {
    // The trailing 8 is the bit depth; it fills the shared signature and is dropped before the
    // 8-bit kernels.
    dispatch_filters(src, src_stride, dst, dst_stride, subpel, w, h, conv_params, interp_filters, is_intrabc, 8);
}

void convolve_dispatch_hbd(const uint16_t *src, int32_t src_stride, uint16_t *dst, int32_t dst_stride,
                           const SubpelPosition *subpel, const ScaleFactors *sf, int32_t w, int32_t h,
                           const ConvolveParams *conv_params, uint32_t interp_filters, int32_t is_intrabc,
                           int32_t bd) {
    dispatch_filters(src, src_stride, dst, dst_stride, subpel, w, h, conv_params, interp_filters, is_intrabc, bd);
}

void intrabc_convolve_lbd(const uint8_t *src, int32_t src_stride, uint8_t *dst, int32_t dst_stride, int32_t w,
                          int32_t h, int32_t subpel_x, int32_t subpel_y, const ConvolveParams *conv_params) {
    // The bilinear filter is used whatever the block size, so the filters chosen by the caller
    // have no influence on this path.
    const InterpFilterParams *bilinear = &interp_filter_params_list[BILINEAR];
    // The last branch also catches two zero positions and would then filter vertically, so a
    // caller must come here only with at least one of them non-zero, as dispatch does. A direction
    // that is not filtered gets a null filter, which means that every kernel installed behind
    // these pointers must leave it unread.
    if (subpel_x && subpel_y)
        ryx_av1_convolve_2d_sr(src, src_stride, dst, dst_stride, w, h, bilinear, bilinear, kHalfPhase, kHalfPhase,
                               conv_params);
    else if (subpel_x)
        ryx_av1_convolve_x_sr(src, src_stride, dst, dst_stride, w, h, bilinear, nullptr, kHalfPhase, 0,
                              conv_params);
    else
        ryx_av1_convolve_y_sr(src, src_stride, dst, dst_stride, w, h, nullptr, bilinear, 0, kHalfPhase,
                              conv_params);
}

void intrabc_convolve_hbd(const uint16_t *src, int32_t src_stride, uint16_t *dst, int32_t dst_stride, int32_t w,
                          int32_t h, int32_t subpel_x, int32_t subpel_y, const ConvolveParams *conv_params,
                          int32_t bd) {
    // Follows the 8-bit version branch for branch, including its need for a non-zero position.
    // Only single-reference kernels are called, so the result goes straight to dst.
    const InterpFilterParams *bilinear = &interp_filter_params_list[BILINEAR];
    if (subpel_x && subpel_y)
        ryx_av1_highbd_convolve_2d_sr(src, src_stride, dst, dst_stride, w, h, bilinear, bilinear, kHalfPhase,
                                      kHalfPhase, conv_params, bd);
    else if (subpel_x)
        ryx_av1_highbd_convolve_x_sr(src, src_stride, dst, dst_stride, w, h, bilinear, nullptr, kHalfPhase, 0,
                                     conv_params, bd);
    else
        ryx_av1_highbd_convolve_y_sr(src, src_stride, dst, dst_stride, w, h, nullptr, bilinear, 0, kHalfPhase,
                                     conv_params, bd);
}

void convolve_fullpel_or_scaled_lbd(const uint8_t *src, int32_t src_stride, uint8_t *dst, int32_t dst_stride,
                                    int32_t w, int32_t h, const SubpelPosition *subpel,
                                    const ConvolveParams *conv_params) {
    if (!step_is_scaled(subpel->x_step, subpel->y_step)) {
        // The index is 0 or 1, which are the two copy entries. They need no filter, so null is
        // passed; any replacement copy kernel must also ignore both filters and phases.
        convolve_function_table[conv_params->compound_output != 0](src, src_stride, dst, dst_stride, w, h, nullptr,
                                                                   nullptr, 0, 0, conv_params);
        return;
    }
    // Each direction selects its filter from its own side of the block, so a wide, low block can
    // end up with two different ones.
    const InterpFilterParams fx = select_filter_params(EIGHTTAP, w), fy = select_filter_params(EIGHTTAP, h);
    ryx_av1_convolve_2d_scale(src, src_stride, dst, dst_stride, w, h, &fx, &fy, subpel->subpel_x, subpel->x_step,
                              subpel->subpel_y, subpel->y_step, conv_params);
}

void convolve_dispatch_split_planes(const uint8_t *src8, const uint8_t *src2b, int32_t stride, uint16_t *dst,
                                    int32_t dst_stride, int32_t w, int32_t h, uint32_t interp_filters,
                                    const SubpelPosition *subpel, const ConvolveParams *conv_params, int32_t bd) {
    InterpFilterParams fx, fy;
    select_filter_params_xy(interp_filters, &fx, &fy, w, h);
    // At 8 bits the high plane is already the complete picture and is filtered in place. The
    // destination is then addressed as bytes, so dst_stride counts 8-bit samples in this case.
    if (bd <= 8) {
        dispatch(src8, stride, reinterpret_cast<uint8_t *>(dst), dst_stride, subpel, w, h, &fx, &fy, conv_params, 0,
                 8);
        return;
    }
    // A scaled direction reads up to twice the block; 8 samples of margin on
    // every side cover the taps.
    constexpr int32_t kMargin = 8, kMaxWindow = 288;
    const int32_t     scaled  = step_is_scaled(subpel->x_step, subpel->y_step);
    // Only the direction whose step differs from 1024 is doubled, which suffices because steps are
    // at most 2048.
    const int32_t     fw      = scaled && subpel->x_step != (1 << SCALE_SUBPEL_BITS) ? 2 : 1;
    const int32_t     fh      = scaled && subpel->y_step != (1 << SCALE_SUBPEL_BITS) ? 2 : 1;
    const int32_t     width   = w * fw + 2 * kMargin, height = h * fh + 2 * kMargin;
    // Rounds the row length up to a multiple of 8; a width of 4 gives 20 samples and a stride of
    // 24.
    const int32_t     window_stride = (width + 7) & ~7;
    // Takes about 166 KB of stack, on top of what the kernel itself uses.
    uint16_t          window[kMaxWindow * kMaxWindow];
    // Moves to the top-left corner of the margin, 8 rows up and 8 samples left. The same offset
    // serves both planes, so each must be readable that far around the block.
    const ptrdiff_t   start = -(ptrdiff_t)kMargin * stride - kMargin;
    ryx_aom_pack2d_src(src8 + start, stride, src2b + start, stride, window, window_stride, width, height);
    // Skips the margin again so that the pointer names the first sample of the block, leaving the
    // taps room to read backwards inside the window. From here the source stride is that of the
    // window, not of the planes.
    dispatch<uint16_t>(window + kMargin * window_stride + kMargin, window_stride, dst, dst_stride, subpel, w, h, &fx,
                       &fy, conv_params, 0, bd);
}

} // extern "C"
