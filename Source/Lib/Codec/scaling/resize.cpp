/* Line and plane resizing: halving filters, the interpolation banks and the
 * separable plane resizer. */
#include "scaling/resize.h"

#include "scaling/resize_lines.h"

#include <string.h>

#include "common/av1_tables.h"
#include "prediction/convolve_params.h"
#include "base/mem_utils.h"
#include "base/ryx_malloc.h"

namespace {

using ryx::resize_lines::kFilterBits;

// Centre tap, then the taps at distance 1, 2 and 3, each used on both sides: 64 + 2 x (35 + 0 - 3)
// = 128, so a flat line keeps its value.
const int16_t kHalfOdd[4] = {64, 35, 0, -3};

/* The scalar kernels leave every output to the walks. */
struct ScalarOps {
    // A step of zero stands for no block-wise interpolation, in line with the empty interp_step
    // below.
    static constexpr int32_t kInterpStep = 0;
    // Handing k back unchanged reports that no output was produced here, so the walk continues
    // from the same position.
    template <class T> static int32_t down2_steps(const T *, int32_t, T *, int32_t k, int32_t, int32_t) { return k; }
    template <class T>
    static void interp_step(const T *, T *, int32_t, int32_t, const ResizeKernel *, int32_t) {}
};

// Phases 0, 16 and 32 of the four reduced banks.
const int16_t kAnchors[RESIZE_BANK_COUNT - 1][3][RESIZE_TAPS] = {
    {{3, -8, 13, 112, 13, -8, 3, 0}, {1, -1, -7, 103, 44, -15, 4, -1}, {0, 3, -16, 77, 77, -16, 3, 0}},
    {{2, -11, 25, 96, 25, -11, 2, 0}, {2, -7, 5, 90, 49, -12, 1, 0}, {1, -2, -7, 72, 72, -7, -2, 1}},
    {{-1, -8, 33, 80, 33, -8, -1, 0}, {0, -8, 16, 76, 50, -4, -3, 1}, {1, -6, 4, 65, 65, 4, -6, 1}},
    {{-3, 0, 35, 64, 35, 0, -3, 0}, {-2, -3, 24, 62, 46, 5, -4, 0}, {-1, -4, 14, 55, 55, 14, -4, -1}},
};
// Replaces the interpolated phase 1 of the 0.5 bank. These taps also sum to 128, as each row must
// to keep flat areas unchanged.
const int16_t kHalfBankPhase1[RESIZE_TAPS] = {-3, 0, 34, 64, 36, 0, -3, 0};

// The reduced banks: the anchor phases sample one symmetric kernel at every
// quarter sample; the phases between them are its cubic (Catmull-Rom)
// interpolation in exact integer arithmetic, rounded to taps summing to 128.
// Phase 64 - p mirrors phase p, so the kernel's symmetry holds exactly.
struct ResizeBanks {
    // Indexed by ResizeBank, then by phase in 1/64 sample, then by tap.
    ResizeKernel bank[RESIZE_BANK_COUNT][RESIZE_PHASES];

    // The 1.0 bank is a plain copy of Upscale_Filter, which must have the same 64 x 8 layout; the
    // others are derived from their anchors.
    ResizeBanks() {
        memcpy(bank[RESIZE_BANK_1_0], Upscale_Filter, sizeof(bank[0]));
        for (int32_t b = 1; b < RESIZE_BANK_COUNT; ++b) build(b);
    }

