// The shared state of the service double, its records and scripts, and the fake
// C functions of the session-handle, enumeration and server libraries.
#include <new>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <typeinfo>

#include "errors/exception.h"
#include "tests/support/fake_services_internal.h"

namespace kavrel_test {

namespace {

std::string hex(uint64_t v) {
  std::ostringstream out;
  out << "0x" << std::hex << v;
  return out.str();
}

// Gives a waiting gate up after this long, so that a broken test ends.
constexpr auto kGateGiveUp = std::chrono::minutes(2);

}  // namespace

// ---- Gate ----------------------------------------------------------------------

void Gate::pass() {
  // arrivals_ only grows, while inside_ falls again on the way out, so a test can tell "has come"
  // from "is waiting now". The notify wakes waitForArrivals, which sleeps on the same condition
  // variable. A pass after open() finds open_ true and does not wait.
  std::unique_lock<std::mutex> lock(m_);
  ++arrivals_;
  ++inside_;
  cv_.notify_all();
  const bool opened = cv_.wait_for(lock, kGateGiveUp, [this] { return open_; });
  --inside_;
  cv_.notify_all();
  if (!opened) {
    // noteAnomaly takes the services' lock, so m_ is let go first and the two locks are not held
    // together here.
    lock.unlock();
    fakes().noteAnomaly("a gate stayed shut: the test never opened it");
  }
}

// Returns true as soon as n arrivals have been counted since the gate was made, including threads
// that have already left, and false if the limit runs out first. An n of 0 returns true at once.
bool Gate::waitForArrivals(int n, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(m_);
  return cv_.wait_for(lock, limit, [&] { return arrivals_ >= n; });
}

void Gate::open() {
  std::lock_guard<std::mutex> lock(m_);
  open_ = true;
  cv_.notify_all();
}

int Gate::arrivals() const {
  std::lock_guard<std::mutex> lock(m_);
  return arrivals_;
}

int Gate::inside() const {
  std::lock_guard<std::mutex> lock(m_);
  return inside_;
}

// ---- RecordedCall --------------------------------------------------------------

bool RecordedCall::has(const std::string& name) const {
  for (const Arg& a : args) {
    if (a.name == name) return true;
  }
  return false;
}

// Returns the first argument of that name and throws when there is none, so a mistyped name fails
// with the whole call in the message. The reference points into args and is good only while this
// record lives and its args do not grow.
const Arg& RecordedCall::arg(const std::string& name) const {
  for (const Arg& a : args) {
    if (a.name == name) return a;
  }
  throw std::out_of_range("the call " + describe() + " has no argument '" + name + "'");
}

const void* RecordedCall::p(const std::string& name) const {
  return reinterpret_cast<const void*>(static_cast<uintptr_t>(arg(name).bits));
}

std::string RecordedCall::s(const std::string& name) const {
  const Arg& a = arg(name);
  // A null string reads as the text <null>, so a comparison in a test needs no separate null
  // check.
  return a.text ? *a.text : "<null>";
}

// Gives one line such as open(resource="R1", handle=5) with 4 bytes. The byte count appears only
// when data was captured.
std::string RecordedCall::describe() const {
  std::ostringstream out;
  out << op << "(";
  for (size_t k = 0; k < args.size(); ++k) {
    const Arg& a = args[k];
    if (k > 0) out << ", ";
    out << a.name << "=";
    switch (a.kind) {
      case Arg::Kind::kInteger:
        // Integers are printed as signed, so bits that are all ones show as -1.
        out << static_cast<int64_t>(a.bits);
        break;
      case Arg::Kind::kReal:
        out << a.real;
        break;
      case Arg::Kind::kPointer:
        out << hex(a.bits);
        break;
      case Arg::Kind::kText:
        out << (a.text ? "\"" + *a.text + "\"" : std::string("NULL"));
        break;
    }
  }
  out << ")";
  if (!data.empty()) out << " with " << data.size() << " bytes";
  return out.str();
}

std::string LiveObjects::describe() const {
  std::ostringstream out;
  out << "handles " << handles << ", sessions " << sessions << ", traditional sessions "
      << traditional << ", hosts " << hosts << ", populated " << populated;
  return out.str();
}

// ---- Scripts and state -----------------------------------------------------------

bool ScriptBook::take(const std::string& op, Reply& out) {
  // Queued replies go first, each used once and in the order they were scripted. The persistent
  // reply answers after that, as often as asked. With A and B queued and C persistent, four calls
  // get A, B, C, C. When nothing fits, out is left as it was.
  auto queued = once.find(op);
  // An op whose queue has run dry stays in the map, so finding the key is not enough.
  if (queued != once.end() && !queued->second.empty()) {
    out = std::move(queued->second.front());
    queued->second.pop_front();
    return true;
  }
  auto persistent = always.find(op);
  if (persistent == always.end()) return false;
  // Copied, not moved, because the next call needs the same reply.
  out = persistent->second;
  return true;
}

// The caller must hold m. Objects the code under test still holds move to retired, so its raw
// pointers stay valid after the reset; the others are returned for the caller to destroy once the
// lock is released.
std::vector<std::shared_ptr<void>> FakeServicesImpl::resetLocked() {
  // A call still running across the reset compares this number with its own, and so leaves the new
  // log alone.
  ++generation;
  seq = 0;
  log.clear();
  global = ScriptBook{};
  perObject.clear();
  blockSize = 16;
  std::vector<std::shared_ptr<void>> freed;
  auto keepIf = [&](bool held, std::shared_ptr<void> object) {
    (held ? retired : freed).push_back(std::move(object));
  };
  for (auto& s : prepared) keepIf(false, std::move(s));
  for (auto& s : handedOut) {
    // Read before the move below empties s.
    const bool held = s->state_ == FakeFpgaSession::State::kHeld;
    keepIf(held, std::move(s));
  }
  for (auto& t : traditionals) {
    const bool held = !t->released_;
    keepIf(held, std::shared_ptr<FakeTraditionalSession>(std::move(t)));
  }
  for (auto& h : hosts) {
    const bool held = !h->released_;
    // The shared_ptr takes over the host with its deleter, so the right destructor runs even
    // though the list holds shared_ptr<void>.
    keepIf(held, std::shared_ptr<FakeHost>(std::move(h)));
  }
  prepared.clear();
  handedOut.clear();
  traditionals.clear();
  hosts.clear();
  liveHandles.clear();
  slotUse.clear();
  nextTag.clear();
  populated.clear();
  anomalies.clear();
  return freed;
}

// The caller must hold m. Takes the lowest slot without a live handle and gives it the next tag of
// that slot, so a reused slot yields a new value: slot 0 with tag 1, once released, comes back as
// slot 0 with tag 2. A stale handle can thus be told from its successor until the tags wrap.
uint32_t FakeServicesImpl::generateHandleLocked(uint32_t bits) {
  // Few handles are live at once, so the lowest free slot is near the start.
  uint32_t slot = 0;
  while (slot < slotUse.size() && slotUse[slot] != 0) ++slot;
  uint32_t& next = nextTag[slot];
  // A slot used for the first time reads as 0 here and starts at tag 1.
  if (next == 0) next = 1;
  const uint32_t tag = next;
  // At the top of the range, 4095 % 4095 + 1 gives 1 again.
  next = next % trevo::kHandleTagMask + 1;  // 1 .. 4095, never 0
  // The mask keeps scripted bits from changing the slot or the tag.
  const uint32_t handle = trevo::makeHandle(slot, tag) | (bits & trevo::kHandleFlagMask);
  adoptHandleLocked(handle);
  return handle;
}

// The caller must hold m. Scripted handles pass through here too, so generateHandleLocked steps
// over the slots they occupy.
void FakeServicesImpl::adoptHandleLocked(uint32_t handle) {
  liveHandles.insert(handle);
  const uint32_t slot = trevo::handleSlot(handle);
  // A scripted handle may name a slot past the end: slot 3 with one entry present grows the table
  // to four, and slots 1 and 2 start out free.
  if (slot >= slotUse.size()) slotUse.resize(slot + 1, 0);
  // A count, not a flag, since scripted handles with different tags can share a slot. The slot is
  // free only when the count is back at 0.
  ++slotUse[slot];
}

// Returns false for a handle that is not live, which covers a second release as well, and then
// leaves the slot counts untouched. The caller must hold m.
bool FakeServicesImpl::releaseHandleLocked(uint32_t handle) {
  auto live = liveHandles.find(handle);
  if (live == liveHandles.end()) return false;
  liveHandles.erase(live);
  --slotUse[trevo::handleSlot(handle)];
  return true;
}

// Prepared sessions go out first, oldest first, with the version they were made with; the version
// argument matters only when a new one is made. The session is also kept in handedOut, which keeps
// it alive for callers that take just the raw pointer.
std::shared_ptr<FakeFpgaSession> FakeServicesImpl::handOut(std::optional<int32_t> version) {
  std::lock_guard<std::mutex> lock(m);
  std::shared_ptr<FakeFpgaSession> session;
  if (!prepared.empty()) {
    session = prepared.front();
    prepared.pop_front();
  } else {
    session = std::make_shared<FakeFpgaSession>(version.value_or(kDefaultVersion));
  }
  if (session->state_ != FakeFpgaSession::State::kPrepared) {
    anomalies.push_back("a session object was handed out a second time");
  }
  session->state_ = FakeFpgaSession::State::kHeld;
  handedOut.push_back(session);
  return session;
}

// ---- Invocation ------------------------------------------------------------------

namespace {
// A depth, not a flag, so that leaving an inner scope does not end the outer one. It is kept per
// thread, so one thread inside the double does not affect what another sees.
thread_local int doubleDepth = 0;
}  // namespace

DoubleScope::DoubleScope() {
  ++doubleDepth;
}
DoubleScope::~DoubleScope() {
  --doubleDepth;
}

bool insideServiceDouble() {
  return doubleDepth > 0;
}

// The recording switch is read once, here, so flipping it during a call does not change whether
// that call is logged.
Invocation::Invocation(const void* target, const char* op, trevo::CallStatus* status)
    : target_(target), status_(status), recording_(impl().recording.load()) {
  call_.op = op;
  call_.target = target;
}

// Setting session_ is what turns on the state and version checks in enter().
Invocation::Invocation(FakeFpgaSession* session, const char* op, trevo::CallStatus* status)
    : Invocation(static_cast<const void*>(session), op, status) {
  session_ = session;
}

// Start and end numbers come from one counter, so overlap can be read off the log: A starting at
// 1, B at 2, B ending at 3 and A at 4 means B ran inside A. A call that was never logged takes no
// number.
Invocation::~Invocation() {
  if (!recorded_) return;
  FakeServicesImpl& s = impl();
  std::lock_guard<std::mutex> lock(s.m);
  // After a reset, index_ could point at a later call's record; the generation check prevents
  // that.
  if (s.generation == generation_ && index_ < s.log.size()) s.log[index_].endSeq = ++s.seq;
}

// Adds to the record already in the log, for values known only after enter(), such as a handle
// given out. Before enter() has logged the call it does nothing.
void Invocation::noteArg(Arg a) {
  if (!recorded_) return;
  FakeServicesImpl& s = impl();
  std::lock_guard<std::mutex> lock(s.m);
  if (s.generation == generation_ && index_ < s.log.size()) s.log[index_].args.push_back(a);
}

// Picks the scripted reply, checks and logs the call, then runs the hook, sets the status and
// throws if told to. It takes m itself, so the caller must not hold it.
void Invocation::enter() {
  FakeServicesImpl& s = impl();
  {
    std::lock_guard<std::mutex> lock(s.m);
    bool found = false;
    if (target_ != nullptr) {
      auto book = s.perObject.find(target_);
      // A script for this very object wins; the global book is asked only when the object's book
      // has nothing for this op, so its queue is not used up needlessly.
      if (book != s.perObject.end()) found = book->second.take(call_.op, reply_);
    }
    if (!found) s.global.take(call_.op, reply_);
  }
  if (recording_ && data_ != nullptr && dataBytes_ > 0) {
    const auto* bytes = static_cast<const uint8_t*>(data_);
    // The bytes are copied on entry, so the record keeps what was passed even if the caller reuses
    // the buffer.
    call_.data.assign(bytes, bytes + dataBytes_);
  }
  {
    std::lock_guard<std::mutex> lock(s.m);
    if (session_ != nullptr) {
      const auto state = session_->state_;
      if (state == FakeFpgaSession::State::kReleased || state == FakeFpgaSession::State::kClosed) {
        s.anomalies.push_back(call_.op + " on a session object already " +
                              (state == FakeFpgaSession::State::kReleased ? "released" : "closed"));
      }
      if (needsVersion_ > session_->effectiveVersion()) {
        s.anomalies.push_back(call_.op + " reached a session of interface version " +
                              std::to_string(session_->version()) + "; it needs version " +
                              std::to_string(needsVersion_));
      }
      // Set after the check above, so the call that closes or releases a session does not report
      // itself, but the next one does.
      if (givesUp_) session_->state_ = *givesUp_;
    }
    if (recording_) {
      call_.seq = ++s.seq;
      // The position the record is about to take, so it must be read before push_back.
      index_ = s.log.size();
      generation_ = s.generation;
      s.log.push_back(call_);
      recorded_ = true;
    }
  }
  // Runs without the lock, so a hook may call the fakes or wait in a Gate. The call is logged by
  // now, and a test that sees it arrive at the gate can already find it.
  if (reply_.hook_) reply_.hook_();
  // Written before any throw, so a reply can both set a status and throw.
  if (status_ != nullptr) status_->code = reply_.code_;
  switch (reply_.throw_) {
    case Throw::kNone:
      return;
    case Throw::kError:
      oxerr::raise(reply_.throwCode_);
    case Throw::kBadAlloc:
      throw std::bad_alloc();
    case Throw::kInvalidArgument:
      throw std::invalid_argument("scripted invalid_argument in " + call_.op);
    case Throw::kBadCast:
      throw std::bad_cast();
    case Throw::kSystemError:
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                              "scripted system_error in " + call_.op);
    case Throw::kRuntimeError:
      throw std::runtime_error("scripted runtime_error in " + call_.op);
    case Throw::kNonStd:
      // Not derived from std::exception, so only a catch of int or a catch-all stops it.
      throw 42;
  }
}

