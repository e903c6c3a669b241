// The control calls and the dispatch of one script-function call.
#pragma once
#include "../base/abi.h"
#include "../base/limits.h"

int createInstance(void** slot);                               // control call -1
int describeFunction(int index, FunctionDescriptor* record);   // control call -2
int destroyInstance(void** slot);                              // control call -3

// Runs script function number (or fails for a number outside 0..48), calls
// the completion routine once and returns what it returned.
int dispatchCall(int number, CompletionRoutine completion, int cookie1, int cookie2,
                 void** slot, const HostValue* args, int count, HostValue* result);

// The error text of a code: "<code>: <message>", cut to the buffer.
void formatErrorText(int code, char (&text)[MESSAGE_BUFFER_SIZE]);

// The function table: rows 0..48 and the terminator row.
extern const FunctionDescriptor kFunctionTable[KX_FUNCTION_COUNT + 1];
