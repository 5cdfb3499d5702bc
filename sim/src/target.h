// Simulated targets by resource name. A target lives for the whole process, like
// a board in its slot; it holds the image that its sessions share.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bitfile.h"
#include "bitfile_reuse.h"
#include "clock.h"
#include "image.h"

namespace kavrel_sim {

class Target {
 public:
  Target(std::string name, uint32_t id) : name_(std::move(name)), id_(id), clock_(name_) {}
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  const std::string& name() const { return name_; }
  uint32_t id() const { return id_; }

  // A session opens bitfile on the target: it shares the loaded image when the
  // signatures agree, and loads the bitfile's image when no session holds another
  // one (kSimStatusTargetBusy otherwise).
  std::shared_ptr<Image> attach(const std::shared_ptr<const Bitfile>& bitfile);
  // A further session on the image already loaded (a resource session).
  void attachAnother();
  // A session went away; the last one unloads the image unless keepImage is set.
  void detach(bool keepImage);
  // The loaded image, or none.
  std::shared_ptr<Image> loadedImage() const;
  // The loaded image's cycle count, when a model of it gives one.
  bool cycleCount(uint64_t* cycles) const;
  // The interface version of the loaded image's bitfile, or -1 when none is loaded.
  int32_t loadedInterfaceVersion() const;
  // The bitfiles that opens on this target read, reused while their file stays
  // the same.
  BitfileReuse& bitfiles() { return bitfiles_; }
  // The target's clock, fixed by its first open.
  Clock& clock() { return clock_; }

  // What the target holds now, for listings.
  struct Snapshot {
    std::string name;
    bool loaded = false;
    std::string image, bitfile, signature;
    uint32_t state = 0;
    size_t sessions = 0;
  };
  Snapshot snapshot() const;

 private:
  const std::string name_;
  const uint32_t id_;
  Clock clock_;
  mutable std::mutex mutex_;
  std::shared_ptr<Image> image_;
  size_t sessions_ = 0;
  BitfileReuse bitfiles_;
};

// Whether name is a resource name the simulated target serves (see
// docs/simulated-target.md): a letter, then letters, digits, '_', '-' or '.',
// 63 characters at most.
bool isTargetName(const std::string& name);

// The target of that name, created on first use.
Target& targetNamed(const std::string& name);

// Every target created so far, in name order.
std::vector<Target::Snapshot> targetSnapshots();

}  // namespace kavrel_sim
