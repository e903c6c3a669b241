// UTF-16 texts: arrays of, and pointers to, 2-byte unsigned integers read
// and written as host texts through the system's conversion, in the code
// page of the instance's setting.
#pragma once
#include <cstdint>
#include "access_state.h"

// Code units kept on the stack for a wide text outside the heap.
constexpr uint32_t WIDE_LOCAL_UNITS = 256;

// A type whose values are UTF-16 code units: any unsigned 2-byte type.
inline bool isWideUnit(const IdentEntry* e) {
  return e && e->kind == KIND_UNSIGNED && e->size == 2;
}

// A UTF-16 text read out of script memory.
struct WideText {
  const uint16_t* units;             // in place in the heap, else a copy in local or owned
  uint32_t length;                   // code units before the terminator or the bound
  uint16_t* owned;                   // kxAlloc copy of a long text; freed by the destructor
  uint16_t local[WIDE_LOCAL_UNITS];  // copy of a short text outside the heap
  WideText() : units(local), length(0), owned(nullptr) {}
  ~WideText();
  WideText(const WideText&) = delete;
  WideText& operator=(const WideText&) = delete;
};

// Reads the UTF-16 text at address up to its terminator, looked for within
// scan units (ANY_LENGTH: no bound), and keeps at most keep of its units
// (keep <= scan). A high surrogate at the end of what is kept, when the cut
// or the scan bound ended the text there, is left out, so a pair is never
// parted. 0, ERR_BAD_POINTER when the text cannot be read, ERR_HEAP_FULL.
int readWideText(const BaseState* inst, uint32_t address, uint32_t scan, uint32_t keep,
                 WideText* out);

// The UTF-16 text at address has *length units before its terminator, or
// scan when none lies within scan units; false when it cannot be read.
bool wideLength(const BaseState* inst, uint32_t address, uint32_t scan, uint32_t* length);

// How many of the n units convert to a host text of at most room bytes
// without parting a character (*bytes receives that text's length); n itself
// when the whole text fits.
uint32_t wideFitting(const AccessState* inst, const uint16_t* units, uint32_t n,
                     uint32_t room, uint32_t* bytes);

// Converts n units into the host text at out, which has room for exactly
// `bytes` of wideFitting's answer (no terminator written).
void wideToHost(const AccessState* inst, const uint16_t* units, uint32_t n, char* out,
                uint32_t bytes);

// The n units as a text result: in textBuffer when it fits, else in a
// callTemp block. 0 or ERR_HEAP_FULL.
int wideResult(AccessState* inst, const uint16_t* units, uint32_t n, HostValue* result);

// kxStrGet and kxStrSet of a wide target: count is the target's units, 0
// behind a plain pointer, 1 for a single unit. 0, ERR_BAD_POINTER (nothing
// written), ERR_HEAP_FULL.
int getWideText(AccessState* inst, uint32_t address, uint32_t count, HostValue* result);
int setWideText(AccessState* inst, uint32_t address, uint32_t count, const HostValue* text,
                HostValue* result);

// kxControl's code-page setting: 0 (the ANSI code page) or a code page the
// system has; false, nothing changed, for any other value.
bool setCodePage(AccessState* inst, int32_t codePage);
