// The commands of the access layer: variables, values, hexadecimal and
// string access, itemizing.
#pragma once
#include "access_state.h"

int kxDef(const CommandCall& call);
int kxStrDef(const CommandCall& call);
int kxGet(const CommandCall& call);
int kxSet(const CommandCall& call);
int kxPtr(const CommandCall& call);
int kxSizeOf(const CommandCall& call);
int kxCast(const CommandCall& call);
int kxHexGet(const CommandCall& call);
int kxHexSet(const CommandCall& call);
int kxStrGet(const CommandCall& call);
int kxStrSet(const CommandCall& call);
int kxStrLen(const CommandCall& call);
int kxItemize(const CommandCall& call);
int kxStrItemize(const CommandCall& call);
