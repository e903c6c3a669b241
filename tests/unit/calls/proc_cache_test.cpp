// The procedure cache called directly: the same answers as the loader's
// lookup, forgotten when a module is unloaded.
#include <windows.h>
#include <gtest/gtest.h>
#include "calls/procedures.h"
#include "host/instance.h"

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
