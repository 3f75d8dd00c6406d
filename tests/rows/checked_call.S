// A call that checks what the callee must give back to its caller under the
// x86-64 System V ABI, for the assembly the kernel checker calls:
//
//   int moravel_test_checked_call(const void *function, const void *a, void *b,
//                                 void *c, CheckedCall *record)
//
// calls function(a, b, c) with the callee-saved registers rbx, rbp and
// r12 - r15 holding record->given (random values the caller chose), the
// direction flag clear and, when record->readInUse is set, the upper halves
// of the ymm registers cleared; afterwards it stores what those registers
// hold (record->returned), the flags register, the XINUSE bits (xgetbv 1),
// and the x87/SSE state before and after the call (fxsave: control word,
// tag word, MXCSR). It returns the callee's eax, with the caller's modes
// put back. checked_call.h reads the
// record; its offsets are checked there.

#if defined(__CET__)
#include <cet.h>
#else
#define _CET_ENDBR
#endif

#define GIVEN 0
#define RETURNED 48
#define FLAGS 96
#define IN_USE 104
#define READ_IN_USE 112
#define SCRATCH 120
#define BEFORE 128
#define AFTER 640

        .text
        .globl  moravel_test_checked_call
        .type   moravel_test_checked_call, @function
        .balign 16
moravel_test_checked_call:
        .cfi_startproc
        _CET_ENDBR
        push    %rbp
        .cfi_adjust_cfa_offset 8
        .cfi_rel_offset %rbp, 0
        push    %rbx
        .cfi_adjust_cfa_offset 8
        .cfi_rel_offset %rbx, 0
        push    %r12
        .cfi_adjust_cfa_offset 8
        .cfi_rel_offset %r12, 0
        push    %r13
        .cfi_adjust_cfa_offset 8
        .cfi_rel_offset %r13, 0
        push    %r14
        .cfi_adjust_cfa_offset 8
        .cfi_rel_offset %r14, 0
        push    %r15
        .cfi_adjust_cfa_offset 8
        .cfi_rel_offset %r15, 0
        push    %r8                     // the record; the stack is aligned to 16 now
        .cfi_adjust_cfa_offset 8

        mov     %rdi, %r11
        fxsave64 BEFORE(%r8)
        cmpq    $0, READ_IN_USE(%r8)
        je      1f
        vzeroupper
1:      mov     %rsi, %rdi
        mov     %rdx, %rsi
        mov     %rcx, %rdx
        mov     GIVEN(%r8), %rbx
        mov     GIVEN+8(%r8), %rbp
        mov     GIVEN+16(%r8), %r12
        mov     GIVEN+24(%r8), %r13
        mov     GIVEN+32(%r8), %r14
        mov     GIVEN+40(%r8), %r15
        cld
        call    *%r11

        mov     (%rsp), %r8
        mov     %rbx, RETURNED(%r8)
        mov     %rbp, RETURNED+8(%r8)
        mov     %r12, RETURNED+16(%r8)
        mov     %r13, RETURNED+24(%r8)
        mov     %r14, RETURNED+32(%r8)
        mov     %r15, RETURNED+40(%r8)
        pushfq
        popq    FLAGS(%r8)
        fxsave64 AFTER(%r8)
        mov     %eax, %r9d
        movq    $0, IN_USE(%r8)
        cmpq    $0, READ_IN_USE(%r8)
        je      2f
        mov     $1, %ecx
        xgetbv
        mov     %eax, IN_USE(%r8)
2:
        // The caller gets its modes back whatever the callee did, so that a
        // callee found at fault does not spoil the rest of the run: the x87
        // control word, MXCSR's control bits (its flags are the callee's
        // work), an empty x87 stack (the status flags stay) and the
        // direction flag clear.
        fldcw   BEFORE(%r8)
        mov     BEFORE+24(%r8), %ecx
        and     $~0x3F, %ecx
        mov     AFTER+24(%r8), %edx
        and     $0x3F, %edx
        or      %edx, %ecx
        mov     %ecx, SCRATCH(%r8)
        ldmxcsr SCRATCH(%r8)
        .irp r, 0,1,2,3,4,5,6,7
        ffree   %st(\r)
        .endr
        cld
        mov     %r9d, %eax

        pop     %r8
        .cfi_adjust_cfa_offset -8
        pop     %r15
        .cfi_adjust_cfa_offset -8
        .cfi_restore %r15
        pop     %r14
        .cfi_adjust_cfa_offset -8
        .cfi_restore %r14
        pop     %r13
        .cfi_adjust_cfa_offset -8
        .cfi_restore %r13
        pop     %r12
        .cfi_adjust_cfa_offset -8
        .cfi_restore %r12
        pop     %rbx
        .cfi_adjust_cfa_offset -8
        .cfi_restore %rbx
        pop     %rbp
        .cfi_adjust_cfa_offset -8
        .cfi_restore %rbp
        ret
        .cfi_endproc
        .size   moravel_test_checked_call, .-moravel_test_checked_call

        .section .note.GNU-stack,"",@progbits
