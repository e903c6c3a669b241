/* Accesses of memory a script names, each made under a record of the
   extender's own on the thread's FS:[0] chain, so that a fault ends the
   access instead of reaching the host. The record (AccessFrame,
   access_frame.h) lies in the caller's stack frame with its handler set by
   the caller; each routine fills in its resume address, links it in front
   of the older records, makes the access and unlinks it. kxAccessHandler
   (guarded_access.cpp) takes an access violation, guard-page violation, in-page error or stack
   overflow (a touch of the last guard page of the thread's own stack)
   raised by the access: it stores the code and the address in the record and
   continues at the routine's resume address with EAX = the code. Between
   linking and unlinking nothing is pushed, so ESP at the fault is ESP at
   the resume address; the registers a routine uses besides EAX, ECX and
   EDX are saved before the record is linked. The system accepts the
   handler because the DLL has no SafeSEH table, as for the DLL-call guard.
   A touch of any other guard page of the calling thread's own stack never
   reaches the handler: Windows and Wine grow the stack and the access goes
   through, as any use of the stack would.

   int __cdecl kxAccessCopy(AccessFrame* frame, void* dst, const void* src, uint32_t n);
     Stack on entry: [esp] return address, [esp+4] frame, [esp+8] dst,
     [esp+12] src, [esp+16] n. Copies n bytes as memmove does (backwards
     when dst lies inside the source range; 4 bytes as one move).
   int __cdecl kxAccessFill(AccessFrame* frame, void* dst, uint32_t value, uint32_t n);
     Stores the low byte of value in n bytes at dst.
   int __cdecl kxAccessLength(AccessFrame* frame, const char* s, uint32_t max, uint32_t* length);
     Reads s up to its first zero byte, at most max bytes; *length receives
     the number of bytes before the zero, or max when none came first.
     *length is written only when no fault came.

   int __cdecl kxAccessCopyText(AccessFrame* frame, char* dst, const char* src, uint32_t max,
                                uint32_t* length);
     Copies the bytes of src before its first zero byte, at most max, to
     dst (no terminator); *length receives their number, when no fault came.

   int __cdecl kxAccessLengthW(AccessFrame* frame, const uint16_t* s, uint32_t max,
                               uint32_t* length);
     As kxAccessLength over 2-byte units: *length receives the number of
     units before the first zero unit, or max when none came first.

   All five return 0, or the exception code after a fault; they keep EBX,
   ESI, EDI and EBP, leave the direction flag clear, and the caller removes
   the arguments. */
#include "access_frame.h"

        .text

/* Links the record at 4+pushed(%esp); pushed = bytes saved before. */
        .macro  LINK resume, pushed
        movl    4+\pushed(%esp), %eax
        movl    $\resume, ACCESS_FRAME_RESUME(%eax)
        movl    %fs:0, %ecx
        movl    %ecx, ACCESS_FRAME_PREV(%eax)
        movl    %eax, %fs:0
        .endm

/* Unlinks it again; EAX (the result) is kept. */
        .macro  UNLINK pushed
        cld
        movl    4+\pushed(%esp), %edx
        movl    ACCESS_FRAME_PREV(%edx), %ecx
        movl    %ecx, %fs:0
        .endm

        .globl  _kxAccessCopy
        .def    _kxAccessCopy; .scl 2; .type 32; .endef
_kxAccessCopy:
        pushl   %esi
        pushl   %edi
        LINK    copyResume, 8
        movl    16(%esp), %edi              /* dst */
        movl    20(%esp), %esi              /* src */
        movl    24(%esp), %ecx              /* n */
        movl    %edi, %eax
        subl    %esi, %eax
        jz      copyDone                    /* the same place: nothing to move */
        cmpl    %ecx, %eax
        jb      copyBack                    /* dst inside [src, src + n) */
        cmpl    $4, %ecx
        je      copyWord                    /* the common case: a pointer or an int */
        cmpl    $16, %ecx
        ja      copyBulk
        testl   %ecx, %ecx
        jz      copyDone
