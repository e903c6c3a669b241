// The per-instance record of the procedure cache (proc_cache.h).
#pragma once
#include <cstdint>
#include "../base/limits.h"
#include "../types/generation.h"

struct ProcCacheEntry {
  void* module;                         // the module the name was looked up in
  void* proc;                           // its answer; null for an empty entry
  Generation generation;                // the instance's generation when it was looked up
  uint32_t hash;                        // of the name
  char name[PROC_CACHE_NAME_MAX + 1];   // the procedure name
};

struct ProcCache {
  ProcCacheEntry entries[PROC_CACHE_ENTRIES];  // newest replaces the oldest
  int32_t next;                                // entry to replace next
};
