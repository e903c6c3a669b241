// Initialization lists and copies by reference literal for structures,
// unions and arrays, through kxDef and kxSet.
#include <windows.h>
#include <string>
#include <utility>
#include <vector>
#include "base/limits.h"
#include "host_fixture.h"

namespace {

using Fields = std::vector<std::pair<const char*, const char*>>;  // type text, name

// Structures and unions differ just in the commands that open and close them. Fields go to the
// definition that is open, so the calls must come in this order, and each is expected to answer 1.
void defineStruct(KexalHost& kx, const char* name, const Fields& fields, bool isUnion = false) {
  EXPECT_KX_INT(kx.call(isUnion ? "kxUnionDef" : "kxStructDef", {name}), 1) << name;
  for (auto& f : fields) EXPECT_KX_INT(kx.call("kxFieldDef", {f.first, f.second}), 1) << f.second;
  EXPECT_KX_INT(kx.call(isUnion ? "kxUnionEnd" : "kxStructEnd"), 1) << name;
}

// The elements of an int array variable.
std::vector<int32_t> ints(KexalHost& kx, const std::string& name, int n) {
  std::vector<int32_t> v;
  // Builds the references name[0], name[1] and so on, and reads each element through kxGet, so the
  // result is what a script would see.
  for (int i = 0; i < n; ++i) v.push_back(kx.intOf("kxGet", {name + "[" + std::to_string(i) + "]"}));
  return v;
}

TEST(InitList, IntArrays) {
  using V = std::vector<int32_t>;
  // Code 0 means success, and after holds the array, which starts as 7, 8, 9. An empty item skips
  // its element: "{,5}" gives 7, 5, 9. A quoted empty text is an item and no number, hence 720. A
  // last comma is accepted while elements remain, but in "{1,2,3,}" it opens a fourth item and
  // gives 726. Text after the closing brace is ignored.
  struct { const char* list; int code; V after; } rows[] = {
      {"{1, 2}", 0, {1, 2, 9}},        {"{1,2,}", 0, {1, 2, 9}},     {"  {3}", 0, {3, 8, 9}},
      {"{}", 0, {7, 8, 9}},            {"{,5}", 0, {7, 5, 9}},        {"{ , ,6}", 0, {7, 8, 6}},
      {"{ 1 , 0x10 }", 0, {1, 16, 9}}, {"{1} junk", 0, {1, 8, 9}},    {"{\"3\"}", 0, {3, 8, 9}},
      {"{1,2,3,}", 726, {1, 2, 3}},    {"{1,2,3,4}", 726, {1, 2, 3}}, {"{1,2", 726, {1, 8, 9}},
      {"1,2", 726, {7, 8, 9}},         {"", 726, {7, 8, 9}},          {"{{1}}", 726, {7, 8, 9}},
      {"{1,x}", 720, {1, 8, 9}},       {"{\" 2 \"}", 720, {7, 8, 9}}, {"{\"\", 4}", 720, {7, 8, 9}},
      {"{\"1}", 726, {7, 8, 9}},       {"{-1, 2 3}", 720, {-1, 8, 9}},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.list);
    // A new host for each row makes every list start from 7, 8, 9, since a failed list can leave
    // some of its items stored.
    KexalHost kx;
    kx.heap();
    kx.call("kxDef", {"int[3]", "a", "{7, 8, 9}"});
    Outcome o = kx.call("kxSet", {"a", r.list});
    if (r.code == 0)
      EXPECT_KX_TEXT(o, kx.textOf("kxCast", {"a"})) << "the result is the array's literal";
    else
      EXPECT_KX_ERROR(o, r.code);
    EXPECT_EQ(ints(kx, "a", 3), r.after) << "items before a failure stay stored";
  }
}

