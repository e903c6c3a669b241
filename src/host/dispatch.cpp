// The function table, the control calls and the dispatcher.
#include "dispatch.h"
#include <windows.h>
#include <cstddef>
#include <cstring>
#include "commands.h"
#include "../base/errors.h"
#include "../types/types_setup.h"
#include "instance.h"
#include "../base/memory.h"
#include "../base/module.h"
#include "../base/numtext.h"


const FunctionDescriptor kFunctionTable[KX_FUNCTION_COUNT + 1] = {
#define KX_FUNC(number, fname, req, opt, types) \
  {number, 2, types, 0, req, opt, {0, 0}, 0, #fname},
#include "functions.def"
#undef KX_FUNC
    {-1, 0, 0, 0, 0, 0, {0, 0}, 0, ""},
};

namespace {

// The numbers of the rows, as functions.def gives them.
constexpr int kRowNumbers[] = {
#define KX_FUNC(number, fname, req, opt, types) number,
#include "functions.def"
#undef KX_FUNC
};
static_assert(sizeof kRowNumbers / sizeof kRowNumbers[0] == KX_FUNCTION_COUNT,
              "functions.def has one row per function");

// Whether row i is function i, for every row.
constexpr bool rowsInNumberOrder() {
  for (int i = 0; i < KX_FUNCTION_COUNT; ++i)
    if (kRowNumbers[i] != i) return false;
  return true;
}
static_assert(rowsInNumberOrder(), "row i of functions.def is function i");

}  // namespace

// Indexed by function number without a search, which holds only while both assertions above do.
const CommandHandler kHandlers[KX_FUNCTION_COUNT] = {
#define KX_FUNC(number, fname, req, opt, types) fname,
#include "functions.def"
#undef KX_FUNC
};

namespace {

// Severity of a failure code, the completion routine's status.
int statusOf(int code) { return (code + 200) / -300; }

}  // namespace

int createInstance(void** slot) {
  auto* inst = static_cast<ExtenderInstance*>(kxAlloc(sizeof(ExtenderInstance)));
  // kxFree returns null on success, so a failed set-up leaves null in the slot and later calls
  // answer ERR_NO_INSTANCE.
  if (inst && !initTypesState(inst)) inst = static_cast<ExtenderInstance*>(kxFree(inst));
  *slot = inst;
  return KX_FUNCTION_COUNT;
}

int describeFunction(int index, FunctionDescriptor* record) {
  if (index < 0 || index >= KX_FUNCTION_COUNT) return 0;
  // A null record only asks whether the index exists.
  if (!record) return 1;
  const FunctionDescriptor& row = kFunctionTable[index];
  // Copies the fields before nameLength; the table keeps 0 there, so the length is measured from
  // the name.
  std::memcpy(record, &row, offsetof(FunctionDescriptor, nameLength));
  record->nameLength = static_cast<int16_t>(lstrlenA(row.name));
  lstrcpyA(record->name, row.name);
  CharLowerA(record->name);
  return 1;
}

int destroyInstance(void** slot) {
  auto* inst = static_cast<ExtenderInstance*>(*slot);
  if (!inst) return 1;
  releaseHeap(inst);
  // By reference, so that the slot itself becomes null.
  for (void*& block : inst->memBlocks)
    if (block) block = kxFree(block);
  releaseBaseState(inst);
  releaseTypesState(inst);
  kxFree(inst);
  *slot = nullptr;
  return 1;
}

void formatErrorText(int code, char (&text)[MESSAGE_BUFFER_SIZE]) {
  int n = formatUnsigned(static_cast<uint32_t>(code), text, 10);
  text[n++] = ':';
  text[n++] = ' ';
  text[n] = '\0';
  // The message gets what the prefix leaves: for 759 the prefix "759: " takes 5 characters.
  LoadStringA(gModule, static_cast<UINT>(code), text + n, MESSAGE_BUFFER_SIZE - n);
}

int failCall(void* instance, int code, CompletionRoutine completion, int cookie1, int cookie2,
             HostValue* result) {
  char errorText[MESSAGE_BUFFER_SIZE];
  formatErrorText(code, errorText);
  setTextResult(result, errorText);
  int answer = kxCallCompletion(completion, statusOf(code), cookie1, cookie2, result);
  if (instance) clearCallTemp(static_cast<ExtenderInstance*>(instance));
  return answer;
}
