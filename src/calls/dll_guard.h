// The structured-exception guard around every foreign call: the guarded
// region, whose frame record (guard_frame.h) goes on the FS:[0] chain.
#pragma once
#include <windows.h>
#include "dll_engine.h"
#include "guard_frame.h"

// Runs the engine inside the guard and returns its code, or the code of an
// accepted exception (759; also 767 when acceptCallbackCode). On every way
// out, also when a foreign exception unwinds through the guard, it releases
// a callback context left in the thread-local slot and frees loadedHere
// (may be null), exactly once.
int runGuarded(const DllCallRequest& request, HMODULE loadedHere, bool acceptCallbackCode);

struct PreparedRun;
// A prepared call without a callback (prepared_run.h) made by
// kxPreparedCall under the same guard, 759 alone accepted: 0, or 759 for a
// stack out of place or an accepted exception. The termination step runs
// once, as runGuarded's (there is nothing to free).
int runPreparedGuarded(PreparedRun* run);

// What runs inside a guarded region.
typedef int(__cdecl* GuardedBody)(void* arg);

// runGuarded with any body in place of the engine.
int runGuardedBody(GuardedBody body, void* arg, HMODULE loadedHere, bool acceptCallbackCode);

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
