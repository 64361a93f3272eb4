; One-dimensional 8-bit sub-pixel filters over column strips 4, 8 or 16
; pixels wide: out = clamp((sum of tap k times pixel k - 3 + 64) >> 7, 0, 255).
;
; Every strip takes (src, src_stride, dst, dst_stride, h, filter):
;   rdi src, rsi src_stride, rdx dst, rcx dst_stride, r8d h, r9 the 8 taps.
; Horizontal 8-tap strips get src at the first output pixel and read 3
; pixels to its left and 4 past the strip; vertical 8-tap strips get src 3
; rows above the strip. 2-tap strips get src at the output and read it and
; the next pixel (row). No strip reads a byte its filter does not reach, and
; each writes exactly h rows of its width (nothing when h <= 0). Filters
; and rows may sit at any address.
;
; Both directions share one body: the pixels of tap k lie k "tap steps"
; (r10: 1 across, the stride down) from the first one.

%include "ryx_x86.inc"

; Word %1 of every lane of xmm0 into all 8 words of %2 (%3: pshuflw for
; words 0-3, pshufhw for 4-7; %4 the matching qword unpack).
%macro BROADCAST_WORD 4
    %3 %2, xmm0, %1 * 0x55
    %4 %2, %2
%endmacro

; All 8 words of %1 = %2 (uses eax).
%macro SET_WORDS 2
    mov eax, %2
    movd %1, eax
    pshuflw %1, %1, 0
    punpcklqdq %1, %1
%endmacro

; r10 = the tap step; horizontal strips start 3 pixels left (%1: 1
; horizontal, 0 vertical; %2: 1 when the strip reads the taps from 3 before).
%macro TAP_STEP 2
    %if %1
        %if %2
            sub rdi, 3
        %endif
        mov r10d, 1
    %else
        mov r10, rsi
    %endif
%endmacro

%macro NEXT_ROW 0
    add rdi, rsi
    add rdx, rcx
    dec r8d
    jnz .row
%endmacro

; The row loop and return of a strip %1 wide whose row macro %2 (load op,
; column offset) leaves the row's outputs in xmm0; 16 wide: two 8-wide halves.
%macro STRIP_ROWS 2
.row:
    %if %1 == 4
        %2 movd, 0
        movd [rdx], xmm0
    %else
        %2 movq, 0
        movq [rdx], xmm0
        %if %1 == 16
            %2 movq, 8
            movq [rdx + 8], xmm0
        %endif
    %endif
    NEXT_ROW
.done:
    RYX_RET
%endmacro

; ---------------------------------------------------------------------------
; SSSE3 8-tap: taps narrowed to signed bytes, pair sums P01, P23, P45, P67
; of unsigned-by-signed byte multiply-adds (saturating), then
; sat(sat(P01 + P45) + sat(P23 + P67)), + 64, >> 7, clamp.

; n outputs (%1: movd for 4, movq for 8) at column offset %2 into the low
; bytes of xmm0. xmm8-11: tap pairs, xmm12: 64 in every word.
%macro ROW_8TAP_SSSE3 2
    lea r11, [rdi + %2]
    %1 xmm0, [r11]
    %1 xmm4, [r11 + r10]
    lea r11, [r11 + 2 * r10]
    %1 xmm1, [r11]
    %1 xmm5, [r11 + r10]
    lea r11, [r11 + 2 * r10]
    %1 xmm2, [r11]
    %1 xmm6, [r11 + r10]
    lea r11, [r11 + 2 * r10]
    %1 xmm3, [r11]
    %1 xmm7, [r11 + r10]
    punpcklbw xmm0, xmm4
    punpcklbw xmm1, xmm5
    punpcklbw xmm2, xmm6
    punpcklbw xmm3, xmm7
    pmaddubsw xmm0, xmm8
    pmaddubsw xmm1, xmm9
    pmaddubsw xmm2, xmm10
    pmaddubsw xmm3, xmm11
    paddsw xmm0, xmm2
    paddsw xmm1, xmm3
    paddsw xmm0, xmm1
    paddsw xmm0, xmm12
    psraw xmm0, 7
    packuswb xmm0, xmm0
