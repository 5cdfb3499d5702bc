// The regions a client has acquired for writing, kept by the server: the client
// stages the elements and sends them with its release, and the server puts them
// into the ring region they belong to just before it releases it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace kavrel_server {

class RegionLedger {
 public:
  struct Region {
    uint8_t* at;
    size_t count;
    size_t elementSize;
    uint64_t generation;  // the target's RingGuard generation it was acquired in
    size_t released;
    // The client writes it in place (the ring's memory is shared with it): its
    // release brings no bytes for it.
    bool inPlace;
  };

  void add(uint32_t fifo, const Region& region);
  // Copies the client's bytes of the oldest count elements into their regions;
  // false when the bytes do not match the elements held. A region of an earlier
  // generation than the current one is no longer the client's and is left as it
  // is. The caller holds the target's RingGuard, so the generation stays current
  // while the bytes are copied.
  bool fill(uint32_t fifo, size_t count, const std::string& bytes, uint64_t current);
  // The elements were released: the oldest count leave the ledger.
  void released(uint32_t fifo, size_t count);
  // A stop, abort, reset or download took the regions back.
  void forget(uint32_t fifo);
  void forgetAll();

 private:
  std::mutex mutex_;
  std::map<uint32_t, std::deque<Region>> regions_;
};

}  // namespace kavrel_server
