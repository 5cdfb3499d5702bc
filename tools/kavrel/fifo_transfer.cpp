/*
 * Moves elements between host buffers and a FIFO, through the composite exports or the typed ones
 * as the FIFO's layout demands. streamIntoFifo and streamFromFifo share one loop, streamInChunks,
 * which hands its buffer to a step. The step goes through transferAt, which adds the position to a
 * failure, and transferWithin, which can cut the wait into slices, down to writeFifo or readFifo.
 * Failures travel up as exceptions, so a returned StreamResult means that the full count has
 * moved.
 */
#include "fifo_transfer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <vector>

#include "failure.h"
#include "sliced_wait.h"

namespace kavrel_cli {

// Composite counts are 32 bits wide; a chunk never exceeds a FIFO's depth (at most
// 2^24 elements), so it always fits.
int32_t readFifo(const FifoEndpoint& fifo, uint8_t* data, size_t count, uint32_t timeout,
                 size_t* remaining) {
  if (fifo.layout.composite)
    return check("KavrelDll_ReadFifoComposite",
                 KavrelDll_ReadFifoComposite(fifo.session, fifo.number, data,
                                             static_cast<uint32_t>(fifo.layout.size),
                                             static_cast<uint32_t>(count), timeout, remaining));
  // The tag carries the runtime type into the lambda as a constant, so that E picks the matching
  // export and pointer type. data must have room for count elements of that type.
  return withElementType(fifo.layout.type, [&](auto tag) {
    using E = Element<decltype(tag)::value>;
    return check(E::readFifoName,
                 E::readFifo(fifo.session, fifo.number, reinterpret_cast<typename E::Type*>(data),
                             count, timeout, remaining));
  });
}

int32_t writeFifo(const FifoEndpoint& fifo, const uint8_t* data, size_t count, uint32_t timeout,
                  size_t* remaining) {
  if (fifo.layout.composite)
    return check("KavrelDll_WriteFifoComposite",
                 KavrelDll_WriteFifoComposite(fifo.session, fifo.number, data,
                                              static_cast<uint32_t>(fifo.layout.size),
                                              static_cast<uint32_t>(count), timeout, remaining));
  return withElementType(fifo.layout.type, [&](auto tag) {
    using E = Element<decltype(tag)::value>;
    return check(E::writeFifoName, E::writeFifo(fifo.session, fifo.number,
                                                reinterpret_cast<const typename E::Type*>(data),
                                                count, timeout, remaining));
  });
}

// Empty for a failure other than a timeout, and for the endless timeout, which has no number of
// milliseconds to name.
std::string timeoutContext(int32_t code, uint32_t timeout) {
  if (code != kStatusFifoTimeout) return "";
  if (timeout == kForeverTimeout) return "";
  return "with a timeout of " + std::to_string(timeout) + " ms";
}

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock does not jump when the system time is set, so a duration cannot come out
// negative.
double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string progressContext(uint64_t moved, uint64_t count, const FifoEndpoint& fifo) {
  return "after " + std::to_string(moved) + " of " + std::to_string(count) + " elements of " +
         fifo.label;
}

// Runs transfer(timeout) once, or, with a cancel flag, in slices until it
// succeeds, fails otherwise, runs out of time, or the flag is raised.
template <typename Transfer>
void transferWithin(uint32_t timeout, const std::atomic<bool>* cancel, Transfer&& transfer) {
  // Keeps the latest timeout failure, so that running out of time is reported as the export's own
  // error.
  std::exception_ptr timedOut;
  // The lambda answers whether to go on waiting: false after a success, true after a timeout. A
  // repeated slice passes the same buffer and count again, which is right only if a transfer that
  // timed out has moved nothing.
  const bool done = waitInSlices(timeout, cancel, [&](uint32_t slice) {
    try {
      transfer(slice);
      return false;
    } catch (const ExportFailure& e) {
      // Only a timeout is worth another slice; another code leaves the wait at once.
      if (e.code() != kStatusFifoTimeout) throw;
      timedOut = std::current_exception();
      return true;
    }
  });
  // Needs at least one slice to have timed out, because rethrowing an empty exception_ptr is
  // undefined.
  if (!done) std::rethrow_exception(timedOut);
}

}  // namespace

// The status returned is that of the attempt that succeeded, so it is zero or a warning; a
// timed-out slice throws before it can assign one.
int32_t readFifoUnless(const FifoEndpoint& fifo, uint8_t* data, size_t count, uint32_t timeout,
                       size_t* remaining, const std::atomic<bool>* cancel) {
  int32_t status = 0;
  transferWithin(timeout, cancel,
                 [&](uint32_t t) { status = readFifo(fifo, data, count, t, remaining); });
  return status;
}

int32_t writeFifoUnless(const FifoEndpoint& fifo, const uint8_t* data, size_t count,
                        uint32_t timeout, size_t* remaining, const std::atomic<bool>* cancel) {
  int32_t status = 0;
  transferWithin(timeout, cancel,
                 [&](uint32_t t) { status = writeFifo(fifo, data, count, t, remaining); });
  return status;
}

