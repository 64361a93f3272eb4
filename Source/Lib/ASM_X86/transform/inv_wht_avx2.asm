; Lossless 4x4 inverse Walsh-Hadamard transform and add (AVX2). The 16
; coefficients lie column by column (row i, column j at 4 * j + i) and are
; zero on return; eob is not read.
;
;   void ryx_av1_lowbd_inv_wht_add_4x4_avx2(uint8_t *dst, ptrdiff_t stride,
;       int16_t *coeff, int32_t eob)
;     Both passes in 16-bit lanes, wrapping: the pixels equal the scalar
;     kernel's when every coefficient lies within -4096..4096 (the largest
;     intermediate value is then below 25 * 4096 / 4 = 25600).
;   void ryx_av1_highbd_inv_wht_add_4x4_avx2(uint16_t *dst, ptrdiff_t stride,
;       int32_t *coeff, int32_t eob, int32_t pixel_max)
;     Both passes in 32-bit lanes, wrapping as the scalar kernel does; the
;     residual is saturated to 16 bits, added with saturation and clamped to
;     0..pixel_max: equal to the scalar kernel for every coefficient value.
;     stride counts bytes.

%include "ryx_x86.inc"

; One inverse WHT step over the lane vectors %1..%4 (inputs t0..t3, outputs
; in place), shifted right by %5 first; %6 is w or d (lane width), %7 a
; scratch register.
%macro IWHT4 7
    %if %5
        vpsra%6 %1, %1, %5
        vpsra%6 %2, %2, %5
        vpsra%6 %3, %3, %5
        vpsra%6 %4, %4, %5
    %endif
    vpadd%6 %1, %1, %2              ; p = t0 + t1
    vpsub%6 %3, %3, %4              ; q = t2 - t3
    vpsub%6 %7, %1, %3
    vpsra%6 %7, %7, 1               ; e = (p - q) >> 1
    vpsub%6 %4, %7, %4              ; out1 = e - t3
    vpsub%6 %2, %7, %2              ; out2 = e - t1
    vpsub%6 %1, %1, %4              ; out0 = p - out1
    vpadd%6 %3, %3, %2              ; out3 = q + out2
%endmacro
; Outputs of IWHT4 in order: %1, %4, %2, %3.

RYX_FUNC ryx_av1_lowbd_inv_wht_add_4x4_avx2, avx2
    vmovdqu xmm0, [rdx]             ; columns 0, 1 (lanes: rows)
    vmovdqu xmm2, [rdx + 16]        ; columns 2, 3
    vpxor xmm5, xmm5, xmm5
    vmovdqu [rdx], xmm5
    vmovdqu [rdx + 16], xmm5
    vpunpckhqdq xmm1, xmm0, xmm0
    vpunpckhqdq xmm3, xmm2, xmm2
    IWHT4 xmm0, xmm1, xmm2, xmm3, 2, w, xmm4
    ; Row outputs by column: xmm0, xmm3, xmm1, xmm2; transpose to rows.
    vpunpcklwd xmm4, xmm0, xmm3
    vpunpcklwd xmm6, xmm1, xmm2
    vpunpckldq xmm0, xmm4, xmm6     ; rows 0, 1
    vpunpckhdq xmm2, xmm4, xmm6     ; rows 2, 3
    vpunpckhqdq xmm1, xmm0, xmm0
    vpunpckhqdq xmm3, xmm2, xmm2
    IWHT4 xmm0, xmm1, xmm2, xmm3, 0, w, xmm4
    ; Residual rows 0..3: xmm0, xmm3, xmm1, xmm2.
    lea rax, [rdi + 2 * rsi]
%macro ADD_ROW_LOWBD 2
    vmovd xmm4, [%1]
    vpmovzxbw xmm4, xmm4
    vpaddsw xmm4, xmm4, %2
    vpackuswb xmm4, xmm4, xmm4
    vmovd [%1], xmm4
%endmacro
    ADD_ROW_LOWBD rdi, xmm0
    ADD_ROW_LOWBD rdi + rsi, xmm3
    ADD_ROW_LOWBD rax, xmm1
    ADD_ROW_LOWBD rax + rsi, xmm2
    RYX_RET
RYX_ENDFUNC

RYX_FUNC ryx_av1_highbd_inv_wht_add_4x4_avx2, avx2
    vmovdqu xmm0, [rdx]             ; column 0 (lanes: rows)
    vmovdqu xmm1, [rdx + 16]
    vmovdqu xmm2, [rdx + 32]
    vmovdqu xmm3, [rdx + 48]
    vpxor xmm5, xmm5, xmm5
    vmovdqu [rdx], ymm5
    vmovdqu [rdx + 32], ymm5
    IWHT4 xmm0, xmm1, xmm2, xmm3, 2, d, xmm4
    ; Row outputs by column: xmm0, xmm3, xmm1, xmm2; transpose to rows.
    vpunpckldq xmm4, xmm0, xmm3
    vpunpckhdq xmm6, xmm0, xmm3
    vpunpckldq xmm7, xmm1, xmm2
    vpunpckhdq xmm8, xmm1, xmm2
    vpunpcklqdq xmm0, xmm4, xmm7
    vpunpckhqdq xmm1, xmm4, xmm7
    vpunpcklqdq xmm2, xmm6, xmm8
    vpunpckhqdq xmm3, xmm6, xmm8
    IWHT4 xmm0, xmm1, xmm2, xmm3, 0, d, xmm4
    ; Residual rows 0..3: xmm0, xmm3, xmm1, xmm2.
    vmovd xmm6, r8d
    vpbroadcastw xmm6, xmm6         ; pixel_max
    lea rax, [rdi + 2 * rsi]
%macro ADD_ROW_HIGHBD 2
    vpackssdw xmm4, %2, %2
    vmovq xmm7, [%1]
    vpaddsw xmm4, xmm4, xmm7
    vpmaxsw xmm4, xmm4, xmm5
    vpminsw xmm4, xmm4, xmm6
    vmovq [%1], xmm4
%endmacro
    ADD_ROW_HIGHBD rdi, xmm0
    ADD_ROW_HIGHBD rdi + rsi, xmm3
    ADD_ROW_HIGHBD rax, xmm1
    ADD_ROW_HIGHBD rax + rsi, xmm2
    RYX_RET
RYX_ENDFUNC
