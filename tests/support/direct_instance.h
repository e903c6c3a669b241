// An instance of the test program's own copy of the library, with a heap,
// for tests that drive the allocation hook or look into the instance while
// the library's code runs in the same program.
#pragma once
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "host/commands.h"
#include "host/dispatch.h"
#include "host/instance.h"
#include "base/memory.h"
#include "test_hooks.h"

class DirectInstance {
 public:
  DirectInstance() {
    createInstance(&slot_);
    inst = static_cast<ExtenderInstance*>(slot_);
    EXPECT_EQ(run(kxHeapCreate, {}), 0);
  }
  ~DirectInstance() {
    kxFailAllocationAfter(-1);
    destroyInstance(&slot_);
  }
  DirectInstance(const DirectInstance&) = delete;
  DirectInstance& operator=(const DirectInstance&) = delete;

  // Runs a command and returns its code; arguments that read as a decimal
  // number (a digit, or "-" and a digit, first) are integers, others texts.
  int run(CommandHandler command, std::vector<std::string> args) {
    std::vector<HostValue> values;
    for (const std::string& a : args) {
      HostValue v{};
      size_t d = !a.empty() && a[0] == '-' ? 1 : 0;
      if (a.size() > d && a[d] >= '0' && a[d] <= '9') {
        v.intValue = std::stoi(a);
        v.typeFlags = VALUE_INT;
      } else {
        v.stringValue = const_cast<char*>(a.c_str());
        v.typeFlags = VALUE_TEXT;
      }
      values.push_back(v);
    }
    result = HostValue{};
    return command(CommandCall{inst, values.data(), static_cast<int>(values.size()), &result});
  }

  ExtenderInstance* inst;  // the instance
  HostValue result{};      // the result record of the latest run

 private:
  void* slot_ = nullptr;
};
