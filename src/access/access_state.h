// The access layer's part of an instance: the scratch records of value
// conversion, text access and itemizing.
#pragma once
#include "../base/abi.h"
#include "../types/types_state.h"

constexpr int KEPT_INT_TEXT_MAX = 31;  // characters of a kept kxGet text

// The latest kxGet text that named a 4-byte signed integer through a kept
// plan: at its generation the same text follows the same plan, its
// pointers read and probed again.
struct KeptInt {
  Generation generation;              // 0: none kept
  RefPlan plan;                       // the reference cache's plan of the text
  char text[KEPT_INT_TEXT_MAX + 1];   // the reference text
};

struct AccessState : TypesState {
  char charResult[2];                 // one-character result text
  IdentEntry scratchEntry;            // type built on the fly for text access
  char textBuffer[TEXT_BUFFER_SIZE];  // text scratch of conversion and itemizing
  HostValue scratchValue;             // value scratch of conversion
  KeptInt keptInt;                    // kxGet's load of a plain integer, kept
  uint32_t codePage;                  // of wide texts (kxControl 2): 0 the ANSI one
  int32_t clearNewVariables;          // 1: a new variable's bytes are zeroed first (kxControl 3)
};

// The access layer's record of the instance a command runs on.
inline AccessState* accessOf(const CommandCall& call) {
  return static_cast<AccessState*>(call.inst);
}