// Copies no more than both sides hold: 4 scripted bytes into a buffer of 16 write 4 and leave the
// other 12 as they were.
void Invocation::fillInto(void* p, size_t capacity) const {
  if (p == nullptr || reply_.fill_.empty()) return;
  std::memcpy(p, reply_.fill_.data(), std::min(capacity, reply_.fill_.size()));
}

// ---- FakeServices -----------------------------------------------------------------

FakeServices::FakeServices() : impl_(std::make_unique<FakeServicesImpl>()) {}
FakeServices::~FakeServices() = default;

FakeServices& fakes() {
  // Never destroyed: the library may still use the fakes while the process ends.
  static FakeServices* const instance = new FakeServices();
  return *instance;
}

// Invalidates no object that is still held, but clears log, scripts, live handles and anomalies,
// so read those first.
void FakeServices::reset() {
  std::vector<std::shared_ptr<void>> freed;
  {
    std::lock_guard<std::mutex> lock(impl_->m);
    freed = impl_->resetLocked();
  }
  // Freed here, unlocked: a session object's destructor takes the lock.
  freed.clear();
}

void FakeServices::setRecording(bool on) {
  impl_->recording = on;
}

// Replies for one op queue up: scripting it twice serves two calls.
void FakeServices::script(const std::string& op, Reply reply) {
  std::lock_guard<std::mutex> lock(impl_->m);
  impl_->global.once[op].push_back(std::move(reply));
}

