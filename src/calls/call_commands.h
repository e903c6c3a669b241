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
