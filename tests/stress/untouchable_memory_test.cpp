// Memory that cannot be touched, through every command that reaches it: a
// guard page, a no-access page, a reserved page, and a page that goes bad
// between a probe and its use (the access hook), each with the tolerance
// off and on. Exact results, nothing raised into the host, nothing written,
// and a guard page keeps its guard.
#include <windows.h>
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "base/guarded_access.h"
#include "base/module.h"
#include "guard_pages.h"
#include "host/exports.h"
#include "seh_catch.h"
#include "stress_support.h"

namespace {

using guard::kPage;
using guard::pageWith;

constexpr int kFill = 'Z';        // every byte of the page under test
constexpr uint32_t kTextEnd = 15;  // where its text ends: a zero byte

// What a row answers for memory it cannot use.
enum Bad {
  BADPTR_TEXT,  // tolerated: "*BADPTR*:" and the page's address
  ECHO,         // tolerated: the value the script gave, argument 1
  ONE,          // tolerated: 1
  ZERO,         // tolerated: 0
  PROBE,        // either way: non-zero, and nothing for kxLastError
};

// The page under test and what reaches it.
struct Scene {
  uint32_t page;        // the page's address
  uint32_t owned;       // 64 writable bytes of the test's own
  std::string intAt;    // literal of an int at the page
};

struct Row {
  const char* name;                        // the command
  std::vector<Arg> (*args)(const Scene&);  // its arguments
  Bad bad;                                 // its answer for bad memory
  bool writes;                             // may store into the page when it can
};

const Row kRows[] = {
    {"kxGet", [](const Scene&) -> std::vector<Arg> { return {"*p"}; }, BADPTR_TEXT, false},
    {"kxSet", [](const Scene&) -> std::vector<Arg> { return {"*p", 5}; }, ECHO, true},
    {"kxGet", [](const Scene& s) -> std::vector<Arg> { return {s.intAt}; }, BADPTR_TEXT, false},
    {"kxSet", [](const Scene& s) -> std::vector<Arg> { return {s.intAt, 7}; }, ECHO, true},
    {"kxHexGet", [](const Scene& s) -> std::vector<Arg> { return {s.intAt}; }, BADPTR_TEXT, false},
    {"kxHexSet", [](const Scene& s) -> std::vector<Arg> { return {s.intAt, "0000002A"}; }, ECHO,
     true},
    {"kxStrLen", [](const Scene&) -> std::vector<Arg> { return {"cp"}; }, ZERO, false},
    {"kxStrGet", [](const Scene&) -> std::vector<Arg> { return {"cp"}; }, BADPTR_TEXT, false},
    {"kxStrSet", [](const Scene&) -> std::vector<Arg> { return {"cp", "abc"}; }, ECHO, true},
    {"kxItemize", [](const Scene&) -> std::vector<Arg> { return {"p", 2}; }, BADPTR_TEXT, false},
    {"kxStrItemize", [](const Scene&) -> std::vector<Arg> { return {"sp", 1, ","}; }, BADPTR_TEXT,
     false},
    {"kxMemCopy", [](const Scene& s) -> std::vector<Arg> { return {s.page, s.owned, 16}; }, ONE,
     true},
    {"kxMemCopy", [](const Scene& s) -> std::vector<Arg> { return {s.owned, s.page, 16}; }, ONE,
     false},
    {"kxMemFill", [](const Scene& s) -> std::vector<Arg> { return {s.page, 16, 0x55}; }, ONE,
     true},
    {"kxIsBadReadPtr", [](const Scene& s) -> std::vector<Arg> { return {s.page, 16}; }, PROBE,
     false},
    {"kxIsBadWritePtr", [](const Scene& s) -> std::vector<Arg> { return {s.page, 16}; }, PROBE,
     false},
    {"kxIsBadStringPtr", [](const Scene& s) -> std::vector<Arg> { return {s.page, 16}; }, PROBE,
     false},
};

// Sets the page's bytes afresh (the text and its end) and gives it protect.
void resetPage(uint32_t page, DWORD protect) {
  DWORD old;
  VirtualProtect(reinterpret_cast<void*>(page), kPage, PAGE_READWRITE, &old);
  std::memset(reinterpret_cast<void*>(page), kFill, kPage);
  reinterpret_cast<char*>(page)[kTextEnd] = '\0';
  VirtualProtect(reinterpret_cast<void*>(page), kPage, protect, &old);
}

// Whether the committed page still holds what resetPage put there; its
// protection is set back as it was found.
bool pageUnchanged(uint32_t page) {
  MEMORY_BASIC_INFORMATION m = guard::regionOf(page);
  if (m.State != MEM_COMMIT) return true;
  DWORD old;
  VirtualProtect(reinterpret_cast<void*>(page), kPage, PAGE_READWRITE, &old);
  const auto* bytes = reinterpret_cast<const uint8_t*>(page);
  bool same = true;
  for (uint32_t i = 0; i < kPage; ++i)
    same = same && bytes[i] == (i == kTextEnd ? 0 : kFill);
  VirtualProtect(reinterpret_cast<void*>(page), kPage, m.Protect, &old);
  return same;
}

// Defines the variables that lead to the page: p, cp and sp[0] point there.
Scene buildScene(KexalHost& kx, uint32_t page, uint32_t owned) {
  kx.heap();
  int at = static_cast<int>(page);
  for (const auto& def : std::vector<std::vector<Arg>>{
           {"LPINT", "p", at}, {"LPSTR", "cp", at}, {"LPSTR[1]", "sp"}})
    EXPECT_TRUE(kx.call("kxDef", def).ok());
  EXPECT_TRUE(kx.call("kxSet", {"sp[0]", at}).ok());
  return Scene{page, owned, literalOf(page, handleOf(kx, "int"))};
}

// One call made as a host makes it, under a handler standing for the host's.
struct Attempt {
  KexalHost* kx;
  const char* name;
  std::vector<Arg> args;
  Outcome outcome;
};

void runAttempt(void* p) {
  auto* a = static_cast<Attempt*>(p);
  a->outcome = a->kx->call(a->name, a->args);
}

// Runs the row; false (with a failure) when an exception reached the host.
bool attempt(KexalHost& kx, const Row& row, const Scene& scene, Outcome* out) {
  Attempt a{&kx, row.name, row.args(scene), {}};
  DWORD raised = runCatching(runAttempt, &a);
  EXPECT_EQ(raised, 0u) << "exception 0x" << std::hex << raised << " reached the host";
  *out = a.outcome;
  return raised == 0;
}

// Checks the answer for memory that could not be used.
void expectBadAnswer(KexalHost& kx, const Row& row, const Scene& scene, const Outcome& o,
                     bool tolerate) {
  int32_t lastError = kx.intOf("kxLastError");
  if (row.bad == PROBE) {
    EXPECT_TRUE(o.ok() && o.typeFlags == VALUE_INT && o.intValue != 0) << o.text;
    EXPECT_EQ(lastError, 0);
    return;
  }
  if (!tolerate) {
    EXPECT_EQ(o.errorCode(), 713) << o.text;
    EXPECT_EQ(lastError, 0) << "a failure leaves nothing for kxLastError";
    return;
  }
  EXPECT_EQ(lastError, 713) << o.text;
  std::string badText = "*BADPTR*:" + std::to_string(scene.page);
  const Arg given = row.args(scene)[1 % row.args(scene).size()];
  switch (row.bad) {
    case BADPTR_TEXT: EXPECT_KX_TEXT(o, badText); break;
    case ECHO:
      if (given.value.typeFlags == VALUE_INT) EXPECT_KX_INT(o, given.value.intValue);
      else EXPECT_KX_TEXT(o, given.text);
      break;
    case ONE: EXPECT_KX_INT(o, 1); break;
    case ZERO: EXPECT_KX_INT(o, 0); break;
    case PROBE: break;
  }
}

// Guard pages, no-access pages and reserved pages, bad before the command.
TEST(UntouchableMemory, BadBeforeTheCommand) {
  uint8_t* owned = KnownMemory::get().owned;
  struct Place {
    const char* name;
    DWORD protect;  // 0: reserved only
  } places[] = {{"guard page", PAGE_READWRITE | PAGE_GUARD},
                {"no-access page", PAGE_NOACCESS},
                {"reserved page", 0}};
  for (const Place& place : places) {
    uint32_t page = pageWith(place.protect, kFill);
    if (place.protect) resetPage(page, place.protect);
    for (int tolerate = 0; tolerate <= 1; ++tolerate) {
      KexalHost kx;
      Scene scene = buildScene(kx, page, reinterpret_cast<uint32_t>(owned));
      kx.call("kxControl", {0, tolerate});
      for (const Row& row : kRows) {
        SCOPED_TRACE(::testing::Message() << row.name << " " << row.args(scene)[0].text
                                          << " at a " << place.name << ", tolerance "
                                          << tolerate);
        Outcome o;
        if (!attempt(kx, row, scene, &o)) continue;
        ASSERT_TRUE(wellFormedOutcome(o));
        expectBadAnswer(kx, row, scene, o, tolerate);
        if (place.protect & PAGE_GUARD) EXPECT_TRUE(guard::guardIsSet(page)) << "guard lost";
        EXPECT_TRUE(pageUnchanged(page)) << "a byte of the page was written";
      }
    }
  }
}

bool gSpoiled = false;  // the hook ran
uint32_t gSpoilPage = 0;

// The hook: the page becomes a guard page just before the access.
void spoilPage() {
  DWORD old;
  VirtualProtect(reinterpret_cast<void*>(gSpoilPage), kPage, PAGE_READWRITE | PAGE_GUARD, &old);
  gSpoiled = true;
}

// A readable, writable page that turns into a guard page before the first,
// second, third... guarded access of the command, through the test program's
// own copy of the library so that the hook reaches it: each command answers
// as for memory bad from the start, or as usual when the access came after
// its last one.
TEST(UntouchableMemory, BadBetweenProbeAndUse) {
  uint8_t* owned = KnownMemory::get().owned;
  gSpoilPage = pageWith(PAGE_READWRITE, kFill);
  for (int tolerate = 0; tolerate <= 1; ++tolerate) {
    KexalHost kx(&WILExtender2);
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
  if (gTlsSlot == TLS_OUT_OF_INDEXES) gTlsSlot = TlsAlloc();
  gSpoilPage = pageWith(PAGE_READWRITE, 0);
  for (int tolerate = 0; tolerate <= 1; ++tolerate) {
    KexalHost kx(&WILExtender2);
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

// Another thread's counter on the page the probes look at: a probe that
// writes, even a byte back as it read it, loses increments.
struct Counter {
  volatile LONG* value;  // the counter, last in its page
  volatile LONG stop;    // set when the probes are done
  LONG made;             // increments the thread made
};

DWORD WINAPI countUp(void* arg) {
  auto* c = static_cast<Counter*>(arg);
  LONG made = 0;
  while (!c->stop) {
    *c->value = *c->value + 1;
    ++made;
  }
  c->made = made;
  return 0;
}

TEST(UntouchableMemory, WriteProbesWriteNothing) {
  // The counter's page is followed by one that cannot be touched, so each
  // write below that also covers the next page is refused after its probe.
  uint32_t counterAt = guard::edgePage() + kPage - 4;
  int at = static_cast<int>(counterAt);
  auto* value = reinterpret_cast<volatile LONG*>(counterAt);
  *value = 0;
  Counter counter{value, 0, 0};
  KexalHost kx;
  kx.heap();
  kx.call("kxControl", {0, 1});
  std::string pair = literalOf(counterAt, handleOf(kx, "int"), 2);
  HANDLE thread = CreateThread(nullptr, 0, countUp, &counter, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  for (int round = 0; round < 2000; ++round) {
    EXPECT_EQ(kx.intOf("kxIsBadWritePtr", {at, 4}), 0);
    EXPECT_NE(kx.intOf("kxIsBadWritePtr", {at, 8}), 0);
    EXPECT_KX_INT(kx.call("kxMemFill", {at, 8, 0}), 1);
    EXPECT_KX_TEXT(kx.call("kxSet", {pair, "{0, 0}"}), "{0, 0}");
    EXPECT_KX_TEXT(kx.call("kxHexSet", {pair, "0000000000000000"}), "0000000000000000");
  }
  counter.stop = 1;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  EXPECT_GT(counter.made, 0);
  EXPECT_EQ(*value, counter.made) << "increments lost";
}

// The guard page below the calling thread's own stack, reached through a
// literal: the last one raises a stack overflow when touched, any other
// grows the stack. Nothing reaches the host either way, and the stack keeps
// a guard page below what it has committed.
struct StackVisit {
  DWORD raised = 0;      // exception that reached the test's handler
  bool guarded = false;  // the page still guards the stack afterwards
  bool named = false;    // a guard page was found below the stack
};

DWORD WINAPI visitOwnStack(void* arg) {
  auto* visit = static_cast<StackVisit*>(arg);
  auto* tib = reinterpret_cast<NT_TIB*>(NtCurrentTeb());
  uint32_t page = reinterpret_cast<uint32_t>(tib->StackLimit) - kPage;
  if (!guard::guardIsSet(page)) return 0;
  visit->named = true;
  KexalHost kx;
  kx.heap();
  kx.call("kxControl", {0, 1});
  std::string intAt = literalOf(page + 16, handleOf(kx, "int"));
  for (const char* name : {"kxIsBadReadPtr", "kxGet", "kxIsBadStringPtr"}) {
    Attempt a{&kx, name, {page + 16, 4}, {}};
    if (std::strcmp(name, "kxGet") == 0) a.args = {intAt};
    if (DWORD raised = runCatching(runAttempt, &a)) visit->raised = raised;
  }
  uint32_t limit = reinterpret_cast<uint32_t>(tib->StackLimit);
  visit->guarded = guard::guardIsSet(page) || (limit <= page && guard::guardIsSet(limit - kPage));
  return 0;
}

TEST(UntouchableMemory, TheThreadsOwnStackGuard) {
  int visited = 0;
  for (int fresh = 0; fresh <= 1; ++fresh) {
    SCOPED_TRACE(fresh ? "a new thread" : "the test's thread");
    StackVisit visit;
    if (fresh) {
      HANDLE thread = CreateThread(nullptr, 0, visitOwnStack, &visit, 0, nullptr);
      ASSERT_NE(thread, nullptr);
      WaitForSingleObject(thread, INFINITE);
      CloseHandle(thread);
    } else {
      visitOwnStack(&visit);
    }
    if (!visit.named) continue;  // no guard page right below the stack
    ++visited;
    EXPECT_EQ(visit.raised, 0u) << "exception 0x" << std::hex << visit.raised
                                << " reached the host";
    EXPECT_TRUE(visit.guarded) << "the stack lost its guard page";
  }
  EXPECT_GT(visited, 0) << "no thread showed a guard page below its stack";
}

// The system's own record of writes: the probes, and the refused writes
// after them, leave it empty.
TEST(UntouchableMemory, ProbesLeaveNoWriteBehind) {
  void* block = VirtualAlloc(nullptr, 2 * kPage, MEM_RESERVE | MEM_COMMIT | MEM_WRITE_WATCH,
                             PAGE_READWRITE);
  ASSERT_NE(block, nullptr);
  DWORD old;
  VirtualProtect(static_cast<char*>(block) + kPage, kPage, PAGE_READONLY, &old);
  int at = static_cast<int>(reinterpret_cast<uint32_t>(block));
  int edge = at + static_cast<int>(kPage) - 4;
  KexalHost kx;
  kx.heap();
  kx.call("kxControl", {0, 1});
  std::string pair = literalOf(static_cast<uint32_t>(edge), handleOf(kx, "int"), 2);
  ResetWriteWatch(block, 2 * kPage);
  EXPECT_EQ(kx.intOf("kxIsBadWritePtr", {at, 16}), 0);
  EXPECT_NE(kx.intOf("kxIsBadWritePtr", {at, static_cast<int>(2 * kPage)}), 0);
  EXPECT_EQ(kx.intOf("kxIsBadReadPtr", {at, static_cast<int>(2 * kPage)}), 0);
  EXPECT_EQ(kx.intOf("kxIsBadStringPtr", {at, 16}), 0);
  EXPECT_KX_INT(kx.call("kxMemFill", {edge, 8, 1}), 1);
  EXPECT_KX_TEXT(kx.call("kxSet", {pair, "{1, 2}"}), "{1, 2}");
  EXPECT_EQ(kx.intOf("kxLastError"), 713);
  void* written[2];
  ULONG_PTR count = 2;
  ULONG granularity;
  ASSERT_EQ(GetWriteWatch(0, block, 2 * kPage, written, &count, &granularity), 0u);
  EXPECT_EQ(count, 0u) << "a probe or a refused write wrote a page";
  VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace
