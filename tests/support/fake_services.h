// A scriptable double of every outside service the library calls: the
// session-handle service (trevosession_*), the device enumerator and its host
// (trevodevenum_*), the FPGA server (TrevoSrv_*) and the session objects they
// hand out (FakeFpgaSession, FakeTraditionalSession, FakeHost).
//
// Every call is recorded, in one log shared by all fakes, with its arguments and
// the data it was handed. Every call can be scripted by its operation name: the
// code it reports (into its CallStatus, or as the C function's result), the value
// it returns, its out-arguments, an exception to throw, and a hook that runs
// inside the call (for instance to hold a thread there with a Gate). The double
// also counts the objects it handed out and notes misuse (a session used or
// released after it was given up, an unknown handle released, an operation that
// the session's interface version lacks) as anomalies.
//
// Operation names: the C functions by their own names ("trevosession_GetSessionHandle"),
// the session operations by their method names ("readU32", "close",
// "acquireFifoReadElementsComposite"), and "IHost::query", "IHost::release",
// "ITraditionalSession::release".
//
// All of it is thread-safe. It lives in one shared library, so that a library
// loaded with dlopen and the test that loaded it see one state.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "trevodevenum/i_fpga_session.h"
#include "trevodevenum/services.h"
#include "trevodevenum/session_handle.h"

namespace kavrel_test {

class FakeServices;
class Invocation;
struct FakeServicesImpl;

// A value a scripted operation returns. It keeps the type the test gave and is
// converted to the operation's type when returned, so that returns(-5) works for
// readI8 as for readI64, and returns(1.5f) gives exactly that float.
class ScriptValue {
 public:
  using Storage = std::variant<int64_t, uint64_t, float, double, const void*>;

  ScriptValue() = default;
  template <typename T>
  explicit ScriptValue(T v) : v_(store(v)) {}

  template <typename T>
  T as() const {
    return std::visit([](auto x) { return convert<T>(x); }, v_);
  }

 private:
  template <typename T>
  static Storage store(T v) {
    if constexpr (std::is_same_v<T, std::nullptr_t>) {
      return static_cast<const void*>(nullptr);
    } else if constexpr (std::is_pointer_v<T>) {
      return static_cast<const void*>(v);
    } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
      return v;
    } else if constexpr (std::is_enum_v<T> || std::is_signed_v<T>) {
      return static_cast<int64_t>(v);
    } else {
      static_assert(std::is_integral_v<T>, "a scripted value is a number or a pointer");
      return static_cast<uint64_t>(v);
    }
  }

  template <typename T, typename S>
  static T convert(S x) {
    if constexpr (std::is_pointer_v<T>) {
      if constexpr (std::is_pointer_v<S>) {
        return reinterpret_cast<T>(const_cast<void*>(x));
      } else if constexpr (std::is_integral_v<S>) {
        return reinterpret_cast<T>(static_cast<uintptr_t>(x));
      } else {
        return nullptr;
      }
    } else if constexpr (std::is_pointer_v<S>) {
      return static_cast<T>(reinterpret_cast<uintptr_t>(x));
    } else {
      return static_cast<T>(x);
    }
  }

  Storage v_{int64_t{0}};
};

// The exceptions an operation can be scripted to throw.
enum class Throw {
  kNone,
  kError,            // oxerr::Exception with the given code, through oxerr::raise
  kBadAlloc,         // std::bad_alloc
  kInvalidArgument,  // std::invalid_argument
  kBadCast,          // std::bad_cast
  kSystemError,      // std::system_error
  kRuntimeError,     // std::runtime_error, a std::exception of no special kind
  kNonStd,           // an int (42), unrelated to std::exception
};

// Blocks threads inside the service until the test opens it.
class Gate {
 public:
  // Called inside an operation: counts the arrival and waits until the gate is
  // open. A gate left shut for two minutes lets the thread go and notes an
  // anomaly, so that a failed test ends instead of hanging.
  void pass();
  // Waits until n threads have arrived in total; false when they did not come
  // within the limit (the test then fails instead of hanging).
  bool waitForArrivals(int n, std::chrono::milliseconds limit = std::chrono::seconds(30));
  void open();
  int arrivals() const;
  // Threads that arrived and have not yet left.
  int inside() const;

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  int arrivals_ = 0;
  int inside_ = 0;
  bool open_ = false;
};