%endmacro

; name, horizontal, width
%macro STRIP_8TAP_SSSE3 3
RYX_FUNC %1, ssse3
    test r8d, r8d
    jle .done
    movdqu xmm0, [r9]
    packsswb xmm0, xmm0
    BROADCAST_WORD 0, xmm8, pshuflw, punpcklqdq
    BROADCAST_WORD 1, xmm9, pshuflw, punpcklqdq
    BROADCAST_WORD 2, xmm10, pshuflw, punpcklqdq
    BROADCAST_WORD 3, xmm11, pshuflw, punpcklqdq
    SET_WORDS xmm12, 64
    TAP_STEP %2, 1
    STRIP_ROWS %3, ROW_8TAP_SSSE3
RYX_ENDFUNC
%endmacro

STRIP_8TAP_SSSE3 ryx_aom_convolve8_horiz_w4_ssse3, 1, 4
STRIP_8TAP_SSSE3 ryx_aom_convolve8_horiz_w8_ssse3, 1, 8
STRIP_8TAP_SSSE3 ryx_aom_convolve8_horiz_w16_ssse3, 1, 16
STRIP_8TAP_SSSE3 ryx_aom_convolve8_vert_w4_ssse3, 0, 4
STRIP_8TAP_SSSE3 ryx_aom_convolve8_vert_w8_ssse3, 0, 8
STRIP_8TAP_SSSE3 ryx_aom_convolve8_vert_w16_ssse3, 0, 16

; ---------------------------------------------------------------------------
; SSSE3 2-tap: taps 3 and 4 as signed bytes, P = sat(a t3 + b t4), then
; (P + 64) >> 7 as a rounding high multiply by 256, clamp.

; name, horizontal, width
%macro STRIP_2TAP_SSSE3 3
RYX_FUNC %1, ssse3
    test r8d, r8d
    jle .done
    movdqu xmm0, [r9]
    psrldq xmm0, 6
    packsswb xmm0, xmm0
    BROADCAST_WORD 0, xmm8, pshuflw, punpcklqdq
    SET_WORDS xmm12, 256
    TAP_STEP %2, 0
.row:
    %if %3 == 16
        movdqu xmm0, [rdi]
        movdqu xmm1, [rdi + r10]
        movdqa xmm2, xmm0
        punpcklbw xmm0, xmm1
        punpckhbw xmm2, xmm1
        pmaddubsw xmm0, xmm8
        pmaddubsw xmm2, xmm8
        pmulhrsw xmm0, xmm12
        pmulhrsw xmm2, xmm12
        packuswb xmm0, xmm2
        movdqu [rdx], xmm0
    %else
        %if %3 == 8
            movq xmm0, [rdi]
            movq xmm1, [rdi + r10]
        %else
            movd xmm0, [rdi]
            movd xmm1, [rdi + r10]
        %endif
        punpcklbw xmm0, xmm1
        pmaddubsw xmm0, xmm8
        pmulhrsw xmm0, xmm12
        packuswb xmm0, xmm0
        %if %3 == 8
            movq [rdx], xmm0
        %else
            movd [rdx], xmm0
        %endif
    %endif
    NEXT_ROW
.done:
    RYX_RET
RYX_ENDFUNC
%endmacro

STRIP_2TAP_SSSE3 ryx_aom_convolve8_horiz_2tap_w4_ssse3, 1, 4
STRIP_2TAP_SSSE3 ryx_aom_convolve8_horiz_2tap_w8_ssse3, 1, 8
STRIP_2TAP_SSSE3 ryx_aom_convolve8_horiz_2tap_w16_ssse3, 1, 16
STRIP_2TAP_SSSE3 ryx_aom_convolve8_vert_2tap_w4_ssse3, 0, 4
STRIP_2TAP_SSSE3 ryx_aom_convolve8_vert_2tap_w8_ssse3, 0, 8
STRIP_2TAP_SSSE3 ryx_aom_convolve8_vert_2tap_w16_ssse3, 0, 16

