/* A DLL call in three steps: plan, run, keep. planCall turns a request's
   texts into a CallPlan (the procedure, the return variable's move, the
   parameter structure and one move per field, the callback's targets);
   runPlan runs a plan through kxRunCall (dll_call.S), the one routine that
   places the slots, calls, checks the stack and reads the last error; the
   instance keeps recent plans by their texts for the generation they were
   made in (calls_state.h), so that a repeated call skips the planning.
   dll_call.S includes this file for the offsets below, each pinned to the
   record by an assert. */
#pragma once

#define RUN_PROC 0              /* address to call */
#define RUN_FIELDS 4            /* the parameter structure the moves read */
#define RUN_AREA_BYTES 8        /* the argument area, 4 per slot */
#define RUN_STDCALL 12          /* 1: the callee removes the area */
#define RUN_MOVES 16            /* SlotMove array, one per field */
#define RUN_MOVE_COUNT 20       /* its moves */
#define RUN_ROLE 24             /* moves of this role get RUN_CALLBACK, 0 none */
#define RUN_CALLBACK 28         /* the callback entry's address */
#define RUN_EAX 32              /* integer result register */
#define RUN_EDX 36              /* high half of a 64-bit result */
#define RUN_ST0 40              /* x87 result as a double */
#define RUN_ST0_FLOAT 48        /* x87 result rounded once to a float */
#define RUN_LAST_ERROR 52       /* the thread's last error after the call */
#define RUN_FLOATING 56         /* 1: the result is taken from ST0 */
#define RUN_BYTES 64
#define SLOT_MOVE_OFFSET 0      /* SlotMove.offset */
#define SLOT_MOVE_SIZE 4        /* SlotMove.bytes */
#define SLOT_MOVE_ROLE 8        /* SlotMove.role */
#define SLOT_MOVE_BYTES 12      /* sizeof(SlotMove) */
#define RUN_STACK_PROBLEM 759   /* ERR_STACK_PROBLEM, raised for a stack out of place */

#ifndef __ASSEMBLER__
#include <windows.h>
#include <cstddef>
#include <cstdint>
#include "calls_state.h"
#include "dll_guard.h"
#include "../base/errors.h"

struct CbItemsBlock;

// One call as a command asks for it. The commands fill it by name; the
// callback fields stay zero for kxDllCall and kxDllCallC.
struct DllCallRequest {
  CallsState* inst;                   // the instance of the call
  const char* moduleRef;              // "?" and a handle, or a file name to load
  HMODULE module = nullptr;           // the module it reads as, filled by callDll
  const char* returnRef;              // return variable, may be blank
  const char* procName;               // exported name, or "*" and an address
  const char* paramsRef;              // parameter structure
  const char* cbReturnRef = nullptr;  // callback return variable; null: no callback
  const char* cbParamsRef = nullptr;  // callback parameter structure
  CbItemsBlock* cbItems = nullptr;    // items captured at every callback
  int32_t maxCalls = 0;               // callbacks before the final value is returned
  int32_t* callsMade = nullptr;       // out: callbacks made; may be null
  int32_t stdcallFlag;                // 1 stdcall, 0 cdecl
};

// Reads the module reference of a DLL-call command: "?" and a handle (used
// as it is, *loadedHere null) or a file name loaded here (*loadedHere the
// same module, to be freed by the guard). 0, or ERR_BAD_DLL_HANDLE for a
// blank reference, an unreadable handle or a library that cannot be loaded;
// "?0" succeeds with a null module.
int openModule(const char* ref, HMODULE* module, HMODULE* loadedHere);

// Reads the module reference, then plans, runs and keeps the call: the
// procedure is called with the parameter structure's fields as its
// arguments, its result stored in the return variable and the thread's
// last error kept; a library loaded for the call is freed on every way out.
// A "?" reference decides its module by its text alone, so a plan kept
// under the same texts runs without the reference being read again.
// 0 or an error code.
int callDll(DllCallRequest& request);

// The planning routine: checks and resolves the request's texts into plan.
// *keepable tells whether the plan holds for the rest of the generation
// (nothing on the way read memory, everything lies in the heap). 0 or an
// error code; releasePlan afterwards either way.
int planCall(const DllCallRequest& request, CallPlan* plan, bool* keepable);

// Frees what a plan of many fields took.
void releasePlan(CallPlan* plan);

// The run routine: the plan's callback context opened, the call made under
// the guard, its result stored and its last error kept. 0, 759 for a stack
// out of place, 767 from a callback, 713 for a return variable the
// procedure made unwritable or a callback that lost its access, or the
// callback set-up's codes.
int runPlan(CallsState* inst, const CallPlan& plan, const DllCallRequest& request,
            HMODULE loadedHere);

// The machine-level record of one call.
struct CallRun {
  uint32_t proc;              // address to call
  const uint8_t* fields;      // the parameter structure (or its copy) the moves read
  uint32_t areaBytes;         // the argument area, a multiple of 4
  int32_t stdcallFlag;        // 1: the callee removes the area; 0: it removes nothing
  const SlotMove* moves;      // one per field, in order
  int32_t moveCount;
  int32_t role;               // moves of this role get callbackAddress; 0 none
  uint32_t callbackAddress;   // the callback entry
  uint32_t eax;               // integer result register after the call
  uint32_t edx;               // high half of a 64-bit integer result
  double st0;                 // x87 result; the x87 indefinite value when ST0 was empty
  float st0Float;             // ST0 rounded once to a float; indefinite when empty
  uint32_t lastError;         // the thread's last error right after the call
  int32_t floating;           // 1: ST0 is read into st0 and st0Float
};
static_assert(sizeof(CallRun) == RUN_BYTES, "CallRun is shared with dll_call.S");
static_assert(offsetof(CallRun, proc) == RUN_PROC);
static_assert(offsetof(CallRun, fields) == RUN_FIELDS);
static_assert(offsetof(CallRun, areaBytes) == RUN_AREA_BYTES);
static_assert(offsetof(CallRun, stdcallFlag) == RUN_STDCALL);
static_assert(offsetof(CallRun, moves) == RUN_MOVES);
static_assert(offsetof(CallRun, moveCount) == RUN_MOVE_COUNT);
static_assert(offsetof(CallRun, role) == RUN_ROLE);
static_assert(offsetof(CallRun, callbackAddress) == RUN_CALLBACK);
static_assert(offsetof(CallRun, eax) == RUN_EAX);
static_assert(offsetof(CallRun, edx) == RUN_EDX);
static_assert(offsetof(CallRun, st0) == RUN_ST0);
static_assert(offsetof(CallRun, st0Float) == RUN_ST0_FLOAT);
static_assert(offsetof(CallRun, lastError) == RUN_LAST_ERROR);
static_assert(offsetof(CallRun, floating) == RUN_FLOATING);
static_assert(offsetof(SlotMove, offset) == SLOT_MOVE_OFFSET);
static_assert(offsetof(SlotMove, bytes) == SLOT_MOVE_SIZE);
static_assert(offsetof(SlotMove, role) == SLOT_MOVE_ROLE);
static_assert(sizeof(SlotMove) == SLOT_MOVE_BYTES);
static_assert(ERR_STACK_PROBLEM == RUN_STACK_PROBLEM);

extern "C" {
// Links frame (set up by openGuard), places the slots, calls, checks the
// stack pointer, empties the x87 stack and unlinks; 0, or frame->code of an
// accepted exception (759 for a stack out of place).
int __cdecl kxRunCall(GuardFrame* frame, CallRun* run);
}
#endif
