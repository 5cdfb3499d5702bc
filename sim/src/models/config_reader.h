// How the built-in models read their configuration, through the host functions
// alone: in checkConfig with the sentences the bitfile's other members get, in
// describeConfig and create by the names the check let through.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "kavrel_sim/kavrel_sim_plugin.h"

namespace kavrel_sim {

class ConfigReader {
 public:
  ConfigReader(const KavrelSimHost* host, KavrelSimPort* port);

  // Each returns 0, or kSimStatusBitfileInvalid after telling the host which
  // member is wrong and why (during checkConfig).
  // A required non-empty text.
  int32_t text(const char* key, std::string* value);
  // The FIFO, register or interrupt that a required text member names.
  int32_t fifo(const char* key, KavrelSimFifoInfo* info);
  int32_t registerNamed(const char* key, KavrelSimRegisterInfo* info);
  // An interrupt given by its name or its number (a required member).
  int32_t irq(const char* key, uint32_t* number);
  // An optional integer: *value keeps its default when the member is absent.
  int32_t integer(const char* key, int64_t* value);
  int32_t unsignedIn(const char* key, uint64_t lo, uint64_t hi, uint64_t* value);

  int32_t invalid(const char* key, const std::string& why);

  // describeConfig: a member of the model's description, and its summary line.
  void describe(const char* key, const nlohmann::json& value);
  void summary(const std::string& text);

  // The name of the interrupt number, or the number as text.
  std::string irqName(uint32_t number);

 private:
  const KavrelSimHost* host_;
  KavrelSimPort* port_;
  nlohmann::json config_;
};

// For create, once the check let the configuration through: the FIFO or
// register that a text member names, or the host's code.
int32_t fifoNamedBy(const KavrelSimHost* host, KavrelSimPort* port, const char* key,
                    KavrelSimFifoInfo* info);
int32_t registerNamedBy(const KavrelSimHost* host, KavrelSimPort* port, const char* key,
                        KavrelSimRegisterInfo* info);

}  // namespace kavrel_sim
