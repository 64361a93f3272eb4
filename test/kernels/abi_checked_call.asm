; Test-only call wrapper: calls a kernel as any C caller would (stack
; misaligned by 8 at its entry, two stack arguments) with patterns in every
; callee-saved register, and reports what the kernel did not preserve.
;
; uint32_t ryx_abi_checked_call(const void *fn, const uint64_t args[8],
;                               uint64_t *result)
;   args[0..5] go to rdi, rsi, rdx, rcx, r8, r9 and args[6..7] to the stack,
;   whole 64-bit words (so a test can dirty the upper half of a 32-bit
;   argument); *result = rax after the call. The result's bits name what
;   changed: 1 rbx, 2 rbp, 4 r12, 8 r13, 16 r14, 32 r15, 64 rsp.

%include "ryx_x86.inc"

section .bss
align 8
saved_rsp: resq 1

%define PAT_RBX 0x0123456789ABCDEF
%define PAT_RBP 0x1122334455667788
%define PAT_R12 0xF0E1D2C3B4A59687
%define PAT_R13 0x5A5A5A5AA5A5A5A5
%define PAT_R14 0x7FFFFFFF80000000
%define PAT_R15 0x8000000000000001

%macro CHECK 3
    mov r10, %2
    cmp %1, r10
    je %%same
    or r11d, %3
%%same:
%endmacro

RYX_FUNC ryx_abi_checked_call, sse2, rbx, rbp, r12, r13, r14, r15
    sub rsp, 8                      ; 16-byte aligned here
    mov [rsp], rdx                  ; the result's address
    mov [rel saved_rsp], rsp
    mov r10, rdi
    mov r11, rsi
    push qword [r11 + 56]
    push qword [r11 + 48]           ; still aligned: the call misaligns by 8
    mov rdi, [r11]
    mov rsi, [r11 + 8]
    mov rdx, [r11 + 16]
    mov rcx, [r11 + 24]
    mov r8, [r11 + 32]
    mov r9, [r11 + 40]
    mov rbx, PAT_RBX
    mov rbp, PAT_RBP
    mov r12, PAT_R12
    mov r13, PAT_R13
    mov r14, PAT_R14
    mov r15, PAT_R15
    call r10
    xor r11d, r11d
    CHECK rbx, PAT_RBX, 1
    CHECK rbp, PAT_RBP, 2
    CHECK r12, PAT_R12, 4
    CHECK r13, PAT_R13, 8
    CHECK r14, PAT_R14, 16
    CHECK r15, PAT_R15, 32
    lea r10, [rsp + 16]
    cmp r10, [rel saved_rsp]
    je .rsp_same
    or r11d, 64
.rsp_same:
    mov rsp, [rel saved_rsp]
    mov rdx, [rsp]
    mov [rdx], rax
    add rsp, 8
    mov eax, r11d
    RYX_RET
RYX_ENDFUNC

; A faulty kernel for the wrapper's own test: overwrites r13 and r15.
global ryx_abi_test_clobbering_kernel:function hidden
ryx_abi_test_clobbering_kernel:
    xor r13d, r13d
    mov r15, rdi
    ret
