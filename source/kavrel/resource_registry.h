// The process-wide registry of resource names.
//
// Every resource name in use gets a small non-negative index, shared by all
// sessions, and a count of its holders; the last holder to let go frees the index
// for reuse, lowest first.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <string_view>

#include "kavrel/name_index.h"
#include "oxapal/quarks/synchronization.h"
#include "oxhtl/non_copyable.h"

namespace trevo {

class ResourceRegistry : oxhtl::NonCopyableT<void> {
 public:
  static constexpr uint32_t kLastIndex = 500000;

  // Throws the error exception when the lock cannot be created.
  ResourceRegistry();
  ~ResourceRegistry();

  // The name's index, with one more holder. Fails with kStatusInternalError when
  // every index is in use.
  uint32_t acquireIndex(std::string_view name);
  // One holder fewer; the last one frees the index. Unknown names are ignored.
  void releaseIndex(std::string_view name);
  // The registry's own copy of the name of index, valid while the name has a
  // holder. Stores NULL in out and fails with kStatusInternalError when no name
  // has the index.
  void nameOf(uint32_t index, const char** out);
  // Like nameOf, but hands the caller a hold of its own on the name, taken under
  // the same lock, so the name cannot be released in between.
  std::string acquireNameOf(uint32_t index);

  // Raises the error a translation of index reports when the index is not in a
  // session's list: kStatusInternalError, kStatusResourcePrefixShared or
  // kStatusResourceNotInSession.
  [[noreturn]] void diagnoseUntranslatable(uint32_t index);

 private:
  struct Record {
    uint32_t index;
    uint32_t holders;
  };
  struct Interval {
    bool emptied;
    uint32_t first;
    uint32_t last;
  };
  // The names in their order, for the walks of nameOf and the diagnosis, and an
  // index of them by hash, for the lookups by name.
  using NameMap = std::map<std::string, Record, std::less<>>;

  const std::string* findNameLocked(uint32_t index) const;
  void freeIndexLocked(uint32_t index);

  oxapal::Mutex lock_;
  NameMap names_;
  NameIndex<NameMap::iterator> byName_;
  std::list<Interval> free_;
};

}  // namespace trevo
