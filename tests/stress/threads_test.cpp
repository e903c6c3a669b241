// Instances on different threads: each answers exactly as it does alone,
// whatever the other threads make their own instances do at the same time.
#include <windows.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "stress_support.h"

namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 10000;

// One call's result as text, made without the test framework, which is not
// safe to use from several threads.
struct RawResult {
  int status;        // completion status
  std::string text;  // the text result, or the integer as decimal
};

int __stdcall keepResult(int status, int cookie1, int, HostValue* result) {
  auto* r = reinterpret_cast<RawResult*>(cookie1);
  r->status = status;
  if ((result->typeFlags & VALUE_TEXT) && result->stringValue)
    r->text = result->stringValue;
  else if (result->typeFlags & VALUE_INT)
    r->text = std::to_string(result->intValue);
  return kCompletionMarker;
}

// Calls function `number` of the instance in `slot` with text arguments.
RawResult rawCall(void** slot, int number, const std::vector<const char*>& texts) {
  std::vector<HostValue> args(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    args[i].typeFlags = VALUE_TEXT;
    args[i].stringValue = const_cast<char*>(texts[i]);
  }
  HostValue result{};
  RawResult r{};
  KexalLibrary::get().extender(0, 0, reinterpret_cast<int32_t>(&r), number, keepResult, 0, slot,
                               args.empty() ? nullptr : args.data(),
                               static_cast<int32_t>(args.size()), &result);
  return r;
}

// A call whose result comes from the number formatters: an unsigned value
// of 2^31 and more, an error text, reference literals, an item list.
struct Probe {
  const char* function;
  std::vector<const char*> args;
};

const Probe kProbes[] = {
    {"kxGet", {"u"}},          {"kxGet", {"undefinedName"}}, {"kxGet", {"s"}},
    {"kxGet", {"a"}},          {"kxItemize", {"a", "4"}},    {"kxCast", {"DWORD", "s"}},
    {"kxGet", {"s.missing"}},  {"kxPtr", {"a[2]"}},
};

// Each thread's instance, set up alone on the main thread; then every
// thread repeats the probes and counts answers that differ from the first.
struct Worker {
  KexalHost host;
  std::vector<RawResult> expected;
  int wrong = 0;
  std::string firstWrong;
};

DWORD WINAPI hammer(void* param) {
  auto* w = static_cast<Worker*>(param);
  for (int round = 0; round < kRounds; ++round)
    for (size_t i = 0; i < std::size(kProbes); ++i) {
      RawResult r = rawCall(w->host.slot(), KexalHost::numberOf(kProbes[i].function),
                            kProbes[i].args);
      if (r.status != w->expected[i].status || r.text != w->expected[i].text) {
        if (w->wrong++ == 0)
          w->firstWrong = std::string(kProbes[i].function) + ": '" + r.text + "' for '" +
                          w->expected[i].text + "'";
      }
    }
  return 0;
}

TEST(Threads, InstancesOnFourThreadsAnswerAsAlone) {
  Worker workers[kThreads];
  for (int t = 0; t < kThreads; ++t) {
    KexalHost& kx = workers[t].host;
    kx.heap(65536 * (t + 1), 200);
    // Different values in each instance, so a digit borrowed from another
    // thread shows.
    std::string u = std::to_string(0x80000000u + 0x11111111u * static_cast<uint32_t>(t));
    ASSERT_TRUE(kx.call("kxDef", {"DWORD", "u", u}).ok());
    ASSERT_TRUE(kx.call("kxStructDef", {"S"}).ok());
    for (int f = 0; f <= t; ++f) ASSERT_TRUE(kx.call("kxFieldDef", {"int", "f" + std::to_string(f)}).ok());
    ASSERT_TRUE(kx.call("kxStructEnd").ok());
    ASSERT_TRUE(kx.call("kxDef", {"S", "s"}).ok());
    std::string list = "{" + std::to_string(-7 * (t + 1)) + ", 4294967295, " +
                       std::to_string(123456789 * (t + 1)) + ", 5}";
    ASSERT_TRUE(kx.call("kxDef", {"int[4]", "a", list}).ok());
    for (const Probe& p : kProbes) workers[t].expected.push_back(rawCall(kx.slot(),
        KexalHost::numberOf(p.function), p.args));
    EXPECT_EQ(workers[t].expected[0].text, u);
    EXPECT_EQ(workers[t].expected[1].text, errorText(701));
  }
  HANDLE threads[kThreads];
  for (int t = 0; t < kThreads; ++t) {
    threads[t] = CreateThread(nullptr, 0, hammer, &workers[t], 0, nullptr);
    ASSERT_NE(threads[t], nullptr);
  }
  WaitForMultipleObjects(kThreads, threads, TRUE, INFINITE);
  for (int t = 0; t < kThreads; ++t) {
    CloseHandle(threads[t]);
    EXPECT_EQ(workers[t].wrong, 0) << "thread " << t << ", first: " << workers[t].firstWrong;
    EXPECT_TRUE(instanceInvariants(instanceOf(workers[t].host)));
  }
}

}  // namespace
