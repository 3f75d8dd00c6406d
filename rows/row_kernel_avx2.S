// The AVX2 + FMA row kernels: the rounds of the kernel design (see
// row_kernels.h) in hand-written assembly, one for z^2 + c and one for
// z^3 + c. C++ fills the lanes before (kernel_lanes.h) and finishes the last
// few orbits after; these run the rounds in between.
//
//   int moravel_rows_avx2_square(const KernelJob *job, KernelLanes *lanes,
//                                KernelProgress *progress)
//   int moravel_rows_avx2_cube(...)
//   int moravel_rows_avx2_square_every_step(...), ..._cube_every_step(...)
// return 0 when the live lanes have dropped to progress->handBackAt, 1 when
// stopped. The "every_step" ones do not look for repeated states. Each has
// narrower forms, ..._12 and ..._8, that work on the first 12 or 8 lanes
// only (the others idle), for the last orbits of a job once no point is
// left to refill the lanes. The structs' offsets are below;
// row_kernel_avx2.cpp checks them.
//
// Registers, all through a run:
//   r15 lanes     r14 job       r13 the round t      r12 earliest deadline
//   rbx next point               rbp live lanes       ymm15 screen threshold
//   rdi, r10     the y of point j is (rdi)[j & r10]: job->ys and all ones,
//                or &job->y and 0 for a job of one row
//   r8d lanes whose screen fired in this round, rcx a lane, the rest scratch.
// The x87 stack is empty between the steps of two lanes.
//
// A round:
// 1. Screen, four lanes at a time: s = fma(zr, zr, zi * zi) in double,
//    compared "not less than" the threshold 2 - 2^-48; unordered counts as
//    not less, so a NaN or an infinity fires. s is within 2.2 * 2^-53 of
//    zr^2 + zi^2 (two roundings), and the extended sum of the plain loop is
//    closer still, so every z that the plain loop finds outside fires; a
//    lane that fires but is inside costs only the exact test. The square
//    kernel also stores 2 zr here: doubling is exact in double (|zr| < 2 for
//    every lane that steps), so the x87 multiply by it is the plain loop's
//    (2 r) * i.
// 2. The exact test for the lanes that fired: zr*zr + zi*zi on the x87 with
//    each part rounded to the 64-bit significand, then fcomi with 2, the
//    signalling compare, so a NaN raises the invalid operation as the plain
//    loop's test counts it. An orbit that is out ends with count k - 1.
// 2b. At every 8th round, the search for repeated states: a lane whose z is
//    its kept state, both reals compared as 64-bit patterns (vpcmpeqq: +0
//    and -0 differ, as they must), repeats from here on, and p = t - the
//    round it was kept at is a multiple of its period (see
//    lanes::shortenToCycle in kernel_lanes.h for why that is exact): its
//    deadline moves to t + (deadline - t) mod p, so that it ends with count
//    N and the z of its N-th step. Then the lanes whose window is over keep
//    their z, and their next window is an eighth longer.
// 3. When t reaches the earliest deadline: the lanes whose deadline is t
//    have taken their N steps and end with count N (their test came first).
// 4. Every lane steps: the plain loop's operations in its order, on x87
//    operands straight from memory (a double widens exactly), each new part
//    rounded by its store as a 64-bit real. Idle lanes step 0 to 0.
// An ended lane is refilled at once with the next point, at round t, so it
// takes its first step in this round; a Julia point that starts outside
// ends at once with count 0.

#if defined(__CET__)
#include <cet.h>
#else
#define _CET_ENDBR
#endif

// KernelLanes: 16 doubles or 64-bit integers per field.
#define ZR 0
#define ZI 128
#define TZ 256
#define CR 384
#define CI 512
#define DL 640
#define PT 768
#define SZR 896
#define SZI 1024
#define SR 1152
#define NS 1280
// KernelJob
#define J_X 0
#define J_COUNT 8
#define J_Y 16
#define J_CR 24
#define J_CI 32
#define J_N 40
#define J_COUNTS 48
#define J_ZR 56
#define J_ZI 64
#define J_STOP 72
#define J_STOP_REQUEST 96
#define J_KIND 80
#define J_SCREEN 88
#define J_YS 112
// KernelProgress
#define P_ROUND 0
#define P_NEXT 8
#define P_LIVE 16
#define P_HANDBACK 24

