/* The record that the engine hands to the machine-level call primitive, and
   the primitive itself. call_primitive.S includes this file for the offsets
   below, each pinned to the record by an assert. */
#pragma once

#define FOREIGN_CALL_PROC_ADDRESS 0   /* address to call */
#define FOREIGN_CALL_AREA 4           /* first slot of the argument area */
#define FOREIGN_CALL_AREA_BYTES 8     /* size of the area */
#define FOREIGN_CALL_STDCALL_FLAG 12  /* 1: the callee removes the area */
#define FOREIGN_CALL_EAX 16           /* integer result register */
#define FOREIGN_CALL_EDX 20           /* high half of a 64-bit result */
#define FOREIGN_CALL_ST0 24           /* x87 result, 8 bytes */
#define FOREIGN_CALL_ST0_VALID 32     /* 1 when ST0 held a value */
#define FOREIGN_CALL_STACK_OK 36      /* 1 when the stack pointer came back in place */
#define FOREIGN_CALL_ST0_FLOAT 40     /* x87 result rounded once to a float */
#define FOREIGN_CALL_BYTES 48

#ifdef __ASSEMBLER__
/* Steps shared by kxCallPrimitive and kxPreparedCall, kept in one place so
   the area's layout and the x87 clean-up cannot drift apart. \call is the
   offset of the ForeignCall in the record a register points at (0, or
   RUN_CALL). */

/* Opens the area block. EBX points at the record; the routine's frame has
   -16(%ebp) and -20(%ebp) reserved. Leaves the block's base in -20(%ebp)
   and EAX, its top in -16(%ebp), ESP at the base, eight zero slots above the
   top, ECX = areaBytes and ESI = the area to copy. Clobbers EDX, EDI. */
.macro OPEN_AREA call
        movl    \call+FOREIGN_CALL_AREA_BYTES(%ebx), %ecx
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
        movl    \call+FOREIGN_CALL_AREA(%ebx), %esi
.endm

/* Copies ECX bytes (a multiple of 4) from ESI to EAX. A plain loop: the area
   is a few slots, where the start-up cost of a string move is most of the
   copy. Clobbers ECX, EDI. */
.macro COPY_AREA
        testl   %ecx, %ecx
        jz      .Lcopied\@
.Lcopy\@:
        movl    -4(%esi,%ecx), %edi
        movl    %edi, -4(%eax,%ecx)
        subl    $4, %ecx
        jnz     .Lcopy\@
.Lcopied\@:
.endm

/* Stores ST0, when it holds a value, in the record ECX points at (else the
   x87 indefinite value) with st0Valid, as a double and as a float, each
   rounded once from the register, and pops every x87 register still in
   use. Clobbers EAX. */
.macro COLLECT_X87 call
        movl    $0, \call+FOREIGN_CALL_ST0_VALID(%ecx)
        fxam                        /* C3 and C0 both set: ST0 is empty */
        fnstsw  %ax
        andw    $0x4100, %ax
        cmpw    $0x4100, %ax
        je      .Lempty\@
        fsts    \call+FOREIGN_CALL_ST0_FLOAT(%ecx)
        fstpl   \call+FOREIGN_CALL_ST0(%ecx)
        movl    $1, \call+FOREIGN_CALL_ST0_VALID(%ecx)
.Lpop\@:
        fxam                        /* pop what a careless callee left */
        fnstsw  %ax
        andw    $0x4100, %ax
        cmpw    $0x4100, %ax
        je      .Lcollected\@
        fstp    %st(0)
        jmp     .Lpop\@
.Lempty\@:
        movl    $0, \call+FOREIGN_CALL_ST0(%ecx)  /* the indefinite value an empty ST0 reads as */
        movl    $0xFFF80000, \call+FOREIGN_CALL_ST0+4(%ecx)
        movl    $0xFFC00000, \call+FOREIGN_CALL_ST0_FLOAT(%ecx)
.Lcollected\@:
.endm
#endif

#ifndef __ASSEMBLER__
#include <cstddef>
#include <cstdint>

// One foreign call: what to call with which area, and what came back.
struct ForeignCall {
  uint32_t procAddress;   // address to call
  const uint32_t* area;   // first slot of the argument area
  uint32_t areaBytes;     // size of the area, a multiple of 4
  int32_t stdcallFlag;    // 1: the callee removes the area; 0: it removes nothing
  uint32_t eax;           // integer result register after the call
  uint32_t edx;           // high half of a 64-bit integer result
  double st0;             // x87 result; the x87 indefinite value when ST0 was empty
  int32_t st0Valid;       // 1 when ST0 held a value after the call
  int32_t stackOk;        // 1 when the stack pointer came back where the convention puts it
  float st0Float;         // ST0 rounded once to a float; the indefinite value when it was empty
};
static_assert(sizeof(ForeignCall) == FOREIGN_CALL_BYTES, "ForeignCall is shared with call_primitive.S");
static_assert(offsetof(ForeignCall, procAddress) == FOREIGN_CALL_PROC_ADDRESS);
static_assert(offsetof(ForeignCall, area) == FOREIGN_CALL_AREA);
static_assert(offsetof(ForeignCall, areaBytes) == FOREIGN_CALL_AREA_BYTES);
static_assert(offsetof(ForeignCall, stdcallFlag) == FOREIGN_CALL_STDCALL_FLAG);
static_assert(offsetof(ForeignCall, eax) == FOREIGN_CALL_EAX);
static_assert(offsetof(ForeignCall, edx) == FOREIGN_CALL_EDX);
static_assert(offsetof(ForeignCall, st0) == FOREIGN_CALL_ST0);
static_assert(offsetof(ForeignCall, st0Valid) == FOREIGN_CALL_ST0_VALID);
static_assert(offsetof(ForeignCall, stackOk) == FOREIGN_CALL_STACK_OK);
static_assert(offsetof(ForeignCall, st0Float) == FOREIGN_CALL_ST0_FLOAT);

// Copies the area onto the machine stack, calls the address, fills the
// results and leaves the x87 stack empty; returns stackOk.
extern "C" int __cdecl kxCallPrimitive(ForeignCall* state);
#endif
