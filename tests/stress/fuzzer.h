// The randomized stress sequence: generated and mutated inputs thrown at
// every command against a populated heap, with the checks after each call
// (see fuzz_test.cpp). Shared by the stress program, which runs it against
// the DLL, and the unit program, whose caches oracle runs it on the linked
// core both ways.
#pragma once
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include "fuzz_text.h"
#include "guard_pages.h"
#include "test_hooks.h"
#include "types/resolve.h"

namespace {

// Procedures of the test DLL and of the system that are harmless whatever
// their arguments: none of them writes through or calls what it is given,
// and none answers differently from run to run, so that a seed replays.
const char* const kHarmless[] = {"slots0", "slots1", "slots2", "slots3", "slots4", "slots6",
                                 "slotsC", "retInt", "retIntC", "retShort", "retChar",
                                 "retPointer", "retFloat", "retFloatC", "retDouble", "retDoubleC",
                                 "retFloatOf", "retDoubleOfInt", "f4", "f4c", "fd",
                                 "unsignedMix", "setError", "setErrorC", "kxtCalls",
                                 "GetVersion", "GetLastError",
                                 "kxnoSuchProcedure", ""};

// Commands whose effects stay in the heap, the owned block and the error
// codes (and callback items, which the oracle does not compare), so that
// they can be made twice on one state.
bool repeatable(const char* name) {
  static const char* const kNames[] = {"kxGet", "kxSet", "kxPtr", "kxSizeOf", "kxStrGet", "kxStrSet",
                                       "kxHexGet", "kxHexSet", "kxStrLen", "kxItemize",
                                       "kxStrItemize", "kxCast", "kxIsDefined", "kxDllCall",
                                       "kxDllCallC", "kxCBAutoDllCall"};
  for (const char* n : kNames)
    if (!std::strcmp(n, name)) return true;
  return false;
}

class Fuzzer {
 public:
  Fuzzer(uint32_t seed) : rng_(seed), gen_(rng_, world_) {
    MEMORY_BASIC_INFORMATION m;
    VirtualQuery(&m, &m, sizeof m);
    stackBottom_ = reinterpret_cast<uint32_t>(m.AllocationBase);
    stackTop_ = reinterpret_cast<uint32_t>(reinterpret_cast<NT_TIB*>(NtCurrentTeb())->StackBase);
  }

  // The caches' oracle: every call that changes no more than the heap, the
  // owned block and the error codes is made twice on the same state, without
  // caches and with them, and both must give the same outcome and leave the
  // same bytes; recent such calls are made again now and then, so that
  // entries meet the changes made since they were kept.
  // Random addresses are then confined (wildAddress): memory that the test
  // itself changes between the two calls would make them differ.
  void makeOracle() {
    oracle_ = true;
    gen_.confined = true;
  }
  long comparedCalls = 0;  // calls made both ways

  void setUp() {
    other_.heap(8192, 200);  // a second instance that no call here may touch
    other_.call("kxControl", {0, 1});
    other_.call("kxStatePush", {});
    other_.call("kxDef", {"int", "mine", "5"});
    other_.call("kxMemAlloc", {16});
    other_.call("kxCBItemsAlloc", {1, 1, 1});
    other_.call("kxMemFill", {KnownMemory::get().unmapped, 4, 0});  // leaves 713 behind
    world_.build(kx_);
    kx_.call("kxStatePush", {});
  }

  // One generated call; false once something is wrong.
  bool step(long iteration);

  void report() const {
    std::printf("[ stress ] the last calls before the failure:\n");
    for (const std::string& c : trail_) std::printf("    %s\n", c.c_str());
  }

  bool ready() const { return world_.ready; }
  long answered999 = 0;

 private:
  Outcome call(const char* name, const std::vector<Arg>& args);
  Outcome callNumber(int number, const char* name, const std::vector<Arg>& args);
  Outcome bothWays(int number, const char* name, const std::vector<Arg>& args);
  struct Mutable {
    std::vector<uint8_t> heap, owned;
    int32_t lastError, dllLastError;
    DWORD threadError;
  };
  void capture(Mutable* m);
  void restore(const Mutable& m);
  std::string leftBehind();
  Mutable before_;  // kept, so that the two calls meet the same test memory
  struct Recent {
    int number;
    std::string name;
    std::vector<Arg> args;
  };
  std::deque<Recent> recent_;  // repeatable calls made lately
  bool safeToWrite(uint32_t address, uint32_t n);
  bool referenceWritable(const std::string& ref, uint32_t textLength);
  uint32_t address(uint32_t n);
  void cbCall();
  void comeAndGo();
  void hostileCallbacks();