#define KIND_JULIA 0
// kFirstSaveAfter, kLookEvery - 1, kNothingSaved, lanes::kNever
#define FIRST_SAVE 32
#define LOOK_MASK 7
#define GROWTH_SHIFT 3
#define NOTHING_SAVED 0x7ff4000000000000
#define NEVER 0x7fffffffffffffff
// Rounds between two looks at the stop flag (a power of 2).
#define STOP_CHECK_MASK 255

        .section .rodata
        .balign 8
.Ltwo:  .double 2.0
.Lthree:
        .double 3.0

        .text

// Screen of lanes 4g .. 4g+3; the fired lanes' bits go to r8d.
.macro SCREEN g, square
        vmovapd ZR+32*\g(%r15), %ymm0
        vmovapd ZI+32*\g(%r15), %ymm1
.if \square
        vaddpd  %ymm0, %ymm0, %ymm2
        vmovapd %ymm2, TZ+32*\g(%r15)
.endif
        vmulpd  %ymm1, %ymm1, %ymm1
        vfmadd231pd %ymm0, %ymm0, %ymm1
        vcmppd  $0x15, %ymm15, %ymm1, %ymm1     // NLT_UQ: !(s < threshold)
.if \g == 0
        vmovmskpd %ymm1, %r8d
.else
        vmovmskpd %ymm1, %eax
        shl     $(4*\g), %eax
        or      %eax, %r8d
.endif
.endm

// The bits of lanes 4g .. 4g+3 whose z is their kept state, into r9d.
.macro REPEAT_BITS g
        vmovdqa ZR+32*\g(%r15), %ymm0
        vpcmpeqq SZR+32*\g(%r15), %ymm0, %ymm0
        vmovdqa ZI+32*\g(%r15), %ymm1
        vpcmpeqq SZI+32*\g(%r15), %ymm1, %ymm1
        vpand   %ymm1, %ymm0, %ymm0
        vmovmskpd %ymm0, %eax
        shl     $(4*\g), %eax
        or      %eax, %r9d
.endm

// Lanes 4g .. 4g+3 keep their z where their next save is due (ymm4: t,
// ymm5: t + 1): the kept state becomes z, the next save t + 2 (t - kept
// round) and the kept round t.
.macro SAVE g
        vmovdqa NS+32*\g(%r15), %ymm6
        vpcmpgtq %ymm6, %ymm5, %ymm7            // due: t + 1 > nextSave
        vmovdqa SZR+32*\g(%r15), %ymm0
        vblendvpd %ymm7, ZR+32*\g(%r15), %ymm0, %ymm0
        vmovdqa %ymm0, SZR+32*\g(%r15)
        vmovdqa SZI+32*\g(%r15), %ymm1
        vblendvpd %ymm7, ZI+32*\g(%r15), %ymm1, %ymm1
        vmovdqa %ymm1, SZI+32*\g(%r15)
        vmovdqa SR+32*\g(%r15), %ymm2
        vpsubq  %ymm2, %ymm4, %ymm3             // the window w that ends
        vpsrlq  $GROWTH_SHIFT, %ymm3, %ymm8
        vpaddq  %ymm8, %ymm3, %ymm3             // w + w / 2^GROWTH_SHIFT
        vpaddq  %ymm4, %ymm3, %ymm3
        vblendvpd %ymm7, %ymm3, %ymm6, %ymm6
        vmovdqa %ymm6, NS+32*\g(%r15)
        vblendvpd %ymm7, %ymm4, %ymm2, %ymm2
        vmovdqa %ymm2, SR+32*\g(%r15)
.endm

// z^2 + c for lane l: ((r*r) - (i*i)) + cr and ((2r)*i) + ci.
.macro STEP_SQUARE l
        fldl    ZR+8*\l(%r15)
        fmull   ZR+8*\l(%r15)           // rr
        fldl    ZI+8*\l(%r15)
        fmull   ZI+8*\l(%r15)           // ii, rr
        fsubrp                          // rr - ii (AT&T fsubrp: st1 - st0)
        faddl   CR+8*\l(%r15)
        fstpl   ZR+8*\l(%r15)
        fldl    TZ+8*\l(%r15)
        fmull   ZI+8*\l(%r15)
        faddl   CI+8*\l(%r15)
        fstpl   ZI+8*\l(%r15)
