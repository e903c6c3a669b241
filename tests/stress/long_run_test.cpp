// Long runs of mixed calls: every block a call takes (result texts, heaps,
// states, memory blocks, callback-item blocks, libraries loaded by name)
// comes back, so the process's committed memory and handle count return
// to where they were after a warm-up. KX_LONG_RUN_CALLS sets the number of
// calls: 400000 by default, KX_LONG_RUN_CALLS=1000000 for the full run.
#include <gtest/gtest.h>
#include <cstdio>
#include "stress_support.h"

namespace {

// What the process holds: private committed bytes, bytes in use in the
// process heap (the global allocator's), and open handles.
struct Footprint {
  uint64_t committed = 0;
  uint64_t heapBusy = 0;
  DWORD handles = 0;
};

Footprint measure() {
  Footprint f;
  MEMORY_BASIC_INFORMATION m;
  for (uint8_t* p = nullptr; VirtualQuery(p, &m, sizeof m) == sizeof m;) {
    if (m.State == MEM_COMMIT && m.Type == MEM_PRIVATE) f.committed += m.RegionSize;
    uint8_t* next = static_cast<uint8_t*>(m.BaseAddress) + m.RegionSize;
    if (next <= p) break;
    p = next;
  }
  HANDLE heap = GetProcessHeap();
  HeapLock(heap);
  PROCESS_HEAP_ENTRY e{};
  while (HeapWalk(heap, &e))
    if (e.wFlags & PROCESS_HEAP_ENTRY_BUSY) f.heapBusy += e.cbData;
  HeapUnlock(heap);
  // Counted by asking about every small handle value: the system's own
  // count is not reported everywhere.
  for (uintptr_t h = 4; h < 0x2000; h += 4) {
    DWORD flags;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(h), &flags)) ++f.handles;
  }
  return f;
}

// One round of mixed calls against a host with a heap; returns the calls made.
long mixedRound(KexalHost& kx, long round) {
  long calls = 0;
  // A call that should succeed; one whose command is not built yet answers 999.
  auto call = [&](const char* name, std::vector<Arg> args) {
    ++calls;
    Outcome o = kx.call(name, args);
    if (!o.ok() && o.errorCode() != 999) ADD_FAILURE() << name << " in round " << round << ": " << o.text;
    return o;
  };
  auto fails = [&](const char* name, std::vector<Arg> args, int code) {
    ++calls;
    Outcome o = kx.call(name, args);
    if (o.errorCode() != code && o.errorCode() != 999) ADD_FAILURE() << name << ": " << o.text;
  };
  call("kxStatePush", {});
  call("kxDef", {"DWORD", "big", "3000000000"});      // text beside the integer
  call("kxDef", {"int[4]", "arr", "{1,-2,3,4}"});     // literal result
  call("kxDef", {"LPSTR[2]", "texts"});
  call("kxStrDef", {"name", "a text of some length"});
  call("kxSet", {"texts[0]", std::to_string(call("kxPtr", {"name"}).intValue)});
  call("kxSet", {"texts[1]", std::to_string(call("kxPtr", {"name"}).intValue)});
  call("kxGet", {"big"});
  call("kxGet", {"arr"});
  call("kxHexGet", {"arr"});
  call("kxCast", {"DWORD[2]", "arr"});
  call("kxItemize", {"arr", 4, ","});
  call("kxStrItemize", {"texts", 2});
  fails("kxGet", {"nope"}, 701);                      // error texts
  fails("kxSet", {"arr", "{1,2"}, 726);
  fails("kxCBItemVar", {999, 0}, 734);
  call("kxStatePop", {});
  int32_t block = call("kxMemAlloc", {64 + static_cast<int>(round % 512)}).intValue;
  call("kxMemFill", {block, 64, static_cast<int>(round)});
  call("kxMemCopy", {block, block + 8, 32});
  call("kxMemFree", {block});
  int32_t items = call("kxCBItemsAlloc", {2, 1, 1, 1024, 256}).intValue;
  call("kxCBItemDef", {items, 0, "pair.a", 0, 0});
  call("kxCBItemDef", {items, 1, "label", 1, 32});
  if (round % 16 == 0) {
    call("kxCBAutoDllCall",
         {"kxtestdll.dll", "", "kxtEnumPairs", "cb", "ret", "pair", items, 3});
    call("kxCBItemVar", {items, 0});
    call("kxCBItemVar", {items, 1});
  } else {
    fails("kxCBItemVar", {items, 0}, 739);
  }
  call("kxCBItemsFree", {items});
  if (round % 8 == 0) call("kxDllCall", {"kxtestdll.dll", "v", "slots2", "params"});
  if (round % 32 == 4) {  // calls the guard ends: the stack comes back wrong
    fails("kxDllCall", {"kxtestdll.dll", "v", "slots1", "params"}, 759);
    int32_t more = call("kxCBItemsAlloc", {1, 1, 1}).intValue;
    call("kxCBItemDef", {more, 0, "pair.b", 0, 0});
    fails("kxCBAutoDllCall", {"kxtestdll.dll", "", "slots1", "cb", "ret", "", more, 2}, 759);
    call("kxCBItemsFree", {more});
  }
  if (round % 64 == 0) {
    call("kxHeapDestroy", {});
    call("kxHeapCreate", {65536, 1000});
  }
  return calls;
}

