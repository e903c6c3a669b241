/* The guarded region's way back: the call routine kxRunCall (dll_call.S)
   registers a frame record on the thread's FS:[0] chain with
   GUARD_PROLOGUE (dll_guard.h) and leaves through kxGuardLeave; when the
   handler accepts an exception, kxGuardUnwind resumes there. The record
   lives in the caller's stack frame (the chain checks of current Windows
   want it on the stack, linked in front of the older records, its handler
   inside an image).

   void __cdecl kxGuardUnwind(GuardFrame* frame, EXCEPTION_RECORD* record);
     Called by the handler during the search phase. Calls
     RtlUnwind(frame, 0, record, 0), which runs the handlers of every newer
     record with the unwinding flag and leaves FS:[0] at frame, then goes on
     in the guarded routine's frame (EBP and ESP from frame) as if it were
     returning frame->code. Never returns to its caller. RtlUnwind keeps
     EBP but may not keep EBX, ESI and EDI, so frame is reloaded through
     EBP. Ends in kxGuardLeave.

   kxGuardLeave (jumped to, not called): ECX = frame, ESP = frame->savedEsp,
     EBP = frame->savedEbp, EAX the result. Sets FS:[0] to frame->prev,
     restores EDI, ESI, EBX and EBP pushed by GUARD_PROLOGUE and returns EAX
     from the guarded routine. */
#include "dll_guard.h"

        .text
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