namespace {

// Runs one transfer; a failure names how far the stream got.
template <typename Transfer>
void transferAt(const FifoEndpoint& fifo, uint64_t moved, uint64_t count, uint32_t timeout,
                const std::atomic<bool>* cancel, Transfer&& transfer) {
  try {
    transferWithin(timeout, cancel, transfer);
  } catch (const ExportFailure& e) {
    const std::string waited = timeoutContext(e.code(), timeout);
    // Keeps the export, code and cause, and names the whole timeout rather than one slice: "after
    // 512 of 2000 elements of Output, with a timeout of 5000 ms per transfer". The failed chunk is
    // not counted in moved.
    throw ExportFailure(e.exportName(), e.code(),
                        progressContext(moved, count, fifo) +
                            (waited.empty() ? "" : ", " + waited + " per transfer"),
                        e.cause());
  }
}

// Moves count elements in chunks through one buffer: step(buffer, n, moved) moves
// the next n elements, progress hears how many have moved so far, and finish runs
// once at the end, inside the timed span.
template <typename Step, typename Finish>
StreamResult streamInChunks(const FifoEndpoint& fifo, uint64_t count, size_t chunk,
                            const ProgressCallback& progress, Step&& step, Finish&& finish) {
  // A chunk of 0 would move nothing per step, and the loop below would never end.
  chunk = std::max<size_t>(1, chunk);
  // No larger than the stream needs: 100 elements with a chunk of 512 get a buffer of 100. A count
  // of 0 still allocates one element.
  std::vector<uint8_t> buffer(std::min<uint64_t>(chunk, std::max<uint64_t>(count, 1)) *
                              fifo.layout.size);
  const Clock::time_point start = Clock::now();
  StreamResult result;
  while (result.moved < count) {
    // The last chunk is cut to what is left: a count of 1200 with a chunk of 512 moves 512, 512
    // and 176.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk, count - result.moved));
    step(buffer.data(), n, result.moved);
    result.moved += n;
    // Called only after the step has returned. When a step throws, result is lost with it, so a
    // caller that wants to know how far the stream got must remember this number.
    if (progress) progress(result.moved);
  }
  // Skipped when a step throws.
  finish();
  result.seconds = secondsSince(start);
  return result;
}

}  // namespace

StreamResult streamIntoFifo(const FifoEndpoint& fifo, SampleReader& source, uint64_t count,
                            size_t chunk, uint32_t timeout, const ProgressCallback& progress,
                            const std::atomic<bool>* cancel) {
  return streamInChunks(
      fifo, count, chunk, progress,
      [&](uint8_t* buffer, size_t n, uint64_t moved) {
        // The source is read before the FIFO is touched, so a chunk that comes up short is not
        // sent at all. With 700 elements in the file, a count of 1000 and a chunk of 512, the
        // first 512 are sent; the second step asks for 488, gets 188, and reports 700.
        const size_t got = source.read(buffer, n);
        if (got < n)
          throw InputError(source.path() + " holds only " + std::to_string(moved + got) +
                           " elements of " + fifo.layout.describe() + "; " + std::to_string(count) +
                           " were asked for");
        transferAt(fifo, moved, count, timeout, cancel,
                   [&](uint32_t t) { writeFifo(fifo, buffer, n, t, nullptr); });
      },
      [] {});
}

StreamResult streamFromFifo(const FifoEndpoint& fifo, SampleWriter& sink, uint64_t count,
                            size_t chunk, uint32_t timeout, const ProgressCallback& progress,
                            const std::atomic<bool>* cancel) {
  return streamInChunks(
      fifo, count, chunk, progress,
      [&](uint8_t* buffer, size_t n, uint64_t moved) {
        transferAt(fifo, moved, count, timeout, cancel,
                   [&](uint32_t t) { readFifo(fifo, buffer, n, t, nullptr); });
        // Outside transferAt, so a failure to write the file is not reported as one of the FIFO.
        // The sink receives a chunk only after its transfer has succeeded.
        sink.write(buffer, n);
      },
      [&] { sink.finish(); });
}

namespace {

// "12.3 M elements/s", "49.3 MB/s": a space before the unit only when it is a word.
std::string scaled(double value, const char* unit, bool word) {
  static const char* const prefixes[] = {"", "k", "M", "G", "T"};
  size_t p = 0;
  // Stops at the last prefix, so larger values stay in T. 12345678 is divided twice and prints as
  // "12.3 M elements/s".
  while (value >= 1000 && p + 1 < sizeof prefixes / sizeof prefixes[0]) {
    value /= 1000;
    ++p;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.3g %s%s%s", value, prefixes[p], word && p > 0 ? " " : "",
                unit);
  return text;
}

}  // namespace

std::string describeRate(const StreamResult& result, size_t elementSize) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", result.seconds);
  std::string text = std::to_string(result.moved) + " elements in " + seconds + " s";
  // Without a measurable duration the rate is left out, which avoids a division by zero. A million
  // elements of 4 bytes in half a second give "1000000 elements in 0.500 s (2 M elements/s, 8
  // MB/s)".
  if (result.seconds > 0) {
    const double rate = static_cast<double>(result.moved) / result.seconds;
    text += " (" + scaled(rate, "elements/s", true) + ", " +
            scaled(rate * static_cast<double>(elementSize), "B/s", false) + ")";
  }
  return text;
}

}  // namespace kavrel_cli
