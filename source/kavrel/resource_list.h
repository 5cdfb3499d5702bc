// A session's list of resources: which register offset or FIFO number, and which
// register flag, each resource index stands for in that session.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace trevo {

class ResourceRegistry;

struct Translation {
  uint32_t value;
  bool flag;
};

class ResourceList {
 public:
  // Registers every name (one hold each) and records its value and flag. A name
  // that is already in the list keeps a single hold and takes the new value and
  // flag; so does a name given twice. With count 0 the list is left as it is. On
  // failure the list and the registry's holds are as before.
  void add(ResourceRegistry& registry, const char* const* names, const uint32_t* values,
           const int32_t* flags, size_t count);

  // The register offset (or FIFO number) and flag of a resource index. With an
  // empty list the argument is a plain one: offset in bits 0-30, flag in bit 31.
  // An index not in the list raises the registry's diagnosis.
  Translation translate(ResourceRegistry& registry, uint32_t argument) const {
    if (items_.empty()) return Translation{argument & 0x7FFFFFFFu, (argument >> 31) == 1};
    const uint32_t position = argument - base_;
    if (argument >= base_ && position < items_.size() && items_[position].present) {
      return Translation{items_[position].value, items_[position].flag};
    }
    return diagnose(registry, argument);
  }

  // Gives every name back to the registry and empties the list.
  void release(ResourceRegistry& registry) noexcept;

  // The indices of the resources in the list, ascending.
  std::vector<uint32_t> indexes() const;

 private:
  struct Item {
    std::string name;
    uint32_t value = 0;
    bool present = false;
    bool flag = false;
  };

  [[noreturn]] static Translation diagnose(ResourceRegistry& registry, uint32_t argument);

  std::vector<Item> items_;
  uint32_t base_ = 0;
};

}  // namespace trevo
