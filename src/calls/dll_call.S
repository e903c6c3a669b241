/* The one machine-level DLL call: links the guard's frame record, places
   the slots, calls, checks the stack and unlinks.

   int __cdecl kxRunCall(GuardFrame* frame, CallRun* run);   (dll_call.h)
     Stack on entry: [esp] return address, [esp+4] frame, [esp+8] run.
     frame->handler (kxGuardHandler) and its other fields are set by the
     caller (openGuard). The prologue is GUARD_PROLOGUE (dll_guard.h), so an
     accepted exception resumes through kxGuardUnwind and kxGuardLeave with
     EAX = frame->code.
     Places the area (run->areaBytes) on a 16-byte aligned block below the
     frame, its first slot lowest, followed by eight zero slots (a procedure
     that reads more arguments than it was given reads zeros, not this
     routine's frame). The slots come from run->moves, one move per field in
     order, each reading run->fields + offset: a move whose role is
     run->role (when not 0) places run->callbackAddress in one slot; 1- and
     2-byte fields one zero-extended slot; 4 and 8 bytes one and two slots;
     other sizes (structures and unions by value) their bytes in memory
     order, the last slot filled up with zeros. Calls run->proc with ESP at
     the block. Stores EAX, EDX and the thread's last error (the TEB's
     LastErrorValue, FS:[0x34], which GetLastError reads) in run. With
     run->floating, ST0, when it holds a value, goes to run->st0 and
     run->st0Float, each rounded once from the register; otherwise both get
     the x87 indefinite value. Every x87 register a careless callee left in
     use is then freed (EMMS empties the tag word in one step). Then ESP must be at the block's
     top when stdcallFlag is set (the callee removed the area) and at its
     base when it is clear; otherwise the structured exception 759 is raised
     with the frame still linked, which the handler accepts. Unlinks the
     frame and returns 0 in EAX.
     Preserves EBX, ESI, EDI, EBP; the caller removes the two arguments. */
#include "dll_call.h"
#include "dll_guard.h"

        .text
        .globl  _kxRunCall
        .def    _kxRunCall; .scl 2; .type 32; .endef
_kxRunCall:
        GUARD_PROLOGUE
        subl    $12, %esp           /* -16 area top, -20 area base, -24 end of the moves */
        movl    12(%ebp), %ebx      /* run */
        movl    RUN_AREA_BYTES(%ebx), %ecx
        movl    %esp, %eax
        subl    %ecx, %eax
        subl    $32, %eax           /* and the zero slots above it */
        andl    $-16, %eax
        movl    %eax, -20(%ebp)
        leal    (%eax,%ecx), %edx
        movl    %edx, -16(%ebp)
        movl    %eax, %esp
        xorl    %edi, %edi
        movl    %edi, (%edx)
        movl    %edi, 4(%edx)
        movl    %edi, 8(%edx)
        movl    %edi, 12(%edx)
        movl    %edi, 16(%edx)
        movl    %edi, 20(%edx)
        movl    %edi, 24(%edx)
        movl    %edi, 28(%edx)
        movl    RUN_FIELDS(%ebx), %esi
        movl    RUN_MOVES(%ebx), %edi
        imull   $SLOT_MOVE_BYTES, RUN_MOVE_COUNT(%ebx), %ecx
        addl    %edi, %ecx
        movl    %ecx, -24(%ebp)     /* the end of the moves */
        cmpl    %ecx, %edi
        je      9f
1:      movzbl  SLOT_MOVE_ROLE(%edi), %edx      /* EAX: the next slot */
        testl   %edx, %edx
        jz      2f
        cmpl    RUN_ROLE(%ebx), %edx
        jne     2f
        movl    RUN_CALLBACK(%ebx), %edx
        movl    %edx, (%eax)
        addl    $4, %eax
        jmp     8f
2:      movl    SLOT_MOVE_OFFSET(%edi), %edx
        movl    SLOT_MOVE_SIZE(%edi), %ecx
        cmpl    $4, %ecx
        jne     3f
        movl    (%esi,%edx), %edx
        movl    %edx, (%eax)
        addl    $4, %eax
        jmp     8f
3:      cmpl    $8, %ecx
        jne     4f
        movl    (%esi,%edx), %ecx
        movl    %ecx, (%eax)
        movl    4(%esi,%edx), %ecx
        movl    %ecx, 4(%eax)
        addl    $8, %eax
        jmp     8f
4:      cmpl    $2, %ecx
        jne     5f
        movzwl  (%esi,%edx), %edx
        movl    %edx, (%eax)
        addl    $4, %eax
        jmp     8f
5:      cmpl    $1, %ecx
        jne     6f
        movzbl  (%esi,%edx), %edx
        movl    %edx, (%eax)
        addl    $4, %eax
        jmp     8f
6:      pushl   %esi                /* a structure or union: below the block, */
        pushl   %edi                /* which nothing has placed yet */
        leal    3(%ecx), %edi
        andl    $-4, %edi           /* its slots' bytes */
        movl    $0, -4(%eax,%edi)   /* the last slot's padding zero */
        pushl   %edi
        leal    (%esi,%edx), %esi
        movl    %eax, %edi
        rep movsb
        popl    %edx
        addl    %edx, %eax
        popl    %edi
        popl    %esi
8:      addl    $SLOT_MOVE_BYTES, %edi
        cmpl    -24(%ebp), %edi
        jne     1b
9:      call    *RUN_PROC(%ebx)
        movl    12(%ebp), %ecx      /* run, through the frame the callee kept */
        movl    %eax, RUN_EAX(%ecx)
        movl    %edx, RUN_EDX(%ecx)
        movl    %fs:0x34, %eax
        movl    %eax, RUN_LAST_ERROR(%ecx)
        cmpl    $0, RUN_FLOATING(%ecx)
        je      11f
        fxam                        /* C3 and C0 both set: ST0 is empty */
        fnstsw  %ax
        andw    $0x4100, %ax
        cmpw    $0x4100, %ax
        je      11f
        fsts    RUN_ST0_FLOAT(%ecx)
        fstpl   RUN_ST0(%ecx)
        jmp     10f
11:     movl    $0, RUN_ST0(%ecx)   /* the indefinite value an empty ST0 reads as */
        movl    $0xFFF80000, RUN_ST0+4(%ecx)
        movl    $0xFFC00000, RUN_ST0_FLOAT(%ecx)
10:     emms                        /* whatever else is left on the x87 stack */
12:     movl    -16(%ebp), %edx     /* where stdcall leaves ESP */
        cmpl    $0, RUN_STDCALL(%ecx)
        jne     13f
        movl    -20(%ebp), %edx     /* where cdecl leaves ESP */
13:     cmpl    %edx, %esp
        leal    -12(%ebp), %esp     /* whatever the callee did */
        jne     14f
        movl    8(%ebp), %ecx
        xorl    %eax, %eax
        jmp     _kxGuardLeave
14:     pushl   $0                  /* no arguments */
        pushl   $0
        pushl   $0                  /* flags */
        pushl   $RUN_STACK_PROBLEM
        call    *__imp__RaiseException@16
        int3                        /* not reached: the handler accepts 759 */
