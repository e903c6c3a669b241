// The 49 script commands. Each reads its arguments from the call, fills the
// result record on success and returns 0, or returns an error code. The
// commands of each layer are declared beside it; those here need the whole
// instance or nothing but the bottom layer.
#pragma once
#include "../access/access_commands.h"
#include "../base/command_call.h"
#include "../calls/call_commands.h"
#include "../types/type_commands.h"

int kxLastError(const CommandCall& call);
int kxDllLastError(const CommandCall& call);
int kxInfo(const CommandCall& call);
int kxIf(const CommandCall& call);
int kxControl(const CommandCall& call);
int kxHeapCreate(const CommandCall& call);
int kxHeapDestroy(const CommandCall& call);
int kxGetIDMem(const CommandCall& call);
int kxGetHeapMem(const CommandCall& call);
int kxMemAlloc(const CommandCall& call);
int kxMemFree(const CommandCall& call);
int kxMemCopy(const CommandCall& call);
int kxMemFill(const CommandCall& call);
int kxIsBadStringPtr(const CommandCall& call);
int kxIsBadReadPtr(const CommandCall& call);
int kxIsBadWritePtr(const CommandCall& call);
