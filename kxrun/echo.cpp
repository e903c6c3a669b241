// How interactive mode shows a value: as its text, except a reference
// literal, whose bytes mean nothing to read; it shows what it names.
#include <cstdio>
#include <cstring>
#include "failure_hints.h"
#include "interp.h"

namespace {

// One digit of the literal's base-128 fields, or -1.
int digit128(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 36;
  if (c == '^') return 62;
  if (c == '~') return 63;
  if (c == '@' || c == '`') return 64;
  if (c >= 0xB0 && c <= 0xEF) return c - 0xB0 + 64;
  return -1;
}

// A base-128 field of the literal, from..to, or false.
bool field128(const std::string& text, size_t from, size_t to, uint32_t& out) {
  if (to <= from) return false;
  out = 0;
  for (size_t i = from; i < to; ++i) {
    int d = digit128(static_cast<unsigned char>(text[i]));
    if (d < 0) return false;
    out = out * 128 + static_cast<uint32_t>(d);
  }
  return true;
}

// The handle and count (0 for none) of "#address#handle#[count#]", or false.
bool literalFields(const std::string& text, uint32_t& handle, uint32_t& count) {
  size_t second = text.find('#', 1);
  size_t third = second == std::string::npos ? second : text.find('#', second + 1);
  if (third == std::string::npos || !field128(text, second + 1, third, handle)) return false;
  count = 0;
  return third + 1 == text.size() || field128(text, third + 1, text.size() - 1, count);
}

}  // namespace

// What a literal's handle names, from a copy of the identifier table made
// by the extender: a type ("PT") or a variable ("variable pt"); empty when
// it is a nameless view.
std::string Interpreter::typeNameOf(uint32_t handle) {
  size_t index = handle & 0xFFFF;
  std::vector<IdentEntry> table = identEntries(*this, static_cast<int32_t>(index + 1));
  std::string name;
  if (index < table.size() && table[index].handle == handle && !(table[index].flags & ENTRY_ANONYMOUS)) {
    const IdentEntry& e = table[index];
    name.assign(e.name, strnlen(e.name, sizeof e.name));
    if (e.flags & ENTRY_VARIABLE) name = "variable " + name;
  }
  return name;
}

std::string Interpreter::echoText(const Value& v) {
  uint32_t handle, count;
  if ((v.flags & ~VALUE_TEXT) || v.s.size() < 4 || v.s[0] != '#' || v.s.back() != '#' ||
      !literalFields(v.s, handle, count))
    return textOf(v);
  Value address, size;
  std::string type;
  try {
    address = callExtenderFunction("kxptr", {v});
    size = callExtenderFunction("kxsizeof", {v});
    type = typeNameOf(handle);
    if (count && !type.empty()) type += "[" + std::to_string(count) + "]";
  } catch (const ExtenderFailure&) {
    return textOf(v);  // a text that only looks like a literal
  } catch (const ScriptError&) {
    return textOf(v);
  }
  char where[16];
  std::snprintf(where, sizeof where, "0x%08X", static_cast<unsigned>(address.i));
  return "reference literal: " + (type.empty() ? std::string("an object") : type) + " at " + where + ", " +
         std::to_string(size.i) + " bytes";
}
