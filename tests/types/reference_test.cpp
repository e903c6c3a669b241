// Reference expressions through kxPtr, kxSizeOf and kxGet: variables,
// subscripts, groups, leading dereferences, literals and unreadable pointers.
#include <cstring>
#include <string>
#include "host_fixture.h"
#include "literal_text.h"
#include "types/ident_entry.h"
#include "types/resolve.h"

namespace {

constexpr uint32_t kIntHandle = freshHandle(4);    // "int" in a fresh table
constexpr uint32_t kLpstrHandle = freshHandle(25);  // "LPSTR" in a fresh table

// A heap with v (int, offset 0), a (int[5]), p (LPSTR), pp (LPSTR*),
// ap (LPSTR[3]) and s (char[16]).
struct Vars {
  KexalHost kx;
  uint32_t v, a, p, pp, ap, s;
  Vars() {
    kx.heap();
    EXPECT_KX_INT(kx.call("kxDef", {"int", "v"}), 0);
    // The answer is kept before it is compared, because addr("a") can be asked only once a exists.
    Outcome defined = kx.call("kxDef", {"int[5]", "a"});
    EXPECT_KX_TEXT(defined, literalOf(addr("a"), freshHandle(41))) << "an array comes as its literal";
    kx.call("kxDef", {"LPSTR", "p"});
    kx.call("kxDef", {"LPSTR*", "pp"});
    kx.call("kxDef", {"LPSTR[3]", "ap"});
    kx.call("kxDef", {"char[16]", "s"});
    v = addr("v");
    a = addr("a");
    p = addr("p");
    pp = addr("pp");
    ap = addr("ap");
    s = addr("s");
  }
  uint32_t addr(const char* ref) { return static_cast<uint32_t>(kx.intOf("kxPtr", {ref})); }
};

TEST(Reference, VariablesAndSubscripts) {
  Vars t;
  // The first check resolves v again and must get the address the constructor stored.
  EXPECT_EQ(t.v, static_cast<uint32_t>(t.kx.intOf("kxPtr", {"v"})));
  EXPECT_EQ(t.a, t.v + 4) << "int[5] follows the int";
  // p points at s, so p[3] is s + 3.
  t.kx.call("kxSet", {"p", static_cast<int>(t.s)});
  // Subscripts scale by the element size and are not held to the array's bounds: a[9] is 36 bytes
  // on, past the 20 of a, and a[-1] lands on v. "(*pp)" and "ap[0][5]" expect 0 and 5 because pp
  // and ap[0] still hold zero; storing into them before this table would break both rows.
  struct { const char* ref; uint32_t address; int size; } rows[] = {
      {"v", t.v, 4},           {"a", t.a, 20},          {"a[2]", t.a + 8, 4},
      {"a[-1]", t.a - 4, 4},   {"a[9]", t.a + 36, 4},   {"a[0x2]", t.a + 8, 4},
      {"a[ 2]", t.a + 8, 4},   {"a[+2]", t.a + 8, 4},   {"a[-0x1]", t.a - 4, 4},
      {"a[1]x", t.a + 4, 4},   {"p[3]", t.s + 3, 1},    {"s[15]", t.s + 15, 1},
      {"(v)", t.v, 4},         {"((v))", t.v, 4},       {"(a)[2]", t.a + 8, 4},
      {"((a))[1]", t.a + 4, 4}, {"*(p)", t.s, 1},       {"(*pp)", 0, 4},
      {"ap[2]", t.ap + 8, 4},  {"ap[0][5]", 5, 1},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.ref);
    EXPECT_KX_INT(t.kx.call("kxPtr", {r.ref}), static_cast<int32_t>(r.address));
    EXPECT_KX_INT(t.kx.call("kxSizeOf", {r.ref}), r.size);
  }
}

