/* The machine-level foreign call: places the argument area on the stack,
   calls the procedure, checks the stack pointer and collects EAX and ST0.

   C prototype:
     int __cdecl kxCallPrimitive(ForeignCall* state);   (call_primitive.h)
   Stack on entry: [esp] return address, [esp+4] state.
   Reads state->procAddress, area, areaBytes, stdcallFlag; writes eax, edx,
   st0, st0Valid, stackOk, st0Float (offsets static_asserted in call_primitive.h).
   The area is copied to a 16-byte aligned block just below this routine's
   frame, its first slot at the lowest address, followed by eight zero slots
   (a procedure that reads more arguments than it was given reads zeros, not
   this routine's frame), and the procedure is called with ESP at that block. Afterwards ESP must be at the block's top when
   stdcallFlag is set (the callee removed the area) and at its base when it
   is clear (the callee removed nothing); ESP is then restored from the frame
   whatever the callee did, which also removes a cdecl area.
   The x87 stack is left empty: ST0, when it holds a value, is stored in
   state->st0 and state->st0Float, each rounded once from the register (else
   both get the x87 indefinite value), and every register
   still in use is popped.
   Preserves EBX, ESI, EDI, EBP; the caller removes the one argument.
   Returns stackOk (1 or 0) in EAX. */
#include "call_primitive.h"

        .text
        .globl  _kxCallPrimitive
        .def    _kxCallPrimitive; .scl 2; .type 32; .endef
_kxCallPrimitive:
        pushl   %ebp
        movl    %esp, %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        subl    $8, %esp            /* -16(%ebp) area top, -20(%ebp) area base */
        movl    8(%ebp), %ebx       /* state */
        OPEN_AREA 0
        COPY_AREA
        call    *FOREIGN_CALL_PROC_ADDRESS(%ebx)
        movl    8(%ebp), %ecx       /* state, through the frame the callee kept */
        movl    %eax, FOREIGN_CALL_EAX(%ecx)
        movl    %edx, FOREIGN_CALL_EDX(%ecx)
        movl    -16(%ebp), %edx     /* where stdcall leaves ESP */
        cmpl    $0, FOREIGN_CALL_STDCALL_FLAG(%ecx)
        jne     1f
        movl    -20(%ebp), %edx     /* where cdecl leaves ESP */
1:      xorl    %eax, %eax
        cmpl    %edx, %esp
        sete    %al
        movl    %eax, FOREIGN_CALL_STACK_OK(%ecx)
        COLLECT_X87 0
        movl    FOREIGN_CALL_STACK_OK(%ecx), %eax
        leal    -12(%ebp), %esp
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        ret
