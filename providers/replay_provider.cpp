// The "replay" provider: a recording served back, each open getting the next
// recorded session. The recording is the one KAVREL_REPLAY names (it then serves
// every open), or a route's "file".
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "kavrel_sim/sim_status_codes.h"
#include "providers.h"
#include "recording.h"
#include "router_api.h"
#include "served_session.h"

namespace kavrel_providers {
namespace {

const kavrel_record::ServeHooks& hooks() {
  static const kavrel_record::ServeHooks theHooks{
      kSimStatusReplayDivergence, [](const std::string& text) { setLastErrorText(text); },
      [](const std::string& target) { return newTraditionalSession(target); }};
  return theHooks;
}

// The recording of a route's file, read on its first open and served from then
// on; a recording that cannot be read fails every open routed to it.
std::shared_ptr<kavrel_record::ServedRecording> servedFromFile(const std::string& file,
                                                               std::string* why) {
  struct Served {
    std::shared_ptr<kavrel_record::ServedRecording> recording;
    std::string failure;
  };
  static std::mutex* mutex = new std::mutex;
  static auto* served = new std::map<std::string, Served>;
  std::lock_guard<std::mutex> lock(*mutex);
  auto it = served->find(file);
  if (it == served->end()) {
    Served s;
    try {
      s.recording = std::make_shared<kavrel_record::ServedRecording>(
          kavrel_record::readRecording(file), hooks());
    } catch (const std::exception& e) {
      s.failure = e.what();
    }
    it = served->emplace(file, std::move(s)).first;
  }
  *why = it->second.failure;
  return it->second.recording;
}

}  // namespace

int32_t openReplay(const OpenRequest& request, trevo::IFpgaSession** session) {
  std::string why;
  const std::shared_ptr<kavrel_record::ServedRecording> served =
      request.route ? servedFromFile(request.route->file, &why)
                    : kavrel_record::servedFromEnvironment(hooks(), &why);
  if (!served) {
    setLastErrorText(why);
    return kSimStatusReplayDivergence;
  }
  *session = served->nextSession(request.resource);
  return *session != nullptr ? 0 : kSimStatusReplayDivergence;
}

}  // namespace kavrel_providers