.endm

// z^3 + c for lane l: ((r*r)*r - ((3r)*i)*i) + cr and
// (((3r)*r)*i - (i*i)*i) + ci; 3r is exact in extended and formed once.
// Both new parts stay on the stack until the old ones are no longer read.
.macro STEP_CUBE l
        fldl    ZR+8*\l(%r15)
        fmull   .Lthree(%rip)           // r3
        fld     %st(0)                  // r3, r3
        fmull   ZI+8*\l(%r15)
        fmull   ZI+8*\l(%r15)           // r3ii, r3
        fldl    ZR+8*\l(%r15)
        fmull   ZR+8*\l(%r15)
        fmull   ZR+8*\l(%r15)           // rrr, r3ii, r3
        fsubp                           // rrr - r3ii (AT&T fsubp: st0 - st1), r3
        faddl   CR+8*\l(%r15)           // zr', r3
        fxch    %st(1)                  // r3, zr'
        fmull   ZR+8*\l(%r15)
        fmull   ZI+8*\l(%r15)           // r3ri, zr'
        fldl    ZI+8*\l(%r15)
        fmull   ZI+8*\l(%r15)
        fmull   ZI+8*\l(%r15)           // iii, r3ri, zr'
        fsubrp                          // r3ri - iii, zr'
        faddl   CI+8*\l(%r15)
        fstpl   ZI+8*\l(%r15)
        fstpl   ZR+8*\l(%r15)
.endm

// The exact test of lane rcx; leaves "above" (ja) set when it is inside.
.macro EXACT_TEST
        fldl    ZR(%r15,%rcx,8)
        fmull   ZR(%r15,%rcx,8)
        fldl    ZI(%r15,%rcx,8)
        fmull   ZI(%r15,%rcx,8)
        faddp                           // m
        fldl    .Ltwo(%rip)             // 2, m
        fcomip  %st(1), %st             // 2 against m, signalling
        fstp    %st(0)
.endm

.macro KERNEL name, square, cycles, width=16
        .globl  \name
        .hidden \name
        .type   \name, @function
        .balign 64
\name:
        .cfi_startproc
        _CET_ENDBR
        push    %rbx
        .cfi_adjust_cfa_offset 8
        .cfi_rel_offset %rbx, 0
        push    %rbp
        .cfi_adjust_cfa_offset 8
        .cfi_rel_offset %rbp, 0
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
        push    %rdx                    // progress
        .cfi_adjust_cfa_offset 8

        mov     %rdi, %r14
        mov     %rsi, %r15
        mov     P_ROUND(%rdx), %r13
        mov     P_NEXT(%rdx), %rbx
        mov     P_LIVE(%rdx), %rbp
        vbroadcastsd J_SCREEN(%r14), %ymm15
        mov     %r13, %r12              // the first round looks at every deadline
        lea     J_Y(%r14), %rdi         // every point at y
        xor     %r10d, %r10d
        mov     J_YS(%r14), %rax
        test    %rax, %rax
        jz      1f
        mov     %rax, %rdi              // each at its own
        mov     $-1, %r10
1:

        .balign 16
.L\name\()_round:
        SCREEN  0, \square
.if \width > 4
        SCREEN  1, \square
.endif
.if \width > 8
        SCREEN  2, \square
.endif
.if \width > 12
        SCREEN  3, \square
.endif
        test    %r8d, %r8d
        jnz     .L\name\()_fired
.L\name\()_tested:
.if \cycles
        test    $LOOK_MASK, %r13d
        jz      .L\name\()_look
.endif
.L\name\()_looked:
        cmp     %r12, %r13
        jge     .L\name\()_deadlines
.L\name\()_step:
.if \square
        .irp l, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15
.if \l < \width
        STEP_SQUARE \l
.endif
        .endr
.else
        .irp l, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15
.if \l < \width
        STEP_CUBE \l
.endif
        .endr
.endif
        inc     %r13
        mov     (%rsp), %rax
        cmp     P_HANDBACK(%rax), %rbp
        jle     .L\name\()_handback
        test    $STOP_CHECK_MASK, %r13d
        jnz     .L\name\()_round
        mov     J_STOP(%r14), %rax
        test    %rax, %rax
        jz      1f
        cmpb    $0, (%rax)
        jne     2f
