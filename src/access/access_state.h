// The access layer's part of an instance: the scratch records of value
// conversion, text access and itemizing.
#pragma once
#include "../base/abi.h"
#include "../types/types_state.h"

struct AccessState : TypesState {
  char charResult[2];                 // one-character result text
  IdentEntry scratchEntry;            // type built on the fly for text access
  char textBuffer[TEXT_BUFFER_SIZE];  // text scratch of conversion and itemizing
  HostValue scratchValue;             // value scratch of conversion
  uint32_t codePage;                  // of wide texts (kxControl 2): 0 the ANSI one
  int32_t clearNewVariables;          // 1: a new variable's bytes are zeroed first (kxControl 3)
};

// The access layer's record of the instance a command runs on.
inline AccessState* accessOf(const CommandCall& call) {
  return static_cast<AccessState*>(call.inst);
}
