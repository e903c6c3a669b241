// The per-instance record of prepared calls (prepared_call.h): what a DLL
// call's texts resolved to, kept for the generation it was made in.
#pragma once
#include <cstdint>
#include "call_layout.h"

constexpr int PREPARED_CALLS = 4;         // calls kept, replaced in turn
constexpr int PREPARED_KEY_MAX = 160;     // bytes of a call's texts; longer ones are not kept
constexpr int PREPARED_MOVES_MAX = 16;    // fields of a kept walk
constexpr int PREPARED_AREA_SLOTS = 64;   // slots of a kept walk's argument area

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
  int32_t valuesHeld;      // both return elements lie in the heap
  bool keepable;           // both read no memory and lie in the heap
};

struct PreparedCall {
  Generation generation;        // the instance's generation when it was made; 0 empty
  int32_t keyLength;            // bytes of key in use
  char key[PREPARED_KEY_MAX];   // the texts, each with its terminator
  void* module;                 // the module of the call
  int32_t stdcallFlag;          // its convention
  int32_t hasCallback;          // 1 for a call with a callback
  void* proc;                   // the procedure's address
  ResultMove result;            // address 0: no return variable
  uint32_t paramsAddress;       // the parameter structure, in the heap
  uint32_t areaBytes;           // its argument area
  uint8_t role;                 // the moves that receive the callback entry, 0 none
  uint32_t callbackAddress;     // that entry
  CallbackTargets callback;     // the callback's references, when hasCallback
  int32_t wordsOnly;            // every move is one 4-byte field into its own slot
  int32_t moveCount;            // the field walk: one move per field, in order
  SlotMove moves[PREPARED_MOVES_MAX];
};

struct PreparedCalls {
  PreparedCall calls[PREPARED_CALLS];  // newest replaces the oldest
  int32_t next;                        // entry to replace next
};
