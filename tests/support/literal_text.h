// Reference literal texts for tests: the text the extender reads as an
// address, an entry handle and (when not 0) a count.
#pragma once
#include <cstdint>
#include <string>
#include "types/ident_entry.h"
#include "types/resolve.h"

// The literal text of an address and a handle, with a count when not 0.
inline std::string literalOf(uint32_t address, uint32_t handle, int32_t count = 0) {
  IdentEntry e{};
  e.flags = ENTRY_ANONYMOUS;
  e.handle = handle;
  setAnonCount(&e, count);
  char text[REF_LITERAL_MAX + 1] = {};
  *writeRefLiteral(address, &e, text) = '\0';
  return text;
}

// Handle of the entry at this index of a fresh table (serial = index).
constexpr uint32_t freshHandle(uint32_t index) { return index << 16 | index; }