; ---------------------------------------------------------------------------
; SSE2 8-tap: products pixel * tap in 16 bits (exact for taps -128..128),
; added with saturation in a fixed order, + 64, >> 7, clamp. 4 wide:
; sat(sat(P0 + P6) + sat(P1 + P7)) + P2 + P5 + P3 + P4; 8 and 16 wide:
; P0 + P1 + P6 + P7 + P2 + P5 + P3 + P4.

; %1 = pixels of the tap at address %2 (load %4) times tap register %3.
%macro PRODUCT 4
    %4 %1, %2
    punpcklbw %1, xmm7
    pmullw %1, %3
%endmacro

; Addresses of tap k: r11 + k * r10 for k < 4 (r9 = 3 * r10), rax + (k - 4) * r10.
; n outputs (%1: movd for the 4-wide order, movq) at column offset %2 into
; xmm0's low bytes.
%macro ROW_8TAP_SSE2 2
    lea r11, [rdi + %2]
    lea rax, [r11 + 4 * r10]
    %ifidn %1, movd
        PRODUCT xmm0, [r11], xmm8, %1
        PRODUCT xmm1, [rax + 2 * r10], xmm14, %1
        paddsw xmm0, xmm1
        PRODUCT xmm1, [r11 + r10], xmm9, %1
        PRODUCT xmm2, [rax + r9], xmm15, %1
        paddsw xmm1, xmm2
        paddsw xmm0, xmm1
    %else
        PRODUCT xmm0, [r11], xmm8, %1
        PRODUCT xmm1, [r11 + r10], xmm9, %1
        paddsw xmm0, xmm1
        PRODUCT xmm1, [rax + 2 * r10], xmm14, %1
        paddsw xmm0, xmm1
        PRODUCT xmm1, [rax + r9], xmm15, %1
        paddsw xmm0, xmm1
    %endif
    PRODUCT xmm1, [r11 + 2 * r10], xmm10, %1
    paddsw xmm0, xmm1
    PRODUCT xmm1, [rax + r10], xmm13, %1
    paddsw xmm0, xmm1
    PRODUCT xmm1, [r11 + r9], xmm11, %1
    paddsw xmm0, xmm1
    PRODUCT xmm1, [rax], xmm12, %1
    paddsw xmm0, xmm1
    paddsw xmm0, xmm6
    psraw xmm0, 7
    packuswb xmm0, xmm0
%endmacro

; name, horizontal, width
%macro STRIP_8TAP_SSE2 3
RYX_FUNC %1, sse2
    test r8d, r8d
    jle .done
    movdqu xmm0, [r9]
    BROADCAST_WORD 0, xmm8, pshuflw, punpcklqdq
    BROADCAST_WORD 1, xmm9, pshuflw, punpcklqdq
    BROADCAST_WORD 2, xmm10, pshuflw, punpcklqdq
    BROADCAST_WORD 3, xmm11, pshuflw, punpcklqdq
    BROADCAST_WORD 0, xmm12, pshufhw, punpckhqdq
    BROADCAST_WORD 1, xmm13, pshufhw, punpckhqdq
    BROADCAST_WORD 2, xmm14, pshufhw, punpckhqdq
    BROADCAST_WORD 3, xmm15, pshufhw, punpckhqdq
    SET_WORDS xmm6, 64
    pxor xmm7, xmm7
    TAP_STEP %2, 1
    lea r9, [r10 + 2 * r10]
    STRIP_ROWS %3, ROW_8TAP_SSE2
RYX_ENDFUNC
%endmacro

STRIP_8TAP_SSE2 ryx_aom_convolve8_horiz_w4_sse2, 1, 4
STRIP_8TAP_SSE2 ryx_aom_convolve8_horiz_w8_sse2, 1, 8
STRIP_8TAP_SSE2 ryx_aom_convolve8_horiz_w16_sse2, 1, 16
STRIP_8TAP_SSE2 ryx_aom_convolve8_vert_w4_sse2, 0, 4
STRIP_8TAP_SSE2 ryx_aom_convolve8_vert_w8_sse2, 0, 8
STRIP_8TAP_SSE2 ryx_aom_convolve8_vert_w16_sse2, 0, 16
