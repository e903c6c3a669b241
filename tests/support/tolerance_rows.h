// Commands on memory that cannot be read or written, run under both
// bad-pointer settings: 713 and nothing kept back, then the tolerated
// result with 713 kept for kxLastError.
#pragma once
#include <string>
#include <vector>
#include "host_fixture.h"

struct ToleranceRow {
  const char* command;
  std::vector<Arg> args;
  std::string tolerated;  // text result under the tolerance; empty: the integer 0
};

inline void expectToleranceRows(KexalHost& kx, const std::vector<ToleranceRow>& rows) {
  for (const ToleranceRow& r : rows) {
    SCOPED_TRACE(std::string(r.command) + " " + r.args[0].text);
    kx.call("kxControl", {0, 0});
    EXPECT_KX_ERROR(kx.call(r.command, r.args), 713);
    EXPECT_KX_INT(kx.call("kxLastError"), 0);
    kx.call("kxControl", {0, 1});
    if (r.tolerated.empty())
      EXPECT_KX_INT(kx.call(r.command, r.args), 0);
    else
      EXPECT_KX_TEXT(kx.call(r.command, r.args), r.tolerated);
    EXPECT_KX_INT(kx.call("kxLastError"), 713);
  }
}
