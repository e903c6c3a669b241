// Memory with a known edge for the probe tests: a readable page followed by
// one that cannot be touched, a page that can be read but not written, an
// address no process has mapped, and pages made to order: guard pages,
// no-access pages and pages that are only reserved.
#pragma once
#include <windows.h>
#include <cstdint>
#include <cstring>

namespace guard {

constexpr uint32_t kUnmapped = 16;  // inside the first page, never mapped
constexpr uint32_t kPage = 4096;

// Start of a readable, writable page whose next page is PAGE_NOACCESS.
inline uint32_t edgePage() {
  static void* page = [] {
    void* p = VirtualAlloc(nullptr, 2 * kPage, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    DWORD old;
    VirtualProtect(static_cast<char*>(p) + kPage, kPage, PAGE_NOACCESS, &old);
    return p;
  }();
  return reinterpret_cast<uint32_t>(page);
}

// Fills the last n bytes of the edge page with c; returns their address.
inline uint32_t fillEdge(uint32_t n, int c) {
  uint32_t at = edgePage() + kPage - n;
  std::memset(reinterpret_cast<void*>(at), c, n);
  return at;
}

// A page of 0x5A bytes that can be read but not written.
inline uint32_t readOnlyPage() {
  static void* page = [] {
    void* p = VirtualAlloc(nullptr, kPage, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    std::memset(p, 0x5A, kPage);
    DWORD old;
    VirtualProtect(p, kPage, PAGE_READONLY, &old);
    return p;
  }();
  return reinterpret_cast<uint32_t>(page);
}

// A fresh page of `fill` bytes that then gets `protect` (PAGE_GUARD among
// them); protect 0 leaves it reserved and never committed.
inline uint32_t pageWith(DWORD protect, int fill = 0x5A) {
  if (protect == 0)
    return reinterpret_cast<uint32_t>(VirtualAlloc(nullptr, kPage, MEM_RESERVE, PAGE_NOACCESS));
  void* p = VirtualAlloc(nullptr, kPage, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  std::memset(p, fill, kPage);
  DWORD old;
  VirtualProtect(p, kPage, protect, &old);
  return reinterpret_cast<uint32_t>(p);
}

// The page's state and protection as the system reports them now.
inline MEMORY_BASIC_INFORMATION regionOf(uint32_t address) {
  MEMORY_BASIC_INFORMATION m{};
  VirtualQuery(reinterpret_cast<void*>(address), &m, sizeof m);
  return m;
}

// Whether the page at address is committed and keeps its guard.
inline bool guardIsSet(uint32_t address) {
  MEMORY_BASIC_INFORMATION m = regionOf(address);
  return m.State == MEM_COMMIT && (m.Protect & PAGE_GUARD);
}

// Whether n bytes at address can be used as the system describes them,
// without touching them (a guard page counts as unusable).
inline bool usableRange(uint32_t address, uint32_t n, bool write) {
  DWORD ok = write ? (PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE)
                   : (PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                      PAGE_EXECUTE_READWRITE);
  if (n == 0) return true;
  if (address + (n - 1) < address) return false;
  for (uint32_t at = address;;) {
    MEMORY_BASIC_INFORMATION m = regionOf(at);
    if (m.State != MEM_COMMIT || !(m.Protect & ok) || (m.Protect & PAGE_GUARD)) return false;
    uint32_t end = reinterpret_cast<uint32_t>(m.BaseAddress) + static_cast<uint32_t>(m.RegionSize);
    if (end == 0 || end - 1 >= address + (n - 1)) return true;
    at = end;
  }
}

inline int addr(const void* p) { return static_cast<int>(reinterpret_cast<uint32_t>(p)); }

}  // namespace guard
