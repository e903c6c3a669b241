// The record that the engine hands to the machine-level call primitive, and
// the primitive itself; call_primitive.S reads and writes it at these offsets.
#pragma once
#include <cstddef>
#include <cstdint>

// One foreign call: what to call with which area, and what came back.
struct CallState {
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
static_assert(sizeof(CallState) == 40, "CallState is shared with call_primitive.S");
static_assert(offsetof(CallState, procAddress) == 0);
static_assert(offsetof(CallState, area) == 4);
static_assert(offsetof(CallState, areaBytes) == 8);
static_assert(offsetof(CallState, stdcallFlag) == 12);
static_assert(offsetof(CallState, eax) == 16);
static_assert(offsetof(CallState, edx) == 20);
static_assert(offsetof(CallState, st0) == 24);
static_assert(offsetof(CallState, st0Valid) == 32);
static_assert(offsetof(CallState, stackOk) == 36);

// Copies the area onto the machine stack, calls the address, fills the
// results and leaves the x87 stack empty; returns stackOk.
extern "C" int __cdecl kxCallPrimitive(CallState* state);
