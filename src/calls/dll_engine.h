// The DLL call engine shared by kxDllCall, kxDllCallC and kxCBAutoDllCall.
#pragma once
#include <windows.h>
#include <cstdint>
#include "calls_state.h"

// Resolves the return variable and the parameter structure, builds the
// argument area on the stack, calls the procedure and stores its result and
// the thread's last error. With a callback return reference (not null) it
// first sets up the callback context. Returns 0 or an error code; a stack
// pointer out of place raises the structured exception 759 instead.
int callDllProcedure(CallsState* inst, HMODULE module, const char* returnRef,
                     const char* procName, const char* paramsRef, const char* cbReturnRef,
                     const char* cbParamsRef, CbItemsBlock* cbItems, int32_t maxCalls,
                     int32_t* callsMade, int stdcallFlag);
