/* The guarded region: registers a frame record on the thread's FS:[0]
   chain around a call, and resumes after that call when the handler accepts
   an exception. The record lives in the caller's stack frame (the chain
   checks of current Windows want it on the stack, linked in front of the
   older records, its handler inside an image).

   int __cdecl kxGuardEnter(GuardFrame* frame, GuardedBody body, void* arg);
     Stack on entry: [esp] return address, [esp+4] frame, [esp+8] body,
     [esp+12] arg. frame->handler is set by the caller. Sets frame->prev to
     FS:[0], FS:[0] to frame, saves EBP and ESP in frame->savedEbp and
     savedEsp, calls body(arg) (cdecl), then restores FS:[0] to frame->prev.
     Preserves EBX, ESI, EDI, EBP; the caller removes the arguments.
     Returns body's EAX, or frame->code when kxGuardUnwind resumed it.

   void __cdecl kxGuardUnwind(GuardFrame* frame, EXCEPTION_RECORD* record);
     Called by the handler during the search phase. Calls
     RtlUnwind(frame, 0, record, 0), which runs the handlers of every newer
     record with the unwinding flag and leaves FS:[0] at frame, then goes on
     in kxGuardEnter's frame (EBP and ESP from frame) as if body had
     returned frame->code. Never returns to its caller. RtlUnwind keeps
     EBP but may not keep EBX, ESI and EDI, so frame is reloaded through
     EBP. Both end in kxGuardLeave.

   kxGuardLeave (jumped to, not called): ECX = frame, ESP = frame->savedEsp,
     EBP = frame->savedEbp, EAX the result. Sets FS:[0] to frame->prev,
     restores EDI, ESI, EBX and EBP pushed by the prologue shared with
     kxPreparedCall (prepared_call.S) and returns EAX from that routine. */
#include "guard_frame.h"

        .text
        .globl  _kxGuardEnter
        .def    _kxGuardEnter; .scl 2; .type 32; .endef
_kxGuardEnter:
        GUARD_PROLOGUE
        pushl   16(%ebp)                    /* arg */
        call    *12(%ebp)
        addl    $4, %esp
        movl    8(%ebp), %ecx
        .globl  _kxGuardLeave
_kxGuardLeave:
        movl    GUARD_PREV(%ecx), %edx      /* take the record off the chain */
        movl    %edx, %fs:0
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        ret

        .globl  _kxGuardUnwind
        .def    _kxGuardUnwind; .scl 2; .type 32; .endef
_kxGuardUnwind:
        pushl   %ebp
        movl    %esp, %ebp
        pushl   $0                          /* return value */
        pushl   12(%ebp)                    /* record */
        pushl   $0                          /* target address: come back here */
        pushl   8(%ebp)                     /* target frame */
        call    *__imp__RtlUnwind@16
        movl    8(%ebp), %ecx               /* frame */
        movl    GUARD_SAVED_EBP(%ecx), %ebp
        movl    GUARD_SAVED_ESP(%ecx), %esp
        movl    GUARD_CODE(%ecx), %eax     /* the accepted code */
        jmp     _kxGuardLeave
