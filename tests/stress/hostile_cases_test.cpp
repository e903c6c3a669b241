// Hand-picked hostile inputs: sizes that wrap, states that outlive their
// heap, definitions left open across pops, texts at their length limits.
// Each call must answer well and leave the instance whole.
#include <gtest/gtest.h>
#include "fuzz_world.h"

namespace {

// One scripted step. The name is kept as a bare pointer, so it must outlive the run; the lists
// below pass string literals.
struct Call {
  const char* name;
  std::vector<Arg> args;
};

// Runs the calls in order on a populated heap; every outcome is checked.
void runAll(KexalHost& kx, const std::vector<Call>& calls) {
  // Order matters, since later entries use names, handles and open definitions that earlier ones
  // leave behind. A failed ASSERT ends the whole list, and the trace gives the index and name of
  // the call that was running.
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "call " << i << ": " << calls[i].name);
    // Taken before the call so that a refused call can be measured against the state it found.
    Snapshot before = snapshotOf(instanceOf(kx));
    Outcome o = kx.call(calls[i].name, calls[i].args);
    ASSERT_TRUE(wellFormedOutcome(o));
    // A call may fail here, but a failure may not leave unexpected changes. The comparison also
    // gets the call's name and error code, and the text it returns is printed on a mismatch. Being
    // an EXPECT, it lets the run go on.
    if (!o.ok())
      EXPECT_EQ(changedByFailure(before, snapshotOf(instanceOf(kx)), calls[i].name, o.errorCode()),
                "")
          << o.text;
    // Checked after successes as well as failures, so damage is pinned to the call that caused it
    // and not to a later one that trips over it.
    ASSERT_TRUE(instanceInvariants(instanceOf(kx)));
  }
}

TEST(HostileCases, SizesThatWrap) {
  KexalHost kx;
  FuzzWorld world;
  world.build(kx);
  // Byte counts here pass 32 bits. With 4-byte ints, int[1073741824] is exactly 2^32 bytes and
  // would wrap to 0, int[1073741825] to 4, and double[536870913] to 8. HUGE[3] is 3 * 2147483647 =
  // 6442450941, which wraps to the plausible positive size 2147483645. The handleOf and literalOf
  // arguments are evaluated while this list is built, before its first call runs.
  runAll(kx, {
      {"kxDef", {"int[1073741824]", "w1"}}, {"kxDef", {"int[1073741825]", "w2"}},
      {"kxDef", {"double[536870913]", "w3"}}, {"kxTypeDef", {"char[2147483647]", "HUGE"}},
      {"kxTypeDef", {"HUGE[2]", "HUGE2"}}, {"kxTypeDef", {"HUGE[3]", "HUGE3"}},
      {"kxDef", {"HUGE3", "w4"}}, {"kxSizeOf", {"HUGE3"}},
      {"kxStructDef", {"WRAP"}}, {"kxFieldDef", {"HUGE", "a"}}, {"kxFieldDef", {"HUGE", "b"}},
      {"kxFieldDef", {"HUGE", "c"}}, {"kxFieldDef", {"int", "d"}}, {"kxStructEnd", {}},
      {"kxDef", {"WRAP", "w5"}}, {"kxGet", {"w5.d"}}, {"kxSet", {"w5.d", 1}},
      {"kxHexGet", {"w5"}}, {"kxHexSet", {"w5", "00"}}, {"kxItemize", {"w1", 4}},
      {"kxCast", {"int[1073741824]", "ia"}}, {"kxCast", {"HUGE3", "ia"}},
      {"kxGet", {literalOf(0, handleOf(kx, "int"), 0x7FFFFFFF)}},
      {"kxHexGet", {literalOf(0x10000, handleOf(kx, "int"), 0x20000000)}},
      {"kxHexGet", {literalOf(0x10000, handleOf(kx, "int"), 0x40000000)}},
      {"kxHexGet", {literalOf(0x10000, handleOf(kx, "double"), 0x10000000)}},
      {"kxStrGet", {literalOf(0x10000, handleOf(kx, "char"), 0x7FFFFFFF)}},
      {"kxItemize", {literalOf(0x10000, handleOf(kx, "int"), -1), 0x7FFFFFFF}},
      {"kxStrItemize", {"sa", 0x40000001}}, {"kxItemize", {"ia", 0x40000001}},
      {"kxItemize", {"names", 0x7FFFFFFF}}, {"kxStrItemize", {"names", 0x20000001}},
      {"kxStrDef", {"w6", "x", 0x7FFFFFFF}}, {"kxStrDef", {"w7", "x", 65536}},
      {"kxCBItemsAlloc", {32, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}},
      {"kxCBItemsAlloc", {1, 0x40000000, 1}}, {"kxCBItemDef", {257, 0, "full", 0, 0}},
      {"kxCBItemDef", {256, 0, "full", 0, 0}},
      {"kxCBAutoDllCall", {"kxtestdll.dll", "", "kxtEnumPairs", "cb", "ret", "pair", 257, 2}},
      {"kxCBItemError", {257, 0}},
  });
}

