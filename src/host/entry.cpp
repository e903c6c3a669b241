// The library's process notifications and the two exported entry points.
#include <windows.h>
#include <cstring>
#include <type_traits>
#include "../base/abi.h"
#include "../base/limits.h"
#include "dispatch.h"
#include "exports.h"
#include "../base/host_entry.h"
#include "../base/module.h"
#include "../calls/procedures.h"

// Connects the host to the dispatcher. Process attach and detach set up and release the
// module-wide state, one export answers queries about title and interface level, and the other
// routes each call by its number to a control call or to dispatchCall. The instance is reached
// through the caller's slot, so the create call has to precede script functions.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  gModule = module;
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      gTlsSlot = TlsAlloc();
      // FALSE makes the load fail when no TLS slot is left.
      return gTlsSlot != TLS_OUT_OF_INDEXES;
    case DLL_PROCESS_DETACH:
      releaseProcCache();  // the loader must not call into an unloaded module
      if (gTlsSlot != TLS_OUT_OF_INDEXES) TlsFree(gTlsSlot);
      gTlsSlot = TLS_OUT_OF_INDEXES;
      break;
    default:
      break;
  }
  return TRUE;
}

// A host calls the exports through the types of host_entry.h.
static_assert(std::is_same_v<decltype(&WILExtenderQuery), ExtenderQueryFn>);
static_assert(std::is_same_v<decltype(&WILExtender2), ExtenderEntryFn>);

// Query 1: title and version; query 2: interface level; anything else 0.
extern "C" int32_t __stdcall WILExtenderQuery(int32_t type, void* buffer,
                                                                    int32_t length) {
  // Only the low 16 bits count: 0x10001 is query 1.
  switch (static_cast<int16_t>(type)) {
    case 1:
      if (buffer && length > 0) {
        char title[MESSAGE_BUFFER_SIZE] = "";
        LoadStringA(gModule, KX_TITLE_RESOURCE, title, sizeof title);
        // Copies at most length - 1 characters and a terminator: length 5 gives four characters.
        lstrcpynA(static_cast<char*>(buffer), title, length);
      }
      return KX_VERSION;
    case 2: {
      const int32_t* levels = static_cast<const int32_t*>(buffer);
      if (!levels) return -1;
      // The buffer is a list of length levels; an empty list falls through to -1.
      for (int32_t i = 0; i < length; ++i)
        if (levels[i] == 2) return 2;
      return -1;
    }
    default:
      return 0;
  }
}

extern "C" int32_t __stdcall WILExtender2(
    int32_t, int32_t, int32_t cookie1, int32_t functionNumber, CompletionRoutine completion,
    int32_t cookie2, void** slot, HostValue* args, int32_t count, HostValue* result) {
  // Sign-extends the low 16 bits, so 0xFFFF arrives as -1, a control call.
  int number = static_cast<int16_t>(functionNumber);
  switch (number) {
    case CONTROL_CREATE:
      return createInstance(slot);
    case CONTROL_DESCRIBE:
      // Here count carries the row index and args the record to fill.
      return describeFunction(count, reinterpret_cast<FunctionDescriptor*>(args));
    case CONTROL_DESTROY:
      return destroyInstance(slot);
    default:
      return dispatchCall(number, completion, cookie1, cookie2, slot, args, count, result);
  }
}
