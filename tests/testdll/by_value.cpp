// The test DLL's procedures beyond plain slots: structures and unions taken
// by value, 64-bit and 8-byte structure results in EDX:EAX, a small object
// whose methods are reached only through its method table, a comparator
// for qsort, and a word of data that is no code.
#include <windows.h>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#define KXT_EXPORT extern "C" __declspec(dllexport)

namespace {

struct Pair8 {  // 8 bytes
  int32_t a, b;
};
struct Mixed12 {  // 12 bytes: a short between two ints
  int32_t a;
  int16_t b;
  int32_t c;
};
struct Wide16 {  // 16 bytes, 8-aligned
  double d;
  int32_t i;
  float f;
};
struct CharShort {  // 4 bytes: a char, a padding byte, a short
  char c;
  int16_t s;
};
struct Three {  // 3 bytes, passed in one slot
  uint8_t x, y, z;
};
static_assert(sizeof(Pair8) == 8 && sizeof(Mixed12) == 12 && sizeof(Wide16) == 16);
static_assert(sizeof(CharShort) == 4 && sizeof(Three) == 3);

uint32_t gSeen[8];     // the values the last by-value procedure read, widened
int32_t gSeenCount;    // how many

template <typename T>
uint32_t bitsOf(T v) {
  uint32_t u = 0;
  std::memcpy(&u, &v, sizeof v < 4 ? sizeof v : 4);
  return u;
}

// Keeps what the procedure read, as 32-bit values; returns their number.
int seen(std::initializer_list<uint32_t> values) {
  gSeenCount = 0;
  for (uint32_t v : values) gSeen[gSeenCount++] = v;
  return gSeenCount;
}

int seenPair8(int before, Pair8 s, int after) {
  return seen({bitsOf(before), bitsOf(s.a), bitsOf(s.b), bitsOf(after)});
}
int seenMixed12(int before, Mixed12 s, int after) {
  return seen({bitsOf(before), bitsOf(s.a), bitsOf(s.b), bitsOf(s.c), bitsOf(after)});
}
int seenWide16(int before, Wide16 s, int after) {
  uint32_t d[2];
  std::memcpy(d, &s.d, 8);
  return seen({bitsOf(before), d[0], d[1], bitsOf(s.i), bitsOf(s.f), bitsOf(after)});
}
int seenCharShort(int before, CharShort s, int after) {
  return seen({bitsOf(before), bitsOf(s.c), bitsOf(s.s), bitsOf(after)});
}
int seenThree(int before, Three s, int after) {
  return seen({bitsOf(before), s.x, s.y, s.z, bitsOf(after)});
}

}  // namespace

// Copies what the last by-value procedure read; returns the count.
KXT_EXPORT int __cdecl kxtSeen(uint32_t* out) {
  std::memcpy(out, gSeen, sizeof gSeen);
  return gSeenCount;
}

// (int before, S s, int after) for each structure, stdcall and cdecl (C):
// each records before, the structure's fields as the compiler reads them,
// and after.
#define KXT_BY_VALUE(name, S)                                                              \
  KXT_EXPORT int __stdcall name(int before, S s, int after) { return seen##S(before, s, after); } \
  KXT_EXPORT int __cdecl name##C(int before, S s, int after) { return seen##S(before, s, after); }
KXT_BY_VALUE(byValue8, Pair8)
KXT_BY_VALUE(byValue12, Mixed12)
KXT_BY_VALUE(byValue16, Wide16)
KXT_BY_VALUE(byValueCS, CharShort)
KXT_BY_VALUE(byValue3, Three)

// 64-bit integers by value and as results (EDX:EAX).
KXT_EXPORT int64_t __stdcall mulAdd64(int64_t a, int32_t b, int64_t c) { return a * b + c; }
KXT_EXPORT uint64_t __cdecl shift64C(uint64_t v, int n) { return v << n; }
// An 8-byte structure result, which comes back in EDX:EAX as well.
KXT_EXPORT Pair8 __stdcall swapPair(Pair8 p) { return Pair8{p.b, p.a}; }

// A small object whose methods are reached through its method table, as a
// COM object's are: add(this, n) and total(this), both stdcall.
namespace {
struct Counter;
struct CounterMethods {
  int32_t(__stdcall* add)(Counter*, int32_t);
  int32_t(__stdcall* total)(Counter*);
};
struct Counter {
  const CounterMethods* methods;
  int32_t sum;
};
int32_t __stdcall counterAdd(Counter* c, int32_t n) { return c->sum += n; }
int32_t __stdcall counterTotal(Counter* c) { return c->sum; }
const CounterMethods kCounterMethods = {counterAdd, counterTotal};
Counter gCounter = {&kCounterMethods, 0};
}  // namespace

// The one counter object, its sum set back to start.
KXT_EXPORT void* __stdcall kxtCounter(int32_t start) {
  gCounter.sum = start;
  return &gCounter;
}

// qsort's comparator for ints, to be passed by address.
KXT_EXPORT int __cdecl kxtCompareInts(const void* a, const void* b) {
  int32_t x = *static_cast<const int32_t*>(a), y = *static_cast<const int32_t*>(b);
  return (x > y) - (x < y);
}

// A word of writable data that holds "ret" if anything ever ran it.
extern "C" {
__declspec(dllexport) uint32_t kxtDataWord = 0xC3C3C3C3;
}