copyByte:                                   /* a few bytes: a plain loop */
        movb    (%esi), %al
        movb    %al, (%edi)
        incl    %esi
        incl    %edi
        decl    %ecx
        jnz     copyByte
        jmp     copyDone
copyWord:
        movl    (%esi), %eax
        movl    %eax, (%edi)
        jmp     copyDone
copyBulk:
        rep movsb
        jmp     copyDone
copyBack:
        leal    -1(%esi,%ecx), %esi
        leal    -1(%edi,%ecx), %edi
        std
        rep movsb
copyDone:
        xorl    %eax, %eax
copyResume:
        UNLINK  8
        popl    %edi
        popl    %esi
        ret

        .globl  _kxAccessFill
        .def    _kxAccessFill; .scl 2; .type 32; .endef
_kxAccessFill:
        pushl   %edi
        LINK    fillResume, 4
        movl    12(%esp), %edi              /* dst */
        movl    16(%esp), %eax              /* value */
        movl    20(%esp), %ecx              /* n */
        rep stosb
        xorl    %eax, %eax
fillResume:
        UNLINK  4
        popl    %edi
        ret

        .globl  _kxAccessLength
        .def    _kxAccessLength; .scl 2; .type 32; .endef
_kxAccessLength:
        pushl   %esi
        LINK    lengthResume, 4
        movl    12(%esp), %esi              /* s */
        movl    16(%esp), %ecx              /* max */
        movl    %esi, %edx
        testl   %ecx, %ecx
        jz      lengthEnd
lengthNext:
        cmpb    $0, (%esi)
        je      lengthEnd
        incl    %esi
        decl    %ecx
        jnz     lengthNext
lengthEnd:
        subl    %edx, %esi                  /* bytes before the zero, or max */
        movl    20(%esp), %eax              /* length */
        movl    %esi, (%eax)
        xorl    %eax, %eax
lengthResume:
        UNLINK  4
        popl    %esi
        ret

        .globl  _kxAccessCopyText
        .def    _kxAccessCopyText; .scl 2; .type 32; .endef
_kxAccessCopyText:
        pushl   %esi
        pushl   %edi
        LINK    textResume, 8
        movl    16(%esp), %edi              /* dst */
        movl    20(%esp), %esi              /* src */
        movl    24(%esp), %ecx              /* max */
        movl    %edi, %edx
        testl   %ecx, %ecx
        jz      textEnd
textNext:
        movb    (%esi), %al
        testb   %al, %al
        jz      textEnd
        movb    %al, (%edi)
        incl    %esi
        incl    %edi
        decl    %ecx
        jnz     textNext
textEnd:
        subl    %edx, %edi                  /* bytes copied */
        movl    28(%esp), %eax              /* length */
        movl    %edi, (%eax)
        xorl    %eax, %eax
textResume:
        UNLINK  8
        popl    %edi
        popl    %esi
        ret

        .globl  _kxAccessLengthW
        .def    _kxAccessLengthW; .scl 2; .type 32; .endef
_kxAccessLengthW:
        pushl   %esi
        LINK    lengthWResume, 4
        movl    12(%esp), %esi              /* s */
        movl    16(%esp), %ecx              /* max */
        movl    %esi, %edx
        testl   %ecx, %ecx
        jz      lengthWEnd
lengthWNext:
        cmpw    $0, (%esi)
        je      lengthWEnd
        addl    $2, %esi
        decl    %ecx
        jnz     lengthWNext
lengthWEnd:
        subl    %edx, %esi                  /* bytes before the zero unit, or 2 * max */
        shrl    $1, %esi
        movl    20(%esp), %eax              /* length */
        movl    %esi, (%eax)
        xorl    %eax, %eax
lengthWResume:
        UNLINK  4
        popl    %esi
        ret
