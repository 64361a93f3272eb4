; SSE2 sums of 16-bit blocks for the 10-bit variances: the sum of the
; differences src - ref and the sum of their squares over one 16x16, 8x8 or
; 4x4 tile of samples of at most 12 bits.
;
; void ryx_aom_highbd_sum_sse_WxW_sse2(const uint16_t *src, int32_t src_stride,
;     const uint16_t *ref, int32_t ref_stride, uint32_t *sse, int32_t *sum)
; Strides count samples. Each 16-bit difference lane takes at most four
; differences (16,380 in magnitude) before it is widened by a multiply-add
; with ones; squares go straight into 32-bit lanes.

%include "ryx_x86.inc"
%include "dsp/variance_sums.inc"

RYX_RODATA
ones_w: times 8 dw 1

; Strides in bytes, accumulators cleared: xmm6 squares, xmm7 sums.
%macro PROLOGUE 0
    movsxd rsi, esi
    movsxd rcx, ecx
    add rsi, rsi
    add rcx, rcx
    pxor xmm6, xmm6
    pxor xmm7, xmm7
%endmacro

; %1 = [%2] - [%3] loaded with %4; its squares added into xmm6.
%macro DIFF 4
    %4 %1, %2
    %4 xmm5, %3
    psubw %1, xmm5
    movdqa xmm5, %1
    pmaddwd xmm5, %1
    paddd xmm6, xmm5
%endmacro

; %1 and %2: the differences of 8 samples at byte %3 of rows 0 and 1.
%macro ROW_PAIR 3
    DIFF %1, [rdi + %3], [rdx + %3], movdqu
    DIFF %2, [rdi + rsi + %3], [rdx + rcx + %3], movdqu
%endmacro

; Down two rows.
%macro NEXT_PAIR 0
    lea rdi, [rdi + 2 * rsi]
    lea rdx, [rdx + 2 * rcx]
%endmacro

; Four difference vectors into xmm1 in 16 bits, then widened into xmm7.
%macro ADD_SUMS 0
    paddw xmm1, xmm2
    paddw xmm3, xmm4
    paddw xmm1, xmm3
    pmaddwd xmm1, [ones_w]
    paddd xmm7, xmm1
%endmacro

%macro STORE_TOTALS 0
    FOLD xmm6
    FOLD xmm7
    movd [r8], xmm6
    movd [r9], xmm7
%endmacro

; Two rows of 16 per step.
RYX_FUNC ryx_aom_highbd_sum_sse_16x16_sse2, sse2
    PROLOGUE
    mov eax, 8
.rows:
    ROW_PAIR xmm1, xmm2, 0
    ROW_PAIR xmm3, xmm4, 16
    ADD_SUMS
    NEXT_PAIR
    dec eax
    jnz .rows
    STORE_TOTALS
    RYX_RET
RYX_ENDFUNC

; Four rows of 8 per step.
RYX_FUNC ryx_aom_highbd_sum_sse_8x8_sse2, sse2
    PROLOGUE
    mov eax, 2
.rows:
    ROW_PAIR xmm1, xmm2, 0
    NEXT_PAIR
    ROW_PAIR xmm3, xmm4, 0
    NEXT_PAIR
    ADD_SUMS
    dec eax
    jnz .rows
    STORE_TOTALS
    RYX_RET
RYX_ENDFUNC

; Two rows of 4 per vector, reading exactly the tile's samples.
RYX_FUNC ryx_aom_highbd_sum_sse_4x4_sse2, sse2
    PROLOGUE
%rep 2
    movq xmm1, [rdi]
    movq xmm2, [rdi + rsi]
    movq xmm3, [rdx]
    movq xmm4, [rdx + rcx]
    punpcklqdq xmm1, xmm2
    punpcklqdq xmm3, xmm4
    psubw xmm1, xmm3
    movdqa xmm5, xmm1
    pmaddwd xmm5, xmm1
    paddd xmm6, xmm5
    pmaddwd xmm1, [ones_w]
    paddd xmm7, xmm1
    NEXT_PAIR
%endrep
    STORE_TOTALS
    RYX_RET
RYX_ENDFUNC
