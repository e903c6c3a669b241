// Where the characters of a character, a character array or the memory a
// character pointer points to lie, for the string commands.
#pragma once
#include <cstdint>
#include "access_state.h"

// The characters a reference stands for: chars, or the UTF-16 code units
// of an unsigned 2-byte type (wide).
struct CharTarget {
  uint32_t address;         // first character; the pointer's own place when it is unreadable
  const IdentEntry* entry;  // char, char array, or scratchEntry for a character pointer
  uint32_t count;           // characters of a character or array; 0 behind a plain pointer
  bool wide;                // code units of 2 bytes, not chars
};

// Resolves reference to its characters. Returns 0, an error of resolveRef,
// ERR_NOT_CHAR (neither chars nor code units), or ERR_BAD_POINTER (without
// touching lastError) when the 4 bytes of a character pointer cannot be
// read; address is then the pointer's own address.
int resolveCharTarget(AccessState* inst, const char* reference, CharTarget* out);
