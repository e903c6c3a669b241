// The procedures of DLL calls (calls/procedures.h) called directly: the
// memory check behind procedures by address, on pages of every kind a wrong
// number may land in (only committed pages that may be executed pass); and
// the procedure cache, with the same answers as the loader's lookup,
// forgotten when a module is unloaded.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include "calls/procedures.h"
#include "host/instance.h"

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

FARPROC loaderAnswer(HMODULE m, const char* name) { return GetProcAddress(m, name); }

TEST(ProcCache, AnswersAsTheLoaderAndForgetsAtUnloads) {
  static ExtenderInstance inst{};
  // A copy of the test DLL under its own name is a module no one else holds.
  ASSERT_TRUE(CopyFileA("kxtestdll.dll", "kxtestdll_cachecopy.dll", FALSE));
  HMODULE m = LoadLibraryA("kxtestdll_cachecopy.dll");
  ASSERT_NE(m, nullptr);
  const std::string longName(70, 'f');
  for (int round = 0; round < 2; ++round)
    for (const char* name : {"f4", "fd", "F4", "nosuch", "", longName.c_str()}) {
      SCOPED_TRACE(std::string("'") + name + "' round " + std::to_string(round));
      EXPECT_EQ(cachedProcAddress(&inst, m, name), loaderAnswer(m, name));
    }
  ASSERT_TRUE(noteModuleUnloads(&inst)) << "the loader reports unloads";
  Generation before = inst.generation;
  ASSERT_TRUE(FreeLibrary(m));
  ASSERT_TRUE(noteModuleUnloads(&inst));
  EXPECT_GT(inst.generation, before) << "the unload raised the generation";
  m = LoadLibraryA("kxtestdll_cachecopy.dll");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(cachedProcAddress(&inst, m, "f4"), loaderAnswer(m, "f4"));
  FreeLibrary(m);
  DeleteFileA("kxtestdll_cachecopy.dll");
}

}  // namespace
