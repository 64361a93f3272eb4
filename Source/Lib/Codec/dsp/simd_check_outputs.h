/*
 * The outputs the RYX_CHECK_SIMD checkers compare, one specialisation per
 * kernel pointer (dsp/simd_check.h); included by the two set-ups only, after
 * the kernels' declarations.
 */
#ifndef RYX_SIMD_CHECK_OUTPUTS_H
#define RYX_SIMD_CHECK_OUTPUTS_H

#ifdef RYX_CHECK_SIMD
#include "dsp/simd_check.h"

namespace ryx {
namespace simd_check {

// Tells a slot's checker how to compare one call of the scalar kernel `c` with the same call of
// the SIMD variant `simd`. In the specialisations that follow, `run` takes the kernel's own
// parameters after `c`, `simd` and `name`. As a rule the scalar kernel writes scratch memory or
// copies and the variant the caller's memory, so the caller goes on with what the variant
// produced. Plain blocks go through compare_block, and buffers that are also read are copied
// first. A kernel whose output is its return value, as here, inherits Result. Parameters that do
// not fit the kernel's stop the build.
template <> struct Outputs<&ryx_log2f> : Result {};

// The kernel takes rows before cols while compare_block wants the width first, so cols becomes w
// and rows becomes h. With rows 4, cols 8 and diff_stride 16 the scratch holds 3 * 16 + 8 = 56
// values, and the 8 values between one row's end and the next row's start are not compared.
template <> struct Outputs<&ryx_aom_subtract_block> {
    // Overrides the false of the primary template; without it the slot would count as unchecked
    // even though `run` exists.
    static constexpr bool kChecked = true;
    // P is deduced from both `c` and `simd`, so the two must have exactly the same function
    // pointer type.
    template <class P>
    static void run(P c, P simd, const char *name, int32_t rows, int32_t cols, int16_t *diff, ptrdiff_t diff_stride,
                    const uint8_t *src, ptrdiff_t src_stride, const uint8_t *pred, ptrdiff_t pred_stride) {
        // Negative sizes are raised to 0 before the cast, because a negative int32_t converted to
        // size_t becomes a huge count. With a size of 0 compare_block calls the variant alone and
        // compares nothing.
        compare_block(name, diff, (size_t)diff_stride, (size_t)(cols > 0 ? cols : 0), (size_t)(rows > 0 ? rows : 0),
                      [&](bool scalar, int16_t *out) {
                          (scalar ? c : simd)(rows, cols, out, diff_stride, src, src_stride, pred, pred_stride);
                      });
    }
};

template <> struct Outputs<&ryx_memcpy> {
    static constexpr bool kChecked = true;
    template <class P> static void *run(P c, P simd, const char *name, void *dst, const void *src, size_t size) {
        // The copy is one row of `size` bytes, so `size` serves as stride and width. The pointers
        // the two kernels return are dropped here and only the bytes are compared.
        compare_block(name, static_cast<uint8_t *>(dst), size, size, 1,
                      [&](bool scalar, uint8_t *out) { (scalar ? c : simd)(out, src, size); });
        // memcpy returns its destination, so the caller's dst is handed back directly instead of a
        // kernel's result, which for the scalar call would point into the scratch.
        return dst;
    }
};

template <> struct Outputs<&ryx_initialize_buffer_32bits> {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, uint32_t *buffer, uint32_t groups, uint32_t extra, uint32_t value) {
        // Length in 32-bit elements: four per group plus the extra ones, so groups 3 and extra 2
        // give 14. The cast comes before the multiplication so that, with a 64-bit size_t, the
        // product cannot wrap at 32 bits.
        const size_t n = (size_t)groups * 4 + extra;
        compare_block(name, buffer, n, n, 1,
                      [&](bool scalar, uint32_t *out) { (scalar ? c : simd)(out, groups, extra, value); });
    }
};

template <> struct Outputs<&ryx_pack2d_16_bit_src_mul4> {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, const uint8_t *in8, uint32_t in8_stride, const uint8_t *in2b,
                    uint16_t *out16, uint32_t in2b_stride, uint32_t out_stride, uint32_t width, uint32_t height) {
        // In this kernel's parameter list out16 stands between in2b and in2b_stride. Keep that
        // order when editing the call: the strides share one type, so swapping them would still
        // compile.
        compare_block(name, out16, out_stride, width, height, [&](bool scalar, uint16_t *out) {
            (scalar ? c : simd)(in8, in8_stride, in2b, out, in2b_stride, out_stride, width, height);
        });
    }
};

// compare_block handles one output at a time, so a call that wants both planes runs the kernels
// twice, once per plane. The source is const, which is what makes the second run see the same
// input.
template <> struct Outputs<&ryx_aom_un_pack2d_16_bit_src_mul4> {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, const uint16_t *in16, uint32_t in_stride, uint8_t *out8,
                    uint8_t *out2b, uint32_t out8_stride, uint32_t out2b_stride, uint32_t width, uint32_t height) {
        // The 8-bit plane first (the 2-bit one as the variant writes it),
        // then the 2-bit plane, when there is one.
        compare_block(name, out8, out8_stride, width, height, [&](bool scalar, uint8_t *out) {
            (scalar ? c : simd)(in16, in_stride, out, scalar ? nullptr : out2b, out8_stride, out2b_stride, width,
                                height);
        });
        // In this pass the scalar kernel writes its 8-bit samples straight into out8. The first
        // pass has already shown the two 8-bit planes to be equal, and the variant runs again
        // afterwards, so out8 still ends up holding the variant's samples.
        if (out2b)
            compare_block(name, out2b, out2b_stride, width, height, [&](bool scalar, uint8_t *out) {
                (scalar ? c : simd)(in16, in_stride, out8, out, out8_stride, out2b_stride, width, height);
            });
    }
};

/* void(const S0 *, stride, const S1 *, stride, D *dst, dst stride, width, height) */
struct TwoSourceBlock {
    static constexpr bool kChecked = true;
    // S0, S1 and D are deduced from the arguments, so one struct serves kernels on 8-bit samples,
    // on 16-bit samples, and those with different source and destination types, as long as they
    // share this parameter order. The scratch block takes the element type of dst.
    template <class P, class S0, class S1, class D>
    static void run(P c, P simd, const char *name, const S0 *a, uint32_t a_stride, const S1 *b, uint32_t b_stride,
                    D *dst, uint32_t dst_stride, uint32_t width, uint32_t height) {
        // Strides and sizes are unsigned here and need no clamping. A null dst or a zero width or
        // height is dealt with in compare_block, which then calls the variant alone.
        compare_block(name, dst, dst_stride, width, height, [&](bool scalar, D *out) {
            (scalar ? c : simd)(a, a_stride, b, b_stride, out, dst_stride, width, height);
        });
    }
};
// An empty body is enough: kChecked and run come from the base, and the pointer types of this slot
// select the instantiation of run.
template <> struct Outputs<&ryx_unpack_avg> : TwoSourceBlock {};
template <> struct Outputs<&ryx_residual_kernel16bit> : TwoSourceBlock {};
template <> struct Outputs<&ryx_picture_average_kernel> : TwoSourceBlock {};

/* Residual and full distortion. */
template <> struct Outputs<&ryx_residual_kernel8bit> : TwoSourceBlock {};
// The returned values are compared with !=, without tolerance, so a sum that is off by 1 stops the
// process.
template <> struct Outputs<&ryx_full_distortion_kernel16_bits> : Result {};
template <> struct Outputs<&ryx_aom_sse> : Result {};
template <> struct Outputs<&ryx_aom_highbd_sse> : Result {};
// The output is a pair of 64-bit sums, handled as one row of two elements (16 bytes). The scratch
// pair starts at zero and the caller's pair is not copied into it, so the kernels have to store
// their sums rather than add to what the pair held before.
template <> struct Outputs<&ryx_full_distortion_kernel32_bits> {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, const int32_t *coeff, uint32_t coeff_stride, const int32_t *recon,
                    uint32_t recon_stride, uint64_t pair[2], uint32_t width, uint32_t height) {
        compare_block(name, pair, 2, 2, 1, [&](bool scalar, uint64_t *out) {
            (scalar ? c : simd)(coeff, coeff_stride, recon, recon_stride, out, width, height);
        });
    }
};
template <> struct Outputs<&ryx_full_distortion_kernel_cbf_zero32_bits> {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, const int32_t *coeff, uint32_t coeff_stride, uint64_t pair[2],
                    uint32_t width, uint32_t height) {
        // Same two-element row as for the kernel with a reconstruction; `pair` is the output in
        // this signature too, although it moves forward to the third argument.
        compare_block(name, pair, 2, 2, 1,
                      [&](bool scalar, uint64_t *out) { (scalar ? c : simd)(coeff, coeff_stride, out, width, height); });
    }
};

template <> struct Outputs<&ryx_aom_hadamard_8x8> {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, const int16_t *src_diff, ptrdiff_t src_stride, int32_t *coeff) {
        // The 64 coefficients are compared position by position. A variant that computes the right
        // values but stores them transposed is therefore reported.
        compare_block(name, coeff, 64, 64, 1,
                      [&](bool scalar, int32_t *out) { (scalar ? c : simd)(src_diff, src_stride, out); });
    }
};

/* Hadamard, SATD, spatial distortion, sums of squares, wedge sums, block
 * means, one-line average, window SSIM, block error and level, 16-bit subtraction. The 16x16 and 32x32 transforms write
 * N x N coefficients in the scalar kernel's order. */
template <uint32_t N> struct HadamardBlock {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, const int16_t *src_diff, ptrdiff_t src_stride, int32_t *coeff) {
        // One row of N * N elements: 256 for N = 16 and 1024 for N = 32. The stride has no effect
        // with a single row, since the scratch size is (1 - 1) * stride + w.
        compare_block(name, coeff, N * N, N * N, 1,
                      [&](bool scalar, int32_t *out) { (scalar ? c : simd)(src_diff, src_stride, out); });
    }
};
template <> struct Outputs<&ryx_aom_hadamard_16x16> : HadamardBlock<16> {};
template <> struct Outputs<&ryx_aom_hadamard_32x32> : HadamardBlock<32> {};
// These slots have one number as their output, so a check costs one extra scalar call and no
// scratch memory.
template <> struct Outputs<&ryx_aom_satd> : Result {};
template <> struct Outputs<&ryx_spatial_full_distortion_kernel> : Result {};
template <> struct Outputs<&ryx_aom_sum_squares_i16> : Result {};
template <> struct Outputs<&ryx_av1_wedge_sse_from_residuals> : Result {};
template <> struct Outputs<&ryx_av1_wedge_sign_from_residuals> : Result {};
template <> struct Outputs<&ryx_av1_compute_cul_level> : Result {};
/* The error is returned, the coefficient energy stored. */
template <> struct Outputs<&ryx_compute_mean_square_values_8x8> : Result {};
// No tolerance is applied to the similarity values either: a variant has to reproduce the scalar
// result exactly, including the effect of the order of its operations on rounding.
template <> struct Outputs<&ryx_ssim_4x4> : Result {};
template <> struct Outputs<&ryx_ssim_8x8> : Result {};
template <> struct Outputs<&ryx_ssim_4x4_hbd> : Result {};
template <> struct Outputs<&ryx_ssim_8x8_hbd> : Result {};
template <> struct Outputs<&ryx_compute_sub_mean_8x8> : Result {};
template <> struct Outputs<&ryx_picture_average_kernel1_line> {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, const uint8_t *src0, const uint8_t *src1, uint8_t *dst,
                    uint32_t width) {
        // The line has no stride of its own, so width is passed as both stride and row length. A
        // width of 0 leads to a call of the variant alone.
        compare_block(name, dst, width, width, 1, [&](bool scalar, uint8_t *out) { (scalar ? c : simd)(src0, src1, out, width); });
    }
};
template <> struct Outputs<&ryx_av1_block_error> {
    static constexpr bool kChecked = true;
    template <class P>
    static int64_t run(P c, P simd, const char *name, const int32_t *coeff, const int32_t *dqcoeff,
                       intptr_t block_size, int64_t *ssz) {
        // The scalar kernel stores its energy in a local, so *ssz receives a value from the
        // variant only. ssz must not be null, because it is read back for the comparison.
        int64_t       want_ssz = 0;
        const int64_t want     = c(coeff, dqcoeff, block_size, &want_ssz);
        const int64_t got      = simd(coeff, dqcoeff, block_size, ssz);
        // Both outputs have to agree. Checking the returned error alone would let a wrong
        // coefficient energy pass.
        if (got != want || *ssz != want_ssz)
            report_mismatch(name);
        return got;
    }
};
template <> struct Outputs<&ryx_aom_highbd_subtract_block> {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, int32_t rows, int32_t cols, int16_t *diff, ptrdiff_t diff_stride,
                    const uint16_t *src, ptrdiff_t src_stride, const uint16_t *pred, ptrdiff_t pred_stride) {
        // diff_stride counts int16_t elements, as the scratch does, so no conversion to bytes is
        // needed. cols and rows are clamped at 0 before the cast, as in the 8-bit subtraction.
        compare_block(name, diff, (size_t)diff_stride, (size_t)(cols > 0 ? cols : 0), (size_t)(rows > 0 ? rows : 0),
                      [&](bool scalar, int16_t *out) {
                          (scalar ? c : simd)(rows, cols, out, diff_stride, src, src_stride, pred, pred_stride);
                      });
    }
};

