// Accesses of memory a script names that cannot fault: each is made under a
// record of the extender's own on the FS:[0] chain (guarded_access.S), so an
// access violation, a guard-page violation or an in-page error ends the
// access and the caller answers as for a bad pointer. A guard page that an
// access trips has its guard set again before the access returns.
#pragma once
#include <cstddef>
#include <cstdint>
#include "access_frame.h"

// Copies n bytes from src to dst as memmove does; false when touching
// either range faulted (bytes before the fault may have been copied).
bool guardedCopy(void* dst, const void* src, uint32_t n);

// Stores value in n bytes at dst; false when that faulted.
bool guardedFill(void* dst, uint8_t value, uint32_t n);

// *length receives the bytes before the first zero byte of the text at s,
// or max when none lies within max bytes; false when reading faulted first.
bool guardedTextLength(const char* s, uint32_t max, uint32_t* length);

// *length receives the 2-byte units before the first zero unit of the
// UTF-16 text at s, or max when none lies within max units; false when
// reading faulted first.
bool guardedWideLength(const uint16_t* s, uint32_t max, uint32_t* length);

// Copies the bytes of the text at src before its first zero byte, at most
// max, to dst without a terminator; *length receives their number. False
// when touching either faulted.
bool guardedTextCopy(char* dst, const char* src, uint32_t max, uint32_t* length);
