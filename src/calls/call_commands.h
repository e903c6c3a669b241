// The commands of the calls layer: DLL calls, the automatic call with
// callbacks, and callback-item blocks.
#pragma once
#include <windows.h>
#include "calls_state.h"

int kxDllCall(const CommandCall& call);
int kxDllCallC(const CommandCall& call);
int kxCBAutoDllCall(const CommandCall& call);
int kxCBItemsAlloc(const CommandCall& call);
int kxCBItemDef(const CommandCall& call);
int kxCBItemVar(const CommandCall& call);
int kxCBItemError(const CommandCall& call);
int kxCBItemsFree(const CommandCall& call);

// Reads the module reference of a DLL-call command: "?" and a handle (used
// as it is, *loadedHere null) or a file name loaded here (*loadedHere the
// same module, to be freed by the guard). 0, or ERR_BAD_DLL_HANDLE for a
// blank reference, an unreadable handle or a library that cannot be loaded;
// "?0" succeeds with a null module.
int openModule(const char* ref, HMODULE* module, HMODULE* loadedHere);