// What one call of an operation does. Built with chained setters:
//   Reply().status(-61024).outFlag(true).remaining(3)
// Out-arguments that a reply sets are written whatever the status; the operation's
// defaults (listed at FakeFpgaSession) are written only when the status is not an
// error (or when outputsOnError() is set). A NULL out-pointer is never written.
class Reply {
 public:
  // The code reported: stored in the operation's CallStatus, or returned by a C
  // function. Negative for an error, positive for a warning.
  Reply& status(int32_t code) {
    code_ = code;
    return *this;
  }
  // The value the operation returns (reads, waitOnIrqs, getFpgaViState,
  // getBitfileContents, getInterfaceVersion, reserveIrqContext, IHost::query), or
  // the object it hands out (getTraditionalSession, createResourceSession,
  // trevodevenum_getHost, trevodevenum_getFpgaSession, TrevoSrv_open_IFpgaSession:
  // pass a pointer or nullptr), or the handle trevosession_GetSessionHandle stores.
  template <typename T>
  Reply& returns(T v) {
    value_ = ScriptValue(v);
    return *this;
  }
  // The out bool of the operation: timedOut (waitOnIrqs, FIFO transfers and
  // acquires), sessionLost (download) or alreadyRunning (run).
  Reply& outFlag(bool v) {
    flag_ = v;
    return *this;
  }
  Reply& remaining(size_t n) {
    remaining_ = n;
    return *this;
  }
  Reply& acquired(size_t n) {
    acquired_ = n;
    return *this;
  }
  Reply& actualDepth(size_t n) {
    actualDepth_ = n;
    return *this;
  }
  // The 32-bit out value: endpoint of getPeerToPeerFifoEndpoint, *second of
  // getBitfileWithoutBitstream.
  Reply& outU32(uint32_t v) {
    u32_ = v;
    return *this;
  }
  // The region an acquire stores in *elements.
  Reply& elements(void* p) {
    elements_ = p;
    return *this;
  }
  // Bytes copied into the caller's buffer by readArray, readFifo, getFifoProperty
  // (at most the buffer's size as the call states it), whatever the status.
  Reply& fillBytes(const void* p, size_t n) {
    // Copied by hand: GCC 12's optimiser warns of a null destination
    // (-Wnonnull) in vector::assign from a pointer range that it cannot see is empty.
    fill_.resize(n);
    if (n != 0) std::memcpy(fill_.data(), p, n);
    return *this;
  }
  template <typename T>
  Reply& fill(const std::vector<T>& values) {
    return fillBytes(values.data(), values.size() * sizeof(T));
  }
  template <typename T>
  Reply& fill(std::initializer_list<T> values) {
    return fillBytes(values.begin(), values.size() * sizeof(T));
  }
  // Bits ORed into the handle trevosession_GetSessionHandle generates (for
  // instance the resource flag 0x4000).
  Reply& handleBits(uint32_t bits) {
    handleBits_ = bits;
    return *this;
  }
  // Thrown after the status is stored; code is the oxerr::Exception's code.
  Reply& throws(Throw kind, int32_t code = 0) {
    throw_ = kind;
    throwCode_ = code;
    return *this;
  }
  // Runs inside the operation after the call is recorded, before it answers.
  Reply& hook(std::function<void()> f) {
    hook_ = std::move(f);
    return *this;
  }
  Reply& blockOn(std::shared_ptr<Gate> gate) {
    return hook([gate] { gate->pass(); });
  }
  // Write the operation's default outputs and objects even though the status is
  // an error (for instance a getTraditionalSession that fails and still returns
  // an object).
  Reply& outputsOnError() {
    outputsOnError_ = true;
    return *this;
  }

 private:
  friend class Invocation;
  int32_t code_ = 0;
  std::optional<ScriptValue> value_;
  std::optional<bool> flag_;
  std::optional<size_t> remaining_, acquired_, actualDepth_;
  std::optional<uint32_t> u32_;
  std::optional<void*> elements_;
  std::vector<uint8_t> fill_;
  uint32_t handleBits_ = 0;
  Throw throw_ = Throw::kNone;
  int32_t throwCode_ = 0;
  std::function<void()> hook_;
  bool outputsOnError_ = false;
};

// One argument of a recorded call.
struct Arg {
  enum class Kind { kInteger, kReal, kPointer, kText };
  std::string name;
  Kind kind = Kind::kInteger;
  uint64_t bits = 0;  // integers (signed ones sign-extended), bools 0/1, pointer and text addresses
  double real = 0;    // float and double values
  std::optional<std::string> text;  // a copy of a text argument; none when it was NULL
};

