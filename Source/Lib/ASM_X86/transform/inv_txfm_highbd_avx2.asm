; AVX2 inverse transform and add of 10-bit pixels, sizes 4x4 to 16x16, one
; entry per (type, size):
;   void ryx_av1_highbd_10_inv_txfm_add_<type>_<W>x<H>_avx2(uint16_t *dst,
;       ptrdiff_t stride, int32_t *coeff, int32_t eob, int32_t bd)
; coeff holds W x H 32-bit coefficients column by column (column x, row y at
; x * H + y), 32-byte aligned; stride counts bytes; eob is the scan position
; of the last non-zero coefficient, so 0 means the DC alone (the DCT_DCT
; entries then take the DC-only path; every other case transforms the whole
; block); bd is not read. The entries add the inverse transform to dst in
; place, clamped to 0..1023, and leave the coefficients zero (the DC-only
; path clears coefficient 0, all 16 at 4x4). The destination needs no
; alignment.
;
; The row pass runs on 32-bit lanes, one lane per row, eight rows at a time:
; rect scaling (clamped to 18 bits after it, as the scalar kernel's row
; input is), the 1-D transform with every butterfly sum clamped to 18
; bits, the row shift, and the saturation to 16 bits that the column input
; gets. The column pass, the transpose before it and the closing are the
; 16-bit ones of the 8-bit entries. For coefficients within 18 bits whose
; column values fit in 16 bits (all conformant 10-bit data) the pixels equal
; the scalar kernel's.

%include "ryx_x86.inc"
%include "transform/inv_txfm_net_avx2.inc"

RYX_RODATA
pd_2048:    times 8 dd 2048
pw_1:       times 16 dw 1
pw_2048:    times 16 dw 2048        ; Round2 by 4
pw_1023:    times 16 dw 1023
pw_4095:    times 16 dw 4095
; 4096 cos(a * pi / 128) for a = 0..255, the rotation constants by angle.
pd_cos:
%assign ryx_a 0
%rep 256
    NET_COS ryx_a
    dd NET_C
    %assign ryx_a ryx_a + 1
%endrep

%define NET_BASE r11
%define ROWS_OFF 512
%define FRAME_BYTES 1024
%define PASS_NAME highbd_10
%define PIXEL_MAX [pw_1023]
%define DC_COL_BOUND 32768      ; the column input range of the DC path

; The W = %1 residuals of ymm%2 added to the 16-bit row at %3 (default r8),
; clamped to 0..PIXEL_MAX (ymm14 is zero).
%macro ADD_ROW 2-3 r8
    %if %1 == 4
        %define %%load vmovq
    %else
        %define %%load vmovdqu
    %endif
    %if %1 <= 8
        %define %%v xmm
    %else
        %define %%v ymm
    %endif
        %%load %%v %+ 1, [%3]
        vpaddsw %%v %+ 1, %%v %+ 1, %%v %+ %2
        vpmaxsw %%v %+ 1, %%v %+ 1, %%v %+ 14
        vpminsw %%v %+ 1, %%v %+ 1, PIXEL_MAX
        %%load [%3], %%v %+ 1
%endmacro

%include "transform/inv_txfm_pass_avx2.inc"

; ymm%1 = the dword %2 in every lane.
%macro BCAST_D 2
    mov eax, %2
    vmovd xmm%1, eax
    vpbroadcastd ymm%1, xmm%1
%endmacro

; ymm%1 = (ymm%1 * %2 + 2048) >> 12 per dword (uses ymm1; ymm15 holds 2048).
%macro MULQ12_D 2
    BCAST_D 1, %2
    vpmulld ymm%1, ymm%1, ymm1
    vpaddd ymm%1, ymm%1, ymm15
    vpsrad ymm%1, ymm%1, 12
%endmacro