/* Forward transforms: W x H coefficients, row stride W. */
constexpr uint32_t kFwdTxfmWidth[TX_SIZES_ALL]  = {4, 8, 16, 32, 64, 4, 8, 8, 16, 16, 32, 32, 64, 4, 16, 8, 32, 16, 64};
// Read together with the widths through the same TxSize index: entry 5 is 4 wide and 8 high, entry
// 6 is 8 wide and 4 high. Both tables must follow the order of the enumeration. A forgotten entry
// at the end would be filled with 0, make W * H zero and switch the comparison off for that size
// without an error.
constexpr uint32_t kFwdTxfmHeight[TX_SIZES_ALL] = {4, 8, 16, 32, 64, 8, 4, 16, 8, 32, 16, 64, 32, 16, 4, 32, 8, 64, 16};
template <TxSize T> struct FwdTxfm2dBlock {
    // Fixed at compile time per size; a 16x64 transform, for example, gives W * H = 1024
    // coefficients.
    static constexpr uint32_t W = kFwdTxfmWidth[T], H = kFwdTxfmHeight[T];
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, const int16_t *input, int32_t *output, uint32_t stride,
                    TxfmType tx_type, uint8_t bd) {
        // The full W x H block is compared for the _N2 and _N4 kernels as well. An entry that both
        // kernels left unwritten would be 0 in the scratch but keep its old value in the caller's
        // buffer, so kernels must write zeros where they compute no coefficient.
        compare_block(name, output, W * H, W * H, 1,
                      [&](bool scalar, int32_t *out) { (scalar ? c : simd)(input, out, stride, tx_type, bd); });
    }
};
// Makes three specialisations per size. For s = 4x8 they belong to ryx_av1_fwd_txfm2d_4x8,
// ryx_av1_fwd_txfm2d_4x8_N2 and ryx_av1_fwd_txfm2d_4x8_N4, and all three share FwdTxfm2dBlock<t>.
#define RYX_FWD_TXFM_CHECK(s, t)                                                                              \
    template <> struct Outputs<&ryx_av1_fwd_txfm2d_##s> : FwdTxfm2dBlock<t> {}; \
    template <> struct Outputs<&ryx_av1_fwd_txfm2d_##s##_N2> : FwdTxfm2dBlock<t> {}; \
    template <> struct Outputs<&ryx_av1_fwd_txfm2d_##s##_N4> : FwdTxfm2dBlock<t> {};
// The size list calls the macro with a size name and its TxSize. The two must describe the same
// size, since the name picks the kernel and the TxSize picks how many coefficients are compared.
RYX_FWD_TXFM_SIZES(RYX_FWD_TXFM_CHECK)
#undef RYX_FWD_TXFM_CHECK

/* 64-point region handlers: in place on a 64x64 coefficient buffer, and the
 * energy they return. */
struct HandleTransformRegion {
    static constexpr bool kChecked = true;
    template <class P> static uint64_t run(P c, P simd, const char *name, int32_t *output) {
        // The kernel reads and rewrites one buffer, so a zeroed scratch would not do: the scalar
        // kernel needs the original coefficients, copied before the variant changes them. The
        // buffer must have all 4096 entries readable.
        std::vector<int32_t> ref(output, output + 64 * 64);
        const uint64_t       want = c(ref.data());
        const uint64_t       got  = simd(output);
        // Compares the returned energy and then the whole buffer, 64 * 64 * 4 = 16384 bytes, so a
        // coefficient that was moved, cleared or left alone wrongly outside the kept region counts
        // too.
        if (got != want || memcmp(ref.data(), output, sizeof(int32_t) * 64 * 64))
            report_mismatch(name);
        return got;
    }
};
// Each size has two slots, the plain handler and the _N2_N4 one. Both use the same 64x64 copy and
// comparison whatever the size s is.
#define RYX_HANDLE_TXFM_CHECK(s)                                                            \
    template <> struct Outputs<&ryx_handle_transform##s> : HandleTransformRegion {};        \
    template <> struct Outputs<&ryx_handle_transform##s##_N2_N4> : HandleTransformRegion {};
RYX_HANDLE_TXFM_SIZES(RYX_HANDLE_TXFM_CHECK)
#undef RYX_HANDLE_TXFM_CHECK

template <> struct Outputs<&ryx_av1_fwht4x4> {
    static constexpr bool kChecked = true;
    template <class P> static void run(P c, P simd, const char *name, const int16_t *input, int32_t *output, uint32_t stride) {
        // The output is one packed row of 4 * 4 = 16 coefficients; `stride` belongs to the input
        // only.
        compare_block(name, output, 16, 16, 1,
                      [&](bool scalar, int32_t *out) { (scalar ? c : simd)(input, out, stride); });
    }
};

/* Quantizers, level map, mode-info grid copy. */

/* Quantized and dequantized coefficients (n_coeffs each) and the end of block;
 * the arguments after the scan are passed through (matrices, log scale). */
struct QuantizerOutputs {
    static constexpr bool kChecked = true;
    // Rest collects whatever follows iscan in a kernel's parameter list and may be empty, so
    // quantizers with and without such trailing arguments share this function. Both kernels
    // receive the same values by copy.
    template <class P, class... Rest>
    static void run(P c, P simd, const char *name, const int32_t *coeff, intptr_t n_coeffs, const int16_t *zbin,
                    const int16_t *round, const int16_t *quant, const int16_t *quant_shift, int32_t *qcoeff,
                    int32_t *dqcoeff, const int16_t *dequant, uint16_t *eob, const int16_t *scan,
                    const int16_t *iscan, Rest... rest) {
        // n_coeffs is signed. Zero or a negative count gives empty vectors, and the `n &&` test
        // further down then keeps memcmp away from data pointers that may be null.
        const size_t         n = n_coeffs > 0 ? (size_t)n_coeffs : 0;
        std::vector<int32_t> q(n), dq(n);
        uint16_t             e = 0;
        // The scratch arrays start at zero and the caller's old contents are not copied in. The
        // kernels therefore have to write all n entries of both arrays, those after the end of
        // block included, or stale values in qcoeff or dqcoeff show up as a mismatch.
        c(coeff, n_coeffs, zbin, round, quant, quant_shift, q.data(), dq.data(), dequant, &e, scan, iscan, rest...);
        simd(coeff, n_coeffs, zbin, round, quant, quant_shift, qcoeff, dqcoeff, dequant, eob, scan, iscan, rest...);
        // An equal end of block is not enough. If both kernels report 5 but one of them leaves a
        // non-zero value at entry 9, the array comparison still catches it.
        if (*eob != e || (n && (memcmp(q.data(), qcoeff, n * sizeof(int32_t)) ||
                                memcmp(dq.data(), dqcoeff, n * sizeof(int32_t)))))
            report_mismatch(name);
    }
};
template <> struct Outputs<&ryx_aom_quantize_b> : QuantizerOutputs {};
template <> struct Outputs<&ryx_av1_quantize_b_qm> : QuantizerOutputs {};
template <> struct Outputs<&ryx_aom_highbd_quantize_b> : QuantizerOutputs {};
template <> struct Outputs<&ryx_av1_highbd_quantize_b_qm> : QuantizerOutputs {};
template <> struct Outputs<&ryx_av1_quantize_fp> : QuantizerOutputs {};
template <> struct Outputs<&ryx_av1_quantize_fp_32x32> : QuantizerOutputs {};
template <> struct Outputs<&ryx_av1_quantize_fp_64x64> : QuantizerOutputs {};
template <> struct Outputs<&ryx_av1_quantize_fp_qm> : QuantizerOutputs {};
template <> struct Outputs<&ryx_av1_highbd_quantize_fp> : QuantizerOutputs {};
template <> struct Outputs<&ryx_av1_highbd_quantize_fp_qm> : QuantizerOutputs {};

/* The contexts of the scanned positions (the variant writes the whole coded block). */
template <> struct Outputs<&ryx_av1_get_nz_map_contexts> {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, const uint8_t *levels, const int16_t *scan, uint16_t eob,
                    TxSize tx_size, TxClass tx_class, int8_t *coeff_contexts) {
        // The scratch has one context for each coded position, so that scan positions can index it
        // directly, just like the caller's array.
        std::vector<int8_t> ref((size_t)coded_tx_count(tx_size));
        c(levels, scan, eob, tx_size, tx_class, ref.data());
        simd(levels, scan, eob, tx_size, tx_class, coeff_contexts);
        // Walks the scan, not the block: with eob 3 and a scan that starts 0, 4, 1, the positions
        // 0, 4 and 1 are compared. Contexts at other positions may differ between the kernels, and
        // with eob 0 nothing is compared.
        for (uint16_t i = 0; i < eob; ++i)
            if (ref[scan[i]] != coeff_contexts[scan[i]])
                report_mismatch(name);
    }
};

/* The whole map, padding rows before and after included. */
template <> struct Outputs<&ryx_av1_txb_init_levels> {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, const int32_t *coeff, int32_t width, int32_t height,
                    uint8_t *levels) {
        // Distance between rows in the level map: the block's width plus the horizontal padding
        // that follows it.
        const int32_t stride = width + TX_PAD_HOR;
        // `levels` points at the first real row, so this is how many bytes of top padding lie in
        // front of it.
        const size_t  before = (size_t)(TX_PAD_TOP * stride);
        // The top padding, then the block rows and the bottom padding rows at the same stride,
        // then the tail of TX_PAD_END bytes. The caller's buffer has to cover this whole range,
        // because it is read in full by the comparison.
        const size_t  total  = before + (size_t)((height + TX_PAD_BOTTOM) * stride + TX_PAD_END);
        // The comparison starts at the first padding byte, while the lambda adds `before` again so
        // that each kernel gets a pointer to the first real row. Without that offset the scalar
        // kernel's top padding would fall in front of the scratch.
        compare_block(name, levels - before, total, total, 1,
                      [&](bool scalar, uint8_t *out) { (scalar ? c : simd)(coeff, width, height, out + before); });
    }
};

/* The entries of the rows the copy covers (its first entry is the source). */
template <> struct Outputs<&ryx_copy_mi_map_grid> {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, MbModeInfo **grid, uint32_t stride, uint8_t rows, uint8_t cols) {
        // Entries compared per row: exact for up to 2 columns, from 3 on rounded up to a multiple
        // of 4. So 2 stays 2, 3 becomes 4, 5 becomes 8 and 16 stays 16. The grid must have room
        // for the rounded count, and both kernels have to fill it.
        const uint32_t w = cols <= 2 ? cols : (cols + 3u) / 4u * 4u;
        // Nothing to compare, so the variant runs alone. Returning here also keeps `rows - 1`
        // below from becoming -1 and turning into a huge size.
        if (!rows || !w) {
            simd(grid, stride, rows, cols);
            return;
        }
        std::vector<MbModeInfo *> ref((size_t)(rows - 1) * stride + w);
        // The kernel spreads the entry it finds at the start of the grid. The scratch grid is
        // otherwise full of null pointers, so without this line the scalar kernel would spread a
        // null.
        ref[0] = grid[0];
        c(ref.data(), stride, rows, cols);
        simd(grid, stride, rows, cols);
        // Compares the stored pointers, not the mode info they point to. Entries between the end
        // of a copied row and the next row are skipped.
        for (uint32_t r = 0; r < rows; ++r)
            if (memcmp(grid + r * stride, ref.data() + r * stride, w * sizeof(MbModeInfo *)))
                report_mismatch(name);
    }
};

/* Inverse transforms: the 8-bit transform and add writes the W x H block
 * (the scalar kernel reads the same prediction before the variant rewrites
 * a shared buffer). */
template <> struct Outputs<&ryx_av1_inv_txfm_add> {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, const int32_t *coeff, uint8_t *dst_r, int32_t stride_r,
                    uint8_t *dst_w, int32_t stride_w, const TxfmParam *param) {
        // An unknown transform size or a non-positive stride sets w and h to 0. The dimension
        // tables are then not indexed, and compare_block calls the variant alone.
        const bool   known = param->tx_size < TX_SIZES_ALL && stride_w > 0;
        const size_t w = known ? (size_t)Tx_Width[param->tx_size] : 0, h = known ? (size_t)Tx_Height[param->tx_size] : 0;
        // Just the write pointer is redirected for the scalar kernel. It still reads its
        // prediction from dst_r at stride_r, while its output lands in the scratch at stride_w.
        compare_block(name, dst_w, (size_t)stride_w, w, h, [&](bool scalar, uint8_t *out) {
            (scalar ? c : simd)(coeff, dst_r, stride_r, out, stride_w, param);
        });
    }
};

/* 8-bit convolutions: a single-reference call writes the block; a compound
 * call fills the compound buffer (first prediction) or writes the block
 * (second), and the buffer is compared through a copy of the parameters. */
template <bool kCompound> struct Convolve8Bit {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, const uint8_t *src, int32_t src_stride, uint8_t *dst,
                    int32_t dst_stride, int32_t w, int32_t h, const InterpFilterParams *fx,
                    const InterpFilterParams *fy, int32_t px, int32_t py, const ConvolveParams *cp) {
        const size_t cw = (size_t)(w > 0 ? w : 0), ch = (size_t)(h > 0 ? h : 0);
        // For kCompound false the test ends before `cp` is read, so single-reference kernels go on
        // to the pixel comparison. A compound call without averaging stores into the compound
        // buffer, which has its own stride and 16-bit elements.
        if (kCompound && !cp->do_average) {
            compare_block(name, cp->compound_buffer, (size_t)cp->compound_stride, cw, ch,
                          [&](bool scalar, uint16_t *out) {
                              // The output pointer sits inside a const struct, so redirecting it
                              // takes a copy. For the variant `out` is cp->compound_buffer itself,
                              // so its copy equals the original and the caller's buffer gets
                              // filled as usual.
                              ConvolveParams p  = *cp;
                              p.compound_buffer = out;
                              (scalar ? c : simd)(src, src_stride, dst, dst_stride, w, h, fx, fy, px, py, &p);
                          });
            // dst is passed to both kernels in this mode but is not their output, so the pixel
            // comparison is skipped.
            return;
        }
        // When a compound call averages, both kernels read the first prediction from the caller's
        // compound buffer. The scalar kernel runs first, so it must leave that buffer unchanged,
        // or the variant would average different data.
        compare_block(name, dst, (size_t)dst_stride, cw, ch, [&](bool scalar, uint8_t *out) {
            (scalar ? c : simd)(src, src_stride, out, dst_stride, w, h, fx, fy, px, py, cp);
        });
    }
};
// The four single-reference kernels write pixels on each call, so they use the false form, which
// does not look at do_average.
template <> struct Outputs<&ryx_av1_convolve_2d_sr> : Convolve8Bit<false> {};
template <> struct Outputs<&ryx_av1_convolve_x_sr> : Convolve8Bit<false> {};
template <> struct Outputs<&ryx_av1_convolve_y_sr> : Convolve8Bit<false> {};
template <> struct Outputs<&ryx_av1_convolve_2d_copy_sr> : Convolve8Bit<false> {};
// The jnt kernels have two kinds of output and use the true form, which picks the one to compare
// from do_average on each call.
template <> struct Outputs<&ryx_av1_jnt_convolve_2d> : Convolve8Bit<true> {};
template <> struct Outputs<&ryx_av1_jnt_convolve_x> : Convolve8Bit<true> {};
template <> struct Outputs<&ryx_av1_jnt_convolve_y> : Convolve8Bit<true> {};
template <> struct Outputs<&ryx_av1_jnt_convolve_2d_copy> : Convolve8Bit<true> {};

