#include "replay.h"

#include <map>

#include "call_invoker.h"

namespace kavrel_record {
namespace {

std::string shown(const Json& j) {
  if (j.is_object() && j.contains("sha256"))
    return "data of SHA-256 " + j["sha256"].get<std::string>().substr(0, 16) + "...";
  std::string text = j.dump();
  return text.size() > 120 ? text.substr(0, 117) + "..." : text;
}

// What differs between the recorded call and the outcome, or "" when nothing.
std::string difference(const RecordedCall& call, const Outcome& outcome) {
  if (call.threw != outcome.threw)
    return call.threw ? "it threw when recorded and returned now" : "it threw now";
  if (call.hasStatus && call.status != outcome.status)
    return "recorded status " + std::to_string(call.status) + ", this target's " +
           std::to_string(outcome.status);
  if (call.result != outcome.result)
    return "recorded result " + shown(call.result) + ", this target's " + shown(outcome.result);
  for (const auto& [key, value] : call.out.items()) {
    const Json actual = outcome.out.contains(key) ? outcome.out[key] : Json();
    if (value != actual)
      return "recorded " + key + " " + shown(value) + ", this target's " + shown(actual);
  }
  return "";
}

}  // namespace

ReplayReport replay(const Recording& recording, const OpenSession& open,
                    const ReplayOptions& options) {
  ReplayReport report;
  std::map<uint64_t, trevo::IFpgaSession*> objects;
  std::map<uint64_t, trevo::IFpgaSession*> children;  // recorded child id -> object
  auto diverge = [&](const RecordedCall& call, const std::string& why) {
    report.diverged = true;
    report.sentence = "divergence at call " + std::to_string(call.seq) + " (thread " +
                      std::to_string(call.thread) + ", session " + std::to_string(call.session) +
                      ") " + describeCall(call) + ": " + why;
  };
  for (const RecordedCall& recorded : recording.calls) {
    if (recorded.op == "@session") {
      if (recorded.parent != 0) {
        const auto child = children.find(recorded.session);
        if (child != children.end()) objects[recorded.session] = child->second;
        continue;
      }
      std::string why;
      trevo::IFpgaSession* object = open(recorded, &why);
      if (object == nullptr) {
        diverge(recorded, "the session cannot be opened: " + why);
        break;
      }
      objects[recorded.session] = object;
      continue;
    }
    const auto found = objects.find(recorded.session);
    if (found == objects.end()) {
      diverge(recorded, "its session object was never handed out in this replay");
      break;
    }
    RecordedCall call = recorded;
    if (call.op == "open" && !options.bitfile.empty()) call.args["bitfile"] = options.bitfile;
    const Outcome outcome = invokeRecorded(found->second, call, recording.policy);
    if (!outcome.called) {
      diverge(recorded, outcome.problem);
      break;
    }
    ++report.calls;
    if (call.op == "close" || call.op == "release") objects.erase(found);
    if (outcome.child != nullptr && recorded.result.is_number_unsigned())
      children[recorded.result.get<uint64_t>()] = outcome.child;
    const std::string why = difference(recorded, outcome);
    if (!why.empty()) {
      diverge(recorded, why);
      break;
    }
  }
  // What the recording left open is given back without closing.
  for (auto& [id, object] : objects) object->release();
  if (!report.diverged)
    report.sentence = "no divergence: " + std::to_string(report.calls) + " calls made again";
  return report;
}

}  // namespace kavrel_record
