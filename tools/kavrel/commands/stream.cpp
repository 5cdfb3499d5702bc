// kavrel stream: N elements from a file into a FIFO, from a FIFO into a file, or
// both at once (through a loopback), with a progress bar on a terminal.

#include <atomic>
#include <exception>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "commands/commands.h"
#include "failure.h"
#include "fifo_transfer.h"
#include "platform/process.h"
#include "progress.h"
#include "session.h"
#include "shell/targets.h"
#include "values.h"

namespace kavrel_cli {

namespace {

struct StreamOptions {
  std::string bitfile;
  std::string resource;
  std::string signature;
  // Numbers are kept as text and parsed by the tool itself, which refuses a
  // negative count instead of wrapping it into a huge one.
  std::string attribute = "0";
  std::string write;  // FIFO=FILE
  std::string read;   // FIFO=FILE
  std::string count;
  std::string format;
  std::string timeout = "5000";
  std::string depth = "0";
  std::string progress = "auto";
  bool force = false;
  bool json = false;
};

struct Leg {
  FifoTarget fifo;
  std::string file;
  size_t chunk = 512;
  StreamResult result;
};

std::pair<std::string, std::string> splitLeg(const std::string& text, const char* option) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0 || eq + 1 == text.size())
    throw UsageError(std::string(option) + " takes FIFO=FILE, not \"" + text + "\"");
  return {text.substr(0, eq), text.substr(eq + 1)};
}

Leg prepareLeg(Session& session, uint64_t configureDepth, const std::string& text, bool read) {
  auto [fifoSpec, file] = splitLeg(text, read ? "--read" : "--write");
  Leg leg;
  leg.file = file;
  leg.fifo = resolveFifo(session.model(), session.handle(), fifoSpec);
  if (leg.fifo.directionKnown && leg.fifo.targetToHost != read)
    throw InputError(leg.fifo.endpoint.label + " is a " +
                     (leg.fifo.targetToHost ? "target-to-host FIFO: use --read"
                                            : "host-to-target FIFO: use --write"));
  std::optional<uint64_t> depth = leg.fifo.depth;
  if (configureDepth != 0) {
    size_t actual = 0;
    check("KavrelDll_ConfigureFifo2",
          KavrelDll_ConfigureFifo2(session.handle(), leg.fifo.endpoint.number,
                                   static_cast<size_t>(configureDepth), &actual));
    depth = actual;
  }
  // Half the depth per transfer, so that the target fills one half while the
  // host works on the other.
  if (depth) leg.chunk = static_cast<size_t>(std::max<uint64_t>(1, *depth / 2));
  return leg;
}

struct StreamSummary {
  uint64_t count;
  const Leg* in;
  const Leg* out;
  bool ok;
  std::string error;   // the failure's message
  std::string keptAt;  // where the elements that arrived are kept after a failure
};

std::string describeFailure(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an unknown failure";
  }
}

// The one JSON object that `stream --json` prints, on success and on failure.
void printJsonSummary(const StreamSummary& s) {
  auto leg = [](const Leg* l, const char* fileKey) {
    if (l == nullptr) return nlohmann::ordered_json(nullptr);
    nlohmann::ordered_json j;
    j["fifo"] = l->fifo.endpoint.label;
    j[fileKey] = l->file;
    j["elements"] = l->result.moved;
    j["seconds"] = l->result.seconds;
    j["elementBytes"] = l->fifo.endpoint.layout.size;
    return j;
  };
  nlohmann::ordered_json j;
  j["ok"] = s.ok;
  j["count"] = s.count;
  j["write"] = leg(s.in, "from");
  j["read"] = leg(s.out, "to");
  j["error"] = s.ok ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(s.error);
  j["keptAt"] =
      s.keptAt.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(s.keptAt);
  std::cout << j.dump() << std::endl;
}

bool progressWanted(const std::string& mode) {
  if (mode == "always") return true;
  if (mode == "never") return false;
  return platform::standardOutputIsTerminal();
}

