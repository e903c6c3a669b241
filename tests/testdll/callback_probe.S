/* kxtProbeCall: calls a procedure with a prepared argument area and reports
   what a caller can check of its contract.
   C prototype: int __cdecl kxtProbeCall(const void* proc, const uint32_t* slots,
                                         int32_t count, int32_t floating,
                                         ProbeResult* out)
     ProbeResult: +0 EAX after the call, +4 bytes the callee removed,
                  +8 1 when EBX, ESI, EDI and EBP came back unchanged,
                  +16 ST0 as a double (only when floating is non-zero).
   Stack on entry: [esp] return address, then the five arguments.
   Registers kept: EBX, ESI, EDI, EBP. The caller removes the arguments.
   Result: EAX holds the callee's EAX. Not re-entrant (keeps its frame in
   module statics while the callee runs with sentinel registers). */
        .text
        .globl  _kxtProbeCall
_kxtProbeCall:
        pushl   %ebp
        movl    %esp, %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        movl    %ebp, probeFrame
        movl    8(%ebp), %eax
        movl    %eax, probeProc
        movl    12(%ebp), %esi
        movl    16(%ebp), %ecx
1:      testl   %ecx, %ecx
        jz      2f
        decl    %ecx
        pushl   (%esi,%ecx,4)
        jmp     1b
2:      movl    %esp, probeBefore
        movl    $0x1B1B1B1B, %ebx
        movl    $0x5E5E5E5E, %esi
        movl    $0xD1D1D1D1, %edi
        movl    $0xEBEBEBEB, %ebp
        call    *probeProc
        movl    %esp, probeAfter
        xorl    %ecx, %ecx
        cmpl    $0x1B1B1B1B, %ebx
        jne     3f
        cmpl    $0x5E5E5E5E, %esi
        jne     3f
        cmpl    $0xD1D1D1D1, %edi
        jne     3f
        cmpl    $0xEBEBEBEB, %ebp
        jne     3f
        incl    %ecx
3:      movl    probeFrame, %ebp
        movl    24(%ebp), %edx
        movl    %eax, 0(%edx)
        movl    %ecx, 8(%edx)
        movl    probeAfter, %ecx
        subl    probeBefore, %ecx
        movl    %ecx, 4(%edx)
        cmpl    $0, 20(%ebp)
        je      4f
        fstpl   16(%edx)
4:      leal    -12(%ebp), %esp
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        ret

        .bss
        .p2align 2
probeFrame:  .space 4
probeProc:   .space 4
probeBefore: .space 4
probeAfter:  .space 4
