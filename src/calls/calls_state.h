// The calls layer's part of an instance: the callback-item blocks, the
// procedure cache and the prepared forms of DLL calls.
#pragma once
#include <windows.h>
#include "../access/access_state.h"
#include "prepared_call_record.h"
#include "proc_cache_record.h"

struct CbItemsBlock;

struct CallsState : AccessState {
  CbItemsBlock* cbItemBlocks[MAX_CB_BLOCKS];  // handle of block i is CB_HANDLE_BASE + i
  ProcCache procCache;                        // procedure addresses of recent DLL calls
  int32_t unloadsSeen;                        // module unloads already counted in the generation
  PreparedCalls prepared;                     // recent DLL calls' resolutions
  char handleText[16];                        // the latest "?" module reference read, or ""
  HMODULE handleRead;                         // the handle it reads as
};

// The calls layer's record of the instance a command runs on.
inline CallsState* callsOf(const CommandCall& call) { return static_cast<CallsState*>(call.inst); }

// Frees every callback-item block with everything it owns, as the release
// of the heap does.
void releaseCbItemBlocks(CallsState* s);
