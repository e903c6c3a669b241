// Shared by the test DLL and the tests that read what it recorded.
#pragma once

constexpr int KXT_MAX_SLOTS = 8;  // slots a recording procedure keeps
