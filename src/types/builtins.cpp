// The 40 built-in types, registered in this order whenever a heap is made.
#include "builtins.h"
#include <cstddef>
#include <cstring>
#include <iterator>
#include "ident.h"

namespace {

struct BuiltinType {
  const char* name;  // the type's name
  uint16_t kind;     // base types: their kind; 0: made from typeText
  uint16_t size;     // base types: size and alignment
  const char* typeText;  // aliases and pointers: a type before them, with "*" for a pointer
};

// Row order matters twice over: a row's position becomes its table index, and a typeText may only
// name a type from an earlier row, as "CHAR*" in row 25 needs "CHAR" from row 12.
constexpr BuiltinType kBuiltins[] = {
    {"char", KIND_CHAR, 1, nullptr},        {"__int8", KIND_SIGNED, 1, nullptr},
    {"short", KIND_SIGNED, 2, nullptr},     {"__int16", KIND_SIGNED, 2, nullptr},
    {"int", KIND_SIGNED, 4, nullptr},       {"__int32", KIND_SIGNED, 4, nullptr},
    {"long", KIND_SIGNED, 4, nullptr},      {"__uint8", KIND_UNSIGNED, 1, nullptr},
    {"__uint16", KIND_UNSIGNED, 2, nullptr}, {"__uint32", KIND_UNSIGNED, 4, nullptr},
    {"float", KIND_FLOAT, 4, nullptr},      {"double", KIND_FLOAT, 8, nullptr},
    {"CHAR", 0, 0, "char"},                 {"SHORT", 0, 0, "short"},
    {"INT", 0, 0, "int"},                   {"BOOL", 0, 0, "int"},
    {"LONG", 0, 0, "long"},                 {"BYTE", 0, 0, "__uint8"},
    {"USHORT", 0, 0, "__uint16"},           {"WORD", 0, 0, "__uint16"},
    {"UINT", 0, 0, "__uint32"},             {"ULONG", 0, 0, "__uint32"},
    {"DWORD", 0, 0, "__uint32"},            {"FLOAT", 0, 0, "float"},
    {"DOUBLE", 0, 0, "double"},             {"LPSTR", 0, 0, "CHAR*"},
    {"LPCHAR", 0, 0, "CHAR*"},              {"LPSHORT", 0, 0, "SHORT*"},
    {"LPINT", 0, 0, "INT*"},                {"LPBOOL", 0, 0, "BOOL*"},
    {"LPLONG", 0, 0, "LONG*"},              {"LPBYTE", 0, 0, "BYTE*"},
    {"LPUSHORT", 0, 0, "USHORT*"},          {"LPWORD", 0, 0, "WORD*"},
    {"LPUINT", 0, 0, "UINT*"},              {"LPULONG", 0, 0, "ULONG*"},
    {"LPDWORD", 0, 0, "DWORD*"},            {"LPFLOAT", 0, 0, "FLOAT*"},
    {"LPDOUBLE", 0, 0, "DOUBLE*"},          {"FARPROC", 0, 0, "BYTE*"},
};
// Catches an added or dropped row, but not a reordering, which would leave the two indices below
// pointing at other types.
static_assert(std::size(kBuiltins) == 40, "40 built-in types");

constexpr int BUILTIN_CHAR_INDEX = 0;    // "char"
constexpr int BUILTIN_LPSTR_INDEX = 25;  // "LPSTR"

}  // namespace

void registerBuiltinTypes(TypesState* inst) {
  for (const BuiltinType& b : kBuiltins) {
    IdentEntry* e;
    if (!b.typeText) {
      addEntry(inst, ENTRY_TYPE, b.kind, b.size, 0, b.name, nullptr, b.size, &e);
      continue;
    }
    // The name before a "*", as a type text names it; the table is still
    // the built-ins, so every name is found.
    char base[16];
    size_t n = std::strlen(b.typeText);
    bool pointer = b.typeText[n - 1] == '*';
    if (pointer) --n;
    std::memcpy(base, b.typeText, n);
    base[n] = '\0';
    IdentEntry* t = lookupIdent(inst, ENTRY_TYPE, base);
    if (!t) continue;
    CountedType shape = countedType(t, pointer ? -1 : 0);
    addEntry(inst, ENTRY_TYPE, shape.kind, shape.size, 0, b.name, shape.target, shape.align, &e);
  }
  inst->charEntry = &inst->identTable[BUILTIN_CHAR_INDEX];
  inst->lpstrEntry = &inst->identTable[BUILTIN_LPSTR_INDEX];
}
