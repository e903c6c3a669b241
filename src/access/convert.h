// Conversion between host values and typed memory, and the reference
// literal that stands for a whole aggregate.
#pragma once
#include <cstdint>
#include "../host/instance.h"

struct NestedList;

// Stores a host value into count bytes at address, described by entry.
// result (may be null) receives the stored value's host form. nested serves
// nested initialization lists (null otherwise). Probes the range first;
// returns 0 or an error code.
int storeValue(ExtenderInstance* inst, const IdentEntry* entry, uint32_t count,
               uint32_t address, const HostValue* value, HostValue* result,
               NestedList* nested = nullptr);

// Loads count bytes at address, described by entry, into result. Probes the
// range first; returns 0 or an error code.
int loadValue(ExtenderInstance* inst, const IdentEntry* entry, uint32_t count,
              uint32_t address, HostValue* result);

// Answers with the reference literal of address and entry, in a callTemp
// block. Returns 0.
int literalResult(ExtenderInstance* inst, uint32_t address, const IdentEntry* entry,
                  HostValue* result);

struct RefLiteral;

// Copies a reference literal text of at most 255 characters into textBuffer
// and reads it; a longer text gives tooLongCode.
int readLiteralText(ExtenderInstance* inst, const char* text, int tooLongCode, RefLiteral* out);

// The bad-pointer text "*BADPTR*:<address>" in a callTemp block, as a text
// result, with 713 left in lastError.
void badPointerResult(ExtenderInstance* inst, uint32_t address, HostValue* result);