/* High-bit-depth convolutions, inter blends, compound masks, warps: compared
 * like the 8-bit convolutions, on 16-bit samples. */
template <bool kCompound> struct ConvolveHighbd {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, const uint16_t *src, int32_t src_stride, uint16_t *dst,
                    int32_t dst_stride, int32_t w, int32_t h, const InterpFilterParams *fx,
                    const InterpFilterParams *fy, int32_t px, int32_t py, const ConvolveParams *cp, int32_t bd) {
        const size_t cw = (size_t)(w > 0 ? w : 0), ch = (size_t)(h > 0 ? h : 0);
        // The same choice as for 8-bit samples. The compound buffer has 16-bit elements at either
        // depth, so this branch differs from the 8-bit one just in the extra bd argument.
        if (kCompound && !cp->do_average) {
            compare_block(name, cp->compound_buffer, (size_t)cp->compound_stride, cw, ch,
                          [&](bool scalar, uint16_t *out) {
                              // A copy per call, so that the scalar kernel's redirected pointer
                              // does not reach the variant or the caller's parameters.
                              ConvolveParams p  = *cp;
                              p.compound_buffer = out;
                              (scalar ? c : simd)(src, src_stride, dst, dst_stride, w, h, fx, fy, px, py, &p, bd);
                          });
            return;
        }
        // dst_stride counts 16-bit samples, matching the uint16_t scratch, and memcmp covers w * 2
        // bytes of each row.
        compare_block(name, dst, (size_t)dst_stride, cw, ch, [&](bool scalar, uint16_t *out) {
            (scalar ? c : simd)(src, src_stride, out, dst_stride, w, h, fx, fy, px, py, cp, bd);
        });
    }
};
// As with 8-bit samples, false marks the kernels that write pixels directly, and the jnt group
// below uses true.
template <> struct Outputs<&ryx_av1_highbd_convolve_2d_sr> : ConvolveHighbd<false> {};
template <> struct Outputs<&ryx_av1_highbd_convolve_x_sr> : ConvolveHighbd<false> {};
template <> struct Outputs<&ryx_av1_highbd_convolve_y_sr> : ConvolveHighbd<false> {};
template <> struct Outputs<&ryx_av1_highbd_convolve_2d_copy_sr> : ConvolveHighbd<false> {};
template <> struct Outputs<&ryx_av1_highbd_jnt_convolve_2d> : ConvolveHighbd<true> {};
template <> struct Outputs<&ryx_av1_highbd_jnt_convolve_x> : ConvolveHighbd<true> {};
template <> struct Outputs<&ryx_av1_highbd_jnt_convolve_y> : ConvolveHighbd<true> {};
template <> struct Outputs<&ryx_av1_highbd_jnt_convolve_2d_copy> : ConvolveHighbd<true> {};

/* Block warps: the compound store is compared in the buffer (through a copy
 * of the parameters), every other mode in the prediction. */
struct WarpBlock {
    static constexpr bool kChecked = true;
    /* `call(params, pred)` runs one kernel on the given outputs. */
    template <class S, class Call>
    static void run(const char *name, S *pred, int32_t p_stride, int32_t w, int32_t h, const ConvolveParams *cp,
                    Call call) {
        const size_t cw = (size_t)(w > 0 ? w : 0), ch = (size_t)(h > 0 ? h : 0);
        // Both fields decide: compound_output set with do_average clear means that the result is
        // stored in the compound buffer. If compound_output is clear, or do_average is set, the
        // result goes to pred and the comparison after this branch applies.
        if (cp->compound_output && !cp->do_average) {
            compare_block(name, cp->compound_buffer, (size_t)cp->compound_stride, cw, ch,
                          [&](bool scalar, uint16_t *out) {
                              ConvolveParams p  = *cp;
                              p.compound_buffer = out;
                              // Both kernels receive the caller's pred here, since the output of
                              // this mode is reached through p.compound_buffer instead.
                              call(scalar, &p, pred);
                          });
            return;
        }
        compare_block(name, pred, (size_t)p_stride, cw, ch, [&](bool scalar, S *out) {
            // The kernels take a non-const ConvolveParams, so each call gets a fresh copy. Nothing
            // the scalar kernel may store in it can influence the variant, and the caller's *cp
            // stays as it was.
            ConvolveParams p = *cp;
            call(scalar, &p, out);
        });
    }
};
template <> struct Outputs<&ryx_av1_warp_affine> {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, const int32_t *mat, const uint8_t *ref, int32_t width,
                    int32_t height, int32_t stride, uint8_t *pred, int32_t p_col, int32_t p_row, int32_t p_width,
                    int32_t p_height, int32_t p_stride, int32_t ss_x, int32_t ss_y, ConvolveParams *cp,
                    int16_t alpha, int16_t beta, int16_t gamma, int16_t delta) {
        // The lambda fixes all arguments except the parameters and the prediction. That lets warps
        // with different signatures share the choice of output made in WarpBlock::run. The block
        // size is p_width x p_height; width and height describe the reference.
        WarpBlock::run(name, pred, p_stride, p_width, p_height, cp,
                       [&](bool scalar, ConvolveParams *p, uint8_t *out) {
                           (scalar ? c : simd)(mat, ref, width, height, stride, out, p_col, p_row, p_width,
                                               p_height, p_stride, ss_x, ss_y, p, alpha, beta, gamma, delta);
                       });
    }
};
template <> struct Outputs<&ryx_av1_highbd_warp_affine> {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, const int32_t *mat, const uint8_t *ref8b, const uint8_t *ref2b,
                    int32_t width, int32_t height, int32_t stride8b, int32_t stride2b, uint16_t *pred,
                    int32_t p_col, int32_t p_row, int32_t p_width, int32_t p_height, int32_t p_stride, int32_t ss_x,
                    int32_t ss_y, int32_t bd, ConvolveParams *cp, int16_t alpha, int16_t beta, int16_t gamma,
                    int16_t delta) {
        // S is deduced as uint16_t from pred. The reference arrives as two const planes, ref8b and
        // ref2b, each with its own stride, and both kernels read the same ones.
        WarpBlock::run(name, pred, p_stride, p_width, p_height, cp,
                       [&](bool scalar, ConvolveParams *p, uint16_t *out) {
                           (scalar ? c : simd)(mat, ref8b, ref2b, width, height, stride8b, stride2b, out, p_col,
                                               p_row, p_width, p_height, p_stride, ss_x, ss_y, bd, p, alpha, beta,
                                               gamma, delta);
                       });
    }
};

/* Motion-search SADs: the block SADs and free-size SADs return their whole
 * output; the four-reference forms write four sums. */
struct FourSads {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, const uint8_t *src, int32_t src_stride,
                    const uint8_t *const ref_array[4], int32_t ref_stride, uint32_t sad_array[4]) {
        // The four sums form one row, in the order of ref_array, so sums that are right but stored
        // for the wrong reference are reported.
        compare_block(name, sad_array, 4, 4, 1, [&](bool scalar, uint32_t *out) {
            (scalar ? c : simd)(src, src_stride, ref_array, ref_stride, out);
        });
    }
};
// Two checks per block size: for w = 16 and h = 8 they belong to ryx_aom_sad16x8 and
// ryx_aom_sad16x8x4d. The single form returns its sum, the x4d form stores four.
#define RYX_CHECK_SAD_OUTPUTS(w, h)                                        \
    template <> struct Outputs<&ryx_aom_sad##w##x##h> : Result {};        \
    template <> struct Outputs<&ryx_aom_sad##w##x##h##x4d> : FourSads {};
// The same size list also drives the variance and OBMC checks further down, so a new entry needs
// kernel pointers for each of those families.
RYX_DSP_BLOCK_SIZES(RYX_CHECK_SAD_OUTPUTS)
#undef RYX_CHECK_SAD_OUTPUTS
template <> struct Outputs<&ryx_nxm_sad_kernel> : Result {};
template <> struct Outputs<&sad_16b_kernel> : Result {};
/* The window search: best SAD and its position, from the same incoming position. */
template <> struct Outputs<&ryx_sad_loop_kernel> {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, const uint8_t *src, uint32_t src_stride, const uint8_t *ref,
                    uint32_t ref_stride, uint32_t block_height, uint32_t block_width, uint64_t *best_sad,
                    int16_t *x_search_center, int16_t *y_search_center, uint32_t src_stride_raw,
                    uint8_t skip_search_line, int16_t search_area_width, int16_t search_area_height) {
        uint64_t sad = 0;
        // The position is read into locals before the variant runs. If the kernels find nothing to
        // update and leave the position alone, the locals still match the caller's values.
        int16_t  x = *x_search_center, y = *y_search_center;
        c(src, src_stride, ref, ref_stride, block_height, block_width, &sad, &x, &y, src_stride_raw, skip_search_line,
          search_area_width, search_area_height);
        simd(src, src_stride, ref, ref_stride, block_height, block_width, best_sad, x_search_center, y_search_center,
             src_stride_raw, skip_search_line, search_area_width, search_area_height);
        // The position is part of the result, so ties must be broken alike. If two candidates have
        // a SAD of 100 and the scalar kernel keeps the first while the variant keeps the second,
        // the sums agree but the positions do not.
        if (sad != *best_sad || x != *x_search_center || y != *y_search_center)
            report_mismatch(name);
    }
};

/* The predictive search: best cost and position, from the same incoming ones. */
template <> struct Outputs<&ryx_pme_sad_loop_kernel> {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, const ryx_mv_cost_param *cost_params, const uint8_t *src,
                    uint32_t src_stride, const uint8_t *ref, uint32_t ref_stride, uint32_t block_height,
                    uint32_t block_width, uint32_t *best_cost, int16_t *best_x, int16_t *best_y, int32_t start_x,
                    int32_t start_y, int32_t area_w, int32_t area_h, int32_t step, int32_t base_x, int32_t base_y) {
        // Unlike the window search, this one also starts from an earlier cost. If *best_cost comes
        // in as 500 and no candidate beats it, both kernels are expected to leave 500 and the old
        // position, so the locals must be filled before the variant can overwrite them.
        uint32_t cost = *best_cost;
        int16_t  x = *best_x, y = *best_y;
        c(cost_params, src, src_stride, ref, ref_stride, block_height, block_width, &cost, &x, &y, start_x, start_y,
          area_w, area_h, step, base_x, base_y);
        simd(cost_params, src, src_stride, ref, ref_stride, block_height, block_width, best_cost, best_x, best_y,
             start_x, start_y, area_w, area_h, step, base_x, base_y);
        // Compared after both calls; a variant that finds the right cost at another candidate is
        // reported through best_x or best_y.
        if (cost != *best_cost || x != *best_x || y != *best_y)
            report_mismatch(name);
    }
};

/* Block means: the 8x8 mean is the result; the four-block statistics write
 * four means and four means of squares. */
template <> struct Outputs<&ryx_compute_mean_8x8> : Result {};
template <> struct Outputs<&ryx_compute_interm_var_four8x8> {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, const uint8_t *block, uint16_t stride, uint64_t *mean,
                    uint64_t *mean_sq) {
        uint64_t m[4], q[4];
        c(block, stride, m, q);
        simd(block, stride, mean, mean_sq);
        // sizeof is taken of the local arrays, 4 * 8 = 32 bytes each. Taken of `mean` or `mean_sq`
        // it would give the size of a pointer.
        if (memcmp(m, mean, sizeof(m)) || memcmp(q, mean_sq, sizeof(q)))
            report_mismatch(name);
    }
};

/* Extended motion-search SADs: the running bests are read and rewritten, so
 * the scalar kernel runs on copies of them, the variant on the real ones. */
