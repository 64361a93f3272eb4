; SSE2 block utilities: the residual of an 8-bit block, the rounded average
; of two 8-bit blocks, and the integer base-2 logarithm.

%include "ryx_x86.inc"

; Residual of 16 pixels: [%3] and [%3 + 16] = [%1] - [%2] as 16-bit values
; (xmm7 is zero).
%macro SUB16 3
    movdqu xmm0, [%1]
    movdqu xmm2, [%2]
    movdqa xmm1, xmm0
    movdqa xmm3, xmm2
    punpcklbw xmm0, xmm7
    punpckhbw xmm1, xmm7
    punpcklbw xmm2, xmm7
    punpckhbw xmm3, xmm7
    psubw xmm0, xmm2
    psubw xmm1, xmm3
    movdqu [%3], xmm0
    movdqu [%3 + 16], xmm1
%endmacro

; Residual of a row pair at width 8 (%1 movq, %2 movdqu) or 4 (%1 movd,
; %2 movq), then the step to the next pair; the flags say whether rows remain.
%macro SUB_NARROW_PAIR 2
    %1 xmm0, [r8]
    %1 xmm1, [r8 + r9]
    %1 xmm2, [r10]
    %1 xmm3, [r10 + r11]
    punpcklbw xmm0, xmm7
    punpcklbw xmm1, xmm7
    punpcklbw xmm2, xmm7
    punpcklbw xmm3, xmm7
    psubw xmm0, xmm2
    psubw xmm1, xmm3
    %2 [rdx], xmm0
    %2 [rdx + rcx], xmm1
    lea r8, [r8 + 2 * r9]
    lea r10, [r10 + 2 * r11]
    lea rdx, [rdx + 2 * rcx]
    sub eax, 2
%endmacro

; void ryx_aom_subtract_block_sse2(int rows, int cols, int16_t *diff,
;     ptrdiff_t diff_stride, const uint8_t *src, ptrdiff_t src_stride,
;     const uint8_t *pred, ptrdiff_t pred_stride)
; cols is 4, 8, 16, 32, 64 or 128 (any other value takes the 128-wide loop);
; rows is positive, and even for cols 4, 8 and 16.
RYX_FUNC ryx_aom_subtract_block_sse2, sse2
    mov r10, [rsp + 8]              ; pred
    mov r11, [rsp + 16]             ; pred_stride
    add rcx, rcx                    ; diff stride in bytes
    mov eax, edi                    ; rows
    pxor xmm7, xmm7
    cmp esi, 4
    je .w4
    cmp esi, 8
    je .w8
    cmp esi, 16
    je .w16
    cmp esi, 32
    je .w32
    cmp esi, 64
    je .w64
.w128:
    SUB16 r8, r10, rdx
    SUB16 r8 + 16, r10 + 16, rdx + 32
    SUB16 r8 + 32, r10 + 32, rdx + 64
    SUB16 r8 + 48, r10 + 48, rdx + 96
    SUB16 r8 + 64, r10 + 64, rdx + 128
    SUB16 r8 + 80, r10 + 80, rdx + 160
    SUB16 r8 + 96, r10 + 96, rdx + 192
    SUB16 r8 + 112, r10 + 112, rdx + 224
    add r8, r9
    add r10, r11
    add rdx, rcx
    sub eax, 1
    jg .w128
    RYX_RET
.w64:
    SUB16 r8, r10, rdx
    SUB16 r8 + 16, r10 + 16, rdx + 32
    SUB16 r8 + 32, r10 + 32, rdx + 64
    SUB16 r8 + 48, r10 + 48, rdx + 96
    add r8, r9
    add r10, r11
    add rdx, rcx
    sub eax, 1
    jg .w64
    RYX_RET
.w32:
    SUB16 r8, r10, rdx
    SUB16 r8 + 16, r10 + 16, rdx + 32
    add r8, r9
    add r10, r11
    add rdx, rcx
    sub eax, 1
    jg .w32
    RYX_RET
