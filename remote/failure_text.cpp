/*
 * Keeps the loader's callback in one atomic pointer, loaded once per report so that a concurrent
 * change cannot null it between test and call.
 */
#include "failure_text.h"

#include <atomic>

#include "remote_entry.h"

namespace {

std::atomic<KavrelRemoteFailureSink> sink{nullptr};

}  // namespace

namespace kavrel_remote {

void reportFailureText(const std::string& text) {
  if (const KavrelRemoteFailureSink s = sink.load(std::memory_order_acquire)) s(text.c_str());
}

}  // namespace kavrel_remote

extern "C" KAVREL_REMOTE_API void kavrelremote_setFailureSink(KavrelRemoteFailureSink s) {
  sink.store(s, std::memory_order_release);
}