// Replaces an earlier persistent reply for the op. Replies queued by script() are still used
// before it.
void FakeServices::scriptAlways(const std::string& op, Reply reply) {
  std::lock_guard<std::mutex> lock(impl_->m);
  impl_->global.always[op] = std::move(reply);
}

void FakeServices::setBlockSize(uint16_t n) {
  std::lock_guard<std::mutex> lock(impl_->m);
  impl_->blockSize = n;
}

// The caller shares ownership with the queue and so can set the session up before it is handed
// out. Several prepared sessions go out in the order they were made.
std::shared_ptr<FakeFpgaSession> FakeServices::prepareSession(int32_t version) {
  auto session = std::make_shared<FakeFpgaSession>(version);
  std::lock_guard<std::mutex> lock(impl_->m);
  impl_->prepared.push_back(session);
  return session;
}

std::vector<std::shared_ptr<FakeFpgaSession>> FakeServices::sessions() const {
  std::lock_guard<std::mutex> lock(impl_->m);
  return impl_->handedOut;
}

std::shared_ptr<FakeFpgaSession> FakeServices::lastSession() const {
  std::lock_guard<std::mutex> lock(impl_->m);
  return impl_->handedOut.empty() ? nullptr : impl_->handedOut.back();
}

std::vector<RecordedCall> FakeServices::calls() const {
  std::lock_guard<std::mutex> lock(impl_->m);
  return impl_->log;
}

