/*
 * Gives each name a shared index and a holder count under one mutex. A name's first acquire takes
 * the lowest free index, and its last release returns that index to a list of free intervals. The
 * intervals stay ascending, disjoint and never adjacent, which is what makes the front one hold
 * the lowest index. The ordered map owns the names, while the hash index holds iterators into it,
 * so both change together.
 */
#include "kavrel/resource_registry.h"

#include <new>
#include <vector>

#include "errors/exception.h"

namespace trevo {
namespace {

// A resource name's parts, split at ':' (a ':' right after a backslash does not
// split, and the backslash stays).
std::vector<std::string_view> splitName(std::string_view name) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    // For example, a\:b:c splits into a\:b and c. The parts are views into the name and live no
    // longer than it does.
    if (name[i] == ':' && !(i > 0 && name[i - 1] == '\\')) {
      parts.push_back(name.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(name.substr(start));
  return parts;
}

}  // namespace

ResourceRegistry::ResourceRegistry() {
  const oxerr::Status created = lock_.create();
  if (created != kStatusSuccess) oxerr::raise(created);
  free_.push_back(Interval{false, 0, kLastIndex});
}

ResourceRegistry::~ResourceRegistry() = default;

uint32_t ResourceRegistry::acquireIndex(std::string_view name) {
  oxapal::MutexLock hold(lock_);
  const NameMap::iterator* held = byName_.find(name);
  NameMap::iterator found = held != nullptr ? *held : names_.end();
  if (held == nullptr) {
    if (free_.empty()) oxerr::raise(kStatusInternalError);
    Interval& lowest = free_.front();
    const uint32_t index = lowest.first;
    // Room in the index first, then the copy of the name: if either cannot be
    // made, nothing has changed and the index stays free.
    byName_.reserveOneMore();
    // The record starts with 0 holders because the shared increment below counts this caller too.
    found = names_.emplace(std::string(name), Record{index, 0}).first;
    byName_.insert(found);
    // Tested before the increment: an interval 7 to 7 becomes 8 to 7 and must leave the list.
    lowest.emptied = lowest.first == lowest.last;
    lowest.first += 1;
    if (lowest.emptied) free_.pop_front();
  }
  found->second.holders += 1;
  return found->second.index;
}

void ResourceRegistry::releaseIndex(std::string_view name) {
  oxapal::MutexLock hold(lock_);
  const NameMap::iterator* held = byName_.find(name);
  if (held == nullptr) return;
  // Copied out of the hash index, since the erase there clears the slot that held points to.
  const NameMap::iterator found = *held;
  if (--found->second.holders > 0) return;
  freeIndexLocked(found->second.index);
  // Goes before the map erase, because the hash index compares names through the map's elements.
  byName_.erase(name);
  names_.erase(found);
}

void ResourceRegistry::freeIndexLocked(uint32_t index) {
  for (auto it = free_.begin(); it != free_.end(); ++it) {
    // For an interval starting at 0, first - 1 wraps to 0xFFFFFFFF, which no index up to
    // kLastIndex equals.
    if (index == it->first - 1 || index == it->last + 1) {
      if (index == it->first - 1) {
        it->first = index;
      } else {
        it->last = index;
      }
      // Freeing 3 between 0-2 and 4-9 first makes 0-3, then folds it into the next interval as
      // 0-9.
      auto following = std::next(it);
      if (following != free_.end() && following->first == it->last + 1) {
        following->first = it->first;
        free_.erase(it);
      }
      return;
    }
    if (index < it->first) {
      try {
        free_.insert(it, Interval{false, index, index});
      } catch (const std::bad_alloc&) {
        // The index is dropped from the pool rather than failing a release.
      }
      return;
    }
  }
  // Reached when the index lies above every free interval, or when none is left.
  try {
    free_.push_back(Interval{false, index, index});
  } catch (const std::bad_alloc&) {
  }
}

const std::string* ResourceRegistry::findNameLocked(uint32_t index) const {
  for (const auto& [name, record] : names_) {
    if (record.index == index) return &name;
  }
  return nullptr;
}

void ResourceRegistry::nameOf(uint32_t index, const char** out) {
  oxapal::MutexLock hold(lock_);
  const std::string* name = findNameLocked(index);
  *out = name != nullptr ? name->c_str() : nullptr;
  if (name == nullptr) oxerr::raise(kStatusInternalError);
}

std::string ResourceRegistry::acquireNameOf(uint32_t index) {
  oxapal::MutexLock hold(lock_);
  const std::string* name = findNameLocked(index);
  if (name == nullptr) oxerr::raise(kStatusInternalError);
  // Copied before the hold is counted, so a failed allocation leaves the count unchanged.
  std::string copy = *name;
  (*byName_.find(copy))->second.holders += 1;
  return copy;
}

void ResourceRegistry::diagnoseUntranslatable(uint32_t index) {
  oxapal::MutexLock hold(lock_);
  const std::string* name = findNameLocked(index);
  if (name == nullptr) oxerr::raise(kStatusInternalError);
  const std::vector<std::string_view> parts = splitName(*name);
  if (parts.size() != 3 || parts[0].empty() || parts[1].empty() || parts[2].empty()) {
    oxerr::raise(kStatusInternalError);
  }
  for (const auto& [other, record] : names_) {
    if (record.index == index) continue;
    const std::vector<std::string_view> otherParts = splitName(other);
    // With a:b:c as the untranslatable name, a registered a:b:d matches here.
    if (otherParts.size() >= 2 && otherParts[0] == parts[0] && otherParts[1] == parts[1]) {
      oxerr::raise(kStatusResourcePrefixShared);
    }
  }
  oxerr::raise(kStatusResourceNotInSession);
}

}  // namespace trevo
