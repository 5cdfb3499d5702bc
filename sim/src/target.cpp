#include "target.h"

#include <cctype>
#include <map>

#include "status.h"
#include "targets_config.h"

namespace kavrel_sim {

std::shared_ptr<Image> Target::attach(const std::shared_ptr<const Bitfile>& bitfile) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (image_ && image_->bitfile().signature != bitfile->signature) {
    if (sessions_ > 0) fail(kSimStatusTargetBusy);
    image_->unload();
    image_.reset();
  }
  if (!image_) {
    if (!clock_.fixed()) {
      const std::shared_ptr<const TargetsConfig> config = currentTargetsConfig();
      const DeclaredTarget* declared = config ? config->declared(name_) : nullptr;
      clock_.fix(declared ? declared->clock : "", bitfile->clock);
    }
    auto image = std::make_shared<Image>(bitfile, clock_);
    image->boundFifoMemory(fifoMemoryBound(name_));
    image->load();
    image_ = std::move(image);
  } else if (sessions_ == 0) {
    image_->sessionsBack();  // a kept image
  }
  ++sessions_;
  return image_;
}

std::shared_ptr<Image> Target::loadedImage() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return image_;
}

void Target::attachAnother() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++sessions_;
}

void Target::detach(bool keepImage) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (sessions_ > 0) --sessions_;
  if (sessions_ != 0 || !image_) return;
  if (keepImage) {
    image_->sessionsGone();
  } else {
    image_->unload();
    image_.reset();
  }
}

bool Target::cycleCount(uint64_t* cycles) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return image_ && image_->cycleCount(cycles);
}

int32_t Target::loadedInterfaceVersion() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return image_ ? image_->bitfile().interfaceVersion : -1;
}

Target::Snapshot Target::snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  Snapshot s;
  s.name = name_;
  s.sessions = sessions_;
  if (image_) {
    s.loaded = true;
    s.image = image_->bitfile().image;
    s.bitfile = image_->bitfile().path;
    s.signature = image_->bitfile().signature;
    s.state = image_->state();
  }
  return s;
}

bool isTargetName(const std::string& name) {
  return kavrel_providers::isTargetName(name);
}

namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<Target>> targets;
};

Registry& registry() {
  // Targets are never destroyed: sessions a program leaves open at exit still
  // point at them.
  static auto* r = new Registry;
  return *r;
}

}  // namespace

Target& targetNamed(const std::string& name) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto& slot = r.targets[name];
  // The slot is already in the map, so size counts it: the first name gets 1, the second 2.
  if (!slot) slot = std::make_unique<Target>(name, static_cast<uint32_t>(r.targets.size()));
  return *slot;
}

std::vector<Target::Snapshot> targetSnapshots() {
  std::vector<const Target*> targets;
  {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const auto& [name, target] : r.targets) targets.push_back(target.get());
  }
  // Each target's own lock, not the registry's, guards what it holds.
  std::vector<Target::Snapshot> snapshots;
  // The pointers outlive the registry's lock because no target is ever removed.
  for (const Target* t : targets) snapshots.push_back(t->snapshot());
  return snapshots;
}

}  // namespace kavrel_sim
