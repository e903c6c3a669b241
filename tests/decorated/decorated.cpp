// A DLL whose stdcall procedure keeps the compiler's decorated export name
// (Add@8), as a DLL built without --kill-at has it: the tests of the hints
// at a decorated name call it by its plain name and with wrong bytes.
#define KXD_EXPORT extern "C" __declspec(dllexport)

KXD_EXPORT int __stdcall Add(int a, int b) { return a + b; }
