// The benchmark: every figure is the median time of one operation over
// interleaved repetitions, with its ratio to a baseline measured in the same run.
#include <windows.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "bench_clock.h"
#include "bench_host.h"
#include "script.h"

namespace {

// One line of the report.
struct Figure {
  std::string name;
  int baseline = -1;              // figure whose median divides this one's, -1 for none
  double target = 0;              // the ratio to stay within, 0 for none
  double perRun = 1;              // operations in one run (callbacks in one call)
  std::function<void()> prepare;  // untimed, before every run; forces runs of one
  std::function<void(int)> runs;  // n runs back to back
  std::string missing;            // why the figure cannot be measured, empty when it can
  int batch = 1;                  // runs per timed sample
  std::vector<double> samples;    // ns per operation, one per repetition
};

std::vector<Figure> gFigures;
volatile int32_t gSink;           // keeps direct calls from being dropped
volatile double gSinkD;

// Appends a figure; returns its index.
int add(Figure f) {
  gFigures.push_back(std::move(f));
  return static_cast<int>(gFigures.size()) - 1;
}

// A figure that cannot be measured, with the reason.
int addMissing(const std::string& name, int baseline, const std::string& why) {
  Figure f;
  f.name = name;
  f.baseline = baseline;
  f.missing = why;
  return add(std::move(f));
}

// The first failure of a list of set-up calls, as "kxDef: 999", or "".
struct Setup {
  BenchInstance& kx;
  std::string failure;
  Answer run(int number, const char* label, const std::vector<BArg>& args) {
    Answer a = kx.call(number, args);
    if (a.code && failure.empty()) failure = std::string(label) + ": " + std::to_string(a.code);
    return a;
  }
};

// A prepared call that must succeed once before it is timed.
std::string check(Prepared& p, const char* label) {
  int status = p.run();
  if (status == 0) return "";
  int code = (p.result.typeFlags & VALUE_TEXT) && p.result.stringValue ? std::atoi(p.result.stringValue) : status;
  return std::string(label) + ": " + std::to_string(code);
}

// A figure that runs one prepared script-function call.
int addCall(const std::string& name, int baseline, double target, Prepared p, const char* label,
            const std::string& setupFailure) {
  if (!setupFailure.empty()) return addMissing(name, baseline, setupFailure);
  auto shared = std::make_shared<Prepared>(std::move(p));
  std::string why = check(*shared, label);
  if (!why.empty()) return addMissing(name, baseline, why);
  Figure f;
  f.name = name;
  f.baseline = baseline;
  f.target = target;
  f.runs = [shared](int n) {
    for (int i = 0; i < n; ++i) shared->run();
  };
  return add(std::move(f));
}

// A procedure of the test DLL, or null.
void* testProc(HMODULE dll, const char* name) {
  return dll ? reinterpret_cast<void*>(GetProcAddress(dll, name)) : nullptr;
}

// A baseline that calls a procedure of the test DLL directly.
template <typename Fn, typename Body>
int addDirect(const std::string& name, HMODULE dll, const char* proc, Body body) {
  auto fn = reinterpret_cast<Fn>(testProc(dll, proc));
  if (!fn) return addMissing(name, -1, std::string(proc) + " not exported");
  Figure f;
  f.name = name;
  f.runs = [fn, body](int n) { body(fn, n); };
  return add(std::move(f));
}

// The module reference of a handle the script already holds: "?" and the number.
std::string handleText(HMODULE dll) {
  std::string text = "?";  // appended, not concatenated: GCC 12 warns wrongly on "?" + text here
  return text += std::to_string(reinterpret_cast<uintptr_t>(dll));
}

// Memory outside the heap, as a system procedure hands it to a script: a Q
// structure, then 1,000 string pointers and their texts.
void outsideFigures(BenchInstance& kx, int plain) {
  constexpr int kTexts = 1000;
  static char* block = static_cast<char*>(
      VirtualAlloc(nullptr, 65536, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  Setup s{kx, ""};
  if (!block) s.failure = "VirtualAlloc failed";
  auto at = [](const void* p) { return static_cast<int>(reinterpret_cast<uintptr_t>(p)); };
  char** pointers = reinterpret_cast<char**>(block + 64);
  char* texts = block + 64 + kTexts * sizeof(char*);
  for (int i = 0; block && i < kTexts; ++i) {
    pointers[i] = texts + 16 * i;
    std::snprintf(pointers[i], 16, "text %d", i);
  }
  s.run(FN_kxDef, "kxDef", {"Q*", "po", block ? at(block) : 0});
  s.run(FN_kxDef, "kxDef", {"LPSTR*", "texts", block ? at(pointers) : 0});
  addCall("kxGet p->q, outside the heap", plain, 0, kx.prepare(FN_kxGet, {"po->q"}), "kxGet",
          s.failure);
  addCall("kxSet p->q, outside the heap", plain, 0, kx.prepare(FN_kxSet, {"po->q", 9}), "kxSet",
          s.failure);
  addCall("kxStrItemize of 1,000 texts outside", plain, 0,
          kx.prepare(FN_kxStrItemize, {"texts", kTexts, ","}), "kxStrItemize", s.failure);
}

// Variables, structures and pointers for the access figures, in one instance.
void accessFigures(BenchInstance& kx, int directTrivial) {
  Setup s{kx, ""};
  s.run(FN_kxDef, "kxDef", {"int", "vi", "5"});
  s.run(FN_kxStructDef, "kxStructDef", {"Inner"});
  s.run(FN_kxFieldDef, "kxFieldDef", {"int", "a"});
  s.run(FN_kxFieldDef, "kxFieldDef", {"int[8]", "arr"});
  s.run(FN_kxStructEnd, "kxStructEnd", {});
  s.run(FN_kxStructDef, "kxStructDef", {"Outer"});
  s.run(FN_kxFieldDef, "kxFieldDef", {"int", "x"});
  s.run(FN_kxFieldDef, "kxFieldDef", {"Inner", "inner"});
  s.run(FN_kxStructEnd, "kxStructEnd", {});
  s.run(FN_kxStructDef, "kxStructDef", {"Q"});
  s.run(FN_kxFieldDef, "kxFieldDef", {"int", "x"});
  s.run(FN_kxFieldDef, "kxFieldDef", {"int", "q"});
  s.run(FN_kxStructEnd, "kxStructEnd", {});
  s.run(FN_kxDef, "kxDef", {"Outer", "s"});
  s.run(FN_kxDef, "kxDef", {"Q", "qv"});
  s.run(FN_kxDef, "kxDef", {"Q*", "p"});
  Answer qv = s.run(FN_kxPtr, "kxPtr", {"qv"});
  s.run(FN_kxSet, "kxSet", {"p", qv.intValue});
  s.run(FN_kxSet, "kxSet", {"s.inner.arr[3]", 7});
  s.run(FN_kxSet, "kxSet", {"qv.q", 8});
  int plain = addCall("kxGet of an int", directTrivial, 8, kx.prepare(FN_kxGet, {"vi"}), "kxGet",
                      s.failure);
  addCall("kxGet s.inner.arr[3]", plain, 1.6, kx.prepare(FN_kxGet, {"s.inner.arr[3]"}), "kxGet",
          s.failure);
  addCall("kxSet s.inner.arr[3]", plain, 0, kx.prepare(FN_kxSet, {"s.inner.arr[3]", 9}), "kxSet",
          s.failure);
  addCall("kxGet p->q", plain, 1.4, kx.prepare(FN_kxGet, {"p->q"}), "kxGet", s.failure);
  addCall("kxSet p->q", plain, 0, kx.prepare(FN_kxSet, {"p->q", 9}), "kxSet", s.failure);
  outsideFigures(kx, plain);
}

// A state pushed, one variable defined and the state popped again, in a
// table of `total` identifiers: a pop costs what it forgets, not what stays.
int addPopFigure(BenchInstance& kx, int total, int baseline, const std::string& setupFailure) {
  std::string name = "push, kxDef, pop, " + std::to_string(total) + " ids";
  if (!setupFailure.empty()) return addMissing(name, baseline, setupFailure);
  auto steps = std::make_shared<std::vector<Prepared>>();
  steps->push_back(kx.prepare(FN_kxStatePush, {}));
  steps->push_back(kx.prepare(FN_kxDef, {"int", "popped"}));
  steps->push_back(kx.prepare(FN_kxStatePop, {}));
  const char* labels[] = {"kxStatePush", "kxDef", "kxStatePop"};
  for (size_t i = 0; i < steps->size(); ++i) {
    std::string why = check((*steps)[i], labels[i]);
    if (!why.empty()) return addMissing(name, baseline, why);
  }
  Figure f;
  f.name = name;
  f.baseline = baseline;
  f.target = baseline >= 0 ? 1.5 : 0;
  f.runs = [steps](int n) {
    for (int i = 0; i < n; ++i)
      for (Prepared& p : *steps) p.run();
  };
  return add(std::move(f));
}

// kxGet of the last variable, and a pop, in tables of 50, 1,000 and 30,000
// identifiers.
void tableFigures(std::vector<BenchInstance*>& keep) {
  int base = -1, popBase = -1;
  for (int total : {50, 1000, 30000}) {
    auto* kx = new BenchInstance;
    keep.push_back(kx);
    Setup s{*kx, ""};
    s.run(FN_kxHeapCreate, "kxHeapCreate", {262144, 32767});
    char name[16] = "";
    for (int i = 0; i < total - 40 && s.failure.empty(); ++i) {
      std::snprintf(name, sizeof name, "v%05d", i);
      s.run(FN_kxDef, "kxDef", {"int", name});
    }
    Answer count = s.run(FN_kxInfo, "kxInfo", {2});
    if (s.failure.empty() && count.intValue != total) s.failure = "identifier count";
    std::string label = "kxGet, " + std::to_string(total) + " identifiers";
    int f = addCall(label, base, total == 50 ? 0 : 1.1, kx->prepare(FN_kxGet, {name}), "kxGet",
                    s.failure);
    int pop = addPopFigure(*kx, total, popBase, s.failure);
    if (total == 50) {
      base = f;
      popBase = pop;
    }
  }
}

typedef int(__stdcall* F4)(int, int, int, int);
typedef int(__cdecl* F4C)(int, int, int, int);
typedef double(__stdcall* FD)(double, int);
typedef int(__stdcall* TrivialFn)(int);

// kxDllCall and kxDllCallC of f4, f4c and fd against their direct calls.
void dllFigures(BenchInstance& kx, HMODULE dll) {
  int d4 = addDirect<F4>("direct f4", dll, "f4", [](F4 fn, int n) {
    for (int i = 0; i < n; ++i) gSink = gSink + fn(1, 2, 3, i);
  });
  int d4c = addDirect<F4C>("direct f4c", dll, "f4c", [](F4C fn, int n) {
    for (int i = 0; i < n; ++i) gSink = gSink + fn(1, 2, 3, i);
  });
  int dd = addDirect<FD>("direct fd", dll, "fd", [](FD fn, int n) {
    for (int i = 0; i < n; ++i) gSinkD = gSinkD + fn(1.5, i);
  });
  Setup s{kx, ""};
  s.run(FN_kxStructDef, "kxStructDef", {"P4"});
  for (const char* f : {"a", "b", "c", "d"}) s.run(FN_kxFieldDef, "kxFieldDef", {"int", f});
  s.run(FN_kxStructEnd, "kxStructEnd", {});
  s.run(FN_kxStructDef, "kxStructDef", {"PD"});
  s.run(FN_kxFieldDef, "kxFieldDef", {"double", "x"});
  s.run(FN_kxFieldDef, "kxFieldDef", {"int", "n"});
  s.run(FN_kxStructEnd, "kxStructEnd", {});
  s.run(FN_kxDef, "kxDef", {"P4", "p4", "{1,2,3,4}"});
  s.run(FN_kxDef, "kxDef", {"PD", "pd", "{1.5,3}"});
  s.run(FN_kxDef, "kxDef", {"int", "r4"});
  s.run(FN_kxDef, "kxDef", {"double", "rd"});
  if (!dll && s.failure.empty()) s.failure = "kxtestdll.dll not loaded";
  std::string h = handleText(dll);
  addCall("kxDllCall f4", d4, 16, kx.prepare(FN_kxDllCall, {h, "r4", "f4", "p4"}), "kxDllCall",
          s.failure);
  addCall("kxDllCallC f4c", d4c, 16, kx.prepare(FN_kxDllCallC, {h, "r4", "f4c", "p4"}),
          "kxDllCallC", s.failure);
  addCall("kxDllCall fd", dd, 8, kx.prepare(FN_kxDllCall, {h, "rd", "fd", "pd"}), "kxDllCall",
          s.failure);
}

constexpr int kCallbacks = 1000000;
typedef int(__stdcall* PairCallback)(uint32_t, uint32_t);
typedef int(__stdcall* EnumPairs)(PairCallback, uint32_t);
// The plain C callback of the baseline: answers 1 (go on) as the extender's does.
int __stdcall plainCallback(uint32_t index, uint32_t value) { return (index ^ value) != 1; }

// A kxCBAutoDllCall figure; each run gets a fresh block with the given items.
int addAutoCall(BenchInstance& kx, const std::string& name, int baseline, double target,
                const std::string& h, const std::vector<const char*>& items, std::string failure) {
  auto block = std::make_shared<int>(0);
  auto makeBlock = [&kx, block, items]() -> std::string {
    if (*block) kx.call(FN_kxCBItemsFree, {*block});
    // A block holds one item at least: "no items" is one item stopped by an
    // error at an earlier call, which captures nothing.
    int n = items.empty() ? 1 : static_cast<int>(items.size());
    Answer a = kx.call(FN_kxCBItemsAlloc, {n, kCallbacks + 1, 0});
    if (a.code) return "kxCBItemsAlloc: " + std::to_string(a.code);
    *block = a.intValue;
    for (int i = 0; i < n; ++i) {
      Answer d = kx.call(FN_kxCBItemDef, {*block, i, items.empty() ? "undefinedName" : items[i], 0, 0});
      if (d.code) return "kxCBItemDef: " + std::to_string(d.code);
    }
    return "";
  };
  if (failure.empty()) failure = makeBlock();
  if (!failure.empty()) return addMissing(name, baseline, failure);
  auto call = std::make_shared<Prepared>(kx.prepare(
      FN_kxCBAutoDllCall, {h, "re", "enumPairs", "ep", "cbr", "cp", *block, kCallbacks}));
  call->args[6].intValue = *block;
  std::string why = check(*call, "kxCBAutoDllCall");
  if (why.empty() && call->result.intValue != kCallbacks) why = "kxCBAutoDllCall: wrong call count";
  if (!why.empty()) return addMissing(name, baseline, why);
  Figure f;
  f.name = name;
  f.baseline = baseline;
  f.target = target;
  f.perRun = kCallbacks;
  if (!items.empty())
    f.prepare = [makeBlock, call, block]() {
      makeBlock();
      call->args[6].intValue = *block;
    };
  f.runs = [call](int n) {
    for (int i = 0; i < n; ++i) call->run();
  };
  return add(std::move(f));
}

// Callbacks of an enumeration of 1,000,000 pairs: a plain C callback, the
// extender's with no items and with two int items.
void callbackFigures(BenchInstance& kx, HMODULE dll) {
  auto enumPairs = reinterpret_cast<EnumPairs>(testProc(dll, "enumPairs"));
  int plain = -1;
  if (!enumPairs) {
    plain = addMissing("plain C callback", -1, "enumPairs not exported");
  } else {
    Figure f;
    f.name = "plain C callback";
    f.perRun = kCallbacks;
    f.runs = [enumPairs](int n) {
      for (int i = 0; i < n; ++i) gSink = gSink + enumPairs(plainCallback, kCallbacks);
    };
    plain = add(std::move(f));
  }
  Setup s{kx, ""};
  s.run(FN_kxStructDef, "kxStructDef", {"EP"});
  s.run(FN_kxFieldDef, "kxFieldDef", {"FARPROC", "kxCallbackProc"});
  s.run(FN_kxFieldDef, "kxFieldDef", {"DWORD", "count"});
  s.run(FN_kxStructEnd, "kxStructEnd", {});
  s.run(FN_kxStructDef, "kxStructDef", {"CP"});
  s.run(FN_kxFieldDef, "kxFieldDef", {"DWORD", "index"});
  s.run(FN_kxFieldDef, "kxFieldDef", {"DWORD", "value"});
  s.run(FN_kxStructEnd, "kxStructEnd", {});
  s.run(FN_kxDef, "kxDef", {"EP", "ep"});
  s.run(FN_kxSet, "kxSet", {"ep.count", kCallbacks});
  s.run(FN_kxDef, "kxDef", {"CP", "cp"});
  s.run(FN_kxDef, "kxDef", {"int[2]", "cbr", "{0,1}"});
  s.run(FN_kxDef, "kxDef", {"int", "re"});
  s.run(FN_kxDef, "kxDef", {"int", "itemA"});
  s.run(FN_kxDef, "kxDef", {"int", "itemB"});
  if (!dll && s.failure.empty()) s.failure = "kxtestdll.dll not loaded";
  std::string h = handleText(dll);
  addAutoCall(kx, "callback, no items", plain, 2.2, h, {}, s.failure);
  addAutoCall(kx, "callback, two int items", plain, 6, h, {"cp.index", "cp.value"}, s.failure);
}

// kxStrGet and kxStrSet of a 64-character UTF-16 array, converted in the
// ANSI code page, against the same of a char array: within 2 times.
void wideTextFigures(BenchInstance& kx) {
  std::string text(63, 'w');
  Setup s{kx, ""};
  s.run(FN_kxTypeDef, "kxTypeDef", {"__uint16", "WCHAR"});
  s.run(FN_kxDef, "kxDef", {"char[64]", "narrow64"});
  s.run(FN_kxDef, "kxDef", {"WCHAR[64]", "wide64"});
  s.run(FN_kxStrSet, "kxStrSet", {"narrow64", text});
  s.run(FN_kxStrSet, "kxStrSet", {"wide64", text});
  int get = addCall("kxStrGet char[64]", -1, 0, kx.prepare(FN_kxStrGet, {"narrow64"}), "kxStrGet",
                    s.failure);
  int set = addCall("kxStrSet char[64]", -1, 0, kx.prepare(FN_kxStrSet, {"narrow64", text}),
                    "kxStrSet", s.failure);
  addCall("kxStrGet WCHAR[64]", get, 2, kx.prepare(FN_kxStrGet, {"wide64"}), "kxStrGet",
          s.failure);
  addCall("kxStrSet WCHAR[64]", set, 2, kx.prepare(FN_kxStrSet, {"wide64", text}), "kxStrSet",
          s.failure);
}

constexpr int kItems = 100000;

// kxItemize of 100,000 ints against snprintf of the same ints into one buffer.
void itemizeFigures(BenchInstance& kx) {
  static std::vector<int32_t> values(kItems);
  for (int i = 0; i < kItems; ++i)
    values[static_cast<size_t>(i)] = static_cast<int32_t>(static_cast<uint32_t>(i) * 2654435761u) >> (i & 15);
  static std::vector<char> text(static_cast<size_t>(kItems) * 12 + 1);
  Figure base;
  base.name = "snprintf of 100,000 ints";
  base.runs = [](int n) {
    for (int r = 0; r < n; ++r) {
      size_t at = 0;
      for (int32_t v : values) at += static_cast<size_t>(std::snprintf(&text[at], text.size() - at, "%d\t", v));
      text[at - 1] = '\0';
      gSink = gSink + text[at / 2];
    }
  };
  int b = add(std::move(base));
  Setup s{kx, ""};
  s.run(FN_kxDef, "kxDef", {"int[100000]", "big"});
  Answer at = s.run(FN_kxPtr, "kxPtr", {"big"});
  if (s.failure.empty()) std::memcpy(reinterpret_cast<void*>(at.intValue), values.data(), kItems * 4);
  Prepared p = kx.prepare(FN_kxItemize, {"big", kItems});
  int f = addCall("kxItemize of 100,000 ints", b, 0.4, std::move(p), "kxItemize", s.failure);
  if (gFigures[static_cast<size_t>(f)].missing.empty()) {
    Answer a = kx.call(FN_kxItemize, {"big", kItems});
    size_t at2 = 0;
    for (int32_t v : values) at2 += static_cast<size_t>(std::snprintf(&text[at2], text.size() - at2, "%d\t", v));
    text[at2 - 1] = '\0';
    if (a.text != text.data()) gFigures[static_cast<size_t>(f)].missing = "kxItemize: other text than snprintf";
  }
}

// kxSet of a double from number texts of 100,000 and 1,000,000 digits: a
// number reads in time linear in its text.
void numberFigures(BenchInstance& kx) {
  Setup s{kx, ""};
  s.run(FN_kxDef, "kxDef", {"double", "longNumber"});
  int base = -1;
  for (int digits : {100000, 1000000}) {
    std::string text(static_cast<size_t>(digits) + 2, '3');
    text[0] = '0';
    text[1] = '.';
    std::string name = "kxSet double, " + std::to_string(digits) + " digits";
    int f = addCall(name, base, base < 0 ? 0 : 15, kx.prepare(FN_kxSet, {"longNumber", text}),
                    "kxSet", s.failure);
    if (base < 0) base = f;
  }
}

// The dispatcher's own cost: the do-nothing extender called through the same
// host path, and the cheapest command against it.
void dispatchFigures(BenchInstance& kx) {
  static void* floorSlot = nullptr;
  Prepared floor;
  floor.slot = &floorSlot;
  floor.entry = loadFloorExtender();
  HostValue created{};
  if (floor.entry) floor.entry(0, 0, 0, CONTROL_CREATE, nullptr, 0, &floorSlot, nullptr, 0, &created);
  int f = addCall("do-nothing extender (floor)", -1, 0, std::move(floor), "floor",
                  floorSlot ? "" : "kxfloor.dll not loaded");
  addCall("kxLastError", f, 1.5, kx.prepare(FN_kxLastError, {}), "kxLastError", "");
}

constexpr int kRounds = 1000000;
volatile int32_t gCounter;  // the C loop's counter, in memory as a script variable is

// The same loop in C: an integer addition and a comparison a round.
void cLoop() {
  gCounter = 0;
  while (gCounter < kRounds) gCounter = gCounter + 1;
}

const Program* compileScript(Interpreter& in, const std::vector<std::string>& texts, std::string& missing);

// kxrun's interpreter running a loop of 1,000,000 rounds against the same
// loop in C. The script's own cost per statement must stay small beside an
// extender call: within 10 times the C loop.
void scriptFigures() {
  Figure base;
  base.name = "C loop, 1,000,000 rounds";
  base.perRun = kRounds;
  base.runs = [](int n) {
    for (int r = 0; r < n; ++r) cLoop();
  };
  int b = add(std::move(base));
  static Interpreter in;
  std::string missing;
  const Program* program = compileScript(
      in, {"i = 0", "while i < " + std::to_string(kRounds), "  i = i + 1", "endwhile"}, missing);
  if (!program) {
    addMissing("script loop, 1,000,000 rounds", b, missing);
    return;
  }
  Figure f;
  f.name = "script loop, 1,000,000 rounds";
  f.baseline = b;
  f.target = 10;
  f.perRun = kRounds;
  f.runs = [program](int n) {
    for (int r = 0; r < n; ++r) in.run(*program);
  };
  add(std::move(f));
}

__attribute__((noinline)) int32_t addTwo(int32_t a, int32_t b) { return a + b; }
int32_t (*volatile gAddTwo)(int32_t, int32_t) = addTwo;  // read a call, so never inlined

// A call of a two-parameter script function, in a round of the script loop,
// against a call of a C function through a pointer in a round of the C
// loop: within 30 times.
void functionCallFigures() {
  Figure base;
  base.name = "C loop calling through a pointer";
  base.perRun = kRounds;
  base.runs = [](int n) {
    for (int r = 0; r < n; ++r) {
      gCounter = 0;
      while (gCounter < kRounds) gCounter = gAddTwo(gCounter, 1);
    }
  };
  int b = add(std::move(base));
  static Interpreter in;
  std::string missing;
  const Program* p = compileScript(in, {"function addTwo(a, b)", "  return a + b", "endfunction", "i = 0",
                                        "while i < " + std::to_string(kRounds), "  i = addTwo(i, 1)", "endwhile"},
                                   missing);
  if (!p) {
    addMissing("script loop calling a 2-parameter function", b, missing);
    return;
  }
  Figure f;
  f.name = "script loop calling a 2-parameter function";
  f.baseline = b;
  f.target = 30;
  f.perRun = kRounds;
  f.runs = [p](int n) {
    for (int r = 0; r < n; ++r) in.run(*p);
  };
  add(std::move(f));
}

// A program of one interpreter, or null with why in missing.
const Program* compileScript(Interpreter& in, const std::vector<std::string>& texts, std::string& missing) {
  std::vector<Diagnostic> diagnostics;
  std::vector<Stmt> lines = parseLines(texts, 1, diagnostics);
  const Program* program = in.compile("bench.kx", lines, diagnostics);
  if (!program) missing = "the script does not compile";
  return program;
}

// Runs a program once to see that it works; "" or why not.
std::string tryRun(Interpreter& in, const Program& program) {
  try {
    in.run(program);
    return "";
  } catch (const ScriptError& e) {
    return e.message;
  } catch (const ExtenderFailure& f) {
    return f.function + ": " + f.text;
  }
}

constexpr int kElements = 100000;

// Reading an element of a list of 100,000 elements, and a map's value by
// one of its 100,000 keys, each in a round of a loop like the script loop's:
// within 20 times that loop's round.
void collectionFigures() {
  int loop = -1;
  for (size_t i = 0; i < gFigures.size(); ++i)
    if (gFigures[i].name == "script loop, 1,000,000 rounds") loop = static_cast<int>(i);
  static Interpreter in;
  std::string n = std::to_string(kElements);
  std::string missing;
  const Program* fill = compileScript(in, {"l = []", "m = {}", "for i = 1 to " + n, "  Append(l, i)",
                                           "  m[\"k\" : i] = i", "endfor", "keys = Keys(m)"}, missing);
  if (fill) missing = tryRun(in, *fill);
  auto figure = [&](const std::string& name, const std::string& read) {
    const Program* p = missing.empty()
                           ? compileScript(in, {"j = 0", "while j < " + n, "  j = j + 1", "  x = " + read, "endwhile"}, missing)
                           : nullptr;
    if (!p) {
      addMissing(name, loop, missing);
      return;
    }
    Figure f;
    f.name = name;
    f.baseline = loop;
    f.target = 20;
    f.perRun = kElements;
    f.runs = [p](int runs) {
      for (int r = 0; r < runs; ++r) in.run(*p);
    };
    add(std::move(f));
  };
  figure("list index, 100,000 elements", "l[j]");
  // The key texts come from a list read as above, so the figure is a
  // round, an index and a lookup by a text.
  figure("map lookup, 100,000 keys", "m[keys[j]]");
}

constexpr int kCallRounds = 1000;

// Calls by C name after Use: a 4-argument procedure called by name against
// the same call written out in the script with kxSet and kxDllCall (the
// module by handle, as the call by name has it), and what Use of the
// closure of CreateProcessW costs in a fresh interpreter (library index
// beside kxbench.exe, as beside kxrun).
void useFigures() {
  static Interpreter in;
  std::string error;
  std::string missing;
  if (in.loadExtender("kexal.dll", error) < 0) missing = error;
  HMODULE user32 = GetModuleHandleA("user32.dll");
  if (!user32) user32 = LoadLibraryA("user32.dll");
  std::string rounds = std::to_string(kCallRounds);
  std::vector<std::string> setup = {
      "kxHeapCreate(1048576, 4000)",
      "Use(\"CharPrevExA\")",
      "kxStrDef(\"text\", \"abc\")",
      "p = kxPtr(\"text\") + 1",
      "kxDef(\"CharPrevExA_args\", \"a\")",
      "kxDef(\"LPSTR\", \"r\")",
      "Expect(CharPrevExA(0, p, p, 0), p)"};
  const Program* ready = missing.empty() ? compileScript(in, setup, missing) : nullptr;
  if (ready) missing = tryRun(in, *ready);
  std::vector<std::string> written = {
      "for i = 1 to " + rounds,
      "  kxSet(\"a.CodePage\", 0)",
      "  kxSet(\"a.lpStart\", p)",
      "  kxSet(\"a.lpCurrentChar\", p)",
      "  kxSet(\"a.dwFlags\", 0)",
      "  kxDllCall(\"" + handleText(user32) + "\", \"r\", \"CharPrevExA\", \"a\")",
      "endfor"};
  std::vector<std::string> byName = {"for i = 1 to " + rounds, "  CharPrevExA(0, p, p, 0)", "endfor"};
  const Program* plain = missing.empty() ? compileScript(in, written, missing) : nullptr;
  const Program* named = missing.empty() ? compileScript(in, byName, missing) : nullptr;
  auto loop = [](const std::string& name, int baseline, double target, const Program* program,
                 const std::string& why) {
    if (!why.empty()) return addMissing(name, baseline, why);
    Figure f;
    f.name = name;
    f.baseline = baseline;
    f.target = target;
    f.perRun = kCallRounds;
    f.runs = [program](int n) {
      for (int r = 0; r < n; ++r) in.run(*program);
    };
    return add(std::move(f));
  };
  int b = loop("4 kxSet + kxDllCall in a script", -1, 0, plain, missing);
  loop("call by name, 4 arguments", b, 1, named, missing);

  // Use in a fresh interpreter each time: the index mapped, the closure
  // found, its types defined, the procedure made callable.
  static std::unique_ptr<Interpreter> fresh;
  static const Program* use = nullptr;
  auto renew = [] {
    fresh = std::make_unique<Interpreter>();
    std::string e, m;
    if (fresh->loadExtender("kexal.dll", e) < 0) return e;
    use = compileScript(*fresh, {"Use(\"CreateProcessW\")"}, m);
    return m;
  };
  std::string why = renew();
  if (why.empty()) why = tryRun(*fresh, *use);
  if (!why.empty()) {
    addMissing("Use(\"CreateProcessW\"), fresh heap", -1, why);
    return;
  }
  Figure f;
  f.name = "Use(\"CreateProcessW\"), fresh heap";
  f.prepare = [renew] { renew(); };
  f.runs = [](int) { fresh->run(*use); };
  add(std::move(f));
}

// Runs a figure once and its batch until one sample takes about 4 ms.
void calibrate(Figure& f) {
  if (f.prepare) {
    f.batch = 1;
    return;
  }
  for (f.batch = 1;; f.batch *= 2) {
    double t0 = nowNs();
    f.runs(f.batch);
    if (nowNs() - t0 > 4e6 || f.batch >= (1 << 24)) break;
  }
}

// One timed sample of a figure, in ns per operation.
void sample(Figure& f) {
  if (f.prepare) f.prepare();
  double t0 = nowNs();
  f.runs(f.batch);
  double t = nowNs() - t0;
  f.samples.push_back(t / (f.batch * f.perRun));
}

// The median of the per-repetition ratios: a figure and its baseline are
// sampled close together in each repetition, so the machine's drift over
// the run cancels out of each ratio.
double ratioTo(const Figure& f, const Figure& base) {
  std::vector<double> r;
  for (size_t i = 0; i < f.samples.size() && i < base.samples.size(); ++i)
    r.push_back(f.samples[i] / base.samples[i]);
  return median(r);
}

// Prints every figure with its baseline, ratio and target.
void report(int reps) {
  std::printf("%-32s %12s  %-28s %9s %7s\n", "figure", "ns/op", "baseline", "ratio", "target");
  for (const Figure& f : gFigures) {
    const Figure* b = f.baseline >= 0 ? &gFigures[static_cast<size_t>(f.baseline)] : nullptr;
    std::string bname = b ? b->name : "-";
    if (!f.missing.empty()) {
      std::printf("%-32s %12s  %-28s %9s %7s  (%s)\n", f.name.c_str(), "n/a", bname.c_str(), "n/a", "",
                  f.missing.c_str());
      continue;
    }
    double m = median(f.samples);
    char ratio[32] = "-", target[32] = "";
    double r = b && b->missing.empty() ? ratioTo(f, *b) : 0;
    if (b && b->missing.empty()) std::snprintf(ratio, sizeof ratio, "%.2f", r);
    else if (b) std::snprintf(ratio, sizeof ratio, "n/a");
    if (f.target > 0) std::snprintf(target, sizeof target, "%.1f", f.target);
    else if (b) std::snprintf(target, sizeof target, "none");
    const char* verdict = "";
    if (f.target > 0 && b && b->missing.empty()) verdict = r <= f.target ? "  met" : "  MISSED";
    std::printf("%-32s %12.1f  %-28s %9s %7s%s\n", f.name.c_str(), m, bname.c_str(), ratio, target,
                verdict);
  }
  std::printf("medians of %d interleaved repetitions; ratios are medians of the ratios per repetition\n",
              reps);
}

}  // namespace

int main(int argc, char** argv) {
  int reps = 9;
  const char* only = nullptr;  // -f text: time only the figures whose names hold it (for profiling)
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "-r") == 0) reps = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "-f") == 0) only = argv[i + 1];
  }
  if (reps < 7) reps = 7;
  if (!loadExtender()) {
    std::fprintf(stderr, "kexal.dll or its entry point not found\n");
    return 1;
  }
  HMODULE dll = LoadLibraryA("kxtestdll.dll");
  int trivial = addDirect<TrivialFn>("direct retInt (trivial)", dll, "retInt", [](TrivialFn fn, int n) {
    for (int i = 0; i < n; ++i) gSink = gSink + fn(i);
  });
  BenchInstance kx;
  Answer heap = kx.call(FN_kxHeapCreate, {4 << 20, 1000});
  if (heap.code) std::fprintf(stderr, "kxHeapCreate: %d\n", heap.code);
  accessFigures(kx, trivial);
  std::vector<BenchInstance*> tables;
  tableFigures(tables);
  dllFigures(kx, dll);
  callbackFigures(kx, dll);
  itemizeFigures(kx);
  wideTextFigures(kx);
  dispatchFigures(kx);
  numberFigures(kx);
  scriptFigures();
  functionCallFigures();
  collectionFigures();
  useFigures();
  if (only)
    for (Figure& f : gFigures)
      if (f.name.find(only) == std::string::npos && f.missing.empty()) f.missing = "not chosen";
  for (Figure& f : gFigures)
    if (f.missing.empty()) calibrate(f);
  for (int r = 0; r < reps; ++r)
    for (Figure& f : gFigures)
      if (f.missing.empty()) sample(f);
  report(reps);
  for (BenchInstance* t : tables) delete t;
  return 0;
}