; The rotation of NET_B on 32-bit lanes: full 32-bit products, one rounding.
%macro NET_B_DWORDS 4
    %assign %%a %1
    %assign %%b %2
    %assign %%ang %3
    %assign %%f %4
    %assign %%pa NET_PH_%[%%a]
    %assign %%pb NET_PH_%[%%b]
    vmovdqa ymm0, [NET_BASE + 32 * %%pa]
    vmovdqa ymm1, [NET_BASE + 32 * %%pb]
    vpbroadcastd ymm4, [pd_cos + 4 * (%%ang & 255)]
    vpbroadcastd ymm5, [pd_cos + 4 * ((%%ang - 64) & 255)]
    vpmulld ymm2, ymm0, ymm4
    vpmulld ymm3, ymm1, ymm5
    vpsubd ymm2, ymm2, ymm3
    vpmulld ymm0, ymm0, ymm5
    vpmulld ymm1, ymm1, ymm4
    vpaddd ymm0, ymm0, ymm1
    vpaddd ymm2, ymm2, ymm15
    vpaddd ymm0, ymm0, ymm15
    vpsrad ymm2, ymm2, 12
    vpsrad ymm0, ymm0, 12
    %if %%f
        vmovdqa [NET_BASE + 32 * %%pa], ymm0
        vmovdqa [NET_BASE + 32 * %%pb], ymm2
    %else
        vmovdqa [NET_BASE + 32 * %%pa], ymm2
        vmovdqa [NET_BASE + 32 * %%pb], ymm0
    %endif
%endmacro

; The sum and difference of NET_H on 32-bit lanes, clamped to ymm12..ymm13.
%macro NET_H_DWORDS 3
    %if %3
        %assign %%a %2
        %assign %%b %1
    %else
        %assign %%a %1
        %assign %%b %2
    %endif
    %assign %%pa NET_PH_%[%%a]
    %assign %%pb NET_PH_%[%%b]
    vmovdqa ymm0, [NET_BASE + 32 * %%pa]
    vmovdqa ymm1, [NET_BASE + 32 * %%pb]
    vpaddd ymm2, ymm0, ymm1
    vpsubd ymm3, ymm0, ymm1
    vpmaxsd ymm2, ymm2, ymm12
    vpmaxsd ymm3, ymm3, ymm12
    vpminsd ymm2, ymm2, ymm13
    vpminsd ymm3, ymm3, ymm13
    vmovdqa [NET_BASE + 32 * %%pa], ymm2
    vmovdqa [NET_BASE + 32 * %%pb], ymm3
%endmacro

; 4-point ADST on 32-bit lanes: each output one sum of sine products,
; rounded once.
%macro NET_IADST4_DWORDS 0
    vmovdqa ymm6, [NET_BASE]
    vmovdqa ymm7, [NET_BASE + 32]
    vmovdqa ymm8, [NET_BASE + 64]
    vmovdqa ymm9, [NET_BASE + 96]
    BCAST_D 4, 1321
    vpmulld ymm0, ymm6, ymm4
    vpmulld ymm1, ymm8, ymm4
    BCAST_D 4, 3803
    vpmulld ymm2, ymm8, ymm4
    vpmulld ymm3, ymm9, ymm4
    BCAST_D 4, 2482
    vpmulld ymm5, ymm9, ymm4
    vpmulld ymm4, ymm6, ymm4
    vpaddd ymm0, ymm0, ymm2
    vpaddd ymm0, ymm0, ymm5             ; s0
    vpsubd ymm4, ymm4, ymm1
    vpsubd ymm4, ymm4, ymm3             ; s1
    vpsubd ymm1, ymm6, ymm8
    vpaddd ymm1, ymm1, ymm9
    BCAST_D 5, 3344
    vpmulld ymm1, ymm1, ymm5            ; s3
    vpmulld ymm2, ymm7, ymm5            ; s2
    vpaddd ymm3, ymm0, ymm2
    vpaddd ymm5, ymm4, ymm2
    vpaddd ymm0, ymm0, ymm4
    vpsubd ymm0, ymm0, ymm2
    vpaddd ymm3, ymm3, ymm15
    vpaddd ymm5, ymm5, ymm15
    vpaddd ymm1, ymm1, ymm15
    vpaddd ymm0, ymm0, ymm15
    vpsrad ymm3, ymm3, 12
    vpsrad ymm5, ymm5, 12
    vpsrad ymm1, ymm1, 12
    vpsrad ymm0, ymm0, 12
    vmovdqa [NET_BASE], ymm3
    vmovdqa [NET_BASE + 32], ymm5
    vmovdqa [NET_BASE + 64], ymm1
    vmovdqa [NET_BASE + 96], ymm0
    %assign NET_PH_0 0
    %assign NET_PH_1 1
    %assign NET_PH_2 2
    %assign NET_PH_3 3
    NET_OUT_PLAIN 4
%endmacro

; ymm0 = the dwords of ymm0 as 16-bit values (saturated) in the low 128 bits.
%macro PACK_DWORDS 0
    vpackssdw ymm0, ymm0, ymm0
    vpermq ymm0, ymm0, 0x08
%endmacro

