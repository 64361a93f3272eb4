; SSE2 intra predictors of the small square blocks: DC, DC from the top row,
; DC from the left column, the 128 fill, vertical and horizontal for 8-bit
; blocks of 4x4 to 32x32, and the high-bit-depth DC and vertical predictors
; of 4x4 and 8x8.
;
; void ryx_aom_<mode>_predictor_NxN_sse2(uint8_t *dst, ptrdiff_t stride,
;     const uint8_t *above, const uint8_t *left)
; void ryx_aom_highbd_<mode>_predictor_NxN_sse2(uint16_t *dst,
;     ptrdiff_t stride, const uint16_t *above, const uint16_t *left, int bd)
; (stride in samples; bd is not needed). Each reads exactly N above and/or N
; left samples and writes exactly the block.

%include "ryx_x86.inc"

section .text

; Stores row [rdi] of N bytes from xmm0 (32: xmm0 then xmm1).
%macro STORE_ROW 1
    %if %1 == 4
        movd [rdi], xmm0
    %elif %1 == 8
        movq [rdi], xmm0
    %elif %1 == 16
        movdqu [rdi], xmm0
    %else
        movdqu [rdi], xmm0
        movdqu [rdi + 16], xmm1
    %endif
%endmacro

; Loads N bytes at %2 into xmm0 (32: xmm0 and xmm1).
%macro LOAD_ROW 2
    %if %1 == 4
        movd xmm0, [%2]
    %elif %1 == 8
        movq xmm0, [%2]
    %elif %1 == 16
        movdqu xmm0, [%2]
    %else
        movdqu xmm0, [%2]
        movdqu xmm1, [%2 + 16]
    %endif
%endmacro

; Writes the N rows of the block from xmm0 (and xmm1).
%macro FILL_ROWS 1
    mov r8d, %1
%%row:
    STORE_ROW %1
    add rdi, rsi
    dec r8d
    jnz %%row
%endmacro

; %1 (32-bit register) = the sum of the N bytes at %3 (xmm7 is zero).
%macro SUM_BYTES 3
    %if %2 == 32
        movdqu xmm2, [%3]
        movdqu xmm3, [%3 + 16]
        psadbw xmm2, xmm7
        psadbw xmm3, xmm7
        paddq xmm2, xmm3
    %else
        LOAD_ROW %2, %3
        psadbw xmm0, xmm7
        movdqa xmm2, xmm0
    %endif
    %if %2 >= 16
        pshufd xmm3, xmm2, 0x4e
        paddq xmm2, xmm3
    %endif
    movd %1, xmm2
%endmacro

; xmm0 and xmm1 = 16 copies of the byte in eax (0..255).
%macro BROADCAST_BYTE 0
    imul eax, eax, 0x01010101
    movd xmm0, eax
    pshufd xmm0, xmm0, 0
    movdqa xmm1, xmm0
%endmacro

; DC from one edge (%1: top or left, read at %4) of size N = %2, log2 N = %3.
%macro DC_EDGE 4
RYX_FUNC ryx_aom_dc_%1_predictor_%{2}x%{2}_sse2, sse2
    pxor xmm7, xmm7
    SUM_BYTES eax, %2, %4
    add eax, %2 / 2
    shr eax, %3
    BROADCAST_BYTE
    FILL_ROWS %2
    RYX_RET
RYX_ENDFUNC
%endmacro

; The six 8-bit predictors of size N (log2 N = %2).
%macro PREDICTORS 2
RYX_FUNC ryx_aom_dc_predictor_%{1}x%{1}_sse2, sse2
    pxor xmm7, xmm7
    SUM_BYTES eax, %1, rdx
    SUM_BYTES r9d, %1, rcx
    add eax, r9d
    add eax, %1
    shr eax, %2 + 1
    BROADCAST_BYTE
    FILL_ROWS %1
    RYX_RET
RYX_ENDFUNC

    DC_EDGE top, %1, %2, rdx
    DC_EDGE left, %1, %2, rcx

RYX_FUNC ryx_aom_dc_128_predictor_%{1}x%{1}_sse2, sse2
    mov eax, 128
    BROADCAST_BYTE
    FILL_ROWS %1
    RYX_RET
