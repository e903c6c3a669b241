// The DLL call engine shared by kxDllCall, kxDllCallC and kxCBAutoDllCall.
#pragma once
#include <windows.h>
#include <cstdint>
#include "calls_state.h"
#include "call_primitive.h"

struct CbItemsBlock;

// One call for the engine. The commands fill it by name; the callback
// fields stay zero for kxDllCall and kxDllCallC.
struct DllCallRequest {
  CallsState* inst;                   // the instance of the call
  HMODULE module;                     // module that exports the procedure
  const char* returnRef;              // return variable, may be blank
  const char* procName;               // exported name, or "*" and an address
  const char* paramsRef;              // parameter structure
  const char* cbReturnRef = nullptr;  // callback return variable; null: no callback
  const char* cbParamsRef = nullptr;  // callback parameter structure
  CbItemsBlock* cbItems = nullptr;    // items captured at every callback
  int32_t maxCalls = 0;               // callbacks before the final value is returned
  int32_t* callsMade = nullptr;       // out: callbacks made; may be null
  int32_t stdcallFlag;                // 1 stdcall, 0 cdecl
  bool preparedChecked = false;       // findPreparedCall found none for it
};

// Resolves the return variable and the parameter structure, builds the
// argument area on the stack, calls the procedure and stores its result and
// the thread's last error. With a callback return reference (not null) it
// first sets up the callback context. Returns 0 or an error code; a stack
// pointer out of place raises the structured exception 759 instead.
int callDllProcedure(const DllCallRequest& request);

// The prepared call of the request's texts at the instance's generation, or
// null (also when caches are off or the loader's reports are missing).
const PreparedCall* findPreparedCall(const DllCallRequest& request);

// Stores a call's result in its return variable (address 0: none): 0, or
// ERR_BAD_POINTER for a variable that cannot be written when bad pointers
// are not tolerated; tolerated, *dropped is set and the result dropped.
int storeCallResult(CallsState* inst, const ForeignCall& state, const ResultMove& result,
                    bool* dropped);
