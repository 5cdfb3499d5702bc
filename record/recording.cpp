/*
 * Turns the text of a recording back into a Recording. The first line is read as the header, which
 * settles the data policy, and later lines become RecordedCalls, sorted at the end by the number
 * they were given when they began. A line that is not a JSON object, or a call line with missing
 * or mistyped members, ends the read with an exception. describeCall renders one such call for
 * messages.
 */
#include "recording.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "recording_file.h"

namespace kavrel_record {

Recording readRecording(const std::string& path) {
  std::ifstream in(std::filesystem::u8path(path));
  if (!in) throw std::runtime_error("cannot read the recording " + path);
  Recording recording;
  std::string text;
  size_t number = 0;
  // number is captured by reference, so the message names the line being read when the fault is
  // raised.
  auto fault = [&](const std::string& why) {
    return std::runtime_error(path + ":" + std::to_string(number) + ": " + why);
  };
  while (std::getline(in, text)) {
    ++number;
    if (text.empty()) continue;
    // With exceptions turned off, a syntax error gives a discarded value, tested next.
    Json line = Json::parse(text, nullptr, false);
    if (line.is_discarded() || !line.is_object()) throw fault("not a JSON object");
    if (number == 1) {
      if (line.value("format", "") != kFormatName) throw fault("not a kavrel recording");
      const Json version = line.value("version", Json());
      if (!version.is_number_integer() || version < kOldestFormatVersion ||
          version > kFormatVersion)
        throw fault("format version " + version.dump() + ", this tool reads versions " +
                    std::to_string(kOldestFormatVersion) + " to " + std::to_string(kFormatVersion));
      recording.policy.digest = line.value("data", "full") == "digest";
      recording.policy.digestAbove = line.value("digestAbove", uint64_t{64});
      continue;
    }
    RecordedCall call;
    try {
      // seq, session and op are required, as at throws without them; the other members have
      // defaults. A wrong type throws in either form and is reported with its line.
      call.seq = line.at("seq").get<uint64_t>();
      call.thread = line.value("thread", 0u);
      call.session = line.at("session").get<uint64_t>();
      call.op = line.at("op").get<std::string>();
      call.args = line.value("args", Json::object());
      call.out = line.value("out", Json::object());
      call.result = line.value("result", Json());
      // Kept apart from status, because a call without a status and one that reported 0 both read
      // as 0 below.
      call.hasStatus = line.contains("status");
      call.status = line.value("status", 0);
      call.threw = line.value("threw", false);
      call.resource = line.value("resource", "");
      call.origin = line.value("origin", "");
      call.parent = line.value("parent", uint64_t{0});
    } catch (const Json::exception& e) {
      throw fault(std::string("a call line lacks a member or has one of the wrong kind: ") +
                  e.what());
    }
    recording.calls.push_back(std::move(call));
  }
  if (number == 0) throw std::runtime_error(path + ": empty, not a kavrel recording");
  // Lines are written when calls return, not when they begin. A call numbered 2 that makes a
  // session numbered 3 stands after that session's line in the file, and sorting puts it first
  // again.
  std::stable_sort(recording.calls.begin(), recording.calls.end(),
                   [](const RecordedCall& a, const RecordedCall& b) { return a.seq < b.seq; });
  return recording;
}

std::string describeCall(const RecordedCall& call) {
  std::string text = call.op + "(";
  bool first = true;
  for (const auto& [key, value] : call.args.items()) {
    if (!first) text += ", ";
    first = false;
    std::string shown = value.dump();
    // Data is shown by its length: a digest carries it in "bytes", while hex text has two digits a
    // byte, so "0a0b0c0d" becomes "4 bytes".
    if (value.is_object() && value.contains("sha256"))
      shown = std::to_string(value.value("bytes", uint64_t{0})) + " bytes";
    else if (value.is_object() && value.contains("hex"))
      shown = std::to_string(value["hex"].get<std::string>().size() / 2) + " bytes";
    text += key + "=" + shown;
  }
  return text + ")";
}

}  // namespace kavrel_record
