// Structure, union and type definition commands (not built yet).
#include "../host/commands.h"
#include "../host/errors.h"

int kxStructDef(const CommandCall&) { return ERR_UNDEFINED; }
int kxUnionDef(const CommandCall&) { return ERR_UNDEFINED; }
int kxFieldDef(const CommandCall&) { return ERR_UNDEFINED; }
int kxStructBegin(const CommandCall&) { return ERR_UNDEFINED; }
int kxUnionBegin(const CommandCall&) { return ERR_UNDEFINED; }
int kxStructEnd(const CommandCall&) { return ERR_UNDEFINED; }
int kxUnionEnd(const CommandCall&) { return ERR_UNDEFINED; }
int kxTypeDef(const CommandCall&) { return ERR_UNDEFINED; }
int kxIsDefined(const CommandCall&) { return ERR_UNDEFINED; }
