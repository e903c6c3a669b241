// Procedure addresses kept between calls: DLL calls answer as before.
#include <windows.h>
#include <gtest/gtest.h>
#include <string>
#include "dll_support.h"

namespace {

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
