// kxDllCall and kxDllCallC through the host protocol: the checks made
// before anything is called.
#include <gtest/gtest.h>
#include "host_fixture.h"
#include "seh_catch.h"

namespace {

TEST(DllCall, RefusedBeforeTheCall) {
  struct Case {
    const char* name;
    bool heap;
    const char* module;
    const char* proc;
    int code;
  } cases[] = {
      {"no heap", false, "kxtestdll.dll", "f4", 709},
      {"handle 0", true, "?0", "f4", 757},
      {"handle not a number", true, "?abc", "f4", 757},
      {"library not found", true, "no-such-library.dll", "f4", 757},
      {"procedure not exported", true, "kxtestdll.dll", "noSuchProcedure", 758},
  };
  for (const char* command : {"kxDllCall", "kxDllCallC"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << command << ": " << c.name);
      // A fresh host for each case, so that the row without a heap really has none.
      KexalHost kx;
      if (c.heap) kx.heap();
      // The variable "params" is never defined, yet no row answers 701: the heap, the module and
      // the procedure are all checked before the parameter structure is looked up.
      EXPECT_KX_ERROR(kx.call(command, {c.module, "", c.proc, "params"}), c.code);
      EXPECT_FALSE(testDllLoaded()) << "a library loaded by name is freed";
    }
  }
}

}  // namespace