// The outcome of each pop is left open: it may succeed or be refused, as long as the answer is
// well formed and the invariants hold. Names used after a pop, such as "after", may therefore be
// found or not.
TEST(HostileCases, StatesThatOutliveTheirHeap) {
  KexalHost kx;
  FuzzWorld world;
  world.build(kx, 65536, 3000);
  std::vector<Call> calls;
  calls.push_back({"kxStatePush", {}});
  // Distinct names avoid redefinition errors. At 80 bytes each the 300 arrays ask for 24000 bytes,
  // so the state pushed next describes far more than the 1024-byte heap created later can hold.
  for (int i = 0; i < 300; ++i) calls.push_back({"kxDef", {"int[20]", "s" + std::to_string(i)}});
  calls.push_back({"kxStatePush", {}});
  // Opened after the second push and never closed before the heap goes, so the following pop meets
  // both a foreign heap and a definition in progress.
  calls.push_back({"kxStructDef", {"OPEN"}});
  calls.push_back({"kxFieldDef", {"int", "x"}});
  calls.push_back({"kxHeapDestroy", {}});
  calls.push_back({"kxHeapCreate", {1024, 100}});
  calls.push_back({"kxStatePop", {}});
  calls.push_back({"kxDef", {"int", "after"}});
  // Tries to continue OPEN after its heap was replaced and a state popped.
  calls.push_back({"kxFieldDef", {"int", "y"}});
  calls.push_back({"kxStructEnd", {}});
  calls.push_back({"kxStatePop", {}});
  calls.push_back({"kxGet", {"after"}});
  // Takes most of a 1024-byte heap before the next push, so the last pop is tried with a nearly
  // full state against a heap created with default arguments.
  calls.push_back({"kxDef", {"char[1000]", "fill"}});
  calls.push_back({"kxStatePush", {}});
  calls.push_back({"kxHeapDestroy", {}});
  calls.push_back({"kxHeapCreate", {}});
  calls.push_back({"kxStatePop", {}});
  calls.push_back({"kxDef", {"int", "last"}});
  runAll(kx, calls);
}