  KexalHost kx_;
  KexalHost other_;
  uint32_t stackBottom_, stackTop_;  // the reserved stack of the thread that runs the calls
  FuzzWorld world_;
  Rng rng_;
  TextGen gen_;
  bool oracle_ = false;
  bool replaying_ = false;  // the calls made again after a change of state are running
  std::deque<std::string> trail_;
  std::vector<int32_t> blocks_;  // memory blocks handed out and not freed
  bool broken_ = false;
  struct Tally {
    long calls = 0, successes = 0;
    std::map<int, long> codes;  // failures by code
  };
  std::map<std::string, Tally> tallies_;  // per command: calls made and succeeded

 public:
  void tallies() const {
    std::string line = "[ stress ] calls (succeeded):";
    for (const auto& [name, t] : tallies_) {
      line += "\n    " + name + " " + std::to_string(t.calls) + " (" + std::to_string(t.successes) +
              "); failures:";
      for (const auto& [code, n] : t.codes) line += " " + std::to_string(code) + "x" + std::to_string(n);
    }
    std::printf("%s\n", line.c_str());
  }

 private:
  bool trace_ = envNumber("KX_STRESS_TRACE", 0) != 0;  // print every call before it is made
};

Outcome Fuzzer::call(const char* name, const std::vector<Arg>& args) {
  return callNumber(KexalHost::numberOf(name), name, args);
}

Outcome Fuzzer::callNumber(int number, const char* name, const std::vector<Arg>& args) {
  std::string line = name;
  line += "(";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) line += ", ";
    const HostValue& v = args[i].value;
    if (v.typeFlags == VALUE_TEXT) line += "'" + shown(args[i].text) + "'";
    else line += std::to_string(v.intValue);
  }
  line += ")";
  trail_.push_back(line);
  if (trail_.size() > 24) trail_.pop_front();
  if (trace_) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }
  Snapshot before = snapshotOf(instanceOf(kx_));
  Snapshot bystander = snapshotOf(instanceOf(other_));
  bool twice = oracle_ && repeatable(name);
  Outcome o = twice ? bothWays(number, name, args) : kx_.call(number, args);
  if (!changedByFailure(bystander, snapshotOf(instanceOf(other_)), "", 0).empty()) {
    ADD_FAILURE() << name << " changed another instance";
    broken_ = true;
  }
  if (!o.ok()) {
    std::string change = changedByFailure(before, snapshotOf(instanceOf(kx_)), name, o.errorCode());
    if (!change.empty()) {
      ADD_FAILURE() << name << " failed with " << o.errorCode() << " yet changed " << change;
      broken_ = true;
    }
  }
  trail_.back() += " -> " + (o.typeFlags & VALUE_TEXT ? "'" + shown(o.text) + "'"
                                                      : std::to_string(o.intValue));
  uint16_t tags = fpuTags();
  if (tags != 0xFFFF) {
    ADD_FAILURE() << name << " left the x87 stack with tags " << std::hex << tags;
    broken_ = true;
  }
  if (!KnownMemory::get().guardsKept()) {
    ADD_FAILURE() << name << " took a guard page's guard away";
    broken_ = true;
  }
  ::testing::AssertionResult well = wellFormedOutcome(o);
  ::testing::AssertionResult inv = instanceInvariants(instanceOf(kx_));
  if (!well || !inv) {
    ADD_FAILURE() << name << ": " << (well ? "" : well.message()) << " "
                  << (inv ? "" : inv.message());
    broken_ = true;
  }
  if (o.errorCode() == 999) ++answered999;
  // Right after a change of state is where a stale entry would show.
  if (oracle_ && !twice && !replaying_ && !recent_.empty()) {
    replaying_ = true;
    Recent r = recent_[rng_.below(static_cast<uint32_t>(recent_.size()))];
    callNumber(r.number, r.name.c_str(), r.args);
    replaying_ = false;
  }
  Tally& t = tallies_[name];
  ++t.calls;
  if (o.ok()) ++t.successes;
  else ++t.codes[o.errorCode()];
  if (o.ok() && (o.typeFlags & VALUE_TEXT) && o.text.size() > 1 && o.text[0] == '#' &&
      o.text.size() <= REF_LITERAL_MAX) {
    if (gen_.results.size() < 64) gen_.results.push_back(o.text);
    else gen_.results[rng_.below(64)] = o.text;
  }
  return o;
}

