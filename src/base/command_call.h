// What one script-function call hands to its command, and the helpers every
// command uses to read its arguments and fill its result.
#pragma once
#include "abi.h"

struct BaseState;

// One call of a command. Each layer reaches its own part of the instance
// through the accessor beside its record (typesOf, accessOf, callsOf,
// instanceOf), since the instance extends the record of every layer.
struct CommandCall {
  BaseState* inst;         // the instance named by the host's slot
  const HostValue* args;   // argument 1 first
  int count;               // number of arguments given
  HostValue* result;       // the host's result record
};

typedef int (*CommandHandler)(const CommandCall& call);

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

// The text of argument i, declared a string in the function table: the
// host's stringValue, or the empty text when it gave none.
inline const char* argText(const CommandCall& c, int index) {
  const char* s = c.args[index].stringValue;
  return s ? s : "";
}