// One recorded call.
class RecordedCall {
 public:
  // Order among all recorded calls: seq when it was entered, endSeq when it
  // returned (0 while it is still inside). A call whose seq is greater than
  // another's endSeq began after the other had returned.
  uint64_t seq = 0;
  uint64_t endSeq = 0;
  std::string op;
  const void* target = nullptr;  // the fake object called; nullptr for a C function
  std::vector<Arg> args;
  std::vector<uint8_t> data;  // what the caller handed in: written values, a property value

  bool has(const std::string& name) const;
  // Throw std::out_of_range naming the call when it has no such argument.
  const Arg& arg(const std::string& name) const;
  uint64_t u(const std::string& name) const { return arg(name).bits; }
  int64_t i(const std::string& name) const { return static_cast<int64_t>(arg(name).bits); }
  bool b(const std::string& name) const { return arg(name).bits != 0; }
  double f(const std::string& name) const { return arg(name).real; }
  const void* p(const std::string& name) const;
  // The text, or "<null>" when the argument was NULL.
  std::string s(const std::string& name) const;
  bool isNull(const std::string& name) const { return arg(name).bits == 0; }
  // The argument in the type of the operation's parameter.
  template <typename T>
  T as(const std::string& name) const {
    const Arg& a = arg(name);
    if constexpr (std::is_floating_point_v<T>) {
      return static_cast<T>(a.real);
    } else if constexpr (std::is_pointer_v<T>) {
      return reinterpret_cast<T>(static_cast<uintptr_t>(a.bits));
    } else {
      return static_cast<T>(a.bits);
    }
  }
  template <typename T>
  std::vector<T> dataAs() const {
    std::vector<T> out(data.size() / sizeof(T));
    if (!out.empty()) std::memcpy(out.data(), data.data(), out.size() * sizeof(T));
    return out;
  }
  // "readU32(offset=16, flag=1)"
  std::string describe() const;
};

// The traditional-session object getTraditionalSession hands out.
class FakeTraditionalSession final : public trevo::ITraditionalSession {
 public:
  void release() override;
  bool released() const;

 private:
  friend class FakeServices;
  friend struct FakeServicesImpl;
  friend class Invocation;
  bool released_ = false;  // guarded by the services' lock
};

// The host object trevodevenum_getHost hands out. query answers the scripted
// value of "IHost::query", by default the block size (setBlockSize).
class FakeHost final : public trevo::IHost {
 public:
  void release() override;
  uint16_t query(uint32_t selector, trevo::CallStatus* status) override;
  bool released() const;

 private:
  friend class FakeServices;
  friend struct FakeServicesImpl;
  friend class Invocation;
  bool released_ = false;
};

// A session object of any interface version. Scripts set on the object come
// before scripts set on fakes() by the same operation name.
//
// Defaults when nothing is scripted (outputs only when the status is no error):
// reads return 0; getInterfaceVersion returns the version; out flags false;
// configureFifo's actual depth = the requested depth; acquired = the count asked
// for; remaining = 0; an acquire's elements point into a region of the object
// big enough for the request (zeroed when first made, shared by the object's
// acquires, valid for the object's life);
// getBitfileContents returns a text owned by the object; getTraditionalSession
// hands out a new FakeTraditionalSession; createResourceSession hands out a new
// session (a prepared one if there is one, else one of this object's version);
// endpoint and the bitfile queries' out values are left alone.
//
// Interface version: 0, 1 and 2 are themselves, any other value counts as 3. A
// call of an operation the version lacks is recorded and noted as an anomaly.
class FakeFpgaSession final : public trevo::IFpgaSession3 {
 public:
  enum class State { kPrepared, kHeld, kReleased, kClosed };

  explicit FakeFpgaSession(int32_t version = 3);
  FakeFpgaSession(const FakeFpgaSession&) = delete;
  FakeFpgaSession& operator=(const FakeFpgaSession&) = delete;
  ~FakeFpgaSession();

  int32_t version() const { return version_; }
  // 0 to 3, as the library must treat the reported version.
  int32_t effectiveVersion() const;

  // A one-shot reply for the next call of op on this object (queued in order).
  void script(const std::string& op, Reply reply);
  // The reply for every call of op on this object that has no one-shot reply left.
  void scriptAlways(const std::string& op, Reply reply);

  std::vector<RecordedCall> calls() const;
  std::vector<RecordedCall> calls(const std::string& op) const;
  // Throws std::logic_error when op was not called on this object.
  RecordedCall lastCall(const std::string& op) const;
  size_t count(const std::string& op) const;

