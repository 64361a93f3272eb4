/*
 * Resizing of lines and planes: a line is halved with short symmetric
 * filters while the halved length stays at or above the target, then brought
 * to the exact length by 64-phase 8-tap interpolation from the bank that the
 * remaining ratio selects. Planes are resized rows first, then columns.
 */
#ifndef RYX_RESIZE_H
#define RYX_RESIZE_H

#include <stdint.h>

#include "RyxAv1ErrorCodes.h"
#include "dsp/kernel_ptr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Positions between two input samples are resolved to 1/64 sample, one kernel for each. */
#define RESIZE_PHASES 64
/* Tap 3 is the centre tap: it sits on the input sample itself at phase 0. */
#define RESIZE_TAPS 8
/* An array type, so a pointer to ResizeKernel steps by a whole phase of eight taps. */
typedef int16_t ResizeKernel[RESIZE_TAPS];

/* The five banks by nominal output/input ratio: 1.0 (the normative
 * upscaling filter), 0.875, 0.75, 0.625 and 0.5. */
typedef enum ResizeBank {
    /* Chosen when the output is at least as long as the input, so it also serves each enlargement. */
    RESIZE_BANK_1_0 = 0,
    /* From 13/16 up to, but not including, 1. */
    RESIZE_BANK_0_875,
    /* From 11/16 up to 13/16. */
    RESIZE_BANK_0_75,
    /* From 9/16 up to 11/16. */
    RESIZE_BANK_0_625,
    /* Everything below 9/16, however small the ratio. */
    RESIZE_BANK_0_5,
    /* Sizes the bank table, so a new bank goes before it and needs a row of anchors at the
       matching place. */
    RESIZE_BANK_COUNT
} ResizeBank;
/* Returns the first of 64 consecutive kernels, indexed by phase; the storage is static. */
const ResizeKernel *resize_filter_bank(ResizeBank bank);
/* Depends only on the ratio of the lengths, so 1920 to 1600 and 960 to 800 select the same bank. */
ResizeBank          choose_resize_bank(int32_t in_length, int32_t out_length);
const ResizeKernel *choose_resize_interp_filter(int32_t in_length, int32_t out_length);

/* The order is height before width for both input and output. Strides count samples. The result is
   UD_ErrorNone, or UD_ErrorInsufficientResources when a work buffer can't be allocated. */
typedef UdErrorType (*ResizePlaneFn)(const uint8_t *input, int32_t height, int32_t width, int32_t in_stride,
                                     uint8_t *output, int32_t height2, int32_t width2, int32_t out_stride);
/* As above for 16-bit samples: strides still count samples, not bytes, and bd sets the clipping
   limit. */
typedef UdErrorType (*HighbdResizePlaneFn)(const uint16_t *input, int32_t height, int32_t width, int32_t in_stride,
                                           uint16_t *output, int32_t height2, int32_t width2, int32_t out_stride,
                                           int32_t bd);
/* Halves a line; there is no error result and no scratch argument, so the caller provides the
   whole output. */
typedef void (*Down2SymevenFn)(const uint8_t *input, int32_t length, uint8_t *output);
typedef void (*HighbdDown2SymevenFn)(const uint16_t *input, int32_t length, uint16_t *output, int32_t bd);
/* interp_filters must point to a full set of RESIZE_PHASES kernels, as returned by
   choose_resize_interp_filter. The kernel does not pick a bank itself. */
typedef void (*InterpolateCoreFn)(const uint8_t *input, int32_t in_length, uint8_t *output, int32_t out_length,
                                  const ResizeKernel *interp_filters);
typedef void (*HighbdInterpolateCoreFn)(const uint16_t *input, int32_t in_length, uint16_t *output,
                                        int32_t out_length, int32_t bd, const ResizeKernel *interp_filters);

/* Scalar plane resizers. They allocate their work buffers on each call and free them before
   returning. */
UdErrorType ryx_av1_resize_plane_c(const uint8_t *input, int32_t height, int32_t width, int32_t in_stride,
                                   uint8_t *output, int32_t height2, int32_t width2, int32_t out_stride);
UdErrorType ryx_av1_highbd_resize_plane_c(const uint16_t *input, int32_t height, int32_t width, int32_t in_stride,
                                          uint16_t *output, int32_t height2, int32_t width2, int32_t out_stride,
                                          int32_t bd);
/* Scalar line kernels, usable without the pointers being set. */
void ryx_av1_down2_symeven_c(const uint8_t *input, int32_t length, uint8_t *output);
void ryx_av1_highbd_down2_symeven_c(const uint16_t *input, int32_t length, uint16_t *output, int32_t bd);
void ryx_av1_interpolate_core_c(const uint8_t *input, int32_t in_length, uint8_t *output, int32_t out_length,
                                const ResizeKernel *interp_filters);