std::vector<RecordedCall> FakeServices::calls(const std::string& op) const {
  std::lock_guard<std::mutex> lock(impl_->m);
  std::vector<RecordedCall> out;
  for (const RecordedCall& c : impl_->log) {
    if (c.op == op) out.push_back(c);
  }
  return out;
}

// Calls are logged on entry, so the last one is the one that started last, not the one that ended
// last. Returns a copy, which a later reset does not touch.
RecordedCall FakeServices::lastCall(const std::string& op) const {
  {
    // This lock must end before the throw below, because describeCalls() locks the same mutex,
    // which is not recursive.
    std::lock_guard<std::mutex> lock(impl_->m);
    for (auto c = impl_->log.rbegin(); c != impl_->log.rend(); ++c) {
      if (c->op == op) return *c;
    }
  }
  throw std::logic_error("no call of " + op + " was recorded; the calls were:\n" + describeCalls());
}

size_t FakeServices::count(const std::string& op) const {
  std::lock_guard<std::mutex> lock(impl_->m);
  size_t n = 0;
  for (const RecordedCall& c : impl_->log) n += c.op == op ? 1 : 0;
  return n;
}

std::string FakeServices::describeCalls() const {
  std::lock_guard<std::mutex> lock(impl_->m);
  std::string out;
  for (const RecordedCall& c : impl_->log)
    out += "  " + std::to_string(c.seq) + " " + c.describe() + "\n";
  return out;
}

