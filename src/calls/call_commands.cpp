// The calls layer's commands. kxDllCall and kxDllCallC call a procedure
// with a parameter structure in the stdcall or the cdecl convention;
// kxCBAutoDllCall makes a stdcall call whose callbacks the extender answers
// itself; all three name the module the same way. The five commands over
// callback-item blocks follow.
#include "call_commands.h"
#include "callback_items.h"
#include "dll_call.h"
#include "../access/convert.h"
#include "../base/memory.h"
#include "../base/errors.h"
#include "../base/numtext.h"
#include "../base/text.h"

namespace {

// kxDllCall / kxDllCallC(module, return variable, procedure, parameters)
int dllCallCommand(const CommandCall& call, int stdcallFlag) {
  CallsState* inst = callsOf(call);
  if (int rc = requireHeap(inst)) return rc;
  DllCallRequest request{.inst = inst,
                         .moduleRef = argText(call, 0),
                         .returnRef = argText(call, 1),
                         .procName = argText(call, 2),
                         .paramsRef = argText(call, 3),
                         .stdcallFlag = stdcallFlag};
  if (int rc = callDll(request)) return rc;
  setIntResult(call.result, 1);
  return 0;
}

}  // namespace

int kxDllCall(const CommandCall& call) { return dllCallCommand(call, 1); }

int kxDllCallC(const CommandCall& call) { return dllCallCommand(call, 0); }

// kxCBAutoDllCall(module, return variable, procedure, parameter structure,
//                 callback return variable, callback parameter structure,
//                 cbitems handle, maximum calls)
int kxCBAutoDllCall(const CommandCall& call) {
  CallsState* inst = callsOf(call);
  if (int rc = requireHeap(inst)) return rc;
  CbItemsBlock* block = cbBlockOf(inst, call.args[6].intValue);
  if (!block) return ERR_BAD_CB_HANDLE;
  int32_t callsMade = 0;
  DllCallRequest request{.inst = inst,
                         .moduleRef = argText(call, 0),
                         .returnRef = argText(call, 1),
                         .procName = argText(call, 2),
                         .paramsRef = argText(call, 3),
                         .cbReturnRef = argText(call, 4),
                         .cbParamsRef = argText(call, 5),
                         .cbItems = block,
                         .maxCalls = call.args[7].intValue,
                         .callsMade = &callsMade,
                         .stdcallFlag = 1};
  if (int rc = callDll(request)) return rc;
  setIntResult(call.result, callsMade);
  return 0;
}

namespace {

// The heap, the handle and the index of a command's first two arguments.
int itemOf(const CommandCall& call, CbItemsBlock** block, CbItem** item) {
  CallsState* inst = callsOf(call);
  if (int rc = requireHeap(inst)) return rc;
  *block = cbBlockOf(inst, call.args[0].intValue);
  if (!*block) return ERR_BAD_CB_HANDLE;
  if (static_cast<uint32_t>(call.args[1].intValue) >= static_cast<uint32_t>((*block)->itemCount))
    return ERR_BAD_CB_INDEX;
  *item = cbItemAt(*block, call.args[1].intValue);
  return 0;
}

}  // namespace

