; AVX2 alpha-64 blends in place: the overlapped-block motion compensation
; kernels (column mask and row mask, the overlap's own mask built in) for
; 8-bit pixels and 16-bit samples, and a full per-pixel mask kernel for each.
;
; 8-bit: pixel pairs (dst, tmp) interleaved bytewise times weight pairs
; (m, 64 - m) by an unsigned-by-signed multiply-add (at most 16,320, no
; saturation), then a rounding high multiply by 512, which is (x + 32) >> 6
; for every 16-bit x.
; 16-bit: dst + rounding high multiply of (dst - tmp) by -512 * (64 - m),
; which is (dst * m + tmp * (64 - m) + 32) >> 6 exactly while dst - tmp fits
; in 16 bits (samples of up to 15 bits).
;
; The built-in masks are the overlap masks of the shared table (Obmc_Mask_n),
; so the kernels serve overlaps of 2, 4, 8, 16 and 32.

%include "ryx_x86.inc"

extern Obmc_Mask_2
extern Obmc_Mask_4
extern Obmc_Mask_8
extern Obmc_Mask_16
extern Obmc_Mask_32

RYX_RODATA
k64b:   times 32 db 64
k512w:  times 16 dw 512
k64w:   times 16 dw 64

section .text

; rax = the overlap mask of size %1 (2, 4, 8, 16 or 32); any other size
; jumps to %2.
%macro OBMC_MASK 2
    cmp %1, 2
    jne %%n4
    lea rax, [rel Obmc_Mask_2]
    jmp %%done
%%n4:
    cmp %1, 4
    jne %%n8
    lea rax, [rel Obmc_Mask_4]
    jmp %%done
%%n8:
    cmp %1, 8
    jne %%n16
    lea rax, [rel Obmc_Mask_8]
    jmp %%done
%%n16:
    cmp %1, 16
    jne %%n32
    lea rax, [rel Obmc_Mask_16]
    jmp %%done
%%n32:
    cmp %1, 32
    jne %2
    lea rax, [rel Obmc_Mask_32]
%%done:
%endmacro

; Steps dst and tmp one row and loops to %2 while the row counter %1
; (decremented) is not zero.
%macro NEXT_ROW 2
    add rdi, rsi
    add rdx, rcx
    dec %1
    jnz %2
%endmacro

; Loads/stores of n bytes (2, 4, 8, 16) to/from the low part of an xmm
; register; r11d is scratch for the 2-byte forms.
%macro LOADN 3 ; xmm, address, n
    %if %3 == 2
        movzx r11d, word %2
        vmovd %1, r11d
    %elif %3 == 4
        vmovd %1, %2
    %elif %3 == 8
        vmovq %1, %2
    %else
        vmovdqu %1, %2
    %endif
%endmacro
%macro STOREN 3 ; address, xmm, n
    %if %3 == 2
        vmovd r11d, %2
        mov word %1, r11w
    %elif %3 == 4
        vmovd %1, %2
    %elif %3 == 8
        vmovq %1, %2
    %else
        vmovdqu %1, %2
    %endif
%endmacro

; 8-bit blend of n <= 16 bytes at [%1] with [%2], weight pairs in xmm4
; (pixels 0-7) and xmm5 (8-15): the result replaces [%1].
%macro BLEND8_X 3 ; dst, tmp, n
    LOADN xmm0, [%1], %3
    LOADN xmm1, [%2], %3
    vpunpcklbw xmm2, xmm0, xmm1
    vpmaddubsw xmm2, xmm2, xmm4
    vpmulhrsw xmm2, xmm2, xmm6
    %if %3 == 16
        vpunpckhbw xmm3, xmm0, xmm1
        vpmaddubsw xmm3, xmm3, xmm5
        vpmulhrsw xmm3, xmm3, xmm6
        vpackuswb xmm2, xmm2, xmm3
    %else
        vpackuswb xmm2, xmm2, xmm2
    %endif
    STOREN [%1], xmm2, %3
%endmacro

; 8-bit blend of 32 bytes, weight pairs in ymm4/ymm5 laid out as the
; in-lane unpacks of the pixels.
%macro BLEND8_Y 2 ; dst, tmp
    vmovdqu ymm0, [%1]
    vmovdqu ymm1, [%2]
    vpunpcklbw ymm2, ymm0, ymm1
    vpunpckhbw ymm3, ymm0, ymm1
    vpmaddubsw ymm2, ymm2, ymm4
    vpmaddubsw ymm3, ymm3, ymm5
    vpmulhrsw ymm2, ymm2, ymm6
    vpmulhrsw ymm3, ymm3, ymm6
    vpackuswb ymm2, ymm2, ymm3
    vmovdqu [%1], ymm2
%endmacro

; 16-bit blend of n bytes (4, 8, 16 in xmm; 32 in ymm) at [%1] with [%2],
; weights -512 * (64 - m) in register %4 (xmm4/ymm4 or xmm5/ymm5).
%macro BLEND16 4 ; dst, tmp, n (bytes), weights
    %if %3 == 32
        vmovdqu ymm0, [%1]
        vmovdqu ymm1, [%2]
        vpsubw ymm1, ymm0, ymm1
        vpmulhrsw ymm1, ymm1, ymm%4
        vpaddw ymm0, ymm0, ymm1
        vmovdqu [%1], ymm0
    %else
        LOADN xmm0, [%1], %3
        LOADN xmm1, [%2], %3
        vpsubw xmm1, xmm0, xmm1
        vpmulhrsw xmm1, xmm1, xmm%4
        vpaddw xmm0, xmm0, xmm1
        STOREN [%1], xmm0, %3
    %endif
%endmacro

; Weights of 16-bit kernels from bytes m: -512 * (64 - m) = (m - 64) << 9.
%macro W16_FROM_BYTES 2 ; ymm dst (as number), source operand of 16 bytes
    vpmovzxbw ymm%1, %2
    vpsubw ymm%1, ymm%1, [rel k64w]
    vpsllw ymm%1, ymm%1, 9
%endmacro

; void ryx_aom_blend_a64_hmask_kernel_avx2(uint8_t *dst, ptrdiff_t dst_stride,
;     const uint8_t *tmp, ptrdiff_t tmp_stride, int w, int h)
; Column j of every row: (dst * m[j] + tmp * (64 - m[j]) + 32) >> 6, m the
; overlap mask of size w (2, 4, 8, 16 or 32); h >= 1.
RYX_FUNC ryx_aom_blend_a64_hmask_kernel_avx2, avx2
    OBMC_MASK r8d, .done
    vmovdqa ymm6, [rel k512w]
    vmovdqa ymm7, [rel k64b]
    cmp r8d, 32
    je .w32
    ; Weight pairs of the first 16 columns: (m, 64 - m).
    vpxor xmm0, xmm0, xmm0
    LOADN xmm0, [rax], 2
    cmp r8d, 2
    je .pairs
    vmovd xmm0, [rax]
    cmp r8d, 4
    je .pairs
    vmovq xmm0, [rax]
    cmp r8d, 8
    je .pairs
    vmovdqu xmm0, [rax]
.pairs:
    vpsubb xmm1, xmm7, xmm0
    vpunpcklbw xmm4, xmm0, xmm1
    vpunpckhbw xmm5, xmm0, xmm1
    cmp r8d, 2
    je .w2
    cmp r8d, 4
    je .w4
    cmp r8d, 8
    je .w8
.w16:
    BLEND8_X rdi, rdx, 16
    NEXT_ROW r9d, .w16
    jmp .done
.w8:
    BLEND8_X rdi, rdx, 8
    NEXT_ROW r9d, .w8
    jmp .done
.w4:
    BLEND8_X rdi, rdx, 4
    NEXT_ROW r9d, .w4
    jmp .done
.w2:
    BLEND8_X rdi, rdx, 2
    NEXT_ROW r9d, .w2
    jmp .done
.w32:
    vmovdqu ymm0, [rax]
    vpsubb ymm1, ymm7, ymm0
    vpunpcklbw ymm4, ymm0, ymm1
    vpunpckhbw ymm5, ymm0, ymm1
.w32_row:
    BLEND8_Y rdi, rdx
    NEXT_ROW r9d, .w32_row
.done:
    RYX_RET
RYX_ENDFUNC

; void ryx_aom_blend_a64_vmask_kernel_avx2(uint8_t *dst, ptrdiff_t dst_stride,
;     const uint8_t *tmp, ptrdiff_t tmp_stride, int w, int h)
; Row i: (dst * m[i] + tmp * (64 - m[i]) + 32) >> 6, m the overlap mask of
; size h (2 to 32); rows from (3h) >> 2 on have weight 64 and are left as
; they are. w is 2, 4, 8, 16 or a multiple of 32.
RYX_FUNC ryx_aom_blend_a64_vmask_kernel_avx2, avx2, rbx
    OBMC_MASK r9d, .done
    vmovdqa ymm6, [rel k512w]
    lea r10d, [r9 + 2 * r9]
    shr r10d, 2                     ; rows blended
    test r10d, r10d
    jz .done
.row:
    ; Weight pair of the row, broadcast: m | (64 - m) << 8.
    movzx ebx, byte [rax]
    mov r11d, 64
    sub r11d, ebx
    shl r11d, 8
    or ebx, r11d
    vmovd xmm4, ebx
    vpbroadcastw ymm4, xmm4
    vmovdqa ymm5, ymm4
    cmp r8d, 2
    je .w2
    cmp r8d, 4
    je .w4
    cmp r8d, 8
    je .w8
    cmp r8d, 16
    je .w16
    xor ebx, ebx
.chunk:
    BLEND8_Y rdi + rbx, rdx + rbx
    add ebx, 32
    cmp ebx, r8d
    jb .chunk
    jmp .next
.w16:
    BLEND8_X rdi, rdx, 16
    jmp .next
.w8:
    BLEND8_X rdi, rdx, 8
    jmp .next
.w4:
    BLEND8_X rdi, rdx, 4
    jmp .next
.w2:
    BLEND8_X rdi, rdx, 2
.next:
    inc rax
    NEXT_ROW r10d, .row
.done:
    RYX_RET
RYX_ENDFUNC

; void ryx_aom_highbd_blend_a64_hmask_16bit_kernel_avx2(uint16_t *dst,
;     ptrdiff_t dst_stride, const uint16_t *tmp, ptrdiff_t tmp_stride,
;     int w, int h)
; As the 8-bit column mask on 16-bit samples; strides in bytes.
RYX_FUNC ryx_aom_highbd_blend_a64_hmask_16bit_kernel_avx2, avx2
    OBMC_MASK r8d, .done
    cmp r8d, 32
    je .w32
    cmp r8d, 16
    je .w16
    ; Up to 8 weights in xmm4.
    vpxor xmm0, xmm0, xmm0
    LOADN xmm0, [rax], 2
    cmp r8d, 2
    je .narrow
    vmovd xmm0, [rax]
    cmp r8d, 4
    je .narrow
    vmovq xmm0, [rax]
.narrow:
    W16_FROM_BYTES 4, xmm0
    cmp r8d, 2
    je .w2
    cmp r8d, 4
    je .w4
.w8:
    BLEND16 rdi, rdx, 16, 4
    NEXT_ROW r9d, .w8
    jmp .done
.w4:
    BLEND16 rdi, rdx, 8, 4
    NEXT_ROW r9d, .w4
    jmp .done
.w2:
    BLEND16 rdi, rdx, 4, 4
    NEXT_ROW r9d, .w2
    jmp .done
.w16:
    W16_FROM_BYTES 4, [rax]
.w16_row:
    BLEND16 rdi, rdx, 32, 4
    NEXT_ROW r9d, .w16_row
    jmp .done
.w32:
    W16_FROM_BYTES 4, [rax]
    W16_FROM_BYTES 5, [rax + 16]
.w32_row:
    BLEND16 rdi, rdx, 32, 4
    BLEND16 rdi + 32, rdx + 32, 32, 5
    NEXT_ROW r9d, .w32_row
.done:
    RYX_RET
RYX_ENDFUNC

; void ryx_aom_highbd_blend_a64_vmask_16bit_kernel_avx2(uint16_t *dst,
;     ptrdiff_t dst_stride, const uint16_t *tmp, ptrdiff_t tmp_stride,
;     int w, int h)
; As the 8-bit row mask on 16-bit samples; w is 2, 4, 8 or a multiple of 16;
; strides in bytes.
RYX_FUNC ryx_aom_highbd_blend_a64_vmask_16bit_kernel_avx2, avx2, rbx
    OBMC_MASK r9d, .done
    lea r10d, [r9 + 2 * r9]
    shr r10d, 2
    test r10d, r10d
    jz .done
    add r8d, r8d                    ; row bytes
.row:
    movzx ebx, byte [rax]
    sub ebx, 64
    shl ebx, 9
    vmovd xmm4, ebx
    vpbroadcastw ymm4, xmm4
    cmp r8d, 4
    je .w2
    cmp r8d, 8
    je .w4
    cmp r8d, 16
    je .w8
    xor ebx, ebx
.chunk:
    BLEND16 rdi + rbx, rdx + rbx, 32, 4
    add ebx, 32
    cmp ebx, r8d
    jb .chunk
    jmp .next
.w8:
    BLEND16 rdi, rdx, 16, 4
    jmp .next
.w4:
    BLEND16 rdi, rdx, 8, 4
    jmp .next
.w2:
    BLEND16 rdi, rdx, 4, 4
.next:
    inc rax
    NEXT_ROW r10d, .row
.done:
    RYX_RET
RYX_ENDFUNC

; void ryx_aom_blend_a64_mask_kernel_avx2(uint8_t *dst, ptrdiff_t dst_stride,
;     const uint8_t *tmp, int w, int h, const uint8_t *mask)
; dst = (dst * (64 - m) + tmp * m + 32) >> 6 with one mask byte (0..64) per
; pixel; tmp and mask packed at the block width (4, 8, 16 or 32); h >= 1.
RYX_FUNC ryx_aom_blend_a64_mask_kernel_avx2, avx2
    vmovdqa ymm6, [rel k512w]
    vmovdqa ymm7, [rel k64b]
    movsxd rcx, ecx                 ; w
    cmp ecx, 4
    je .w4
    cmp ecx, 8
    je .w8
    cmp ecx, 16
    je .w16
    cmp ecx, 32
    jne .done
.w32:
    vmovdqu ymm0, [r9]
    vpsubb ymm1, ymm7, ymm0
    vpunpcklbw ymm4, ymm1, ymm0
    vpunpckhbw ymm5, ymm1, ymm0
    BLEND8_Y rdi, rdx
    add rdi, rsi
    add rdx, rcx
    add r9, rcx
    dec r8d
    jnz .w32
    jmp .done
%macro MASK_ROW_X 1 ; n
    LOADN xmm0, [r9], %1
    vpsubb xmm1, xmm7, xmm0
    vpunpcklbw xmm4, xmm1, xmm0
    vpunpckhbw xmm5, xmm1, xmm0
    BLEND8_X rdi, rdx, %1
    add rdi, rsi
    add rdx, rcx
    add r9, rcx
    dec r8d
%endmacro
.w16:
    MASK_ROW_X 16
    jnz .w16
    jmp .done
.w8:
    MASK_ROW_X 8
    jnz .w8
    jmp .done
.w4:
    MASK_ROW_X 4
    jnz .w4
.done:
    RYX_RET
RYX_ENDFUNC

; void ryx_aom_highbd_blend_a64_mask_16bit_kernel_avx2(uint16_t *dst,
;     ptrdiff_t dst_stride, const uint16_t *tmp, int w, int h,
;     const uint8_t *mask)
; As the 8-bit full-mask kernel on 16-bit samples: dst + rounding high
; multiply of (dst - tmp) by -512 * m. dst_stride in bytes; tmp and mask
; packed at the width (4, 8, 16 or 32).
RYX_FUNC ryx_aom_highbd_blend_a64_mask_16bit_kernel_avx2, avx2
    vpxor xmm7, xmm7, xmm7
    movsxd rcx, ecx
    cmp ecx, 4
    je .w4
    cmp ecx, 8
    je .w8
    cmp ecx, 16
    je .w16
    cmp ecx, 32
    jne .done
; Steps dst, the packed 16-bit tmp and the mask one row; loops to %1 while
; rows remain.
%macro NEXT_MASK_ROW16 1
    add rdi, rsi
    lea rdx, [rdx + 2 * rcx]
    add r9, rcx
    dec r8d
    jnz %1
%endmacro
%macro W16_NEG_MASK 2 ; ymm number, 16 mask bytes: -512 * m
    vpmovzxbw ymm%1, %2
    vpsllw ymm%1, ymm%1, 9
    vpsubw ymm%1, ymm7, ymm%1
%endmacro
.w32:
    W16_NEG_MASK 4, [r9]
    W16_NEG_MASK 5, [r9 + 16]
    BLEND16 rdi, rdx, 32, 4
    BLEND16 rdi + 32, rdx + 32, 32, 5
    NEXT_MASK_ROW16 .w32
    jmp .done
.w16:
    W16_NEG_MASK 4, [r9]
    BLEND16 rdi, rdx, 32, 4
    NEXT_MASK_ROW16 .w16
    jmp .done
.w8:
    vmovq xmm0, [r9]
    W16_NEG_MASK 4, xmm0
    BLEND16 rdi, rdx, 16, 4
    NEXT_MASK_ROW16 .w8
    jmp .done
.w4:
    vmovd xmm0, [r9]
    W16_NEG_MASK 4, xmm0
    BLEND16 rdi, rdx, 8, 4
    NEXT_MASK_ROW16 .w4
.done:
    RYX_RET
RYX_ENDFUNC
