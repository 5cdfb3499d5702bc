// State that the three service libraries share: session handles and the
// server's register of traditional sessions. It lives in libkavrel_sim.so, which
// all three link, so that there is one copy per process.
#pragma once

#include <cstdint>
#include <string>

#include "trevodevenum/i_fpga_session.h"

namespace kavrel_sim {

// A traditional session for a session object of the enumerator; released by its
// own release().
trevo::ITraditionalSession* newTraditionalSession(const std::string& target);

// Whether handle was handed out by the session-handle service and not released.
bool isLiveHandle(uint32_t handle);

}  // namespace kavrel_sim
