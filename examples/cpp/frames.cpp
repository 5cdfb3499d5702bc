// kavrel-frames: a C++ host program against the simulated target.
//
// Two sessions share one target: the first is opened by the device enumerator,
// the second with the server's form of the same name ("server:frames0"), which
// the library opens through the server. A producer thread writes frames of 16
// bytes into the first session's FIFO through regions acquired in the ring; the
// main thread takes them back through the second session, also without copying;
// a third thread waits for the interrupt that the BlockDone control raises.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "example_files.h"
#include "kavrel/kavrel.h"
#include "kavrel_sim/kavrel_sim.h"

namespace {

// The two sides exchange this struct as raw memory through regions cast to Frame, so its size must
// match the element size passed to the acquire calls.
struct Frame {
  uint32_t sequence;
  float i;
  float q;
  uint32_t flags;
};
static_assert(sizeof(Frame) == 16, "the bitfile's element size");

constexpr uint32_t kMode = 8, kBlockDone = 12;
constexpr uint32_t kFramesIn = 0, kFramesOut = 1;
constexpr uint32_t kIrqBlock = 1u << 1;
constexpr uint32_t kForever = 0xFFFFFFFF;
constexpr uint32_t kTotal = 200000;

// The library's name of a code, else the simulated target's.
std::string statusName(KavrelStatus code) {
  const char* name = KavrelStatusName(code);
  if (name == nullptr) name = KavrelSimStatusName(code);
  return name != nullptr ? name : "a code of the driver";
}

// Every failure becomes an exception that names the call and its status.
KavrelStatus check(KavrelStatus status, const char* call) {
  // Only negative codes throw; warnings are returned for the caller to look at.
  if (status < 0)
    throw std::runtime_error(std::string(call) + " failed with " + std::to_string(status) + " (" +
                             statusName(status) + ")");
  return status;
}
// The stringized call puts its full source text, arguments included, into the error message.
#define CHECK(call) check((call), #call)

// A session that is closed when it goes out of scope.
class Session {
 public:
  Session(const char* bitfile, const char* resource) {
    // If this throws, the destructor does not run, since the object was never completed, and so no
    // close is attempted.
    const KavrelStatus s = CHECK(KavrelDll_Open(bitfile, nullptr, resource, 0, &handle_));
    if (s > 0) std::printf("  (open of %s warned %s)\n", resource, statusName(s).c_str());
  }
  // A copy would close the same handle a second time.
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() {
    // A failed close is printed and not thrown, because this may run while another exception
    // unwinds the stack.
    const KavrelStatus s = KavrelDll_Close(handle_, 0);
    if (s != 0) std::fprintf(stderr, "close failed with %d (%s)\n", s, statusName(s).c_str());
  }
  KavrelSession handle() const { return handle_; }

