// The benchmark's host: loads the extender, keeps instances in their own
// slots, and calls script functions with prepared argument lists.
#pragma once
#include <windows.h>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "base/host_entry.h"

// Function numbers by name, from the extender's own table.
enum : int {
#define KX_FUNC(number, name, req, opt, types) FN_##name = number,
#include "host/functions.def"
#undef KX_FUNC
};

// One argument of a prepared call; texts are kept alive by the call.
struct BArg {
  HostValue value{};
  std::string text;
  BArg(int v) { value.intValue = v; value.typeFlags = VALUE_INT; }
  BArg(double v) { value.floatValue = v; value.typeFlags = VALUE_FLOAT; }
  BArg(const char* s) : text(s) { value.typeFlags = VALUE_TEXT; }
  BArg(const std::string& s) : text(s) { value.typeFlags = VALUE_TEXT; }
};

// A script-function call with its argument list built once, run many times.
struct Prepared {
  void** slot = nullptr;
  int number = 0;
  std::vector<std::unique_ptr<char[]>> texts;  // stay put when the call is moved
  std::vector<HostValue> args;
  HostValue result{};
  ExtenderEntryFn entry = nullptr;  // the extender called; null: the loaded kexal.dll
  // Runs the call once: the whole host call, to the completion routine.
  int run();
};

// The answer of one checked call.
struct Answer {
  int code = 0;        // 0, or the error code of a failure
  int32_t intValue = 0;
  double floatValue = 0;
  std::string text;    // the result text, or the error text
};

bool loadExtender();                 // loads kexal.dll; false when it cannot
ExtenderEntryFn extenderEntry();          // WILExtender2 of the loaded extender
ExtenderEntryFn loadFloorExtender();      // WILExtender2 of kxfloor.dll, or null

class BenchInstance {
 public:
  BenchInstance();                   // control call -1
  ~BenchInstance();                  // control call -3
  BenchInstance(const BenchInstance&) = delete;
  BenchInstance& operator=(const BenchInstance&) = delete;
  Answer call(int number, const std::vector<BArg>& args);
  Prepared prepare(int number, const std::vector<BArg>& args);
  void** slot() { return &slot_; }

 private:
  void* slot_ = nullptr;
};