std::vector<uint32_t> FakeServices::liveHandles() const {
  std::lock_guard<std::mutex> lock(impl_->m);
  return {impl_->liveHandles.begin(), impl_->liveHandles.end()};
}

// Everything is counted under one lock, so the numbers belong to the same moment. Prepared
// sessions that were not handed out do not count.
LiveObjects FakeServices::live() const {
  std::lock_guard<std::mutex> lock(impl_->m);
  LiveObjects n;
  n.handles = impl_->liveHandles.size();
  for (const auto& s : impl_->handedOut) {
    n.sessions += s->state_ == FakeFpgaSession::State::kHeld ? 1 : 0;
  }
  for (const auto& t : impl_->traditionals) n.traditional += t->released_ ? 0 : 1;
  for (const auto& h : impl_->hosts) n.hosts += h->released_ ? 0 : 1;
  n.populated = impl_->populated.size();
  return n;
}

std::vector<std::string> FakeServices::anomalies() const {
  std::lock_guard<std::mutex> lock(impl_->m);
  return impl_->anomalies;
}

// Takes m, so code that already holds it adds to the list directly instead.
void FakeServices::noteAnomaly(std::string what) {
  std::lock_guard<std::mutex> lock(impl_->m);
  impl_->anomalies.push_back(std::move(what));
}

