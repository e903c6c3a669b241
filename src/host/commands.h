// The 49 script commands. Each reads its arguments from the call, fills the
// result record on success and returns 0, or returns an error code.
#pragma once
#include "../base/abi.h"

struct ExtenderInstance;

// What one script-function call hands to its command.
struct CommandCall {
  ExtenderInstance* inst;  // the instance named by the host's slot
  const HostValue* args;   // argument 1 first
  int count;               // number of arguments given
  HostValue* result;       // the host's result record
};

typedef int (*CommandHandler)(const CommandCall& call);

#define KX_FUNC(number, name, req, opt, types) int name(const CommandCall& call);
#include "functions.def"
#undef KX_FUNC

// Result helpers shared by the commands.
inline void setIntResult(HostValue* r, int32_t v) {
  r->intValue = v;
  r->typeFlags = VALUE_INT;
}
inline void setTextResult(HostValue* r, const char* text) {
  r->stringValue = const_cast<char*>(text);
  r->typeFlags = VALUE_TEXT;
}
// An optional argument counts only when the count covers it.
inline bool hasArg(const CommandCall& c, int index) { return c.count > index; }
