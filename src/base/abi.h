// Records that cross the boundary between the host and the extender.
// Their layouts are fixed by the host protocol; the asserts below pin them.
#pragma once
#include <cstddef>
#include <cstdint>
#include "version.h"

// Value flags of a HostValue.
enum : uint32_t {
  VALUE_INT = 0x01,    // intValue is valid
  VALUE_TEXT = 0x02,   // stringValue is valid
  VALUE_FLOAT = 0x20,  // floatValue is valid
};

#pragma pack(push, 4)
// One argument or one result, as the host lays it out (20 bytes).
struct HostValue {
  double floatValue;    // valid with VALUE_FLOAT
  int32_t intValue;     // valid with VALUE_INT
  uint32_t typeFlags;   // VALUE_* bits
  char* stringValue;    // NUL-terminated text, valid with VALUE_TEXT
};
#pragma pack(pop)
static_assert(sizeof(HostValue) == 20, "HostValue is 20 bytes");
static_assert(offsetof(HostValue, floatValue) == 0);
static_assert(offsetof(HostValue, intValue) == 8);
static_assert(offsetof(HostValue, typeFlags) == 12);
static_assert(offsetof(HostValue, stringValue) == 16);

// Argument type codes in FunctionDescriptor::argTypes, 4 bits per argument.
enum : uint32_t { ARG_INT = 0x0, ARG_STR = 0x1, ARG_ANY = 0xF };

// One row of the function table; the host's record filled by control call -2
// has the same layout up to the end of the name.
struct FunctionDescriptor {
  int32_t functionNumber;  // 0..48; -1 ends the table
  int32_t descriptorKind;  // 2 in every row
  uint32_t argTypes;       // argument 1 in the lowest 4 bits
  int32_t reserved;        // 0 in every row
  uint8_t requiredArgs;    // arguments the script must give
  uint8_t optionalArgs;    // further arguments it may give
  uint8_t pad[2];          // zero
  int16_t nameLength;      // written by the -2 call
  char name[34];           // NUL-terminated
};
static_assert(sizeof(FunctionDescriptor) == 56, "FunctionDescriptor is 56 bytes");
static_assert(offsetof(FunctionDescriptor, argTypes) == 8);
static_assert(offsetof(FunctionDescriptor, requiredArgs) == 16);
static_assert(offsetof(FunctionDescriptor, optionalArgs) == 17);
static_assert(offsetof(FunctionDescriptor, nameLength) == 20);
static_assert(offsetof(FunctionDescriptor, name) == 22);

// The host's completion routine. The dispatcher calls it through a thunk that
// restores the stack pointer afterwards, so a cdecl routine works as well.
typedef int(__stdcall* CompletionRoutine)(int status, int cookie1, int cookie2,
                                          HostValue* result);

// Settings of kxControl (its selector).
enum : int { SETTING_BAD_POINTERS = 0, SETTING_PACK = 1, SETTING_CODE_PAGE = 2, SETTING_CLEAR_NEW_VARIABLES = 3 };

// Control calls (negative function numbers).
enum : int { CONTROL_CREATE = -1, CONTROL_DESCRIBE = -2, CONTROL_DESTROY = -3 };

constexpr int KX_FUNCTION_COUNT = 49;    // script functions 0..48

static_assert(KX_VERSION == KX_VERSION_MAJOR * 10000 + KX_VERSION_MINOR * 100 +
                                KX_VERSION_PATCH * 10 + KX_VERSION_BUILD,
              "the version number and the version resource's fields agree");