TEST(InitList, LongItemsAreCut) {
  KexalHost kx;
  kx.heap();
  kx.call("kxDef", {"int[2]", "a"});
  // An item keeps its first 255 characters. This one has 255 zeros before the 7, so the 7 is cut
  // off and the value is 0. The next has 254 zeros, so its 7 is character 255 and is kept.
  std::string cutToZero = std::string(255, '0') + "7";
  std::string kept = std::string(254, '0') + "7";
  EXPECT_TRUE(kx.call("kxSet", {"a", "{" + kept + "," + cutToZero + "}"}).ok());
  EXPECT_EQ(ints(kx, "a", 2), (std::vector<int32_t>{7, 0}));
  // Fields of 300 characters are larger than the item limit, so the cut to 255 seen below comes
  // from the list and not from the field.
  defineStruct(kx, "Big", {{"char[300]", "t"}, {"char[300]", "u"}});
  kx.call("kxDef", {"Big", "b"});
  std::string x300(300, 'x'), q300(300, 'q');
  EXPECT_TRUE(kx.call("kxSet", {"b", "{" + x300 + ", \"" + q300 + "\"}"}).ok());
  EXPECT_KX_TEXT(kx.call("kxGet", {"b.t"}), std::string(255, 'x'));
  // The quotes do not count towards the 255 characters: all of those kept are 'q'.
  EXPECT_KX_TEXT(kx.call("kxGet", {"b.u"}), std::string(255, 'q'));
}

TEST(InitList, QuotedTexts) {
  // Quotes protect commas, braces and outer blanks, and a doubled quote stands for one. Blanks
  // after a closing quote are dropped, those before an opening quote stay: x "y" z becomes "x yz".
  // A char[8] keeps seven characters, so "hello world" ends as "hello w".
  struct { const char* list; const char* a; const char* b; } rows[] = {
      {"{\"a,b\", \"c\"\"d\"}", "a,b", "c\"d"},
      {"{, x}", "keep", "x"},
      {"{\"\", \"\"}", "", ""},
      {"{ hello world , y }", "hello w", "y"},
      {"{\"a\" \"b\", \"{}\"}", "ab", "{}"},
      {"{x \"y\" z}", "x yz", "old"},
      {"{\" \", \"  two  \"}", " ", "  two  "},
      {"{\"\"\"\"}", "\"", "old"},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.list);
    KexalHost kx;
    kx.heap();
    defineStruct(kx, "T", {{"char[8]", "a"}, {"char[8]", "b"}});
    kx.call("kxDef", {"T", "t"});
    // Known texts in both fields tell a skipped or missing item, which leaves the field alone,
    // from a quoted empty one, which clears it.
    kx.call("kxSet", {"t.a", "keep"});
    kx.call("kxSet", {"t.b", "old"});
    EXPECT_TRUE(kx.call("kxSet", {"t", r.list}).ok());
    EXPECT_KX_TEXT(kx.call("kxGet", {"t.a"}), r.a);
    EXPECT_KX_TEXT(kx.call("kxGet", {"t.b"}), r.b);
  }
  KexalHost kx;
  kx.heap();
  defineStruct(kx, "T", {{"char[8]", "a"}, {"char[8]", "b"}});
  kx.call("kxDef", {"T", "t"});
  EXPECT_KX_ERROR(kx.call("kxSet", {"t", "{{a}}"}), 726) << "no nested list for a text";
  EXPECT_KX_ERROR(kx.call("kxSet", {"t", "{a, b, c}"}), 726) << "more items than fields";
  EXPECT_KX_ERROR(kx.call("kxSet", {"t", "{\"open}"}), 726);
}

