// The sentence of a failed remote open, handed to whoever loaded this library
// (the simulated target keeps it as the calling thread's last error text), so
// that a tool shows the server's reason as it shows a local one.
#pragma once

#include <string>

namespace kavrel_remote {

// Passes text to the sink set by kavrelremote_setFailureSink; nothing without one.
void reportFailureText(const std::string& text);

}  // namespace kavrel_remote
