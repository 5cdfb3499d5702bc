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

// The handle that the session-handle service last handed out on this thread and
// that no session object has claimed yet (0 if none); it is claimed now. The
// library takes a handle just before it asks for the session object that serves
// it, on the same thread, so this names the object's handle in traces. The form
// with a handle claims that one, when it is the thread's, and returns it.
uint32_t claimThreadHandle();
uint32_t claimThreadHandle(uint32_t handle);

}  // namespace kavrel_sim
