// Performance counter time and medians.
#include "bench_clock.h"
#include <windows.h>
#include <algorithm>

// Scales counter ticks by a factor computed once, on the first call, and takes medians by sorting
// a copy.
double nowNs() {
  static double nsPerTick = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return 1e9 / static_cast<double>(f.QuadPart);
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) * nsPerTick;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  // For 1, 3, 5, 9 the middles are 3 and 5, giving 4.
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