TEST(HostileCases, DefinitionsLeftOpenAcrossPops) {
  KexalHost kx;
  FuzzWorld world;
  world.build(kx);
  // A is opened inside the pushed state and has a nested level open when the pop comes. The list
  // then pops once more than it pushed, and calls kxStructEnd twice, once for each level. B is the
  // reverse case: it is opened before the push, gains x inside it and z after the pop, with
  // variables defined in between. The text "{1,ab}" has a value for both fields, so it also probes
  // whether x outlived the pop.
  runAll(kx, {
      {"kxStatePush", {}}, {"kxStructDef", {"A"}}, {"kxFieldDef", {"int", "x"}},
      {"kxStructBegin", {}}, {"kxFieldDef", {"double", "y"}}, {"kxStatePop", {}},
      {"kxStructEnd", {}}, {"kxStatePop", {}}, {"kxStructEnd", {}}, {"kxDef", {"A", "a"}},
      {"kxSet", {"a", "{1,{2.5}}"}}, {"kxGet", {"a.y"}},
      {"kxStructDef", {"B"}}, {"kxStatePush", {}}, {"kxFieldDef", {"int", "x"}},
      {"kxDef", {"int", "v1"}}, {"kxStatePop", {}}, {"kxFieldDef", {"char[3]", "z"}},
      {"kxDef", {"int", "v2"}}, {"kxStructEnd", {}}, {"kxDef", {"B", "b"}}, {"kxGet", {"b.x"}},
      {"kxGet", {"b.z"}}, {"kxSet", {"b", "{1,ab}"}}, {"kxGet", {"v2"}},
  });
}

TEST(HostileCases, TextsAtTheirLimits) {
  KexalHost kx;
  FuzzWorld world;
  world.build(kx);
  // 127 is chosen so that the balanced form below comes to 127 + 2 + 127 = 256 characters.
  std::string deep(127, '(');
  std::string deepRef = deep + "ia" + std::string(127, ')');
  // The reference texts sit around 256 characters: 255 stars, 256 for deepRef, 258 with one more
  // pair of parentheses. The index of 39 zeros is long in digits but small in value. For hex, 40
  // digits make 20 whole bytes while 41 leave half a byte over. The brace texts go from 5001
  // openings that never close to 201 balanced levels, so depth and missing ends are tried apart.
  runAll(kx, {
      {"kxGet", {deepRef}}, {"kxGet", {"(" + deepRef + ")"}}, {"kxGet", {deep + "ia"}},
      {"kxGet", {std::string(255, '*')}}, {"kxGet", {std::string(254, '*') + "pp"}},
      {"kxGet", {"ia" + std::string(253, ']')}},
      {"kxGet", {"ia[" + std::string(252, '1') + "]"}},
      {"kxGet", {"ia[" + std::string(39, '0') + "]"}},
      {"kxSet", {"ca", std::string(100000, 'c')}},
      {"kxSet", {"in", "{" + std::string(5000, '{')}},
      {"kxSet", {"out", "{" + std::string(200, '{') + std::string(200, '}') + "}"}},
      {"kxSet", {"out", "{{x,1,2,3.5},{{1},{2},{3}},{{1,2}},'" + std::string(300, 'q') + "'}"}},
      {"kxSet", {"out", "{,,,,,,,,,,}"}},
      {"kxSet", {"rows", "{{1,2,3,4},{5,6,7,8},{9,10,11,12},{13}}"}},
      {"kxSet", {"names", "{'" + std::string(3000, '\'') + "'}"}},
      {"kxHexSet", {"ia", std::string(40, 'F')}}, {"kxHexSet", {"ia", std::string(41, 'F')}},
      {"kxHexSet", {"ia", std::string(100000, '0')}},
      {"kxStrSet", {"cp_hello", std::string(5, 'h')}},
      {"kxDef", {std::string(300, 'i'), "t1"}}, {"kxDef", {"int", std::string(300, 'n')}},
      {"kxDef", {"int[" + std::string(300, '1') + "]", "t2"}},
      {"kxCast", {std::string(256, 'x'), "ia"}},
      {"kxItemize", {"ia", 5, std::string(300, ',')}},
      {"kxDllCall", {std::string(5000, 'm'), "", "f4", "pair"}},
      {"kxDllCall", {"kxtestdll.dll", "", std::string(5000, 'p'), "pair"}},
      {"kxCBItemsAlloc", {1, 1, 1, 1024, 256}},
      {"kxCBItemDef", {256, 0, std::string(100000, 'e'), 0, 0}},
      {"kxCBItemsFree", {256}},
  });
}

}  // namespace
