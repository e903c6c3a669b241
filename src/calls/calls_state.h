// The calls layer's part of an instance and the records its caches keep:
// the callback-item blocks, the plans of recent DLL calls, the procedure
// addresses and the latest module reference read, each kept in a Keeper
// (types/keeper.h) under the instance's generation.
#pragma once
#include <windows.h>
#include "call_layout.h"
#include "../access/access_state.h"
#include "../base/limits.h"
#include "../types/keeper.h"

struct CbItemsBlock;

constexpr int KEPT_CALLS = 4;          // plans kept, the oldest replaced
constexpr int CALL_KEY_MAX = 256;      // bytes of a call's texts; longer ones are not kept
constexpr int PLAN_MOVES_HELD = 32;    // fields a plan holds itself; more take a block of their own

// What a callback's two references resolved to.
struct CallbackTargets {
  IdentEntry* paramsType;  // callback parameter structure type, or null
  uint32_t paramsAddress;  // address of the callback parameter variable
  uint32_t paramsSize;     // its size
  uint32_t finalValue;     // address of return element 0, or 0
  uint32_t ordinaryValue;  // address of return element 1, or 0
  int32_t valueSize;       // return element size: 1, 2, 4 or 8
  int32_t valueFloating;   // non-zero for a floating return element
  int32_t paramsHeld;      // the parameter variable lies in the heap
  int32_t paramsWords;     // held, and every field 4 bytes one after the other: their number
  int32_t valuesHeld;      // both return elements lie in the heap
  bool keepable;           // both read no memory and lie in the heap
};

// What a DLL call's texts resolved to (dll_call.h).
struct CallPlan {
  void* proc;                 // the procedure's address
  int32_t stdcallFlag;        // its convention
  ResultMove result;          // address 0: no return variable
  int32_t resultDropped;      // an unwritable return variable tolerated: 713 after the call
  uint32_t paramsAddress;     // the parameter structure
  uint32_t paramsSize;        // its size
  int32_t paramsHeld;         // it lies in the heap; elsewhere it is read through a guarded copy
  uint32_t areaBytes;         // the argument area
  int32_t hasCallback;        // 1 for a call whose callbacks the extender answers
  uint8_t role;               // the moves that receive the callback entry, 0 none
  uint32_t callbackAddress;   // that entry
  CallbackTargets callback;   // the callback's references, when hasCallback
  int32_t moveCount;          // one move per field, in order
  SlotMove* manyMoves;        // the moves of more than PLAN_MOVES_HELD fields, or null
  SlotMove moves[PLAN_MOVES_HELD];
};

// The moves of a plan.
inline const SlotMove* movesOf(const CallPlan& p) { return p.manyMoves ? p.manyMoves : p.moves; }

// A plan kept by the call's texts.
struct KeptCall {
  Generation generation;      // the instance's generation when it was made; 0 empty
  void* module;               // the module of the call
  int32_t stdcallFlag;        // its convention
  int32_t hasCallback;        // 1 for a call with a callback
  char key[CALL_KEY_MAX + 4]; // the texts, each with its terminator; 4 bytes of room for word compares
  CallPlan plan;
};

struct ProcCacheEntry {
  Generation generation;                // the instance's generation when it was looked up; 0 empty
  void* module;                         // the module the name was looked up in
  uint32_t hash;                        // of the name
  char name[PROC_CACHE_NAME_MAX + 1];   // the procedure name
  void* proc;                           // its answer
};

// The latest "?" module reference read: the text alone decides what it
// reads as, so nothing but the entry's generation makes it stale.
struct ModuleRefEntry {
  Generation generation;  // 0 empty
  char text[16];          // the reference
  HMODULE module;         // the handle it reads as
};

struct CallsState : AccessState {
  CbItemsBlock* cbItemBlocks[MAX_CB_BLOCKS];  // handle of block i is CB_HANDLE_BASE + i
  Keeper<ProcCacheEntry, PROC_CACHE_ENTRIES> procCache;  // procedure addresses of recent calls
  int32_t unloadsSeen;                        // module unloads already counted in the generation
  Keeper<KeptCall, KEPT_CALLS> keptCalls;     // plans of recent DLL calls
  Keeper<ModuleRefEntry, 1> moduleRef;        // the latest "?" module reference
};

// The calls layer's record of the instance a command runs on.
inline CallsState* callsOf(const CommandCall& call) { return static_cast<CallsState*>(call.inst); }
