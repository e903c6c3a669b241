/* The callback procedure's machine-level entries and exits: one that
   removes the arguments (stdcall) and one that leaves them (cdecl).
   C prototypes: none fixed. A caller sees
     R __stdcall callbackProcedure(args...)    (the kxCallbackProc field)
     R __cdecl   callbackProcedureC(args...)   (the kxCallbackProcC field)
     with as many argument bytes as the running call's callback parameter
     structure maps (0 without one) and R an integer or floating element.
   Stack on entry: [esp] the return address, [esp+4] the first argument slot.
   Registers kept: EBX, ESI, EDI and EBP; the body is ordinary cdecl C++ that
     keeps them itself, and this code changes only EAX, ECX, EDX and ESP.
   Arguments: callbackProcedure removes CallbackExit.consumed bytes, as
     stdcall does; callbackProcedureC removes none, as cdecl does. Both read
     the arguments the same way, so the consumed count serves only for
     reading there.
   Result: the element the body chose, read only now, at the moment of return
     (the body hands over a copy it read under the access guard when the
     element lies outside the heap): EAX for an integer element (1 or 2 bytes
     zero-extended, or 4 bytes), ST0 for a float or double element; nothing
     when the body chose none. */
#include "callback.h"

/* One entry: calls the body, loads the chosen element and returns,
   removing the consumed bytes when removeArgs is 1. */
.macro CALLBACK_ENTRY name, removeArgs
        .globl  \name
        .p2align 4
\name:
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
        jz      3f                        /* no callback return variable */
        movl    CB_EXIT_SIZE(%esp), %ecx
        cmpl    $0, CB_EXIT_FLOATING(%esp)
        jne     2f
        cmpl    $2, %ecx
        je      1f
        jb      0f
        movl    (%edx), %eax
        jmp     3f
0:      movzbl  (%edx), %eax              /* 1 byte */
        jmp     3f
1:      movzwl  (%edx), %eax              /* 2 bytes */
        jmp     3f
2:      cmpl    $4, %ecx                  /* floating */
        jne     4f
        flds    (%edx)
        jmp     3f
4:      fldl    (%edx)
3:
.if \removeArgs
        movl    CB_EXIT_CONSUMED(%esp), %ecx
        leave
        popl    %edx                      /* return address */
        addl    %ecx, %esp                /* remove the consumed arguments */
        pushl   %edx
        ret
.else
        leave
        ret                               /* the caller removes the arguments */
.endif
.endm

        .text
        CALLBACK_ENTRY _callbackProcedure, 1
        CALLBACK_ENTRY _callbackProcedureC, 0