// ---- Traditional sessions and hosts -------------------------------------------------

namespace {

// Marks an object given up, noting a second release.
void giveUp(bool& released, const char* what) {
  // The released flags are guarded by the services' lock, not by one of their own, which is why
  // released() takes that lock as well.
  FakeServicesImpl& s = impl();
  std::lock_guard<std::mutex> lock(s.m);
  if (released) s.anomalies.push_back(std::string(what) + " released twice");
  released = true;
}

}  // namespace

void FakeTraditionalSession::release() {
  DoubleScope inside;
  // Marked before enter(), so the object counts as released even when the scripted reply throws.
  // It is not destroyed here; the fakes go on owning it.
  giveUp(released_, "a traditional session");
  Invocation call(this, "ITraditionalSession::release", nullptr);
  call.enter();
}

bool FakeTraditionalSession::released() const {
  std::lock_guard<std::mutex> lock(impl().m);
  return released_;
}

void FakeHost::release() {
  DoubleScope inside;
  giveUp(released_, "a host object");
  Invocation call(this, "IHost::release", nullptr);
  call.enter();
}

// A query on a released host is noted but still answered.
uint16_t FakeHost::query(uint32_t selector, trevo::CallStatus* status) {
  DoubleScope inside;
  uint16_t blockSize = 0;
  {
    FakeServicesImpl& s = impl();
    std::lock_guard<std::mutex> lock(s.m);
    if (released_) s.anomalies.push_back("IHost::query on a released host object");
    // Read before enter(), so a hook that changes the block size affects later queries, not this
    // one.
    blockSize = s.blockSize;
  }
  Invocation call(this, "IHost::query", status);
  call.arg("selector", selector);
  call.enter();
  return call.result<uint16_t>(blockSize);
}

bool FakeHost::released() const {
  std::lock_guard<std::mutex> lock(impl().m);
  return released_;
}

}  // namespace kavrel_test

// ---- The C functions of the service libraries -------------------------------------------

using kavrel_test::impl;
using kavrel_test::Invocation;

namespace {

// The object a creating C function hands out: the scripted one, else (when the
// call succeeds) the one make() gives. Stores it in *out when out is not NULL.
template <typename T, typename Make>
int32_t giveObject(Invocation& call, T** out, Make make) {
  // A scripted object is given even with a failure code, and may be null. With no scripted object
  // and a failure code, *out is not written at all.
  T* object = nullptr;
  bool given = false;
  if (call.hasResult()) {
    object = call.result<T*>(nullptr);
    given = true;
  } else if (call.succeeded()) {
    object = make();
    given = true;
  }
  if (given && out != nullptr) *out = object;
  // Logged in each case, as null when nothing was given, so a test can see what the call handed
  // out.
  call.note("object", object);
  return call.code();
}

trevo::IFpgaSession* newSession() {
  // The raw pointer outlives the temporary shared_ptr because handOut() also stores the session in
  // handedOut.
  return impl().handOut(std::nullopt).get();
}

}  // namespace

