// The benchmark's host behind bench_host.h.
#include "bench_host.h"
#include <cstdlib>
#include <cstring>

namespace {

// Routes the benchmark's calls through one process-wide entry pointer, which loadExtender must set
// before the first BenchInstance is built. An instance passes the address of its own slot with
// every call, so a Prepared must not outlive the instance that made it. Timed runs only return the
// status, while checked calls copy the answer out.
ExtenderEntryFn gExtender = nullptr;

// The host's completion routine of timed calls: hands the status back.
int __stdcall quietCompletion(int status, int, int, HostValue*) { return status; }

// The completion routine of checked calls: copies what the call answered.
int __stdcall copyCompletion(int status, int cookie, int, HostValue* result) {
  // The cookie is the address of the Answer local to call, which fits an int in a 32-bit process.
  Answer& a = *reinterpret_cast<Answer*>(cookie);
  a.intValue = result->intValue;
  a.floatValue = result->floatValue;
  if ((result->typeFlags & VALUE_TEXT) && result->stringValue) a.text = result->stringValue;
  // A failure's code is the number its text begins with: "999: text" gives 999.
  a.code = status == 0 ? 0 : std::atoi(a.text.c_str());
  return status;
}

}  // namespace

bool loadExtender() {
  HMODULE m = LoadLibraryA("kexal.dll");
  gExtender = findEntryPoints(m).entry;
  return gExtender != nullptr;
}

ExtenderEntryFn extenderEntry() { return gExtender; }

ExtenderEntryFn loadFloorExtender() { return findEntryPoints(LoadLibraryA("kxfloor.dll")).entry; }

int Prepared::run() {
  return (entry ? entry : gExtender)(0, 0, 0, number, quietCompletion, 0, slot, args.empty() ? nullptr : args.data(),
                   static_cast<int32_t>(args.size()), &result);
}

BenchInstance::BenchInstance() {
  HostValue r{};
  gExtender(0, 0, 0, CONTROL_CREATE, nullptr, 0, &slot_, nullptr, 0, &r);
}

BenchInstance::~BenchInstance() {
  HostValue r{};
  gExtender(0, 0, 0, CONTROL_DESTROY, nullptr, 0, &slot_, nullptr, 0, &r);
}

Prepared BenchInstance::prepare(int number, const std::vector<BArg>& args) {
  Prepared p;
  p.slot = &slot_;
  p.number = number;
  for (const BArg& a : args) {
    HostValue v = a.value;
    if (v.typeFlags == VALUE_TEXT) {
      // Each text gets its own heap block, so the pointer in v survives growth of p.texts and the
      // end of the caller's argument list.
      p.texts.emplace_back(new char[a.text.size() + 1]);
      std::memcpy(p.texts.back().get(), a.text.c_str(), a.text.size() + 1);
      v.stringValue = p.texts.back().get();
    }
    p.args.push_back(v);
  }
  return p;
}

Answer BenchInstance::call(int number, const std::vector<BArg>& args) {
  Prepared p = prepare(number, args);
  Answer a;
  gExtender(0, 0, reinterpret_cast<int32_t>(&a), number, copyCompletion, 0, &slot_,
            p.args.empty() ? nullptr : p.args.data(), static_cast<int32_t>(p.args.size()),
            &p.result);
  return a;
}
