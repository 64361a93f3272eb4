; AVX2 8-bit inverse transform and add of the sizes 4x4 to 16x16, one entry
; per (type, size):
;   void ryx_av1_lowbd_inv_txfm_add_<type>_<W>x<H>_avx2(uint8_t *dst,
;       ptrdiff_t stride, int16_t *coeff, int32_t eob)
; coeff holds W x H 16-bit coefficients column by column (column x, row y at
; x * H + y); eob is the scan position of the last non-zero coefficient, so
; 0 means the DC alone (the DCT_DCT entries then take the DC-only path; every
; other case transforms the whole block). The entries add the inverse
; transform to dst in place, clamped to 0..255, and leave the W x H
; coefficients zero. The destination needs no alignment.
;
; A block runs as: row pass (one lane per row, the 1-D transform across the
; W columns, rect scaling, row shift, left-right flip), a transpose through
; the stack, and the column pass (one lane per column, the H-point transform,
; the closing rounding by 4 bits, the up-down flip and the add). Values stay
; in 16 bits, saturated at every step; for blocks whose intermediate values
; fit in 16 bits (all conformant 8-bit data) the pixels equal the scalar
; kernel's.

%include "ryx_x86.inc"
%include "transform/inv_txfm_net_avx2.inc"

RYX_RODATA
pd_2048:    times 8 dd 2048
pw_1:       times 16 dw 1
pw_23168:   times 16 dw 23168       ; MulQ12 by 2896 (1 / sqrt 2)
pw_16384:   times 16 dw 16384       ; Round2 by 1
pw_8192:    times 16 dw 8192        ; Round2 by 2
pw_2048:    times 16 dw 2048        ; Round2 by 4

; Stack frame of a block: the network slots (the coefficients of the row
; pass, then the transposed rows for the column pass) and the row outputs.
%define NET_BASE r11
%define ROWS_OFF 512
%define FRAME_BYTES 1024
%define PASS_NAME lowbd
%include "transform/inv_txfm_pass_avx2.inc"

; ymm%1 = coefficient column %2 (H = %3 values), rect-scaled if %4.
%macro LOAD_COLUMN 4
    %if %3 == 4
        vmovq xmm%1, [rdx + 8 * (%2)]
    %elif %3 == 8
        vmovdqu xmm%1, [rdx + 16 * (%2)]
    %else
        vmovdqu ymm%1, [rdx + 32 * (%2)]
    %endif
    %if %4
        vpmulhrsw ymm%1, ymm%1, [pw_23168]
    %endif
%endmacro

; Zeroes the W x H = %1 coefficients (ymm14 is zero).
%macro CLEAR_COEFFS 1
    %assign %%k 0
    %rep (%1) / 16
        vmovdqu [rdx + 32 * %%k], ymm14
        %assign %%k %%k + 1
    %endrep
%endmacro

; The W = %1 residuals of ymm%2 added to the row at %3 (default r8).
%macro ADD_ROW 2-3 r8
    %if %1 == 4
        vmovd xmm1, [%3]
        vpmovzxbw xmm1, xmm1
        vpaddsw xmm1, xmm1, xmm%2
        vpackuswb xmm1, xmm1, xmm1
        vmovd [%3], xmm1
    %elif %1 == 8
        vmovq xmm1, [%3]
        vpmovzxbw xmm1, xmm1
        vpaddsw xmm1, xmm1, xmm%2
        vpackuswb xmm1, xmm1, xmm1
        vmovq [%3], xmm1
    %else
        vpmovzxbw ymm1, [%3]
        vpaddsw ymm1, ymm1, ymm%2
        vextracti128 xmm2, ymm1, 1
        vpackuswb xmm1, xmm1, xmm2
        vmovdqu [%3], xmm1
    %endif
%endmacro

; Row shift multiplier of a shift %1 (1 or 2).
%macro SHIFT_MUL 1
    %if %1 == 1
        %define SHIFT_MUL_VEC [pw_16384]
    %else
        %define SHIFT_MUL_VEC [pw_8192]
    %endif
%endmacro

; Row pass of a W x H block (%1, %2) of kind %3 (dct, adst, flipadst, idtx),
; rect scaling %4, row shift %5: the row outputs, in column order, to the
; rows area.
%macro ROW_PASS 5
inv_txfm_lowbd_%1x%2_%3_rows_avx2:
    vpbroadcastd ymm15, [pd_2048]
    vpxor xmm14, xmm14, xmm14
    %ifidn %3, idtx
        IDENTITY_SCALE %1
        %assign %%x 0
        %rep %1
            LOAD_COLUMN 0, %%x, %2, %4
            IDENTITY_SHIFT 0, ID_SCALE, %5
            vmovdqa [NET_BASE + ROWS_OFF + 32 * %%x], ymm0
            %assign %%x %%x + 1
        %endrep
        CLEAR_COEFFS %1 * %2
    %else
        %assign %%x 0
        %rep %1
            LOAD_COLUMN 0, %%x, %2, %4
            vmovdqa [NET_BASE + 32 * %%x], ymm0
            %assign %%x %%x + 1
        %endrep
        CLEAR_COEFFS %1 * %2
        NET_RUN %3, %1
        %if %5
            SHIFT_MUL %5
        %endif
        %assign %%i 0
        %rep %1
            NET_LOAD_OUT %%i
            %if %5
                vpmulhrsw ymm0, ymm0, SHIFT_MUL_VEC
            %endif
            %ifidn %3, flipadst
                %assign %%d (%1) - 1 - %%i
            %else
                %assign %%d %%i
            %endif
            vmovdqa [NET_BASE + ROWS_OFF + 32 * %%d], ymm0
            %assign %%i %%i + 1
        %endrep
    %endif
    ret
