// Callback context set-up and release (not built yet).
#include "callback.h"
#include "../host/errors.h"

int setupCallback(ExtenderInstance*, const char*, const char*, CbItemsBlock*, int32_t,
                  CallbackContext**) {
  return ERR_UNDEFINED;
}

void releaseCallback(CallbackContext*) {}

extern "C" void callbackProcedure() {}
