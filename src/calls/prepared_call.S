/* A prepared call in one guarded routine: links the guard's frame record,
   places the slots, calls, checks and unlinks, with no body called through
   the guard and no request unpacked on the way.

   int __cdecl kxPreparedCall(GuardFrame* frame, PreparedRun* run);
     Stack on entry: [esp] return address, [esp+4] frame, [esp+8] run.
     frame->handler (kxGuardHandler) and its other fields are set by the
     caller. The prologue is kxGuardEnter's GUARD_PROLOGUE (guard_frame.h:
     EBP, then EBX, ESI, EDI pushed, frame->savedEbp and savedEsp taken
     after them), so an accepted exception resumes through kxGuardUnwind
     and kxGuardLeave exactly as it resumes a guarded body, with
     EAX = frame->code.
     Places the area on a 16-byte aligned block below the frame, its first
     slot lowest, followed by eight zero slots: with run->moves, slot i is
     the word at run->call.area + moves[i].offset; without, the area is
     copied from run->call.area. Calls run->call.procAddress with ESP at the
     block. Stores EAX, EDX and the thread's last error (the TEB's
     LastErrorValue, FS:[0x34], which GetLastError reads) in run. ST0, when
     it holds a value, goes to run->call.st0 and st0Float (else the x87 indefinite
     value), and every x87 register still in use is popped. Then ESP must be
     at the block's top when stdcallFlag is set and at its base when it is
     clear; otherwise the structured exception 759 is raised with the frame
     still linked, which the handler accepts. Unlinks the frame and returns
     0 in EAX.
     Preserves EBX, ESI, EDI, EBP; the caller removes the two arguments.
     run->call.stackOk is not written. */
#include "prepared_run.h"

        .text
        .globl  _kxPreparedCall
        .def    _kxPreparedCall; .scl 2; .type 32; .endef
_kxPreparedCall:
        GUARD_PROLOGUE
        subl    $8, %esp            /* -16(%ebp) area top, -20(%ebp) area base */
        movl    12(%ebp), %ebx      /* run */
        OPEN_AREA RUN_CALL
        movl    RUN_MOVES(%ebx), %edi
        testl   %edi, %edi
        jz      2f
        movl    RUN_MOVE_COUNT(%ebx), %ecx
        testl   %ecx, %ecx
        jz      4f
1:      movl    SLOT_MOVE_OFFSET(%edi), %edx    /* the walk of words */
        movl    (%esi,%edx), %edx
        movl    %edx, (%eax)
        addl    $4, %eax
        addl    $SLOT_MOVE_BYTES, %edi
        decl    %ecx
        jnz     1b
        jmp     4f
2:      COPY_AREA                   /* a laid-out area */
4:      call    *RUN_CALL+FOREIGN_CALL_PROC_ADDRESS(%ebx)
        movl    12(%ebp), %ecx      /* run, through the frame the callee kept */
        movl    %eax, RUN_CALL+FOREIGN_CALL_EAX(%ecx)
        movl    %edx, RUN_CALL+FOREIGN_CALL_EDX(%ecx)
        movl    %fs:0x34, %eax
        movl    %eax, RUN_LAST_ERROR(%ecx)
        COLLECT_X87 RUN_CALL
        movl    -16(%ebp), %edx     /* where stdcall leaves ESP */
        cmpl    $0, RUN_CALL+FOREIGN_CALL_STDCALL_FLAG(%ecx)
        jne     8f
        movl    -20(%ebp), %edx     /* where cdecl leaves ESP */
8:      cmpl    %edx, %esp
        leal    -12(%ebp), %esp     /* whatever the callee did */
        jne     9f
        movl    8(%ebp), %ecx
        xorl    %eax, %eax
        jmp     _kxGuardLeave
9:      pushl   $0                  /* no arguments */
        pushl   $0
        pushl   $0                  /* flags */
        pushl   $RUN_STACK_PROBLEM
        call    *__imp__RaiseException@16
        int3                        /* not reached: the handler accepts 759 */
