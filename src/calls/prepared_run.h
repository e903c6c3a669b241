/* The record of one prepared call run by kxPreparedCall (prepared_call.S):
   the machine-level call's record, and the walk that gathers its slots.
   prepared_call.S includes this file for the offsets below, each pinned to
   the record by an assert. */
#pragma once
#include "call_primitive.h"
#include "guard_frame.h"

#define RUN_CALL 0          /* the ForeignCall: procedure, area, results */
#define RUN_MOVES 48        /* SlotMove array of a walk of words, or 0 */
#define RUN_MOVE_COUNT 52   /* its moves, one slot each */
#define RUN_LAST_ERROR 56   /* the thread's last error after the call */
#define RUN_BYTES 64
#define SLOT_MOVE_OFFSET 0  /* SlotMove.offset */
#define SLOT_MOVE_BYTES 12  /* sizeof(SlotMove) */
#define RUN_STACK_PROBLEM 759  /* ERR_STACK_PROBLEM, raised for a stack out of place */

#ifndef __ASSEMBLER__
#include <cstddef>
#include <cstdint>
#include "call_layout.h"
#include "../base/errors.h"

// One prepared call. With moves, slot i of the area is the 4 bytes at
// call.area + moves[i].offset (call.areaBytes is 4 * moveCount); without,
// the area is call.area itself, already laid out.
struct PreparedRun {
  ForeignCall call;          // procAddress, area, areaBytes, stdcallFlag in; eax, edx, st0 out
  const SlotMove* moves;   // the walk of words, or null
  int32_t moveCount;       // moves in it
  uint32_t lastError;      // the thread's last error right after the call
};
static_assert(sizeof(PreparedRun) == RUN_BYTES, "PreparedRun is shared with prepared_call.S");
static_assert(offsetof(PreparedRun, call) == RUN_CALL);
static_assert(offsetof(PreparedRun, moves) == RUN_MOVES);
static_assert(offsetof(PreparedRun, moveCount) == RUN_MOVE_COUNT);
static_assert(offsetof(PreparedRun, lastError) == RUN_LAST_ERROR);
static_assert(offsetof(SlotMove, offset) == SLOT_MOVE_OFFSET);
static_assert(sizeof(SlotMove) == SLOT_MOVE_BYTES);
static_assert(ERR_STACK_PROBLEM == RUN_STACK_PROBLEM);

extern "C" {
// Links frame, gathers the slots, calls, checks the stack pointer, empties
// the x87 stack, unlinks; 0, or frame->code of an accepted exception.
int __cdecl kxPreparedCall(GuardFrame* frame, PreparedRun* run);
}
#endif
