// The benchmark's do-nothing extender: its one script function sets an
// integer result and calls the completion routine, so a host call of it is
// the floor under any extender's call through the same host path.
#include "base/host_entry.h"

extern "C" {
int32_t __stdcall WILExtenderQuery(int32_t type, void* buffer, int32_t length);
int32_t __stdcall WILExtender2(int32_t unused1, int32_t unused2, int32_t cookie1,
                               int32_t functionNumber, CompletionRoutine completion,
                               int32_t cookie2, void** slot, HostValue* args, int32_t count,
                               HostValue* result);
}

extern "C" int32_t __stdcall WILExtenderQuery(int32_t type, void*, int32_t) {
  return type == 2 ? 2 : 0;
}

extern "C" int32_t __stdcall WILExtender2(int32_t, int32_t, int32_t cookie1, int32_t functionNumber,
                                          CompletionRoutine completion, int32_t cookie2, void** slot,
                                          HostValue*, int32_t, HostValue* result) {
  static int instance;
  if (functionNumber == CONTROL_CREATE) {
    *slot = &instance;
    return 1;
  }
  if (functionNumber < 0) return 1;
  result->intValue = 0;
  result->typeFlags = VALUE_INT;
  return completion(0, cookie1, cookie2, result);
}
