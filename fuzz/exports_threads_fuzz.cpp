// Fuzz target: two threads of calls through libKavrel.so against one simulated
// target, each on a session of its own on the same image. One thread's close,
// download, reset, abort or FIFO control meets the other's transfers, acquires
// and interrupt waits, which wait for each other inside the target: the paths a
// single thread of calls never reaches.
//
// The input is split into two programs of one byte per call (plus the bytes of
// its arguments), one per thread. Every timeout is a millisecond or two, so an
// input ends quickly whatever the other thread does. Checked: no call reports an
// internal error or an unknown code, and once both threads are done and every
// session is closed, the target has no handle left and opens again. The
// sanitizers the target is built with report the rest.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

#include "fuzz_check.h"
#include "kavrel/kavrel.h"
#include "kavrel_sim/kavrel_sim.h"

namespace {

// demo.json: FIFO 0 (I32, host to target) loops back into FIFO 1 (I32, target
// to host); Gain is a U32 control at 8; Fire (Bool, 24) raises interrupt 0.
constexpr uint32_t kToTarget = 0, kToHost = 1, kGain = 8, kFire = 24;
constexpr size_t kMaxCalls = 48;

bool known(KavrelStatus s) {
  if (s == kStatusInternalError || s == kSimStatusInternalError || s == kStatusOutOfMemory ||
      s == kSimStatusOutOfMemory)
    return false;
#define KAVREL_FUZZ_KNOWN_(name, value, meaning) \
  if (s == (value)) return true;
  KAVREL_FOR_EACH_STATUS(KAVREL_FUZZ_KNOWN_)
  KAVREL_SIM_FOR_EACH_STATUS(KAVREL_FUZZ_KNOWN_)
#undef KAVREL_FUZZ_KNOWN_
  return false;
}

void expectKnown(KavrelStatus s, const char* call) {
  if (!known(s)) {
    std::fprintf(stderr, "%s returned %d\n", call, static_cast<int>(s));
    FUZZ_CHECK(known(s));
  }
}

#define CALL(expression) expectKnown((expression), #expression)

// The sessions of the two threads. A thread may close the other's session; the
// owner then finds its handle gone (or refused) and opens a new one.
struct Sessions {
  std::atomic<KavrelSession> of[2] = {{0}, {0}};
};

class Program {
 public:
  Program(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool done() const { return p_ == end_; }
  uint8_t byte() { return p_ == end_ ? 0 : *p_++; }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

KavrelSession openOne() {
  KavrelSession s = 0;
  const KavrelStatus status = KavrelDll_Open(KAVREL_FUZZ_BITFILE, nullptr, "sim0", 0, &s);
  expectKnown(status, "KavrelDll_Open");
  return status >= 0 ? s : 0;
}

void run(Program program, Sessions& sessions, int me) {
  std::atomic<KavrelSession>& mine = sessions.of[me];
  std::atomic<KavrelSession>& other = sessions.of[1 - me];
  int32_t data[64] = {};
  for (size_t n = 0; n < kMaxCalls && !program.done(); ++n) {
    KavrelSession s = mine.load();
    if (s == 0) {
      s = openOne();
      mine = s;
      if (s == 0) continue;
    }
    const uint8_t op = program.byte();
    const uint8_t arg = program.byte();
    const uint32_t timeout = arg & 1;  // milliseconds
    const size_t count = 1 + arg % 48;
    switch (op % 16) {
      case 0:
        CALL(KavrelDll_WriteFifoI32(s, kToTarget, data, count, timeout, nullptr));
        break;
      case 1:
        CALL(KavrelDll_ReadFifoI32(s, kToHost, data, count, timeout, nullptr));
        break;
      case 2: {
        int32_t* elements = nullptr;
        size_t acquired = 0;
        const uint32_t fifo = (arg & 2) ? kToHost : kToTarget;
        const KavrelStatus st = (arg & 2)
                                    ? KavrelDll_AcquireFifoReadElementsI32(
                                          s, fifo, &elements, count, timeout, &acquired, nullptr)
                                    : KavrelDll_AcquireFifoWriteElementsI32(
                                          s, fifo, &elements, count, timeout, &acquired, nullptr);
        expectKnown(st, "KavrelDll_AcquireFifo...ElementsI32");
        // Given back at once or later by a release of this thread.
        if (st == 0 && (arg & 4)) CALL(KavrelDll_ReleaseFifoElements(s, fifo, acquired));
        break;
      }
      case 3:
        CALL(KavrelDll_ReleaseFifoElements(s, (arg & 2) ? kToHost : kToTarget, count));
        break;
      case 4:
        CALL(KavrelDll_StartFifo(s, arg % 2));
        break;
      case 5:
        CALL(KavrelDll_StopFifo(s, arg % 2));
        break;
      case 6:
        CALL(KavrelDll_ConfigureFifo(s, arg % 2, size_t{16} << (arg % 8)));
        break;
      case 7:
        CALL(KavrelDll_Download(s));
        break;
      case 8:
        CALL(KavrelDll_Reset(s));
        break;
      case 9:
        CALL(KavrelDll_Abort(s));
        break;
      case 10:
        CALL(KavrelDll_Run(s, arg & 1));
        break;
      case 11: {
        KavrelIrqContext context = nullptr;
        if (KavrelDll_ReserveIrqContext(s, &context) == 0) {
          uint32_t asserted = 0;
          KavrelBool timedOut = 0;
          CALL(KavrelDll_WaitOnIrqs(s, context, 1, timeout, &asserted, &timedOut));
          CALL(KavrelDll_UnreserveIrqContext(s, context));
        }
        break;
      }
      case 12:
        CALL(KavrelDll_WriteBool(s, kFire, arg & 1));
        CALL(KavrelDll_AcknowledgeIrqs(s, 1));
        break;
      case 13:
        CALL(KavrelDll_WriteU32(s, kGain, arg));
        break;
      case 14:
        // Closing this thread's own session; the next call opens another.
        if (mine.exchange(0) == s) CALL(KavrelDll_Close(s, arg & 1));
        break;
      case 15: {
        // Closing the other thread's session while it may be in a call on it.
        const KavrelSession theirs = other.exchange(0);
        if (theirs != 0) CALL(KavrelDll_Close(theirs, 0));
        break;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Sessions sessions;
  const size_t half = size / 2;
  std::thread first(run, Program(data, half), std::ref(sessions), 0);
  std::thread second(run, Program(data + half, size - half), std::ref(sessions), 1);
  first.join();
  second.join();
  for (auto& s : sessions.of) {
    const KavrelSession left = s.exchange(0);
    if (left != 0) FUZZ_CHECK(KavrelDll_Close(left, 0) == 0);
  }
  FUZZ_CHECK(kavrelsim_openHandleCount() == 0);
  // The target is free for the next input: a session opens and closes.
  const KavrelSession again = openOne();
  FUZZ_CHECK(again != 0);
  FUZZ_CHECK(KavrelDll_Close(again, 0) == 0);
  return 0;
}
