// What a host does about an exception the extender lets pass: a frame
// handler of the test's own on the FS:[0] chain that takes the exception
// and goes back to where the test started the call, with msvcrt's longjmp.
#pragma once
#include <windows.h>
#include <cstdint>

// Runs fn(arg) under the test's own handler; returns the code of an
// exception that reached the handler, or 0 when fn returned.
DWORD runCatching(void (*fn)(void*), void* arg);

// The x87 tag word: 0xFFFF when every register is empty.
uint16_t fpuTagWord();

// Whether the test DLL is loaded in this process.
bool testDllLoaded();
