// One operation more in the list of session operations, for the build tests of
// this folder: every file of a target built with it sees the row at the end of
// the last version, as a new operation would be written.
#pragma once

// clang-format off
#define TREVO_SESSION_OPERATIONS_ADDED(X)                                                    \
  X(probeOperation, uint32_t, (uint32_t value, bool* changed), (value, changed), Reports, 3, \
    Register, false, NONE, 0)
// clang-format on
