// Member selection in reference expressions: ".", "->", groups around
// dereferences, empty structures and pointers that cannot be read.
#include <string>
#include <utility>
#include <vector>
#include "host_fixture.h"

namespace {

using Fields = std::vector<std::pair<const char*, const char*>>;  // type text, name

// Each command must answer 1. An empty field list declares a structure without members, which is
// how E comes about.
void defineStruct(KexalHost& kx, const char* name, const Fields& fields) {
  EXPECT_KX_INT(kx.call("kxStructDef", {name}), 1) << name;
  for (auto& f : fields) EXPECT_KX_INT(kx.call("kxFieldDef", {f.first, f.second}), 1) << f.second;
  EXPECT_KX_INT(kx.call("kxStructEnd"), 1) << name;
}

// S { int x; int y; LPINT q; S* self; }, a variable s, p = &s, pp = &p,
// an empty structure E with a pointer pe to one, and an int v.
struct Members {
  KexalHost kx;
  uint32_t s, p, pp, v;
  Members() {
    kx.heap();
    // With 4-byte members, x lies at 0, y at 4, q at 8 and self at 12, 16 bytes in all; the
    // address rows below rest on these offsets. S* is accepted as a field type while S itself is
    // still open.
    defineStruct(kx, "S", {{"int", "x"}, {"int", "y"}, {"LPINT", "q"}, {"S*", "self"}});
    defineStruct(kx, "E", {});
    EXPECT_KX_INT(kx.call("kxTypeDef", {"S*", "PS"}), 1);
    kx.call("kxDef", {"S", "s"});
    kx.call("kxDef", {"PS", "p"});
    kx.call("kxDef", {"PS*", "pp"});
    kx.call("kxDef", {"E*", "pe"});
    kx.call("kxDef", {"int", "v"});
    s = addr("s");
    p = addr("p");
    pp = addr("pp");
    v = addr("v");
    kx.call("kxSet", {"p", static_cast<int>(s)});
    kx.call("kxSet", {"pp", static_cast<int>(p)});
    kx.call("kxSet", {"s.q", static_cast<int>(v)});
    kx.call("kxSet", {"s.self", static_cast<int>(s)});
  }
  uint32_t addr(const std::string& ref) {
    return static_cast<uint32_t>(kx.intOf("kxPtr", {ref}));
  }
};

TEST(ReferenceMembers, Addresses) {
  Members t;
  // A leading star applies to the whole chain: "*p->q" first finds the field q at s + 8, then
  // reads it and lands on v. "(*p).q" groups the star first and stops at s + 8. Subscripts on q
  // step by 4 bytes from v, so s.q[-1] is v - 4.
  struct { const char* ref; uint32_t address; int size; } rows[] = {
      {"s.x", t.s, 4},           {"s.y", t.s + 4, 4},          {"s.q", t.s + 8, 4},
      {"p->y", t.s + 4, 4},      {"(*p).q", t.s + 8, 4},       {"*p->q", t.v, 4},
      {"*s.q", t.v, 4},          {"(*pp)->q", t.s + 8, 4},     {"(**pp).y", t.s + 4, 4},
      {"*p", t.s, 16},           {"s.self->self->y", t.s + 4, 4}, {"p->q[1]", t.v + 4, 4},
      {"(s.self)->x", t.s, 4},   {"(*(*pp)).self", t.s + 12, 4},  {"s.q[-1]", t.v - 4, 4},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.ref);
    EXPECT_KX_INT(t.kx.call("kxPtr", {r.ref}), static_cast<int32_t>(r.address));
    EXPECT_KX_INT(t.kx.call("kxSizeOf", {r.ref}), r.size);
  }
  // For a structure, kxGet yields a literal that can stand in for the name. It acts as the
  // structure, not as a pointer, so "." works and "->" gives 714, just as "s->x" does.
  std::string lit = t.kx.textOf("kxGet", {"s"});
  EXPECT_KX_INT(t.kx.call("kxPtr", {lit + ".y"}), static_cast<int32_t>(t.s + 4));
  EXPECT_KX_ERROR(t.kx.call("kxPtr", {lit + "->y"}), 714);
  t.kx.call("kxSet", {"v", 77});
  EXPECT_KX_INT(t.kx.call("kxGet", {"p->self->q[0]"}), 77);
}

TEST(ReferenceMembers, Errors) {
  Members t;
  // 702 marks a missing name beside a selector, 701 a name that is not found; case and blanks
  // count, so "s.Y" and "s.y " both miss. pp->q gives 703 because pp leads to a pointer, not to a
  // structure.
  struct { const char* ref; int code; } rows[] = {
      {"s.", 702},      {".s", 702},        {"s..y", 702},      {"p->", 702},
      {"s.y.", 702},    {"s.->y", 702},     {"s.nope", 701},    {"s.#0#4#", 701},
      {"s.Y", 701},     {"s->x", 714},      {"v.x", 703},       {"pp->q", 703},
      {"s.x[0]", 719},  {"s.x.y", 703},     {"pe->x", 724},     {"(*pe).x", 724},
      {"s.q->x", 703},  {"s.y ", 701},      {"s. y", 701},      {"*s", 714},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.ref);
    EXPECT_KX_ERROR(t.kx.call("kxPtr", {r.ref}), r.code);
  }
}

// "->" through a pointer that leads nowhere readable is refused by the
// resolver itself, with or without the tolerance of bad pointers.
TEST(ReferenceMembers, ArrowThroughUnreadablePointer) {
  for (int tolerate : {0, 1}) {
    SCOPED_TRACE(tolerate);
    Members t;
    t.kx.call("kxControl", {0, tolerate});
    t.kx.call("kxSet", {"s.self", 16});
    // s.self can be read and holds 16, so y is at 16 + 4 = 20.
    EXPECT_KX_INT(t.kx.call("kxPtr", {"s.self->y"}), 20) << "naming the member reads nothing";
    // Each text needs a pointer stored beyond address 16: q would be read from 24, self from 28.
    // Even kxPtr must therefore fail.
    for (const char* ref : {"s.self->self->y", "s.self->q[0]", "*s.self->self", "(*s.self).q[0]"}) {
      SCOPED_TRACE(ref);
      EXPECT_KX_ERROR(t.kx.call("kxPtr", {ref}), 713);
      EXPECT_KX_ERROR(t.kx.call("kxGet", {ref}), 713);
      EXPECT_KX_ERROR(t.kx.call("kxSet", {ref, 1}), 713);
    }
    t.kx.call("kxSet", {"pp", 16});
    EXPECT_KX_ERROR(t.kx.call("kxGet", {"(*pp)->y"}), 713);
    EXPECT_KX_ERROR(t.kx.call("kxGet", {"pp[0]->y"}), 713);
  }
}

}  // namespace