TEST(InitList, NestedAggregates) {
  KexalHost kx;
  kx.heap();
  defineStruct(kx, "In", {{"int", "i"}, {"int", "j"}});
  defineStruct(kx, "Out", {{"In", "in"}, {"int", "k"}, {"int[2]", "arr"}});
  defineStruct(kx, "Two", {{"int", "a"}, {"int", "b"}});
  kx.call("kxDef", {"Out", "o"});
  kx.call("kxDef", {"Two", "two"});
  EXPECT_TRUE(kx.call("kxSet", {"o", "{{1, 2}, 3, {4, 5}}"}).ok());
  struct { const char* ref; int value; } rows[] = {
      {"o.in.i", 1}, {"o.in.j", 2}, {"o.k", 3}, {"o.arr[0]", 4}, {"o.arr[1]", 5},
  };
  for (auto& r : rows) EXPECT_KX_INT(kx.call("kxGet", {r.ref}), r.value) << r.ref;
  // Skipping works at each level. The inner list {6} leaves in.j at 2, the empty second item
  // leaves k, and {, 7} sets arr[1] without touching arr[0].
  EXPECT_TRUE(kx.call("kxSet", {"o", "{ {6} , , {, 7} }"}).ok());
  EXPECT_KX_INT(kx.call("kxGet", {"o.in.i"}), 6);
  EXPECT_KX_INT(kx.call("kxGet", {"o.in.j"}), 2);
  EXPECT_KX_INT(kx.call("kxGet", {"o.arr[1]"}), 7);
  // Braces must match the type at each level: a list for an int is refused, and so is a plain
  // value for a structure or array. Nothing but blanks may stand between an inner list and the
  // next comma, and too many items are refused on the inner level as on the outer.
  struct { const char* ref; const char* list; } bad[] = {
      {"two", "{1, {2}}"},          {"o", "{1, 2}"},          {"o", "{{1}x, 2}"},
      {"o", "{\"a\"{1}}"},         {"o", "{{1, 2, 3}}"},     {"o", "{{1}, 2, {1, 2, 3}}"},
      {"o", "{{1}, 2, 3, 4}"},      {"o", "{{1}"},            {"o.in", "{1, 2, 3}"},
  };
  for (auto& r : bad) EXPECT_KX_ERROR(kx.call("kxSet", {r.ref, r.list}), 726) << r.list;
  kx.call("kxDef", {"In[2]", "pairs", "{{1, 2}, {3, 4}}"});
  EXPECT_KX_INT(kx.call("kxGet", {"pairs[1].j"}), 4);
  EXPECT_KX_INT(kx.call("kxGet", {"pairs[0].j"}), 2);
}

TEST(InitList, UnionsPointersAndFloats) {
  KexalHost kx;
  kx.heap();
  defineStruct(kx, "U", {{"int", "i"}, {"short", "s"}}, true);
  defineStruct(kx, "M", {{"LPINT", "p"}, {"float", "f"}, {"double", "d"}, {"char", "c"}});
  // Items go to the union's fields in turn, all at offset 0. The int gets 0x10001, then the short
  // 2 replaces its lower 16 bits, which leaves 0x10002. An initializer in C would set the first
  // field alone.
  kx.call("kxDef", {"U", "u", "{0x10001, 2}"});
  EXPECT_KX_INT(kx.call("kxGet", {"u.i"}), 0x10002) << "union items overwrite each other";
  kx.call("kxDef", {"int", "x"});
  // kxCast gives a reference literal for x. As the item for a pointer field it stores the address
  // of x, not its value.
  std::string xLit = kx.textOf("kxCast", {"x"});
  EXPECT_TRUE(kx.call("kxDef", {"M", "m", "{" + xLit + ", 1.5, 2.25e1, z}"}).ok());
  EXPECT_KX_INT(kx.call("kxGet", {"m.p"}), kx.intOf("kxPtr", {"x"}));
  EXPECT_EQ(kx.call("kxGet", {"m.f"}).floatValue, 1.5);
  EXPECT_EQ(kx.call("kxGet", {"m.d"}).floatValue, 22.5);
  EXPECT_KX_TEXT(kx.call("kxGet", {"m.c"}), "z");
  EXPECT_KX_ERROR(kx.call("kxSet", {"m", "{0, abc}"}), 744);
  EXPECT_KX_ERROR(kx.call("kxSet", {"m", "{#1#zz#}"}), 701);
}

