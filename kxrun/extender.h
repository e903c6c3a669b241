// One loaded extender DLL: its entry points, its instance and the function
// table that the describe control call reports, and the call of a function.
#pragma once
#include <windows.h>
#include <string>
#include <vector>
#include "base/host_entry.h"
#include "value.h"

// One script function as the extender describes it.
struct ExtFunction {
  int number;         // function number to call
  std::string name;   // lower-case name from the descriptor
  uint32_t argTypes;  // 4 bits per argument: ARG_INT, ARG_STR, ARG_ANY
  int required;       // arguments the script must give
  int optional;       // further arguments it may give
  bool forgets = false;  // kxStatePop or kxHeapDestroy: variables defined before may be gone
};

// What one call of a script function came back with.
struct CallOutcome {
  int completions = 0;  // times the completion routine ran (must be 1)
  int status = 0;       // 0 for success, negative for a failure
  Value result;         // the result, copied during the completion call
};

// A loaded extender with one instance of its own.
class Extender {
 public:
  Extender() = default;
  Extender(const Extender&) = delete;
  Extender& operator=(const Extender&) = delete;
  ~Extender();

  // Loads the DLL, creates an instance and reads the function table;
  // returns false with a message in error when any step fails.
  bool load(const std::string& path, std::string& error);

  // Returns the function of that lower-case name, or null.
  const ExtFunction* find(const std::string& lowerName) const;

  // Calls a function with arguments that already match its descriptor.
  CallOutcome call(const ExtFunction& fn, std::vector<HostValue>& args);

  HMODULE module() const { return module_; }
  const std::string& title() const { return title_; }
  int version() const { return version_; }
  const std::vector<ExtFunction>& functions() const { return functions_; }

 private:

  HMODULE module_ = nullptr;         // the loaded DLL
  ExtenderQueryFn query_ = nullptr;  // WILExtenderQuery
  ExtenderEntryFn entry_ = nullptr;  // WILExtender2
  void* slot_ = nullptr;             // instance slot that the extender fills
  bool haveInstance_ = false;        // the create call has been made
  std::string title_;                // title the query reports
  int version_ = 0;                  // version the query reports
  std::vector<ExtFunction> functions_;  // the function table
};
