#include "model_config.h"

#include <cstddef>
#include <vector>

#include "bitfile_words.h"
#include "status.h"

namespace kavrel_sim {

namespace {

template <typename Body>
int32_t serve(KavrelSimPort* port, Body&& body) {
  if (port == nullptr) return kSimStatusInvalidArgument;
  return answeredCode([&] { body(); });
}

const nlohmann::json* configMember(KavrelSimPort* port, const char* key) {
  if (key == nullptr || !port->config.is_object()) return nullptr;
  auto it = port->config.find(key);
  return it == port->config.end() ? nullptr : &*it;
}

KavrelSimRegisterInfo registerInfoOf(const RegisterDef& r) {
  return KavrelSimRegisterInfo{r.offset, static_cast<uint32_t>(r.type), r.indicator ? 1u : 0u,
                               r.length};
}

// A FIFO as the bitfile declares it: no image has changed its depth yet.
KavrelSimFifoInfo fifoInfoOf(const FifoDef& f) {
  return KavrelSimFifoInfo{
      f.number,
      f.composite ? uint32_t{KAVREL_SIM_ELEMENT_COMPOSITE} : static_cast<uint32_t>(f.type),
      f.targetToHost ? 1u : 0u, f.elementSize, static_cast<uint32_t>(roundFifoDepth(f.depth))};
}

// The call of checkConfig or describeConfig in progress; kSimStatusInvalidArgument
// from any other callback.
ConfigCall& configCall(KavrelSimPort* port, bool describing) {
  if (port->configCall == nullptr || port->configCall->describing != describing)
    fail(kSimStatusInvalidArgument);
  return *port->configCall;
}

int32_t needsImage(KavrelSimPort*) {
  return kSimStatusInvalidArgument;
}

// The host of checkConfig and describeConfig: the bitfile's declarations answer,
// and nothing that needs an image does.
const KavrelSimHost kConfigHost = {
    sizeof(KavrelSimHost),
    KAVREL_SIM_PLUGIN_VERSION,
    // running
    [](KavrelSimPort*) -> int32_t { return 0; },
    // configText
    [](KavrelSimPort* port) -> const char* { return port ? port->configText.c_str() : ""; },
    port::configString,
    port::configInteger,
    port::findRegister,
    // findFifo
    [](KavrelSimPort* port, const char* name, KavrelSimFifoInfo* info) {
      return serve(port, [&] {
        if (name == nullptr || info == nullptr) fail(kSimStatusInvalidArgument);
        auto it = port->bitfile->fifoByName.find(name);
        if (it == port->bitfile->fifoByName.end()) fail(kSimStatusUnknownFifoName);
        *info = fifoInfoOf(port->bitfile->fifos[it->second]);
      });
    },
    port::findIrq,
    [](KavrelSimPort* port, uint32_t, void*, size_t) { return needsImage(port); },
    [](KavrelSimPort* port, uint32_t, const void*, size_t) { return needsImage(port); },
    [](KavrelSimPort* port, uint32_t, size_t*) { return needsImage(port); },
    [](KavrelSimPort* port, uint32_t, void*, size_t, size_t*) { return needsImage(port); },
    [](KavrelSimPort* port, uint32_t, const void*, size_t, size_t*) { return needsImage(port); },
    [](KavrelSimPort* port, uint32_t, uint32_t, size_t*) { return needsImage(port); },
    [](KavrelSimPort* port, uint32_t) { return needsImage(port); },
    [](KavrelSimPort* port, uint32_t) { return needsImage(port); },
    port::setFailureText,
    port::registerAtIndex,
    // fifoAtIndex
    [](KavrelSimPort* port, uint32_t index, KavrelSimFifoInfo* info, const char** name) {
      return serve(port, [&] {
        if (info == nullptr || name == nullptr) fail(kSimStatusInvalidArgument);
        const auto& fifos = port->bitfile->fifos;
        if (index >= fifos.size()) fail(kSimStatusUnknownFifo);
        *info = fifoInfoOf(fifos[index]);
        *name = fifos[index].name.c_str();
      });
    },
    port::declaredIrqs,
    [](KavrelSimPort* port, uint64_t*) { return needsImage(port); },
    [](KavrelSimPort* port, uint64_t, void (*)(void*), void*) { return needsImage(port); },
    [](KavrelSimPort*) -> int32_t { return 0; },
    [](KavrelSimPort* port, uint64_t) { return needsImage(port); },
    port::irqName,
    port::configInvalid,
    port::claimFifo,
    port::describeMember,
    port::describeSummary,
};

// A port over the bitfile alone, for one call of checkConfig or describeConfig.
struct ConfigPort {
  KavrelSimPort port;
  ConfigCall call;

