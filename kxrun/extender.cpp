// The binding between kxrun and an extender DLL: loading it by its
// decorated entry points, the control calls, and the completion routine.
#include "extender.h"
#include <cctype>
#include <cstring>

namespace {

// Routes both control actions and script calls through the DLL's one entry function, whose fourth
// argument says which is meant. load() must succeed before call(), as it sets entry_ and slot_;
// the address of slot_ then goes with each entry call, up to the destroy call in the destructor. A
// call's outcome returns through onComplete, which finds the caller's CallOutcome by an address
// carried in a 32-bit cookie, so the code needs a 32-bit build.
constexpr int kMaxFunctions = 1024;  // more rows than this means a broken table

// Receives a call's outcome: copies the result while its text is still valid.
int __stdcall onComplete(int status, int cookie1, int /*cookie2*/, HostValue* result) {
  auto* out = reinterpret_cast<CallOutcome*>(cookie1);
  ++out->completions;
  out->status = status;
  try {
    Value v;
    if (result) {
      v.flags = result->typeFlags & (VALUE_INT | VALUE_TEXT | VALUE_FLOAT);
      v.i = result->intValue;
      v.f = result->floatValue;
      if (v.flags & VALUE_TEXT) {
        // A text result with a null pointer becomes an empty text, not a failure.
        if (result->stringValue) v.s = result->stringValue;
      }
    }
    out->result = std::move(v);
  } catch (...) {
    out->status = -1000;  // out of memory copying the text; never unwind into the DLL
  }
  return status;
}

}  // namespace

Extender::~Extender() {
  // Destroy must come before FreeLibrary, since entry_ points into the module. A DLL that load()
  // rejected has no instance and is only unloaded.
  if (haveInstance_ && entry_)
    entry_(0, 0, 0, CONTROL_DESTROY, nullptr, 0, &slot_, nullptr, 0, nullptr);
  if (module_) FreeLibrary(module_);
}

bool Extender::load(const std::string& path, std::string& error) {
  module_ = LoadLibraryA(path.c_str());
  if (!module_) {
    error = "cannot load the extender '" + path + "' (system error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  ExtenderEntryPoints found = findEntryPoints(module_);
  query_ = found.query;
  entry_ = found.entry;
  if (!query_ || !entry_) {
    error = "'" + path + "' is not an extender: it lacks " + EXTENDER_QUERY_EXPORT + " or " +
            EXTENDER_ENTRY_EXPORT;
    return false;
  }
  char title[256] = {};
  version_ = query_(1, title, sizeof title);
  title_ = title;
  int32_t levels[1] = {2};
  if (query_(2, levels, 1) != 2) {
    error = "'" + path + "' does not offer interface level 2";
    return false;
  }
  int count = entry_(0, 0, 0, CONTROL_CREATE, nullptr, 0, &slot_, nullptr, 0, nullptr);
  haveInstance_ = true;
  if (count < 0 || count > kMaxFunctions) count = kMaxFunctions;
  for (int row = 0; row < count; ++row) {
    FunctionDescriptor d;
    std::memset(&d, 0, sizeof d);
    if (entry_(0, 0, 0, CONTROL_DESCRIBE, nullptr, 0, &slot_, reinterpret_cast<HostValue*>(&d), row,
               nullptr) == 0)
      break;
    d.name[sizeof d.name - 1] = 0;
    ExtFunction fn{d.functionNumber, d.name, d.argTypes, d.requiredArgs, d.optionalArgs};
    for (char& c : fn.name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    fn.forgets = fn.name == "kxstatepop" || fn.name == "kxheapdestroy";
    functions_.push_back(fn);
  }
  return true;
}

const ExtFunction* Extender::find(const std::string& lowerName) const {
  for (const ExtFunction& fn : functions_)
    if (fn.name == lowerName) return &fn;
  return nullptr;
}

CallOutcome Extender::call(const ExtFunction& fn, std::vector<HostValue>& args) {
  CallOutcome out;
  HostValue result;
  std::memset(&result, 0, sizeof result);
  // The address of out is valid only until this function returns, so completion has to happen
  // inside entry_. If it never runs, completions stays 0 and callExtender reports that.
  entry_(0, 0, reinterpret_cast<int32_t>(&out), fn.number, onComplete, 0, &slot_,
         args.empty() ? nullptr : args.data(), static_cast<int32_t>(args.size()), &result);
  return out;
}