struct Arrays {
    // One tracked array: `real` is the caller's memory, borrowed and not freed here, and `copy` is
    // what it held when add was called.
    struct One {
        uint32_t             *real;
        size_t                n;
        std::vector<uint32_t> copy;
    };
    std::vector<One> a;
    // Takes a snapshot of n entries and returns the copy for the scalar kernel to work on. It has
    // to be called before the variant runs, or the copy would already contain the variant's
    // updates. The n entries must be readable even for an array the kernel just writes.
    uint32_t        *add(uint32_t *p, size_t n) {
        a.push_back({p, n, std::vector<uint32_t>(p, p + n)});
        // The pointer refers to the copy's own heap storage, which stays in place for as long as
        // the entry exists.
        return a.back().copy.data();
    }
    // To be called after both kernels have run. Arrays are checked in the order in which they were
    // added, and the length is converted from elements to bytes.
    void compare(const char *name) const {
        for (const One &o : a)
            if (memcmp(o.real, o.copy.data(), o.n * sizeof(uint32_t)))
                report_mismatch(name);
    }
};
template <> struct Outputs<&ryx_ext_sad_calculation_8x8_16x16> {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, const uint8_t *src, uint32_t src_stride, const uint8_t *ref,
                    uint32_t ref_stride, uint32_t *best_sad_8x8, uint32_t *best_sad_16x16, uint32_t *best_mv_8x8,
                    uint32_t *best_mv_16x16, uint32_t mv, uint32_t *sad_16x16, uint32_t *sad_8x8, uint8_t subsample) {
        Arrays x;
        // One reservation for the six arrays that follow, so the list does not have to grow while
        // they are added.
        x.a.reserve(6);
        // A 16x16 block contains four 8x8 blocks, so the 8x8 arrays have four entries and the
        // 16x16 ones a single entry. The SAD outputs are tracked together with the running bests
        // and vectors.
        uint32_t *b8 = x.add(best_sad_8x8, 4), *b16 = x.add(best_sad_16x16, 1), *m8 = x.add(best_mv_8x8, 4),
                 *m16 = x.add(best_mv_16x16, 1), *s16 = x.add(sad_16x16, 1), *s8 = x.add(sad_8x8, 4);
        // The scalar call gets the copies in the order of the kernel's parameters, with sad_16x16
        // before sad_8x8. All these pointers have one type, so a swapped pair would compile and
        // lead to false reports.
        c(src, src_stride, ref, ref_stride, b8, b16, m8, m16, mv, s16, s8, subsample);
        simd(src, src_stride, ref, ref_stride, best_sad_8x8, best_sad_16x16, best_mv_8x8, best_mv_16x16, mv, sad_16x16,
             sad_8x8, subsample);
        x.compare(name);
    }
};
template <> struct Outputs<&ryx_ext_sad_calculation_32x32_64x64> {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, const uint32_t *sad_16x16, uint32_t *best_sad_32x32,
                    uint32_t *best_sad_64x64, uint32_t *best_mv_32x32, uint32_t *best_mv_64x64, uint32_t mv,
                    uint32_t *sad_32x32) {
        Arrays x;
        x.a.reserve(5);
        // Four 32x32 blocks make up one 64x64 block, hence four entries against one. sad_16x16 is
        // a const input that both kernels read directly.
        uint32_t *b32 = x.add(best_sad_32x32, 4), *b64 = x.add(best_sad_64x64, 1), *m32 = x.add(best_mv_32x32, 4),
                 *m64 = x.add(best_mv_64x64, 1), *s32 = x.add(sad_32x32, 4);
        c(sad_16x16, b32, b64, m32, m64, mv, s32);
        simd(sad_16x16, best_sad_32x32, best_sad_64x64, best_mv_32x32, best_mv_64x64, mv, sad_32x32);
        x.compare(name);
    }
};
template <> struct Outputs<&ryx_ext_all_sad_calculation_8x8_16x16> {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, const uint8_t *src, uint32_t src_stride, const uint8_t *ref,
                    uint32_t ref_stride, uint32_t mv, uint32_t *best_sad_8x8, uint32_t *best_sad_16x16,
                    uint32_t *best_mv_8x8, uint32_t *best_mv_16x16, uint32_t eight_sad_16x16[16][8],
                    uint32_t eight_sad_8x8[64][8], uint8_t subsample) {
        Arrays x;
        x.a.reserve(5);
        // The counts are those of a 64x64 area: 64 blocks of 8x8 and 16 of 16x16. Each 16x16 block
        // has eight SADs, so that table is copied as 16 * 8 = 128 consecutive values.
        uint32_t *b8 = x.add(best_sad_8x8, 64), *b16 = x.add(best_sad_16x16, 16), *m8 = x.add(best_mv_8x8, 64),
                 *m16 = x.add(best_mv_16x16, 16), *e16 = x.add(&eight_sad_16x16[0][0], 16 * 8);
        // The copy is flat, so the cast restores its rows of eight: element [i][j] is entry i * 8
        // + j, for example [2][3] is entry 19. eight_sad_8x8 goes to both kernels as the caller's
        // array and is not among the compared ones.
        c(src, src_stride, ref, ref_stride, mv, b8, b16, m8, m16, reinterpret_cast<uint32_t(*)[8]>(e16), eight_sad_8x8,
          subsample);
        simd(src, src_stride, ref, ref_stride, mv, best_sad_8x8, best_sad_16x16, best_mv_8x8, best_mv_16x16,
             eight_sad_16x16, eight_sad_8x8, subsample);
        x.compare(name);
    }
};
template <> struct Outputs<&ryx_ext_eight_sad_calculation_32x32_64x64> {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, uint32_t eight_sad_16x16[16][8], uint32_t *best_sad_32x32,
                    uint32_t *best_sad_64x64, uint32_t *best_mv_32x32, uint32_t *best_mv_64x64, uint32_t mv,
                    uint32_t eight_sad_32x32[4][8]) {
        Arrays x;
        x.a.reserve(5);
        // Sizes again follow the 64x64 area, with eight SADs for each of the four 32x32 blocks, so
        // 32 values are copied. eight_sad_16x16 is input here and is neither copied nor compared.
        uint32_t *b32 = x.add(best_sad_32x32, 4), *b64 = x.add(best_sad_64x64, 1), *m32 = x.add(best_mv_32x32, 4),
                 *m64 = x.add(best_mv_64x64, 1), *e32 = x.add(&eight_sad_32x32[0][0], 4 * 8);
        c(eight_sad_16x16, b32, b64, m32, m64, mv, reinterpret_cast<uint32_t(*)[8]>(e32));
        simd(eight_sad_16x16, best_sad_32x32, best_sad_64x64, best_mv_32x32, best_mv_64x64, mv, eight_sad_32x32);
        x.compare(name);
    }
};

/* The 2-D downsampler: the output rows its step gives, as many samples as it
 * takes from each row. */
template <> struct Outputs<&downsample_2d> {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, const uint8_t *input, uint32_t input_stride, uint32_t width,
                    uint32_t height, uint8_t *decim, uint32_t decim_stride, uint32_t step) {
        // Offset of the first sample taken in a row and of the first row used; the following ones
        // are `step` apart.
        const uint32_t half = step >> 1;
        // Counts the positions half, half + step, ... below width, rounding up. Width 64 with step
        // 4 gives (64 - 2 + 3) / 4 = 16. The tests in front keep a step of 0 from dividing and a
        // width of at most half from wrapping below zero; both give 0.
        const size_t   cols = step && width > half ? (width - half + step - 1) / step : 0;
        const size_t   rows = step && height > half ? (height - half + step - 1) / step : 0;
        // With no rows or columns the variant runs alone. Otherwise the bytes between cols and
        // decim_stride are not compared.
        compare_block(name, decim, decim_stride, cols, rows, [&](bool scalar, uint8_t *out) {
            (scalar ? c : simd)(input, input_stride, width, height, out, decim_stride, step);
        });
    }
};

/* Block variances: the returned variance and the stored sum of squares. */
struct VarianceOutputs {
    static constexpr bool kChecked = true;
    template <class P>
    static uint32_t run(P c, P simd, const char *name, const uint8_t *src, int32_t src_stride, const uint8_t *ref,
                        int32_t ref_stride, uint32_t *sse) {
        // The scalar kernel's sum of squares goes to a local that it is expected to fill. It is
        // declared without a value because it is an output only.
        uint32_t sse_c;
        const uint32_t want = c(src, src_stride, ref, ref_stride, &sse_c);
        const uint32_t got  = simd(src, src_stride, ref, ref_stride, sse);
        // Both numbers are checked, since the stored sum of squares is an output that callers can
        // use apart from the variance.
        if (got != want || *sse != sse_c)
            report_mismatch(name);
        return got;
    }
};
// For w = 16 and h = 8 this covers ryx_aom_variance16x8. The block size is part of the kernel's
// name, so it does not appear among the arguments.
#define RYX_CHECK_VARIANCE(w, h) \
    template <> struct Outputs<&ryx_aom_variance##w##x##h> : VarianceOutputs {};
RYX_DSP_BLOCK_SIZES(RYX_CHECK_VARIANCE)
#undef RYX_CHECK_VARIANCE
template <> struct Outputs<&ryx_aom_mse16x16> : VarianceOutputs {};
struct SubpelVarianceOutputs {
    static constexpr bool kChecked = true;
    template <class P>
    static uint32_t run(P c, P simd, const char *name, const uint8_t *src, int32_t src_stride, int32_t xoffset,
                        int32_t yoffset, const uint8_t *ref, int32_t ref_stride, uint32_t *sse) {
        // Local target for the scalar kernel, so that *sse is written by the variant alone. The
        // two offsets sit between the source stride and the reference and must be passed on as x,
        // then y.
        uint32_t sse_c;
        const uint32_t want = c(src, src_stride, xoffset, yoffset, ref, ref_stride, &sse_c);
        const uint32_t got  = simd(src, src_stride, xoffset, yoffset, ref, ref_stride, sse);
        if (got != want || *sse != sse_c)
            report_mismatch(name);
        return got;
    }
};
// Kept apart from the plain variance macro because these kernels take the two offsets and
// therefore need another `run`.
#define RYX_CHECK_SUBPEL_VARIANCE(w, h) \
    template <> struct Outputs<&ryx_aom_sub_pixel_variance##w##x##h> : SubpelVarianceOutputs {};
RYX_DSP_BLOCK_SIZES(RYX_CHECK_SUBPEL_VARIANCE)
#undef RYX_CHECK_SUBPEL_VARIANCE
#define RYX_CHECK_HIGHBD_VARIANCE(w, h) \
    template <> struct Outputs<&ryx_aom_highbd_10_variance##w##x##h> : VarianceOutputs {};
RYX_DSP_BLOCK_SIZES(RYX_CHECK_HIGHBD_VARIANCE)
#undef RYX_CHECK_HIGHBD_VARIANCE
template <> struct Outputs<&ryx_aom_highbd_8_mse16x16> {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, const uint8_t *src, int32_t src_stride, const uint8_t *ref,
                    int32_t ref_stride, uint32_t *sse) {
        // This kernel returns nothing, so the stored sum of squared errors is its whole output and
        // `run` is void as well.
        uint32_t sse_c;
        c(src, src_stride, ref, ref_stride, &sse_c);
        simd(src, src_stride, ref, ref_stride, sse);
        if (*sse != sse_c)
            report_mismatch(name);
    }
};
/* OBMC variances: the returned variance and the stored sum of squares. */
struct ObmcVarianceOutputs {
    static constexpr bool kChecked = true;
    template <class P>
    static uint32_t run(P c, P simd, const char *name, const uint8_t *pre, int32_t pre_stride, const int32_t *wsrc,
                        const int32_t *mask, uint32_t *sse) {
        // The weighted source and the mask are const here, so both kernels can read the caller's
        // arrays and the sum of squares is the one output that needs a separate place.
        uint32_t sse_c;
        const uint32_t want = c(pre, pre_stride, wsrc, mask, &sse_c);
        const uint32_t got  = simd(pre, pre_stride, wsrc, mask, sse);
        if (got != want || *sse != sse_c)
            report_mismatch(name);
        return got;
    }
};
struct ObmcSubpelVarianceOutputs {
    static constexpr bool kChecked = true;
    template <class P>
    static uint32_t run(P c, P simd, const char *name, const uint8_t *pre, int32_t pre_stride, int32_t xoffset,
                        int32_t yoffset, const int32_t *wsrc, const int32_t *mask, uint32_t *sse) {
        // Same scheme as for the plain OBMC variance, with the x and y offsets placed before the
        // weighted source.
        uint32_t sse_c;
        const uint32_t want = c(pre, pre_stride, xoffset, yoffset, wsrc, mask, &sse_c);
        const uint32_t got  = simd(pre, pre_stride, xoffset, yoffset, wsrc, mask, sse);
        if (got != want || *sse != sse_c)
            report_mismatch(name);
        return got;
    }
};
// Gives each block size two checks, one for the plain and one for the sub-pixel kernel, whose
// signatures differ by the two offsets.
#define RYX_CHECK_OBMC_VARIANCE(w, h)                                                                 \
    template <> struct Outputs<&ryx_aom_obmc_variance##w##x##h> : ObmcVarianceOutputs {};           \
    template <> struct Outputs<&ryx_aom_obmc_sub_pixel_variance##w##x##h> : ObmcSubpelVarianceOutputs {};
RYX_DSP_BLOCK_SIZES(RYX_CHECK_OBMC_VARIANCE)
#undef RYX_CHECK_OBMC_VARIANCE
/* OBMC target weighting: the weighted source and mask written in place (the
 * left neighbour's blend reads them), up to the last element the call
 * writes; the scalar kernel runs on copies. */
template <bool kAbove> struct ObmcTargetOutputs {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, int32_t hbd, MacroBlockD *xd, int32_t rel_pos, int32_t size,
                    const MbModeInfo *nb_mi, void *fun_ctx) {
        // The kernel's signature passes its context as void *. The cast relies on the caller
        // handing over an ObmcTargetContext.
        const ObmcTargetContext *t = static_cast<const ObmcTargetContext *>(fun_ctx);
        // Without overlap or size there is nothing to compare, and the length below would be
        // computed from zero or negative numbers. The variant still runs, as it would without the
        // check.
        if (t->overlap <= 0 || size <= 0) {
            simd(hbd, xd, rel_pos, size, nb_mi, fun_ctx);
            return;
        }
        // Length up to the last element written, with rel_pos and size in units of four samples.
        // For bw 16, overlap 4, rel_pos 2 and size 2, the above case is 4 rows of which the last
        // ends at column 16: 3 * 16 + 16 = 64. The left case is 16 rows of which the last ends at
        // column 4: 15 * 16 + 4 = 244.
        const size_t n = kAbove ? (size_t)(t->overlap - 1) * t->bw + (size_t)(rel_pos + size) * 4
                                : ((size_t)(rel_pos + size) * 4 - 1) * t->bw + (size_t)t->overlap;
        // Both arrays are copied from their start, not from rel_pos, so offsets inside the copies
        // are the same as in the originals. This must happen before the variant updates them in
        // place.
        std::vector<int32_t> wsrc(t->wsrc, t->wsrc + n), mask(t->mask, t->mask + n);
        // The context copy keeps the overlap, bw and the other fields and changes just the two
        // output pointers, so the scalar kernel works on the copies without knowing it.
        ObmcTargetContext    ref = *t;
        ref.wsrc                 = wsrc.data();
        ref.mask                 = mask.data();
        c(hbd, xd, rel_pos, size, nb_mi, &ref);
        simd(hbd, xd, rel_pos, size, nb_mi, fun_ctx);
        // Covers elements in front of rel_pos and between rows as well. A write outside the
        // intended part is therefore caught as long as it lies within the first n elements.
        if (memcmp(t->wsrc, wsrc.data(), n * sizeof(int32_t)) || memcmp(t->mask, mask.data(), n * sizeof(int32_t)))
            report_mismatch(name);
    }
};
template <> struct Outputs<&ryx_av1_calc_target_weighted_pred_above> : ObmcTargetOutputs<true> {};
template <> struct Outputs<&ryx_av1_calc_target_weighted_pred_left> : ObmcTargetOutputs<false> {};
/* The upsampled prediction: its width x height block at stride width. */
template <> struct Outputs<&ryx_aom_upsampled_pred> {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, struct MacroBlockD *xd, const struct AV1Common *cm, int32_t mi_row,
                    int32_t mi_col, const Mv *mv, uint8_t *comp_pred, int32_t width, int32_t height,
                    int32_t subpel_x_q3, int32_t subpel_y_q3, const uint8_t *ref, int32_t ref_stride,
                    int32_t subpel_search) {
        // The kernel has no stride parameter for its output: rows are packed, so width is also the
        // stride and an 8x4 block is 32 consecutive bytes.
        compare_block(name, comp_pred, (size_t)(width > 0 ? width : 0), (size_t)(width > 0 ? width : 0),
                      (size_t)(height > 0 ? height : 0), [&](bool scalar, uint8_t *out) {
                          (scalar ? c : simd)(xd, cm, mi_row, mi_col, mv, out, width, height, subpel_x_q3,
                                              subpel_y_q3, ref, ref_stride, subpel_search);
                      });
    }
};
template <> struct Outputs<&variance_highbd> {
    static constexpr bool kChecked = true;
    template <class P>
    static uint32_t run(P c, P simd, const char *name, const uint16_t *a, int32_t a_stride, const uint16_t *b,
                        int32_t b_stride, int32_t w, int32_t h, uint32_t *sse) {
        uint32_t sse_c;
        // Here the block size comes as arguments, so one slot covers different sizes. Both kernels
        // get the same w and h, and the scalar sum of squares goes to the local.
        const uint32_t want = c(a, a_stride, b, b_stride, w, h, &sse_c);
        const uint32_t got  = simd(a, a_stride, b, b_stride, w, h, sse);
        if (got != want || *sse != sse_c)
            report_mismatch(name);
        return got;
    }
};

