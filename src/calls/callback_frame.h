/* The record through which the callback body tells the assembly entry what
   to return and how many argument bytes to remove. Read by C++ and by
   callback_entry.S, so the offsets are plain numbers checked below. */
#pragma once

#define CB_EXIT_VALUE 0     /* address of the element to return, or 0 */
#define CB_EXIT_SIZE 4      /* its size: 1, 2, 4 or 8 */
#define CB_EXIT_FLOATING 8  /* non-zero: returned in ST0 */
#define CB_EXIT_CONSUMED 12 /* argument bytes the callback removes */
#define CB_EXIT_BYTES 16

#ifndef __ASSEMBLER__
#include <cstddef>
#include <cstdint>

struct CallbackExit {
  uint32_t value;     // address of the element to return, or 0 for none
  int32_t size;       // element size: 1, 2, 4 or 8
  int32_t floating;   // non-zero: the element is loaded into ST0
  uint32_t consumed;  // argument bytes removed on return
};
static_assert(sizeof(CallbackExit) == CB_EXIT_BYTES);
static_assert(offsetof(CallbackExit, value) == CB_EXIT_VALUE);
static_assert(offsetof(CallbackExit, size) == CB_EXIT_SIZE);
static_assert(offsetof(CallbackExit, floating) == CB_EXIT_FLOATING);
static_assert(offsetof(CallbackExit, consumed) == CB_EXIT_CONSUMED);

// Serves one callback: args is the caller's argument area (first argument at
// the lowest address); fills *exit. Raises 767 when the thread has no context.
extern "C" void callbackBody(const uint8_t* args, CallbackExit* exit);
#endif
