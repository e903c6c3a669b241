// The structured-exception guard around every foreign call: the guarded
// region and the frame record it puts on the FS:[0] chain (dll_guard.S
// reads and writes it at these offsets).
#pragma once
#include <windows.h>
#include <cstddef>
#include <cstdint>
#include "dll_engine.h"

// Runs the engine inside the guard and returns its code, or the code of an
// accepted exception (759; also 767 when acceptCallbackCode). On every way
// out, also when a foreign exception unwinds through the guard, it releases
// a callback context left in the thread-local slot and frees loadedHere
// (may be null), exactly once.
int runGuarded(const DllCallRequest& request, HMODULE loadedHere, bool acceptCallbackCode);

// What runs inside a guarded region.
typedef int(__cdecl* GuardedBody)(void* arg);

// runGuarded with any body in place of the engine.
int runGuardedBody(GuardedBody body, void* arg, HMODULE loadedHere, bool acceptCallbackCode);

// One guarded region; the first two fields are the record on the FS:[0] chain.
struct GuardFrame {
  GuardFrame* prev;            // next older record of the chain
  void* handler;               // kxGuardHandler
  uint32_t savedEbp;           // frame of kxGuardEnter, to resume in
  uint32_t savedEsp;           // its stack pointer before the body was called
  int32_t code;                // code of the accepted exception
  int32_t acceptCallbackCode;  // non-zero: 767 is accepted as well as 759
  HMODULE loadedHere;          // library to free on the way out, or null
  int32_t terminated;          // the termination step has run
};
static_assert(sizeof(GuardFrame) == 32, "GuardFrame is shared with dll_guard.S");
static_assert(offsetof(GuardFrame, prev) == 0);
static_assert(offsetof(GuardFrame, handler) == 4);
static_assert(offsetof(GuardFrame, savedEbp) == 8);
static_assert(offsetof(GuardFrame, savedEsp) == 12);
static_assert(offsetof(GuardFrame, code) == 16);

extern "C" {
// Puts frame on the chain, runs body(arg), takes the frame off again and
// returns the body's result, or frame->code after an accepted exception.
int __cdecl kxGuardEnter(GuardFrame* frame, GuardedBody body, void* arg);
// Unwinds every record newer than frame and resumes kxGuardEnter's return
// with frame->code; never returns.
void __cdecl kxGuardUnwind(GuardFrame* frame, EXCEPTION_RECORD* record);
// The handler of the record: filter and termination step.
EXCEPTION_DISPOSITION __cdecl kxGuardHandler(EXCEPTION_RECORD* record, void* establisher,
                                             CONTEXT* context, void* dispatcher);
}
