// Procedures of the test DLL that call back: enumerators that check every
// callback's contract, one that keeps the callback for a later call, and a
// plain loop for measuring callbacks per second.
#include <windows.h>
#include <cstdint>
#include "probe_result.h"

#define KXT_EXPORT extern "C" __declspec(dllexport)

namespace {

int32_t gLastRemoved = -1;  // bytes removed at the last checked callback
int32_t gRegFaults = 0;     // checked callbacks that changed a kept register
void* gStored = nullptr;    // callback kept by kxtStoreCallback

typedef int(__stdcall* PairCallback)(DWORD, DWORD);

// One checked callback.
ProbeResult probe(void* cb, const uint32_t* slots, int32_t count, int32_t floating);

}  // namespace

extern "C" int __cdecl kxtProbeCall(const void* proc, const uint32_t* slots, int32_t count,
                                    int32_t floating, ProbeResult* out);

namespace {

ProbeResult probe(void* cb, const uint32_t* slots, int32_t count, int32_t floating) {
  ProbeResult r{};
  kxtProbeCall(cb, slots, count, floating, &r);
  gLastRemoved = r.removed;
  if (!r.regsKept) ++gRegFaults;
  return r;
}

const char* const kTexts[] = {"alpha", "beta", "abcdefghijklmnopqrstuvwxyz", ""};

}  // namespace

// kxtProbeCall for callers outside the DLL.
KXT_EXPORT int __stdcall kxtProbe(const void* proc, const uint32_t* slots, int32_t count,
                                  int32_t floating, ProbeResult* out) {
  return kxtProbeCall(proc, slots, count, floating, out);
}

// Calls cb(i, i * 100) for i = 1, 2, ... until it returns 0 or n calls are made;
// returns the number of calls.
KXT_EXPORT int __stdcall kxtEnumPairs(void* cb, int n) {
  int calls = 0;
  while (calls < n) {
    uint32_t slots[2] = {uint32_t(calls + 1), uint32_t(calls + 1) * 100};
    ProbeResult r = probe(cb, slots, 2, 0);
    ++calls;
    if (r.eax == 0) break;
  }
  return calls;
}

// Calls double cb(i) for i = 1..n and stores each result in out[i - 1]; returns n.
KXT_EXPORT int __stdcall kxtEnumDoubles(void* cb, int n, double* out) {
  for (int i = 1; i <= n; ++i) {
    uint32_t slot = uint32_t(i);
    out[i - 1] = probe(cb, &slot, 1, 1).st0;
  }
  return n;
}

// Calls cb(text, i) over a fixed list of texts until it returns 0 or n calls
// are made; returns the number of calls.
KXT_EXPORT int __stdcall kxtEnumTexts(void* cb, int n) {
  int calls = 0;
  while (calls < n) {
    uint32_t slots[2] = {reinterpret_cast<uint32_t>(kTexts[calls % 4]), uint32_t(calls)};
    ProbeResult r = probe(cb, slots, 2, 0);
    ++calls;
    if (r.eax == 0) break;
  }
  return calls;
}

// Calls cb n times with the given argument slots; returns the last EAX.
KXT_EXPORT int __stdcall kxtEnumSlots(void* cb, int n, const uint32_t* slots, int count) {
  uint32_t eax = 0;
  for (int i = 0; i < n; ++i) eax = probe(cb, slots, count, 0).eax;
  return static_cast<int>(eax);
}

// A cdecl caller: calls cb n times with the given argument slots and
// removes them itself. Returns the number of callbacks after which the
// stack was not where cdecl leaves it (the callee removed bytes) or a kept
// register had changed; 0 when every one kept the contract.
KXT_EXPORT int __stdcall kxtEnumCdecl(void* cb, int n, const uint32_t* slots, int count) {
  int faults = 0;
  for (int i = 0; i < n; ++i) {
    ProbeResult r = probe(cb, slots, count, 0);
    if (r.removed != 0 || !r.regsKept) ++faults;
  }
  return faults;
}

// Keeps cb for a later kxtCallStored; returns 1.
KXT_EXPORT int __stdcall kxtStoreCallback(void* cb) {
  gStored = cb;
  return 1;
}

// Calls the kept callback with two arguments; returns its result.
KXT_EXPORT int __stdcall kxtCallStored(DWORD a, DWORD b) {
  return reinterpret_cast<PairCallback>(gStored)(a, b);
}

// Bytes removed at the last checked callback, or -1 before any.
KXT_EXPORT int __stdcall kxtLastRemoved() { return gLastRemoved; }

// Checked callbacks that changed EBX, ESI, EDI or EBP since the last query.
KXT_EXPORT int __stdcall kxtRegFaults() {
  int n = gRegFaults;
  gRegFaults = 0;
  return n;
}

// The plain loop: cb(i, n - i) for i = 0..n-1, unchecked; returns the sum of results.
KXT_EXPORT int __stdcall kxtEnumBench(void* cb, int n) {
  auto fn = reinterpret_cast<PairCallback>(cb);
  int sum = 0;
  for (int i = 0; i < n; ++i) sum += fn(DWORD(i), DWORD(n - i));
  return sum;
}

// A plain callback to compare with: returns 1.
KXT_EXPORT int __stdcall kxtPlainCallback(DWORD a, DWORD b) { return (a | b | 1) != 0; }

// The plain loop over kxtPlainCallback.
KXT_EXPORT int __stdcall kxtBenchPlain(int n) {
  void* volatile cb = reinterpret_cast<void*>(&kxtPlainCallback);
  return kxtEnumBench(cb, n);
}