/* 16-bit-sample inverse transforms: each size writes its W x H block of
 * 16-bit samples (the scalar kernel reads the same prediction first). */
#define RYX_CHECK_INV_HBD_SQUARE(s, t)                                                                            \
    template <> struct Outputs<&ryx_av1_inv_txfm2d_add_##s> {                                                   \
        static constexpr bool kChecked = true;                                                                  \
        template <class P>                                                                                      \
        static void run(P c, P simd, const char *name, const int32_t *in, uint16_t *r, int32_t sr, uint16_t *w, \
                        int32_t sw, TxfmType type, int32_t bd) {                                                \
            compare_block(name, w, (size_t)(sw > 0 ? sw : 0), (size_t)Tx_Width[t], (size_t)Tx_Height[t],        \
                          [&](bool scalar, uint16_t *out) { (scalar ? c : simd)(in, r, sr, out, sw, type, bd); }); \
        }                                                                                                       \
    };
// For kernels whose signature also carries the transform size and the end of block before bd. The
// compared area comes from t, not from the `size` argument, so the two are expected to agree.
#define RYX_CHECK_INV_HBD_LONG(s, t)                                                                              \
    template <> struct Outputs<&ryx_av1_inv_txfm2d_add_##s> {                                                   \
        static constexpr bool kChecked = true;                                                                  \
        template <class P>                                                                                      \
        static void run(P c, P simd, const char *name, const int32_t *in, uint16_t *r, int32_t sr, uint16_t *w, \
                        int32_t sw, TxfmType type, TxSize size, int32_t eob, int32_t bd) {                      \
            compare_block(name, w, (size_t)(sw > 0 ? sw : 0), (size_t)Tx_Width[t], (size_t)Tx_Height[t],        \
                          [&](bool scalar, uint16_t *out) {                                                     \
                              (scalar ? c : simd)(in, r, sr, out, sw, type, size, eob, bd);                     \
                          });                                                                                   \
        }                                                                                                       \
    };
// For kernels that take the transform size but no end of block. A size must be put in the list
// whose macro matches its signature, or the call in the lambda does not compile.
#define RYX_CHECK_INV_HBD_SHORT(s, t)                                                                             \
    template <> struct Outputs<&ryx_av1_inv_txfm2d_add_##s> {                                                   \
        static constexpr bool kChecked = true;                                                                  \
        template <class P>                                                                                      \
        static void run(P c, P simd, const char *name, const int32_t *in, uint16_t *r, int32_t sr, uint16_t *w, \
                        int32_t sw, TxfmType type, TxSize size, int32_t bd) {                                   \
            compare_block(name, w, (size_t)(sw > 0 ? sw : 0), (size_t)Tx_Width[t], (size_t)Tx_Height[t],        \
                          [&](bool scalar, uint16_t *out) { (scalar ? c : simd)(in, r, sr, out, sw, type, size, bd); }); \
        }                                                                                                       \
    };
// A kernel may have one specialisation only, so a size that appeared in two of these lists would
// be a redefinition error. The 4x4 transform is named by itself and must stay out of the square
// list below.
RYX_CHECK_INV_HBD_SQUARE(4x4, TX_4X4)
RYX_INV_TXFM_SHORT_SIZES(RYX_CHECK_INV_HBD_SHORT)
#undef RYX_CHECK_INV_HBD_SHORT
RYX_INV_TXFM_HBD_VECTOR_SQUARE_SIZES(RYX_CHECK_INV_HBD_SQUARE)
RYX_INV_TXFM_LONG_SIZES(RYX_CHECK_INV_HBD_LONG)
#undef RYX_CHECK_INV_HBD_SQUARE
#undef RYX_CHECK_INV_HBD_LONG

/* Loop restoration: the Wiener convolutions' blocks, the statistics' M and H,
 * the projection errors' results. */
template <> struct Outputs<&ryx_av1_wiener_convolve_add_src> {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, const uint8_t *src, ptrdiff_t src_stride, uint8_t *dst,
                    ptrdiff_t dst_stride, const int16_t *fx, const int16_t *fy, int32_t w, int32_t h,
                    const ConvolveParams *cp) {
        // dst_stride, w and h are signed and are clamped at 0 before the conversion. The filters
        // and the parameters are const and shared by both calls.
        compare_block(name, dst, (size_t)(dst_stride > 0 ? dst_stride : 0), (size_t)(w > 0 ? w : 0),
                      (size_t)(h > 0 ? h : 0), [&](bool scalar, uint8_t *out) {
                          (scalar ? c : simd)(src, src_stride, out, dst_stride, fx, fy, w, h, cp);
                      });
    }
};
template <> struct Outputs<&ryx_av1_highbd_wiener_convolve_add_src> {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, const uint8_t *src8, ptrdiff_t src_stride, uint8_t *dst8,
                    ptrdiff_t dst_stride, const int16_t *fx, const int16_t *fy, int32_t w, int32_t h,
                    const ConvolveParams *cp, int32_t bd) {
        // High-bit-depth buffers travel as uint8_t pointers that hold half the real address.
        // Doubling restores it: 0x1000 stands for 16-bit samples at 0x2000. The result is used for
        // the comparison; the raw dst8 must not be dereferenced.
        uint16_t *dst = reinterpret_cast<uint16_t *>(reinterpret_cast<uintptr_t>(dst8) << 1);
        compare_block(name, dst, (size_t)(dst_stride > 0 ? dst_stride : 0), (size_t)(w > 0 ? w : 0),
                      (size_t)(h > 0 ? h : 0), [&](bool scalar, uint16_t *out) {
                          // Turns the scratch or real address back into the halved form the kernel
                          // expects. A uint16_t address is even, so the shift loses nothing and
                          // the kernel's doubling returns to the same place.
                          uint8_t *out8 = reinterpret_cast<uint8_t *>(reinterpret_cast<uintptr_t>(out) >> 1);
                          (scalar ? c : simd)(src8, src_stride, out8, dst_stride, fx, fy, w, h, cp, bd);
                      });
    }
};
/* M (win^2 entries) and H (win^4) of one call. */
struct RestorationStats {
    static constexpr bool kChecked = true;
    // Bd is empty for the 8-bit kernel and holds the trailing bit-depth argument for the other
    // one, so both signatures share this function.
    template <class P, class... Bd>
    static void run(P c, P simd, const char *name, int32_t win, const uint8_t *dgd, const uint8_t *src,
                    int32_t h_start, int32_t h_end, int32_t v_start, int32_t v_end, int32_t dgd_stride,
                    int32_t src_stride, int64_t *M, int64_t *H, Bd... bd) {
        // Number of entries of M: a window of 7 gives 49, and H then has 49 * 49 = 2401; a window
        // of 5 gives 25 and 625. A window outside 1 to 7 gives 0, which skips the scalar kernel
        // and the comparison.
        const size_t         n = win > 0 && win <= 7 ? (size_t)win * win : 0;
        // At least one element is allocated, so that data() is usable even when n is 0.
        std::vector<int64_t> ref_m(n ? n : 1), ref_h(n ? n * n : 1);
        if (n)
            c(win, dgd, src, h_start, h_end, v_start, v_end, dgd_stride, src_stride, ref_m.data(), ref_h.data(),
              bd...);
        simd(win, dgd, src, h_start, h_end, v_start, v_end, dgd_stride, src_stride, M, H, bd...);
        // Exact comparison of 64-bit integers, over the full square of H. A variant that computes
        // one triangle has to mirror it into the other, unless the scalar kernel leaves the same
        // entries alone.
        if (n && (memcmp(M, ref_m.data(), n * sizeof(*M)) || memcmp(H, ref_h.data(), n * n * sizeof(*H))))
            report_mismatch(name);
    }
};
template <> struct Outputs<&ryx_av1_compute_stats> : RestorationStats {};
template <> struct Outputs<&ryx_av1_compute_stats_highbd> : RestorationStats {};
template <> struct Outputs<&ryx_av1_lowbd_pixel_proj_error> : Result {};
template <> struct Outputs<&ryx_av1_highbd_pixel_proj_error> : Result {};
template <> struct Outputs<&ryx_get_proj_subspace> {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, const uint8_t *src8, int32_t width, int32_t height,
                    int32_t src_stride, const uint8_t *dat8, int32_t dat_stride, int32_t highbd, int32_t *flt0,
                    int32_t flt0_stride, int32_t *flt1, int32_t flt1_stride, int32_t *xq,
                    const SgrParamsType *params) {
        // Holds the scalar kernel's two projection factors. The filter outputs flt0 and flt1 are
        // passed to both kernels as they are, so the scalar call must not alter them.
        int32_t ref[2];
        c(src8, width, height, src_stride, dat8, dat_stride, highbd, flt0, flt0_stride, flt1, flt1_stride, ref, params);
        simd(src8, width, height, src_stride, dat8, dat_stride, highbd, flt0, flt0_stride, flt1, flt1_stride, xq,
             params);
        if (xq[0] != ref[0] || xq[1] != ref[1])
            report_mismatch(name);
    }
};
/* Self-guided filter: the result and the w x h outputs of each pass that
 * the set runs; its application: the restored block. */
template <> struct Outputs<&ryx_av1_selfguided_restoration> {
    static constexpr bool kChecked = true;
    template <class P>
    static int32_t run(P c, P simd, const char *name, const uint8_t *dgd8, int32_t w, int32_t h, int32_t stride,
                       int32_t *flt0, int32_t *flt1, int32_t flt_stride, int32_t set, int32_t bd, int32_t highbd) {
        // The range in which the scalar kernel is run: a unit of at most 64x64, a stride no
        // smaller than the width and a set from 0 to 15. Outside it the variant runs alone and its
        // result is returned unchecked.
        const bool   unit = w > 0 && h > 0 && w <= 64 && h <= 64 && flt_stride >= w && set >= 0 && set < 16;
        // Elements up to the end of the last row: w 48, h 32 and stride 64 give 31 * 64 + 48 =
        // 2032. Outside the checked range one element is enough, since the scalar kernel is not
        // called.
        const size_t n    = unit ? (size_t)(h - 1) * flt_stride + w : 1;
        std::vector<int32_t> ref0(n), ref1(n);
        const int32_t        want = unit ? c(dgd8, w, h, stride, ref0.data(), ref1.data(), flt_stride, set, bd, highbd) : 0;
        const int32_t        got  = simd(dgd8, w, h, stride, flt0, flt1, flt_stride, set, bd, highbd);
        if (!unit)
            return got;
        if (got != want)
            report_mismatch(name);
        // Fetched after the range test, so `set` is a valid index at this point.
        const SgrParamsType par = get_sgr_params(set);
        for (int32_t y = 0; y < h; ++y) {
            const size_t o = (size_t)y * flt_stride;
            // A radius of 0 means that this pass does not run for the set. Its output is then not
            // defined by the call, and comparing it would report leftovers. Rows are compared over
            // w elements, without the gap up to flt_stride.
            if ((par.r[0] > 0 && memcmp(flt0 + o, ref0.data() + o, (size_t)w * sizeof(int32_t))) ||
                (par.r[1] > 0 && memcmp(flt1 + o, ref1.data() + o, (size_t)w * sizeof(int32_t))))
                report_mismatch(name);
        }
        return got;
    }
};
template <> struct Outputs<&ryx_apply_selfguided_restoration> {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, const uint8_t *dat8, int32_t w, int32_t h, int32_t stride,
                    int32_t set, const int32_t *xqd, uint8_t *dst8, int32_t dst_stride, int32_t *work, int32_t bd,
                    int32_t highbd) {
        // The scalar kernel's own work area: the caller's holds the variant's.
        static thread_local std::vector<int32_t> ref_work;
        // Kept between calls so that the memory is not allocated each time, and one per thread so
        // that checkers running in parallel do not share a work area. The resize does nothing once
        // the size has been reached.
        ref_work.resize(2 * (size_t)RESTORATION_WORK_HALF);
        const size_t cw = w > 0 ? (size_t)w : 0, ch = h > 0 ? (size_t)h : 0, cs = dst_stride > 0 ? (size_t)dst_stride : 0;
        // Picks the kernel and the work area together. The variant uses the caller's `work`, the
        // scalar kernel the thread's own.
        auto call = [&](bool scalar, uint8_t *out8) {
            if (scalar)
                c(dat8, w, h, stride, set, xqd, out8, dst_stride, ref_work.data(), bd, highbd);
            else
                simd(dat8, w, h, stride, set, xqd, out8, dst_stride, work, bd, highbd);
        };
        // The sample type is known at run time only, so the two depths need separate calls of
        // compare_block. For 16-bit samples dst8 is a halved address and is doubled first.
        if (highbd)
            compare_block(name, reinterpret_cast<uint16_t *>(reinterpret_cast<uintptr_t>(dst8) << 1), cs, cw, ch,
                          [&](bool scalar, uint16_t *out) {
                              // Halves the address again, because `call` passes on the uint8_t
                              // form that the kernels take at both depths.
                              call(scalar, reinterpret_cast<uint8_t *>(reinterpret_cast<uintptr_t>(out) >> 1));
                          });
        else
            compare_block(name, dst8, cs, cw, ch, call);
    }
};

