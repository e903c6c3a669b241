// The types layer's part of an instance: the identifier table and its name
// index, the work area, the packing setting, the definition stack of a
// structure being laid out and the states saved by kxStatePush.
#pragma once
#include <cstdint>
#include "../base/base_state.h"
#include "../base/command_call.h"
#include "../base/limits.h"
#include "ident_entry.h"
#include "keeper.h"
#include "ref_cache_record.h"

struct IdentIndex;

// The structure or union being defined, one row per nesting level.
struct DefStack {
  IdentEntry* entry;                      // structure being defined, or null
  int32_t level;                          // nesting level of the definition, 0..7
  int32_t isUnion[MAX_DEF_LEVELS];        // per level: 1 for a union
  int32_t offset[MAX_DEF_LEVELS];         // per level: offset of the next field
  int16_t align[MAX_DEF_LEVELS];          // per level: largest field alignment
  IdentEntry* lastField[MAX_DEF_LEVELS];  // per level: last field when it began
  int32_t size[MAX_DEF_LEVELS];           // per level: largest field end
};

// The states saved by kxStatePush, newest last.
struct StateStack {
  int32_t depth;                       // saved states, 0..16
  int32_t identCount[MAX_STATES];      // identCount of each saved state
  int32_t heapUsed[MAX_STATES];        // heapUsed of each saved state
};

struct TypesState : BaseState {
  IdentEntry* identTable;  // identCapacity entries
  uint16_t* fieldOwner;    // per field entry: index of its structure (behind the table)
  int32_t identCapacity;   // 0 while there is no heap
  int32_t identCount;      // entries in use, built-ins included
  uint32_t identSerial;    // high 16 bits: serial of the next entry
  IdentEntry* charEntry;   // built-in "char"
  IdentEntry* lpstrEntry;  // built-in "LPSTR"
  IdentIndex* identIndex;  // name index of identTable, null: lookups scan
  uint8_t* workBuffer;     // WORK_AREA_SIZE bytes of scratch
  int32_t pack;            // largest field alignment: 1, 2, 4 or 8
  DefStack def;            // the definition in progress
  StateStack states;       // kxStatePush and kxStatePop
  // The one invalidation rule of every cache: an entry holds only at the
  // generation it was made in. Raised by whatever can change what a text
  // resolves to or what a module exports (see raiseGeneration's callers).
  Generation generation;   // 1 at creation, so that a zeroed entry never holds
  int32_t cachesOff;       // 1: no cache and no name index is used (the plain path)
  RefCache refCache;       // resolutions of recent reference texts
};

// Makes every cache entry of the instance stale.
inline void raiseGeneration(TypesState* s) { ++s->generation; }

// The types layer's record of the instance a command runs on.
inline TypesState* typesOf(const CommandCall& call) { return static_cast<TypesState*>(call.inst); }