; ymm0 = Round2(ymm0, %1) per dword (ymm1 scratch).
%macro ROUND_SHIFT_D 1
    %if %1
        BCAST_D 1, 1 << ((%1) - 1)
        vpaddd ymm0, ymm0, ymm1
        vpsrad ymm0, ymm0, %1
    %endif
%endmacro

; ymm0 into network slot %1, its bits gathered in ymm11 (from slot 0 on),
; so that a group without a coefficient shows.
%macro SLOT_IN 1
    vmovdqa [NET_BASE + 32 * (%1)], ymm0
    %if %1
        vpor ymm11, ymm11, ymm0
    %else
        vmovdqa ymm11, ymm0
    %endif
%endmacro

; With %1, ymm0 = clamp18(MulQ12(ymm0, 2896)) per dword: the rect scaling.
%macro RECT_SCALE_D 1
    %if %1
        MULQ12_D 0, 2896
        vpmaxsd ymm0, ymm0, ymm12
        vpminsd ymm0, ymm0, ymm13
    %endif
%endmacro

; ymm0 = the %1-point identity of ymm0 with the row shift %2.
%macro IDENTITY_ROW_D 2
    %if %1 == 4
        MULQ12_D 0, 5793
    %elif %1 == 8
        vpaddd ymm0, ymm0, ymm0
    %elif %1 == 16
        MULQ12_D 0, 11586
    %else
        vpslld ymm0, ymm0, 2
    %endif
    ROUND_SHIFT_D %2
%endmacro