/* Deep-picture packing, noise estimate, line resizer, cross-correlation. */
/* void(const S *src, stride, D *dst, stride, width, height) */
struct OneSourceBlock {
    static constexpr bool kChecked = true;
    // S and D are deduced separately, so narrowing, widening and same-type kernels can use this
    // struct if they follow the same parameter order.
    template <class P, class S, class D>
    static void run(P c, P simd, const char *name, const S *src, uint32_t src_stride, D *dst, uint32_t dst_stride,
                    uint32_t width, uint32_t height) {
        compare_block(name, dst, dst_stride, width, height,
                      [&](bool scalar, D *out) { (scalar ? c : simd)(src, src_stride, out, dst_stride, width, height); });
    }
};
// These three differ in sample types but not in parameter order, and the checks need no more than
// the destination block.
template <> struct Outputs<&ryx_un_pack8_bit_data> : OneSourceBlock {};
template <> struct Outputs<&ryx_convert_16bit_to_8bit> : OneSourceBlock {};
template <> struct Outputs<&ryx_convert_8bit_to_16bit> : OneSourceBlock {};
template <> struct Outputs<&ryx_compressed_packmsb> {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, const uint8_t *in8, uint32_t in8_stride, const uint8_t *in2b,
                    uint32_t in2b_stride, uint16_t *out16, uint32_t out_stride, uint32_t width, uint32_t height) {
        // Here in2b_stride directly follows in2b, unlike in ryx_pack2d_16_bit_src_mul4, where it
        // comes after the output. The calls are not interchangeable.
        compare_block(name, out16, out_stride, width, height, [&](bool scalar, uint16_t *out) {
            (scalar ? c : simd)(in8, in8_stride, in2b, in2b_stride, out, out_stride, width, height);
        });
    }
};
template <> struct Outputs<&ryx_unpack_and_2bcompress> {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, const uint16_t *in16, uint32_t in16_stride, uint8_t *out8,
                    uint32_t out8_stride, uint8_t *out2b, uint32_t out2b_stride, uint32_t width, uint32_t height) {
        // While the 8-bit plane is compared, both kernels write their 2-bit plane to the caller's
        // out2b, the scalar one first, so the variant's bytes remain there.
        compare_block(name, out8, out8_stride, width, height, [&](bool scalar, uint8_t *out) {
            (scalar ? c : simd)(in16, in16_stride, out, out8_stride, out2b, out2b_stride, width, height);
        });
        // Four 2-bit samples share a byte, so a row of 10 samples takes (10 + 3) / 4 = 3 bytes.
        // The last byte is compared as a whole, so its unused bits must be the same in both
        // kernels. The scalar kernel writes out8 here, which the variant then rewrites.
        compare_block(name, out2b, out2b_stride, (width + 3) / 4, height, [&](bool scalar, uint8_t *out) {
            (scalar ? c : simd)(in16, in16_stride, out8, out8_stride, out, out2b_stride, width, height);
        });
    }
};
template <> struct Outputs<&ryx_c_pack> {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, const uint8_t *in2b, uint32_t in2b_stride, uint8_t *out2b,
                    uint32_t out2b_stride, uint8_t *scratch, uint32_t width, uint32_t height) {
        // Input and output are both 2-bit planes, and the output row is rounded up to whole bytes.
        // `scratch` is used by the two kernels one after the other and is not compared, so neither
        // may depend on what it held before.
        compare_block(name, out2b, out2b_stride, (width + 3) / 4, height, [&](bool scalar, uint8_t *out) {
            (scalar ? c : simd)(in2b, in2b_stride, out, out2b_stride, scratch, width, height);
        });
    }
};
template <> struct Outputs<&ryx_estimate_noise_fp16> : Result {};
template <> struct Outputs<&ryx_estimate_noise_highbd_fp16> : Result {};
template <> struct Outputs<&ryx_av1_down2_symeven> {
    static constexpr bool kChecked = true;
    template <class P> static void run(P c, P simd, const char *name, const uint8_t *in, int32_t length, uint8_t *out) {
        // Half the length, rounded up: 7 and 8 input samples both give 4. A zero or negative
        // length gives 0, and the variant is called alone.
        const size_t n = length > 0 ? (size_t)(length + 1) / 2 : 0;
        compare_block(name, out, n, n, 1, [&](bool scalar, uint8_t *o) { (scalar ? c : simd)(in, length, o); });
    }
};
template <> struct Outputs<&ryx_av1_highbd_down2_symeven> {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, const uint16_t *in, int32_t length, uint16_t *out, int32_t bd) {
        // The same halving for 16-bit samples; n counts samples, and compare_block converts it to
        // bytes through the element type.
        const size_t n = length > 0 ? (size_t)(length + 1) / 2 : 0;
        compare_block(name, out, n, n, 1, [&](bool scalar, uint16_t *o) { (scalar ? c : simd)(in, length, o, bd); });
    }
};
template <> struct Outputs<&ryx_av1_interpolate_core> {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, const uint8_t *in, int32_t in_length, uint8_t *out,
                    int32_t out_length, const ResizeKernel *bank) {
        // The output length is set by the caller and is unrelated to in_length, so this value
        // alone sizes the scratch and the comparison.
        const size_t n = out_length > 0 ? (size_t)out_length : 0;
        compare_block(name, out, n, n, 1,
                      [&](bool scalar, uint8_t *o) { (scalar ? c : simd)(in, in_length, o, out_length, bank); });
    }
};
template <> struct Outputs<&ryx_av1_highbd_interpolate_core> {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, const uint16_t *in, int32_t in_length, uint16_t *out,
                    int32_t out_length, int32_t bd, const ResizeKernel *bank) {
        // As in the 8-bit case; bd stands before the filter bank in this signature.
        const size_t n = out_length > 0 ? (size_t)out_length : 0;
        compare_block(name, out, n, n, 1,
                      [&](bool scalar, uint16_t *o) { (scalar ? c : simd)(in, in_length, o, out_length, bd, bank); });
    }
};
/* Compared bit for bit: a flat window gives not a number at every level. */
template <> struct Outputs<&ryx_av1_compute_cross_correlation> {
    static constexpr bool kChecked = true;
    template <class P, class... A> static double run(P c, P simd, const char *name, A... a) {
        const double got = simd(a...), want = c(a...);
        // Testing with != would report two equal results that are not a number, because such a
        // value is unequal even to itself. The price of comparing bytes is that 0.0 and -0.0 count
        // as different.
        if (memcmp(&got, &want, sizeof(got)))
            report_mismatch(name);
        return got;
    }
};

/* Deblocking edge filters and CDEF. */

/* Edge filters in place: the samples within a filter's reach (p6..q6 across
 * the edge, four positions along it) are filtered in a scratch copy by the
 * scalar kernel, in the picture by the variant, and compared. */
template <bool kVertical> struct EdgeFilterInPlace {
    static constexpr bool kChecked = true;
    template <class S, class Call> static void compare(const char *name, S *s, int32_t pitch, Call call) {
        // Room for 14 positions across the edge by 4 along it, packed without gaps. Its pitch is
        // therefore 14 for a vertical edge and 4 for a horizontal one.
        S area[14 * 4];
        // Addresses a sample by its distance across and along the edge. Across means along a row
        // for a vertical edge and down a column for a horizontal one. With pitch 14, across -7 and
        // along 2 give offset 21 for a vertical edge.
        auto at = [&](S *base, int32_t across, int32_t along, int32_t p) -> S & {
            return kVertical ? base[along * p + across] : base[across * p + along];
        };
        // The edge lies 7 positions into the scratch, so a - 7 runs from -7 (p6) to 6 (q6). For a
        // horizontal edge the base is 28, and the offsets cover 28 - 28 = 0 to 28 + 24 + 3 = 55,
        // exactly the 56 elements. The same range must be readable in the picture, for the short
        // filters too.
        for (int32_t a = 0; a < 14; ++a)
            for (int32_t k = 0; k < 4; ++k) at(area + (kVertical ? 7 : 7 * 4), a - 7, k, kVertical ? 14 : 4) = at(s, a - 7, k, pitch);
        // The scalar kernel gets a pointer to the edge, not to the start of the scratch, because
        // it reads backwards from it.
        call(true, area + (kVertical ? 7 : 7 * 4), kVertical ? 14 : 4);
        call(false, s, pitch);
        // The whole 14 x 4 area is checked whatever the filter's length, so a short filter that
        // changes a sample beyond its reach is reported as well.
        for (int32_t a = 0; a < 14; ++a)
            for (int32_t k = 0; k < 4; ++k)
                if (at(area + (kVertical ? 7 : 7 * 4), a - 7, k, kVertical ? 14 : 4) != at(s, a - 7, k, pitch))
                    report_mismatch(name);
    }
    // Overload for 8-bit samples. The overload after it takes uint16_t samples and a trailing bit
    // depth, and the checker's arguments choose between them.
    template <class P>
    static void run(P c, P simd, const char *name, uint8_t *s, int32_t pitch, const uint8_t *blimit,
                    const uint8_t *limit, const uint8_t *thresh) {
        compare(name, s, pitch, [&](bool scalar, uint8_t *at, int32_t p) { (scalar ? c : simd)(at, p, blimit, limit, thresh); });
    }
    template <class P>
    static void run(P c, P simd, const char *name, uint16_t *s, int32_t pitch, const uint8_t *blimit,
                    const uint8_t *limit, const uint8_t *thresh, int32_t bd) {
        compare(name, s, pitch,
                [&](bool scalar, uint16_t *at, int32_t p) { (scalar ? c : simd)(at, p, blimit, limit, thresh, bd); });
    }
};
// Four checks per filter length: both directions at both depths. The template argument has to
// match the direction in the kernel's name, since it sets how the scratch is laid out.
#define RYX_CHECK_LPF(len)                                                                                    \
    template <> struct Outputs<&ryx_aom_lpf_horizontal_##len> : EdgeFilterInPlace<false> {};                  \
    template <> struct Outputs<&ryx_aom_lpf_vertical_##len> : EdgeFilterInPlace<true> {};                     \
    template <> struct Outputs<&ryx_aom_highbd_lpf_horizontal_##len> : EdgeFilterInPlace<false> {};           \
    template <> struct Outputs<&ryx_aom_highbd_lpf_vertical_##len> : EdgeFilterInPlace<true> {};
RYX_CHECK_LPF(4)
RYX_CHECK_LPF(6)
RYX_CHECK_LPF(8)
RYX_CHECK_LPF(14)
#undef RYX_CHECK_LPF

