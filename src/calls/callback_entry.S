/* The callback procedure's machine-level entry and exit.
   C prototype: none fixed. A caller sees  R __stdcall callbackProcedure(args...)
     with as many argument bytes as the running call's callback parameter
     structure maps (0 without one) and R an integer or floating element.
   Stack on entry: [esp] the return address, [esp+4] the first argument slot.
   Registers kept: EBX, ESI, EDI and EBP; the body is ordinary cdecl C++ that
     keeps them itself, and this code changes only EAX, ECX, EDX and ESP.
   Arguments: removed here, CallbackExit.consumed bytes, as stdcall does.
   Result: the element the body chose, read only now, at the moment of return:
     EAX for an integer element (1 or 2 bytes zero-extended, or 4 bytes), ST0
     for a float or double element; nothing when the body chose none. */
#include "callback_frame.h"

        .text
        .globl  _callbackProcedure
        .p2align 4
_callbackProcedure:
        pushl   %ebp
        movl    %esp, %ebp
        subl    $CB_EXIT_BYTES, %esp      /* the CallbackExit record */
        movl    %esp, %eax
        leal    8(%ebp), %ecx             /* first argument slot */
        pushl   %eax
        pushl   %ecx
        call    _callbackBody
        addl    $8, %esp

        movl    CB_EXIT_VALUE(%esp), %edx
        testl   %edx, %edx
        jz      .Ldone                    /* no callback return variable */
        movl    CB_EXIT_SIZE(%esp), %ecx
        cmpl    $0, CB_EXIT_FLOATING(%esp)
        jne     .Lfloating
        cmpl    $2, %ecx
        je      .Lword
        jb      .Lbyte
        movl    (%edx), %eax
        jmp     .Ldone
.Lword:
        movzwl  (%edx), %eax
        jmp     .Ldone
.Lbyte:
        movzbl  (%edx), %eax
        jmp     .Ldone
.Lfloating:
        cmpl    $4, %ecx
        jne     .Ldouble
        flds    (%edx)
        jmp     .Ldone
.Ldouble:
        fldl    (%edx)
.Ldone:
        movl    CB_EXIT_CONSUMED(%esp), %ecx
        leave
        popl    %edx                      /* return address */
        addl    %ecx, %esp                /* remove the consumed arguments */
        pushl   %edx
        ret
