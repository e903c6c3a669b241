// The memory check behind procedures by address, on pages of every kind a
// wrong number may land in: only committed pages that may be executed pass.
#include <gtest/gtest.h>
#include <windows.h>
#include "calls/procedures.h"

namespace {

// A page of its own with the given protection (0: reserved, not committed).
struct Page {
  explicit Page(DWORD protect) {
    base = static_cast<uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_RESERVE, PAGE_NOACCESS));
    if (base && protect) VirtualAlloc(base, 4096, MEM_COMMIT, protect);
  }
  ~Page() { VirtualFree(base, 0, MEM_RELEASE); }
  uint32_t at(uint32_t offset) const { return reinterpret_cast<uint32_t>(base) + offset; }
  uint8_t* base;
};

TEST(ProcedureLookup, OnlyCommittedExecutableMemoryPasses) {
  struct Row {
    const char* name;
    DWORD protect;
    bool passes;
  } rows[] = {
      {"execute", PAGE_EXECUTE, true},
      {"execute, read", PAGE_EXECUTE_READ, true},
      {"execute, read, write", PAGE_EXECUTE_READWRITE, true},
      {"read, write", PAGE_READWRITE, false},
      {"read only", PAGE_READONLY, false},
      {"no access", PAGE_NOACCESS, false},
      {"guard page of code", PAGE_EXECUTE_READ | PAGE_GUARD, false},
      {"reserved only", 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Page page(row.protect);
    ASSERT_NE(page.base, nullptr);
    EXPECT_EQ(isExecutable(page.at(0)), row.passes);
    EXPECT_EQ(isExecutable(page.at(4095)), row.passes);
  }
  Page gone(PAGE_EXECUTE_READ);
  uint32_t freed = gone.at(16);
  VirtualFree(gone.base, 0, MEM_RELEASE);
  gone.base = nullptr;
  EXPECT_FALSE(isExecutable(freed)) << "released memory";
  EXPECT_FALSE(isExecutable(0));
  EXPECT_FALSE(isExecutable(0xFFFFFFF0u)) << "beyond the user address space";
  EXPECT_TRUE(isExecutable(reinterpret_cast<uint32_t>(&isExecutable))) << "this program's code";
}

// "*" and a number in either base; anything else after the mark is no address.
TEST(ProcedureLookup, AddressTexts) {
  Page code(PAGE_EXECUTE_READ);
  char decimal[16], hex[16];
  wsprintfA(decimal, "*%u", code.at(8));
  wsprintfA(hex, "*0x%x", code.at(8));
  for (const char* text : {static_cast<const char*>(decimal), static_cast<const char*>(hex)}) {
    SCOPED_TRACE(text);
    FARPROC proc = nullptr;
    EXPECT_EQ(procedureAtAddress(text, &proc), 0);
    EXPECT_EQ(reinterpret_cast<uint32_t>(proc), code.at(8));
  }
  for (const char* text : {"*", "*x10", "*0x", "*12 ", "*1.5"}) {
    SCOPED_TRACE(text);
    FARPROC proc = reinterpret_cast<FARPROC>(1);
    EXPECT_EQ(procedureAtAddress(text, &proc), 758);
    EXPECT_EQ(proc, nullptr);
  }
}

}  // namespace
