// Unreadable and unwritable addresses (guard pages among them) through every
// command that can reach memory, with the bad-pointer tolerance off and on:
// off fails with 713; on gives the command's substitute result and leaves
// 713 for kxLastError.
// Addresses the resolver itself must follow fail with 713 either way.
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <string>
#include "stress_support.h"

namespace {

// How a row reaches the address.
enum Reach {
  READS,    // reads there: an unreadable address is bad, a read-only one is fine
  WRITES,   // writes there: both addresses are bad
  FOLLOWS,  // the resolver reads a pointer there: unreadable is 713 even when tolerated
  CB_READS,   // a call or callback would read there: refused with 713 before the call
  CB_WRITES,  // a callback would write there: refused with 713 before the call
};

// What a tolerated row answers.
enum Tolerated {
  ONE,          // the integer 1
  ZERO,         // the integer 0
  BADPTR_TEXT,  // "*BADPTR*:" and the address
  ECHO_TEXT,    // the text the script gave
  ECHO_INT,     // the integer the script gave
  LIST_TEXT,    // an item list whose first item is the bad-pointer text
  ANY,          // success of any form
};

// The variables every row can use, all pointing at the address under test.
struct Scene {
  uint32_t address = 0;
  std::string intAt, structAt, intPtrAt, paramsAt;  // literals at the address
  bool ready = false;  // false while the commands the scene needs are missing
};

// Each command of the scene goes through the && chains below, so the first one that fails stops
// the rest and leaves ready false. The literals are still built after that, which does no harm
// because the tests look at ready before they judge a result.
Scene buildScene(KexalHost& kx, uint32_t address) {
  Scene s;
  s.address = address;
  kx.heap();
  const char* text = reinterpret_cast<const char*>(KnownMemory::get().owned);
  std::string at = std::to_string(address);
  // Only 999 is an accepted failure, since it marks a command that is not there yet. Any other
  // error fails the test, and both kinds return false so that the chain stops.
  auto ok = [&](const char* name, std::vector<Arg> args) {
    Outcome o = kx.call(name, args);
    EXPECT_TRUE(o.ok() || o.errorCode() == 999) << name << ": " << o.text;
    return o.ok();
  };
  // The field layout matters to the rows: S holds two 4-byte ints, so b lies 4 bytes behind the
  // start, which is the offset the row for ps->b gives. P has the two ints passed to slots2, and
  // CB carries the callback field beside its count n.
  bool all = ok("kxStructDef", {"S"}) && ok("kxFieldDef", {"int", "a"}) &&
             ok("kxFieldDef", {"int", "b"}) && ok("kxStructEnd", {}) &&
             ok("kxStructDef", {"P"}) && ok("kxFieldDef", {"int", "x"}) &&
             ok("kxFieldDef", {"int", "y"}) && ok("kxStructEnd", {}) &&
             ok("kxStructDef", {"CB"}) && ok("kxFieldDef", {"FARPROC", "kxCallbackProc"}) &&
             ok("kxFieldDef", {"int", "n"}) && ok("kxStructEnd", {}) &&
             ok("kxStructDef", {"PAIR"}) && ok("kxFieldDef", {"DWORD", "a"}) &&
             ok("kxFieldDef", {"DWORD", "b"}) && ok("kxStructEnd", {});
  // The pointer variables merely hold the address as a number, so setting them up touches nothing
  // at the place under test. In sp the first string is the bad one and the second is readable, so
  // that an item list has to go on past a bad item. The later call rows need params, cb, pair and
  // ret as ordinary variables.
  all = all && ok("kxDef", {"int*", "pi", at}) && ok("kxDef", {"S*", "ps", at}) &&
        ok("kxDef", {"LPSTR", "cp", at}) && ok("kxDef", {"LPINT*", "ppi", at}) &&
        ok("kxDef", {"LPSTR[2]", "sp"}) && ok("kxSet", {"sp[0]", at}) &&
        ok("kxSet", {"sp[1]", std::to_string(reinterpret_cast<uint32_t>(text))}) &&
        ok("kxDef", {"S", "s"}) && ok("kxDef", {"int", "v"}) && ok("kxDef", {"P", "params"}) &&
        ok("kxDef", {"CB", "cb"}) && ok("kxDef", {"PAIR", "pair"}) &&
        ok("kxDef", {"int[2]", "ret", "{1,1}"}) && ok("kxSet", {"cb.n", "2"});
  s.intAt = literalOf(address, handleOf(kx, "int"));
  s.structAt = literalOf(address, handleOf(kx, "S"));
  // The count of -1 makes this a literal for a pointer stored at the address instead of an int.
  // Subscripting it therefore needs a read at the address first, and that is why its row is a
  // FOLLOWS row.
  s.intPtrAt = literalOf(address, handleOf(kx, "int"), -1);
  s.paramsAt = literalOf(address, handleOf(kx, "P"));
  s.ready = all;
  return s;
}

struct Row {
  const char* name;
  Reach reach;
  Tolerated tolerated;
  // Runs the row's command on the given host. The scene is passed in at that moment, so one table
  // serves every address.
  std::function<Outcome(KexalHost&, const Scene&)> call;
  std::string given;  // what ECHO_TEXT expects back
  int32_t givenInt;   // what ECHO_INT expects back
  // Added to the tested address to form the expected text. For pi[3] the element lies 3 * 4 = 12
  // bytes further on, so the text must name address + 12 and not the pointer's own value.
  uint32_t offset = 0;  // BADPTR_TEXT: where the address lies from the one under test
};

// Builds the table afresh on each call. The rows that use the owned block capture its address by
// value, because they run after this function has returned and its locals are gone.
std::vector<Row> rows() {
  uint32_t owned = reinterpret_cast<uint32_t>(KnownMemory::get().owned);
  int32_t ownedInt = static_cast<int32_t>(owned);
  using S = const Scene&;
  using K = KexalHost&;
  // A new row needs a Reach that matches the strictest thing its command does at the address,
  // since the test derives from it whether an address is bad and whether tolerance applies. The
  // Tolerated value counts only for READS and WRITES rows, so strict rows carry ANY as a filler.
  return {
      {"kxGetIDMem to it", WRITES, ONE,
       [](K kx, S s) { return kx.call("kxGetIDMem", {s.address, 64}); }, "", 0},
      {"kxGetHeapMem to it", WRITES, ONE,
       [](K kx, S s) { return kx.call("kxGetHeapMem", {s.address, 64}); }, "", 0},
      {"kxMemCopy to it", WRITES, ONE,
       [=](K kx, S s) { return kx.call("kxMemCopy", {s.address, ownedInt, 16}); }, "", 0},
      {"kxMemCopy from it", READS, ONE,
       [=](K kx, S s) { return kx.call("kxMemCopy", {ownedInt + 1024, s.address, 16}); }, "", 0},
      {"kxMemFill", WRITES, ONE,
       [](K kx, S s) { return kx.call("kxMemFill", {s.address, 16, 0x55}); }, "", 0},
      {"kxGet of a literal", READS, BADPTR_TEXT,
       [](K kx, S s) { return kx.call("kxGet", {s.intAt}); }, "", 0},
      {"kxGet of a structure literal", READS, BADPTR_TEXT,
       [](K kx, S s) { return kx.call("kxGet", {s.structAt}); }, "", 0},
      {"kxSet of a literal", WRITES, ECHO_INT,
       [](K kx, S s) { return kx.call("kxSet", {s.intAt, 77}); }, "", 77},
      {"kxSet of a structure literal from a list", WRITES, ECHO_TEXT,
       [](K kx, S s) { return kx.call("kxSet", {s.structAt, "{1,2}"}); }, "{1,2}", 0},
      {"kxSet of a structure by a literal from it", READS, ANY,
       [](K kx, S s) { return kx.call("kxSet", {"s", s.structAt}); }, "", 0},
      {"kxGet through a pointer", READS, BADPTR_TEXT,
       [](K kx, S) { return kx.call("kxGet", {"*pi"}); }, "", 0},
      {"kxSet through a pointer", WRITES, ECHO_INT,
       [](K kx, S) { return kx.call("kxSet", {"*pi", 5}); }, "", 5},
      {"kxGet of a member through a pointer", READS, BADPTR_TEXT,
       [](K kx, S) { return kx.call("kxGet", {"ps->b"}); }, "", 0, 4},
      {"kxSet of a member through a pointer", WRITES, ECHO_TEXT,
       [](K kx, S) { return kx.call("kxSet", {"ps->a", "9"}); }, "9", 0},
      {"kxGet of a subscript through a pointer", READS, BADPTR_TEXT,
       [](K kx, S) { return kx.call("kxGet", {"pi[3]"}); }, "", 0, 12},
      {"kxGet through a pointer stored there", FOLLOWS, ANY,
       [](K kx, S) { return kx.call("kxGet", {"**ppi"}); }, "", 0},
      {"kxGet of a pointer literal's element", FOLLOWS, ANY,
       [](K kx, S s) { return kx.call("kxGet", {s.intPtrAt + "[1]"}); }, "", 0},
      {"kxPtr through a pointer stored there", FOLLOWS, ANY,
       [](K kx, S) { return kx.call("kxPtr", {"**ppi"}); }, "", 0},
      {"kxStrGet", READS, BADPTR_TEXT, [](K kx, S) { return kx.call("kxStrGet", {"cp"}); }, "",
       0},
      {"kxStrLen", READS, ZERO, [](K kx, S) { return kx.call("kxStrLen", {"cp"}); }, "", 0},
      {"kxStrSet", WRITES, ECHO_TEXT,
       [](K kx, S) { return kx.call("kxStrSet", {"cp", "abc"}); }, "abc", 0},
      {"kxHexGet of a literal", READS, BADPTR_TEXT,
       [](K kx, S s) { return kx.call("kxHexGet", {s.intAt}); }, "", 0},
      {"kxHexSet of a literal", WRITES, ECHO_TEXT,
       [](K kx, S s) { return kx.call("kxHexSet", {s.intAt, "0000002A"}); }, "0000002A", 0},
      {"kxItemize through a pointer", READS, BADPTR_TEXT,
       [](K kx, S) { return kx.call("kxItemize", {"pi", 2}); }, "", 0},
      {"kxStrItemize of string pointers", READS, LIST_TEXT,
       [](K kx, S) { return kx.call("kxStrItemize", {"sp", 2, ","}); }, "", 0},
      {"kxDllCall with the return variable there", WRITES, ONE,
       [](K kx, S s) {
         // The parameters are good here and only the place for the result is bad. With tolerance
         // on, the procedure still runs, its result is dropped and the command answers 1.
         return kx.call("kxDllCall", {"kxtestdll.dll", s.intAt, "slots2", "params"});
       }, "", 0},
      {"kxDllCall with the parameters there", CB_READS, ANY,
       [](K kx, S s) {
         // The parameters have to be read before the procedure can be entered, and there is no
         // substitute for them, so an unreadable address is refused under either tolerance
         // setting.
         return kx.call("kxDllCall", {"kxtestdll.dll", "v", "slots2", s.paramsAt});
       }, "", 0},
      {"kxDllCallC with the parameters there", CB_READS, ANY,
       [](K kx, S s) {
         return kx.call("kxDllCallC", {"kxtestdll.dll", "v", "slotsC", s.paramsAt});
       }, "", 0},
      {"kxCBAutoDllCall with the callback return variable there", CB_READS, ANY,
       [](K kx, S s) {
         // Each run allocates its own item list and frees it again, so that rows repeated on the
         // same host do not pile up lists.
         int h = kx.intOf("kxCBItemsAlloc", {1, 4, 4});
         kx.call("kxCBItemDef", {h, 0, "v", 0, 0});
         // The count of 2 makes the literal an array of two ints, the same shape as the variable
         // ret that it replaces. The outcome is kept in o so that freeing the list afterwards
         // cannot take its place.
         Outcome o = kx.call("kxCBAutoDllCall", {"kxtestdll.dll", "", "kxtEnumPairs", "cb",
                                                 literalOf(s.address, handleOf(kx, "int"), 2),
                                                 "pair", h, 5});
         kx.call("kxCBItemsFree", {h});
         return o;
       }, "", 0},
      {"kxCBAutoDllCall with the callback parameters there", CB_WRITES, ANY,
       [](K kx, S s) {
         int h = kx.intOf("kxCBItemsAlloc", {1, 4, 4});
         kx.call("kxCBItemDef", {h, 0, "v", 0, 0});
         // Here ret is good and the structure that receives each callback's parameters is the bad
         // one. Because it is written to, the read-only address has to be refused as well.
         Outcome o = kx.call("kxCBAutoDllCall", {"kxtestdll.dll", "", "kxtEnumPairs", "cb",
                                                 "ret", literalOf(s.address, handleOf(kx, "PAIR")),
                                                 h, 5});
         kx.call("kxCBItemsFree", {h});
         return o;
       }, "", 0},
  };
}

// Every row, at an unreadable and at a read-only address, with the
// tolerance off and on.
TEST(BadPointers, EveryCommandThatReachesMemory) {
  const KnownMemory& mem = KnownMemory::get();
  // The readable flag is what separates the read-only place from the other three, and none of the
  // four can be written. A guard page counts as unreadable because the first touch raises an
  // exception and removes the guard.
  struct Place {
    const char* name;
    uint32_t address;
    bool readable;
  } places[] = {{"unmapped", mem.unmapped, false},
                {"read-only", mem.readOnly, true},
                {"guard page", mem.guarded, false},
                {"no-access page", mem.noAccess, false}};
  int skipped = 0;
  for (const Place& place : places) {
    for (int tolerate = 0; tolerate <= 1; ++tolerate) {
      // A new host for each pair of place and tolerance keeps one round from influencing the next.
      // Within a round the rows share the host and its variables, so a row must not spoil what a
      // later one needs.
      KexalHost kx;
      Scene scene = buildScene(kx, place.address);
      // The tolerance is switched only after the scene is built, so the setup runs under the
      // host's initial setting in both rounds.
      kx.call("kxControl", {0, tolerate});
      for (const Row& row : rows()) {
        SCOPED_TRACE(::testing::Message() << row.name << " at the " << place.name
                                          << " address, tolerance " << tolerate);
        // Called for its side effect: reading the last error clears it. Without this, a 713 left
        // by an earlier row could be taken for this row's own.
        kx.call("kxLastError");
        Outcome o = row.call(kx, scene);
        // These checks come before the skip below, so even a command that answers 999 must give a
        // well-formed result and leave the instance and the guard pages intact.
        ASSERT_TRUE(wellFormedOutcome(o));
        ASSERT_TRUE(instanceInvariants(instanceOf(kx)));
        EXPECT_TRUE(mem.guardsKept()) << "a guard page lost its guard";
        if (o.errorCode() == 999 || !scene.ready) {
          ++skipped;  // the command is not there yet
          continue;
        }
        // Writing is bad at all four places, reading only where the page is unreadable. At the
        // read-only address, kxMemFill is thus bad while kxMemCopy from it is not.
        bool bad = row.reach == WRITES || row.reach == CB_WRITES || !place.readable;
        // For these kinds the tolerance setting makes no difference, because the command cannot go
        // on without the pointer, the parameters or the callback's storage.
        bool strict = row.reach == FOLLOWS || row.reach == CB_READS || row.reach == CB_WRITES;
        int32_t lastError = kx.intOf("kxLastError");
        // With a usable address only 713 is ruled out. The contents of the page are arbitrary, so
        // the row may still fail for another reason or return a value not known here.
        if (!bad) {
          if (row.reach != FOLLOWS) {  // a pointer read there leads anywhere
            EXPECT_NE(o.errorCode(), 713) << o.text;
            EXPECT_EQ(lastError, 0);
          }
          continue;
        }
        // A refusal reports 713 through the outcome itself and must not record it a second time.
        // For example, kxDllCall with unreadable parameters lands here in both rounds, but
        // kxStrLen only with tolerance 0.
        if (!tolerate || strict) {
          EXPECT_KX_ERROR(o, 713);
          EXPECT_EQ(lastError, 0) << "a failure leaves nothing for kxLastError";
          continue;
        }
        // From here on the address is bad and tolerated, so the command has to look successful
        // while the error is recorded on the side.
        EXPECT_EQ(lastError, 713) << o.text;
        std::string badText = "*BADPTR*:" + std::to_string(place.address + row.offset);
        switch (row.tolerated) {
          case ONE: EXPECT_KX_INT(o, 1); break;
          case ZERO: EXPECT_KX_INT(o, 0); break;
          case BADPTR_TEXT: EXPECT_KX_TEXT(o, badText); break;
          case ECHO_TEXT: EXPECT_KX_TEXT(o, row.given); break;
          case ECHO_INT: EXPECT_KX_INT(o, row.givenInt); break;
          case LIST_TEXT:
            // The comma is part of the comparison so that the address must end there. Without it,
            // an expected address would also match a longer number that starts with the same
            // digits. The second item is whatever text the owned block holds, so it is not
            // compared.
            EXPECT_EQ(o.text.substr(0, badText.size() + 1), badText + ",") << o.text;
            break;
          case ANY: EXPECT_TRUE(o.ok()) << o.text; break;
        }
      }
    }
  }
  // This counts runs and not table rows: one missing command adds up to 8, for four places times
  // two tolerance settings.
  if (skipped) std::printf("[ bad pointers ] %d rows wait for commands not built yet\n", skipped);
}

// A callback item whose expression names unreadable memory records 713 and
// the call goes on; memory that can be read is captured.
TEST(BadPointers, CallbackItemsRecordTheirOwnFailure) {
  const KnownMemory& mem = KnownMemory::get();
  for (int tolerate = 0; tolerate <= 1; ++tolerate) {
    SCOPED_TRACE(::testing::Message() << "tolerance " << tolerate);
    KexalHost kx;
    Scene scene = buildScene(kx, mem.unmapped);
    if (!scene.ready) GTEST_SKIP() << "commands not built yet";
    kx.call("kxControl", {0, tolerate});
    int h = kx.intOf("kxCBItemsAlloc", {4, 4, 4});
    std::string readable = literalOf(mem.readOnly, handleOf(kx, "int"));
    // Defining an item answers 1 even though its expression names unreadable memory. The failure
    // shows up per item, through kxCBItemError after the call.
    EXPECT_KX_INT(kx.call("kxCBItemDef", {h, 0, scene.intAt, 0, 0}), 1);
    EXPECT_KX_INT(kx.call("kxCBItemDef", {h, 1, "*pi", 0, 0}), 1);
    EXPECT_KX_INT(kx.call("kxCBItemDef", {h, 2, "cp", 1, 16}), 1);
    EXPECT_KX_INT(kx.call("kxCBItemDef", {h, 3, readable, 0, 0}), 1);
    Outcome o = kx.call("kxCBAutoDllCall",
                        {"kxtestdll.dll", "", "kxtEnumPairs", "cb", "ret", "pair", h, 5});
    // The call must still answer 2 although two of its items fail, under both tolerance settings.
    EXPECT_KX_INT(o, 2);
    EXPECT_KX_INT(kx.call("kxCBItemError", {h, 0}), 713);
    EXPECT_KX_INT(kx.call("kxCBItemError", {h, 1}), 713);
    EXPECT_KX_INT(kx.call("kxCBItemError", {h, 2}), 0) << "an unreadable text keeps its address";
    EXPECT_KX_INT(kx.call("kxCBItemError", {h, 3}), 0);
    Outcome view = kx.call("kxCBItemVar", {h, 3});
    ASSERT_TRUE(view.ok()) << view.text;
    int32_t first;
    // The expected value is read straight from the page. Nothing can write to that page, so the
    // captured element must equal it whenever the callback took its copy.
    std::memcpy(&first, reinterpret_cast<const void*>(mem.readOnly), 4);
    EXPECT_KX_INT(kx.call("kxGet", {view.text + "[1]"}), first);
    EXPECT_KX_INT(kx.call("kxLastError"), 0) << "items keep their failures to themselves";
    EXPECT_TRUE(instanceInvariants(instanceOf(kx)));
  }
}

// A call whose unwritable return variable is tolerated but which fails for
// another reason leaves nothing for kxLastError: a failure changes nothing.
TEST(BadPointers, FailingCallsLeaveLastErrorAlone) {
  KexalHost kx;
  Scene scene = buildScene(kx, KnownMemory::get().unmapped);
  ASSERT_TRUE(scene.ready);
  kx.call("kxControl", {0, 1});
  int h = kx.intOf("kxCBItemsAlloc", {1, 1, 1});
  // Every case pairs the same unwritable return variable with a second fault: a reference that
  // ends at the arrow, an int in place of a structure, two parameters for slots1, an undefined
  // name, and a last argument of 2 where the other callback calls pass 5. The command must report
  // the second fault and not the tolerated one.
  struct Case {
    const char* name;
    std::vector<Arg> args;
    int code;
  } cases[] = {
      {"kxDllCall", {"kxtestdll.dll", scene.intAt, "retDoubleOfInt", "ps->"}, 702},
      {"kxDllCall", {"kxtestdll.dll", scene.intAt, "slots2", "v"}, 754},
      {"kxDllCall", {"kxtestdll.dll", scene.intAt, "slots1", "params"}, 759},
      {"kxDllCallC", {"kxtestdll.dll", scene.intAt, "slotsC", "nope"}, 701},
      {"kxCBAutoDllCall", {"kxtestdll.dll", scene.intAt, "kxtEnumPairs", "cb", "ret", "pair", h, 2},
       742},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << " failing with " << c.code);
    EXPECT_KX_ERROR(kx.call(c.name, c.args), c.code);
    EXPECT_KX_INT(kx.call("kxLastError"), 0);
  }
  // The counterpart to the cases above: with nothing else wrong, the same return variable does
  // record 713. This shows that tolerance was on and that the zeros in the loop came from the
  // failures.
  EXPECT_KX_INT(kx.call("kxDllCall", {"kxtestdll.dll", scene.intAt, "slots2", "params"}), 1);
  EXPECT_KX_INT(kx.call("kxLastError"), 713) << "a call that went through reports the dropped result";
}

}  // namespace