 private:
  KavrelSession handle_ = 0;
};

void run(const char* bitfile) {
  std::printf("Two sessions on target frames0\n");
  // Locals are destroyed in reverse order, so the consumer session closes before the producer
  // session.
  Session producer(bitfile, "frames0");
  Session consumer(bitfile, KAVREL_SIM_SERVER_PREFIX "frames0");
  std::printf("  enumerator session 0x%08x, server session 0x%08x\n", producer.handle(),
              consumer.handle());

  char signature[64] = {};
  const char* text = nullptr;
  uint32_t length = 0;
  CHECK(KavrelDll_GetBitfileSignature(consumer.handle(), &text, &length));
  // At most 63 bytes go into a zeroed array of 64, so the signature stays terminated for printf.
  std::memcpy(signature, text, std::min<size_t>(length, sizeof signature - 1));
  uint8_t mode = 0;
  CHECK(KavrelDll_WriteU8(producer.handle(), kMode, 2));
  CHECK(KavrelDll_ReadU8(consumer.handle(), kMode, &mode));
  std::printf("  signature %s; Mode written by one session, read by the other: %u\n", signature,
              mode);

  std::printf("\nStreaming %u frames through acquired regions\n", kTotal);
  // The writer fills producerError before it sets this flag, and the main thread reads the text
  // only after the join, so the string itself needs no lock.
  std::atomic<bool> producerFailed{false};
  std::string producerError;
  const auto start = std::chrono::steady_clock::now();
  std::thread writer([&] {
    // An exception that left the thread function would end the program, so it is caught here and
    // handed over as text.
    try {
      for (uint32_t next = 0; next < kTotal;) {
        void* region = nullptr;
        size_t acquired = 0;
        // The last request is cut to what remains: with full regions, 285 requests of 700 make
        // 199500 frames and the last asks for 500.
        const uint32_t want = std::min<uint32_t>(700, kTotal - next);
        CHECK(KavrelDll_AcquireFifoWriteElementsComposite(producer.handle(), kFramesIn, &region,
                                                          sizeof(Frame), want, kForever, &acquired,
                                                          nullptr));
        auto* frames = static_cast<Frame*>(region);
        // The loop runs over acquired, not want, and next moves with it, so numbering continues
        // without gaps if a region is smaller than requested. Frame 10 holds i 5.0, q -2.5 and
        // flags 3.
        for (size_t k = 0; k < acquired; ++k, ++next)
          frames[k] = Frame{next, next * 0.5f, next * -0.25f, next % 7};
        // Exactly the acquired elements are released, after they have been filled; the region must
        // not be touched from here on.
        CHECK(KavrelDll_ReleaseFifoElements(producer.handle(), kFramesIn, acquired));
      }
    } catch (const std::exception& e) {
      producerError = e.what();
      producerFailed = true;
    }
  });
  uint32_t expected = 0, wrong = 0, regions = 0;
  try {
    while (expected < kTotal && !producerFailed) {
      void* region = nullptr;
      size_t acquired = 0;
      const uint32_t want = std::min<uint32_t>(1000, kTotal - expected);
      // The wait is limited to 100, unlike the writer's, so that the loop comes back to test
      // producerFailed instead of waiting for frames that will not arrive.
      const KavrelStatus s = KavrelDll_AcquireFifoReadElementsComposite(
          consumer.handle(), kFramesOut, &region, sizeof(Frame), want, 100, &acquired, nullptr);
      // Tested before check, so a timeout does not become an exception. expected has not moved,
      // and the same request is made again.
      if (s == kStatusFifoTimeout) continue;  // the producer is behind; look again
      check(s, "KavrelDll_AcquireFifoReadElementsComposite");
      const auto* frames = static_cast<const Frame*>(region);
      // Both sides compute i by the same expression, so the floats can be compared exactly. A
      // frame adds at most 1 to wrong, but expected advances regardless, so one lost frame makes
      // those after it count as wrong too.
      for (size_t k = 0; k < acquired; ++k, ++expected)
        wrong += frames[k].sequence != expected || frames[k].i != expected * 0.5f;
      ++regions;
      CHECK(KavrelDll_ReleaseFifoElements(consumer.handle(), kFramesOut, acquired));
    }
  } catch (...) {
    // Destroying a thread object that is still joinable ends the program, so the writer is joined
    // before the exception goes on.
    writer.join();
    throw;
  }
  writer.join();
  if (producerFailed) throw std::runtime_error("producer: " + producerError);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // 200000 frames of 16 bytes are 3.2 MB, so a run of 10 ms would print 320 MB/s.
  std::printf("  %u frames in %u regions, %u wrong, %.1f ms, %.0f MB/s\n", expected, regions, wrong,
              seconds * 1e3, expected * sizeof(Frame) / seconds * 1e-6);
  if (wrong != 0) throw std::runtime_error("frames were lost or changed");

  std::printf("\nWaiting for the Block interrupt in another thread\n");
  KavrelIrqContext context = nullptr;
  CHECK(KavrelDll_ReserveIrqContext(consumer.handle(), &context));
  uint32_t asserted = 0;
  KavrelBool timedOut = 1;
  KavrelStatus waitStatus = 0;
  std::thread waiter([&] {
    // The status is only stored here and checked after the join, since an exception could not
    // cross from this thread to the main one.
    waitStatus =
        KavrelDll_WaitOnIrqs(consumer.handle(), context, kIrqBlock, 2000, &asserted, &timedOut);
  });
  // Gives the waiter time to enter its wait before the control is written.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  CHECK(KavrelDll_WriteBool(producer.handle(), kBlockDone, 1));
  waiter.join();
  check(waitStatus, "KavrelDll_WaitOnIrqs");
  std::printf("  asserted 0x%x, timed out %u\n", asserted, timedOut);
  CHECK(KavrelDll_AcknowledgeIrqs(consumer.handle(), asserted));
  CHECK(KavrelDll_UnreserveIrqContext(consumer.handle(), context));
  // The comparison is exact, so an additional asserted bit fails as well as a missing one. It
  // comes after the interrupt is acknowledged and the context returned.
  if (asserted != kIrqBlock) throw std::runtime_error("the interrupt did not come");
  std::printf("\nClosing both sessions\n");
}

}  // namespace

int main(int argc, char** argv) {
  static char shipped[4096];
  const char* bitfile =
      argc > 1 ? argv[1] : exampleFile("bitfiles/frames.json", shipped, sizeof shipped);
  if (bitfile == nullptr) {
    std::fprintf(stderr, "kavrel-frames: cannot find frames.json; pass a bitfile path\n");
    return 1;
  }
  // By the time the handler prints, unwinding has already destroyed the sessions in run, so their
  // closes come before the message.
  try {
    run(bitfile);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kavrel-frames: %s\n", e.what());
    return 1;
  }
  std::printf("Done.\n");
  return 0;
}
