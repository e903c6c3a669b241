// Loads the extender as a host does, prints its title and version, creates
// an instance and a heap, and prints what kxInfo reports.
#include <windows.h>
#include <cstdio>
#include "base/host_entry.h"

namespace {

// Walks one extender instance through its life: load, query, create, call, destroy, unload. The
// slot filled at creation goes with every later call, and results come back both through the
// shared result value and through this completion routine, which prints failures and passes the
// status on.
int __stdcall onComplete(int status, int, int, HostValue* result) {
  if (status != 0) std::printf("  failed: %s\n", result->stringValue);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "kexal.dll";
  HMODULE dll = LoadLibraryA(path);
  if (!dll) {
    std::fprintf(stderr, "cannot load %s\n", path);
    return 1;
  }
  ExtenderEntryPoints found = findEntryPoints(dll);
  ExtenderQueryFn query = found.query;
  ExtenderEntryFn extender = found.entry;
  if (!query || !extender) {
    std::fprintf(stderr, "%s lacks the extender entry points\n", path);
    return 1;
  }
  char title[256];
  int version = query(1, title, sizeof title);
  std::printf("%s, version %d\n", title, version);

  void* slot = nullptr;
  // The return value of the create call is taken as the function count.
  int functions = extender(0, 0, 0, CONTROL_CREATE, nullptr, 0, &slot, nullptr, 0, nullptr);
  std::printf("%d functions\n", functions);

  HostValue result{};
  auto call = [&](int number, HostValue* args, int count) {
    // Cleared before each call, so no value, type flag or text of the previous call remains.
    result = HostValue{};
    extender(0, 0, 0, number, onComplete, 0, &slot, args, count, &result);
    return result.intValue;
  };
  HostValue args[2] = {};
  args[0].typeFlags = args[1].typeFlags = VALUE_INT;
  args[0].intValue = 32768;
  args[1].intValue = 500;
  call(2, args, 2);  // kxHeapCreate(32768, 500)
  const char* labels[] = {"version", "identifier capacity", "identifiers", "heap size",
                          "heap used"};
  for (int selector = 0; selector <= 4; ++selector) {
    // The type flag set earlier still holds, so only the number changes; the count of 1 leaves
    // args[1] out.
    args[0].intValue = selector;
    std::printf("kxInfo(%d) %-20s %d\n", selector, labels[selector], call(1, args, 1));
  }
  // Must precede FreeLibrary, because the code it calls lives in the DLL.
  extender(0, 0, 0, CONTROL_DESTROY, nullptr, 0, &slot, nullptr, 0, nullptr);
  FreeLibrary(dll);
  return 0;
}
