// Conversion between host values and typed memory, and the reference
// literal that stands for a whole aggregate.
#pragma once
#include <cstdint>
#include "access_state.h"

// An array whose elements are characters: a text.
inline bool isCharArray(const IdentEntry* e) {
  return e->kind == KIND_ARRAY && e->target && e->target->kind == KIND_CHAR;
}

// Stores an integer, a floating-point number or a pointer into count bytes
// at address, which passed the write probe or lies in one page; memory that
// turns out unwritable gives ERR_BAD_POINTER. result may be null.
int storeScalar(AccessState* inst, const IdentEntry* entry, uint32_t count,
                uint32_t address, const HostValue* value, HostValue* result);

// Stores a character (count 0 or 1) or a text cut to fit count bytes with
// its terminator, at an address as storeScalar's. result may be null. 0 or
// ERR_BAD_POINTER.
int storeText(AccessState* inst, uint32_t count, uint32_t address, const HostValue* value,
               HostValue* result);

// Loads count bytes at address, described by entry, into result. Probes the
// range first; returns 0 or an error code.
int loadValue(AccessState* inst, const IdentEntry* entry, uint32_t count,
              uint32_t address, HostValue* result);

// Answers with the reference literal of address and entry, in a callTemp
// block. Returns 0.
int literalResult(AccessState* inst, uint32_t address, const IdentEntry* entry,
                  HostValue* result);

struct RefLiteral;

// Copies a reference literal text of at most 255 characters into textBuffer
// and reads it; a longer text gives tooLongCode.
int readLiteralText(AccessState* inst, const char* text, int tooLongCode, RefLiteral* out);

// Writes the bad-pointer text "*BADPTR*:<address>" and a terminator into
// out (at least 20 bytes); returns its length.
uint32_t writeBadPointerText(uint32_t address, char* out);

// The bad-pointer text of address in a callTemp block, as a text result,
// with 713 left in lastError.
void badPointerResult(AccessState* inst, uint32_t address, HostValue* result);

// Memory that cannot be read: 713, or the bad-pointer text of address when
// bad pointers are tolerated.
int unreadable(AccessState* inst, uint32_t address, HostValue* result);
