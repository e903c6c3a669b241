// Memory that goes bad between a probe and its use: the access hook of the
// linked core turns a page into a guard page before a command's first,
// second, third... guarded access, also during a call with callbacks.
#include "../../stress/untouchable_rows.h"
#include "base/guarded_access.h"
#include "test_hooks.h"

namespace {

bool gSpoiled = false;  // the hook ran
uint32_t gSpoilPage = 0;

// The hook: the page becomes a guard page just before the access.
void spoilPage() {
  DWORD old;
  VirtualProtect(reinterpret_cast<void*>(gSpoilPage), kPage, PAGE_READWRITE | PAGE_GUARD, &old);
  gSpoiled = true;
}

// A readable, writable page that turns into a guard page before the first,
// second, third... guarded access of the command, through the linked core
// so that the hook reaches it: each command answers
// as for memory bad from the start, or as usual when the access came after
// its last one.
TEST(UntouchableMemory, BadBetweenProbeAndUse) {
  uint8_t* owned = KnownMemory::get().owned;
  gSpoilPage = pageWith(PAGE_READWRITE, kFill);
  for (int tolerate = 0; tolerate <= 1; ++tolerate) {
    KexalHost kx;
    Scene scene = buildScene(kx, gSpoilPage, reinterpret_cast<uint32_t>(owned));
    kx.call("kxControl", {0, tolerate});
    for (const Row& row : kRows) {
      for (int32_t k = 0; k < 16; ++k) {
        SCOPED_TRACE(::testing::Message() << row.name << " " << row.args(scene)[0].text
                                          << ", page spoiled before guarded access " << k
                                          << ", tolerance " << tolerate);
        resetPage(gSpoilPage, PAGE_READWRITE);
        kx.call("kxLastError");
        gSpoiled = false;
        kxSpoilAccessAfter(k, spoilPage);
        Outcome o;
        bool clean = attempt(kx, row, scene, &o);
        kxSpoilAccessAfter(-1, nullptr);
        if (!clean) break;
        if (!gSpoiled) {  // past the command's last access: the usual answer
          EXPECT_TRUE(o.ok()) << o.text;
          if (row.bad == PROBE) EXPECT_KX_INT(o, 0);
          EXPECT_EQ(kx.intOf("kxLastError"), 0);
          break;
        }
        EXPECT_TRUE(guard::guardIsSet(gSpoilPage)) << "guard lost";
        expectBadAnswer(kx, row, scene, o, tolerate);
      }
    }
  }
  resetPage(gSpoilPage, PAGE_READWRITE);
}

// A callback's parameter variable and return elements outside the heap, on
// a page that becomes a guard page before one of the guarded accesses of
// the call, the callbacks' among them: the call answers 713 whatever the
// setting (no substitute stands in for a callback's memory), and nothing
// reaches the host or the procedure that calls back.
TEST(UntouchableMemory, CallbackMemoryGoneBadDuringTheCall) {
  KexalLibrary::get();  // the linked core, its thread slot allocated
  gSpoilPage = pageWith(PAGE_READWRITE, 0);
  for (int tolerate = 0; tolerate <= 1; ++tolerate) {
    KexalHost kx;
    kx.heap();
    for (const auto& step : std::vector<std::pair<const char*, std::vector<Arg>>>{
             {"kxStructDef", {"CB"}}, {"kxFieldDef", {"FARPROC", "kxCallbackProc"}},
             {"kxFieldDef", {"int", "n"}}, {"kxStructEnd", {}},
             {"kxStructDef", {"PAIR"}}, {"kxFieldDef", {"DWORD", "a"}},
             {"kxFieldDef", {"DWORD", "b"}}, {"kxStructEnd", {}},
             {"kxDef", {"CB", "cb", "{0, 3}"}}, {"kxControl", {0, tolerate}}})
      ASSERT_TRUE(kx.call(step.first, step.second).ok()) << step.first;
    int items = kx.intOf("kxCBItemsAlloc", {1, 4, 4});
    ASSERT_TRUE(kx.call("kxCBItemDef", {items, 0, "cb.n", 0, 0}).ok());
    std::string ret = literalOf(gSpoilPage, handleOf(kx, "int"), 2);
    std::string pair = literalOf(gSpoilPage + 64, handleOf(kx, "PAIR"));
    for (int32_t k = 0; k < 16; ++k) {
      SCOPED_TRACE(::testing::Message() << "page spoiled before guarded access " << k
                                        << ", tolerance " << tolerate);
      resetPage(gSpoilPage, PAGE_READWRITE);
      std::memset(reinterpret_cast<void*>(gSpoilPage), 0, 16);
      reinterpret_cast<int32_t*>(gSpoilPage)[1] = 1;  // go on: the ordinary element
      gSpoiled = false;
      kxSpoilAccessAfter(k, spoilPage);
      Attempt a{&kx, "kxCBAutoDllCall",
                {"kxtestdll.dll", "", "kxtEnumPairs", "cb", ret, pair, items, 3}, {}};
      DWORD raised = runCatching(runAttempt, &a);
      kxSpoilAccessAfter(-1, nullptr);
      ASSERT_EQ(raised, 0u) << "exception 0x" << std::hex << raised << " reached the host";
      if (!gSpoiled) {
        EXPECT_KX_INT(a.outcome, 3);
        break;
      }
      EXPECT_EQ(a.outcome.errorCode(), 713) << a.outcome.text;
      EXPECT_EQ(kx.intOf("kxLastError"), 0);
      EXPECT_TRUE(guard::guardIsSet(gSpoilPage)) << "guard lost";
    }
    kx.call("kxCBItemsFree", {items});
  }
  resetPage(gSpoilPage, PAGE_READWRITE);
}

}  // namespace