int run(const StreamOptions& o) {
  if (o.write.empty() && o.read.empty())
    throw UsageError("give --write FIFO=FILE, --read FIFO=FILE, or both");
  std::optional<SampleFormat> asked;
  if (!o.format.empty()) asked = sampleFormatFromName(o.format);
  const uint32_t timeout = parseTimeout(o.timeout);
  const uint64_t count = parseUnsigned(o.count, UINT64_MAX, "the count");
  const uint64_t depth = parseUnsigned(o.depth, SIZE_MAX, "the depth");
  const auto attribute =
      static_cast<uint32_t>(parseUnsigned(o.attribute, 0xFFFFFFFFu, "the attribute"));

  Session session(o.bitfile, o.resource, o.signature.empty() ? nullptr : o.signature.c_str(),
                  attribute);
  if (session.openStatus() > 0)
    std::cerr << warningText("KavrelDll_Open", session.openStatus()) << '\n';
  std::optional<Leg> in, out;
  if (!o.write.empty()) in = prepareLeg(session, depth, o.write, false);
  if (!o.read.empty()) out = prepareLeg(session, depth, o.read, true);

  // Files are opened before any element moves, so that a bad path fails at once.
  std::unique_ptr<SampleReader> source;
  std::unique_ptr<SampleWriter> sink;
  if (in)
    source = std::make_unique<SampleReader>(in->file, sampleFormatFor(in->file, asked),
                                            in->fifo.endpoint.layout);
  if (out)
    sink = std::make_unique<SampleWriter>(out->file, sampleFormatFor(out->file, asked),
                                          out->fifo.endpoint.layout, o.force);

  Leg& shown = out ? *out : *in;
  ProgressBar bar(std::cout, shown.fifo.endpoint.label, count,
                  !o.json && progressWanted(o.progress));
  uint64_t shownMoved = 0;
  auto progress = [&](uint64_t moved) {
    shownMoved = moved;
    bar.update(moved);
  };

  // The reading side starts first: a loopback passes elements on only to a
  // started FIFO, and the writer would otherwise fill its FIFO and wait.
  if (out)
    check("KavrelDll_StartFifo", KavrelDll_StartFifo(session.handle(), out->fifo.endpoint.number));

  // Each side raises the other's cancel flag when it fails, so that neither waits
  // for elements or room that will not come (with timeout "forever", for ever).
  std::atomic<bool> cancelReader{false}, cancelWriter{false};
  std::exception_ptr writerFailure;
  std::thread writer;
  if (in) {
    auto writeAll = [&] {
      try {
        // Each leg keeps how far it got, for the summary of a failed stream.
        auto writerProgress = [&](uint64_t moved) {
          in->result.moved = moved;
          if (!out) progress(moved);
        };
        in->result = streamIntoFifo(in->fifo.endpoint, *source, count, in->chunk, timeout,
                                    writerProgress, out ? &cancelWriter : nullptr);
      } catch (const WaitCancelled&) {
        // The reader failed; its failure is the one to report.
      } catch (...) {
        writerFailure = std::current_exception();
        cancelReader = true;
      }
    };
    if (out)
      writer = std::thread(writeAll);
    else
      writeAll();
  }
  std::exception_ptr readerFailure;
  if (out) {
    try {
      auto readerProgress = [&](uint64_t moved) {
        out->result.moved = moved;
        progress(moved);
      };
      out->result = streamFromFifo(out->fifo.endpoint, *sink, count, out->chunk, timeout,
                                   readerProgress, in ? &cancelReader : nullptr);
    } catch (const WaitCancelled&) {
      // The writer failed; its failure is the one to report.
    } catch (...) {
      readerFailure = std::current_exception();
      cancelWriter = true;
    }
  }
  if (writer.joinable()) writer.join();
  bar.finish(shownMoved);
  // Both may have failed on their own; the writer's failure is then the likelier
  // cause of the reader's.
  std::exception_ptr failure = writerFailure ? writerFailure : readerFailure;
  if (failure) {
    StreamSummary summary{count, in ? &*in : nullptr, out ? &*out : nullptr, false, "", ""};
    if (sink) summary.keptAt = sink->abandon();
    summary.error = describeFailure(failure);
    if (!summary.keptAt.empty())
      std::cerr << "kavrel: the " << sink->elementsWritten() << " elements that arrived are in "
                << summary.keptAt << '\n';
    if (o.json) printJsonSummary(summary);
    std::rethrow_exception(failure);
  }

  if (!o.json) {
    if (in)
      std::cout << "wrote " << in->file << " into " << in->fifo.endpoint.label << ": "
                << describeRate(in->result, in->fifo.endpoint.layout.size) << '\n';
    if (out)
      std::cout << "read " << out->fifo.endpoint.label << " into " << out->file << ": "
                << describeRate(out->result, out->fifo.endpoint.layout.size) << '\n';
  }
  const int32_t closed = session.close(0);
  if (closed > 0) std::cerr << warningText("KavrelDll_Close", closed) << '\n';
  if (o.json) printJsonSummary({count, in ? &*in : nullptr, out ? &*out : nullptr, true, "", ""});
  return 0;
}

}  // namespace

Subcommand addStreamCommand(CLI::App& app) {
  CLI::App* sub = app.add_subcommand("stream", "Move N elements between FIFOs and files");
  auto o = std::make_shared<StreamOptions>();
  sub->add_option("-b,--bitfile", o->bitfile, "The bitfile to open")->required();
  sub->add_option("-r,--resource", o->resource, "The target's resource name")->required();
  sub->add_option("--signature", o->signature, "The signature the bitfile must have");
  sub->add_option("--attribute", o->attribute, "The attribute bits of the open");
  sub->add_option("-n,--count", o->count, "How many elements to move")->required();
  sub->add_option("--write", o->write,
                  "FIFO=FILE: write the file's elements to a host-to-target FIFO");
  sub->add_option("--read", o->read, "FIFO=FILE: read a target-to-host FIFO into the file");
  sub->add_option("--format", o->format, "bin or csv (default: csv for *.csv, else bin)")
      ->check(CLI::IsMember({"bin", "csv"}));
  sub->add_option("--timeout", o->timeout, "Milliseconds per transfer, or forever");
  sub->add_option("--depth", o->depth, "Configure the FIFOs to this depth first");
  sub->add_option("--progress", o->progress, "auto (on a terminal), always or never")
      ->check(CLI::IsMember({"auto", "always", "never"}));
  sub->add_flag("-f,--force", o->force, "Replace the --read file when it exists");
  sub->add_flag("--json", o->json, "Print one JSON summary object instead of the lines");
  return {sub, [o] { return run(*o); }};
}

}  // namespace kavrel_cli
