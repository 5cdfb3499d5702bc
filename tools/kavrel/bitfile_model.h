// What a simulated-target bitfile declares, as the tool needs it: names, offsets,
// types and directions of registers, FIFOs and interrupts, and the models of the
// image's logic. The simulated target reads and checks the file and describes it
// (kavrelsim_describeBitfile); the tool only arranges that description, so a
// bitfile the tool shows is one a session opens, and one it refuses fails with
// the sentence the open gives.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "element_types.h"

namespace kavrel_cli {

struct RegisterInfo {
  std::string name;
  uint32_t offset = 0;
  ElementType type = ElementType::U32;
  bool indicator = false;
  uint32_t length = 1;  // 1 for a scalar
};

struct FifoInfo {
  std::string name;
  uint32_t number = 0;
  bool targetToHost = false;
  bool composite = false;
  ElementType type = ElementType::U32;  // not used for composite FIFOs
  uint32_t elementSize = 0;             // bytes per element
  std::optional<uint64_t> depth;        // none: the target's default
};

struct IrqInfo {
  std::string name;
  uint32_t number = 0;  // the interrupt's bit in masks is 1 << number
};

// One entry of the bitfile's "model" list: a built-in model or a plugin.
struct ModelEntry {
  std::string kind;  // a built-in model's kind, or "plugin"
  // One line: what a built-in model says of itself ("Samples -> Results"), or a
  // plugin's "library sum.so; config input=Samples".
  std::string details;
  // Plugins only: the library as the bitfile names it (relative to the bitfile's
  // folder), and the members of "config" in the bitfile's order as they show in
  // the row: a text as it is, or as a JSON string where it could be misread (it
  // holds a blank, '=' or ';', or reads as a number, true, false or null); any other
  // value as compact JSON.
  std::string library;
  std::vector<std::pair<std::string, std::string>> config;
};

struct BitfileModel {
  std::string origin;  // file path, or where the text came from
  std::string image;
  std::string signature;
  int64_t formatVersion = 0;
  std::optional<int64_t> interfaceVersion;  // none: the target's default
  std::vector<RegisterInfo> registers;
  std::vector<FifoInfo> fifos;
  std::vector<IrqInfo> irqs;
  std::vector<ModelEntry> models;
  // The simulated target's description that all of the above was taken from.
  nlohmann::ordered_json description;

  const RegisterInfo* registerNamed(std::string_view name) const;
  const RegisterInfo* registerAt(uint32_t offset) const;
  const FifoInfo* fifoNamed(std::string_view name) const;
  const FifoInfo* fifoNumbered(uint32_t number) const;
  const IrqInfo* irqNamed(std::string_view name) const;
  const IrqInfo* irqNumbered(uint32_t number) const;
};

// Throws InputError with the simulated target's sentence ("PATH: fifos[2].type:
// ..."), or saying that the process has no simulated target to read bitfiles.
BitfileModel parseBitfileModel(const std::string& text, const std::string& origin);
BitfileModel loadBitfileModel(const std::string& path);

}  // namespace kavrel_cli
