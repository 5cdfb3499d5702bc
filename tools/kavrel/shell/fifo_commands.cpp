// Shell commands for FIFOs: configure, start, stop, commit, single transfers of
// typed values, and streams between a FIFO and a sample file.
#include <vector>

#include "failure.h"
#include "fifo_transfer.h"
#include "sample_file.h"
#include "shell/shell.h"
#include "shell/targets.h"
#include "values.h"

namespace kavrel_cli {

namespace {

constexpr char kStreamArgs[] = "[--force] FIFO COUNT FILE [bin|csv]";

// Looks the word up in the current session. s.model() is null when the bitfile could not be read
// as a model, so callers must check directionKnown and depth before they rely on either.
FifoTarget target(ShellContext& c, const std::string& word) {
  Session& s = c.requireSession();
  return resolveFifo(s.model(), s.handle(), word);
}

// Refuses a transfer against the FIFO's known direction, with what as the hint that ends the
// message. An unknown direction passes, so the transfer is still tried.
void requireDirection(const FifoTarget& f, bool targetToHost, const char* what) {
  if (f.directionKnown && f.targetToHost != targetToHost)
    throw InputError(f.endpoint.label + " is a " +
                     (f.targetToHost ? "target-to-host" : "host-to-target") + " FIFO; " + what);
}

// Runs one transfer; a timeout names the timeout that expired.
template <typename Transfer>
int32_t timedTransfer(uint32_t timeout, Transfer&& transfer) {
  try {
    return transfer();
  } catch (const ExportFailure& e) {
    if (e.code() != kStatusFifoTimeout) throw;
    throw ExportFailure(e.exportName(), e.code(), timeoutContext(e.code(), timeout), e.cause());
  }
}

void configure(ShellContext& c, const Words& w) {
  const FifoTarget f = target(c, w[1]);
  const size_t depth = static_cast<size_t>(parseUnsigned(w[2], SIZE_MAX, "a FIFO depth"));
  size_t actual = 0;
  c.call("KavrelDll_ConfigureFifo2",
         KavrelDll_ConfigureFifo2(f.endpoint.session, f.endpoint.number, depth, &actual));
  // stream() prefers this depth to the bitfile's when it sizes its transfers, so the depth the
  // target chose is kept, not the one asked for.
  c.configuredDepth[f.endpoint.number] = actual;
  c.out << f.endpoint.label << " depth " << actual << " (asked for " << depth << ")\n";
}

void fifoWrite(ShellContext& c, const Words& w) {
  const FifoTarget f = target(c, w[1]);
  requireDirection(f, false, "read it with fifo-read");
  const ElementLayout& layout = f.endpoint.layout;
  std::vector<uint8_t> data((w.size() - 2) * layout.size);
  for (size_t i = 2; i < w.size(); ++i)
    parseElement(layout, w[i], data.data() + (i - 2) * layout.size);
  size_t remaining = 0;
  const size_t count = w.size() - 2;
  c.lastStatus = timedTransfer(c.fifoTimeout, [&] {
    return writeFifoUnless(f.endpoint, data.data(), count, c.fifoTimeout, &remaining,
                           c.waitInterrupt());
  });
  c.out << "wrote " << count << " elements to " << f.endpoint.label << ", room for " << remaining
        << " more\n";
}

void fifoRead(ShellContext& c, const Words& w) {
  const FifoTarget f = target(c, w[1]);
  requireDirection(f, true, "write it with fifo-write");
  const size_t count = static_cast<size_t>(parseUnsigned(w[2], 1u << 24, "an element count"));
  const uint32_t timeout = w.size() > 3 ? parseTimeout(w[3]) : c.fifoTimeout;
  const ElementLayout& layout = f.endpoint.layout;
  std::vector<uint8_t> data(count * layout.size);
  size_t remaining = 0;
  c.lastStatus = timedTransfer(timeout, [&] {
    return readFifoUnless(f.endpoint, data.data(), count, timeout, &remaining, c.waitInterrupt());
  });
  c.out << f.endpoint.label << ":";
  for (size_t i = 0; i < count; ++i)
    c.out << ' ' << formatElement(layout, data.data() + i * layout.size, c.radix);
  c.out << "  (" << remaining << " more waiting)\n";
}

void stream(ShellContext& c, const Words& all) {
  // "--force" right after the command lets the stream replace an existing file.
  const bool force = all.size() > 1 && all[1] == "--force";
  Words w = all;
  if (force) w.erase(w.begin() + 1);
  if (w.size() < 4 || w.size() > 5) throw UsageError("usage: stream " + std::string(kStreamArgs));
  const FifoTarget f = target(c, w[1]);
  if (!f.directionKnown)
    throw InputError("the bitfile does not say which way FIFO " +
                     std::to_string(f.endpoint.number) + " goes; name it by its name");
  const uint64_t count = parseUnsigned(w[2], UINT64_MAX, "an element count");
  std::optional<SampleFormat> asked;
  if (w.size() > 4) {
    asked = sampleFormatFromName(w[4]);
    if (!asked) throw UsageError("the file format is bin or csv, not \"" + w[4] + "\"");
  }
  const SampleFormat format = sampleFormatFor(w[3], asked);
  // Transfers of half the depth let the target fill one half while the host
  // works on the other.
  std::optional<uint64_t> depth = f.depth;
  if (auto it = c.configuredDepth.find(f.endpoint.number); it != c.configuredDepth.end())
    depth = it->second;
  const size_t chunk = static_cast<size_t>(depth ? std::max<uint64_t>(1, *depth / 2) : 512);
  StreamResult result;
  if (f.targetToHost) {
    SampleWriter sink(w[3], format, f.endpoint.layout, force);
    try {
      result =
          streamFromFifo(f.endpoint, sink, count, chunk, c.fifoTimeout, nullptr, c.waitInterrupt());
    } catch (...) {
      const std::string kept = sink.abandon();
      if (!kept.empty())
        c.err << "the " << sink.elementsWritten() << " elements that arrived are in " << kept
              << '\n';
      throw;
    }
    c.out << "streamed " << f.endpoint.label << " into " << w[3] << ": ";
  } else {
    SampleReader source(w[3], format, f.endpoint.layout);
    result =
        streamIntoFifo(f.endpoint, source, count, chunk, c.fifoTimeout, nullptr, c.waitInterrupt());
    c.out << "streamed " << w[3] << " into " << f.endpoint.label << ": ";
  }
  c.out << describeRate(result, f.endpoint.layout.size) << '\n';
}

}  // namespace

// The two numbers in each entry are the fewest and the most arguments after the command name.
// configure, fifoWrite, fifoRead and the lambdas index w without checking its size, so they depend
// on these limits; raise a handler's checks along with its entry when an argument becomes
// optional.
void addFifoCommands(CommandTable& table) {
  table.add({"configure", "FIFO DEPTH", "set the FIFO's depth; shows the depth the target chose", 2,
             2, configure});
  table.add({"start", "FIFO", "start the FIFO", 1, 1, [](ShellContext& c, const Words& w) {
               const FifoTarget f = target(c, w[1]);
               c.call("KavrelDll_StartFifo",
                      KavrelDll_StartFifo(f.endpoint.session, f.endpoint.number));
               c.out << "started " << f.endpoint.label << '\n';
             }});
  table.add({"stop", "FIFO", "stop the FIFO", 1, 1, [](ShellContext& c, const Words& w) {
               const FifoTarget f = target(c, w[1]);
               c.call("KavrelDll_StopFifo",
                      KavrelDll_StopFifo(f.endpoint.session, f.endpoint.number));
               c.out << "stopped " << f.endpoint.label << '\n';
             }});
  table.add({"commit", "FIFO", "commit the FIFO's configuration", 1, 1,
             [](ShellContext& c, const Words& w) {
               const FifoTarget f = target(c, w[1]);
               c.call("KavrelDll_CommitFifoConfiguration",
                      KavrelDll_CommitFifoConfiguration(f.endpoint.session, f.endpoint.number));
               c.out << "committed " << f.endpoint.label << '\n';
             }});
  // SIZE_MAX leaves the number of values open; fifoWrite sizes its buffer from the words it gets.
  table.add({"fifo-write", "FIFO VALUE...", "write the values to a host-to-target FIFO", 2,
             SIZE_MAX, fifoWrite});
  table.add({"fifo-read", "FIFO COUNT [TIMEOUT]", "read COUNT elements from a target-to-host FIFO",
             2, 3, fifoRead});
  table.add({"stream", kStreamArgs,
             "move COUNT elements between the FIFO and FILE, in the FIFO's direction", 3, 5,
             stream});
}

}  // namespace kavrel_cli