void Fuzzer::capture(Mutable* m) {
  const ExtenderInstance* inst = instanceOf(kx_);
  const KnownMemory& mem = KnownMemory::get();
  m->heap.assign(inst->heap, inst->heap ? inst->heap + inst->heapSize : nullptr);
  m->owned.assign(mem.owned, mem.owned + KnownMemory::kOwnedSize);
  m->lastError = inst->lastError;
  m->dllLastError = inst->dllLastError;
  m->threadError = GetLastError();
}

void Fuzzer::restore(const Mutable& m) {
  ExtenderInstance* inst = instanceOf(kx_);
  if (!m.heap.empty()) std::memcpy(inst->heap, m.heap.data(), m.heap.size());
  std::memcpy(KnownMemory::get().owned, m.owned.data(), m.owned.size());
  inst->lastError = m.lastError;
  inst->dllLastError = m.dllLastError;
  SetLastError(m.threadError);
}

// What a call left in the heap, the owned block and the error codes, as a digest.
std::string Fuzzer::leftBehind() {
  const ExtenderInstance* inst = instanceOf(kx_);
  uint32_t h = 2166136261u;
  auto mix = [&h](const uint8_t* p, size_t n) {
    size_t i = 0;
    for (uint32_t w; i + 4 <= n; i += 4) {
      std::memcpy(&w, p + i, 4);
      h = (h ^ w) * 16777619u;
    }
    for (; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  };
  if (inst->heap) mix(inst->heap, static_cast<size_t>(inst->heapSize));
  mix(KnownMemory::get().owned, KnownMemory::kOwnedSize);
  return std::to_string(h) + " " + std::to_string(inst->lastError) + " " +
         std::to_string(inst->dllLastError);
}

// Clears the stack below the caller, so that a stray read of it meets the
// same bytes in both calls.
__attribute__((noinline)) void clearStackBelow() {
  volatile uint8_t area[32768];
  for (size_t i = 0; i < sizeof area; ++i) area[i] = 0;
}

Outcome Fuzzer::bothWays(int number, const char* name, const std::vector<Arg>& args) {
  ExtenderInstance* inst = instanceOf(kx_);
  capture(&before_);
  inst->cachesOff = 1;
  clearStackBelow();
  Outcome plain = kx_.call(number, args);
  std::string plainLeft = leftBehind();
  restore(before_);
  inst->cachesOff = 0;
  clearStackBelow();
  Outcome cached = kx_.call(number, args);
  std::string cachedLeft = leftBehind();
  ++comparedCalls;
  bool same = plain.status == cached.status && plain.typeFlags == cached.typeFlags &&
              plain.intValue == cached.intValue && plain.text == cached.text &&
              std::memcmp(&plain.floatValue, &cached.floatValue, sizeof(double)) == 0;
  if (!same || plainLeft != cachedLeft) {
    auto shownOutcome = [](const Outcome& o) {
      return (o.typeFlags & VALUE_TEXT ? "'" + shown(o.text) + "'" : std::to_string(o.intValue)) +
             " (flags " + std::to_string(o.typeFlags) + ")";
    };
    ADD_FAILURE() << name << ": without caches " << shownOutcome(plain) << ", with them "
                  << shownOutcome(cached) << "; left " << plainLeft << " and " << cachedLeft;
    broken_ = true;
  }
  if (recent_.size() >= 32) recent_.pop_front();
  recent_.push_back(Recent{number, name, args});
  return cached;
}

// A write there either stays in memory the test owns or the heap, or will
// be refused by the command's probe. Never the stack or an instance
// record: a generated pointer may hold any address (a cdecl call of a
// double-returning procedure leaves EAX, often a stack address, in a
// pointer return variable), and a probe of a stack page not yet committed
// commits it, so a write there would overwrite the extender's own frames.
bool Fuzzer::safeToWrite(uint32_t address, uint32_t n) {
  if (n == 0) return true;
  const ExtenderInstance* inst = instanceOf(kx_);
  const KnownMemory& mem = KnownMemory::get();
  if (overlaps(address, n, stackBottom_, stackTop_ - stackBottom_)) return false;
  for (KexalHost* kx : {&kx_, &other_})
    if (overlaps(address, n, reinterpret_cast<uint32_t>(instanceOf(*kx)), sizeof(ExtenderInstance)))
      return false;
  if (inst->heap && within(address, n, reinterpret_cast<uint32_t>(inst->heap),
                           static_cast<uint32_t>(inst->heapSize)))
    return true;
  if (within(address, n, reinterpret_cast<uint32_t>(mem.owned), KnownMemory::kOwnedSize))
    return true;
  return !guard::usableRange(address, n, true);
}

// Whether a write through the reference is safe: the object itself, and
// for a 4-byte object also where it points (a character pointer's text).
bool Fuzzer::referenceWritable(const std::string& ref, uint32_t textLength) {
  Outcome at = call("kxPtr", {ref});
  if (!at.ok()) return true;  // the write command fails the same way
  Outcome size = call("kxSizeOf", {ref});
  if (!size.ok()) return false;
  uint32_t a = static_cast<uint32_t>(at.intValue), n = static_cast<uint32_t>(size.intValue);
  if (!safeToWrite(a, n)) return false;
  if (n == 4 && guard::usableRange(a, 4, false)) {
    uint32_t target;
    std::memcpy(&target, reinterpret_cast<void*>(a), 4);
    if (!safeToWrite(target, textLength + 1)) return false;
  }
  return true;
}

// An address for the memory commands, n bytes of room where it is owned.
uint32_t Fuzzer::address(uint32_t n) {
  const KnownMemory& mem = KnownMemory::get();
  const ExtenderInstance* inst = instanceOf(kx_);
  uint32_t owned = reinterpret_cast<uint32_t>(mem.owned);
  switch (rng_.below(10)) {
    case 0: return owned + rng_.below(n < KnownMemory::kOwnedSize ? KnownMemory::kOwnedSize - n : 1);
    case 1: return mem.unmapped + rng_.below(65536);
    case 2: return mem.readOnly + rng_.below(4096);
    case 7: return rng_.chance(50) ? mem.guarded + rng_.below(KnownMemory::kGuardedSize)
                                   : mem.noAccess + rng_.below(4096);
    case 3: return rng_.below(65536);  // the lowest 64 KB are never mapped
    case 4: return inst->heap ? reinterpret_cast<uint32_t>(inst->heap) + rng_.below(inst->heapSize) : 0;
    case 5: return blocks_.empty() ? 0 : static_cast<uint32_t>(rng_.pick(blocks_)) + rng_.below(64);
    case 6: return reinterpret_cast<uint32_t>(inst->identTable) + rng_.below(4096);
    default: return wildAddress(rng_, oracle_);
  }
}

// kxCBAutoDllCall of an enumeration that checks its callbacks, with the
// parameter structure's count set afresh so that the enumeration ends.
void Fuzzer::cbCall() {
  if (rng_.chance(30)) return hostileCallbacks();
  bool doubles = rng_.chance(25);
  int n = static_cast<int>(rng_.below(6));
  if (doubles) {
    call("kxSet", {"cbd.n", n});
    call("kxSet", {"cbd.out", world_.doubleOut});
  } else {
    call("kxSet", {"cb.n", n});
  }
  static const char* const kIntReturns[] = {"ret", "cret", "ia", "", "v_int", "nodes", "rows[1]"};
  static const char* const kFloatReturns[] = {"dret", "da", "", "(dret)"};
  static const char* const kOtherParams[] = {"pair", "in", "v_int", "", "nodes[0]", "p3", "un"};
  std::string params = doubles ? "cbd" : "cb";
  if (rng_.chance(10)) params = rng_.pick(kOtherParams);
  if (rng_.chance(5)) params = "(" + params + ")";
  std::string cbReturn = doubles ? rng_.pick(kFloatReturns) : rng_.pick(kIntReturns);
  if (rng_.chance(10)) cbReturn = gen_.reference();
  // The callback removes what its parameter structure describes, so that
  // structure may describe no more than the enumeration passes: two slots,
  // or one for the floating enumeration. Generated ones only when they fail.
  static const char* const kPairParams[] = {"pair", "(pair)", "", "single", "v_int", "nodes[0]",
                                            "*pe", "out", "un", "ia"};
  static const char* const kSingleParams[] = {"single", "", "(single)", "v_int", "nodes[0]", "*pe"};
  std::string cbParams = doubles ? rng_.pick(kSingleParams) : rng_.pick(kPairParams);
  if (rng_.chance(15)) {
    cbParams = gen_.reference();
    if (call("kxPtr", {cbParams}).ok()) return;
  }
  // Floating callback values only where the enumeration takes them from ST0.
  if (!doubles && (cbReturn.find("da") != std::string::npos || cbReturn.find('#') != std::string::npos))
    return;
  if (doubles && cbReturn.find('#') != std::string::npos) return;
  std::string ret = rng_.chance(70) ? "" : gen_.reference();
  if (!referenceWritable(ret, 0)) return;
  const char* proc = doubles ? "kxtEnumDoubles" : rng_.chance(50) ? "kxtEnumPairs" : "kxtEnumTexts";
  // Mostly a block of its own whose items all name something.
  int32_t own = 0;
  if (rng_.chance(75)) {
    int32_t items = 1 + static_cast<int32_t>(rng_.below(4));
    Outcome a = call("kxCBItemsAlloc", {items,
                                        1 + static_cast<int32_t>(rng_.below(3)),
                                        static_cast<int32_t>(rng_.below(3))});
    if (a.ok()) {
      own = a.intValue;
      for (int32_t i = 0; i < items; ++i)
        call("kxCBItemDef", {own, i, rng_.chance(80) ? rng_.pick(world_.paths) : gen_.reference(),
                             static_cast<int32_t>(rng_.below(2)), 1 + static_cast<int32_t>(rng_.below(20))});
    }
  }
  int32_t handle = own ? own : rng_.chance(80) ? 256 + static_cast<int32_t>(rng_.below(8)) : gen_.integer();
  int32_t maxCalls = rng_.chance(80) ? 1 + static_cast<int32_t>(rng_.below(4)) : gen_.integer();
  call("kxCBAutoDllCall", {rng_.chance(90) ? "kxtestdll.dll" : gen_.moduleRef(), ret, proc,
                           params, cbReturn, cbParams, handle, maxCalls});
  if (own) {
    for (int32_t i = 0; i < 4; ++i) {
      Outcome v = call("kxCBItemVar", {own, i});
      if (v.ok()) call(rng_.chance(50) ? "kxGet" : "kxStrGet", {v.text + "[" + std::to_string(rng_.below(4)) + "]"});
    }
    if (rng_.chance(70)) call("kxCBItemsFree", {own});
  }
}

// Names that come and go with a state, laid out anew each time and used by
// references and DLL calls before and after the pop and after a packing
// change: what a kept resolution of them says must come and go with them.
void Fuzzer::comeAndGo() {
  static const char* const kTypes[] = {"int", "short", "double", "char", "BYTE[3]", "LPSTR"};
  std::string v = "kept" + std::to_string(rng_.below(3)), t = "Kept" + std::to_string(rng_.below(3));
  std::vector<std::vector<Arg>> uses = {
      {v + ".a"}, {v + ".b"}, {v}, {"(" + v + ").b"}, {v + ".c[1]"}, {"kept0.b"}, {"kept1.a"}};
  auto use = [&]() {
    for (int k = 0; k < 3; ++k) call(rng_.chance(50) ? "kxGet" : "kxPtr", rng_.pick(uses));
    call("kxSet", {v + ".b", static_cast<int32_t>(rng_.below(100))});
    // A module that stays loaded: an unload would make every entry stale.
    static const std::string kernel = "?" + std::to_string(reinterpret_cast<uint32_t>(GetModuleHandleA("kernel32.dll")));
    call("kxDllCallC", {kernel, v + ".b", "GetVersion", rng_.chance(50) ? v : "kept0"});
  };
  // The generation the first round's entries were kept at: the second
  // round may put the counter 2^32 raises past it, where a 32-bit count
  // would meet it again.
  Generation firstRound = 0;
  call("kxStatePush", {});
  for (int round = 0; round < 2; ++round) {
    call("kxStructDef", {t});
    call("kxFieldDef", {rng_.pick(kTypes), "a"});
    call("kxFieldDef", {"int", "b"});
    if (rng_.chance(50)) call("kxFieldDef", {"short[4]", "c"});
    call("kxStructEnd", {});
    call("kxDef", {t, v});
    if (round == 0 && instanceOf(kx_)) firstRound = instanceOf(kx_)->generation;
    if (round == 1 && firstRound && instanceOf(kx_) && rng_.chance(50))
      setGeneration(instanceOf(kx_), afterWrapOf32(firstRound));
    use();
    if (rng_.chance(50)) {
      call("kxControl", {1, 1 << rng_.below(4)});
      use();
    }
    call("kxStatePop", {});
    use();
    call("kxStatePush", {});
  }
  call("kxStatePop", {});
}

// Callbacks whose arguments are hostile addresses, with items that follow
// them: every capture must probe what it reads.
void Fuzzer::hostileCallbacks() {
  constexpr int kSlots = 4;  // what a CBP parameter structure consumes
  uint32_t* slots = reinterpret_cast<uint32_t*>(KnownMemory::get().owned + 0x3000);
  for (int i = 0; i < kSlots; ++i) slots[i] = rng_.chance(20) ? wildAddress(rng_, oracle_) : address(16);
  call("kxSet", {"cbs.n", 1 + static_cast<int32_t>(rng_.below(4))});
  call("kxSet", {"cbs.slots", reinterpret_cast<uint32_t>(slots)});
  call("kxSet", {"cbs.count", kSlots});
  static const char* const kItems[] = {"cbp.s", "cbp.p", "*cbp.p", "cbp.p[3]", "cbp.s[2]",
                                       "cbp.q->val", "cbp.q->name", "cbp.q->next->ut",
                                       "cbp.q->ut", "*cbp.s", "cbp.d", "cbp"};
  int32_t items = 1 + static_cast<int32_t>(rng_.below(6));
  Outcome a = call("kxCBItemsAlloc", {items, 1 + static_cast<int32_t>(rng_.below(3)),
                                      static_cast<int32_t>(rng_.below(3)), 1024, 256});
  if (!a.ok()) return;
  int32_t h = a.intValue;
  for (int32_t i = 0; i < items; ++i)
    call("kxCBItemDef", {h, i, rng_.pick(kItems), static_cast<int32_t>(rng_.below(2)),
                         1 + static_cast<int32_t>(rng_.below(300))});
  call("kxCBAutoDllCall", {"kxtestdll.dll", "", "kxtEnumSlots", "cbs", rng_.chance(50) ? "ret" : "",
                           rng_.chance(90) ? "cbp" : "single", h, 1 + static_cast<int32_t>(rng_.below(3))});
  for (int32_t i = 0; i < items; ++i) {
    call("kxCBItemError", {h, i});
    Outcome v = call("kxCBItemVar", {h, i});
    if (!v.ok()) continue;
    std::string element = v.text + "[" + std::to_string(rng_.below(3)) + "]";
    call("kxGet", {element});
    call("kxStrGet", {element});
    call("kxHexGet", {element});
  }
  call("kxCBItemsFree", {h});
}

bool Fuzzer::step(long iteration) {
  if (iteration % 500 == 0) {  // give the table and the heap back now and then
    for (int i = 0; i < 2 * MAX_DEF_LEVELS && instanceOf(kx_)->def.entry; ++i)
      call(rng_.chance(50) ? "kxStructEnd" : "kxUnionEnd", {});
    while (instanceOf(kx_)->states.depth > 0 && call("kxStatePop", {}).ok()) {
    }
    call("kxStatePush", {});
  }
  if (iteration % 5000 == 4999) {  // a new heap of another size
    call("kxHeapDestroy", {});
    call("kxHeapCreate", {static_cast<int32_t>(rng_.below(3 * 65536)), gen_.integer()});
    for (int i = 0; i < 3; ++i) call("kxStatePop", {});  // states of the heap destroyed
    world_.build(kx_, 32768 + static_cast<int>(rng_.below(65536)), 1000 + static_cast<int>(rng_.below(3000)));
    call("kxStatePush", {});
  }
  if (oracle_ && rng_.chance(3)) {
    comeAndGo();
    return !broken_;
  }
  if (oracle_ && !recent_.empty() && rng_.chance(25)) {
    Recent r = recent_[rng_.below(static_cast<uint32_t>(recent_.size()))];
    callNumber(r.number, r.name.c_str(), r.args);
    return !broken_;
  }
  uint32_t pick = rng_.below(100);
  TextGen& g = gen_;
  if (pick < 12) {
    call("kxGet", {g.reference()});
  } else if (pick < 16) {
    call("kxPtr", {g.reference()});
  } else if (pick < 19) {
    call("kxSizeOf", {rng_.chance(30) ? g.typeText() : g.reference()});
  } else if (pick < 25) {
    std::string ref = g.reference();
    Arg value = rng_.chance(70) ? Arg(g.value()) : rng_.chance(50) ? Arg(g.integer()) : Arg(rng_.next() / 7.0);
    if (referenceWritable(ref, 0)) call("kxSet", {ref, value});
  } else if (pick < 31) {
    std::vector<Arg> args = {g.typeText(), g.name()};
    if (rng_.chance(60)) args.push_back(rng_.chance(80) ? Arg(g.value()) : Arg(g.integer()));
    call("kxDef", args);
  } else if (pick < 33) {
    std::vector<Arg> args = {g.name(), rng_.chance(80) ? g.value() : std::string(300, 's')};
    if (rng_.chance(50)) args.push_back(g.integer());
    call("kxStrDef", args);
  } else if (pick < 36) {
    if (rng_.chance(50)) call("kxCast", {g.reference()});
    else call("kxCast", {g.typeText(), g.reference()});
  } else if (pick < 38) {
    call("kxIsDefined", {rng_.chance(50) ? g.name() : g.typeText()});
  } else if (pick < 44) {  // structure definitions, in any order
    static const char* const kDefs[] = {"kxStructDef", "kxUnionDef", "kxFieldDef", "kxFieldDef",
                                        "kxFieldDef", "kxStructBegin", "kxUnionBegin",
                                        "kxStructEnd", "kxUnionEnd", "kxTypeDef"};
    const char* c = rng_.pick(kDefs);
    std::string fieldName = g.name();
    if (fieldName == "kxCallbackProc") fieldName = "f";
    if (!std::strcmp(c, "kxStructDef") || !std::strcmp(c, "kxUnionDef")) call(c, {g.name()});
    else if (!std::strcmp(c, "kxFieldDef") || !std::strcmp(c, "kxTypeDef")) call(c, {g.typeText(), fieldName});
    else call(c, {});
  } else if (pick < 48) {
    call(rng_.chance(50) ? "kxHexGet" : "kxStrGet", {g.reference()});
  } else if (pick < 50) {
    call("kxStrLen", {g.reference()});
  } else if (pick < 53) {
    std::string ref = g.reference();
    Outcome size = call("kxSizeOf", {ref});
    std::string hex = g.hexText(size.ok() ? size.intValue : static_cast<int>(rng_.below(16)));
    if (referenceWritable(ref, 0)) call("kxHexSet", {ref, hex});
  } else if (pick < 55) {
    std::string ref = g.reference(), text = g.value();
    if (referenceWritable(ref, static_cast<uint32_t>(text.size()))) call("kxStrSet", {ref, text});
  } else if (pick < 60) {
    int32_t count = rng_.chance(80) ? static_cast<int32_t>(rng_.below(12)) - 1 : g.integer();
    static const char* const kLists[] = {"sa", "names", "ia", "da", "out.names", "rows[1]",
                                         "p_valid", "cp_hello", "out.grid", "nodes", "v_LPSTR",
                                         "pp", "ca", "cp_noend", "cp_bad", "p_unmapped", "rows",
                                         "p_guard", "cp_guard", "p_noaccess"};
    std::vector<Arg> args = {rng_.chance(50) ? std::string(rng_.pick(kLists)) : g.reference(), count};
    if (rng_.chance(60)) args.push_back(g.delimiter());
    call(rng_.chance(50) ? "kxItemize" : "kxStrItemize", args);
  } else if (pick < 64) {
    static const char* const kReturns[] = {"", "v_int", "v_double", "v_float", "v_char", "v_short",
                                           "ret[1]", "dret[1]", "in", "ia", "*p_ro", "*p_null"};
    std::string ret = rng_.chance(70) ? rng_.pick(kReturns) : g.reference();
    std::string params = rng_.chance(60) ? rng_.pick(world_.structs)
                         : rng_.chance(50) ? rng_.pick(world_.variables) : g.reference();
    std::string module = rng_.chance(70) ? "kxtestdll.dll" : g.moduleRef();
    static const char* const kCdecl[] = {"slotsC", "retIntC", "f4c", "retFloatC",
                                         "retDoubleC", "setErrorC", "kxtCalls"};
    bool cConvention = rng_.chance(50);
    const char* proc = rng_.pick(kHarmless);
    if (rng_.chance(30)) {  // calls that go through: the callee removes what it should
      proc = cConvention ? rng_.pick(kCdecl) : "slots2";
      if (!cConvention) params = "pair";
    }
    if (referenceWritable(ret, 0)) call(cConvention ? "kxDllCallC" : "kxDllCall", {module, ret, proc, params});
  } else if (pick < 67) {
    cbCall();
  } else if (pick < 73) {  // callback items with hostile handles and indexes
    static const char* const kItems[] = {"kxCBItemsAlloc", "kxCBItemDef", "kxCBItemVar",
                                         "kxCBItemError", "kxCBItemsFree"};
    const char* c = rng_.pick(kItems);
    int32_t h = rng_.chance(70) ? 256 + static_cast<int32_t>(rng_.below(9)) : g.integer();
    int32_t i = rng_.chance(70) ? static_cast<int32_t>(rng_.below(5)) : g.integer();
    if (!std::strcmp(c, "kxCBItemsAlloc")) {
      std::vector<Arg> args = {static_cast<int32_t>(rng_.below(35)) - 1,
                               rng_.chance(90) ? static_cast<int32_t>(rng_.below(6)) : g.integer() % 100000,
                               rng_.chance(90) ? static_cast<int32_t>(rng_.below(4)) - 1 : g.integer() % 100000};
      if (rng_.chance(50)) args.push_back(g.integer() % 1000000);
      if (rng_.chance(50)) args.push_back(g.integer() % 1000000);
      call(c, args);
    } else if (!std::strcmp(c, "kxCBItemDef")) {
      call(c, {h, i, rng_.chance(80) ? g.reference() : "", static_cast<int32_t>(rng_.below(3)),
               rng_.chance(80) ? static_cast<int32_t>(rng_.below(40)) : g.integer()});
    } else if (!std::strcmp(c, "kxCBItemVar")) {
      Outcome v = call(c, {h, i});
      if (v.ok()) call("kxGet", {v.text + "[" + std::to_string(rng_.below(6)) + "]"});
    } else {
      call(c, !std::strcmp(c, "kxCBItemsFree") ? std::vector<Arg>{h} : std::vector<Arg>{h, i});
    }
  } else if (pick < 85) {  // the memory commands
    uint32_t n = rng_.chance(80) ? rng_.below(256) : rng_.chance(50) ? rng_.below(70000) : rng_.next();
    int32_t count = rng_.chance(5) ? -1 - static_cast<int32_t>(rng_.below(5)) : static_cast<int32_t>(n);
    switch (rng_.below(9)) {
      case 0: {
        int32_t size = rng_.chance(90) ? static_cast<int32_t>(rng_.below(5000)) - 1 : g.integer() % (1 << 20);
        Outcome o = call("kxMemAlloc", {size});
        if (o.ok() && o.intValue) blocks_.push_back(o.intValue);
        break;
      }
      case 1: {
        int32_t a = !blocks_.empty() && rng_.chance(60) ? rng_.pick(blocks_) : static_cast<int32_t>(address(1));
        Outcome o = call("kxMemFree", {a});
        if (o.ok()) {
          for (size_t i = 0; i < blocks_.size(); ++i)
            if (blocks_[i] == a) { blocks_.erase(blocks_.begin() + i); break; }
        }
        break;
      }
      case 2: {
        uint32_t to = address(n);
        if (count < 0 || safeToWrite(to, n)) call("kxMemCopy", {to, address(n), count});
        break;
      }
      case 3: {
        uint32_t to = address(n);
        if (count < 0 || safeToWrite(to, n)) call("kxMemFill", {to, count, g.integer()});
        break;
      }
      case 4:
      case 5: {
        uint32_t to = address(n);
        if (count < 0 || safeToWrite(to, n))
          call(rng_.chance(50) ? "kxGetIDMem" : "kxGetHeapMem", {to, count});
        break;
      }
      case 6: call("kxIsBadReadPtr", {address(n), count}); break;
      case 7: call("kxIsBadStringPtr", {address(n), count}); break;
      default: {
        uint32_t at = address(n);
        if (safeToWrite(at, n)) call("kxIsBadWritePtr", {at, count});
        break;
      }
    }
  } else if (pick < 90) {
    uint32_t selector = rng_.below(3);
    Arg v = rng_.chance(70) ? Arg(static_cast<int32_t>(rng_.below(10))) : Arg(g.value());
    if (rng_.chance(20)) v = Arg(2.0);
    if (selector == 2) call("kxControl", {g.integer()});
    else call("kxControl", {static_cast<int32_t>(selector), v});
  } else if (pick < 95) {
    call(rng_.chance(50) ? "kxStatePush" : "kxStatePop", {});
  } else {
    switch (rng_.below(6)) {
      case 0: call("kxLastError", {}); break;
      case 1: call("kxDllLastError", {}); break;
      case 2: call("kxInfo", {g.integer(), g.integer(), g.integer(), g.integer()}); break;
      case 3: call("kxIf", {g.integer(), g.value(), g.integer()}); break;
      case 4: call("kxHeapCreate", {g.integer() % 100000, g.integer()}); break;
      default: {  // numbers that name no function, and numbers whose high half is ignored
        static const int32_t kNumbers[] = {-4, -5, -100, -32768, 49, 50, 1000, 32767,
                                           0x10000 + 12, 0x7FFF0000 + 2, -65536 + 20};
        int32_t number = rng_.pick(kNumbers);
        callNumber(number, ("function " + std::to_string(number)).c_str(),
                   {g.reference(), g.integer(), g.value()});
        break;
      }
    }
  }
  return !broken_;
}

}  // namespace
