/* The structured-exception guard around every foreign call: the frame
   record that the call routine (dll_call.S) puts on the FS:[0] chain, its
   handler, and the step that frees what a guarded call leaves behind.
   dll_guard.S and dll_call.S include this file for the offsets below, each
   pinned to the record by an assert. */
#pragma once

#define GUARD_PREV 0        /* next older record of the chain */
#define GUARD_HANDLER 4     /* the record's handler */
#define GUARD_SAVED_EBP 8   /* frame of the guarded routine, to resume in */
#define GUARD_SAVED_ESP 12  /* its stack pointer after the prologue */
#define GUARD_CODE 16       /* code of the accepted exception */
#define GUARD_FRAME_BYTES 32

#ifdef __ASSEMBLER__
/* The prologue of the guarded routine, which kxGuardLeave undoes: EBP, then
   EBX, ESI, EDI pushed; the frame record at [ebp+8] gets savedEbp and
   savedEsp as they stand after the pushes and is linked in front of FS:[0].
   Leaves EAX = frame; clobbers ECX. */
.macro GUARD_PROLOGUE
        pushl   %ebp
        movl    %esp, %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        movl    8(%ebp), %eax               /* frame */
        movl    %ebp, GUARD_SAVED_EBP(%eax)
        movl    %esp, GUARD_SAVED_ESP(%eax)
        movl    %fs:0, %ecx
        movl    %ecx, GUARD_PREV(%eax)
        movl    %eax, %fs:0
.endm
#endif

#ifndef __ASSEMBLER__
#include <windows.h>
#include <cstddef>
#include <cstdint>

// One guarded region; the first two fields are the record on the FS:[0] chain.
struct GuardFrame {
  GuardFrame* prev;            // next older record of the chain
  void* handler;               // kxGuardHandler
  uint32_t savedEbp;           // frame of the guarded routine, to resume in
  uint32_t savedEsp;           // its stack pointer after the prologue
  int32_t code;                // code of the accepted exception
  int32_t acceptCallbackCode;  // non-zero: 767 is accepted as well as 759
  HMODULE loadedHere;          // library to free on the way out, or null
  int32_t terminated;          // the termination step has run
};
static_assert(sizeof(GuardFrame) == GUARD_FRAME_BYTES, "GuardFrame is shared with dll_guard.S");
static_assert(offsetof(GuardFrame, prev) == GUARD_PREV);
static_assert(offsetof(GuardFrame, handler) == GUARD_HANDLER);
static_assert(offsetof(GuardFrame, savedEbp) == GUARD_SAVED_EBP);
static_assert(offsetof(GuardFrame, savedEsp) == GUARD_SAVED_ESP);
static_assert(offsetof(GuardFrame, code) == GUARD_CODE);

// A frame for one guarded call: 759 accepted (also 767 when
// acceptCallbackCode, for a call whose callbacks the extender answers);
// loadedHere (may be null) is freed by closeGuard.
inline GuardFrame openGuard(HMODULE loadedHere, bool acceptCallbackCode);

// The termination step, exactly once whichever way out reaches it first (the
// call's return, or a foreign exception unwinding through the frame): a
// callback context left in the thread-local slot is released and the
// library loaded for the call freed.
void terminateGuard(GuardFrame* frame);

// terminateGuard once the guarded call is over; inline, since a call by
// handle without a callback has nothing to free.
inline void closeGuard(GuardFrame* frame) {
  if (frame->acceptCallbackCode || frame->loadedHere) terminateGuard(frame);
}

extern "C" {
// Unwinds every record newer than frame and resumes the guarded routine's
// return with frame->code; never returns.
void __cdecl kxGuardUnwind(GuardFrame* frame, EXCEPTION_RECORD* record);
// The handler of the record: filter and termination step.
EXCEPTION_DISPOSITION __cdecl kxGuardHandler(EXCEPTION_RECORD* record, void* establisher,
                                             CONTEXT* context, void* dispatcher);
}

inline GuardFrame openGuard(HMODULE loadedHere, bool acceptCallbackCode) {
  GuardFrame frame{};
  frame.handler = reinterpret_cast<void*>(&kxGuardHandler);
  frame.loadedHere = loadedHere;
  frame.acceptCallbackCode = acceptCallbackCode ? 1 : 0;
  return frame;
}
#endif
