// What tests reach inside the library that no command can, kept apart
// from the product, which has no function for any of it. Only the unit-test
// program, which links the core, has these (test_hooks.cpp).
#pragma once
#include <windows.h>
#include <cstdint>
#include "host/instance.h"

struct CallbackContext;
struct CbItemsBlock;

// Puts the instance's generation at g, as if that many raises had been
// made: the way to meet the far end of the counter within a test.
inline void setGeneration(ExtenderInstance* inst, Generation g) { inst->generation = g; }

// A generation 2^32 raises past g: where a 32-bit counter would show g again.
inline Generation afterWrapOf32(Generation g) { return g + (Generation{1} << 32); }

// After `successes` more allocations (kxAlloc or kxRealloc) the next one
// fails, once; -1 (the start) means none fails.
void kxFailAllocationAfter(int32_t successes);

// From now on every block comes from the reserved region [base, base +
// size), each on pages of its own with an uncommitted page behind it, and
// the same requests get the same addresses; null goes back to the system's
// allocator. The previous region's pages are decommitted; blocks of the
// system's allocator may still be freed.
void kxUseArena(void* base, uint32_t size);

// After `accesses` more guarded accesses, spoil() runs just before the next
// one, once; -1 (the start) means never. Lets a test make memory go bad
// between a probe and its use.
void kxSpoilAccessAfter(int32_t accesses, void (*spoil)());

// What runs inside a guarded region.
typedef int(__cdecl* GuardedBody)(void* arg);

// body(arg) run as the procedure of a guarded DLL call (cdecl, one slot):
// its result, or the code the guard accepted (759; also 767 when
// acceptCallbackCode). loadedHere (may be null) is freed on every way out.
int runGuardedBody(GuardedBody body, void* arg, HMODULE loadedHere, bool acceptCallbackCode);

// The callback set-up of a kxCBAutoDllCall alone: the two references
// resolved, the items and maximum checked, the context made and put in
// the thread-local slot. 0 or an error code.
int setupCallback(ExtenderInstance* inst, const char* cbReturnRef, const char* cbParamsRef,
                  CbItemsBlock* cbItems, int32_t maxCalls, CallbackContext** out);