1:
        mov     J_STOP_REQUEST(%r14), %rax
        test    %rax, %rax
        jz      .L\name\()_round
        cmpb    $0, (%rax)
        je      .L\name\()_round
2:
        mov     $1, %eax
        jmp     .L\name\()_exit

.L\name\()_handback:
        xor     %eax, %eax
.L\name\()_exit:
        mov     (%rsp), %rdx
        mov     %r13, P_ROUND(%rdx)
        mov     %rbx, P_NEXT(%rdx)
        mov     %rbp, P_LIVE(%rdx)
        vzeroupper
        pop     %rdx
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
        pop     %rbp
        .cfi_adjust_cfa_offset -8
        .cfi_restore %rbp
        pop     %rbx
        .cfi_adjust_cfa_offset -8
        .cfi_restore %rbx
        ret
        .cfi_adjust_cfa_offset 56

// Step 2: the exact test of every lane that fired.
.L\name\()_fired:
        bsf     %r8d, %ecx
        btr     %ecx, %r8d
        EXACT_TEST
        ja      1f
        mov     %r13, %rax              // out after k = t - (deadline - N) steps
        sub     DL(%r15,%rcx,8), %rax
        add     J_N(%r14), %rax
        dec     %rax
        call    .L\name\()_record
        call    .L\name\()_refill
1:      test    %r8d, %r8d
        jnz     .L\name\()_fired
        jmp     .L\name\()_tested

// Step 3: the lanes whose deadline is this round; then the next deadline.
.L\name\()_deadlines:
        xor     %ecx, %ecx
1:      cmp     DL(%r15,%rcx,8), %r13
        jne     2f
        mov     J_N(%r14), %rax
        call    .L\name\()_record
        call    .L\name\()_refill
2:      inc     %ecx
        cmp     $\width, %ecx
        jb      1b
        mov     DL(%r15), %r12
        mov     $1, %ecx
3:      mov     DL(%r15,%rcx,8), %rax
        cmp     %rax, %r12
        cmovg   %rax, %r12
        inc     %ecx
        cmp     $\width, %ecx
        jb      3b
        jmp     .L\name\()_step

.if \cycles
// Step 2b, at a round that is a multiple of 8: the lanes whose z is the
// state they keep (after the escape tests, so that a lane refilled there is
// not among them: it keeps none).
.L\name\()_look:
        xor     %r9d, %r9d
        REPEAT_BITS 0
.if \width > 4
        REPEAT_BITS 1
.endif
.if \width > 8
        REPEAT_BITS 2
.endif
.if \width > 12
        REPEAT_BITS 3
.endif
1:      test    %r9d, %r9d
        jz      .L\name\()_save
        bsf     %r9d, %ecx
        btr     %ecx, %r9d
        mov     %r13, %rsi              // p = t - savedRound, a multiple of the period
        sub     SR(%r15,%rcx,8), %rsi
        mov     DL(%r15,%rcx,8), %rax   // the steps left, deadline - t
        sub     %r13, %rax
        xor     %edx, %edx
        div     %rsi                    // rdx = (deadline - t) mod p
        add     %r13, %rdx
        mov     %rdx, DL(%r15,%rcx,8)
        cmp     %rdx, %r12
        cmovg   %rdx, %r12
        movabs  $NOTHING_SAVED, %rax    // nothing kept from here on
        mov     %rax, SZR(%r15,%rcx,8)
        mov     %rax, SZI(%r15,%rcx,8)
        mov     %r13, SR(%r15,%rcx,8)
        movabs  $NEVER, %rax
        mov     %rax, NS(%r15,%rcx,8)
        jmp     1b

// Then the lanes whose window is over keep their z; the next window is the
// one that ends and an eighth. Without branches: the lanes that keep one are
// too many for a loop that the branch predictor would follow.
.L\name\()_save:
        vmovq   %r13, %xmm4
        vpbroadcastq %xmm4, %ymm4               // t
        lea     1(%r13), %rax
        vmovq   %rax, %xmm5
        vpbroadcastq %xmm5, %ymm5               // t + 1
        SAVE 0
.if \width > 4
        SAVE 1
.endif
.if \width > 8
        SAVE 2
