// How a call's parameter structure becomes the argument area and how the
// result reaches the return variable: one SlotMove per field and one
// ResultMove per call, the descriptions that building the area from the
// fields and any kept walk of them both use.
#pragma once
#include <cstdint>
#include "call_primitive.h"
#include "../base/limits.h"
#include "../types/ident_entry.h"

// What a move places in its slots.
enum : uint8_t {
  MOVE_BYTES = 0,       // the field's bytes
  MOVE_CALLBACK = 1,    // a pointer named kxCallbackProc: the field's bytes, or the
                        // stdcall callback entry when the call has a callback
  MOVE_CALLBACK_C = 2,  // a pointer named kxCallbackProcC: likewise, the cdecl entry
};

// One field's part of the argument area.
struct SlotMove {
  uint32_t offset;  // of the field in the parameter structure
  uint32_t bytes;   // read from there: 1, 2, 4 or 8, or a structure's or union's size
  uint8_t role;     // MOVE_*
};

// The argument area's slots of a field's bytes: rounded up to whole slots,
// the bytes in memory order from the lowest address, the rest zero. This is
// how the 32-bit Windows compilers pass a structure or union by value.
inline uint32_t slotsOf(const SlotMove& m) { return (m.bytes + 3) / 4; }

// The move of one field; false when the field cannot be passed (760):
// arrays, other kinds of unusual sizes, empty structures.
bool describeField(const IdentEntry* field, SlotMove* move);

// What the fields of a parameter structure add up to.
struct AreaPlan {
  uint32_t bytes;         // size of the argument area, 4 per slot
  int32_t callbackMoves;  // fields named kxCallbackProc
  int32_t callbackCMoves; // fields named kxCallbackProcC
};

// Measures the fields from first along next: 0, or ERR_BAD_PARAM_TYPE for
// a field that cannot be passed or an area beyond MAX_ARG_AREA_BYTES.
int planArea(const IdentEntry* first, AreaPlan* plan);

// The move role that receives the callback address in a call with a
// callback: kxCallbackProc fields when there are any (as always), else the
// one kxCallbackProcC field; 0 when neither applies (761).
uint8_t callbackRole(const AreaPlan& plan);

// Places one move's slots at slot, reading the field at base; a move of
// the role callbackRole gets callbackAddress instead. Returns the next slot.
uint32_t* placeMove(const SlotMove& m, const uint8_t* base, uint32_t* slot, uint8_t role,
                    uint32_t callbackAddress);

// Places every field's slots, the first field at the lowest address.
void fillArea(const IdentEntry* first, const uint8_t* base, uint32_t* slot, uint8_t role,
              uint32_t callbackAddress);

// How the result registers reach the return variable.
enum : uint8_t {
  RESULT_INTEGER = 0,  // the low 1, 2 or 4 bytes of EAX
  RESULT_FLOAT = 1,    // ST0 as a float (4 bytes) or a double (8)
  RESULT_PAIR = 2,     // EDX:EAX into 8 bytes, EAX at the lower address
};

struct ResultMove {
  uint32_t address;  // of the return variable
  uint32_t size;     // its size in bytes
  uint8_t kind;      // RESULT_*
};

// The result kind of a return variable's type and size: the passable
// types, and an 8-byte structure, union or array, which 64-bit integers
// and 8-byte structures come back in. False: 763.
bool describeResult(const IdentEntry* type, uint32_t size, uint8_t* kind);

// Stores the call's result as the move says.
void storeResult(const CallState& s, const ResultMove& r);
