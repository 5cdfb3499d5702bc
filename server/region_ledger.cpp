#include "region_ledger.h"

#include <algorithm>
#include <cstring>

namespace kavrel_server {

void RegionLedger::add(uint32_t fifo, const Region& region) {
  std::lock_guard<std::mutex> lock(mutex_);
  regions_[fifo].push_back(region);
}

bool RegionLedger::fill(uint32_t fifo, size_t count, const std::string& bytes, uint64_t current) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Looked up, never made: a FIFO number without regions leaves nothing behind.
  auto found = regions_.find(fifo);
  if (found == regions_.end()) return bytes.empty();
  auto& regions = found->second;
  size_t need = 0;
  size_t left = count;
  for (const Region& r : regions) {
    if (left == 0) break;
    const size_t n = std::min(left, r.count - r.released);
    if (!r.inPlace) need += n * r.elementSize;
    left -= n;
  }
  if (need != bytes.size()) return false;
  left = count;
  size_t offset = 0;
  for (const Region& r : regions) {
    if (left == 0) break;
    const size_t n = std::min(left, r.count - r.released);
    // A region taken back since (a stop, reset or close in any session) may be
    // another transfer's memory now; the release that follows fails on its own.
    left -= n;
    if (r.inPlace) continue;
    if (r.generation == current)
      std::memcpy(r.at + r.released * r.elementSize, bytes.data() + offset, n * r.elementSize);
    offset += n * r.elementSize;
  }
  return true;
}

void RegionLedger::released(uint32_t fifo, size_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = regions_.find(fifo);
  if (found == regions_.end()) return;
  auto& regions = found->second;
  while (count > 0 && !regions.empty()) {
    Region& r = regions.front();
    const size_t n = std::min(count, r.count - r.released);
    r.released += n;
    count -= n;
    if (r.released == r.count) regions.pop_front();
  }
  if (regions.empty()) regions_.erase(found);
}

void RegionLedger::forget(uint32_t fifo) {
  std::lock_guard<std::mutex> lock(mutex_);
  regions_.erase(fifo);
}

void RegionLedger::forgetAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  regions_.clear();
}

}  // namespace kavrel_server