TEST(InitList, CopyByReference) {
  KexalHost kx;
  kx.heap();
  defineStruct(kx, "S", {{"int", "x"}, {"int", "y"}});
  // Other has the same fields as S but is a type of its own, so copying between them is refused
  // with 730. SS is a type definition of S and is accepted.
  defineStruct(kx, "Other", {{"int", "x"}, {"int", "y"}});
  kx.call("kxTypeDef", {"S", "SS"});
  kx.call("kxDef", {"S", "s1", "{1, 2}"});
  kx.call("kxDef", {"S", "s2"});
  kx.call("kxDef", {"SS", "s3"});
  kx.call("kxDef", {"Other", "o"});
  kx.call("kxDef", {"int[2]", "a2"});
  kx.call("kxDef", {"int[3]", "a3"});
  std::string s1 = kx.textOf("kxGet", {"s1"});
  EXPECT_KX_TEXT(kx.call("kxSet", {"s2", s1}), kx.textOf("kxGet", {"s2"}));
  EXPECT_KX_INT(kx.call("kxGet", {"s2.y"}), 2);
  EXPECT_TRUE(kx.call("kxSet", {"s3", "  " + s1}).ok()) << "a type definition shares the fields";
  EXPECT_KX_INT(kx.call("kxGet", {"s3.x"}), 1);
  kx.call("kxSet", {"a2", "{5, 6}"});
  // The rows run in order and share variables. Types are compared, not sizes: int[2] does not go
  // into int[3], nor DWORD[2] into int[2], but a cast to the destination's type makes the copy
  // possible. With trailing characters a source of 255 in all still works as a literal, while one
  // of 256 is refused with 726.
  struct { const char* dest; std::string source; int code; } rows[] = {
      {"o", s1, 730},
      {"a3", kx.textOf("kxGet", {"a2"}), 730},
      {"s1", kx.textOf("kxCast", {"S", "a2"}), 0},
      {"a2", kx.textOf("kxCast", {"int[2]", "s1"}), 0},
      {"a2", kx.textOf("kxCast", {"DWORD[2]", "s1"}), 730},
      {"s2", "#", 703},
      {"s2", "#1#zz#", 701},
      {"s2", s1 + std::string(256 - s1.size(), 'x'), 726},
      {"s2", s1 + std::string(255 - s1.size(), 'x'), 0},
      {"s2", "x", 726},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.source);
    Outcome o = kx.call("kxSet", {r.dest, r.source});
    if (r.code)
      EXPECT_KX_ERROR(o, r.code);
    else
      EXPECT_TRUE(o.ok()) << o.text;
  }
  EXPECT_KX_INT(kx.call("kxGet", {"s1.y"}), 6) << "a2 copied into s1";
}

TEST(InitList, OverlappingCopies) {
  KexalHost kx;
  kx.heap();
  kx.call("kxDef", {"int[4]", "a", "{1, 2, 3, 4}"});
  // Two views of three ints on the same array, starting at a[0] and a[1], so they share two
  // elements. The literals serve both as source and as destination.
  std::string first = kx.textOf("kxCast", {"int[3]", "a[0]"});
  std::string second = kx.textOf("kxCast", {"int[3]", "a[1]"});
  EXPECT_TRUE(kx.call("kxSet", {first, second}).ok());
  EXPECT_EQ(ints(kx, "a", 4), (std::vector<int32_t>{2, 3, 4, 4}));
  kx.call("kxSet", {"a", "{1, 2, 3, 4}"});
  // Copying upwards element by element would overwrite a[1] before it is read and end in 1, 1, 1,
  // 1. The result 1, 1, 2, 3 needs a copy that allows for overlap.
  EXPECT_TRUE(kx.call("kxSet", {second, first}).ok());
  EXPECT_EQ(ints(kx, "a", 4), (std::vector<int32_t>{1, 1, 2, 3}));
  EXPECT_TRUE(kx.call("kxSet", {"a", kx.textOf("kxGet", {"a"})}).ok()) << "onto itself";
  EXPECT_EQ(ints(kx, "a", 4), (std::vector<int32_t>{1, 1, 2, 3}));
}

// A list nested n deep: "{{...{5}...}}".
std::string nestedList(int n) { return std::string(n, '{') + "5" + std::string(n, '}'); }

