// A test host: loads kexal.dll the way the script host does, creates an
// instance through the control calls and calls script functions by number
// or name with HostValue argument lists. Every call checks that the
// completion routine ran exactly once and that WILExtender2 returned its value.
#pragma once
#include <windows.h>
#include <gtest/gtest.h>
#include <cstdint>
#include <string>
#include <vector>
#include "base/host_entry.h"

// One argument as a script gives it.
struct Arg {
  HostValue value{};
  std::string text;  // keeps a text argument alive
  Arg(int v) { value.intValue = v; value.typeFlags = VALUE_INT; }
  Arg(uint32_t v) { value.intValue = static_cast<int32_t>(v); value.typeFlags = VALUE_INT; }
  Arg(double v) { value.floatValue = v; value.typeFlags = VALUE_FLOAT; }
  Arg(const char* s) : text(s) { value.typeFlags = VALUE_TEXT; }
  Arg(const std::string& s) : text(s) { value.typeFlags = VALUE_TEXT; }
  static Arg raw(const HostValue& v) { Arg a(0); a.value = v; return a; }
};

// What the host saw of one call, copied during the completion call.
struct Outcome {
  int status = 0;            // completion status: 0 or -3
  uint32_t typeFlags = 0;    // of the result record
  int32_t intValue = 0;
  double floatValue = 0;
  std::string text;          // copy of stringValue when typeFlags has VALUE_TEXT
  uint32_t stringAddress = 0;  // the result's stringValue as an address
  int completions = 0;       // how often the completion routine ran
  int returned = 0;          // what WILExtender2 returned

  bool ok() const { return status == 0; }
  int errorCode() const;     // the code at the start of a failure's text, or 0
};

// The library under test, shared by every test of a program: kexal.dll in
// the programs that test the DLL (dll_library.cpp), the linked core in the
// unit-test program (core_library.cpp).
struct KexalLibrary {
  HMODULE module = nullptr;
  ExtenderQueryFn query = nullptr;
  ExtenderEntryFn extender = nullptr;
  static KexalLibrary& get();  // ready on first use; fails the test when absent
};

class KexalHost {
 public:
  KexalHost();   // creates an instance in its own slot
  // The same through another copy of the entry point: the test program's
  // own, for tests that drive the library's test hooks.
  explicit KexalHost(ExtenderEntryFn entry);
  ~KexalHost();  // destroys it
  KexalHost(const KexalHost&) = delete;
  KexalHost& operator=(const KexalHost&) = delete;

  Outcome call(int number, const std::vector<Arg>& args = {});
  Outcome call(const char* name, const std::vector<Arg>& args = {});
  // Calls with a result record that starts out as given (to see untouched fields).
  Outcome callWith(int number, const std::vector<Arg>& args, const HostValue& initial);

  // Shorthands that fail the test unless the call succeeds.
  int32_t intOf(const char* name, const std::vector<Arg>& args = {});
  std::string textOf(const char* name, const std::vector<Arg>& args = {});
  void heap(int size = 65536, int capacity = 1000);  // kxHeapCreate(size, capacity)
  void wideTypes();  // wchar_t, WCHAR and LPWSTR in the heap, as the library defines them

  void** slot() { return &slot_; }
  int control(int number, int index = 0, void* args = nullptr);

  static int numberOf(const char* name);  // function number from the table, -100 if none

 private:
  ExtenderEntryFn entry_;     // WILExtender2 of the copy called
  void* slot_ = nullptr;
};

// The error text a host should see for a code: "<code>: <message>".
std::string errorText(int code);

// Assertions on an outcome; each accepts further text with <<.
::testing::AssertionResult kxIsError(const char*, const char*, const Outcome& o, int code);
::testing::AssertionResult kxIsInt(const char*, const char*, const Outcome& o, int32_t value);
::testing::AssertionResult kxIsText(const char*, const char*, const Outcome& o,
                                    const std::string& value);
// A failure with this code: status -3, a text result, "<code>: <message>".
#define EXPECT_KX_ERROR(outcome, code) EXPECT_PRED_FORMAT2(kxIsError, outcome, code)
// Success with an integer result (typeFlags 1).
#define EXPECT_KX_INT(outcome, value) EXPECT_PRED_FORMAT2(kxIsInt, outcome, value)
// Success with a text result (typeFlags 2).
#define EXPECT_KX_TEXT(outcome, value) EXPECT_PRED_FORMAT2(kxIsText, outcome, value)

// Marker that the test host's completion routine returns.
constexpr int kCompletionMarker = 0x5A5A1234;