.endif
.if \width > 12
        SAVE 3
.endif
        jmp     .L\name\()_looked
.endif

// The orbit of lane rcx ended with count eax: counts, zr and zi of its point.
.L\name\()_record:
        mov     PT(%r15,%rcx,8), %rdx
        mov     J_COUNTS(%r14), %rsi
        mov     %eax, (%rsi,%rdx,4)
        mov     ZR(%r15,%rcx,8), %rax
        mov     J_ZR(%r14), %rsi
        mov     %rax, (%rsi,%rdx,8)
        mov     ZI(%r15,%rcx,8), %rax
        mov     J_ZI(%r14), %rsi
        mov     %rax, (%rsi,%rdx,8)
        ret

// Lane rcx takes the next point at round t, or goes idle (z = c = 0).
.L\name\()_refill:
        cmp     J_COUNT(%r14), %rbx
        jge     .L\name\()_idle
.if \cycles
        movabs  $NOTHING_SAVED, %rax    // keeps its first state 32 rounds on
        mov     %rax, SZR(%r15,%rcx,8)
        mov     %rax, SZI(%r15,%rcx,8)
        mov     %r13, SR(%r15,%rcx,8)
        lea     FIRST_SAVE(%r13), %rax
        mov     %rax, NS(%r15,%rcx,8)
.endif
        mov     J_X(%r14), %rsi
        mov     (%rsi,%rbx,8), %rax     // x
        mov     %rbx, PT(%r15,%rcx,8)
        mov     %rbx, %rsi
        and     %r10, %rsi
        inc     %rbx
        mov     J_N(%r14), %rdx
        add     %r13, %rdx
        mov     %rdx, DL(%r15,%rcx,8)
        movq    $0, TZ(%r15,%rcx,8)
        mov     (%rdi,%rsi,8), %rdx     // y
        cmpl    $KIND_JULIA, J_KIND(%r14)
        je      1f
        mov     %rax, CR(%r15,%rcx,8)
        mov     %rdx, CI(%r15,%rcx,8)
        movq    $0, ZR(%r15,%rcx,8)
        movq    $0, ZI(%r15,%rcx,8)
        ret
1:      mov     %rax, ZR(%r15,%rcx,8)
        mov     %rdx, ZI(%r15,%rcx,8)
        mov     J_CR(%r14), %rax
        mov     %rax, CR(%r15,%rcx,8)
        mov     J_CI(%r14), %rax
        mov     %rax, CI(%r15,%rcx,8)
        EXACT_TEST
        ja      2f
        xor     %eax, %eax              // starts outside: count 0
        call    .L\name\()_record
        jmp     .L\name\()_refill
2:      ret
.L\name\()_idle:
        xor     %eax, %eax
        mov     %rax, ZR(%r15,%rcx,8)
        mov     %rax, ZI(%r15,%rcx,8)
        mov     %rax, TZ(%r15,%rcx,8)
        mov     %rax, CR(%r15,%rcx,8)
        mov     %rax, CI(%r15,%rcx,8)
        movq    $-1, PT(%r15,%rcx,8)
        movabs  $NEVER, %rax
        mov     %rax, DL(%r15,%rcx,8)
.if \cycles
        mov     %rax, NS(%r15,%rcx,8)
        movabs  $NOTHING_SAVED, %rax
        mov     %rax, SZR(%r15,%rcx,8)
        mov     %rax, SZI(%r15,%rcx,8)
.endif
        dec     %rbp
        ret
        .cfi_endproc
        .size   \name, .-\name
.endm

        KERNEL  moravel_rows_avx2_square, 1, 1
        KERNEL  moravel_rows_avx2_cube, 0, 1
        KERNEL  moravel_rows_avx2_square_every_step, 1, 0
        KERNEL  moravel_rows_avx2_cube_every_step, 0, 0
        .irp w, 12, 8
        KERNEL  moravel_rows_avx2_square_\w, 1, 1, \w
        KERNEL  moravel_rows_avx2_cube_\w, 0, 1, \w
        KERNEL  moravel_rows_avx2_square_every_step_\w, 1, 0, \w
        KERNEL  moravel_rows_avx2_cube_every_step_\w, 0, 0, \w
        .endr

        .section .note.GNU-stack,"",@progbits