// Chains of types as deep as a script cares to make them: arrays of arrays
// (A1 = int[1], A(i) = A(i-1)[1]) and structures each holding the one
// before. Lists as deep as the limit are stored; deeper ones, up to far past
// where the stack would once run out, are refused with 726. All on a thread
// with a stack of 256 KB (Wine gives every thread at least 1 MB, which
// 24,000 levels once overran too).
void storeDeepLists() {
  constexpr int kDeepArrays = 24000, kDeepStructs = 4000;
  KexalHost kx;
  // By the counts beside this call, 24,000 array types and 4,000 structures at two entries each
  // need 32,000 entries, which fits in the 32,767 asked for. Raising either depth means checking
  // this sum.
  kx.heap(65536, 32767);  // A: one entry a level, S: two
  EXPECT_KX_INT(kx.call("kxTypeDef", {"int[1]", "A1"}), 1);
  defineStruct(kx, "S1", {{"int", "x"}});
  for (int i = 2; i <= kDeepArrays; ++i) {
    std::string prev = std::to_string(i - 1), name = std::to_string(i);
    ASSERT_TRUE(kx.call("kxTypeDef", {"A" + prev + "[1]", "A" + name}).ok()) << i;
    // The array chain goes on to 24,000 after the structures have stopped at 4,000.
    if (i > kDeepStructs) continue;
    ASSERT_TRUE(kx.call("kxStructDef", {"S" + name}).ok()) << i;
    ASSERT_TRUE(kx.call("kxFieldDef", {"S" + prev, "m"}).ok()) << i;
    ASSERT_TRUE(kx.call("kxStructEnd").ok()) << i;
  }
  const int limit = MAX_LIST_NESTING;
  struct { const char* family; int deepest; } chains[] = {{"A", kDeepArrays}, {"S", kDeepStructs}};
  for (auto& c : chains) {
    SCOPED_TRACE(c.family);
    std::string f = c.family;
    std::string atLimit = f + std::to_string(limit), past = f + std::to_string(limit + 1);
    std::string deepest = f + std::to_string(c.deepest);
    EXPECT_TRUE(kx.call("kxDef", {atLimit, f + "ok", nestedList(limit)}).ok());
    // At whatever depth, each type holds a single int, so the object is 4 bytes and the innermost
    // 5 fills it.
    EXPECT_KX_TEXT(kx.call("kxHexGet", {f + "ok"}), "00000005");
    EXPECT_KX_ERROR(kx.call("kxDef", {past, f + "past", nestedList(limit + 1)}), 726);
    // The kxDef before failed on its list but still created the variable: were the name unknown,
    // the answer here would be 701 and not 726.
    EXPECT_KX_ERROR(kx.call("kxSet", {f + "past", nestedList(limit + 1)}), 726);
    EXPECT_KX_ERROR(kx.call("kxDef", {deepest, f + "deep", nestedList(c.deepest)}), 726);
    EXPECT_KX_ERROR(kx.call("kxSet", {f + "deep", nestedList(c.deepest)}), 726);
    EXPECT_KX_ERROR(kx.call("kxSet", {f + "ok", nestedList(limit + 1)}), 726);
    // After the refused lists the same variable accepts a good one again, so a refusal leaves no
    // nesting count behind.
    EXPECT_TRUE(kx.call("kxSet", {f + "ok", nestedList(limit)}).ok());
  }
}

DWORD WINAPI deepLists(void*) {
  storeDeepLists();
  // A failed ASSERT leaves storeDeepLists early but still gets here. The exit code tells that the
  // thread came back, and the failures themselves are recorded by the test framework.
  return 0;
}

TEST(InitList, NestingIsBoundedOnASmallStack) {
  // Without the reservation flag the size would set the memory committed at the start, and the
  // stack could still grow to the default reservation.
  HANDLE thread = CreateThread(nullptr, 256 * 1024, deepLists, nullptr,
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  ASSERT_NE(thread, nullptr);
  WaitForSingleObject(thread, INFINITE);
  // Preset to a failing value, so that the test does not pass if the exit code cannot be read.
  DWORD code = 1;
  GetExitCodeThread(thread, &code);
  CloseHandle(thread);
  EXPECT_EQ(code, 0u);
}

}  // namespace
