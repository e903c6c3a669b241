// The library of the test programs that test the DLL: kexal.dll, loaded as
// a host loads it.
#include <cstdlib>
#include "host_fixture.h"

KexalLibrary& KexalLibrary::get() {
  static KexalLibrary lib;
  if (!lib.module) {
    lib.module = LoadLibraryA("kexal.dll");
    ExtenderEntryPoints found = findEntryPoints(lib.module);
    lib.query = found.query;
    lib.extender = found.entry;
  }
  if (!lib.module || !lib.query || !lib.extender) {
    ADD_FAILURE() << "kexal.dll or its entry points not found";
    std::abort();
  }
  return lib;
}
