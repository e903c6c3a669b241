// The library of the unit-test program: the core linked into the program
// itself, whose entry points the test host calls directly, so that the
// internal routines a test runs and the instance they look at belong to the
// one copy of the code. The program's own resources hold the string table.
#include "host_fixture.h"
#include "host/exports.h"

KexalLibrary& KexalLibrary::get() {
  static KexalLibrary lib = [] {
    KexalLibrary l;
    l.module = GetModuleHandleA(nullptr);
    // What the loader would do for the DLL: the module and the thread slot.
    DllMain(l.module, DLL_PROCESS_ATTACH, nullptr);
    l.query = &WILExtenderQuery;
    l.extender = &WILExtender2;
    return l;
  }();
  return lib;
}
