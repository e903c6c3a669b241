// Reference expressions ("s.y", "p->q[2]", "*p", "(*pp)->q", literals) and
// the reference literal that names an (address, entry) pair in text.
#pragma once
#include <cstdint>
#include "types_state.h"
#include "../base/text.h"

// What a reference names.
struct ResolvedRef {
  IdentEntry* typeEntry;  // describes the object; may lie in the work area
  uint32_t size;          // object size in bytes
  uint32_t address;       // where the object lies
  // Read no memory and names a table entry: the same text resolves the
  // same way for as long as the instance's generation stays.
  bool stable;
};

// Resolves a reference text with the given 1664-byte work area (the
// instance's workBuffer, or a callback's own). Returns 0 or an error code;
// allocates nothing.
int resolveRef(TypesState* inst, uint8_t* workArea, const char* text, ResolvedRef* out);

// resolveRef with the instance's work area, from the instance's cache of
// recent texts when the same text was resolved at the current generation:
// the same answer, with every pointer on the way read and probed again.
int resolveKept(TypesState* inst, const char* text, ResolvedRef* out);

// Reads the 32-bit pointer stored at an address a script controls: every
// pointer a reference follows is read here, inside the heap directly and
// elsewhere under the access guard. 0, or ERR_BAD_POINTER when the 4 bytes
// cannot be read.
int readPointer(const TypesState* inst, uint32_t at, uint32_t* value);

// Follows a kept plan: its pointers read and probed now.
inline int replayPlan(const TypesState* inst, const RefPlan& p, ResolvedRef* out) {
  uint32_t a = p.start;
  for (int32_t i = 0; i < p.reads; ++i) {
    if (int rc = readPointer(inst, a, &a)) return rc;
    a += p.after[i];
  }
  out->typeEntry = p.typeEntry;
  out->size = p.typeEntry->size;
  out->address = a;
  out->stable = p.reads == 0;
  return 0;
}

// The opening of every command that takes a reference: the heap check, then
// argument i resolved through resolveKept. 0 or an error code.
int resolveArgKept(const CommandCall& call, int i, ResolvedRef* out);

// resolveArgKept, with its commonest case inline: the text found or kept
// last, at this generation (which implies the heap). A command repeated in
// a loop meets it every time.
inline int resolveArg(const CommandCall& call, int i, ResolvedRef* out) {
  TypesState* inst = typesOf(call);
  const RefCacheEntry& e = inst->refCache.latestEntry();
  const char* text = argText(call, i);
  if (e.generation == inst->generation && !inst->cachesOff && text && sameName(e.text, text))
    return replayPlan(inst, e.plan, out);
  return resolveArgKept(call, i, out);
}

// A reference literal read back.
struct RefLiteral {
  uint32_t address;    // the object's address
  uint16_t kind;       // kind of the named object (pointer/array for a count)
  uint32_t size;       // its size
  IdentEntry* target;  // its target
  uint32_t handle;     // handle of the entry it was written with
  int32_t count;       // -1 pointer, 0 plain, n array
  IdentEntry* entry;   // the entry of that handle
};

// Reads "#address#handle#[count#]" (text starts with '#'). 0 or an error code.
int parseRefLiteral(const TypesState* inst, const char* text, RefLiteral* out);

// Writes the literal of address and entry (with the count of an anonymous
// entry whose count is not 0). Writes no terminator; returns the position
// behind the text.
char* writeRefLiteral(uint32_t address, const IdentEntry* entry, char* out);