void ryx_av1_highbd_interpolate_core_c(const uint16_t *input, int32_t in_length, uint16_t *output,
                                       int32_t out_length, int32_t bd, const ResizeKernel *interp_filters);
/* Level variants: every size. */
UdErrorType ryx_av1_resize_plane_avx2(const uint8_t *input, int32_t height, int32_t width, int32_t in_stride,
                                      uint8_t *output, int32_t height2, int32_t width2, int32_t out_stride);
UdErrorType ryx_av1_highbd_resize_plane_avx2(const uint16_t *input, int32_t height, int32_t width,
                                             int32_t in_stride, uint16_t *output, int32_t height2, int32_t width2,
                                             int32_t out_stride, int32_t bd);
void ryx_av1_down2_symeven_avx2(const uint8_t *input, int32_t length, uint8_t *output);
void ryx_av1_highbd_down2_symeven_avx2(const uint16_t *input, int32_t length, uint16_t *output, int32_t bd);
void ryx_av1_interpolate_core_avx2(const uint8_t *input, int32_t in_length, uint8_t *output, int32_t out_length,
                                   const ResizeKernel *interp_filters);
void ryx_av1_highbd_interpolate_core_avx2(const uint16_t *input, int32_t in_length, uint16_t *output,
                                          int32_t out_length, int32_t bd, const ResizeKernel *interp_filters);
/* Call the kernels through these pointers, which must be set first. The line steps below use them
   as well, so calling a _c plane function does not remove that need. */
extern RYX_KERNEL(ResizePlaneFn) ryx_av1_resize_plane;
extern RYX_KERNEL(HighbdResizePlaneFn) ryx_av1_highbd_resize_plane;
extern RYX_KERNEL(Down2SymevenFn) ryx_av1_down2_symeven;
extern RYX_KERNEL(HighbdDown2SymevenFn) ryx_av1_highbd_down2_symeven;
extern RYX_KERNEL(InterpolateCoreFn) ryx_av1_interpolate_core;
extern RYX_KERNEL(HighbdInterpolateCoreFn) ryx_av1_highbd_interpolate_core;

/* Width-only resize: each of the height rows into the output row of the
 * same index. height2 is ignored. */
UdErrorType ryx_av1_resize_lines(const uint8_t *input, int32_t height, int32_t width, int32_t in_stride,
                                 uint8_t *output, int32_t height2, int32_t width2, int32_t out_stride);
/* Both row resizers allocate one scratch line per call and report failure before any output is
   written. */
UdErrorType ryx_av1_highbd_resize_lines(const uint16_t *input, int32_t height, int32_t width, int32_t in_stride,
                                        uint16_t *output, int32_t height2, int32_t width2, int32_t out_stride,
                                        int32_t bd);

/* Line steps. The multistep scratch holds max(length, out_length) samples. */
void down2_odd_filter(const uint8_t *input, int32_t length, uint8_t *output);
/* Writes (length + 1) / 2 samples, so a line of 5 gives 3. */
void highbd_down2_odd_filter(const uint16_t *input, int32_t length, uint16_t *output, int32_t bd);
/* One interpolation pass without halving, taking the bank from length and out_length. */
void resize_line_interpolate(const uint8_t *input, int32_t length, uint8_t *output, int32_t out_length);
void highbd_resize_line_interpolate(const uint16_t *input, int32_t length, uint16_t *output, int32_t out_length,
                                    int32_t bd);
/* Halving steps followed by interpolation. The scratch belongs to the caller and can be reused
   from line to line. */
void resize_line_multistep(const uint8_t *input, int32_t length, uint8_t *output, int32_t out_length,
                           uint8_t *scratch);
void highbd_resize_line_multistep(const uint16_t *input, int32_t length, uint16_t *output, int32_t out_length,
                                  uint16_t *scratch, int32_t bd);
/* Length after the given number of halvings, rounding up each time; zero steps return the length
   unchanged. */
int32_t halved_length(int32_t length, int32_t steps);
/* Number of halvings that keep the line at or above out_length; 0 when the line is not being
   shortened. */
int32_t down2_step_count(int32_t in_length, int32_t out_length);
/* Copies count samples that lie stride samples apart into a contiguous line; the write functions
   do the reverse. */
void    read_resize_column(const uint8_t *column, int32_t stride, int32_t count, uint8_t *line);
void    write_resize_column(uint8_t *column, int32_t stride, int32_t count, const uint8_t *line);
void    highbd_read_resize_column(const uint16_t *column, int32_t stride, int32_t count, uint16_t *line);
void    highbd_write_resize_column(uint16_t *column, int32_t stride, int32_t count, const uint16_t *line);

#ifdef __cplusplus
}
#endif

#endif
