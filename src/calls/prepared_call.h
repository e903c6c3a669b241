// Prepared DLL calls made straight from their command.
#pragma once
#include "calls_state.h"

// Makes a prepared call that has no callback (findPreparedCall found it)
// for a module that stays loaded, and stores its result and last error: 0,
// 759, or 713 for a return variable the procedure made unwritable.
int runPreparedCall(CallsState* inst, const PreparedCall& p);
