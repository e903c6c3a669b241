// The control calls and the dispatch of one script-function call.
#pragma once
#include "../base/abi.h"
#include "../base/base_state.h"
#include "../base/command_call.h"
#include "../base/errors.h"
#include "../base/limits.h"

int createInstance(void** slot);                               // control call -1
int describeFunction(int index, FunctionDescriptor* record);   // control call -2
int destroyInstance(void** slot);                              // control call -3

// The handlers of the 49 script functions, row i function i.
extern const CommandHandler kHandlers[KX_FUNCTION_COUNT];

extern "C" int __cdecl kxCallCompletion(CompletionRoutine fn, int status, int cookie1,
                                        int cookie2, HostValue* result);

// A call that failed with code: the code's error text as the result, the
// completion routine called once with its status; what it returned.
// instance may be null.
int failCall(void* instance, int code, CompletionRoutine completion, int cookie1, int cookie2,
             HostValue* result);

// Runs script function number (or fails for a number outside 0..48), calls
// the completion routine once and returns what it returned. Inline in the
// entry point: the path of every call, of which only failures leave it.
inline int dispatchCall(int number, CompletionRoutine completion, int cookie1, int cookie2,
                        void** slot, const HostValue* args, int count, HostValue* result) {
  auto* inst = static_cast<BaseState*>(*slot);
  if (!inst) return failCall(inst, ERR_NO_INSTANCE, completion, cookie1, cookie2, result);
  if (static_cast<unsigned>(number) >= KX_FUNCTION_COUNT)
    return failCall(inst, ERR_UNDEFINED, completion, cookie1, cookie2, result);
  int code = kHandlers[number](CommandCall{inst, args, count, result});
  if (code != 0) return failCall(inst, code, completion, cookie1, cookie2, result);
  int answer = kxCallCompletion(completion, 0, cookie1, cookie2, result);
  clearCallTemp(inst);
  return answer;
}

// The error text of a code: "<code>: <message>", cut to the buffer.
void formatErrorText(int code, char (&text)[MESSAGE_BUFFER_SIZE]);

// The function table: rows 0..48 and the terminator row.
extern const FunctionDescriptor kFunctionTable[KX_FUNCTION_COUNT + 1];
