#include "bitfile_description.h"

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "bitfile_json.h"
#include "model_config.h"
#include "status.h"

namespace kavrel_sim {
namespace {

using json = nlohmann::ordered_json;

const char* typeName(ElementType type) {
  return trevo::elementTypeName(type);
}

json model(const Bitfile& b, const BehaviourDef& d) {
  if (!d.isPlugin()) {
    // A built-in model describes itself: its members, then the line tools show.
    ModelDescription own = describeModelConfig(*d.builtin, b, d.config, d.where);
    json entry = {{"kind", d.kind}};
    for (auto& [key, value] : own.members.items()) entry[key] = std::move(value);
    entry["summary"] = std::move(own.summary);
    return entry;
  }
  // Read again by the bitfile's own reader, which keeps the members' order
  // without searching an object for each new member, as a plain ordered read
  // would (a configuration of many members would cost their square).
  return {{"kind", "plugin"},
          {"library", d.libraryAsWritten},
          {"path", d.library},
          {"sha256", d.sha256.empty() ? json(nullptr) : json(d.sha256)},
          {"config", readBitfileJson(d.config, b.path)}};
}

}  // namespace

std::string describeBitfile(const Bitfile& b) {
  json registers = json::array();
  for (const RegisterDef& r : b.registers)
    registers.push_back({{"name", r.name},
                         {"offset", r.offset},
                         {"type", typeName(r.type)},
                         {"kind", r.indicator ? "indicator" : "control"},
                         {"length", r.length}});
  json fifos = json::array();
  // The depth is given as written: 1000 stays 1000, although the ring is rounded up to 1024.
  for (const FifoDef& f : b.fifos)
    fifos.push_back({{"name", f.name},
                     {"number", f.number},
                     {"direction", f.targetToHost ? "targetToHost" : "hostToTarget"},
                     {"type", f.composite ? "Composite" : typeName(f.type)},
                     {"elementSize", f.elementSize},
                     {"depth", f.depthDeclared ? json(f.depth) : json(nullptr)}});
  json interrupts = json::array();
  for (const IrqDef& q : b.irqs) interrupts.push_back({{"name", q.name}, {"number", q.number}});
  json models = json::array();
  for (const BehaviourDef& d : b.model) models.push_back(model(b, d));
  json j = {
      {"bitfile", b.path},
      {"image", b.image},
      {"signature", b.signature},
      {"formatVersion", kBitfileFormatVersion},
      {"interfaceVersion", b.interfaceVersionDeclared ? json(b.interfaceVersion) : json(nullptr)}};
  // ordered_json keeps the order of insertion, so the lists follow the single values in the
  // output.
  j["registers"] = std::move(registers);
  j["fifos"] = std::move(fifos);
  j["interrupts"] = std::move(interrupts);
  j["model"] = std::move(models);
  // The parser took only UTF-8 texts, but a path need not be UTF-8: bytes that
  // are not are replaced, so that the receiver always gets JSON.
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace kavrel_sim

namespace {

int32_t describe(KavrelSimDescriptionReceiver receive, void* context,
                 const std::function<std::shared_ptr<const kavrel_sim::Bitfile>()>& read) {
  // Clears what an earlier call left, so that an old sentence is not taken for this call's.
  kavrel_sim::setLastErrorText("");
  return kavrel_sim::guardedCode([&] {
    // Checked before read is called, so no file is opened when nobody would get the result.
    if (receive == nullptr)
      kavrel_sim::failWithText(kSimStatusInvalidArgument, "no receiver of the description given");
    const std::string text = kavrel_sim::describeBitfile(*read());
    // The text is a local, so the pointer is good only during the call and a receiver that needs
    // it longer must copy it. The size leaves out the terminating zero.
    receive(text.c_str(), text.size(), context);
  });
}

}  // namespace

extern "C" {

KAVREL_SIM_API int32_t kavrelsim_describeBitfile(const char* path,
                                                 KavrelSimDescriptionReceiver receive,
                                                 void* context) {
  // Capturing by reference is fine here because describe runs the reader before it returns.
  return describe(receive, context, [&] { return kavrel_sim::loadBitfile(path); });
}

KAVREL_SIM_API int32_t kavrelsim_describeBitfileText(const char* text, size_t length,
                                                     const char* origin,
                                                     KavrelSimDescriptionReceiver receive,
                                                     void* context) {
  return describe(receive, context, [&] {
    // A null text is accepted with length 0 and read as an empty one. Otherwise length alone marks
    // the end, so no terminating zero is needed.
    if (text == nullptr && length > 0)
      kavrel_sim::failWithText(kSimStatusInvalidArgument, "no bitfile text given");
    if (origin == nullptr)
      kavrel_sim::failWithText(kSimStatusInvalidArgument, "no origin of the bitfile text given");
    // Refused for its size before any of it is copied.
    kavrel_sim::checkBitfileSize(length, origin);
    return kavrel_sim::parseBitfile(std::string(text != nullptr ? text : "", length), origin);
  });
}

}  // extern "C"
