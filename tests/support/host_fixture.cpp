// The test host behind host_fixture.h.
#include "host_fixture.h"
#include <cstdlib>
#include <cstring>
#include "base/errors.h"

namespace {

// Where the completion routine records what it saw.
struct Recorder {
  Outcome* outcome;
  HostValue* expectedResult;
};

// Runs inside the library's call, with cookie1 carrying the address of callWith's Recorder. The
// fields and text are copied here, so the Outcome stays readable after the result record is gone;
// stringAddress is kept only as a number to compare.
int __stdcall recordCompletion(int status, int cookie1, int cookie2, HostValue* result) {
  auto* rec = reinterpret_cast<Recorder*>(cookie1);
  Outcome& o = *rec->outcome;
  // Counted rather than set, so that callWith can tell a missing or repeated completion from a
  // single one.
  ++o.completions;
  EXPECT_EQ(cookie2, 0x0C00C1E2) << "second cookie handed back unchanged";
  EXPECT_EQ(result, rec->expectedResult) << "completion gets the host's result record";
  o.status = status;
  o.typeFlags = result->typeFlags;
  o.intValue = result->intValue;
  o.floatValue = result->floatValue;
  o.stringAddress = reinterpret_cast<uint32_t>(result->stringValue);
  if ((result->typeFlags & VALUE_TEXT) && result->stringValue) o.text = result->stringValue;
  return kCompletionMarker;
}

}  // namespace

// atoi stops at the colon, so "713: ..." gives 713. A failure whose text starts with no number
// also gives 0, as success does.
int Outcome::errorCode() const { return status == 0 ? 0 : std::atoi(text.c_str()); }

KexalHost::KexalHost() : KexalHost(KexalLibrary::get().extender) {}

KexalHost::KexalHost(ExtenderEntryFn entry) : entry_(entry) {
  EXPECT_EQ(control(CONTROL_CREATE), KX_FUNCTION_COUNT);
}

KexalHost::~KexalHost() { control(CONTROL_DESTROY); }

// Control calls pass no completion routine and zero cookies, and index travels in the parameter
// that holds the argument count in callWith. The result record is dropped; only the return value
// counts.
int KexalHost::control(int number, int index, void* args) {
  HostValue result{};
  return entry_(0, 0, 0, number, nullptr, 0, &slot_,
                                      static_cast<HostValue*>(args), index, &result);
}

Outcome KexalHost::callWith(int number, const std::vector<Arg>& args, const HostValue& initial) {
  std::vector<HostValue> list;
  for (const Arg& a : args) {
    HostValue v = a.value;
    // Texts are lent from the caller's Args, which must outlive the call. A raw value with its own
    // pointer keeps it, while a raw text with a null pointer is sent as the Arg's empty text.
    if (v.typeFlags == VALUE_TEXT && v.stringValue == nullptr)
      v.stringValue = const_cast<char*>(a.text.c_str());
    list.push_back(v);
  }
  HostValue result = initial;
  Outcome o;
  Recorder rec{&o, &result};
  // rec and result live in this stack frame, so the completion has to run before the entry point
  // returns.
  o.returned = entry_(
      0, 0, reinterpret_cast<int32_t>(&rec), number, recordCompletion, 0x0C00C1E2, &slot_,
      list.empty() ? nullptr : list.data(), static_cast<int32_t>(list.size()), &result);
  EXPECT_EQ(o.completions, 1) << "completion routine runs exactly once (function " << number << ")";
  EXPECT_EQ(o.returned, kCompletionMarker) << "WILExtender2 returns the completion's value";
  return o;
}

Outcome KexalHost::call(int number, const std::vector<Arg>& args) {
  return callWith(number, args, HostValue{});
}

Outcome KexalHost::call(const char* name, const std::vector<Arg>& args) {
  int number = numberOf(name);
  // This does not stop the test: an unknown name is reported and the call still goes out with
  // -100.
  EXPECT_NE(number, -100) << "no function named " << name;
  return call(number, args);
}

int32_t KexalHost::intOf(const char* name, const std::vector<Arg>& args) {
  Outcome o = call(name, args);
  EXPECT_EQ(o.status, 0) << name << ": " << o.text;
  return o.intValue;
}

std::string KexalHost::textOf(const char* name, const std::vector<Arg>& args) {
  Outcome o = call(name, args);
  EXPECT_EQ(o.status, 0) << name << ": " << o.text;
  EXPECT_TRUE(o.typeFlags & VALUE_TEXT) << name;
  return o.text;
}

void KexalHost::heap(int size, int capacity) {
  Outcome o = call("kxHeapCreate", {size, capacity});
  // ASSERT_EQ leaves only this function, so the calling test carries on after a failed heap
  // creation.
  ASSERT_EQ(o.status, 0) << o.text;
}

void KexalHost::wideTypes() {
  call("kxTypeDef", {"__uint16", "wchar_t"});
  call("kxTypeDef", {"wchar_t", "WCHAR"});
  call("kxTypeDef", {"WCHAR*", "LPWSTR"});
}

int KexalHost::numberOf(const char* name) {
  static const char* const kNames[] = {
#define KX_FUNC(number, fname, req, opt, types) #fname,
#include "host/functions.def"
#undef KX_FUNC
  };
  // The position in kNames serves as the function number, so functions.def must list its entries
  // in number order from 0. Case is ignored.
  for (int i = 0; i < KX_FUNCTION_COUNT; ++i)
    if (_stricmp(kNames[i], name) == 0) return i;
  return -100;
}

std::string errorText(int code) {
  const char* message = errorMessageOf(code);
  // A code without a message gives just the number, colon and space.
  return std::to_string(code) + ": " + (message ? message : "");
}

namespace {

std::string describe(const Outcome& o) {
  return "status " + std::to_string(o.status) + ", typeFlags " + std::to_string(o.typeFlags) +
         ", int " + std::to_string(o.intValue) + ", text '" + o.text + "'";
}

}  // namespace

::testing::AssertionResult kxIsError(const char* expr, const char*, const Outcome& o, int code) {
  // typeFlags must equal VALUE_TEXT exactly; an additional flag fails the match, unlike the bit
  // test in textOf.
  if (o.status == -3 && o.typeFlags == VALUE_TEXT && o.text == errorText(code))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << expr << " should fail with " << code << " but has "
                                       << describe(o);
}

::testing::AssertionResult kxIsInt(const char* expr, const char*, const Outcome& o,
                                   int32_t value) {
  if (o.status == 0 && o.typeFlags == VALUE_INT && o.intValue == value)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << expr << " should give the integer " << value
                                       << " but has " << describe(o);
}

::testing::AssertionResult kxIsText(const char* expr, const char*, const Outcome& o,
                                    const std::string& value) {
  if (o.status == 0 && o.typeFlags == VALUE_TEXT && o.text == value)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << expr << " should give the text '" << value
                                       << "' but has " << describe(o);
}
