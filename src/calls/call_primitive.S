/* The machine-level foreign call: places the argument area on the stack,
   calls the procedure, checks the stack pointer and collects EAX and ST0.

   C prototype:
     int __cdecl kxCallPrimitive(ForeignCall* state);   (call_primitive.h)
   Stack on entry: [esp] return address, [esp+4] state.
   Reads state->procAddress, area, areaBytes, stdcallFlag; writes eax, edx,
   st0, st0Valid, stackOk (offsets static_asserted in call_primitive.h).
   The area is copied to a 16-byte aligned block just below this routine's
   frame, its first slot at the lowest address, followed by eight zero slots
   (a procedure that reads more arguments than it was given reads zeros, not
   this routine's frame), and the procedure is called with ESP at that block. Afterwards ESP must be at the block's top when
   stdcallFlag is set (the callee removed the area) and at its base when it
   is clear (the callee removed nothing); ESP is then restored from the frame
   whatever the callee did, which also removes a cdecl area.
   The x87 stack is left empty: ST0, when it holds a value, is stored in
   state->st0 (else st0 gets the x87 indefinite value) and every register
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
        movl    FOREIGN_CALL_AREA_BYTES(%ebx), %ecx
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
        movl    FOREIGN_CALL_AREA(%ebx), %esi
        /* A plain loop: the area is a few slots, where the start-up cost of
           a string move is most of the copy. ECX is a multiple of 4. */
        testl   %ecx, %ecx
        jz      6f
5:      movl    -4(%esi,%ecx), %edi
        movl    %edi, -4(%eax,%ecx)
        subl    $4, %ecx
        jnz     5b
6:      call    *FOREIGN_CALL_PROC_ADDRESS(%ebx)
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
        movl    $0, FOREIGN_CALL_ST0_VALID(%ecx)
        fxam                        /* C3 and C0 both set: ST0 is empty */
        fnstsw  %ax
        andw    $0x4100, %ax
        cmpw    $0x4100, %ax
        je      3f
        fstpl   FOREIGN_CALL_ST0(%ecx)
        movl    $1, FOREIGN_CALL_ST0_VALID(%ecx)
2:      fxam                        /* pop what a careless callee left */
        fnstsw  %ax
        andw    $0x4100, %ax
        cmpw    $0x4100, %ax
        je      4f
        fstp    %st(0)
        jmp     2b
3:      movl    $0, FOREIGN_CALL_ST0(%ecx)  /* the indefinite value an empty ST0 reads as */
        movl    $0xFFF80000, FOREIGN_CALL_ST0+4(%ecx)
4:      movl    FOREIGN_CALL_STACK_OK(%ecx), %eax
        leal    -12(%ebp), %esp
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        ret