extern "C" {

int32_t trevosession_initialize(void) {
  Invocation call("trevosession_initialize");
  call.enter();
  return call.code();
}

// A scripted handle is given and tracked whatever the code; otherwise one is generated only on
// success. It counts as live even when the caller passed a null pointer.
int32_t trevosession_GetSessionHandle(uint32_t* handle) {
  Invocation call("trevosession_GetSessionHandle");
  call.arg("handle", handle);
  // Must come before the lock below, since enter() locks the same mutex.
  call.enter();
  std::optional<uint32_t> given;
  {
    kavrel_test::FakeServicesImpl& s = impl();
    std::lock_guard<std::mutex> lock(s.m);
    if (call.hasResult()) {
      given = call.result<uint32_t>(0);
      s.adoptHandleLocked(*given);
    } else if (call.succeeded()) {
      given = s.generateHandleLocked(call.handleBits());
    }
  }
  if (given) {
    if (handle != nullptr) *handle = *given;
    // Outside the locked block, because note() ends up taking the lock again.
    call.note("handed", *given);
  }
  return call.code();
}

int32_t trevosession_ReleaseSessionHandle(uint32_t handle) {
  Invocation call("trevosession_ReleaseSessionHandle");
  call.arg("handle", handle);
  // If the reply throws, the handle stays live. A scripted failure code, in contrast, does not
  // stop the release below.
  call.enter();
  kavrel_test::FakeServicesImpl& s = impl();
  // Declared after call, so it is unlocked first; the destructor of call then takes the same mutex
  // to store the end number. Swapping the two would deadlock.
  std::lock_guard<std::mutex> lock(s.m);
  if (!s.releaseHandleLocked(handle)) {
    s.anomalies.push_back("trevosession_ReleaseSessionHandle of a handle not handed out: " +
                          kavrel_test::hex(handle));
  }
  return call.code();
}

int32_t trevodevenum_initialize(void) {
  Invocation call("trevodevenum_initialize");
  call.enter();
  return call.code();
}

int32_t trevodevenum_getHost(int32_t reserved, trevo::IHost** host) {
  Invocation call("trevodevenum_getHost");
  call.arg("reserved", reserved).arg("host", host);
  call.enter();
  return giveObject(call, host, []() -> trevo::IHost* {
    kavrel_test::FakeServicesImpl& s = impl();
    // giveObject runs this with no lock held, so it can lock here.
    std::lock_guard<std::mutex> lock(s.m);
    s.hosts.push_back(std::make_unique<kavrel_test::FakeHost>());
    return s.hosts.back().get();
  });
}

int32_t trevodevenum_getFpgaSession(const char* resource, int32_t reserved,
                                    trevo::IFpgaSession** session) {
  Invocation call("trevodevenum_getFpgaSession");
  call.arg("resource", resource).arg("reserved", reserved).arg("session", session);
  call.enter();
  return giveObject(call, session, newSession);
}

int32_t trevodevenum_finalize(void) {
  Invocation call("trevodevenum_finalize");
  call.enter();
  return call.code();
}

// The handle is only recorded, not compared with the live ones; a test that cares checks the
// argument itself.
int32_t TrevoSrv_open_IFpgaSession(const char* resource, uint32_t handle,
                                   trevo::IFpgaSession** session) {
  Invocation call("TrevoSrv_open_IFpgaSession");
  call.arg("resource", resource).arg("handle", handle).arg("session", session);
  call.enter();
  return giveObject(call, session, newSession);
}

int32_t TrevoSrv_populate_traditionalSession(uint32_t handle,
                                             trevo::ITraditionalSession* traditional) {
  Invocation call("TrevoSrv_populate_traditionalSession");
  call.arg("handle", handle).arg("traditional", traditional);
  call.enter();
  // Zero and positive codes count as success. A negative code leaves the populated set alone, so a
  // later retry is not taken for a duplicate.
  if (call.code() >= 0) {
    kavrel_test::FakeServicesImpl& s = impl();
    std::lock_guard<std::mutex> lock(s.m);
    // insert reports false when the handle is already there: populating 7 twice without an
    // unpopulate between notes an anomaly.
    if (!s.populated.insert(handle).second) {
      s.anomalies.push_back("TrevoSrv_populate_traditionalSession twice for handle " +
                            std::to_string(handle));
    }
  }
  return call.code();
}

int32_t TrevoSrv_unpopulate_traditionalSession(uint32_t handle) {
  Invocation call("TrevoSrv_unpopulate_traditionalSession");
  call.arg("handle", handle);
  call.enter();
  kavrel_test::FakeServicesImpl& s = impl();
  // As in the handle release, the lock comes after call so that it is gone when call's destructor
  // needs it.
  std::lock_guard<std::mutex> lock(s.m);
  // Done whatever the scripted code. A handle that is not in the set changes nothing and is not
  // noted.
  s.populated.erase(handle);
  return call.code();
}

}  // extern "C"
