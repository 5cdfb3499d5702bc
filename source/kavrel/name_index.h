// An index by hash of the names an ordered map holds, beside that map.
//
// A lookup in an ordered tree of many names misses the caches on most of its
// levels; the index reads one slot and the name it points to, however many names
// are held. Slots lie in one array (linear probing, at most half full), each with
// the name's hash, so that a probe reads a name only when the hashes agree and
// growing never reads a name at all. A slot's hash has its top bit set; an empty
// slot holds 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace trevo {

// Position: an iterator of the map (stable while its element exists) whose
// element's `first` is the name.
template <typename Position>
class NameIndex {
 public:
  // The position of name, or none.
  const Position* find(std::string_view name) const {
    if (slots_.empty()) return nullptr;
    const size_t hash = hashOf(name);
    for (size_t i = hash & mask();; i = next(i)) {
      const Slot& slot = slots_[i];
      if (slot.hash == kEmpty) return nullptr;
      if (slot.hash == hash && slot.position->first == name) return &slot.position;
    }
  }

  // Makes room for one more name, so that the insert that follows cannot fail.
  // Throws std::bad_alloc, with the index unchanged, when it cannot grow.
  void reserveOneMore() {
    if ((count_ + 1) * 2 > slots_.size()) grow();
  }

  // Adds a name that the index does not hold, after reserveOneMore.
  void insert(Position position) {
    place(position, hashOf(position->first));
    ++count_;
  }

  // Forgets a name; one the index does not hold is ignored.
  void erase(std::string_view name) {
    if (slots_.empty()) return;
    const size_t hash = hashOf(name);
    size_t hole = hash & mask();
    for (;; hole = next(hole)) {
      const Slot& slot = slots_[hole];
      if (slot.hash == kEmpty) return;
      if (slot.hash == hash && slot.position->first == name) break;
    }
    // Moves back every later slot of the run whose home does not lie after the
    // hole, so that no probe meets an empty slot before its name.
    for (size_t j = next(hole); slots_[j].hash != kEmpty; j = next(j)) {
      const size_t home = slots_[j].hash & mask();
      if (((j - home) & mask()) >= ((j - hole) & mask())) {
        slots_[hole] = slots_[j];
        hole = j;
      }
    }
    slots_[hole] = Slot{};
    --count_;
  }

 private:
  static constexpr size_t kEmpty = 0;
  static constexpr size_t kUsed = size_t{1} << (sizeof(size_t) * 8 - 1);
  struct Slot {
    size_t hash = kEmpty;
    Position position{};
  };

  static size_t hashOf(std::string_view name) {
    return std::hash<std::string_view>{}(name) | kUsed;
  }
  size_t mask() const { return slots_.size() - 1; }
  size_t next(size_t i) const { return (i + 1) & mask(); }

  void place(Position position, size_t hash) {
    size_t i = hash & mask();
    while (slots_[i].hash != kEmpty) i = next(i);
    slots_[i] = Slot{hash, position};
  }

  void grow() {
    std::vector<Slot> larger(slots_.empty() ? 64 : 2 * slots_.size());
    std::swap(slots_, larger);
    for (const Slot& slot : larger) {
      if (slot.hash != kEmpty) place(slot.position, slot.hash);
    }
  }

  std::vector<Slot> slots_;
  size_t count_ = 0;
};

}  // namespace trevo
