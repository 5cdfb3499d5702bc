// Resources: the process-wide registry of names, a session's resource list, and
// sessions that expose a single resource of their parent.
#include <cstring>
#include <string>

#include "source/kavrel/entry_frame.h"
#include "source/kavrel/session_construction.h"

using namespace trevo;

// Connects resource names, their process-wide indices and the sessions that use them. The name
// functions pass the init gate and then work on the shared registry without any session, and an
// index acquired by name is given back by name. Adding resources changes one session's list and so
// needs exclusive use, while reading the indices is a shared call. Opening a resource combines the
// two: it translates through the parent's list and gives a new child session a list with a single
// entry.
KAVREL_EXPORT KavrelStatus KavrelDll_GetResourceIndex(const char* name, int32_t* index) {
  if (name == nullptr || index == nullptr) return kStatusInvalidParameter;
  return runProtected(
      [&](CallStatus&) {
        passInitGateChecked();
        *index = static_cast<int32_t>(resourceRegistry().acquireIndex(name));
      },
      [&](oxerr::Status) { *index = -1; });
}

KAVREL_EXPORT KavrelStatus KavrelDll_ReleaseResourceIndex(const char* name) {
  if (name == nullptr) return kStatusInvalidParameter;
  return runProtected([&](CallStatus&) {
    passInitGateChecked();
    resourceRegistry().releaseIndex(name);
  });
}

KAVREL_EXPORT KavrelStatus KavrelDll_GetResourceName(int32_t index, const char** name) {
  if (name == nullptr) return kStatusInvalidParameter;
  return runProtected(
      [&](CallStatus&) {
        passInitGateChecked();
        // The index is signed in the interface and unsigned in the registry, so -1 is looked up as
        // 4294967295. On failure the handler below nulls the output.
        resourceRegistry().nameOf(static_cast<uint32_t>(index), name);
      },
      [&](oxerr::Status) { *name = nullptr; });
}

KAVREL_EXPORT KavrelStatus KavrelDll_AddResources(KavrelSession session, const char* const* names,
                                                  const uint32_t* values, const int32_t* flags,
                                                  uint32_t count) {
  return exclusiveCall(session, [&](SessionCall& call) {
    // Missing arrays or names would be read through; refuse them before anything
    // is registered.
    if (count > 0 && (names == nullptr || values == nullptr || flags == nullptr)) {
      oxerr::raise(kStatusInvalidParameter);
    }
    // All names are checked before the first is added: with three names and the last one null,
    // none is registered.
    for (uint32_t i = 0; i < count; ++i) {
      if (names[i] == nullptr) oxerr::raise(kStatusInvalidParameter);
    }
    call.entry.resources().add(resourceRegistry(), names, values, flags, count);
  });
}

KAVREL_EXPORT KavrelStatus KavrelDll_GetSessionIndexes(KavrelSession session, int32_t* indexes,
                                                       size_t size, uint32_t* count) {
  return sharedCall(
      session,
      [&](SessionCall& call) {
        const std::vector<uint32_t> list = call.entry.resources().indexes();
        // A list never holds more indices than the registry has (fewer than 2^32).
        if (count != nullptr) *count = static_cast<uint32_t>(list.size());
        // The count is stored before this test, so a caller can learn the needed size from a
        // failed call. With three indices and room for two, count becomes 3, the call reports
        // kStatusBufferTooSmall and both slots are set to -1.
        if (size < list.size()) oxerr::raise(kStatusBufferTooSmall);
        if (indexes == nullptr) oxerr::raise(kStatusInvalidParameter);
        for (size_t i = 0; i < list.size(); ++i) indexes[i] = static_cast<int32_t>(list[i]);
      },
      [&](oxerr::Status) {
        // Filling all bytes with 0xFF makes each 32-bit element -1, the same value
        // GetResourceIndex gives on failure.
        if (indexes != nullptr && size != 0) std::memset(indexes, 0xFF, size * sizeof *indexes);
      });
}

KAVREL_EXPORT KavrelStatus KavrelDll_OpenResource(KavrelSession parent, uint32_t resource,
                                                  int32_t nameIndex, KavrelSession* session) {
  FpgaSessionTable* table = sessionTable();
  if (table == nullptr) return kStatusInvalidSession;
  if (session == nullptr) return kStatusInvalidParameter;
  *session = 0;
  bool beyond = false;
  const oxerr::Status status = runProtected(
      [&](CallStatus& running) {
        FpgaSessionTableEntry& parentEntry = table->acquireEntry(parent);
        // The parent stays in shared use until the child is complete, because both its session
        // object and its resource list are needed on the way.
        SharedUse parentUse(parentEntry);
        callOnEntry(parentEntry, parent, running, [&](SessionCall& parentCall) {
          ResourceRegistry& registry = resourceRegistry();
          const uint32_t handle = sessionService().getSessionHandle();
          *session = handle;
          HandleGuard handleGuard(handle);
          NewEntry created(*table, handleGuard);
          beyond = created.beyondFirstBlock();
          FpgaSessionTableEntry& child = created.entry();

          IFpgaSession* object = checkedCall(
              [&](CallStatus* s) { return parentCall.session.createResourceSession(s); });
          // A service that reports success without an object has failed all the same.
          if (object == nullptr) oxerr::raise(kStatusInternalError);
          child.install(object);
          // The resource number has meaning in the parent's list. The child stores the resulting
          // value and flag under the given name, so later calls on the child do not need the
          // parent's list for them.
          const Translation target = parentEntry.resources().translate(registry, resource);
          // The name is copied and held under the registry's lock, so another
          // thread releasing its last hold meanwhile cannot free it under us.
          const std::string name = registry.acquireNameOf(static_cast<uint32_t>(nameIndex));
          // Declared after name, so it is destroyed first and its reference is still valid when it
          // releases. The destructor runs after add and also when add raises, so the temporary
          // hold is dropped either way.
          struct ReleaseTemporaryHold {
            ResourceRegistry& registry;
            const std::string& name;
            ~ReleaseTemporaryHold() { registry.releaseIndex(name); }
          } releaseHold{registry, name};

          const char* names[] = {name.c_str()};
          const uint32_t values[] = {target.value};
          const int32_t flags[] = {target.flag ? 1 : 0};
          child.resources().add(registry, names, values, flags, 1);
          // Comes after the list is filled, so a child is never committed without its one
          // resource.
          created.commit();
        });
      },
      [&](oxerr::Status) { *session = 0; });
  return withTableGrownWarning(status, beyond);
}
