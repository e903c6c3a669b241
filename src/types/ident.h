// The identifier table: the one store of names in an instance, filled with
// the built-in types (builtins.h) when the heap is created.
#pragma once
#include <cstdint>
#include "types_state.h"
#include "ident_entry.h"

// The entry with this handle, or null for a stale or foreign handle.
IdentEntry* entryByHandle(const TypesState* inst, uint32_t handle);

// The first entry from index 0 whose flags share a bit with mask and whose
// name equals the text, or null (callers answer ERR_UNDEFINED_IDENT).
// Every name lookup goes through here, so an index can replace the scan.
IdentEntry* lookupIdent(const TypesState* inst, uint32_t mask, const char* name);

// The first field from firstField on, along next, with that name; or null.
IdentEntry* findField(IdentEntry* firstField, const char* name);

// Appends an entry after the checks of the table (capacity, name rules,
// duplicates among types and variables). Returns 0 and the entry through
// *out, or an error code; a failure leaves the table unchanged.
int addEntry(TypesState* inst, uint32_t flags, uint16_t kind, uint32_t size,
             uint32_t offset, const char* name, IdentEntry* target, uint16_t align,
             IdentEntry** out);

// After kxStatePop lowered identCount from `before`: entries that remain
// must not link to forgotten ones (a structure completed after the push goes
// back to empty). Costs what was forgotten, not what remains.
void forgetEntries(TypesState* inst, int32_t before);

// Index of an entry in the table.
inline int32_t entryIndex(const TypesState* inst, const IdentEntry* e) {
  return static_cast<int32_t>(e - inst->identTable);
}