// Types and variables the rounds use, made again after each new heap.
void prepare(KexalHost& kx) {
  if (!instanceOf(kx)->heap) kx.heap();
  if (kx.call("kxIsDefined", {"PAIR"}).intValue) return;
  for (auto& c : std::vector<std::pair<const char*, std::vector<Arg>>>{
           {"kxStructDef", {"PAIR"}}, {"kxFieldDef", {"DWORD", "a"}},
           {"kxFieldDef", {"DWORD", "b"}}, {"kxStructEnd", {}},
           {"kxStructDef", {"CB"}}, {"kxFieldDef", {"FARPROC", "kxCallbackProc"}},
           {"kxFieldDef", {"int", "n"}}, {"kxStructEnd", {}},
           {"kxDef", {"PAIR", "pair"}}, {"kxDef", {"CB", "cb"}},
           {"kxDef", {"int[2]", "ret", "{0,1}"}}, {"kxDef", {"int", "v"}},
           {"kxDef", {"PAIR", "params"}}, {"kxSet", {"cb.n", "2"}},
           {"kxStrDef", {"label", "a label"}}})
    kx.call(c.first, c.second);
}

long runCalls(KexalHost& kx, long target) {
  long made = 0;
  for (long round = 1; made < target; ++round) {
    prepare(kx);
    made += mixedRound(kx, round);
    if (::testing::Test::HasFailure()) break;
  }
  return made;
}

TEST(LongRun, MemoryAndHandlesComeBack) {
  long total = envNumber("KX_LONG_RUN_CALLS", 400000);
  KexalHost kx;
  runCalls(kx, total / 10 + 2000);  // warm-up: every allocator reaches its steady size
  Footprint before = measure();
  long made = runCalls(kx, total);
  Footprint after = measure();
  std::printf("[ long run ] %ld calls; committed %llu -> %llu bytes, process heap %llu -> %llu "
              "bytes in use, handles %lu -> %lu\n",
              made, static_cast<unsigned long long>(before.committed),
              static_cast<unsigned long long>(after.committed),
              static_cast<unsigned long long>(before.heapBusy),
              static_cast<unsigned long long>(after.heapBusy),
              static_cast<unsigned long>(before.handles), static_cast<unsigned long>(after.handles));
  EXPECT_LE(after.heapBusy, before.heapBusy + 16384) << "blocks of the global allocator leak";
  EXPECT_LE(after.committed, before.committed + 2 * 1024 * 1024) << "committed memory grows";
  EXPECT_LE(after.handles, before.handles + 2) << "handles leak";
  EXPECT_EQ(GetModuleHandleA("kxtestdll.dll"), nullptr) << "a library loaded by name stays loaded";
  EXPECT_TRUE(instanceInvariants(instanceOf(kx)));
}

}  // namespace