  ConfigPort(const Bitfile& b, const std::string& configText, const std::string& where,
             FifoClaims* claims, bool describing) {
    port.bitfile = &b;
    port.config = nlohmann::json::parse(configText);
    port.configText = configText;
    call.where = where;
    call.claims = claims;
    call.describing = describing;
    port.configCall = &call;
  }
};

std::string codeText(int32_t code) {
  const char* name = KavrelSimStatusName(code);
  return name == nullptr ? std::to_string(code) : std::to_string(code) + " (" + name + ")";
}

// The sentence for a failed checkConfig or describeConfig: the model's own, or
// one that names the model and its code.
[[noreturn]] void refuse(const KavrelSimModel& model, const ConfigCall& call, int32_t code,
                         const char* what) {
  if (!call.failure.empty()) failWithText(code, call.failure);
  const std::string name = model.name != nullptr ? model.name : "the model";
  failWithText(code, call.where + ": " + name + " " + what + " with " + codeText(code));
}

}  // namespace

namespace port {

int32_t configString(KavrelSimPort* port, const char* key, const char** value) {
  return serve(port, [&] {
    if (value == nullptr) fail(kSimStatusInvalidArgument);
    const nlohmann::json* v = configMember(port, key);
    if (v == nullptr || !v->is_string()) fail(kSimStatusModelConfigMissing);
    *value = v->get_ref<const std::string&>().c_str();
  });
}

int32_t configInteger(KavrelSimPort* port, const char* key, int64_t* value) {
  return serve(port, [&] {
    if (value == nullptr) fail(kSimStatusInvalidArgument);
    const nlohmann::json* v = configMember(port, key);
    if (v == nullptr || !v->is_number_integer() ||
        (v->is_number_unsigned() && v->get<uint64_t>() > INT64_MAX))
      fail(kSimStatusModelConfigMissing);
    *value = v->get<int64_t>();
  });
}

int32_t findRegister(KavrelSimPort* port, const char* name, KavrelSimRegisterInfo* info) {
  return serve(port, [&] {
    if (name == nullptr || info == nullptr) fail(kSimStatusInvalidArgument);
    auto it = port->bitfile->registerByName.find(name);
    if (it == port->bitfile->registerByName.end()) fail(kSimStatusUnknownRegisterName);
    *info = registerInfoOf(port->bitfile->registers[it->second]);
  });
}

int32_t findIrq(KavrelSimPort* port, const char* name, uint32_t* number) {
  return serve(port, [&] {
    if (name == nullptr || number == nullptr) fail(kSimStatusInvalidArgument);
    for (const IrqDef& irq : port->bitfile->irqs) {
      if (irq.name == name) {
        *number = irq.number;
        return;
      }
    }
    fail(kSimStatusUnknownIrqName);
  });
}

int32_t setFailureText(KavrelSimPort* port, const char* text) {
  return serve(port, [&] {
    if (text == nullptr) fail(kSimStatusInvalidArgument);
    setLastErrorText(text);
  });
}

int32_t registerAtIndex(KavrelSimPort* port, uint32_t index, KavrelSimRegisterInfo* info,
                        const char** name) {
  return serve(port, [&] {
    if (info == nullptr || name == nullptr) fail(kSimStatusInvalidArgument);
    const auto& registers = port->bitfile->registers;
    if (index >= registers.size()) fail(kSimStatusUnknownRegister);
    *info = registerInfoOf(registers[index]);
    *name = registers[index].name.c_str();
  });
}

int32_t declaredIrqs(KavrelSimPort* port, uint32_t* irqs) {
  return serve(port, [&] {
    if (irqs == nullptr) fail(kSimStatusInvalidArgument);
    *irqs = port->bitfile->irqMask;
  });
}

int32_t irqName(KavrelSimPort* port, uint32_t number, const char** name) {
  return serve(port, [&] {
    if (name == nullptr) fail(kSimStatusInvalidArgument);
    for (const IrqDef& irq : port->bitfile->irqs) {
      if (irq.number == number) {
        *name = irq.name.c_str();
        return;
      }
    }
    fail(kSimStatusUnknownIrq);
  });
}

int32_t configInvalid(KavrelSimPort* port, const char* member, const char* why) {
  const int32_t code = serve(port, [&] {
    ConfigCall& call = configCall(port, false);
    const std::string place = member != nullptr ? call.where + "." + member : call.where;
    call.failure = place + ": " + (why != nullptr ? why : "is not valid");
  });
  return code != 0 ? code : kSimStatusBitfileInvalid;
}

int32_t claimFifo(KavrelSimPort* port, uint32_t fifo) {
  const int32_t code = serve(port, [&] {
    ConfigCall& call = configCall(port, false);
    if (port->bitfile->fifoByNumber.count(fifo) == 0) fail(kSimStatusUnknownFifo);
    if (!call.claims->emplace(fifo, call.where).second) fail(kSimStatusBitfileInvalid);
  });
  return code;
}

int32_t describeMember(KavrelSimPort* port, const char* key, const char* json) {
  return serve(port, [&] {
    ConfigCall& call = configCall(port, true);
    if (key == nullptr || json == nullptr) fail(kSimStatusInvalidArgument);
    const nlohmann::ordered_json value = nlohmann::ordered_json::parse(json, nullptr, false);
    if (value.is_discarded()) fail(kSimStatusInvalidArgument);
    call.members[key] = value;
  });
}

int32_t describeSummary(KavrelSimPort* port, const char* text) {
  return serve(port, [&] {
    ConfigCall& call = configCall(port, true);
    if (text == nullptr) fail(kSimStatusInvalidArgument);
    call.summary = text;
  });
}

}  // namespace port

bool describesItsConfig(const KavrelSimModel& model) {
  return model.size >= offsetof(KavrelSimModel, describeConfig) + sizeof model.describeConfig;
}

void checkModelMembers(const KavrelSimModel& model, const nlohmann::ordered_json& config,
                       const std::string& where, const char* alsoAllowed) {
  if (!describesItsConfig(model) || model.members == nullptr || !config.is_object()) return;
  std::vector<const char*> known;
  if (alsoAllowed != nullptr) known.push_back(alsoAllowed);
  for (const char* const* m = model.members; *m != nullptr; ++m) known.push_back(*m);
  for (auto it = config.begin(); it != config.end(); ++it) {
    if (it.key() == "comment") continue;
    bool listed = false;
    for (const char* k : known) listed = listed || it.key() == k;
    if (!listed)
      failWithText(kSimStatusBitfileInvalid,
                   where + ": unknown member \"" + it.key() + "\"" + didYouMean(it.key(), known));
  }
}

void checkModelConfig(const KavrelSimModel& model, const Bitfile& b, const std::string& configText,
                      const std::string& where, FifoClaims& claims) {
  if (!describesItsConfig(model) || model.checkConfig == nullptr) return;
  ConfigPort p(b, configText, where, &claims, false);
  const int32_t code = model.checkConfig(&kConfigHost, &p.port);
  if (code < 0) refuse(model, p.call, code, "refused its configuration");
}

ModelDescription describeModelConfig(const KavrelSimModel& model, const Bitfile& b,
                                     const std::string& configText, const std::string& where) {
  ModelDescription d;
  if (!describesItsConfig(model) || model.describeConfig == nullptr) return d;
  ConfigPort p(b, configText, where, nullptr, true);
  const int32_t code = model.describeConfig(&kConfigHost, &p.port);
  if (code < 0) refuse(model, p.call, code, "could not describe its configuration");
  d.members = std::move(p.call.members);
  d.summary = std::move(p.call.summary);
  return d;
}

}  // namespace kavrel_sim
