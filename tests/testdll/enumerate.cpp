// The test DLL's procedures that call back: enumerations that call a
// caller's procedure once for every item until it answers 0.
#include <windows.h>
#include <cstdint>

#define KXT_EXPORT extern "C" __declspec(dllexport)

typedef int(__stdcall* PairCallback)(uint32_t index, uint32_t value);
typedef int(__stdcall* PlainCallback)();
typedef double(__stdcall* DoubleCallback)(uint32_t index);
typedef int(__stdcall* MixCallback)(double d, short s, char c);

// Calls cb(i, 10 * i) for i = 0.. count-1 until it answers 0; returns the calls made.
KXT_EXPORT int __stdcall enumPairs(PairCallback cb, uint32_t count) {
  int calls = 0;
  for (uint32_t i = 0; i < count; ++i) {
    ++calls;
    if (cb(i, 10 * i) == 0) break;
  }
  return calls;
}

// Calls cb() count times whatever it answers; returns the sum of the answers.
KXT_EXPORT int __stdcall enumPlain(uint32_t count, PlainCallback cb) {
  int sum = 0;
  for (uint32_t i = 0; i < count; ++i) sum += cb();
  return sum;
}

// Calls cb(i) count times; returns the sum of the floating answers.
KXT_EXPORT double __stdcall enumDoubles(DoubleCallback cb, uint32_t count) {
  double sum = 0;
  for (uint32_t i = 0; i < count; ++i) sum += cb(i);
  return sum;
}

// Calls cb(1.5 * i, -i, 'a' + i) count times; returns the sum of the answers.
KXT_EXPORT int __stdcall enumMixed(MixCallback cb, uint32_t count) {
  int sum = 0;
  for (uint32_t i = 0; i < count; ++i)
    sum += cb(1.5 * i, static_cast<short>(-static_cast<int>(i)), static_cast<char>('a' + i));
  return sum;
}

// Calls cb once on a thread of its own and waits for it; returns its answer.
KXT_EXPORT int __stdcall callOnOtherThread(PlainCallback cb) {
  struct Start {
    static DWORD WINAPI run(void* p) { return static_cast<DWORD>(reinterpret_cast<PlainCallback>(p)()); }
  };
  HANDLE t = CreateThread(nullptr, 0, Start::run, reinterpret_cast<void*>(cb), 0, nullptr);
  if (!t) return -1;
  WaitForSingleObject(t, INFINITE);
  DWORD code = 0;
  GetExitCodeThread(t, &code);
  CloseHandle(t);
  return static_cast<int>(code);
}