RYX_ENDFUNC

RYX_FUNC ryx_aom_v_predictor_%{1}x%{1}_sse2, sse2
    LOAD_ROW %1, rdx
    FILL_ROWS %1
    RYX_RET
RYX_ENDFUNC

RYX_FUNC ryx_aom_h_predictor_%{1}x%{1}_sse2, sse2
    ; Four rows a step: four left bytes spread to four dwords each, then
    ; one dword broadcast per row.
    mov r8d, %1 / 4
.rows:
    movd xmm4, [rcx]
    punpcklbw xmm4, xmm4
    punpcklwd xmm4, xmm4
    %assign q 0
    %rep 4
        pshufd xmm0, xmm4, q * 0x55
        movdqa xmm1, xmm0
        STORE_ROW %1
        add rdi, rsi
        %assign q q + 1
    %endrep
    add rcx, 4
    dec r8d
    jnz .rows
    RYX_RET
RYX_ENDFUNC
%endmacro

PREDICTORS 4, 2
PREDICTORS 8, 3
PREDICTORS 16, 4
PREDICTORS 32, 5

; High bit depth. The DC sums are taken in 32 bits, so any 16-bit samples
; give the scalar result.

; xmm0 = eight copies of the 16-bit value in eax.
%macro BROADCAST_WORD 0
    movd xmm0, eax
    pshuflw xmm0, xmm0, 0
    punpcklqdq xmm0, xmm0
%endmacro

; Writes N (4 or 8) rows of N samples from xmm0; stride in bytes in rsi.
%macro FILL_ROWS16 1
    mov r8d, %1
%%row:
    %if %1 == 4
        movq [rdi], xmm0
    %else
        movdqu [rdi], xmm0
    %endif
    add rdi, rsi
    dec r8d
    jnz %%row
%endmacro

; void ryx_aom_highbd_dc_predictor_4x4_sse2(...)
RYX_FUNC ryx_aom_highbd_dc_predictor_4x4_sse2, sse2
    add rsi, rsi
    pxor xmm7, xmm7
    movq xmm0, [rdx]
    movq xmm1, [rcx]
    punpcklwd xmm0, xmm7
    punpcklwd xmm1, xmm7
    paddd xmm0, xmm1
    pshufd xmm1, xmm0, 0x4e
    paddd xmm0, xmm1
    pshufd xmm1, xmm0, 0xb1
    paddd xmm0, xmm1
    movd eax, xmm0
    add eax, 4
    shr eax, 3
    BROADCAST_WORD
    FILL_ROWS16 4
    RYX_RET
RYX_ENDFUNC

RYX_FUNC ryx_aom_highbd_dc_predictor_8x8_sse2, sse2
    add rsi, rsi
    pxor xmm7, xmm7
    movdqu xmm0, [rdx]
    movdqu xmm2, [rcx]
    movdqa xmm1, xmm0
    movdqa xmm3, xmm2
    punpcklwd xmm0, xmm7
    punpckhwd xmm1, xmm7
    punpcklwd xmm2, xmm7
    punpckhwd xmm3, xmm7
    paddd xmm0, xmm1
    paddd xmm2, xmm3
    paddd xmm0, xmm2
    pshufd xmm1, xmm0, 0x4e
    paddd xmm0, xmm1
    pshufd xmm1, xmm0, 0xb1
    paddd xmm0, xmm1
    movd eax, xmm0
    add eax, 8
    shr eax, 4
    BROADCAST_WORD
    FILL_ROWS16 8
    RYX_RET
RYX_ENDFUNC

RYX_FUNC ryx_aom_highbd_v_predictor_4x4_sse2, sse2
    add rsi, rsi
    movq xmm0, [rdx]
    FILL_ROWS16 4
    RYX_RET
RYX_ENDFUNC

RYX_FUNC ryx_aom_highbd_v_predictor_8x8_sse2, sse2
    add rsi, rsi
    movdqu xmm0, [rdx]
    FILL_ROWS16 8
    RYX_RET
RYX_ENDFUNC
