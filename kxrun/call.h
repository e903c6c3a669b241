// The host function Call: runs another script file in the same state.
#pragma once
#include <vector>
#include "interp.h"

// Call(file): runs the statements of another script file with the same
// variables and extenders, as if they stood in place of the call. The file
// is looked for beside the calling script, then beside kxrun.exe.
Value hostCall(Interpreter& in, const Expr& call, std::vector<Value>& args);