TEST(Reference, Errors) {
  Vars t;
  // A name of 255 characters is still looked up and gives 701 when not found; one more character
  // gives 718.
  std::string longest(255, 'x'), tooLong(256, 'x');
  // Code 0 stands for success. A subscript text of 39 digits passes and one of 40 gives 704.
  // Blanks before the number are accepted, but "a[2 ]" is refused for the one behind it.
  struct { std::string ref; int code; } rows[] = {
      {"", 702},        {"*", 702},        {"**", 702},       {"[2]", 702},
      {".v", 702},      {"v.", 702},       {"->v", 702},      {"()", 702},
      {"(())", 702},    {"a[2 ]", 704},    {"a[]", 704},      {"a[2", 704},
      {"a[", 704},      {"a[x]", 704},     {"a[1]x[2]", 704}, {"a[1]]", 0},
      {"a[0x]", 704},   {"v[1]", 719},     {"a[1][0]", 719},  {"ap[0][", 703},
      {"v.x", 703},     {"v..y", 703},     {"*v", 714},       {"v->x", 714},
      {"**p", 714},     {"(v", 751},       {"(a)(b)", 751},   {"((v)", 751},
      {"v ", 701},      {"V", 701},        {"nope", 701},     {"(nope)", 701},
      {longest, 701},   {tooLong, 718},    {"a[" + std::string(39, '0') + "]", 0},
      {"a[" + std::string(40, '0') + "]", 704},
      {"v.#0#4#", 703},
      // 255 characters, but the group's literal makes the term longer than that.
      {"(a)[" + std::string(250, '0') + "]", 718},
      {"(a)[" + std::string(35, '0') + "1]", 0},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.ref);
    Outcome o = t.kx.call("kxPtr", {r.ref});
    // Only success is checked here, not the address reached.
    if (r.code == 0)
      EXPECT_TRUE(o.ok()) << o.text;
    else
      EXPECT_KX_ERROR(o, r.code);
  }
}

TEST(Reference, LeadingDerefAppliesToWholeChain) {
  Vars t;
  t.kx.call("kxSet", {"s", "xyz"});
  // With ap[1] leading to "xyz", "*ap[1]" takes the subscript first and then follows the pointer
  // to "x". In "ap[1][2]" the second subscript goes through that same pointer to the third
  // character.
  t.kx.call("kxSet", {"ap[1]", static_cast<int>(t.s)});
  EXPECT_KX_TEXT(t.kx.call("kxGet", {"*ap[1]"}), "x");
  EXPECT_KX_TEXT(t.kx.call("kxGet", {"ap[1][2]"}), "z");
  // pp now leads to ap[1], so one star names that pointer and two reach the text. That is why
  // kxPtr of "*pp" below gives ap + 4 and not the address of s.
  t.kx.call("kxSet", {"pp", static_cast<int>(t.ap + 4)});
  EXPECT_KX_TEXT(t.kx.call("kxGet", {"**pp"}), "x");
  EXPECT_KX_TEXT(t.kx.call("kxGet", {"*(*pp)"}), "x");
  EXPECT_KX_TEXT(t.kx.call("kxGet", {"pp[0][1]"}), "y");
  EXPECT_KX_INT(t.kx.call("kxPtr", {"*pp"}), static_cast<int32_t>(t.ap + 4));
}

TEST(Reference, LiteralsResolveLikeNames) {
  Vars t;
  t.kx.call("kxSet", {"a", "{10, 20, 30}"});
  // The array's own literal must work wherever its name does: alone, with a subscript and inside a
  // group.
  std::string lit = literalOf(t.a, freshHandle(41));
  EXPECT_KX_TEXT(t.kx.call("kxGet", {"a"}), lit);
  EXPECT_KX_INT(t.kx.call("kxPtr", {lit}), static_cast<int32_t>(t.a));
  EXPECT_KX_INT(t.kx.call("kxSizeOf", {lit}), 20);
  EXPECT_KX_INT(t.kx.call("kxGet", {lit + "[2]"}), 30);
  EXPECT_KX_INT(t.kx.call("kxGet", {"(" + lit + ")[1]"}), 20);
  // An int array of 3 over a[1], and an int pointer stored in p.
  std::string view = literalOf(t.a + 4, kIntHandle, 3);
  // The count in the literal sets the size, 3 * 4 = 12. The view starts at a[1], which holds 20,
  // so its element 1 is a[2] with 30.
  EXPECT_KX_INT(t.kx.call("kxSizeOf", {view}), 12);
  EXPECT_KX_INT(t.kx.call("kxGet", {view + "[1]"}), 30);
  t.kx.call("kxSet", {"p", static_cast<int>(t.a)});
  // A count of -1 makes the literal a pointer stored at the given address. Its size is 4 and kxPtr
  // names p itself, while a subscript or star goes through the value in p: [2] reaches a[2] with
  // 30, and the star a[0] with 10.
  std::string viaPointer = literalOf(t.p, kIntHandle, -1);
  EXPECT_KX_INT(t.kx.call("kxSizeOf", {viaPointer}), 4);
  EXPECT_KX_INT(t.kx.call("kxGet", {viaPointer + "[2]"}), 30);
  EXPECT_KX_INT(t.kx.call("kxGet", {"*" + viaPointer}), 10);
  EXPECT_KX_INT(t.kx.call("kxPtr", {viaPointer}), static_cast<int32_t>(t.p));
}

