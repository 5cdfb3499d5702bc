/*
 * Fills and empties the one process-wide Context that the benchmarks read. setUp loads two copies
 * of the library and resolves their exports into function pointers. It then opens sessions through
 * those pointers and pairs each in-memory session with the object behind it. Every step reports
 * failure by returning false with a reason in the error string, and setUp stops at the first one.
 * tearDown closes the sessions and the simulated object but leaves the libraries loaded, so the
 * function pointers remain usable.
 */
#include "bench_context.h"

#include <dlfcn.h>

#include <algorithm>
#include <thread>

#include "errors/call_status.h"

namespace kavrel_bench {
namespace {

Context theContext;

bool load(Library& library, const char* path, std::string& error) {
  library.path = path;
  // Local scope: the library binds to its own services, not to the other copy's.
  library.handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library.handle == nullptr) {
    error = dlerror();
    return false;
  }
#define KAVREL_BENCH_RESOLVE_(name)                                                        \
  library.name =                                                                           \
      reinterpret_cast<decltype(library.name)>(dlsym(library.handle, "KavrelDll_" #name)); \
  if (library.name == nullptr) {                                                           \
    error = std::string(path) + " has no KavrelDll_" #name;                                \
    return false;                                                                          \
  }
  // Expands to one dlsym and null check per export in the header's list, so a name added there is
  // resolved here too. The first missing export returns from load itself.
  KAVREL_BENCH_FOR_EACH_EXPORT(KAVREL_BENCH_RESOLVE_)
#undef KAVREL_BENCH_RESOLVE_
  return true;
}

// A symbol of a library that is already loaded as a dependency of one of the copies.
void* symbolOfLoaded(const char* path, const char* name, std::string& error) {
  // RTLD_NOLOAD yields a handle only if the library is already resident, so the symbol found
  // belongs to the instance in use and a wrong path fails instead of loading a fresh one.
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (handle == nullptr) {
    error = std::string(path) + " is not loaded";
    return nullptr;
  }
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr) error = std::string(path) + " has no " + name;
  return symbol;
}

// Always returns false, so a caller can record the reason and leave in one return statement.
bool failed(std::string& error, const std::string& what, KavrelStatus status) {
  error = what + " gave status " + std::to_string(status);
  return false;
}

}  // namespace

const Context& context() {
  return theContext;
}
Context& mutableContext() {
  return theContext;
}

bool setUp(Context& c, std::string& error) {
  c.bitfile = KAVREL_BENCH_BITFILE;
  // hardware_concurrency may return 0 when the count is unknown; the floor of 1 keeps a valid
  // thread count.
  c.cores = std::max(1u, std::thread::hardware_concurrency());
  c.threadCounts = {1, 2, 4, 8, static_cast<int>(c.cores)};
  std::sort(c.threadCounts.begin(), c.threadCounts.end());
  // unique drops only adjacent repeats, hence the sort first. With 6 cores the list becomes 1, 2,
  // 4, 6, 8; with 4 cores it is 1, 2, 4, 8.
  c.threadCounts.erase(std::unique(c.threadCounts.begin(), c.threadCounts.end()),
                       c.threadCounts.end());

  if (!load(c.inMemory, KAVREL_BENCH_IN_MEMORY_LIBRARY, error)) return false;
  if (!load(c.shipped, KAVREL_BENCH_SHIPPED_LIBRARY, error)) return false;

  using LastSession = trevo::IFpgaSession* (*)();
  auto lastSession = reinterpret_cast<LastSession>(
      symbolOfLoaded(KAVREL_BENCH_MEMORY_SERVICES, "kavrelbench_lastSession", error));
  if (lastSession == nullptr) return false;
  c.countedReadU32 = reinterpret_cast<decltype(c.countedReadU32)>(
      symbolOfLoaded(KAVREL_BENCH_MEMORY_SERVICES, "kavrelbench_countedReadU32", error));
  if (c.countedReadU32 == nullptr) return false;
  // The list is sorted, so back() is the largest count: 8 sessions on 4 cores, 16 on 16.
  const size_t sessions = static_cast<size_t>(c.threadCounts.back());
  for (size_t i = 0; i < sessions; ++i) {
    OpenSession s;
    const KavrelStatus opened = c.inMemory.Open("memory", nullptr, "memory", 0, &s.handle);
    if (opened != kStatusSuccess) return failed(error, "open of an in-memory session", opened);
    // lastSession takes no handle, so it must be called right after each open, before the next
    // one.
    s.object = lastSession();
    c.memorySessions.push_back(s);
  }

  const KavrelStatus opened =
      c.shipped.Open(c.bitfile.c_str(), nullptr, kSimResource, 0, &c.simSession);
  if (opened != kStatusSuccess) return failed(error, "open on the simulated target", opened);

  using GetSession = int32_t (*)(const char*, int32_t, trevo::IFpgaSession**);
  auto getSession = reinterpret_cast<GetSession>(
      symbolOfLoaded(KAVREL_BENCH_SIM_ENUMERATOR, "trevodevenum_getFpgaSession", error));
  if (getSession == nullptr) return false;
  const int32_t got = getSession(kSimResource, 0, &c.simObject);
  // Only negative codes count as errors here; a positive code passes as long as an object came
  // back.
  if (got < 0 || c.simObject == nullptr) return failed(error, "a simulated session object", got);
  oxerr::CallStatus status = oxerr::makeShortStatus();
  c.simObject->open(c.bitfile.c_str(), nullptr, 0, &status);
  if (status.code < 0) return failed(error, "open of the simulated session object", status.code);
  return true;
}

// Each part is skipped when empty, null or zero and reset once closed, so a second call does
// nothing.
void tearDown(Context& c) {
  for (const OpenSession& s : c.memorySessions) c.inMemory.Close(s.handle, 0);
  c.memorySessions.clear();
  if (c.simObject != nullptr) {
    oxerr::CallStatus status = oxerr::makeShortStatus();
    c.simObject->close(0, &status);
    c.simObject = nullptr;
  }
  if (c.simSession != 0) c.shipped.Close(c.simSession, 0);
  c.simSession = 0;
}

}  // namespace kavrel_bench
