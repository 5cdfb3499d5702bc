#include "kavrel/resource_list.h"

#include <algorithm>

#include "kavrel/resource_registry.h"

namespace trevo {
namespace {

struct Acquired {
  std::string name;
  uint32_t index;
  bool kept;
};

// Holds taken on the registry that are given back unless the caller keeps them.
class PendingHolds {
 public:
  explicit PendingHolds(ResourceRegistry& registry) : registry_(registry) {}
  ~PendingHolds() {
    for (const Acquired& a : holds_) {
      if (!a.kept) registry_.releaseIndex(a.name);
    }
  }
  void reserve(size_t n) { holds_.reserve(n); }
  void add(std::string name, uint32_t index) {
    holds_.push_back(Acquired{std::move(name), index, false});
  }
  std::vector<Acquired>& all() { return holds_; }
  // The hold now belongs to the list.
  static void keep(Acquired& a) { a.kept = true; }

 private:
  ResourceRegistry& registry_;
  std::vector<Acquired> holds_;
};

}  // namespace

void ResourceList::add(ResourceRegistry& registry, const char* const* names, const uint32_t* values,
                       const int32_t* flags, size_t count) {
  if (count == 0) return;
  PendingHolds pending(registry);
  pending.reserve(count);
  uint32_t smallest = 0xFFFFFFFFu;
  uint32_t largest = 0;
  for (size_t i = 0; i < count; ++i) {
    std::string name(names[i]);
    const uint32_t index = registry.acquireIndex(name);
    pending.add(std::move(name), index);
    smallest = std::min(smallest, index);
    largest = std::max(largest, index);
  }
  if (!items_.empty()) {
    smallest = std::min(smallest, base_);
    largest = std::max(largest, base_ + static_cast<uint32_t>(items_.size()) - 1);
  }

  // Build the new list aside, so that a failure leaves the old one intact.
  std::vector<Item> merged(static_cast<size_t>(largest - smallest) + 1);
  for (size_t k = 0; k < items_.size(); ++k) {
    if (items_[k].present) merged[base_ + k - smallest] = std::move(items_[k]);
  }
  for (size_t i = 0; i < count; ++i) {
    Acquired& a = pending.all()[i];
    Item& item = merged[a.index - smallest];
    item.value = values[i];
    item.flag = flags[i] != 0;
    if (!item.present) {
      item.present = true;
      item.name = std::move(a.name);  // moves cannot fail once `merged` exists
      PendingHolds::keep(a);
    }
    // Otherwise the item already holds the name once; the surplus hold is
    // given back when `pending` ends.
  }
  items_.swap(merged);
  base_ = smallest;
}

void ResourceList::release(ResourceRegistry& registry) noexcept {
  for (Item& item : items_) {
    if (item.present) registry.releaseIndex(item.name);
    item.present = false;
  }
  std::vector<Item>().swap(items_);
  base_ = 0;
}

std::vector<uint32_t> ResourceList::indexes() const {
  std::vector<uint32_t> out;
  for (size_t k = 0; k < items_.size(); ++k) {
    if (items_[k].present) out.push_back(base_ + static_cast<uint32_t>(k));
  }
  return out;
}

Translation ResourceList::diagnose(ResourceRegistry& registry, uint32_t argument) {
  registry.diagnoseUntranslatable(argument);
}

}  // namespace trevo
