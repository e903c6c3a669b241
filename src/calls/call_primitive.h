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
#define FOREIGN_CALL_BYTES 40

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

// Copies the area onto the machine stack, calls the address, fills the
// results and leaves the x87 stack empty; returns stackOk.
extern "C" int __cdecl kxCallPrimitive(ForeignCall* state);
#endif