%endmacro

; ymm0 = the residual of a lone DC coefficient in every lane: rect scaling
; (%1), the row DCT, the row shift (%2), the column DCT, the closing rounding.
%macro DC_RESIDUAL 2
    vpbroadcastw ymm0, word [rdx]
    %if %1
        vpmulhrsw ymm0, ymm0, [pw_23168]
    %endif
    vpmulhrsw ymm0, ymm0, [pw_23168]
    %if %2
        SHIFT_MUL %2
        vpmulhrsw ymm0, ymm0, SHIFT_MUL_VEC
    %endif
    vpmulhrsw ymm0, ymm0, [pw_23168]
    vpmulhrsw ymm0, ymm0, [pw_2048]
%endmacro

; DC-only block: every pixel gains the residual of the lone DC coefficient.
%macro DC_ONLY 4 ; W, H, rect, shift
inv_txfm_lowbd_%1x%2_dc_avx2:
    DC_RESIDUAL %3, %4
    vpxor xmm14, xmm14, xmm14
    CLEAR_COEFFS %1 * %2
    DC_ROWS %1, %2
    ret
%endmacro

ALL_SIZES

; ---- Sizes with a side of 32 or 64: DCT_DCT, and IDTX where AV1 has it ----
;
; The coefficient block holds the coded min(W, 32) x min(H, 32) values, column
; by column; a 64-point side's upper half is zero. The row pass runs in
; strips of 16 rows (8 at a height of 8), the column pass in tiles of 16
; columns (8 at a width of 8); between them the transposed rows of the whole
; block wait on the stack, tile by tile.

; Entry %1 (type name: dct_dct or idtx, kind %2: dct or idtx) of size
; %3 x %4, rect scaling %5, row shift %6.
%macro LARGE_ENTRY 6
    LARGE_OPEN %1, %2, %3, %4
    vpbroadcastd ymm15, [pd_2048]
    vpxor xmm14, xmm14, xmm14
    ; Row pass, strip by strip: rcx the strip's coefficients, r9 its byte
    ; offset in each tile of transposed rows.
    mov rcx, rdx
    xor r9d, r9d
.strip:
    %assign %%x 0
    %rep L_WC
        %if L_LANES == 16
            vmovdqu ymm0, [rcx + 2 * L_HC * %%x]
        %else
            vmovdqu xmm0, [rcx + 2 * L_HC * %%x]
        %endif
        %if %5
            vpmulhrsw ymm0, ymm0, [pw_23168]
        %endif
        %ifidn %2, idtx
            IDENTITY_SCALE L_W
            IDENTITY_SHIFT 0, ID_SCALE, %6
            vmovdqa [r11 + L_ROWS_OFF + 32 * %%x], ymm0
        %else
            vmovdqa [r11 + 32 * %%x], ymm0
        %endif
        %assign %%x %%x + 1
    %endrep
    %ifidn %2, dct
        CLEAR_UNCODED_SLOTS
        NET_RUN dct, L_W
        SHIFT_MUL %6
        %assign %%i 0
        %rep L_W
            NET_LOAD_OUT %%i
            vpmulhrsw ymm0, ymm0, SHIFT_MUL_VEC
            vmovdqa [r11 + L_ROWS_OFF + 32 * %%i], ymm0
            %assign %%i %%i + 1
        %endrep
    %endif
    ; The strip's row outputs into the tiles.
    TILES_FROM_ROWS L_TILES, L_TW, L_LANES, L_H
    vpbroadcastd ymm15, [pd_2048]
    vpxor xmm14, xmm14, xmm14
    add rcx, 2 * L_LANES
    add r9, 32 * L_LANES
    cmp r9, 32 * L_HC
    jb .strip
    CLEAR_COEFFS L_WC * L_HC
    LARGE_COLUMNS %2, L_H, L_HC, L_TW, L_TILES, 1
    mov rsp, rbp
    RYX_RET
RYX_ENDFUNC
%endmacro

; DC-only block of a size with a side of 32 or 64 (W = %1, H = %2).
%macro LARGE_DC 4 ; W, H, rect, shift
inv_txfm_lowbd_%1x%2_dc_avx2:
    DC_RESIDUAL %3, %4
    LARGE_DC_ROWS %1, %2, 1
    ret
%endmacro

ALL_LARGE_SIZES