template <> struct Outputs<&ryx_aom_cdef_find_dir> {
    static constexpr bool kChecked = true;
    template <class P> static int32_t run(P c, P simd, const char *name, const uint16_t *img, int32_t stride, int32_t *var, int32_t coeff_shift) {
        int32_t       want_var = 0;
        const int32_t want     = c(img, stride, &want_var, coeff_shift);
        const int32_t got      = simd(img, stride, var, coeff_shift);
        // Both the direction and the variance must agree. If two directions score the same, the
        // variant has to choose the one the scalar kernel chooses.
        if (got != want || *var != want_var)
            report_mismatch(name);
        return got;
    }
};
template <> struct Outputs<&ryx_aom_cdef_find_dir_dual> {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, const uint16_t *img1, const uint16_t *img2, int32_t stride,
                    int32_t *var1, int32_t *var2, int32_t coeff_shift, uint8_t *out1, uint8_t *out2) {
        // Separate places for the scalar kernel's two variances and two directions. The four
        // caller pointers are dereferenced afterwards and must not be null.
        int32_t v[2] = {0, 0};
        uint8_t d[2] = {0, 0};
        c(img1, img2, stride, &v[0], &v[1], coeff_shift, &d[0], &d[1]);
        simd(img1, img2, stride, var1, var2, coeff_shift, out1, out2);
        if (*var1 != v[0] || *var2 != v[1] || *out1 != d[0] || *out2 != d[1])
            report_mismatch(name);
    }
};
template <> struct Outputs<&ryx_cdef_filter_block> {
    static constexpr bool kChecked = true;
    template <class P>
    static int32_t run(P c, P simd, const char *name, uint8_t *dst8, uint16_t *dst16, int32_t dstride,
                       const uint16_t *in, int32_t pri, int32_t sec, int32_t dir, int32_t pri_damping,
                       int32_t sec_damping, int32_t bsize, int32_t coeff_shift, uint8_t row_step) {
        // Rows 0, step, ... of the block: compared as rows of a block `step` rows apart.
        const size_t w = (bsize == 2 || bsize == 3) ? 8 : 4, h = (bsize == 1 || bsize == 3) ? 8 : 4;
        // Number of filtered rows, rounded up: 8 rows with step 2 give 4 (rows 0, 2, 4 and 6). A
        // step of 0 gives 0 and avoids the division, and the variant then runs alone.
        const size_t n = row_step ? (h + row_step - 1) / row_step : 0;
        int32_t      rows = 0;
        // A generic lambda, since `out` is uint8_t * or uint16_t * depending on the depth. Both
        // casts are compiled for either type, and dst8 being null or not decides at run time which
        // pointer is passed on.
        auto         call = [&](bool scalar, auto *out) {
            uint8_t  *o8  = dst8 ? (uint8_t *)out : nullptr;
            uint16_t *o16 = dst8 ? nullptr : (uint16_t *)out;
            // Each call overwrites `rows`. compare_block calls the variant last, so the value
            // returned in the end is the variant's; the scalar one is not compared with it.
            rows = (scalar ? c : simd)(o8, o16, dstride, in, pri, sec, dir, pri_damping, sec_damping, bsize,
                                       coeff_shift, row_step);
        };
        // The stride given here is dstride * row_step, so skipped rows fall into the gaps and are
        // not compared. The kernels still get the plain dstride, and the scratch is long enough
        // for the last filtered row.
        if (dst8)
            compare_block(name, dst8, (size_t)dstride * row_step, w, n, call);
        else
            compare_block(name, dst16, (size_t)dstride * row_step, w, n, call);
        return rows;
    }
};
template <> struct Outputs<&ryx_aom_copy_rect8_8bit_to_16bit> {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, uint16_t *dst, int32_t dstride, const uint8_t *src,
                    int32_t sstride, int32_t v, int32_t h) {
        // v is the number of rows and h the number of columns, so h is passed as the width and v
        // as the height.
        compare_block(name, dst, (size_t)dstride, (size_t)(h > 0 ? h : 0), (size_t)(v > 0 ? v : 0),
                      [&](bool scalar, uint16_t *out) { (scalar ? c : simd)(out, dstride, src, sstride, v, h); });
    }
};
template <> struct Outputs<&ryx_compute_cdef_dist_16bit> : Result {};
template <> struct Outputs<&ryx_compute_cdef_dist_8bit> : Result {};
template <> struct Outputs<&ryx_search_one_dual> {
    static constexpr bool kChecked = true;
    template <class P>
    static uint64_t run(P c, P simd, const char *name, int32_t *lev0, int32_t *lev1, int32_t nb_strengths,
                        uint64_t **mse[2], int32_t sb_count, int32_t start, int32_t end) {
        // The kernel writes its choice to entry nb_strengths of both level arrays. The old values
        // are saved because the scalar kernel runs on the caller's own arrays.
        const int32_t  l0 = lev0[nb_strengths], l1 = lev1[nb_strengths];
        const uint64_t want = c(lev0, lev1, nb_strengths, mse, sb_count, start, end);
        const int32_t  w0 = lev0[nb_strengths], w1 = lev1[nb_strengths];
        // Puts the entries back, so that the variant starts from the state the scalar kernel saw.
        // The scalar choice is already held in w0 and w1.
        lev0[nb_strengths] = l0;
        lev1[nb_strengths] = l1;
        const uint64_t got = simd(lev0, lev1, nb_strengths, mse, sb_count, start, end);
        // The pair of levels is compared too: different pairs can have the same total error, and
        // the variant must then pick the scalar kernel's pair.
        if (got != want || lev0[nb_strengths] != w0 || lev1[nb_strengths] != w1)
            report_mismatch(name);
        return got;
    }
};

/* 8-bit intra predictors (DC, V, H, smooth, Paeth): the W x H block. */
template <int W, int H> struct IntraPredBlock {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, uint8_t *dst, ptrdiff_t stride, const uint8_t *above,
                    const uint8_t *left) {
        // The block size comes from the template arguments, because these kernels have it in their
        // name and not in their parameters.
        compare_block(name, dst, (size_t)stride, W, H,
                      [&](bool scalar, uint8_t *out) { (scalar ? c : simd)(out, stride, above, left); });
    }
};
// t is part of what the size list passes to its macro; it is accepted here but not needed, since w
// and h already give the block.
#define RYX_CHECK_INTRA_PRED(k, w, h, t) \
    template <> struct Outputs<&ryx_aom_##k##_predictor_##w##x##h> : IntraPredBlock<w, h> {};
// Runs the size list for one predictor kind. k is handed through the list and comes back as the
// macro's first argument.
#define RYX_CHECK_INTRA_PRED_KIND(k) RYX_INTRA_PRED_SIZES(RYX_CHECK_INTRA_PRED, k)
// The outer loop over the kinds: each kind expands the size list once, so the checks cover all
// combinations of the two lists.
RYX_INTRA_PRED_KINDS(RYX_CHECK_INTRA_PRED_KIND)
#undef RYX_CHECK_INTRA_PRED_KIND
#undef RYX_CHECK_INTRA_PRED
/* High-bit-depth DC, V and H with SSE2 variants: the W x H block. */
template <int W, int H> struct IntraHighPredBlock {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, uint16_t *dst, ptrdiff_t stride, const uint16_t *above,
                    const uint16_t *left, int32_t bd) {
        // Works on 16-bit samples with the stride in samples, and hands the bit depth through to
        // both kernels.
        compare_block(name, dst, (size_t)stride, W, H,
                      [&](bool scalar, uint16_t *out) { (scalar ? c : simd)(out, stride, above, left, bd); });
    }
};
#define RYX_CHECK_INTRA_HIGH(k, w, h) \
    template <> struct Outputs<&ryx_aom_highbd_##k##_predictor_##w##x##h> : IntraHighPredBlock<w, h> {};
// The six sizes with a width of 4 or 8 and a height of up to 16 that the kinds below have in
// common. Larger sizes are added by hand per kind.
#define RYX_CHECK_INTRA_HIGH_SIZES(k)                                                                       \
    RYX_CHECK_INTRA_HIGH(k, 4, 4) RYX_CHECK_INTRA_HIGH(k, 4, 8) RYX_CHECK_INTRA_HIGH(k, 4, 16)              \
    RYX_CHECK_INTRA_HIGH(k, 8, 4) RYX_CHECK_INTRA_HIGH(k, 8, 8) RYX_CHECK_INTRA_HIGH(k, 8, 16)
// The combinations named here have to stay distinct from those of the wider list further down,
// which specialises the same template on the same family of pointers. A repeated kind and size
// does not compile.
RYX_CHECK_INTRA_HIGH_SIZES(dc) RYX_CHECK_INTRA_HIGH(dc, 8, 32)
RYX_CHECK_INTRA_HIGH_SIZES(dc_left) RYX_CHECK_INTRA_HIGH(dc_left, 8, 32)
RYX_CHECK_INTRA_HIGH_SIZES(dc_128) RYX_CHECK_INTRA_HIGH(dc_128, 8, 32)
RYX_CHECK_INTRA_HIGH_SIZES(v) RYX_CHECK_INTRA_HIGH(v, 8, 32)
RYX_CHECK_INTRA_HIGH_SIZES(dc_top)
RYX_CHECK_INTRA_HIGH_SIZES(h) RYX_CHECK_INTRA_HIGH(h, 8, 32) RYX_CHECK_INTRA_HIGH(h, 16, 8)
RYX_CHECK_INTRA_HIGH(h, 16, 16) RYX_CHECK_INTRA_HIGH(h, 16, 32) RYX_CHECK_INTRA_HIGH(h, 32, 16)
RYX_CHECK_INTRA_HIGH(h, 32, 32)
#undef RYX_CHECK_INTRA_HIGH_SIZES
#undef RYX_CHECK_INTRA_HIGH
/* 8-bit directional zones: the bw x bh block. */
template <> struct Outputs<&ryx_av1_dr_prediction_z1> {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, uint8_t *dst, ptrdiff_t stride, int32_t bw, int32_t bh,
                    const uint8_t *above, const uint8_t *left, int32_t upsample, int32_t dx, int32_t dy) {
        // bw and bh are run-time arguments, so one slot serves the different block sizes. Both
        // edge arrays are const and are read directly by the two kernels.
        compare_block(name, dst, (size_t)stride, (size_t)(bw > 0 ? bw : 0), (size_t)(bh > 0 ? bh : 0),
                      [&](bool scalar, uint8_t *out) {
                          (scalar ? c : simd)(out, stride, bw, bh, above, left, upsample, dx, dy);
                      });
    }
};
// Zone 3 has the same parameter list as zone 1, so its check is inherited from that
// specialisation, which must therefore be declared first.
template <> struct Outputs<&ryx_av1_dr_prediction_z3> : Outputs<&ryx_av1_dr_prediction_z1> {};
template <> struct Outputs<&ryx_av1_dr_prediction_z2> {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, uint8_t *dst, ptrdiff_t stride, int32_t bw, int32_t bh,
                    const uint8_t *above, const uint8_t *left, int32_t upsample_above, int32_t upsample_left,
                    int32_t dx, int32_t dy) {
        // Zone 2 takes one upsampling flag per edge instead of a single one. This changes the
        // signature, so zone 2 cannot inherit the zone 1 check.
        compare_block(name, dst, (size_t)stride, (size_t)(bw > 0 ? bw : 0), (size_t)(bh > 0 ? bh : 0),
                      [&](bool scalar, uint8_t *out) {
                          (scalar ? c : simd)(out, stride, bw, bh, above, left, upsample_above, upsample_left, dx,
                                              dy);
                      });
    }
};
/* High-bit-depth predictors with SSSE3 or AVX2 variants (DC, V, H, smooth,
 * Paeth) and the high-bit-depth directional zones: the block. */
#define RYX_CHECK_INTRA_HIGH_WIDE(k, w, h) \
    template <> struct Outputs<&ryx_aom_highbd_##k##_predictor_##w##x##h> : IntraHighPredBlock<w, h> {};
// The twelve sizes with a width of 16 or more, from 16x4 to 64x64.
#define RYX_CHECK_INTRA_HIGH_FROM16(k)                                                                        \
    RYX_CHECK_INTRA_HIGH_WIDE(k, 16, 4) RYX_CHECK_INTRA_HIGH_WIDE(k, 16, 8) RYX_CHECK_INTRA_HIGH_WIDE(k, 16, 16) \
    RYX_CHECK_INTRA_HIGH_WIDE(k, 16, 32) RYX_CHECK_INTRA_HIGH_WIDE(k, 16, 64) RYX_CHECK_INTRA_HIGH_WIDE(k, 32, 8) \
    RYX_CHECK_INTRA_HIGH_WIDE(k, 32, 16) RYX_CHECK_INTRA_HIGH_WIDE(k, 32, 32) RYX_CHECK_INTRA_HIGH_WIDE(k, 32, 64) \
    RYX_CHECK_INTRA_HIGH_WIDE(k, 64, 16) RYX_CHECK_INTRA_HIGH_WIDE(k, 64, 32) RYX_CHECK_INTRA_HIGH_WIDE(k, 64, 64)
// Adds the seven sizes with a width of 4 or 8 to the twelve wider ones. It is used for kinds that
// have no entry in the earlier list, because their narrow sizes would otherwise be specialised
// twice.
#define RYX_CHECK_INTRA_HIGH_FROM4(k)                                                                         \
    RYX_CHECK_INTRA_HIGH_WIDE(k, 4, 4) RYX_CHECK_INTRA_HIGH_WIDE(k, 4, 8) RYX_CHECK_INTRA_HIGH_WIDE(k, 4, 16)      \
    RYX_CHECK_INTRA_HIGH_WIDE(k, 8, 4) RYX_CHECK_INTRA_HIGH_WIDE(k, 8, 8) RYX_CHECK_INTRA_HIGH_WIDE(k, 8, 16)      \
    RYX_CHECK_INTRA_HIGH_WIDE(k, 8, 32) RYX_CHECK_INTRA_HIGH_FROM16(k)