; Bytes a column of the 32-bit row outputs of a block %1 rows high takes
; (the 12-bit group's).
%macro ROWS32_STRIDE 1
    %assign RS 4 * (%1)
    %if RS < 32
        %assign RS 32
    %endif
%endmacro

; The row outputs of column %1 (ymm0, 32-bit) stored for the column pass:
; saturated to 16 bits into the rows area (r10 the strip's offset there).
%define ROW_BOUND 131072            ; the clamp of the row sums, 18 bits
%macro ROW_STORE 1
    PACK_DWORDS
    vmovdqu [NET_BASE + ROWS_OFF + 32 * (%1) + r10], xmm0
%endmacro

; Row pass of a W x H block (%1, %2) of kind %3 (dct, adst, flipadst, idtx),
; rect scaling %4, row shift %5: eight rows per strip (r9 the strip's byte
; offset in each coefficient column, r10 in each 16-bit row-output slot),
; the outputs in column order through ROW_STORE; then the coefficients
; cleared.
%macro ROW_PASS 5
inv_txfm_%[PASS_NAME]_%1x%2_%3_rows_avx2:
    %define NET_DWORDS
    ROWS32_STRIDE %2
    vpbroadcastd ymm15, [pd_2048]
    BCAST_D 12, -ROW_BOUND
    BCAST_D 13, ROW_BOUND - 1
    xor r9d, r9d
    xor r10d, r10d
%%strip:
    %assign %%x 0
    %rep %1
        %if %2 == 4
            vmovdqu xmm0, [rdx + r9 + 16 * %%x]
        %else
            vmovdqu ymm0, [rdx + r9 + 4 * (%2) * %%x]
        %endif
        RECT_SCALE_D %4
        %ifidn %3, idtx
            IDENTITY_ROW_D %1, %5
            ROW_STORE %%x
        %else
            SLOT_IN %%x
        %endif
        %assign %%x %%x + 1
    %endrep
    %ifnidn %3, idtx
        ; Eight rows without a coefficient give zero rows.
        vptest ymm11, ymm11
        jz %%zero
        %if %1 == 4
            %ifidn %3, dct
                NET_RUN dct, 4
            %else
                NET_IADST4_DWORDS
            %endif
        %else
            NET_RUN %3, %1
        %endif
        %assign %%i 0
        %rep %1
            %assign %%s NET_OUT_%[%%i]
            vmovdqa ymm0, [NET_BASE + 32 * %%s]
            %if NET_NEG_%[%%i]
                vpxor xmm1, xmm1, xmm1
                vpsubd ymm0, ymm1, ymm0
            %endif
            ROUND_SHIFT_D %5
            %ifidn %3, flipadst
                %assign %%d (%1) - 1 - %%i
            %else
                %assign %%d %%i
            %endif
            ROW_STORE %%d
            %assign %%i %%i + 1
        %endrep
        jmp %%done
    %%zero:
        vpxor xmm0, xmm0, xmm0
        %assign %%i 0
        %rep %1
            ROW_STORE %%i
            %assign %%i %%i + 1
        %endrep
    %%done:
    %endif
    %if %2 > 8
        add r9, 32
        add r10, 16
        cmp r9, 4 * (%2)
        jb %%strip
    %endif
    vpxor xmm14, xmm14, xmm14
    %assign %%k 0
    %rep (%1) * (%2) / 8
        vmovdqu [rdx + 32 * %%k], ymm14
        %assign %%k %%k + 1
    %endrep
    %undef NET_DWORDS
    ret
%endmacro

; ymm0 = in every word the residual of a lone DC coefficient: the row DCT
; (rect scaling %1, row shift %2, saturation to 16 bits) and the column DCT
; with its closing, in 32-bit integers (eax, r9d scratch).
%macro DC_VALUE 2
    mov eax, [rdx]
    %if %1
        imul eax, eax, 2896
        add eax, 2048
        sar eax, 12
    %endif
    imul eax, eax, 2896
    add eax, 2048
    sar eax, 12
    %if %2
        add eax, 1 << ((%2) - 1)
        sar eax, %2
    %endif
    mov r9d, -DC_COL_BOUND
    cmp eax, r9d
    cmovl eax, r9d
    mov r9d, DC_COL_BOUND - 1
    cmp eax, r9d
    cmovg eax, r9d
    imul eax, eax, 2896
    add eax, 2048
    sar eax, 12
    add eax, 8
    sar eax, 4
    vmovd xmm0, eax
    vpbroadcastw ymm0, xmm0
%endmacro

; DC-only block: every pixel gains the residual of the lone DC.
%macro DC_ONLY 4 ; W, H, rect, shift
inv_txfm_%[PASS_NAME]_%1x%2_dc_avx2:
    DC_VALUE %3, %4
    vpxor xmm14, xmm14, xmm14
    %if %1 * %2 == 16
        vmovdqu [rdx], ymm14
        vmovdqu [rdx + 32], ymm14
    %else
        mov dword [rdx], 0
    %endif
    DC_ROWS %1, %2
    ret
%endmacro

ALL_SIZES

; ---- DCT_DCT at the sizes with a side of 32 or 64, IDTX up to 32x32 ----
;
; Only the coded min(W, 32) x min(H, 32) coefficients are stored, column by
; column; past them a 64-point side is zero. The row pass runs on eight
; rows at a time, two such groups filling the 16 lanes of each row-output
; slot (one at a height of 8); each 16 rows are transposed into the tiles of
; 16 columns (8 at a width of 8) that the column pass of the 8-bit entries
; then transforms and adds.

; Entry %1 (type name: dct_dct or idtx, kind %2: dct or idtx) of size
; %3 x %4, rect scaling %5, row shift %6.
%macro LARGE_ENTRY 6
    LARGE_OPEN %1, %2, %3, %4
    ; Row pass: rcx the coefficients of the group of eight rows, r10 its
    ; byte offset in each row-output slot, r9 the byte offset of the 16
    ; rows in each tile of transposed rows.
    %define NET_DWORDS
    mov rcx, rdx
    xor r9d, r9d
    xor r10d, r10d
.group:
    vpbroadcastd ymm15, [pd_2048]
    BCAST_D 12, -131072
    BCAST_D 13, 131071
    %assign %%x 0
    %rep L_WC
        vmovdqu ymm0, [rcx + 4 * L_HC * %%x]
        RECT_SCALE_D %5
        %ifidn %2, idtx
            IDENTITY_ROW_D L_W, %6
            PACK_DWORDS
            vmovdqu [r11 + L_ROWS_OFF + 32 * %%x + r10], xmm0
        %else
            SLOT_IN %%x
        %endif
        %assign %%x %%x + 1
    %endrep
    %ifidn %2, dct
        vpxor xmm14, xmm14, xmm14
        ; A group of eight rows without a coefficient gives zero rows.
        vptest ymm11, ymm11
        jz .zero_group
        CLEAR_UNCODED_SLOTS
        NET_RUN dct, L_W
        %assign %%i 0
        %rep L_W
            %assign %%s NET_OUT_%[%%i]
            vmovdqa ymm0, [r11 + 32 * %%s]
            ROUND_SHIFT_D %6
            PACK_DWORDS
            vmovdqu [r11 + L_ROWS_OFF + 32 * %%i + r10], xmm0
            %assign %%i %%i + 1
        %endrep
        jmp .group_done
    .zero_group:
        %assign %%i 0
        %rep L_W
            vmovdqu [r11 + L_ROWS_OFF + 32 * %%i + r10], xmm14
            %assign %%i %%i + 1
        %endrep
    .group_done:
    %endif
    add rcx, 32
    %if L_LANES == 16
        xor r10d, 16
        jnz .group
    %endif
    ; The 16 (or 8) rows' outputs into the tiles.
    TILES_FROM_ROWS L_TILES, L_TW, L_LANES, L_H
    add r9, 32 * L_LANES
    cmp r9, 32 * L_HC
    jb .group
    %undef NET_DWORDS
    vpbroadcastd ymm15, [pd_2048]
    vpxor xmm14, xmm14, xmm14
    %assign %%k 0
    %rep L_WC * L_HC / 8
        vmovdqu [rdx + 32 * %%k], ymm14
        %assign %%k %%k + 1
    %endrep
    LARGE_COLUMNS %2, L_H, L_HC, L_TW, L_TILES, 2
    mov rsp, rbp
    RYX_RET
RYX_ENDFUNC
%endmacro

; DC-only block of a size with a side of 32 or 64 (W = %1, H = %2): the
; residual of DC_ONLY added to every pixel, 16 at a time where the width
; allows, unaligned.
%macro LARGE_DC 4 ; W, H, rect, shift
inv_txfm_%[PASS_NAME]_%1x%2_dc_avx2:
    DC_VALUE %3, %4
    LARGE_DC_ROWS %1, %2, 2
    ret
%endmacro

ALL_LARGE_SIZES

; ---- The 12-bit group of 4x4 to 16x16, assigned to no pointer ----
;
;   void ryx_av1_highbd_12_inv_txfm_add_<type>_<W>x<H>_avx2(uint16_t *dst,
;       ptrdiff_t stride, int32_t *coeff, int32_t eob, int32_t bd)
; as the 10-bit entries, with 12-bit ranges: row sums clamped to 20 bits
; (the rect scaling too), row outputs kept in 32 bits, the column pass on
; 32-bit lanes (eight columns a register) with its inputs and sums clamped
; to 18 bits, the closing Round2(y, 4) saturated to 16 bits, pixels clamped
; to 0..4095. For coefficients within 20 bits whose products stay within
; 32 bits the pixels equal the scalar kernel's at 12 bits.
%define PASS_NAME highbd_12
%define PIXEL_MAX [pw_4095]
%define DC_COL_BOUND 131072
%define ROWS32_OFF 1024
%undef FRAME_BYTES
%define FRAME_BYTES 2048
%unmacro COL_PASS 3
%unmacro TRANSPOSE 2

; 8x8 transpose of dwords: ymm0..ymm7 into ymm8..ymm15.
%macro TRANSPOSE8_DWORDS 0
    vpunpckldq ymm8, ymm0, ymm1
    vpunpckhdq ymm9, ymm0, ymm1
    vpunpckldq ymm10, ymm2, ymm3
    vpunpckhdq ymm11, ymm2, ymm3
    vpunpckldq ymm12, ymm4, ymm5
    vpunpckhdq ymm13, ymm4, ymm5
    vpunpckldq ymm14, ymm6, ymm7
    vpunpckhdq ymm15, ymm6, ymm7
    vpunpcklqdq ymm0, ymm8, ymm10
    vpunpckhqdq ymm1, ymm8, ymm10
    vpunpcklqdq ymm2, ymm9, ymm11
    vpunpckhqdq ymm3, ymm9, ymm11
    vpunpcklqdq ymm4, ymm12, ymm14
    vpunpckhqdq ymm5, ymm12, ymm14
    vpunpcklqdq ymm6, ymm13, ymm15
    vpunpckhqdq ymm7, ymm13, ymm15
    vperm2i128 ymm8, ymm0, ymm4, 0x20
    vperm2i128 ymm12, ymm0, ymm4, 0x31
    vperm2i128 ymm9, ymm1, ymm5, 0x20
    vperm2i128 ymm13, ymm1, ymm5, 0x31
    vperm2i128 ymm10, ymm2, ymm6, 0x20
    vperm2i128 ymm14, ymm2, ymm6, 0x31
    vperm2i128 ymm11, ymm3, ymm7, 0x20
    vperm2i128 ymm15, ymm3, ymm7, 0x31
%endmacro

; The %2-point network of kind %1 on the dword slots at NET_BASE.
%macro NET_RUN_DWORDS 2
    %if %2 == 4
        %ifidn %1, dct
            NET_RUN dct, 4
        %else
            NET_IADST4_DWORDS
        %endif
    %else
        NET_RUN %1, %2
    %endif
%endmacro

; The 12-bit row outputs stay 32-bit, RS bytes a column at ROWS32_OFF (r9
; the strip's offset there); the row sums are clamped to 20 bits.
%undef ROW_BOUND
%define ROW_BOUND 524288
%unmacro ROW_STORE 1
%macro ROW_STORE 1
    vmovdqu [NET_BASE + ROWS32_OFF + RS * (%1) + r9], ymm0
%endmacro

; The 12-bit column pass transposes its own strips of eight columns.
%macro TRANSPOSE 2
inv_txfm_highbd_12_%1x%2_transpose_avx2:
    ret
%endmacro

; Column pass of the 12-bit group, strip by strip of eight columns: the row
; outputs transposed into the dword slots, clamped to 18 bits, the H-point
; transform with 18-bit clamps, the closing rounding, the add.
%macro COL_PASS 3
inv_txfm_highbd_12_%1x%2_%3_cols_add_avx2:
    %define NET_DWORDS
    ROWS32_STRIDE %2
    %assign %%cols 8
    %if %1 < 8
        %assign %%cols %1
    %endif
    %assign %%g 0
    %rep ((%1) + 7) / 8
        %assign %%rb 0
        %rep ((%2) + 7) / 8
            %assign %%k 0
            %rep 8
                vmovdqu ymm%[%%k], [NET_BASE + ROWS32_OFF + RS * (8 * %%g + %%k) + 32 * %%rb]
                %assign %%k %%k + 1
            %endrep
            TRANSPOSE8_DWORDS
            %assign %%j 0
            %rep 8
                %if 8 * %%rb + %%j < %2
                    %assign %%r 8 + %%j
                    vmovdqa [NET_BASE + 32 * (8 * %%rb + %%j)], ymm%[%%r]
                %endif
                %assign %%j %%j + 1
            %endrep
            %assign %%rb %%rb + 1
        %endrep
        vpbroadcastd ymm15, [pd_2048]
        BCAST_D 12, -131072
        BCAST_D 13, 131071
        vpxor xmm14, xmm14, xmm14
        %assign %%i 0
        %rep %2
            vpmaxsd ymm0, ymm12, [NET_BASE + 32 * %%i]
            vpminsd ymm0, ymm0, ymm13
            vmovdqa [NET_BASE + 32 * %%i], ymm0
            %assign %%i %%i + 1
        %endrep
        %ifidn %3, flipadst
            imul r8, rsi, (%2) - 1
            lea r8, [r8 + rdi + 16 * %%g]
        %else
            lea r8, [rdi + 16 * %%g]
        %endif
        %ifnidn %3, idtx
            NET_RUN_DWORDS %3, %2
        %endif
        %assign %%i 0
        %rep %2
            %ifidn %3, idtx
                vmovdqa ymm0, [NET_BASE + 32 * %%i]
                IDENTITY_ROW_D %2, 0
            %else
                %assign %%s NET_OUT_%[%%i]
                vmovdqa ymm0, [NET_BASE + 32 * %%s]
                %if NET_NEG_%[%%i]
                    vpsubd ymm0, ymm14, ymm0
                %endif
            %endif
            ROUND_SHIFT_D 4
            PACK_DWORDS
            ADD_ROW %%cols, 0
            %ifidn %3, flipadst
                sub r8, rsi
            %else
                add r8, rsi
            %endif
            %assign %%i %%i + 1
        %endrep
        %assign %%g %%g + 1
    %endrep
    %undef NET_DWORDS
    ret
%endmacro

ALL_SIZES

; The 12-bit DCT_DCT of 8x32 and 32x8, built as the sizes above, and the
; 12-bit IDTX of 8x32 and 32x8, the 10-bit ones with pixels clamped to
; 0..4095 (past 16 bits the pixel is at 0 or 4095 either way).
%macro TWELVE_BIT_LARGE 2 ; W, H
    section .text
    ROW_PASS %1, %2, dct, 0, 2
    COL_PASS %1, %2, dct
    TRANSPOSE %1, %2
    LARGE_DC %1, %2, 0, 2
    ENTRY dct_dct, %1, %2, dct, dct
    LARGE_ENTRY idtx, idtx, %1, %2, 0, 2
%endmacro
TWELVE_BIT_LARGE 8, 32
TWELVE_BIT_LARGE 32, 8
