// Procedure addresses kept while their module stays loaded: the loader's
// own lookup takes its lock and searches the export names at every call.
#pragma once
#include <windows.h>
#include "calls_state.h"

struct CallsState;

// What GetProcAddress(module, name) answers; from the instance's cache when
// the same pair was looked up at the instance's current generation.
FARPROC cachedProcAddress(CallsState* inst, HMODULE module, const char* name);

// Raises the instance's generation when a module was unloaded since the
// last time it asked, and answers whether the reports come at all: without
// them nothing that depends on a module's exports may be kept.
bool noteModuleUnloads(CallsState* inst);

// Stops the loader's unload notifications; at process detach.
void releaseProcCache();