// The h kind is listed size by size below because 16x8, 16x16, 16x32, 32x16 and 32x32 already have
// their checks above. Using the twelve-size macro for it would define those five again.
RYX_CHECK_INTRA_HIGH_FROM16(dc) RYX_CHECK_INTRA_HIGH_FROM16(dc_top) RYX_CHECK_INTRA_HIGH_FROM16(dc_left)
RYX_CHECK_INTRA_HIGH_FROM16(dc_128) RYX_CHECK_INTRA_HIGH_FROM16(v)
RYX_CHECK_INTRA_HIGH_WIDE(h, 16, 4) RYX_CHECK_INTRA_HIGH_WIDE(h, 16, 64) RYX_CHECK_INTRA_HIGH_WIDE(h, 32, 8)
RYX_CHECK_INTRA_HIGH_WIDE(h, 32, 64) RYX_CHECK_INTRA_HIGH_WIDE(h, 64, 16) RYX_CHECK_INTRA_HIGH_WIDE(h, 64, 32)
RYX_CHECK_INTRA_HIGH_WIDE(h, 64, 64)
RYX_CHECK_INTRA_HIGH_FROM4(smooth) RYX_CHECK_INTRA_HIGH_FROM4(smooth_v) RYX_CHECK_INTRA_HIGH_FROM4(smooth_h)
RYX_CHECK_INTRA_HIGH_FROM4(paeth)
#undef RYX_CHECK_INTRA_HIGH_FROM4
#undef RYX_CHECK_INTRA_HIGH_FROM16
#undef RYX_CHECK_INTRA_HIGH_WIDE
template <> struct Outputs<&ryx_av1_highbd_dr_prediction_z1> {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, uint16_t *dst, ptrdiff_t stride, int32_t bw, int32_t bh,
                    const uint16_t *above, const uint16_t *left, int32_t upsample, int32_t dx, int32_t dy,
                    int32_t bd) {
        // The 16-bit counterpart of the 8-bit zone 1 check, with the bit depth as the last
        // argument.
        compare_block(name, dst, (size_t)stride, (size_t)(bw > 0 ? bw : 0), (size_t)(bh > 0 ? bh : 0),
                      [&](bool scalar, uint16_t *out) {
                          (scalar ? c : simd)(out, stride, bw, bh, above, left, upsample, dx, dy, bd);
                      });
    }
};
// Shares the zone 1 check for the same reason as at 8 bits: the two signatures are identical.
template <> struct Outputs<&ryx_av1_highbd_dr_prediction_z3> : Outputs<&ryx_av1_highbd_dr_prediction_z1> {};
template <> struct Outputs<&ryx_av1_highbd_dr_prediction_z2> {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, uint16_t *dst, ptrdiff_t stride, int32_t bw, int32_t bh,
                    const uint16_t *above, const uint16_t *left, int32_t upsample_above, int32_t upsample_left,
                    int32_t dx, int32_t dy, int32_t bd) {
        // The clamps turn a negative size into an empty block, for which the variant runs
        // unchecked.
        compare_block(name, dst, (size_t)stride, (size_t)(bw > 0 ? bw : 0), (size_t)(bh > 0 ? bh : 0),
                      [&](bool scalar, uint16_t *out) {
                          (scalar ? c : simd)(out, stride, bw, bh, above, left, upsample_above, upsample_left, dx,
                                              dy, bd);
                      });
    }
};
/* Chroma from luma: the subsampled entries, the predicted block. */
template <class T> struct CflSubsampleBlock {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, const T *input, int32_t input_stride, int16_t *output_q3,
                    int32_t width, int32_t height) {
        // Luma is halved in both directions, rounding up: a 16x8 input gives 8 x 4 entries, and a
        // width of 5 would give 3. Rows of the output are CFL_BUF_LINE entries apart, a fixed
        // distance that is not among the arguments.
        compare_block(name, output_q3, CFL_BUF_LINE, (size_t)(width > 0 ? (width + 1) / 2 : 0),
                      (size_t)(height > 0 ? (height + 1) / 2 : 0), [&](bool scalar, int16_t *out) {
                          (scalar ? c : simd)(input, input_stride, out, width, height);
                      });
    }
};
// Both depths store int16_t entries, so the template argument changes the input type only.
template <> struct Outputs<&ryx_cfl_luma_subsampling_420_lbd> : CflSubsampleBlock<uint8_t> {};
template <> struct Outputs<&ryx_cfl_luma_subsampling_420_hbd> : CflSubsampleBlock<uint16_t> {};
template <class T> struct CflPredictBlock {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, const int16_t *ac, const T *pred, int32_t pred_stride, T *dst,
                    int32_t dst_stride, int32_t alpha_q3, int32_t bit_depth, int32_t width, int32_t height) {
        // The prediction and the destination have separate pointers and strides. If a caller
        // passes the same block for both, the scalar kernel still reads the untouched prediction,
        // because it writes to the scratch and runs before the variant.
        compare_block(name, dst, (size_t)dst_stride, (size_t)(width > 0 ? width : 0),
                      (size_t)(height > 0 ? height : 0), [&](bool scalar, T *out) {
                          (scalar ? c : simd)(ac, pred, pred_stride, out, dst_stride, alpha_q3, bit_depth, width,
                                              height);
                      });
    }
};
template <> struct Outputs<&ryx_cfl_predict_lbd> : CflPredictBlock<uint8_t> {};
template <> struct Outputs<&ryx_cfl_predict_hbd> : CflPredictBlock<uint16_t> {};
/* Filter intra: the transform block. */
template <> struct Outputs<&ryx_av1_filter_intra_predictor> {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, uint8_t *dst, ptrdiff_t stride, TxSize tx_size,
                    const uint8_t *above, const uint8_t *left, int32_t mode) {
        // The remainder keeps the index inside the dimension tables for whatever value arrives.
        // For a valid transform size it changes nothing. The kernels themselves get the original
        // tx_size.
        const uint32_t t = (uint32_t)tx_size % TX_SIZES_ALL;
        compare_block(name, dst, (size_t)stride, (size_t)Tx_Width[t], (size_t)Tx_Height[t],
                      [&](bool scalar, uint8_t *out) { (scalar ? c : simd)(out, stride, tx_size, above, left, mode); });
    }
};

/* Plane resizers, Haar AC SAD, film-grain noise model. In-place outputs: the
 * scalar kernel runs on a copy, the variant on the real buffer. */
template <class P, class T, class Call>
UdErrorType compare_resize(P c, P simd, const char *name, T *out, int32_t out_stride, int32_t w2, int32_t h2,
                           Call call) {
    UdErrorType want = UD_ErrorNone, got = UD_ErrorNone;
    // The lambda records each kernel's status in its own variable while compare_block checks the
    // samples. This needs the capture by reference, since compare_block ignores what the lambda
    // returns.
    compare_block(name, out, (size_t)(out_stride > 0 ? out_stride : 0), (size_t)(w2 > 0 ? w2 : 0),
                  (size_t)(h2 > 0 ? h2 : 0), [&](bool scalar, T *o) { (scalar ? want : got) = call(scalar ? c : simd, o); });
    // The statuses are compared after the samples, so a difference in the picture is found first.
    // The variant's status goes back to the caller.
    if (want != got)
        report_mismatch(name);
    return got;
}
template <> struct Outputs<&ryx_av1_resize_plane> {
    static constexpr bool kChecked = true;
    template <class P>
    static UdErrorType run(P c, P simd, const char *name, const uint8_t *in, int32_t h, int32_t w, int32_t in_stride,
                           uint8_t *out, int32_t h2, int32_t w2, int32_t out_stride) {
        // The lambda receives the kernel as its argument `k`, so the same argument list is used
        // for both calls. Note the order: the kernels take height before width, while
        // compare_resize takes w2 before h2.
        return compare_resize(c, simd, name, out, out_stride, w2, h2, [&](P k, uint8_t *o) {
            return k(in, h, w, in_stride, o, h2, w2, out_stride);
        });
    }
};
template <> struct Outputs<&ryx_av1_highbd_resize_plane> {
    static constexpr bool kChecked = true;
    template <class P>
    static UdErrorType run(P c, P simd, const char *name, const uint16_t *in, int32_t h, int32_t w, int32_t in_stride,
                           uint16_t *out, int32_t h2, int32_t w2, int32_t out_stride, int32_t bd) {
        // Differs from the 8-bit resizer in the sample type and the trailing bit depth; the
        // scratch type follows from `out`.
        return compare_resize(c, simd, name, out, out_stride, w2, h2, [&](P k, uint16_t *o) {
            return k(in, h, w, in_stride, o, h2, w2, out_stride, bd);
        });
    }
};
template <> struct Outputs<&ryx_av1_haar_ac_sad_8x8_uint8_input> : Result {};
/* The float FFTs of n x n: the forward output is n x n complex values, the
 * inverse one n x n reals; the scalar kernel works in a scratch of its own. */
template <int N, bool Inverse> struct FftOutputs {
    static constexpr bool kChecked = true;
    template <class P> static void run(P c, P simd, const char *name, const float *input, float *temp, float *output) {
        // Number of floats in the output: a complex value takes two, so N = 8 gives 128 for the
        // forward transform and 64 for the inverse one.
        const size_t       n = (size_t)N * N * (Inverse ? 1 : 2);
        // The scalar kernel's own working area, of 2 * N * N floats in both directions, so the
        // caller's temp holds just what the variant puts there. Its contents are not compared.
        std::vector<float> rt((size_t)2 * N * N), ro(n);
        c(input, rt.data(), ro.data());
        simd(input, temp, output);
        // Bytes are compared, not values, so the variant must round like the scalar kernel at
        // every step. Even 0.0 against -0.0 is a mismatch.
        if (memcmp(ro.data(), output, n * sizeof(float)))
            report_mismatch(name);
    }
};
/* The 8-bit one-dimensional convolutions: an h x w block. */
struct Convolve8Outputs {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, const uint8_t *src, ptrdiff_t src_stride, uint8_t *dst,
                    ptrdiff_t dst_stride, const int16_t *filter_x, int32_t x_step_q4, const int16_t *filter_y,
                    int32_t y_step_q4, int32_t w, int32_t h) {
        // Width and height come last in this signature. Both filters and both steps go to either
        // kernel, whichever direction it works in.
        compare_block(name, dst, (size_t)dst_stride, (size_t)(w > 0 ? w : 0), (size_t)(h > 0 ? h : 0),
                      [&](bool scalar, uint8_t *out) {
                          (scalar ? c : simd)(src, src_stride, out, dst_stride, filter_x, x_step_q4, filter_y,
                                              y_step_q4, w, h);
                      });
    }
};
template <> struct Outputs<&ryx_aom_convolve8_horiz> : Convolve8Outputs {};
template <> struct Outputs<&ryx_aom_convolve8_vert> : Convolve8Outputs {};
// The second argument tells whether the output is complex (false, forward) or real (true,
// inverse). A wrong value would compare half of the output or read past its end.
template <> struct Outputs<&ryx_aom_fft4x4_float> : FftOutputs<4, false> {};
template <> struct Outputs<&ryx_aom_fft8x8_float> : FftOutputs<8, false> {};
template <> struct Outputs<&ryx_aom_fft16x16_float> : FftOutputs<16, false> {};
template <> struct Outputs<&ryx_aom_fft32x32_float> : FftOutputs<32, false> {};
template <> struct Outputs<&ryx_aom_ifft4x4_float> : FftOutputs<4, true> {};
template <> struct Outputs<&ryx_aom_ifft8x8_float> : FftOutputs<8, true> {};
template <> struct Outputs<&ryx_aom_ifft16x16_float> : FftOutputs<16, true> {};
template <> struct Outputs<&ryx_aom_ifft32x32_float> : FftOutputs<32, true> {};
/* n elements rewritten in place by `call(kernel, buffer)`, compared bit for bit. */
template <class P, class T, class Call> void compare_in_place(P c, P simd, const char *name, T *buf, size_t n, Call call) {
    // The copy is taken before either kernel runs, because the old contents of the buffer are
    // input as well as output.
    std::vector<T> ref(buf, buf + n);
    call(c, ref.data());
    call(simd, buf);
    // Tests n first, since the data pointer of an empty vector may be null.
    if (n && memcmp(ref.data(), buf, n * sizeof(T)))
        report_mismatch(name);
}
template <> struct Outputs<&ryx_aom_noise_tx_filter> {
    static constexpr bool kChecked = true;
    template <class P> static void run(P c, P simd, const char *name, int32_t bs, float *block, const float psd) {
        // The block holds bs x bs complex values, two floats each: bs 32 gives 2048 floats. The
        // cast in front makes the whole product a size_t. A bs of 0 or less gives an empty
        // comparison, with both kernels still called.
        compare_in_place(c, simd, name, block, bs > 0 ? (size_t)2 * bs * bs : 0,
                         [&](P k, float *b) { k(bs, b, psd); });
    }
};
template <> struct Outputs<&ryx_av1_apply_window_function_to_plane> {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, int32_t rows, int32_t cols, float *result, uint32_t stride,
                    float *block, float *plane, const float *window) {
        // Elements from the first to the end of the last row: 4 rows of 8 with stride 10 give 3 *
        // 10 + 8 = 38. Because one range is compared, the gaps between rows are included, and a
        // write into a gap is reported.
        const size_t n = rows > 0 && cols > 0 ? (size_t)(rows - 1) * stride + (size_t)cols : 0;
        // `result` is copied because its old contents may take part in the computation. `block`
        // and `plane` are handed to both kernels directly and are not compared, so the scalar call
        // must leave them usable for the variant.
        compare_in_place(c, simd, name, result, n, [&](P k, float *r) { k(rows, cols, r, stride, block, plane, window); });
    }
};
template <> struct Outputs<&ryx_av1_pointwise_multiply> {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, const float *w, float *b, float *cc, double *b_d, double *c_d,
                    int32_t n) {
        const size_t     m = n > 0 ? (size_t)n : 0;
        // b and cc are outputs, so the scalar kernel gets zeroed arrays and not copies. A kernel
        // that added to the old values would be reported unless these were zero.
        std::vector<float> rb(m), rc(m);
        c(w, rb.data(), rc.data(), b_d, c_d, n);
        simd(w, b, cc, b_d, c_d, n);
        // Both products must match bit for bit. The double inputs b_d and c_d are shared by the
        // two calls.
        if (m && (memcmp(rb.data(), b, m * sizeof(float)) || memcmp(rc.data(), cc, m * sizeof(float))))
            report_mismatch(name);
    }
};
template <> struct Outputs<&ryx_av1_add_block_observations_internal> {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, uint32_t n, const double val, const double recp, double *buffer,
                    double *norm, double *b, double *A) {
        // norm is treated as pure output and starts at zero in the scratch, while b and A are
        // copied because the kernel adds to them. The copies must be made before the variant runs,
        // or the new observation would be counted twice in the scalar result. A has n x n entries,
        // so n = 25 gives 625.
        std::vector<double> rn(n), rb(b, b + n), rA(A, A + (size_t)n * n);
        // `buffer` is the same memory for both calls; it is not compared, and the variant runs
        // after the scalar kernel has used it.
        c(n, val, recp, buffer, rn.data(), rb.data(), rA.data());
        simd(n, val, recp, buffer, norm, b, A);
        // Compared as bytes, so even the order in which products are added has to give the same
        // rounding as in the scalar kernel.
        if (n && (memcmp(rn.data(), norm, n * sizeof(double)) || memcmp(rb.data(), b, n * sizeof(double)) ||
                  memcmp(rA.data(), A, (size_t)n * n * sizeof(double))))
            report_mismatch(name);
    }
};
template <> struct Outputs<&ryx_aom_flat_block_finder_extract_block> {
    static constexpr bool kChecked = true;
    template <class P>
    static void run(P c, P simd, const char *name, const FlatBlockFinder *finder, const uint8_t *data, int w, int h,
                    int stride, int offsx, int offsy, double *plane, double *block) {
        // Both outputs are square blocks with the finder's block size as their side: a side of 32
        // gives 1024 doubles each. The cast comes first so that the product is formed in size_t.
        const size_t        n = (size_t)finder->block_size * finder->block_size;
        std::vector<double> rp(n), rb(n);
        c(finder, data, w, h, stride, offsx, offsy, rp.data(), rb.data());
        simd(finder, data, w, h, stride, offsx, offsy, plane, block);
        // The plane and the block are both results and are checked in full. The picture data and
        // the finder are const inputs shared by the two calls.
        if (memcmp(rp.data(), plane, n * sizeof(double)) || memcmp(rb.data(), block, n * sizeof(double)))
            report_mismatch(name);
    }
};

} // namespace simd_check
} // namespace ryx
#endif /* RYX_CHECK_SIMD */

#endif
