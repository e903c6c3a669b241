// The commands of the types layer: structures, unions and type definitions,
// the name test, and the saved states of the identifier table.
#pragma once
#include "types_state.h"

int kxStructDef(const CommandCall& call);
int kxUnionDef(const CommandCall& call);
int kxFieldDef(const CommandCall& call);
int kxStructBegin(const CommandCall& call);
int kxUnionBegin(const CommandCall& call);
int kxStructEnd(const CommandCall& call);
int kxUnionEnd(const CommandCall& call);
int kxTypeDef(const CommandCall& call);
int kxIsDefined(const CommandCall& call);
int kxStatePush(const CommandCall& call);
int kxStatePop(const CommandCall& call);
