// Procedure addresses kept while their module stays loaded: the loader's
// own lookup takes its lock and searches the export names at every call.
#pragma once
#include <windows.h>
#include "proc_cache_record.h"

struct CallsState;

// What GetProcAddress(module, name) answers; from the instance's cache when
// the same pair was looked up since the last time any module was unloaded.
FARPROC cachedProcAddress(CallsState* inst, HMODULE module, const char* name);

// Stops the loader's unload notifications; at process detach.
void releaseProcCache();

// Unloads the notifications have reported so far, -1 when the system gives
// no notifications (and nothing is cached).
long procCacheUnloads();
