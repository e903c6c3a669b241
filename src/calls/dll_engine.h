// The DLL call engine shared by kxDllCall, kxDllCallC and kxCBAutoDllCall.
#pragma once
#include <windows.h>
#include <cstdint>
#include "../host/instance.h"

// Whether a type of this size may be a return value, a callback parameter or
// a callback return value; *floating (may be null) is set when accepted.
bool checkPassableType(const IdentEntry* type, uint32_t size, bool* floating);

// Resolves the return variable and the parameter structure, builds the
// argument area on the stack, calls the procedure and stores its result and
// the thread's last error. With a callback return reference (not null) it
// first sets up the callback context. Returns 0 or an error code; a stack
// pointer out of place raises the structured exception 759 instead.
int callDllProcedure(ExtenderInstance* inst, HMODULE module, const char* returnRef,
                     const char* procName, const char* paramsRef, const char* cbReturnRef,
                     const char* cbParamsRef, CbItemsBlock* cbItems, int32_t maxCalls,
                     int32_t* callsMade, int stdcallFlag);
