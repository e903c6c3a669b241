// Memory that cannot be touched, through every command that reaches it: a
// guard page, a no-access page and a reserved page, each with the tolerance
// off and on (a page that goes bad between a probe and its use needs the
// library's access hook: tests/unit/base/access_hook_test.cpp). Exact
// results, nothing raised into the host, nothing written,
// and a guard page keeps its guard.
#include "untouchable_rows.h"

namespace {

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