// kxCBItemsAlloc(items, initial elements, additional elements
//                [, strings initial size [, strings growth step]])
// A block that cannot be allocated answers 746, as its values arrays do.
int kxCBItemsAlloc(const CommandCall& call) {
  CallsState* inst = callsOf(call);
  if (int rc = requireHeap(inst)) return rc;
  int slot = 0;
  while (slot < MAX_CB_BLOCKS && inst->cbItemBlocks[slot]) ++slot;
  if (slot == MAX_CB_BLOCKS) return ERR_CB_BLOCKS_FULL;
  int32_t items = call.args[0].intValue;
  if (items < 1 || items > MAX_CB_ITEMS) return ERR_BAD_ITEM_COUNT;
  if (call.args[1].intValue < 1) return ERR_BAD_INITIAL_ELEMENTS;
  if (call.args[2].intValue < 0) return ERR_BAD_ADDITIONAL_ELEMENTS;
  int32_t initial = CB_STRINGS_DEFAULT;
  if (hasArg(call, 3))
    initial = call.args[3].intValue < CB_STRINGS_MIN ? CB_STRINGS_MIN : call.args[3].intValue;
  int32_t step = CB_STRINGS_DEFAULT;
  if (hasArg(call, 4))
    step = call.args[4].intValue < CB_STEP_MIN ? CB_STEP_MIN : call.args[4].intValue;

  auto* block = static_cast<CbItemsBlock*>(
      kxAlloc(sizeof(CbItemsBlock) + static_cast<uint32_t>(items) * sizeof(CbItem)));
  if (!block) return ERR_CB_VALUES_ALLOC;
  block->itemCount = items;
  block->initialElements = call.args[1].intValue;
  block->additionalElements = call.args[2].intValue;
  block->stringsInitial = initial;
  block->stringsStep = step;
  block->stringsCapacity = initial;
  block->stringsUsed = 0;
  block->strings = newStringsArea(static_cast<uint32_t>(initial));
  if (!block->strings) {
    kxFree(block);
    return ERR_CB_STRINGS_ALLOC;
  }
  inst->cbItemBlocks[slot] = block;
  setIntResult(call.result, CB_HANDLE_BASE + slot);
  return 0;
}

// kxCBItemDef(handle, index, expression, string flag, maximum byte count)
int kxCBItemDef(const CommandCall& call) {
  CbItemsBlock* block;
  CbItem* item;
  if (int rc = itemOf(call, &block, &item)) return rc;
  const char* text = argText(call, 2);
  if (!*text) return ERR_BLANK_CB_EXPR;
  if (item->expression) return ERR_CB_ITEM_SET;
  int32_t maxBytes = call.args[4].intValue;
  if (call.args[3].intValue != 0 && maxBytes < 1) return ERR_CB_NEEDS_MAX_BYTES;
  char* copy = storeCbText(block, text, static_cast<uint32_t>(std::strlen(text)));
  if (!copy) return ERR_CB_STRINGS_ALLOC;
  item->expression = copy;
  item->isString = call.args[3].intValue;
  item->maxBytes = maxBytes >= 1 ? maxBytes : 0;
  setIntResult(call.result, 1);
  return 0;
}

// kxCBItemVar(handle, index): the literal of `view` as a pointer to the
// value type. It is an ordinary literal result, so a text block the system
// refuses is stood in for by the instance's text buffer, as for every literal.
int kxCBItemVar(const CommandCall& call) {
  CbItemsBlock* block;
  CbItem* item;
  if (int rc = itemOf(call, &block, &item)) return rc;
  if (item->valueCount == 0) return ERR_CB_NO_DATA;
  item->view = item->values;
  IdentEntry pointerForm;
  setAnonymous(&pointerForm, 0, 0, nullptr, 0, item->valueType, -1);
  return literalResult(callsOf(call), reinterpret_cast<uint32_t>(&item->view), &pointerForm,
                       call.result);
}

// kxCBItemError(handle, index)
int kxCBItemError(const CommandCall& call) {
  CbItemsBlock* block;
  CbItem* item;
  if (int rc = itemOf(call, &block, &item)) return rc;
  setIntResult(call.result, item->error);
  return 0;
}

// kxCBItemsFree(handle)
int kxCBItemsFree(const CommandCall& call) {
  CallsState* inst = callsOf(call);
  if (int rc = requireHeap(inst)) return rc;
  if (!cbBlockOf(inst, call.args[0].intValue)) return ERR_BAD_CB_HANDLE;
  releaseCbItemsBlock(inst, call.args[0].intValue - CB_HANDLE_BASE);
  setIntResult(call.result, 1);
  return 0;
}
