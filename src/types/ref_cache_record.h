// The per-instance record of the reference cache (resolve.h): recent texts
// and their resolutions kept as moves.
#pragma once
#include <cstdint>
#include "keeper.h"
#include "ident_entry.h"

constexpr int REF_PLAN_READS = 4;       // pointers a kept resolution may read on the way
constexpr int REF_CACHE_ENTRIES = 8;    // texts kept, replaced in turn
constexpr int REF_CACHE_TEXT_MAX = 47;  // longer texts are always resolved afresh

// A resolution as moves: the address starts at `start`; at each read it
// becomes the pointer stored there plus the read's `after`. The pointers are
// read and probed at every use, exactly as the resolver reads them; all the
// rest (names, fields, subscripts, literals) holds for a generation.
struct RefPlan {
  uint32_t start;                  // the first read's address, or the object's
  int32_t reads;                   // pointers read on the way, 0..REF_PLAN_READS
  uint32_t after[REF_PLAN_READS];  // added to each pointer read
  IdentEntry* typeEntry;           // the object's type, a table entry
};

struct RefCacheEntry {
  Generation generation;              // the instance's generation when it was made; 0 empty
  char text[REF_CACHE_TEXT_MAX + 1];  // the reference text, the key
  RefPlan plan;
};

using RefCache = Keeper<RefCacheEntry, REF_CACHE_ENTRIES>;
