// The procedure cache: a few (module, name, address) entries, all of which
// go stale when the loader reports that any module was unloaded.
#include "proc_cache.h"
#include <cstdint>

namespace {

constexpr int kEntries = 8;       // pairs kept, replaced in turn
constexpr int kNameMax = 63;      // longer names are always looked up
constexpr ULONG kReasonUnloaded = 2;  // LDR_DLL_NOTIFICATION_REASON_UNLOADED

struct Entry {
  HMODULE module;       // the module the name was looked up in
  FARPROC proc;         // its answer; null for an empty entry
  LONG unloads;         // unloads seen when it was looked up
  uint32_t hash;        // of the name
  char name[kNameMax + 1];  // the procedure name
};

typedef VOID(CALLBACK* NotifyFn)(ULONG reason, const void* data, void* context);
typedef LONG(NTAPI* RegisterFn)(ULONG flags, NotifyFn fn, void* context, void** cookie);
typedef LONG(NTAPI* UnregisterFn)(void* cookie);

enum class Notifications { untried, running, unavailable };

Entry gEntries[kEntries];
int gNextEntry = 0;
volatile LONG gUnloads = 0;  // counted on whichever thread unloads
Notifications gState = Notifications::untried;
void* gCookie = nullptr;

// The loader calls this for every module it loads or unloads.
VOID CALLBACK onModuleEvent(ULONG reason, const void*, void*) {
  if (reason == kReasonUnloaded) InterlockedIncrement(&gUnloads);
}

template <typename Fn>
Fn ntdllProc(const char* name) {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(ntdll, name)))
               : nullptr;
}

// Whether unloads are being reported; asks for the reports on first use.
bool notified() {
  if (gState == Notifications::untried) {
    gState = Notifications::unavailable;
    auto reg = ntdllProc<RegisterFn>("LdrRegisterDllNotification");
    if (reg && reg(0, onModuleEvent, nullptr, &gCookie) == 0) gState = Notifications::running;
  }
  return gState == Notifications::running;
}

// FNV-1a of the name and its length, or false when it is too long to keep.
bool measure(const char* name, uint32_t* hash) {
  uint32_t h = 2166136261u;
  int n = 0;
  for (; name[n]; ++n) {
    if (n == kNameMax) return false;
    h = (h ^ static_cast<unsigned char>(name[n])) * 16777619u;
  }
  *hash = h;
  return true;
}

bool sameName(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

}  // namespace

FARPROC cachedProcAddress(HMODULE module, const char* name) {
  uint32_t hash;
  if (!notified() || !measure(name, &hash)) return GetProcAddress(module, name);
  // Read before the lookup: an unload during it leaves the new entry stale.
  LONG unloads = gUnloads;
  for (const Entry& e : gEntries)
    if (e.proc && e.module == module && e.unloads == unloads && e.hash == hash &&
        sameName(e.name, name))
      return e.proc;
  FARPROC proc = GetProcAddress(module, name);
  if (proc) {
    Entry& e = gEntries[gNextEntry];
    gNextEntry = (gNextEntry + 1) % kEntries;
    e.module = module;
    e.proc = proc;
    e.unloads = unloads;
    e.hash = hash;
    int i = 0;
    for (; name[i]; ++i) e.name[i] = name[i];
    e.name[i] = '\0';
  }
  return proc;
}

void releaseProcCache() {
  if (gState != Notifications::running) return;
  auto unreg = ntdllProc<UnregisterFn>("LdrUnregisterDllNotification");
  if (unreg) unreg(gCookie);
  gState = Notifications::unavailable;
  for (Entry& e : gEntries) e.proc = nullptr;
}

long procCacheUnloads() { return gState == Notifications::running ? gUnloads : -1; }
