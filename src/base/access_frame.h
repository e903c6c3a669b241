/* The record on the FS:[0] chain during one guarded access (its first two
   fields are what the system reads), its handler and the access routines
   that link it. guarded_access.S includes this file for the offsets below,
   each pinned to the record by an assert. */
#pragma once

#define ACCESS_FRAME_PREV 0      /* next older record of the chain */
#define ACCESS_FRAME_HANDLER 4   /* kxAccessHandler, set by the caller */
#define ACCESS_FRAME_RESUME 8    /* where the access routine goes on after a fault */
#define ACCESS_FRAME_CODE 12     /* the exception that ended the access */
#define ACCESS_FRAME_ADDRESS 16  /* the address whose access faulted */
#define ACCESS_FRAME_BYTES 20

#ifndef __ASSEMBLER__
#include <windows.h>
#include <cstddef>
#include <cstdint>

struct AccessFrame {
  AccessFrame* prev;  // next older record of the chain
  void* handler;      // kxAccessHandler
  uint32_t resume;    // where the access routine goes on after a fault
  uint32_t code;      // the exception that ended the access (set by the handler only)
  uint32_t address;   // the address whose access faulted (the same)
};
static_assert(sizeof(AccessFrame) == ACCESS_FRAME_BYTES, "AccessFrame is shared with guarded_access.S");
static_assert(offsetof(AccessFrame, prev) == ACCESS_FRAME_PREV);
static_assert(offsetof(AccessFrame, handler) == ACCESS_FRAME_HANDLER);
static_assert(offsetof(AccessFrame, resume) == ACCESS_FRAME_RESUME);
static_assert(offsetof(AccessFrame, code) == ACCESS_FRAME_CODE);
static_assert(offsetof(AccessFrame, address) == ACCESS_FRAME_ADDRESS);

// The end of a guarded access, from the access routine's answer: true when
// it went through. A guard page that the access tripped has its guard set
// again.
bool accessCompleted(int code, const AccessFrame& frame);

// The record's handler, which every guarded access puts into its record.
extern "C" EXCEPTION_DISPOSITION __cdecl kxAccessHandler(EXCEPTION_RECORD* record,
                                                         void* establisher, CONTEXT* context,
                                                         void* dispatcher);

// The access routines of guarded_access.S, each under the record it links.
extern "C" {
int __cdecl kxAccessCopy(AccessFrame* frame, void* dst, const void* src, uint32_t n);
int __cdecl kxAccessFill(AccessFrame* frame, void* dst, uint32_t value, uint32_t n);
int __cdecl kxAccessLength(AccessFrame* frame, const char* s, uint32_t max, uint32_t* length);
int __cdecl kxAccessLengthW(AccessFrame* frame, const uint16_t* s, uint32_t max, uint32_t* length);
int __cdecl kxAccessCopyText(AccessFrame* frame, char* dst, const char* src, uint32_t max,
                             uint32_t* length);
}
#endif