  // kHeld from when a service hands the object out until release or close.
  State state() const;
  // The last traditional session this object handed out, or nullptr.
  FakeTraditionalSession* traditional() const;
  const char* bitfileContents() const { return bitfile_.c_str(); }

  // trevo::IFpgaSession
  TREVO_SESSION_OVERRIDES()

 private:
  friend class FakeServices;
  friend struct FakeServicesImpl;
  friend class Invocation;
  // A zeroed region of at least bytes bytes for an acquire.
  void* region(size_t bytes);

  const int32_t version_;
  const std::string bitfile_;
  // Guarded by the services' lock.
  State state_ = State::kPrepared;
  FakeTraditionalSession* traditional_ = nullptr;
  std::vector<std::unique_ptr<std::max_align_t[]>> regions_;
  size_t regionBytes_ = 0;
};

// Objects the double has handed out and not yet got back.
struct LiveObjects {
  size_t handles = 0;      // handles from trevosession_GetSessionHandle not released
  size_t sessions = 0;     // session objects handed out and not released or closed
  size_t traditional = 0;  // traditional sessions handed out and not released
  size_t hosts = 0;        // host objects handed out and not released
  size_t populated = 0;    // handles populated with the server and not unpopulated
  bool none() const { return handles + sessions + traditional + hosts + populated == 0; }
  std::string describe() const;
};

// The state of the whole double. Use fakes().
class FakeServices {
 public:
  FakeServices();
  ~FakeServices();
  FakeServices(const FakeServices&) = delete;
  FakeServices& operator=(const FakeServices&) = delete;

  // Forgets every script, record, count and anomaly and restores the defaults.
  // Objects handed out before that the library has not given back stay valid
  // (it may still hold them) but no longer count; those it gave back (released,
  // closed) and prepared ones never handed out are freed, unless the test still
  // holds them.
  void reset();

  // Whether calls are written into the log (default: they are). Off, calls(),
  // count() and lastCall() see none of them, and the arguments and data of a
  // call are not copied; scripts, live objects and anomalies work as before. For
  // fuzzing, where the log would grow with every call.
  void setRecording(bool on);

  // Scripts by operation name, for C functions and for every fake object that has
  // no script of its own for op: one-shot (queued) and persistent.
  void script(const std::string& op, Reply reply);
  void scriptAlways(const std::string& op, Reply reply);

  // The value of the host query (the session table's block size); default 16.
  void setBlockSize(uint16_t n);

  // Session objects are handed out by trevodevenum_getFpgaSession,
  // TrevoSrv_open_IFpgaSession and createResourceSession, whichever comes next:
  // first the prepared ones in order, else a new session of
  // the default version (3; for createResourceSession, the parent's version).
  std::shared_ptr<FakeFpgaSession> prepareSession(int32_t version = 3);
  // Sessions handed out since the last reset, in order.
  std::vector<std::shared_ptr<FakeFpgaSession>> sessions() const;
  // The last one handed out, or nullptr.
  std::shared_ptr<FakeFpgaSession> lastSession() const;

  // The log of all calls since the last reset.
  std::vector<RecordedCall> calls() const;
  std::vector<RecordedCall> calls(const std::string& op) const;
  // Throws std::logic_error when op was not called.
  RecordedCall lastCall(const std::string& op) const;
  size_t count(const std::string& op) const;
  // The log as text, one call a line, for failure messages.
  std::string describeCalls() const;

  // Handles in the services' layout. Unless scripted,
  // trevosession_GetSessionHandle gives the lowest slot that no live handle holds,
  // with a tag that starts at 1 and changes each time the slot is used again.
  static uint32_t makeHandle(uint32_t slot, uint32_t tag) { return trevo::makeHandle(slot, tag); }
  std::vector<uint32_t> liveHandles() const;

  LiveObjects live() const;
  // Misuse seen by the double, in order; empty when all went well.
  std::vector<std::string> anomalies() const;
  void noteAnomaly(std::string what);

  // The double's own state; not for tests.
  FakeServicesImpl& internals() { return *impl_; }

 private:
  std::unique_ptr<FakeServicesImpl> impl_;
};

// Whether the calling thread is inside the double: in one of its functions or
// operations, including the hooks it runs. What is allocated there is the
// double's, not the library's.
bool insideServiceDouble();

// The one instance, shared by everything in the process; it is never destroyed,
// so objects the library still holds at exit stay valid.
FakeServices& fakes();

}  // namespace kavrel_test