TEST(Reference, LiteralErrors) {
  Vars t;
  // A malformed literal gives 703, and a well-formed one whose handle finds no entry gives 701.
  // Text after the second part's closing "#" does no harm in the rows with code 0.
  struct { std::string ref; int code; } rows[] = {
      {"#", 703},          {"#4", 703},          {"#4#", 703},       {"#!#G04#", 703},
      {"##G04#", 703},     {"#4##", 703},        {"#4#G04", 703},    {"#4#G04#!#", 703},
      {"#4#zz#", 701},     {"#4#4#", 701},       {"#4#G04#x", 0},    {"#4#G04#1#junk", 0},
      {"#4#G04#-1#", 0},   {"# 4#G04#", 0},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.ref);
    Outcome o = t.kx.call("kxPtr", {r.ref});
    // All the accepted rows name address 4, even the one with -1, since a pointer literal names
    // the place where the pointer is stored.
    if (r.code == 0)
      EXPECT_KX_INT(o, 4);
    else
      EXPECT_KX_ERROR(o, r.code);
  }
}

TEST(Reference, LiteralOfForgottenEntry) {
  KexalHost kx;
  kx.heap();
  // The state is saved before the definition, so the pop drops the entry that the literal refers
  // to.
  kx.call("kxStatePush");
  kx.call("kxDef", {"int[2]", "gone"});
  std::string lit = kx.textOf("kxGet", {"gone"});
  EXPECT_KX_INT(kx.call("kxSizeOf", {lit}), 8);
  kx.call("kxStatePop");
  EXPECT_KX_ERROR(kx.call("kxPtr", {lit}), 701);
  // A same-shaped array is defined after the pop to show that the old literal does not come to
  // mean the new entry.
  kx.call("kxDef", {"int[2]", "again"});
  EXPECT_KX_ERROR(kx.call("kxPtr", {lit}), 701) << "the reused slot has a newer serial";
}

// The resolver probes every pointer it reads at a script's address and
// refuses an unreadable one, whether or not bad pointers are tolerated.
TEST(Reference, UnreadablePointersAreRefused) {
  for (int tolerate : {0, 1}) {
    SCOPED_TRACE(tolerate);
    Vars t;
    t.kx.call("kxControl", {0, tolerate});
    // With pp at 16, "*pp" merely names address 16; a second step has to read a pointer from
    // there.
    t.kx.call("kxSet", {"pp", 16});
    t.kx.call("kxSet", {"ap[0]", 16});
    std::string at16 = literalOf(16, kLpstrHandle);     // an LPSTR at address 16
    // A 4-byte pointer at 0xFFFFFFFE would run past the end of the 32-bit address space, so the
    // probe has to cope with a range that wraps.
    std::string atTop = literalOf(0xFFFFFFFE, kLpstrHandle);
    std::vector<std::string> refs = {"**pp", "pp[0][0]", "*pp[0]", "*" + at16, at16 + "[0]",
                                     "*" + atTop, atTop + "[1]", "*(*pp)", "(*pp)[0]",
                                     "*(" + at16 + ")"};
    // All three commands must fail alike, since each needs the unreadable pointer just to find the
    // address.
    for (const std::string& ref : refs) {
      SCOPED_TRACE(ref);
      EXPECT_KX_ERROR(t.kx.call("kxGet", {ref}), 713);
      EXPECT_KX_ERROR(t.kx.call("kxSet", {ref, "x"}), 713);
      EXPECT_KX_ERROR(t.kx.call("kxPtr", {ref}), 713);
    }
    // The pointer itself is readable: naming it reads nothing.
    EXPECT_KX_INT(t.kx.call("kxPtr", {"*pp"}), 16);
    EXPECT_KX_INT(t.kx.call("kxPtr", {at16}), 16);
    // ap[0] lies in the heap and can be read; it holds 16, and adding 3 gives 19 without touching
    // that address.
    EXPECT_KX_INT(t.kx.call("kxPtr", {"ap[0][3]"}), 16 + 3 - 0) << "through a readable array";
  }
}

}  // namespace
