// Fuzz target: random sequences of calls to the exports against the service
// double, with random handles (open, closed, resource-flagged, made up) and
// arguments, NULL for any pointer, and faults scripted into the services.
// Pointers are either NULL or point at buffers large enough for every count
// passed, so every NULL the library meets is one its interface defines.
//
// Checked after every call: the status is one that call can return; a NULL
// required pointer and a handle that names no open session give their codes;
// outputs hold only what the call may leave. After every input, once all
// sessions are closed and all names given back: every handle, session object,
// traditional session and host is back with the services, the registry is
// empty, and the double saw no misuse.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "support/fake_services.h"
#include "sweeps/export_table.h"
#include "sweeps/fault_model.h"
#include "trevodevenum/session_operation_info.h"

namespace {

using kavrel_sweeps::After;
using kavrel_sweeps::ArgumentBuffers;
using kavrel_sweeps::ExportArgs;
using kavrel_sweeps::ExportCase;
using kavrel_sweeps::PointerKind;
using kavrel_sweeps::PointerTest;
using kavrel_test::fakes;
using Outcome = ArgumentBuffers::Outcome;

class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool empty() const { return p_ == end_; }
  uint8_t byte() { return p_ == end_ ? 0 : *p_++; }
  uint32_t u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | byte();
    return v;
  }
  template <typename T>
  const T& pick(const std::vector<T>& v) {
    return v[byte() % v.size()];
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

// The key the table finds a session by: slot and tag.
uint32_t key(KavrelSession h) {
  return h & 0xFFFF0FFFu;
}

// Whether the export calls an operation that a later interface version added,
// which an object of an earlier version refuses: the export is named after it.
bool usesALaterVersion(const std::string& exportName) {
  for (const trevo::SessionOperationInfo& op : trevo::kSessionOperations) {
    if (op.version == 0) continue;
    std::string name = op.name;
    name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    if (exportName.find(name) != std::string::npos) return true;
  }
  return false;
}

// The codes a call of the export may return, given the faults the double can
// be made to report (kServiceError and kThrownError pass through unchanged).
bool allowed(const ExportCase& c, KavrelStatus s) {
  static const std::set<KavrelStatus> kAny = {
      kStatusSuccess,        kStatusOutOfMemory,           kStatusInternalError,
      kStatusTypeMismatch,   kStatusInvalidParameter,      kStatusSystemError,
      kStatusInvalidSession, kavrel_sweeps::kServiceError, kavrel_sweeps::kThrownError};
  if (kAny.count(s) != 0) return true;
  const std::string name = c.name;
  const std::string family = c.family;
  auto has = [&](const char* part) { return name.find(part) != std::string::npos; };
  const bool translates = family == "registers" || family == "fifo data" ||
                          family == "fifo control" || has("PeerToPeer") || has("OpenResource");
  switch (s) {
    case kStatusResourcePrefixShared:
    case kStatusResourceNotInSession:
      return translates;
    case kStatusNotSupported:
      return usesALaterVersion(name);
    case kStatusFifoTimeout:
      return family == "fifo data" && !has("Release");
    case kStatusRunWarning:
      return name == "KavrelDll_Run";
    case kStatusIrqTimeout:
      return name == "KavrelDll_WaitOnIrqs";
    case kStatusBufferTooSmall:
      return name == "KavrelDll_GetSessionIndexes";
    case kStatusSessionTableGrown:
    case kStatusSessionTableFull:
      return has("Open");
    default:
      return false;
  }
}

// Sessions live at once in one input: enough for every way two sessions meet,
// few enough that an input cannot spend its time opening more.
constexpr size_t kMaxLiveSessions = 6;
// The names of the pools below, "fake0" and "warm-up".
constexpr uint32_t kRegistryIndexesUsed = 12;

struct World {
  std::vector<KavrelSession> open;       // sessions that must work
  std::vector<KavrelSession> uncertain;  // a failed Download may have ended them
  std::vector<KavrelSession> closed;
  std::vector<std::string> held;  // names held through GetResourceIndex, once per hold

  bool isOpen(KavrelSession h) const {
    return std::any_of(open.begin(), open.end(), [&](KavrelSession o) { return key(o) == key(h); });
  }
  bool isUncertain(KavrelSession h) const {
    return std::any_of(uncertain.begin(), uncertain.end(),
                       [&](KavrelSession o) { return key(o) == key(h); });
  }
  void forget(KavrelSession h) {
    auto gone = [&](KavrelSession o) { return key(o) == key(h); };
    open.erase(std::remove_if(open.begin(), open.end(), gone), open.end());
    uncertain.erase(std::remove_if(uncertain.begin(), uncertain.end(), gone), uncertain.end());
    closed.push_back(h);
  }
};

const std::vector<std::string>& names() {
  static const std::vector<std::string> kNames = {
      "dev:fifo:a", "dev:fifo:b", "dev:reg:c", "dev:reg:d", "other", "", "dev\\:x:y", "a:b:c:d"};
  return kNames;
}

KavrelSession chooseHandle(Bytes& in, const World& w) {
  const uint8_t how = in.byte() % 8;
  KavrelSession h = 0;
  if (how < 4 && !w.open.empty()) {
    h = w.open[in.byte() % w.open.size()];
  } else if (how < 5 && !w.closed.empty()) {
    h = w.closed[in.byte() % w.closed.size()];
  } else if (how < 6) {
    return in.u32();
  } else if (!w.open.empty()) {
    // An open session with other bits: resource flag or bits the table ignores.
    h = w.open[in.byte() % w.open.size()] ^ (static_cast<uint32_t>(in.byte() & 0xF0) << 8);
  }
  return h;
}

// Makes the double report a fault at the next call of one operation.
void scriptFault(Bytes& in) {
  static const std::vector<std::string> kOps = kavrel_sweeps::allOperations();
  const std::string& op = in.pick(kOps);
  const auto f = kavrel_sweeps::kFaults[in.byte() % std::size(kavrel_sweeps::kFaults)];
  if (!kavrel_sweeps::applies(f, op)) return;
  kavrel_test::Reply reply = kavrel_sweeps::faultReply(f);
  // Out flags: a lost session on download, a timeout, an image already running.
  if ((in.byte() & 3) == 0) reply.outFlag(true);
  fakes().script(op, reply);
}

void openSession(Bytes& in, World& w) {
  static const int32_t kVersions[] = {0, 1, 2, 3, 7};
  const int32_t version = kVersions[in.byte() % 5];
  const bool flagged = (in.byte() & 1) != 0;
  if (w.open.size() + w.uncertain.size() >= kMaxLiveSessions) return;
  fakes().prepareSession(version);
  if (flagged) {
    fakes().script("trevosession_GetSessionHandle", kavrel_test::Reply().handleBits(0x4000));
  }
  KavrelSession s = 0;
  const KavrelStatus status = KavrelDll_Open("fake.bitfile", nullptr, "fake0", 0, &s);
  if (status >= 0) {
    FUZZ_CHECK(s != 0);
    w.open.push_back(s);
  } else {
    FUZZ_CHECK(s == 0);
  }
}

// One export from the table with chosen arguments.
void callExport(Bytes& in, World& w) {
  const std::vector<ExportCase>& cases = kavrel_sweeps::exportCases();
  const ExportCase& c = cases[((in.byte() << 8) | in.byte()) % cases.size()];
  const std::string name = c.name;
  ExportArgs args;
  args.session = chooseHandle(in, w);
  args.target = (in.byte() & 1) ? in.u32() : in.byte() % 8;
  args.value = (in.byte() & 1) ? in.u32() : in.byte() % 8;
  args.count = in.byte() % (kavrel_sweeps::kMaxElements + 1);
  args.timeout = in.u32();
  args.elementSize = 1 + in.byte() % kavrel_sweeps::kMaxCompositeBytes;
  for (uintptr_t& v : args.pass) v = in.u32();
  uint32_t nullMask = in.byte();
  // Names a registry call works on come from a small pool, so that holds meet.
  std::vector<const char*> texts;
  if (name == "KavrelDll_GetResourceIndex" || name == "KavrelDll_ReleaseResourceIndex") {
    texts.push_back(in.pick(names()).c_str());
  }
  if (name == "KavrelDll_AddResources") args.count = std::min<size_t>(args.count, 4);
  const bool opens = name == "KavrelDll_Open" || name == "KavrelDll_OpenResource";
  if (opens && w.open.size() + w.uncertain.size() >= kMaxLiveSessions) return;

  // Close and an invalidating Download give the handle the caller passes back
  // to the handle service, so they get a session's own handle, not one with
  // other bits that the table ignores: an open session's, or that of one a
  // failed Download may have ended, which its Close still gives back.
  if (name == "KavrelDll_Close" || name == "KavrelDll_Download") {
    for (const std::vector<KavrelSession>* sessions : {&w.open, &w.uncertain}) {
      for (KavrelSession s : *sessions) {
        if (key(s) == key(args.session)) args.session = s;
      }
    }
  }

  ArgumentBuffers buffers;
  buffers.prepare(c, args, nullMask, texts);
  const bool handleOpen = c.takesSession && w.isOpen(args.session);
  const bool handleUncertain = c.takesSession && w.isUncertain(args.session);
  const KavrelStatus status = c.call(args);
  FUZZ_CHECK(allowed(c, status));

  bool requiredNull = false;
  for (size_t i = 0; i < c.pointers.size(); ++i) {
    if (c.pointers[i].required && args.p[i] == nullptr) requiredNull = true;
  }
  if (c.atLeastOneOutput && args.p[0] == nullptr && args.p[1] == nullptr) requiredNull = true;
  // AddResources with nothing to add reads no array.
  if (name == "KavrelDll_AddResources" && args.count == 0) requiredNull = false;

  Outcome outcome = Outcome::kFailed;
  if (requiredNull && c.pointerTest != PointerTest::kInRegion) {
    FUZZ_CHECK(status == kStatusInvalidParameter);
    outcome = Outcome::kEarly;
  } else if (c.takesSession && !handleOpen && !handleUncertain) {
    FUZZ_CHECK(status == kStatusInvalidSession);
    outcome = Outcome::kBadHandle;
  } else if (requiredNull && handleOpen) {
    // GetSessionIndexes tests the array's size before the array itself.
    FUZZ_CHECK(status == kStatusInvalidParameter ||
               (name == "KavrelDll_GetSessionIndexes" && status == kStatusBufferTooSmall));
  } else if (handleOpen) {
    // No service fault the double reports can make an open session unknown.
    FUZZ_CHECK(status != kStatusInvalidSession);
  }
  if (!handleUncertain) {
    const std::string problems = buffers.check(c, args, status, outcome);
    if (!problems.empty()) {
      std::fprintf(stderr, "%s returned %d: %s\n", c.name, status, problems.c_str());
      FUZZ_CHECK(problems.empty());
    }
  }

  // What the call changed in the world.
  if (status >= 0 && (name == "KavrelDll_Open" || name == "KavrelDll_OpenResource")) {
    KavrelSession s = 0;
    std::memcpy(&s, args.p[name == "KavrelDll_Open" ? 3 : 0], sizeof s);
    FUZZ_CHECK(s != 0 && !w.isOpen(s));
    w.open.push_back(s);
  }
  if (name == "KavrelDll_Close" && (handleOpen || handleUncertain)) {
    // A close gives up the session whatever its services reported.
    FUZZ_CHECK(handleUncertain || status != kStatusInvalidSession);
    w.forget(args.session);
  }
  if (name == "KavrelDll_Download" && handleOpen && status < 0) {
    w.forget(args.session);
    w.closed.pop_back();
    w.uncertain.push_back(args.session);
  }
  if (name == "KavrelDll_GetResourceIndex" && status >= 0) {
    int32_t index = -1;
    std::memcpy(&index, args.p[1], sizeof index);
    FUZZ_CHECK(index >= 0);
    w.held.push_back(texts[0]);
  }
  if (name == "KavrelDll_ReleaseResourceIndex" && status >= 0) {
    auto it = std::find(w.held.begin(), w.held.end(), texts[0]);
    if (it != w.held.end()) w.held.erase(it);
  }
}

void addResources(Bytes& in, World& w) {
  if (w.open.empty()) return;
  const KavrelSession s = w.open[in.byte() % w.open.size()];
  const size_t count = 1 + in.byte() % 4;
  const char* list[4];
  uint32_t values[4];
  int32_t flags[4];
  for (size_t i = 0; i < count; ++i) {
    list[i] = in.pick(names()).c_str();
    values[i] = in.byte();
    flags[i] = in.byte() & 1;
  }
  const KavrelStatus status = KavrelDll_AddResources(s, list, values, flags, count);
  FUZZ_CHECK(allowed(kavrel_sweeps::exportCase("KavrelDll_AddResources"), status));
}

// Closes everything and checks that nothing is left anywhere.
void closeAll(World& w) {
  std::vector<KavrelSession> all = w.open;
  all.insert(all.end(), w.uncertain.begin(), w.uncertain.end());
  for (KavrelSession s : all) {
    const KavrelStatus status = KavrelDll_Close(s, 0);
    if (w.isOpen(s)) FUZZ_CHECK(status != kStatusInvalidSession);
    w.forget(s);
  }
  for (KavrelSession s : w.closed) FUZZ_CHECK(KavrelDll_Close(s, 0) == kStatusInvalidSession);
  for (const std::string& n : w.held) FUZZ_CHECK(KavrelDll_ReleaseResourceIndex(n.c_str()) == 0);
  // The registry hands out the lowest free index, and an input holds at most the
  // ten names of its pools at once, so no index it used lies higher.
  for (uint32_t i = 0; i < kRegistryIndexesUsed; ++i) {
    const char* name = nullptr;
    const KavrelStatus status = KavrelDll_GetResourceName(static_cast<int32_t>(i), &name);
    if (status != kStatusInternalError) {
      std::fprintf(stderr, "index %u still names \"%s\"\n", i, name ? name : "");
      FUZZ_CHECK(status == kStatusInternalError);
    }
  }
  const kavrel_test::LiveObjects live = fakes().live();
  if (!live.none()) {
    std::fprintf(stderr, "still live: %s\n", live.describe().c_str());
    FUZZ_CHECK(live.none());
  }
  for (const std::string& a : fakes().anomalies()) {
    std::fprintf(stderr, "service double: %s\n", a.c_str());
  }
  FUZZ_CHECK(fakes().anomalies().empty());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Millions of calls: the double answers them without writing a log.
  fakes().setRecording(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Every input starts from a double without scripts; what the last input
  // opened has been given back, and the double frees it now.
  fakes().reset();
  int32_t index = -1;
  FUZZ_CHECK(KavrelDll_GetResourceIndex("warm-up", &index) == 0);
  FUZZ_CHECK(KavrelDll_ReleaseResourceIndex("warm-up") == 0);

  Bytes in(data, size);
  World w;
  for (int step = 0; step < 400 && !in.empty(); ++step) {
    switch (in.byte() % 6) {
      case 0:
        openSession(in, w);
        break;
      case 1:
        scriptFault(in);
        break;
      case 2:
        addResources(in, w);
        break;
      default:
        callExport(in, w);
        break;
    }
  }
  // Faults still scripted stay: a Close gives everything back whatever its
  // services report.
  closeAll(w);
  // What the input made is freed with it, so that the fuzzer's leak check sees
  // an input that allocates more than it frees only when something leaked.
  fakes().reset();
  return 0;
}
