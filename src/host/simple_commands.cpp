// Commands that need nothing but the instance: error and information
// queries, the conditional value and the settings.
#include <cstring>
#include "commands.h"
#include "../base/errors.h"
#include "instance.h"
#include "../access/wide_text.h"

int kxLastError(const CommandCall& call) {
  setIntResult(call.result, instanceOf(call)->lastError);
  instanceOf(call)->lastError = 0;
  return 0;
}

int kxDllLastError(const CommandCall& call) {
  setIntResult(call.result, instanceOf(call)->dllLastError);
  instanceOf(call)->dllLastError = 0;
  return 0;
}

// kxInfo(selector [, three integers that are not read])
int kxInfo(const CommandCall& call) {
  const ExtenderInstance* inst = instanceOf(call);
  int32_t value = 0;
  switch (call.args[0].intValue) {
    case 0: value = KX_VERSION; break;
    case 1: value = inst->identCapacity; break;
    case 2: value = inst->identCount; break;
    case 3: value = inst->heapSize; break;
    case 4: value = inst->heapUsed; break;
    case 129: value = static_cast<int32_t>(sizeof(IdentEntry)); break;
    default: break;
  }
  setIntResult(call.result, value);
  return 0;
}

// kxIf(condition, value if true, value if false): a copy of the whole record.
int kxIf(const CommandCall& call) {
  std::memcpy(call.result, &call.args[call.args[0].intValue != 0 ? 1 : 2], sizeof(HostValue));
  return 0;
}

// kxControl(selector [, new value]): 0 bad-pointer tolerance, 1 packing,
// 2 the code page of wide texts, 3 new variables zeroed.
int kxControl(const CommandCall& call) {
  ExtenderInstance* inst = instanceOf(call);
  bool hasNew = hasArg(call, 1) && (call.args[1].typeFlags & VALUE_INT);
  int32_t value = hasNew ? call.args[1].intValue : 0;
  int32_t previous = 0;
  switch (call.args[0].intValue) {
    case SETTING_BAD_POINTERS:
      previous = inst->ignoreBadPointers;
      if (hasNew) inst->ignoreBadPointers = value != 0;
      break;
    case SETTING_PACK:
      previous = inst->pack;
      if (hasNew && (value == 1 || value == 2 || value == 4 || value == 8)) {
        inst->pack = value;
        raiseGeneration(inst);
      }
      break;
    case SETTING_CODE_PAGE:
      previous = static_cast<int32_t>(inst->codePage);
      if (hasNew) setCodePage(inst, value);
      break;
    case SETTING_CLEAR_NEW_VARIABLES:
      previous = inst->clearNewVariables;
      if (hasNew) inst->clearNewVariables = value != 0;
      break;
    default:
      break;
  }
  setIntResult(call.result, previous);
  return 0;
}
