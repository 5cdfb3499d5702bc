// Moving elements through a FIFO with the typed exports, and streaming many of
// them between a FIFO and a sample file.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "kavrel/kavrel.h"
#include "sample_file.h"
#include "sliced_wait.h"

namespace kavrel_cli {

struct FifoEndpoint {
  KavrelSession session = 0;
  uint32_t number = 0;  // the FIFO argument as the exports take it
  ElementLayout layout;
  std::string label;  // the FIFO's name, or its number
};

// One KavrelDll_ReadFifo<T> or WriteFifo<T> (Composite for composite layouts) of
// count elements. Returns the status when it is not an error; throws ExportFailure.
int32_t readFifo(const FifoEndpoint& fifo, uint8_t* data, size_t count, uint32_t timeout,
                 size_t* remaining);
int32_t writeFifo(const FifoEndpoint& fifo, const uint8_t* data, size_t count, uint32_t timeout,
                  size_t* remaining);

// The same, in slices of a wait that the cancel flag can end (see waitInSlices):
// WaitCancelled when it was raised while nothing had moved.
int32_t readFifoUnless(const FifoEndpoint& fifo, uint8_t* data, size_t count, uint32_t timeout,
                       size_t* remaining, const std::atomic<bool>* cancel);
int32_t writeFifoUnless(const FifoEndpoint& fifo, const uint8_t* data, size_t count,
                        uint32_t timeout, size_t* remaining, const std::atomic<bool>* cancel);

// The timeout argument that waits for ever.
inline constexpr uint32_t kForeverTimeout = 0xFFFFFFFFu;

// "with a timeout of 250 ms" when code is the FIFO timeout of a finite
// timeout, else "": the user sees which timeout it was and may raise it.
std::string timeoutContext(int32_t code, uint32_t timeout);

struct StreamResult {
  uint64_t moved = 0;
  double seconds = 0;
};

using ProgressCallback = std::function<void(uint64_t moved)>;

// Moves count elements in transfers of at most chunk elements each, calling
// progress after each one. A failed transfer throws ExportFailure telling how many
// elements had moved; a sample file with fewer than count elements throws InputError.
//
// With a cancel flag, each transfer waits in slices of at most 100 ms and gives up
// with WaitCancelled once the flag is raised, so that a stream whose partner
// failed never waits for ever. A transfer that times out moves nothing, so the
// slices lose and repeat no element.
StreamResult streamIntoFifo(const FifoEndpoint& fifo, SampleReader& source, uint64_t count,
                            size_t chunk, uint32_t timeout, const ProgressCallback& progress,
                            const std::atomic<bool>* cancel = nullptr);
StreamResult streamFromFifo(const FifoEndpoint& fifo, SampleWriter& sink, uint64_t count,
                            size_t chunk, uint32_t timeout, const ProgressCallback& progress,
                            const std::atomic<bool>* cancel = nullptr);

// "1000 elements in 0.012 s (83.3 k elements/s, 333 kB/s)".
std::string describeRate(const StreamResult& result, size_t elementSize);

}  // namespace kavrel_cli
