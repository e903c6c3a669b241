/* Calls the host's completion routine and restores the stack pointer from
   the frame afterwards, so the routine may remove its four arguments
   (stdcall) or leave them (cdecl).

   C prototype:
     int __cdecl kxCallCompletion(CompletionRoutine fn, int status,
                                  int cookie1, int cookie2, HostValue* result);
   Stack on entry: [esp] return address, [esp+4] fn, [esp+8] status,
     [esp+12] cookie1, [esp+16] cookie2, [esp+20] result.
   Preserves EBX, ESI, EDI, EBP (the routine must as well); the caller
   removes this routine's own five arguments.
   Returns the routine's EAX. */
        .text
        .globl  _kxCallCompletion
        .def    _kxCallCompletion; .scl 2; .type 32; .endef
_kxCallCompletion:
        pushl   %ebp
        movl    %esp, %ebp
        pushl   24(%ebp)        /* result */
        pushl   20(%ebp)        /* cookie2 */
        pushl   16(%ebp)        /* cookie1 */
        pushl   12(%ebp)        /* status */
        call    *8(%ebp)
        movl    %ebp, %esp      /* whatever the routine removed */
        popl    %ebp
        ret
