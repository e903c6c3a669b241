/* The context that ties a running kxCBAutoDllCall to its callbacks through
   the thread-local slot, and the one callback procedure: its entries
   (callback.S), its C++ body and the record through which the body tells
   the entry what to return and how many argument bytes to remove, which
   callback.S includes for the offsets below, each pinned by an assert. */
#pragma once

#define CB_EXIT_VALUE 0     /* address of the element to return, or 0 */
#define CB_EXIT_SIZE 4      /* its size: 1, 2, 4 or 8 */
#define CB_EXIT_FLOATING 8  /* non-zero: returned in ST0 */
#define CB_EXIT_CONSUMED 12 /* argument bytes the callback removes */
#define CB_EXIT_BYTES 16

#ifndef __ASSEMBLER__
#include <cstddef>
#include <cstdint>
#include "calls_state.h"
#include "callback_items.h"

struct CallbackContext {
  CallsState* instance;  // the instance of the call
  uint8_t* workArea;           // WORK_AREA_SIZE bytes for resolving in callbacks
  IdentEntry* paramsType;      // callback parameter structure type, or null
  uint32_t paramsAddress;      // address of the callback parameter variable
  int32_t maxCalls;            // maximum number of calls (>= 1)
  int32_t calls;               // callbacks made so far
  uint32_t finalValue;         // address of return element 0, or 0
  uint32_t ordinaryValue;      // address of return element 1, or 0
  int32_t valueSize;           // return element size: 1, 2, 4 or 8
  int32_t valueFloating;       // non-zero for a floating return element
  CbItemsBlock* cbItems;       // block whose items are captured
  int32_t liveItems;           // its items not stopped by an error: 0, none to capture
  int32_t paramsWords;         // n > 0: the fields are n words at paramsAddress, in the heap
  KeptItem keptItems[MAX_CB_ITEMS];    // per item: its resolution kept within the call
  int32_t paramsHeld;          // the parameter variable lies in the heap: written directly
  int32_t valuesHeld;          // both return elements lie in the heap: returned from there
  int32_t lostAccess;          // a callback could not write the parameters or read its element
  uint8_t valueCopy[8];        // the element to return, read under the guard
};
static_assert(offsetof(CallbackContext, keptItems) >= 44, "the first 44 bytes keep their layout");
static_assert(offsetof(CallbackContext, paramsType) == 8);
static_assert(offsetof(CallbackContext, maxCalls) == 16);
static_assert(offsetof(CallbackContext, finalValue) == 24);
static_assert(offsetof(CallbackContext, valueFloating) == 36);
static_assert(offsetof(CallbackContext, cbItems) == 40);

// Callback set-up, in order: return variable (764), parameter structure
// (755, 724, 766), items defined (742), maximum calls (743); then the
// context is made and stored in the thread-local slot (756).

// The two references resolved and checked. 0 or an error code.
int resolveCallbackTargets(CallsState* inst, const char* cbReturnRef, const char* cbParamsRef,
                           CallbackTargets* out);

// Items defined (742) and maximum calls (743). 0 or an error code.
int checkCallbackUse(CbItemsBlock* cbItems, int32_t maxCalls);

// checkCallbackUse, then the context and its slot, for targets resolved
// now or kept from an earlier call. 0 or an error code.
int openCallback(CallsState* inst, const CallbackTargets& targets, CbItemsBlock* cbItems,
                 int32_t maxCalls, CallbackContext** out);

// Frees the context and its work area and empties the thread-local slot.
void releaseCallback(CallbackContext* ctx);

// The callback procedure whose address goes into the kxCallbackProc field:
// it removes its arguments, as stdcall callers expect.
extern "C" void callbackProcedure();
// Its second entry, for kxCallbackProcC: the same callback, leaving the
// arguments for the caller to remove, as cdecl callers expect.
extern "C" void callbackProcedureC();

struct CallbackExit {
  uint32_t value;     // address of the element to return, or 0 for none
  int32_t size;       // element size: 1, 2, 4 or 8
  int32_t floating;   // non-zero: the element is loaded into ST0
  uint32_t consumed;  // argument bytes removed on return
};
static_assert(sizeof(CallbackExit) == CB_EXIT_BYTES);
static_assert(offsetof(CallbackExit, value) == CB_EXIT_VALUE);
static_assert(offsetof(CallbackExit, size) == CB_EXIT_SIZE);
static_assert(offsetof(CallbackExit, floating) == CB_EXIT_FLOATING);
static_assert(offsetof(CallbackExit, consumed) == CB_EXIT_CONSUMED);

// Serves one callback: args is the caller's argument area (first argument at
// the lowest address); fills *exit. Raises 767 when the thread has no context.
extern "C" void callbackBody(const uint8_t* args, CallbackExit* exit);
#endif
