// The two entry points as a host finds and calls them: their names in the
// export table and their types. kxrun, the tests, the demo and the
// benchmark load the extender through this header; the library checks that
// its exported functions have exactly these types.
#pragma once
#include <windows.h>
#include "abi.h"

// Query 1: title and version; query 2: interface level.
typedef int32_t(__stdcall* ExtenderQueryFn)(int32_t type, void* buffer, int32_t length);

// Control calls (negative numbers) and script-function calls.
typedef int32_t(__stdcall* ExtenderEntryFn)(int32_t unused1, int32_t unused2, int32_t cookie1,
                                            int32_t functionNumber, CompletionRoutine completion,
                                            int32_t cookie2, void** slot, HostValue* args,
                                            int32_t count, HostValue* result);

constexpr char EXTENDER_QUERY_EXPORT[] = "_WILExtenderQuery@12";  // decorated export names
constexpr char EXTENDER_ENTRY_EXPORT[] = "_WILExtender2@40";

// The two entry points of a loaded extender; either is null when missing.
struct ExtenderEntryPoints {
  ExtenderQueryFn query;  // WILExtenderQuery
  ExtenderEntryFn entry;  // WILExtender2
};

inline ExtenderEntryPoints findEntryPoints(HMODULE module) {
  auto find = [module](const char* name) {
    return module ? reinterpret_cast<void*>(GetProcAddress(module, name)) : nullptr;
  };
  return ExtenderEntryPoints{reinterpret_cast<ExtenderQueryFn>(find(EXTENDER_QUERY_EXPORT)),
                             reinterpret_cast<ExtenderEntryFn>(find(EXTENDER_ENTRY_EXPORT))};
}
