; Bilinear sub-pixel variance strips of 8-bit blocks, 4, 8 or 16 samples
; wide: src filtered at eighth-sample offsets (x first, then y), measured
; against ref; returns the sum of the differences, stores the sum of their
; squares.
;
; int32_t ryx_aom_sub_pixel_variance_wN_LEVEL(const uint8_t *src,
;     ptrdiff_t src_stride, int32_t x_offset, int32_t y_offset,
;     const uint8_t *ref, ptrdiff_t ref_stride, int32_t h, uint32_t *sse)
; int32_t ryx_aom_sub_pixel_avg_variance_wN_LEVEL(const uint8_t *src,
;     ptrdiff_t src_stride, int32_t x_offset, int32_t y_offset,
;     const uint8_t *ref, ptrdiff_t ref_stride, const uint8_t *sec,
;     ptrdiff_t sec_stride, int32_t h, uint32_t *sse)
;   The averaging form measures (filtered + sec + 1) >> 1 instead.
;
; Offset k weighs a sample and its neighbour (16 - 2k, 2k), + 8 >> 4: the
; same values as (128 - 16k, 16k), + 64 >> 7, and every intermediate stays a
; byte. Offset 0 reads nothing beyond the block, any other x offset one
; column more, any other y offset one row more (h + 1 rows). Every load is
; unaligned, and reads only bytes of those rows.
; Limits: offsets 0..7; h 1..64 for width 16, even 2..64 for widths 4 and 8
; (two rows a step); h <= 0 gives zero sums. The 16-bit sum lanes take at
; most 128 differences at h = 64.

%include "ryx_x86.inc"
%include "dsp/variance_sums.inc"

RYX_RODATA
; SSE2: per offset, eight words 16 - 2k, then eight words 2k.
bilin_words:
%assign k 0
%rep 8
    times 8 dw 16 - 2 * k
    times 8 dw 2 * k
%assign k k + 1
%endrep
; SSSE3: per offset, the byte pair (16 - 2k, 2k) eight times.
bilin_bytes:
%assign k 0
%rep 8
    times 8 db 16 - 2 * k, 2 * k
%assign k k + 1
%endrep
round_w: times 8 dw 8
ones_w: times 8 dw 1
; s * 1 + r * -1 per byte pair: the difference in one multiply-add.
diff_pairs: times 8 db 1, -1

; Registers of every kernel:
;   rdi src (one row ahead while a y pass runs), rsi src stride,
;   r8 ref, r9 ref stride, r10 sec, r11 sec stride, eax rows left,
;   edx x offset, ecx y offset;
;   xmm8/xmm9 x weights, xmm10/xmm11 y weights (SSSE3: xmm8, xmm10),
;   xmm12 rounding, xmm13 zero (SSSE3: diff_pairs), xmm14 the 16-bit sums,
;   xmm15 the 32-bit squares, xmm7 the filtered row above; xmm0, xmm1 scratch.
; Per kernel: SW width, SR rows a step, SSSE3 level, SAVG averaging form.

; One row of SW bytes at [%2 + %3] into %1.
%macro LOAD_ONE 3
    %if SW == 16
    movdqu %1, [%2 + %3]
    %elif SW == 8
    movq %1, [%2 + %3]
    %else
    movd %1, [%2 + %3]
    %endif
%endmacro

; SR rows at [%2 + %3] (stride %4) side by side into %1 (xmm0 scratch).
%macro LOAD_ROWS 4
    %if SW == 16
    movdqu %1, [%2 + %3]
    %elif SW == 8
    movq %1, [%2 + %3]
    movhps %1, [%2 + %4 + %3]
    %else
    movd %1, [%2 + %3]
    movd xmm0, [%2 + %4 + %3]
    punpckldq %1, xmm0
    %endif
%endmacro

; Eight of the filtered values in the words of %1: the bytes of %1 and %2
; paired by %3 (punpcklbw or punpckhbw) and weighed by %4, %5.
%macro LERP_HALF 5
    %if SSSE3
    %3 %1, %2
    pmaddubsw %1, %4
    %else
    %3 %1, xmm13
    pmullw %1, %4
    movdqa xmm1, %2
    %3 xmm1, xmm13
    pmullw xmm1, %5
    paddw %1, xmm1
    %endif
    paddw %1, xmm12
    psrlw %1, 4
%endmacro

; %1 = (%1 w0 + %2 w1 + 8) >> 4 per byte; %3, %4 the weights (SSSE3: %3
; the byte pairs). %2 is kept.
%macro LERP 4
    movdqa xmm0, %1
    LERP_HALF xmm0, %2, punpcklbw, %3, %4
    %if SW > 4
    LERP_HALF %1, %2, punpckhbw, %3, %4
    packuswb xmm0, %1
    %else
    packuswb xmm0, xmm0
    %endif
    movdqa %1, xmm0
%endmacro

; %1 = %3 rows (1 or SR) at [rdi] filtered across by x case %4 (0, 4, or 1
; for the weights); %2 scratch.
%macro ACROSS 4
    %if %3 == 1
    LOAD_ONE %1, rdi, 0
        %if %4 != 0
    LOAD_ONE %2, rdi, 1
        %endif
    %else
    LOAD_ROWS %1, rdi, 0, rsi
        %if %4 != 0
    LOAD_ROWS %2, rdi, 1, rsi
        %endif
    %endif
    %if %4 == 4
    pavgb %1, %2
    %elif %4 == 1
    LERP %1, %2, xmm8, xmm9
    %endif
%endmacro