    // Fills one reduced bank in four steps whose order matters: spread the anchors into h,
    // interpolate phases 1 to 31, apply the fixed row of the 0.5 bank, then mirror into phases 33
    // to 63.
    void build(int32_t b) {
        // h[q + kOff]: the kernel at q / 4 samples from the centre tap, zero
        // beyond four samples.
        constexpr int32_t kOff = 20;
        // Anchors land on -15 to 16 and the interpolation below reads -15 to 17, so an offset of
        // 20 keeps each index inside the array.
        int32_t           h[2 * kOff + 1] = {};
        const int16_t(*a)[RESIZE_TAPS] = kAnchors[b - 1];
        for (int32_t m = 0; m < RESIZE_TAPS; ++m) {
            // Tap m of phase p lies at m - 3 - p / 64 samples from the centre, which in quarter
            // samples is 4m - 12 for phase 0 and one less for each further 16 phases.
            h[4 * m - 12 + kOff] = a[0][m];
            h[4 * m - 13 + kOff] = a[1][m];
            h[4 * m - 14 + kOff] = a[2][m];
            // Phase 48 is phase 16 with its taps reversed; it supplies the quarter positions that
            // the three stored anchors leave open.
            h[4 * m - 15 + kOff] = a[1][RESIZE_TAPS - 1 - m]; // phase 48
        }
        ResizeKernel *k = bank[b];
        // The anchors are copied as they are, so rounding can't alter them.
        for (int32_t m = 0; m < RESIZE_TAPS; ++m) k[0][m] = a[0][m], k[16][m] = a[1][m], k[32][m] = a[2][m];
        for (int32_t p = 1; p < 32; ++p) {
            if (p == 16)
                continue;
            int32_t sum = 0;
            for (int32_t m = 0; m < RESIZE_TAPS; ++m) {
                const int32_t z = 64 * m - 192 - p; // sixteenths of a quarter sample
                // Subtracting 15 before the division makes it a floor for negative z, which keeps
                // f in 0 to 15. For m = 3, p = 8, z is -8, giving g = -1 and f = 8.
                const int32_t g = (z >= 0 ? z : z - 15) / 16, f = z - 16 * g;
                // Catmull-Rom weights scaled by 8192, to which they sum for every f. At f = 8 they
                // are -512, 4608, 4608, -512.
                const int32_t w[4] = {-f * f * f + 32 * f * f - 256 * f, 3 * f * f * f - 80 * f * f + 8192,
                                      -3 * f * f * f + 64 * f * f + 256 * f, f * f * f - 16 * f * f};
                int32_t r = 0;
                for (int32_t j = 0; j < 4; ++j) r += w[j] * h[g - 1 + j + kOff];
                // Removes the scale of 8192, rounding halves away from zero for both signs. In the
                // 0.875 bank, m = 3 and p = 8 give r = 898560 and a tap of 110.
                k[p][m] = (int16_t)(r >= 0 ? (r + 4096) >> 13 : -((4096 - r) >> 13));
                sum += k[p][m];
            }
            // Rounding the eight taps one by one can leave their sum off 128, which would shift
            // the brightness of flat areas.
            k[p][3] = (int16_t)(k[p][3] + 128 - sum); // the centre tap takes the rounding
        }
        // Must come before the mirroring, so that phase 63 is taken from the replaced row too.
        if (b == RESIZE_BANK_0_5)
            memcpy(k[1], kHalfBankPhase1, sizeof(k[1]));
        // Phases 0 and 32 are left out because they are their own mirror images.
        for (int32_t p = 1; p < 32; ++p)
            for (int32_t m = 0; m < RESIZE_TAPS; ++m) k[64 - p][m] = k[p][RESIZE_TAPS - 1 - m];
    }
};
// Built from constant-initialised tables before any code runs.
const ResizeBanks g_banks;

// The clip functors let one template serve both sample widths. Clipping is needed because negative
// taps can push a sum below zero or above the sample maximum.
struct Clip8 {
    uint8_t operator()(int32_t v) const { return clip_pixel(v); }
};
// The upper limit depends on the bit depth, so it travels with the functor.
struct ClipHbd {
    int32_t  bd;
    uint16_t operator()(int32_t v) const { return clip_pixel_highbd(v, bd); }
};

// Adds half the divisor before the shift, so halves round up.
inline int32_t round_filter(int32_t sum) { return (sum + (1 << (kFilterBits - 1))) >> kFilterBits; }

// Halves a line by centring the filter on samples 0, 2, 4 and so on, writing (length + 1) / 2
// outputs. With an odd length the first and last input samples are both centres, so the ends stay
// aligned.
template <class T, class C> void down2_odd(const T *in, int32_t length, T *out, C clip) {
    for (int32_t i = 0; i < length; i += 2) {
        int32_t sum = in[i] * kHalfOdd[0];
        // Positions outside the line repeat the end sample. For i = 0 the left neighbours all read
        // in[0]; for length 5 and i = 4 the right ones all read in[4].
        for (int32_t j = 1; j < 4; ++j)
            sum += (in[i - j > 0 ? i - j : 0] + in[i + j < length - 1 ? i + j : length - 1]) * kHalfOdd[j];
        out[i / 2] = clip(round_filter(sum));
    }
}

// The sample-width specific kernels of the line resizer.
struct Lbd {
    using T = uint8_t;
    void copy(const T *in, int32_t n, T *out) const { ryx_memcpy(out, in, (size_t)n); }
    // Even halving and interpolation end in the kernel pointers, so these must be set before a
    // line is resized; odd halving is scalar code.
    void down2_even(const T *in, int32_t n, T *out) const { ryx_av1_down2_symeven(in, n, out); }
    void down2_odd(const T *in, int32_t n, T *out) const { down2_odd_filter(in, n, out); }
    void interp(const T *in, int32_t n, T *out, int32_t m) const { resize_line_interpolate(in, n, out, m); }
};
// Same interface as Lbd, with the bit depth held in the object so that multistep needs no extra
// argument.
struct Hbd {
    using T = uint16_t;
    int32_t bd;
    // The count is in samples while the copy takes bytes, hence the factor.
    void copy(const T *in, int32_t n, T *out) const { ryx_memcpy(out, in, (size_t)n * sizeof(T)); }
    void down2_even(const T *in, int32_t n, T *out) const { ryx_av1_highbd_down2_symeven(in, n, out, bd); }
    void down2_odd(const T *in, int32_t n, T *out) const { highbd_down2_odd_filter(in, n, out, bd); }
    void interp(const T *in, int32_t n, T *out, int32_t m) const { highbd_resize_line_interpolate(in, n, out, m, bd); }
};

using ryx::resize_lines::multistep;

// Gathers a column into contiguous samples, the form the line resizer works on. The index is
// widened before the multiplication so that large planes don't overflow 32 bits.
template <class T> void read_column(const T *column, int32_t stride, int32_t count, T *line) {
    for (int32_t i = 0; i < count; ++i) line[i] = column[(ptrdiff_t)i * stride];
}
template <class T> void write_column(T *column, int32_t stride, int32_t count, const T *line) {
    for (int32_t i = 0; i < count; ++i) column[(ptrdiff_t)i * stride] = line[i];
}

// Separable resize: each row goes to width2 in an intermediate plane of width2 x height, then each
// of its columns goes to height2 in the output. K supplies the sample type and the line kernels.
template <class K>
UdErrorType resize_plane(const K &k, const typename K::T *input, int32_t height, int32_t width, int32_t in_stride,
                         typename K::T *output, int32_t height2, int32_t width2, int32_t out_stride) {
    using T                 = typename K::T;
    const int32_t scratch_n = width > height ? width : height;
    // Rows are packed without padding, so width2 is also the stride of this plane. The cast widens
    // the product before it can overflow.
    T *intermediate         = (T *)ryx_malloc((size_t)width2 * height * sizeof(T));
    T *scratch              = (T *)ryx_malloc((size_t)scratch_n * sizeof(T));
    T *column_in            = (T *)ryx_malloc((size_t)height * sizeof(T));
    T *column_out           = (T *)ryx_malloc((size_t)height2 * sizeof(T));
    UdErrorType result      = UD_ErrorNone;
    // The four allocations are checked together; if one failed, the output is left unwritten and
    // control still reaches the frees below.
    if (!intermediate || !scratch || !column_in || !column_out) {
        result = UD_ErrorInsufficientResources;
    } else {
        for (int32_t i = 0; i < height; ++i)
            multistep(k, input + (ptrdiff_t)i * in_stride, width, intermediate + (ptrdiff_t)i * width2, width2,
                      scratch);
        // Runs over the new width, since the rows are already resized. Only width2 samples of each
        // output row are written, so padding up to out_stride keeps its content.
        for (int32_t c = 0; c < width2; ++c) {
            read_column(intermediate + c, width2, height, column_in);
            multistep(k, column_in, height, column_out, height2, scratch);
            write_column(output + c, out_stride, height2, column_out);
        }
    }
    ryx_free(intermediate);
    ryx_free(scratch);
    ryx_free(column_in);
    ryx_free(column_out);
    return result;
}

// Rows only, written straight to the output, so neither an intermediate plane nor column buffers
// are needed.
template <class K>
UdErrorType resize_lines(const K &k, const typename K::T *input, int32_t height, int32_t width, int32_t in_stride,
                         typename K::T *output, int32_t width2, int32_t out_stride) {
    using T = typename K::T;
    T *scratch = (T *)ryx_malloc((size_t)(width > height ? width : height) * sizeof(T));
    if (!scratch)
        return UD_ErrorInsufficientResources;
    for (int32_t i = 0; i < height; ++i)
        multistep(k, input + (ptrdiff_t)i * in_stride, width, output + (ptrdiff_t)i * out_stride, width2, scratch);
    ryx_free(scratch);
    return UD_ErrorNone;
}

} // namespace