.w16:
    SUB16 r8, r10, rdx
    SUB16 r8 + r9, r10 + r11, rdx + rcx
    lea r8, [r8 + 2 * r9]
    lea r10, [r10 + 2 * r11]
    lea rdx, [rdx + 2 * rcx]
    sub eax, 2
    jg .w16
    RYX_RET
.w8:
    SUB_NARROW_PAIR movq, movdqu
    jg .w8
    RYX_RET
.w4:
    SUB_NARROW_PAIR movd, movq
    jg .w4
    RYX_RET
RYX_ENDFUNC

; Rounded average of %1 bytes at column %2 of the current row pair
; (rdi/rdx the sources, r8 the destination; rsi, rcx, r9 their strides).
%macro AVG_PAIR 2
%if %1 == 4
    %define AVG_MOV movd
%elif %1 == 8
    %define AVG_MOV movq
%else
    %define AVG_MOV movdqu
%endif
    AVG_MOV xmm0, [rdi + %2]
    AVG_MOV xmm1, [rdx + %2]
    AVG_MOV xmm2, [rdi + rsi + %2]
    AVG_MOV xmm3, [rdx + rcx + %2]
    pavgb xmm0, xmm1
    pavgb xmm2, xmm3
    AVG_MOV [r8 + %2], xmm0
    AVG_MOV [r8 + r9 + %2], xmm2
    %undef AVG_MOV
%endmacro

; Steps to the next row pair and loops to %1 while rows remain (eax).
%macro NEXT_PAIR 1
    lea rdi, [rdi + 2 * rsi]
    lea rdx, [rdx + 2 * rcx]
    lea r8, [r8 + 2 * r9]
    sub eax, 2
    jg %1
    RYX_RET
%endmacro

; void ryx_picture_average_kernel_asm_sse2(const uint8_t *src0,
;     uint32_t stride0, const uint8_t *src1, uint32_t stride1, uint8_t *dst,
;     uint32_t dst_stride, uint32_t width, uint32_t height)
; width is 4, 8, 12, 16, 24, 32, 48 or 64 (other widths below 16 take the
; 12-wide loop, other widths above 16 the 64-wide one); height is even and
; positive.
RYX_FUNC ryx_picture_average_kernel_asm_sse2, sse2
    mov esi, esi                    ; 32-bit strides, zero-extended
    mov ecx, ecx
    mov r9d, r9d
    mov r10d, [rsp + 8]             ; width
    mov eax, [rsp + 16]             ; height
    cmp r10d, 16
    je .w16
    jb .below16
    cmp r10d, 24
    je .w24
    cmp r10d, 32
    je .w32
    cmp r10d, 48
    je .w48
.w64:
    AVG_PAIR 16, 0
    AVG_PAIR 16, 16
    AVG_PAIR 16, 32
    AVG_PAIR 16, 48
    NEXT_PAIR .w64
.w48:
    AVG_PAIR 16, 0
    AVG_PAIR 16, 16
    AVG_PAIR 16, 32
    NEXT_PAIR .w48
.w32:
    AVG_PAIR 16, 0
    AVG_PAIR 16, 16
    NEXT_PAIR .w32
.w24:
    AVG_PAIR 16, 0
    AVG_PAIR 8, 16
    NEXT_PAIR .w24
.w16:
    AVG_PAIR 16, 0
    NEXT_PAIR .w16
.below16:
    cmp r10d, 4
    je .w4
    cmp r10d, 8
    je .w8
.w12:
    AVG_PAIR 8, 0
    AVG_PAIR 4, 8
    NEXT_PAIR .w12
.w8:
    AVG_PAIR 8, 0
    NEXT_PAIR .w8
.w4:
    AVG_PAIR 4, 0
    NEXT_PAIR .w4
RYX_ENDFUNC

; uint32_t ryx_log2f_sse2(uint32_t x): index of the highest set bit of
; x | 1. Only the low half of rdi is the argument.
RYX_FUNC ryx_log2f_sse2, sse2
    or edi, 1
    bsr eax, edi
    RYX_RET
RYX_ENDFUNC
