// Procedure addresses kept between calls: the same answers as the loader's
// lookup, forgotten when a module is unloaded, and DLL calls unchanged.
#include <windows.h>
#include <gtest/gtest.h>
#include <string>
#include "calls/proc_cache.h"
#include "host/instance.h"
#include "dll_support.h"

namespace {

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
  long before = procCacheUnloads();
  ASSERT_GE(before, 0) << "the loader reports unloads";
  ASSERT_TRUE(FreeLibrary(m));
  EXPECT_GT(procCacheUnloads(), before) << "the unload was reported";
  m = LoadLibraryA("kxtestdll_cachecopy.dll");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(cachedProcAddress(&inst, m, "f4"), loaderAnswer(m, "f4"));
  FreeLibrary(m);
  DeleteFileA("kxtestdll_cachecopy.dll");
}

class ProcCacheCalls : public DllCallTest {};

// Repeated calls by handle and by name give the same results; a name the
// module lacks still fails after the module answered other names.
TEST_F(ProcCacheCalls, RepeatedCallsKeepTheirResults) {
  defineParams("p4", {{"int", "a", 1}, {"int", "b", 2}, {"int", "c", 3}, {"int", "d", 4}});
  ASSERT_TRUE(kx.call("kxDef", {"int", "r"}).ok());
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(kx.call("kxSet", {"p4.d", i}).ok());
    EXPECT_KX_INT(kx.call("kxDllCall", {handle, "r", "f4", "p4"}), 1);
    EXPECT_KX_INT(kx.call("kxGet", {"r"}), 6 + i);
    EXPECT_KX_INT(kx.call("kxDllCallC", {"kxtestdll.dll", "r", "f4c", "p4"}), 1);
    EXPECT_KX_INT(kx.call("kxGet", {"r"}), 6 + i);
    EXPECT_KX_ERROR(kx.call("kxDllCall", {handle, "r", "f4x", "p4"}), 758);
    EXPECT_KX_ERROR(kx.call("kxDllCall", {handle, "r", "F4", "p4"}), 758);
  }
}

}  // namespace
