// Numbers in text: integer, base-128 and floating-point readers, and the
// signed and unsigned formatters in any base from 2 to 128.
#pragma once
#include <cstdint>

// Readers return 0 and store the number, or 1 when the text is no number.
int readInteger(const char* text, int32_t* out);  // decimal or 0x hexadecimal
int readBase128(const char* text, int32_t* out);  // digits of the 128-symbol alphabet
int readDouble(const char* text, double* out);    // the whole text must be a number

// Formatters write digits (most significant first) and a terminator.
// A base outside 2..128 writes the empty text.
void formatSigned(int32_t value, char* out, int base);       // out: 34 bytes
int formatUnsigned(uint32_t value, char* out, int base);     // out: 33 bytes; returns length
