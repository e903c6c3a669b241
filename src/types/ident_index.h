// A hash index over the names of the types and variables in the identifier
// table, so that a name lookup costs the same with 50 or 30,000 entries.
#pragma once
#include <cstdint>
#include "types_state.h"

// Chains of table indices per bucket, held outside the 64-byte entries so
// that the table's bytes stay exactly what scripts may copy.
struct IdentIndex {
  int32_t capacity;     // table entries the per-entry arrays cover
  int32_t indexed;      // table entries 0..indexed-1 are reflected here
  uint32_t bucketMask;  // number of buckets - 1 (a power of two)
  int32_t* heads;       // per bucket: highest indexed entry, -1 for none
  int32_t* chain;       // per entry: next lower entry of its bucket, -1 end, -2 unnamed
  uint32_t* hashes;     // per entry: hash of the name it had when indexed
};

// Gives the instance an empty index for a table of identCapacity entries;
// without memory the instance keeps none and lookups scan the table.
void createIdentIndex(TypesState* inst);

// Frees the instance's index, if any.
void freeIdentIndex(TypesState* inst);

// Brings the index in step with identCount: forgets entries at and above it
// and takes in entries below it that it has not seen (a pop may raise the count).
void syncIdentIndex(const TypesState* inst);

// The index's answer for lookupIdent: the lowest entry below identCount whose
// flags share a bit with mask and whose name equals the text. *usable is
// false when the index cannot answer (none, or a mask outside types and
// variables); the caller then scans.
IdentEntry* indexLookup(const TypesState* inst, uint32_t mask, const char* name,
                        bool* usable);
