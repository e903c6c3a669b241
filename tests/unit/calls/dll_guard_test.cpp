// The guard around foreign calls: which exception codes it turns into an
// error code, which it lets pass to the host's handler, and the library
// loaded for the call freed exactly once on every way out.
#include <gtest/gtest.h>
#include <windows.h>
#include "calls/callback.h"
#include "test_hooks.h"
#include "calls/call_commands.h"
#include "calls/dll_call.h"
#include "calls/dll_guard.h"
#include "base/errors.h"
#include "base/memory.h"
#include "base/module.h"
#include "seh_catch.h"

namespace {

// What a guarded body does.
enum Action { RETURN_42, RAISE_759, RAISE_767, RAISE_OTHER, FAULT_IN_DLL, RAISE_IN_DLL };

// RaiseException does not come back here when a handler unwinds the body, so -1 would surface only
// if execution were resumed after the raise. No case expects -1.
int __cdecl actBody(void* arg) {
  switch (*static_cast<Action*>(arg)) {
    case RETURN_42:
      return 42;
    case RAISE_759:
      RaiseException(ERR_STACK_PROBLEM, 0, 0, nullptr);
      break;
    case RAISE_767:
      RaiseException(ERR_TLS_GET, 0, 0, nullptr);
      break;
    case RAISE_OTHER:
      RaiseException(0xE0001234, 0, 0, nullptr);
      break;
    // GetModuleHandleA adds no reference to the DLL, so looking the export up here leaves the load
    // count that the tests check undisturbed.
    case FAULT_IN_DLL: {
      auto fault = reinterpret_cast<int(__stdcall*)(const int*)>(
          GetProcAddress(GetModuleHandleA("kxtestdll.dll"), "faultRead"));
      return fault(nullptr);
    }
    case RAISE_IN_DLL: {
      auto raise = reinterpret_cast<void(__stdcall*)(DWORD)>(
          GetProcAddress(GetModuleHandleA("kxtestdll.dll"), "raiseCode"));
      raise(ERR_STACK_PROBLEM);
      break;
    }
  }
  return -1;
}

// One guarded run under the test's own handler.
struct GuardedRun {
  Action action;
  HMODULE loadedHere;
  bool acceptCallbackCode;
  // Stays -100 when an exception passes the guard, because the assignment in runGuardedRun is then
  // skipped.
  int result = -100;  // what the guard returned, when it returned
};

// Has the plain function shape that runCatching takes, with the run passed through the untyped
// pointer.
void runGuardedRun(void* arg) {
  auto* run = static_cast<GuardedRun*>(arg);
  run->result = runGuardedBody(actBody, &run->action, run->loadedHere, run->acceptCallbackCode);
}

// The flag decides only the fate of 767: with it set the guard returns ERR_TLS_GET and the host
// sees 0; without it the result stays -100 and ERR_TLS_GET reaches the host. 759 is accepted
// either way.
TEST(DllGuard, AcceptsItsOwnCodesPassesOthersAndFreesTheLibraryOnce) {
  struct Case {
    const char* name;
    Action action;
    bool acceptCallbackCode;
    int result;         // the guard's answer, or -100 when the host's handler took over
    DWORD hostCode;     // what reached the host's handler
  } cases[] = {
      {"normal return", RETURN_42, false, 42, 0},
      {"759 raised", RAISE_759, false, ERR_STACK_PROBLEM, 0},
      {"759 raised by the automatic call", RAISE_759, true, ERR_STACK_PROBLEM, 0},
      {"759 raised inside the DLL", RAISE_IN_DLL, false, ERR_STACK_PROBLEM, 0},
      {"767 raised by the automatic call", RAISE_767, true, ERR_TLS_GET, 0},
      {"767 raised by a plain call", RAISE_767, false, -100, ERR_TLS_GET},
      {"foreign code", RAISE_OTHER, true, -100, 0xE0001234},
      {"access violation in the DLL", FAULT_IN_DLL, true, -100, EXCEPTION_ACCESS_VIOLATION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two references: the guard must drop exactly one of them.
    HMODULE dll = LoadLibraryA("kxtestdll.dll");
    ASSERT_NE(dll, nullptr);
    // Loading again yields the same handle and raises the count to two: one reference for the
    // guard to drop, one for the test.
    ASSERT_EQ(LoadLibraryA("kxtestdll.dll"), dll);
    GuardedRun run{c.action, dll, c.acceptCallbackCode};
    DWORD hostCode = runCatching(runGuardedRun, &run);
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(hostCode, c.hostCode);
    // A guard that freed twice would fail here; one that never freed would fail the check after
    // the test's own FreeLibrary.
    EXPECT_TRUE(testDllLoaded()) << "one reference is left";
    FreeLibrary(dll);
    EXPECT_FALSE(testDllLoaded()) << "the guard freed the library exactly once";
  }
}

TEST(DllGuard, ReleasesAContextLeftInTheThreadSlot) {
  if (gTlsSlot == TLS_OUT_OF_INDEXES) gTlsSlot = TlsAlloc();
  for (Action action : {RETURN_42, RAISE_759, RAISE_767, FAULT_IN_DLL}) {
    SCOPED_TRACE(static_cast<int>(action));
    // A single reference this time, so the guard's free alone must unload the DLL.
    HMODULE dll = LoadLibraryA("kxtestdll.dll");
    // The test gives the block up here: it never frees it, and expects the guard to empty the
    // slot.
    ASSERT_TRUE(TlsSetValue(gTlsSlot, kxAlloc(sizeof(CallbackContext))));
    GuardedRun run{action, dll, true};
    // The returned code is ignored, since the access violation passes on to this handler while the
    // other actions end in the guard. The slot and the library must be cleaned up on both ways
    // out.
    runCatching(runGuardedRun, &run);
    EXPECT_EQ(TlsGetValue(gTlsSlot), nullptr);
    EXPECT_FALSE(testDllLoaded());
  }
}

TEST(DllGuard, WithoutALibraryToFree) {
  Action action = RAISE_759;
  EXPECT_EQ(runGuardedBody(actBody, &action, nullptr, false), ERR_STACK_PROBLEM);
  action = RETURN_42;
  EXPECT_EQ(runGuardedBody(actBody, &action, nullptr, false), 42);
}

TEST(DllGuard, NestedGuards) {
  // An inner accepted 759 ends only the inner region.
  struct Outer {
    static int __cdecl body(void*) {
      Action inner = RAISE_759;
      int code = runGuardedBody(actBody, &inner, nullptr, false);
      // 7 is neither an error code nor a body's failure value, so getting it from the outer guard
      // proves that this body went on after the inner one ended.
      return code == ERR_STACK_PROBLEM ? 7 : -1;
    }
  };
  EXPECT_EQ(runGuardedBody(Outer::body, nullptr, nullptr, false), 7);
}

// Both outputs start uninitialized, so openModule must write them on failure too. "?0" succeeds
// with a null module, which is why the code, not the handle, tells success.
TEST(ModuleReference, HandlesAndFileNames) {
  HMODULE module, loadedHere;
  struct Case {
    const char* ref;
    int code;
    uint32_t module;
  } cases[] = {
      {"?0", 0, 0},          {"?1234", 0, 1234}, {"?0x10000000", 0, 0x10000000},
      {"?abc", ERR_BAD_DLL_HANDLE, 0}, {"?", ERR_BAD_DLL_HANDLE, 0}, {"", ERR_BAD_DLL_HANDLE, 0},
      {"no-such-library.dll", ERR_BAD_DLL_HANDLE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ref);
    EXPECT_EQ(openModule(c.ref, &module, &loadedHere), c.code);
    EXPECT_EQ(reinterpret_cast<uint32_t>(module), c.module);
    EXPECT_EQ(loadedHere, nullptr);
  }
  ASSERT_EQ(openModule("kxtestdll.dll", &module, &loadedHere), 0);
  EXPECT_NE(module, nullptr);
  // A library loaded by file name is handed back in loadedHere as well, and the caller owes it one
  // FreeLibrary; a "?" handle leaves loadedHere null.
  EXPECT_EQ(loadedHere, module);
  FreeLibrary(loadedHere);
  EXPECT_FALSE(testDllLoaded());
}

}  // namespace