extern "C" {

// Definitions of the kernel pointers that the header declares extern.
RYX_KERNEL(ResizePlaneFn) ryx_av1_resize_plane;
RYX_KERNEL(HighbdResizePlaneFn) ryx_av1_highbd_resize_plane;
RYX_KERNEL(Down2SymevenFn) ryx_av1_down2_symeven;
RYX_KERNEL(HighbdDown2SymevenFn) ryx_av1_highbd_down2_symeven;
RYX_KERNEL(InterpolateCoreFn) ryx_av1_interpolate_core;
RYX_KERNEL(HighbdInterpolateCoreFn) ryx_av1_highbd_interpolate_core;

// Points into the static tables: the caller must not free it, and bank must be below
// RESIZE_BANK_COUNT.
const ResizeKernel *resize_filter_bank(ResizeBank bank) { return g_banks.bank[bank]; }

ResizeBank choose_resize_bank(int32_t in_length, int32_t out_length) {
    // Compares in sixteenths with 64-bit integers, avoiding both division and overflow. The limits
    // 13, 11 and 9 lie midway between neighbouring nominal ratios, 13/16 = 0.8125 being halfway
    // from 0.75 to 0.875. For 1920 to 1600, 25600 is below 30720 but at least 24960, so the 0.875
    // bank is used.
    const int64_t out16 = (int64_t)out_length * 16, in = in_length;
    return out16 >= in * 16   ? RESIZE_BANK_1_0
           : out16 >= in * 13 ? RESIZE_BANK_0_875
           : out16 >= in * 11 ? RESIZE_BANK_0_75
           : out16 >= in * 9  ? RESIZE_BANK_0_625
                              : RESIZE_BANK_0_5;
}

const ResizeKernel *choose_resize_interp_filter(int32_t in_length, int32_t out_length) {
    return g_banks.bank[choose_resize_bank(in_length, out_length)];
}

void ryx_av1_down2_symeven_c(const uint8_t *input, int32_t length, uint8_t *output) {
    ryx::resize_lines::down2_even<ScalarOps>(input, length, output, 255);
}
void ryx_av1_highbd_down2_symeven_c(const uint16_t *input, int32_t length, uint16_t *output, int32_t bd) {
    // Clipping the largest integer yields the top sample value of the depth, for example 1023 at
    // 10 bits.
    ryx::resize_lines::down2_even<ScalarOps>(input, length, output, (int32_t)clip_pixel_highbd(INT32_MAX, bd));
}
void down2_odd_filter(const uint8_t *input, int32_t length, uint8_t *output) {
    down2_odd(input, length, output, Clip8{});
}
void highbd_down2_odd_filter(const uint16_t *input, int32_t length, uint16_t *output, int32_t bd) {
    down2_odd(input, length, output, ClipHbd{bd});
}

void ryx_av1_interpolate_core_c(const uint8_t *input, int32_t in_length, uint8_t *output, int32_t out_length,
                                const ResizeKernel *interp_filters) {
    ryx::resize_lines::interpolate<ScalarOps>(input, in_length, output, out_length, interp_filters, 255);
}
void ryx_av1_highbd_interpolate_core_c(const uint16_t *input, int32_t in_length, uint16_t *output,
                                       int32_t out_length, int32_t bd, const ResizeKernel *interp_filters) {
    ryx::resize_lines::interpolate<ScalarOps>(input, in_length, output, out_length, interp_filters,
                                              (int32_t)clip_pixel_highbd(INT32_MAX, bd));
}

// The bank follows from the two lengths given here, so after halving it reflects the remaining
// ratio and not that of the whole resize.
void resize_line_interpolate(const uint8_t *input, int32_t length, uint8_t *output, int32_t out_length) {
    ryx_av1_interpolate_core(input, length, output, out_length, choose_resize_interp_filter(length, out_length));
}
void highbd_resize_line_interpolate(const uint16_t *input, int32_t length, uint16_t *output, int32_t out_length,
                                    int32_t bd) {
    ryx_av1_highbd_interpolate_core(input, length, output, out_length, bd,
                                    choose_resize_interp_filter(length, out_length));
}

int32_t halved_length(int32_t length, int32_t steps) {
    // Rounds up at each step: 101 halved twice gives 51, then 26.
    for (int32_t s = 0; s < steps; ++s) length = (length + 1) >> 1;
    return length;
}

int32_t down2_step_count(int32_t in_length, int32_t out_length) {
    int32_t steps = 0;
    // Stops at one sample, because halving 1 gives 1 again and the loop would not end for a target
    // of 1 or less.
    while (in_length > 1) {
        const int32_t next = (in_length + 1) >> 1;
        // Never goes below the target, so interpolation only has to shrink or keep the length. For
        // 1920 to 500 it takes one step to 960, as 480 would be too short.
        if (next < out_length)
            break;
        in_length = next, ++steps;
    }
    return steps;
}

// Entry points to the shared template for callers that resize single lines and own the scratch
// buffer.
void resize_line_multistep(const uint8_t *input, int32_t length, uint8_t *output, int32_t out_length,
                           uint8_t *scratch) {
    multistep(Lbd{}, input, length, output, out_length, scratch);
}
void highbd_resize_line_multistep(const uint16_t *input, int32_t length, uint16_t *output, int32_t out_length,
                                  uint16_t *scratch, int32_t bd) {
    multistep(Hbd{bd}, input, length, output, out_length, scratch);
}

// The column helpers are exported per sample width because a template can't have C linkage.
void read_resize_column(const uint8_t *column, int32_t stride, int32_t count, uint8_t *line) {
    read_column(column, stride, count, line);
}
void write_resize_column(uint8_t *column, int32_t stride, int32_t count, const uint8_t *line) {
    write_column(column, stride, count, line);
}
void highbd_read_resize_column(const uint16_t *column, int32_t stride, int32_t count, uint16_t *line) {
    read_column(column, stride, count, line);
}
void highbd_write_resize_column(uint16_t *column, int32_t stride, int32_t count, const uint16_t *line) {
    write_column(column, stride, count, line);
}

// Scalar versions of the plane kernels; even so, their line steps go through the kernel pointers.
UdErrorType ryx_av1_resize_plane_c(const uint8_t *input, int32_t height, int32_t width, int32_t in_stride,
                                   uint8_t *output, int32_t height2, int32_t width2, int32_t out_stride) {
    return resize_plane(Lbd{}, input, height, width, in_stride, output, height2, width2, out_stride);
}
UdErrorType ryx_av1_highbd_resize_plane_c(const uint16_t *input, int32_t height, int32_t width, int32_t in_stride,
                                          uint16_t *output, int32_t height2, int32_t width2, int32_t out_stride,
                                          int32_t bd) {
    return resize_plane(Hbd{bd}, input, height, width, in_stride, output, height2, width2, out_stride);
}

// The unnamed parameter is height2. Keeping it gives this function the same signature as the plane
// resizer.
UdErrorType ryx_av1_resize_lines(const uint8_t *input, int32_t height, int32_t width, int32_t in_stride,
                                 uint8_t *output, int32_t, int32_t width2, int32_t out_stride) {
    return resize_lines(Lbd{}, input, height, width, in_stride, output, width2, out_stride);
}
UdErrorType ryx_av1_highbd_resize_lines(const uint16_t *input, int32_t height, int32_t width, int32_t in_stride,
                                        uint16_t *output, int32_t, int32_t width2, int32_t out_stride, int32_t bd) {
    return resize_lines(Hbd{bd}, input, height, width, in_stride, output, width2, out_stride);
}

} // extern "C"
