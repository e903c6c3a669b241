// Memory with a known edge for the probe tests: a readable page followed by
// one that cannot be touched, a page that can be read but not written, and
// an address no process has mapped.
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

inline int addr(const void* p) { return static_cast<int>(reinterpret_cast<uint32_t>(p)); }

}  // namespace guard
