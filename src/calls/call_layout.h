// What can cross a DLL call and how: one SlotMove per field of a
// parameter structure, one ResultMove per call, and the passable types of
// return values and callback values.
#pragma once
#include <cstdint>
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

// MOVE_CALLBACK, MOVE_CALLBACK_C or MOVE_BYTES for a pointer field's name.
uint8_t pointerRole(const char* name);

// The move of one field; false when the field cannot be passed (760):
// arrays, other kinds of unusual sizes, empty structures.
inline bool describeField(const IdentEntry* field, SlotMove* move) {
  uint32_t size = field->size;
  uint8_t role = MOVE_BYTES;
  switch (field->kind) {
    case KIND_SIGNED:
    case KIND_UNSIGNED:
    case KIND_CHAR:
      if (size != 1 && size != 2 && size != 4) return false;
      break;
    case KIND_FLOAT:
      if (size != 4 && size != 8) return false;
      break;
    case KIND_POINTER:
      if (size != 4) return false;
      role = pointerRole(field->name);
      break;
    case KIND_STRUCT:  // a structure or union, by value
      if (size == 0 || size > MAX_ARG_AREA_BYTES) return false;
      break;
    default:  // arrays: C never passes them by value
      return false;
  }
  move->offset = field->offset;
  move->bytes = size;
  move->role = role;
  return true;
}

// The move role that receives the callback address in a call with a
// callback, from the counts of fields named kxCallbackProc and
// kxCallbackProcC: the first when there are any (as always), else the one
// kxCallbackProcC field; 0 when neither applies (761). A kxCallbackProcC
// field takes effect only where the structure would be refused without it:
// every structure that the stdcall entry served keeps being served the
// same way.
inline uint8_t callbackRole(int32_t callbackMoves, int32_t callbackCMoves) {
  if (callbackMoves > 0) return MOVE_CALLBACK;
  if (callbackCMoves == 1) return MOVE_CALLBACK_C;
  return 0;
}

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

// Whether a type of this size may be a return value, a callback parameter or
// a callback return value: integers, characters and pointers of 1, 2 or 4
// bytes, floats of 4 or 8; *floating (may be null) is set when accepted.
bool checkPassableType(const IdentEntry* type, uint32_t size, bool* floating);
