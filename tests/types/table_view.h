// Test helpers of the type tests: a copy of the raw identifier table read
// through kxGetIDMem, and a small step list that declares structures.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
#include "host_fixture.h"
#include "host/instance.h"
#include "types/ident_entry.h"

// The instance behind a test host (its slot holds the record's address).
inline ExtenderInstance* instanceOf(KexalHost& kx) {
  return static_cast<ExtenderInstance*>(*kx.slot());
}

// The identifier table as a script sees it, with links turned into indices.
struct TableView {
  std::vector<IdentEntry> entries;  // entries 0 .. identCount-1
  uint32_t base = 0;                // address of entry 0 inside the extender

  // Copies the used part of the table; the base comes from the target of
  // the built-in "LPSTR" (entry 25), which is the address of "CHAR" (entry 12).
  static TableView read(KexalHost& kx) {
    TableView v;
    int32_t count = kx.intOf("kxInfo", {2});
    v.entries.resize(static_cast<size_t>(count));
    Outcome o = kx.call("kxGetIDMem", {reinterpret_cast<int>(v.entries.data()), count * 64});
    EXPECT_TRUE(o.ok()) << o.text;
    v.base = addr(v.entries[25].target) - 12 * 64;
    return v;
  }
  static uint32_t addr(const IdentEntry* p) { return reinterpret_cast<uint32_t>(p); }

  // Index of the entry at an address inside the table, -1 for none.
  int indexOf(const IdentEntry* p) const {
    if (!p) return -1;
    uint32_t a = addr(p);
    EXPECT_EQ((a - base) % 64, 0u) << "link into the middle of an entry";
    return static_cast<int>((a - base) / 64);
  }
  const IdentEntry* at(const IdentEntry* p) const {
    int i = indexOf(p);
    return i < 0 || i >= static_cast<int>(entries.size()) ? nullptr : &entries[static_cast<size_t>(i)];
  }
  // The first type or variable of that name (the way lookups scan).
  const IdentEntry* named(const std::string& name) const {
    for (const IdentEntry& e : entries)
      if ((e.flags & (ENTRY_TYPE | ENTRY_VARIABLE)) && name == e.name) return &e;
    ADD_FAILURE() << "no entry " << name;
    return nullptr;
  }
  // The field list of a structure entry, following target and next.
  std::vector<const IdentEntry*> fields(const IdentEntry* s) const {
    std::vector<const IdentEntry*> out;
    for (const IdentEntry* f = at(s->target); f && out.size() < entries.size(); f = at(f->next))
      out.push_back(f);
    return out;
  }
};

// One step of a declaration: what a script calls, in order.
struct Step {
  const char* op;  // "struct", "union", "field", "{", "}", "(", ")", "pack", "typedef"
  const char* a = "";  // name, or type text of a field or type definition
  const char* b = "";  // field name or new type name
  int n = 0;           // pack value
};

// Runs the steps; every call must succeed.
inline void declare(KexalHost& kx, const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    std::string op = s.op;
    Outcome o;
    if (op == "struct") o = kx.call("kxStructDef", {s.a});
    else if (op == "union") o = kx.call("kxUnionDef", {s.a});
    else if (op == "field") o = kx.call("kxFieldDef", {s.a, s.b});
    else if (op == "typedef") o = kx.call("kxTypeDef", {s.a, s.b});
    else if (op == "{") o = kx.call("kxStructBegin");
    else if (op == "}") o = kx.call("kxStructEnd");
    else if (op == "(") o = kx.call("kxUnionBegin");
    else if (op == ")") o = kx.call("kxUnionEnd");
    else if (op == "pack") o = kx.call("kxControl", {1, s.n});
    else ADD_FAILURE() << "unknown step " << op;
    EXPECT_TRUE(o.ok()) << op << " " << s.a << " " << s.b << ": " << o.text;
  }
}

inline Step St(const char* name) { return {"struct", name}; }
inline Step Un(const char* name) { return {"union", name}; }
inline Step Fd(const char* type, const char* name) { return {"field", type, name}; }
inline Step Td(const char* type, const char* name) { return {"typedef", type, name}; }
inline Step Pk(int n) { return {"pack", "", "", n}; }
inline Step Op(const char* op) { return {op}; }

// Success with the integer 1, or the test stops.
#define ASSERT_KX_ONE(outcome) ASSERT_PRED_FORMAT2(kxIsInt, outcome, 1)
