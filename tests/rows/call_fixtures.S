// Tiny functions for the checked call's own test: one that keeps
// everything it must (though it uses a callee-saved register and the x87
// stack), and one for each thing a callee may break. Each returns 0.

#if defined(__CET__)
#include <cet.h>
#else
#define _CET_ENDBR
#endif

.macro FIXTURE name
        .globl  moravel_fixture_\name
        .type   moravel_fixture_\name, @function
        .balign 16
moravel_fixture_\name:
        _CET_ENDBR
.endm

.macro END name
        xor     %eax, %eax
        ret
        .size   moravel_fixture_\name, .-moravel_fixture_\name
.endm

        .text

FIXTURE keeps_everything
        push    %r12
        mov     $0x1234, %r12
        pop     %r12
        fld1
        fstp    %st(0)
END keeps_everything

.irp reg, rbx, rbp, r12, r13, r14, r15
FIXTURE clobbers_\reg
        mov     $0x5a5a5a5a, %\reg
END clobbers_\reg
.endr

// The precision field to 53 bits, the rest as it was.
FIXTURE changes_x87_control
        sub     $8, %rsp
        fnstcw  (%rsp)
        andw    $0xFCFF, (%rsp)
        orw     $0x0200, (%rsp)
        fldcw   (%rsp)
        add     $8, %rsp
END changes_x87_control

// Flush-to-zero on.
FIXTURE changes_mxcsr
        sub     $8, %rsp
        stmxcsr (%rsp)
        orl     $0x8000, (%rsp)
        ldmxcsr (%rsp)
        add     $8, %rsp
END changes_mxcsr

// Only the status flags of MXCSR: they belong to the work, not the caller.
FIXTURE raises_sse_flags
        sub     $8, %rsp
        stmxcsr (%rsp)
        orl     $0x0001, (%rsp)
        ldmxcsr (%rsp)
        add     $8, %rsp
END raises_sse_flags

FIXTURE leaves_x87_value
        fld1
END leaves_x87_value

FIXTURE sets_direction_flag
        std
END sets_direction_flag

FIXTURE leaves_upper_ymm
        vpcmpeqd %ymm0, %ymm0, %ymm0
END leaves_upper_ymm

        .section .note.GNU-stack,"",@progbits
