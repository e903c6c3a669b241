// The message list behind errorMessageOf.
#include "errors.h"

const char* errorMessageOf(int code) {
  switch (code) {
#define KX_ERROR(c, name, msg) \
  case c:                      \
    return msg;
#include "errors.def"
#undef KX_ERROR
  }
  return nullptr;
}
