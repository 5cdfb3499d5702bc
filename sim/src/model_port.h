// What a model's port holds: the bitfile the model belongs to, its
// configuration, and the image while one exists. While the bitfile is read there
// is no image yet: the port then serves the model's own check and description of
// its configuration (model_config.h) and nothing that needs a running target.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "bitfile.h"
#include "kavrel_sim/kavrel_sim_plugin.h"

namespace kavrel_sim {

class Image;
class Model;

// The FIFOs that the models of one bitfile took (claimFifo), with the model that
// took each.
using FifoClaims = std::map<uint32_t, std::string>;

// One model's check or description of its configuration, in progress.
struct ConfigCall {
  std::string where;        // "model[2]", or "model[2].config" for a plugin
  std::string failure;      // the sentence of configInvalid, when it was called
  FifoClaims* claims;       // shared by the bitfile's models
  bool describing = false;  // describeConfig: describeMember and describeSummary answer
  nlohmann::ordered_json members = nlohmann::ordered_json::object();
  std::string summary;
};

}  // namespace kavrel_sim

struct KavrelSimPort {
  const kavrel_sim::Bitfile* bitfile = nullptr;
  kavrel_sim::Image* image = nullptr;  // none while the configuration is checked
  kavrel_sim::Model* model = nullptr;
  nlohmann::json config;
  std::string configText;
  std::atomic<uint32_t> tickMicroseconds{0};
  kavrel_sim::ConfigCall* configCall = nullptr;  // during checkConfig and describeConfig
};

namespace kavrel_sim {

// The host functions that need no image, shared by both tables: the running
// model's and the one of checkConfig and describeConfig (model_config.cpp).
namespace port {
int32_t configString(KavrelSimPort* port, const char* key, const char** value);
int32_t configInteger(KavrelSimPort* port, const char* key, int64_t* value);
int32_t findRegister(KavrelSimPort* port, const char* name, KavrelSimRegisterInfo* info);
int32_t findIrq(KavrelSimPort* port, const char* name, uint32_t* number);
int32_t setFailureText(KavrelSimPort* port, const char* text);
int32_t registerAtIndex(KavrelSimPort* port, uint32_t index, KavrelSimRegisterInfo* info,
                        const char** name);
int32_t declaredIrqs(KavrelSimPort* port, uint32_t* irqs);
int32_t irqName(KavrelSimPort* port, uint32_t number, const char** name);
// Only during checkConfig (the first two) and describeConfig (the other two).
int32_t configInvalid(KavrelSimPort* port, const char* member, const char* why);
int32_t claimFifo(KavrelSimPort* port, uint32_t fifo);
int32_t describeMember(KavrelSimPort* port, const char* key, const char* json);
int32_t describeSummary(KavrelSimPort* port, const char* text);
}  // namespace port

}  // namespace kavrel_sim
