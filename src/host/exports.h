// The two exported entry points, as the host calls them.
#pragma once
#include <windows.h>
#include "../base/abi.h"

extern "C" {
// Declares the loader's notification routine and the two stdcall exports with C linkage, which
// keeps C++ name mangling off them; an instance passes between calls through slot.
BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved);
int32_t __stdcall WILExtenderQuery(int32_t type, void* buffer, int32_t length);
int32_t __stdcall WILExtender2(int32_t unused1, int32_t unused2, int32_t cookie1,
                               int32_t functionNumber, CompletionRoutine completion,
                               int32_t cookie2, void** slot, HostValue* args, int32_t count,
                               HostValue* result);
}
