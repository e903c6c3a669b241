// Procedures that act on the host process as a whole: writing to its
// standard output past any buffering of the host, and running out of stack.
#include <windows.h>
#include <cstring>

#define KXT_EXPORT extern "C" __declspec(dllexport)

// Writes the text and a line end straight to the process's standard output;
// returns 1 when all of it was written.
KXT_EXPORT int __stdcall kxtWriteLine(const char* text) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD n = static_cast<DWORD>(std::strlen(text)), written = 0, end = 0;
  BOOL ok = WriteFile(out, text, n, &written, nullptr) && WriteFile(out, "\n", 1, &end, nullptr);
  return ok && written == n && end == 1;
}

namespace {

// Recurses far past any stack, each level holding a block the compiler
// must keep. The block spans pages, so the compiler probes them before the
// stack pointer moves: the overflow is raised with pages to spare for its
// dispatch, wherever the caller's stack stood (a block smaller than a page
// could leave the stack pointer inside the last page when it faults, too
// close to the end for the system to report the exception).
int deeper(volatile char* previous, unsigned level) {
  volatile char block[16384];
  block[0] = previous ? previous[0] : 1;
  if (level == 0xFFFFFFFFu) return block[0];
  return deeper(block, level + 1) + block[1];
}

}  // namespace

// Runs its thread out of stack: exception 0xC00000FD.
KXT_EXPORT int __stdcall kxtOverflowStack() { return deeper(nullptr, 0); }
