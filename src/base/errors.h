// Error codes of the extender. Every operation returns 0 or one of these;
// only the dispatcher turns a code into the error text and the status.
#pragma once

enum ErrorCode : int {
  KX_OK = 0,
#define KX_ERROR(code, name, msg) ERR_##name = code,
#include "errors.def"
#undef KX_ERROR
};

// The message of a code from the built-in list, or null for an unknown code.
// The DLL itself reads messages from its string resources, made from the
// same list; this is the tests' view of it.
inline const char* errorMessageOf(int code) {
  switch (code) {
#define KX_ERROR(c, name, msg) \
  case c:                      \
    return msg;
#include "errors.def"
#undef KX_ERROR
  }
  return nullptr;
}
