// The simulated target as a provider: the router (providers/) hands it the opens
// of the names its routes give to "sim", through kavrelsim_openSession.
#include <atomic>
#include <cstring>
#include <string>

#include "bitfile.h"
#include "kavrel/kavrel.h"
#include "kavrel_sim/kavrel_sim.h"
#include "services_state.h"
#include "session.h"
#include "status.h"
#include "target.h"
#include "targets_config.h"
#include "trace.h"

namespace kavrel_sim {
namespace {

[[noreturn]] void failUnknownResource(const char* name) {
  // The name comes from the caller: quote at most a line of it.
  std::string quoted(name, strnlen(name, 80));
  failWithText(kSimStatusUnknownResource,
               "\"" + quoted +
                   "\": not a simulated target's name (a letter, then up to 62 letters, digits, "
                   "'_', '-' or '.')");
}

bool hasServerPrefix(const char* resource) {
  return std::strncmp(resource, KAVREL_SIM_SERVER_PREFIX, sizeof(KAVREL_SIM_SERVER_PREFIX) - 1) ==
         0;
}

}  // namespace

uint64_t nextSessionId() {
  static std::atomic<uint64_t> next{0};
  return ++next;
}

}  // namespace kavrel_sim

extern "C" {

// *clock receives the target's clock, for kavrelsim_virtualClockNow: a recording
// of the session notes the target's virtual time with every call.
KAVREL_SIM_API int32_t kavrelsim_openSession(const char* resource, int32_t throughServer,
                                             uint32_t handle, trevo::IFpgaSession** session,
                                             const void** clock) {
  using namespace kavrel_sim;
  return guardedCode([&] {
    if (resource == nullptr || session == nullptr || clock == nullptr)
      fail(kSimStatusInvalidArgument);
    const bool serverForm = hasServerPrefix(resource);
    // The server's form of a name is the server's to open.
    if (throughServer == 0 && serverForm) fail(kStatusOpenFallbackC);
    const char* name = serverForm ? resource + sizeof(KAVREL_SIM_SERVER_PREFIX) - 1 : resource;
    if (!isTargetName(name)) failUnknownResource(name);
    requireDeclared(name);
    if (throughServer != 0 && !kavrel_providers::handleLive(handle)) fail(kSimStatusUnknownHandle);
    Target& target = targetNamed(name);
    *session = newTracedSession(
        target, throughServer != 0 ? SimSession::Origin::Server : SimSession::Origin::Enumerator,
        throughServer != 0 ? handle : 0);
    *clock = &target.clock();
  });
}

// 1 with *now when the clock (from kavrelsim_openSession) is virtual, else 0.
KAVREL_SIM_API int32_t kavrelsim_virtualClockNow(const void* clock, uint64_t* now) {
  const auto* c = static_cast<const kavrel_sim::Clock*>(clock);
  if (c == nullptr || now == nullptr || !c->isVirtual()) return 0;
  *now = c->now();
  return 1;
}

}  // extern "C"

extern "C" {

KAVREL_SIM_API int32_t kavrelsim_checkBitfile(const char* path) {
  kavrel_sim::setLastErrorText("");
  return kavrel_sim::guardedCode([&] { kavrel_sim::loadBitfile(path); });
}

KAVREL_SIM_API const char* kavrelsim_lastErrorText(void) {
  return kavrel_sim::lastErrorText();
}

KAVREL_SIM_API int32_t kavrelsim_setWaveforms(const char* target, int32_t on) {
  kavrel_sim::setLastErrorText("");
  return kavrel_sim::guardedCode([&] {
    if (target == nullptr || (on != 0 && on != 1)) kavrel_sim::fail(kSimStatusInvalidArgument);
    if (!kavrel_sim::isTargetName(target)) kavrel_sim::failUnknownResource(target);
    const std::shared_ptr<kavrel_sim::Image> image = kavrel_sim::targetNamed(target).loadedImage();
    if (!image) kavrel_sim::fail(kSimStatusNoImage);
    image->setWaveforms(on != 0);
  });
}

KAVREL_SIM_API uint32_t kavrelsim_openHandleCount(void) {
  return kavrel_providers::openHandleCount();
}

KAVREL_SIM_API uint32_t kavrelsim_traditionalSessionCount(void) {
  return kavrel_providers::traditionalSessionCount();
}

}  // extern "C"
