// What kxrun adds to the message of a failed extender call: the call as
// the script wrote it with its argument values, and a hint at the culprit
// (the part of a reference that fails, the identifier already taken, the
// DLL that cannot be loaded and why, the procedure name a DLL exports
// instead, the parameter bytes of a wrong call).
#pragma once
#include <string>
#include <vector>
#include "types/ident_entry.h"
#include "value.h"

class Interpreter;
struct ExtenderFailure;

// The call as written with its values: kxDef("int", "x", 5).
std::string callText(const std::string& function, const std::vector<Value>& args);

// The failure of a host function (Local, Get64, Set64) that an extender
// call inside it raised: shown as the host function's own call, with the
// extender's text and the hint kept.
ExtenderFailure failureOf(const std::string& function, const std::vector<Value>& args, const ExtenderFailure& inner);

// The hint for a failure of the extender function of that lower-case name
// with that error text, each line starting with a line end ("" for none).
// It may call the extender and the system to find out; nothing it does
// changes the script's state.
std::string failureHint(Interpreter& in, const std::string& lowerFunction, const std::vector<Value>& args,
                        const std::string& errorText);

// The identifier table's first count entries, as the extender copies them
// (kxGetIdMem); none when it cannot copy them. Throws as kxMemAlloc does.
std::vector<IdentEntry> identEntries(Interpreter& in, int32_t count);