; The differences %1 - %2 of the step's bytes into xmm14 and their squares
; into xmm15; %1 and %2 are spent.
%macro ACCUMULATE 2
    %if SSSE3
    movdqa xmm0, %1
    punpcklbw xmm0, %2
    pmaddubsw xmm0, xmm13
        %if SW > 4
    punpckhbw %1, %2
    pmaddubsw %1, xmm13
        %endif
    %else
    movdqa xmm0, %1
    punpcklbw xmm0, xmm13
    movdqa xmm1, %2
    punpcklbw xmm1, xmm13
    psubw xmm0, xmm1
        %if SW > 4
    punpckhbw %1, xmm13
    punpckhbw %2, xmm13
    psubw %1, %2
        %endif
    %endif
    paddw xmm14, xmm0
    pmaddwd xmm0, xmm0
    paddd xmm15, xmm0
    %if SW > 4
    paddw xmm14, %1
    pmaddwd %1, %1
    paddd xmm15, %1
    %endif
%endmacro

; The loop of x case %1 and y case %2 (0, 4, or 1 for the weights).
%macro STRIP_LOOP 2
    %if %2 != 0
    ACROSS xmm7, xmm6, 1, %1        ; row 0
    add rdi, rsi
    %endif
%%row:
    %if %2 == 0
    ACROSS xmm3, xmm6, SR, %1
    %else
    ACROSS xmm4, xmm6, SR, %1       ; the rows below those of the step
    movdqa xmm3, xmm7
        %if SR == 1
    movdqa xmm7, xmm4
        %elif SW == 8
    punpcklqdq xmm3, xmm4
    movdqa xmm7, xmm4
    psrldq xmm7, 8
        %else
    punpckldq xmm3, xmm4
    movdqa xmm7, xmm4
    psrlq xmm7, 32
        %endif
        %if %2 == 4
    pavgb xmm3, xmm4
        %else
    LERP xmm3, xmm4, xmm10, xmm11
        %endif
    %endif
    %if SAVG
    LOAD_ROWS xmm6, r10, 0, r11
    pavgb xmm3, xmm6
    %endif
    LOAD_ROWS xmm5, r8, 0, r9
    ACCUMULATE xmm3, xmm5
    %if SR == 1
    add rdi, rsi
    add r8, r9
        %if SAVG
    add r10, r11
        %endif
    %else
    lea rdi, [rdi + 2 * rsi]
    lea r8, [r8 + 2 * r9]
        %if SAVG
    lea r10, [r10 + 2 * r11]
        %endif
    %endif
    sub eax, SR
    jg %%row
    jmp .done
%endmacro

; The three y cases of x case %1.
%macro Y_CASES 1
    test ecx, ecx
    jz %%y0
    cmp ecx, 4
    je %%y4
    STRIP_LOOP %1, 1
%%y4:
    STRIP_LOOP %1, 4
%%y0:
    STRIP_LOOP %1, 0
%endmacro

; SUBPEL_STRIP name, level, width, averaging
%macro SUBPEL_STRIP 4
    %assign SW %3
    %if SW == 16
        %assign SR 1
    %else
        %assign SR 2
    %endif
    %assign SAVG %4
    %ifidni %2, ssse3
        %assign SSSE3 1
    %else
        %assign SSSE3 0
    %endif
RYX_FUNC %1, %2
    ; The offsets are 32-bit: only their low halves are read.
    %if SSSE3
    lea rax, [bilin_bytes]
    mov r10d, edx
    shl r10d, 4
    movdqa xmm8, [rax + r10]
    mov r10d, ecx
    shl r10d, 4
    movdqa xmm10, [rax + r10]
    movdqa xmm13, [diff_pairs]
    %else
    lea rax, [bilin_words]
    mov r10d, edx
    shl r10d, 5
    movdqa xmm8, [rax + r10]
    movdqa xmm9, [rax + r10 + 16]
    mov r10d, ecx
    shl r10d, 5
    movdqa xmm10, [rax + r10]
    movdqa xmm11, [rax + r10 + 16]
    pxor xmm13, xmm13
    %endif
    movdqa xmm12, [round_w]
    pxor xmm14, xmm14
    pxor xmm15, xmm15
    %if SAVG
    mov r10, [rsp + 8]
    mov r11, [rsp + 16]
    mov eax, [rsp + 24]
    %else
    mov eax, [rsp + 8]
    %endif
    test eax, eax
    jle .done
    test edx, edx
    jz .x0
    cmp edx, 4
    je .x4
    Y_CASES 1
.x4:
    Y_CASES 4
.x0:
    Y_CASES 0
.done:
    pmaddwd xmm14, [ones_w]
    FOLD xmm14
    FOLD xmm15
    movd eax, xmm14
    %if SAVG
    mov rdx, [rsp + 32]
    %else
    mov rdx, [rsp + 16]
    %endif
    movd [rdx], xmm15
    RYX_RET
RYX_ENDFUNC
%endmacro

; STRIPS name prefix, level, averaging: the three widths.
%macro STRIPS 3
    SUBPEL_STRIP %{1}_w4_%{2}, %2, 4, %3
    SUBPEL_STRIP %{1}_w8_%{2}, %2, 8, %3
    SUBPEL_STRIP %{1}_w16_%{2}, %2, 16, %3
%endmacro

STRIPS ryx_aom_sub_pixel_variance, sse2, 0
STRIPS ryx_aom_sub_pixel_variance, ssse3, 0
STRIPS ryx_aom_sub_pixel_avg_variance, sse2, 1
STRIPS ryx_aom_sub_pixel_avg_variance, ssse3, 1
