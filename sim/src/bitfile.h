// A bitfile of the simulated target: its JSON text and what it declares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kavrel_sim/kavrel_sim.h"
#include "kavrel_sim/kavrel_sim_plugin.h"
#include "trevodevenum/element_types.h"

namespace kavrel_sim {

using trevo::ElementType;

inline constexpr int kBitfileFormatVersion = 1;
inline constexpr char kBitfileFormatName[] = "kavrel-sim-bitfile";

// Limits of what one bitfile may ask for.
inline constexpr size_t kMaxFifoDepth = size_t{1} << 24;  // elements
inline constexpr size_t kMaxFifoBytes = size_t{1} << 28;  // bytes of one ring
inline constexpr size_t kDefaultFifoDepth = 1024;         // elements
inline constexpr uint32_t kMaxCompositeSize = 65536;      // bytes
inline constexpr uint32_t kMaxRegisterLength = uint32_t{1} << 20;
inline constexpr uint32_t kMaxFifoNumber = 65535;
inline constexpr uint32_t kIrqCount = 32;

// Limits of the whole bitfile (kavrel_sim.h documents them for host programs).
inline constexpr size_t kMaxBitfileBytes = KAVREL_SIM_MAX_BITFILE_BYTES;
inline constexpr size_t kMaxBitfileNesting = KAVREL_SIM_MAX_BITFILE_NESTING;
inline constexpr size_t kMaxRegisters = KAVREL_SIM_MAX_REGISTERS;
inline constexpr size_t kMaxRegisterBytes = KAVREL_SIM_MAX_REGISTER_BYTES;
inline constexpr size_t kMaxFifos = KAVREL_SIM_MAX_FIFOS;
inline constexpr size_t kMaxFifoStorageBytes = KAVREL_SIM_MAX_FIFO_BYTES;
inline constexpr size_t kMaxModels = KAVREL_SIM_MAX_MODELS;

// Depths are rounded up to a power of two, at least kMinFifoDepth, so that ring
// positions wrap by a mask.
inline constexpr size_t kMinFifoDepth = 16;
constexpr size_t roundFifoDepth(size_t depth) {
  size_t d = kMinFifoDepth;
  while (d < depth) d <<= 1;
  return d;
}
// The bytes of a ring of depth elements (rounded) of elementSize bytes each,
// counted in 64 bits: where size_t has 32, the product of a large depth and a
// large element would wrap and pass any limit.
constexpr uint64_t ringBytesOf(size_t depth, size_t elementSize) {
  return uint64_t{roundFifoDepth(depth)} * elementSize;
}

struct RegisterDef {
  std::string name;
  uint32_t offset = 0;
  ElementType type = ElementType::U32;
  bool indicator = false;
  uint32_t length = 1;
  std::vector<uint8_t> initial;  // length * element size bytes
  size_t byteSize() const { return initial.size(); }
};

struct FifoDef {
  std::string name;
  uint32_t number = 0;
  bool targetToHost = false;
  bool composite = false;
  ElementType type = ElementType::U32;  // unused for composite FIFOs
  uint32_t elementSize = 4;
  size_t depth = kDefaultFifoDepth;  // as written; rounded when the image loads
  bool depthDeclared = false;        // false: the default depth
};

struct IrqDef {
  std::string name;
  uint32_t number = 0;
};

// One entry of the image's model: a built-in model, whose configuration is the
// entry itself, checked by the model when the bitfile was read, or a plugin.
struct BehaviourDef {
  std::string kind;                         // the entry's "kind"
  const KavrelSimModel* builtin = nullptr;  // the built-in model; none for a plugin
  std::string where;                        // "model[2]", for messages
  std::string config;   // JSON text: a plugin's "config" object, a built-in's whole entry
  std::string library;  // Plugin: the library's path, inside the bitfile's folder
  std::string sha256;   // Plugin: the library's bytes pinned (64 lowercase hex digits), or empty
  // Plugin: the library as the bitfile names it, relative to the bitfile's folder.
  std::string libraryAsWritten;

  bool isPlugin() const { return builtin == nullptr; }
};

struct Bitfile {
  std::string path;
  std::string text;                  // the file as read
  std::string textWithoutBitstream;  // the JSON without its "bitstream" member
  std::string image;
  std::string signature;
  int32_t interfaceVersion = 3;
  bool interfaceVersionDeclared = false;  // false: the target's newest
  std::string clock;  // the clock the image asks of a target it is first opened on, or empty
  std::vector<RegisterDef> registers;
  std::vector<FifoDef> fifos;
  std::vector<IrqDef> irqs;
  uint32_t irqMask = 0;  // bits of the declared interrupts
  std::vector<BehaviourDef> model;
  std::map<uint32_t, size_t> registerByOffset;
  std::map<uint32_t, size_t> fifoByNumber;
  std::map<std::string, size_t> registerByName;
  std::map<std::string, size_t> fifoByName;
};

// Reads and checks the bitfile at path; fails with a bitfile status code and a
// sentence for kavrelsim_lastErrorText. Only a regular file is read, and only up
// to kMaxBitfileBytes.
std::shared_ptr<const Bitfile> loadBitfile(const char* path);

// The same for a text already in memory (path is used in messages and for the
// folder of plugins).
std::shared_ptr<const Bitfile> parseBitfile(std::string text, std::string path);

// Fails with kSimStatusBitfileTooLarge when a bitfile of that many bytes is too
// large to read.
void checkBitfileSize(uint64_t bytes, const std::string& path);

}  // namespace kavrel_sim
