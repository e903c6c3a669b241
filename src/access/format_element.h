// The text form of one simple array element, as itemizing lists it, and the
// cheap length of that text for the measuring pass.
#pragma once
#include <cstdint>

constexpr int ELEMENT_TEXT_MAX = 48;  // room formatElement may need, terminator included

// Writes the text of the element at element (kind KIND_SIGNED, KIND_UNSIGNED,
// KIND_POINTER, KIND_FLOAT or KIND_CHAR, size bytes) and a terminator into
// out (ELEMENT_TEXT_MAX bytes); returns the text's length.
int formatElement(const uint8_t* element, uint16_t kind, uint32_t size, char* out);

// The length formatElement would return, found without formatting where
// that is cheaper; scratch (ELEMENT_TEXT_MAX bytes) is used otherwise.
int elementTextLength(const uint8_t* element, uint16_t kind, uint32_t size, char* scratch);

// Writes value as "%.8e" does, with the exponent always in three digits
// whatever the C runtime prints; returns the length.
int formatScientific(double value, char* out);

// Rewrites the exponent digits at the end of a text like "1.5e+05" or
// "1.5e+0005" as three digits, in place; returns the new length. Texts
// without such an exponent keep their length.
int normaliseExponent(char* text, int length);
