// kavrel-server-bench: remote targets against bare gRPC on the same transport.
//
// For a Unix socket and for loopback TCP it starts a kavrel-server and an echo
// server (this program again, in echo mode) that answers the same messages
// without a target behind them, then measures in interleaved rounds:
//   - a remote ReadU32 round trip against a unary echo of the same payload,
//   - a remote 4 MiB FIFO write and read against a streaming echo of 4 MiB,
//   - 8 threads on 8 sessions against one thread,
// and prints each median as a ratio. Run by bench/run; --smoke runs one short round.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_processes.h"
#include "kavrel/kavrel.h"
#include "wire.h"

namespace {
namespace wire = kavrel::wire::v1;
using namespace kavrel_server_bench;

// 4 << 20 is 4194304 bytes, which makes 524288 elements of eight bytes. The same count sets the
// FIFO depth, the size of block and the length of the echo streams, so both sides of a ratio move
// equal amounts.
constexpr size_t kFifoBytes = 4 << 20;
constexpr size_t kFifoElements = kFifoBytes / sizeof(uint64_t);

// The echo: Call returns its data, ReadFifo streams count * element_size bytes in
// the server's chunks, WriteFifo takes a stream and answers once.
class Echo final : public wire::Target::Service {
  grpc::Status Call(grpc::ServerContext*, const wire::Request* request,
                    wire::Reply* reply) override {
    // The requests measured here carry no data, so they get four zero bytes back, the size of one
    // uint32_t.
    reply->set_data(request->data().empty() ? std::string(4, '\0') : request->data());
    return grpc::Status::OK;
  }
  grpc::Status ReadFifo(grpc::ServerContext*, const wire::FifoCopy* request,
                        grpc::ServerWriter<wire::FifoCopyReply>* writer) override {
    std::vector<uint8_t> data(request->count() * request->element_size());
    wire::FifoCopyReply out;
    size_t sent = 0;
    // The comparison is strict so that a total that is an exact multiple of kChunkBytes ends with
    // a full chunk rather than an empty one. A total of zero still sends one empty message.
    while (data.size() - sent > kavrel_wire::kChunkBytes) {
      out.set_data(data.data() + sent, kavrel_wire::kChunkBytes);
      writer->Write(out);
      sent += kavrel_wire::kChunkBytes;
    }
    out.set_data(data.data() + sent, data.size() - sent);
    writer->Write(out);
    return grpc::Status::OK;
  }
  grpc::Status WriteFifo(grpc::ServerContext*, grpc::ServerReader<wire::FifoCopy>* reader,
                         wire::FifoCopyReply* reply) override {
    wire::FifoCopy chunk;
    // The whole stream is gathered in memory before the answer, so the echo also pays for storing
    // what it receives.
    std::vector<uint8_t> data;
    while (reader->Read(&chunk)) data.insert(data.end(), chunk.data().begin(), chunk.data().end());
    reply->set_remaining(data.size());
    return grpc::Status::OK;
  }
};

// The echo process: serves until SIGTERM, which ~Process in the parent sends, and returns the exit
// status.
int runEcho(const std::string& address, const std::string& readyFile) {
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  // SIGTERM has to be blocked before BuildAndStart, because threads inherit the mask of the thread
  // that creates them. With the signal open in some gRPC thread, its default action would end the
  // process before sigwait could take it.
  pthread_sigmask(SIG_BLOCK, &term, nullptr);
  Echo echo;
  grpc::ServerBuilder builder;
  int port = 0;
  builder.AddListeningPort(address, grpc::InsecureServerCredentials(), &port);
  builder.SetMaxReceiveMessageSize(kavrel_wire::kMaxMessageBytes);
  builder.RegisterService(&echo);
  auto server = builder.BuildAndStart();
  // No ready file is written in this case, so the parent's Process waits out its 20 seconds and is
  // left with an empty address.
  if (!server) return 1;
  std::string bound = address;
  if (address.rfind("unix:", 0) != 0)
    bound = address.substr(0, address.rfind(':') + 1) + std::to_string(port);
  // The parent reads the ready file as soon as it exists, so it must appear complete. The
  // temporary stream is flushed and closed at the end of this statement, and the rename then puts
  // the finished file in place.
  std::ofstream(readyFile + ".part") << bound << "\n";
  std::rename((readyFile + ".part").c_str(), readyFile.c_str());
  int received = 0;
  sigwait(&term, &received);
  server->Shutdown();
  return 0;
}

// One entry per round in each vector. echoUnary and readU32 hold seconds per call, the four read
// and write vectors seconds per 4 MiB, and the last four calls per second.
struct Results {
  std::vector<double> echoUnary, readU32, echoRead, fifoRead, echoWrite, fifoWrite, one, eight,
      echoOne, echoEight;
};

// Negative statuses are failures; zero and positive ones pass.
bool check(KavrelStatus s, const char* what) {
  if (s < 0)
    std::fprintf(stderr, "kavrel-server-bench: %s failed: %d\n", what, static_cast<int>(s));
  return s >= 0;
}

// One transport: the medians of rounds rounds of every measurement.
bool measure(const std::string& echoAddress, const std::string& resourcePrefix,
             const std::string& bitfile, int rounds, int calls, Results& r) {
  // The echo client: a channel like the remote client's, the same metadata.
  grpc::ChannelArguments args;
  args.SetMaxReceiveMessageSize(kavrel_wire::kMaxMessageBytes);
  auto stub = wire::Target::NewStub(
      grpc::CreateCustomChannel(echoAddress, grpc::InsecureChannelCredentials(), args));
  // Run for each call, since a ClientContext serves a single call and the deadline is a fixed
  // point in time, ten seconds from here.
  auto prepare = [](grpc::ClientContext& c) {
    c.AddMetadata(kavrel_wire::kProtocolKey, std::to_string(kavrel_wire::kProtocolVersion));
    c.AddMetadata(kavrel_wire::kClientKey, "0123456789abcdef0123456789abcdef");
    c.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
  };

  std::vector<KavrelSession> sessions(8);
  for (int i = 0; i < 8; ++i) {
    const std::string resource = resourcePrefix + "bench" + std::to_string(i);
    if (!check(KavrelDll_Open(bitfile.c_str(), nullptr, resource.c_str(), 0, &sessions[i]), "open"))
      return false;
  }
  // The first session carries the FIFO copies and the single-thread reads. Both FIFOs are asked to
  // hold a whole block, because the write below finishes before the read that empties them starts.
  const KavrelSession s = sessions[0];
  if (!check(KavrelDll_ConfigureFifo(s, 0, kFifoElements), "configure") ||
      !check(KavrelDll_ConfigureFifo(s, 1, kFifoElements), "configure"))
    return false;
  // The values do not matter and nothing compares them: the echo read at the end of a round
  // overwrites the sevens with zeros.
  std::vector<uint64_t> block(kFifoElements, 7);
  bool ok = true;
  // Eight echo clients of their own transport each, for what gRPC itself scales
  // to on this machine at this moment.
  std::vector<std::unique_ptr<wire::Target::Stub>> echoStubs;
  for (int t = 0; t < 8; ++t) {
    grpc::ChannelArguments own;
    // Channels to the same address with equal arguments would otherwise share one connection from
    // gRPC's global pool, and the eight threads would then measure that connection instead of
    // eight.
    own.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
    echoStubs.push_back(wire::Target::NewStub(
        grpc::CreateCustomChannel(echoAddress, grpc::InsecureChannelCredentials(), own)));
  }
  auto echoLoop = [&](wire::Target::Stub& echo, int n) {
    for (int i = 0; i < n; ++i) {
      grpc::ClientContext c;
      prepare(c);
      wire::Request q;
      q.set_op(wire::OP_READ_REGISTER);
      wire::Reply a;
      ok &= echo.Call(&c, q, &a).ok();
    }
  };
  auto readLoop = [&](KavrelSession session, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) ok &= KavrelDll_ReadU32(session, 0, &v) >= 0;
  };
  // Every measurement runs once per round, so a drift in the machine's load reaches both sides of
  // a ratio instead of one.
  for (int round = 0; round < rounds; ++round) {
    r.echoUnary.push_back(seconds([&] {
                            for (int i = 0; i < calls; ++i) {
                              grpc::ClientContext c;
                              prepare(c);
                              wire::Request q;
                              q.set_op(wire::OP_READ_REGISTER);
                              // The echo looks at none of these fields; they only give the request
                              // some content to encode and carry.
                              q.set_type(3);
                              q.add_arg(0);
                              q.add_arg(0);
                              q.add_arg(1);
                              wire::Reply a;
                              ok &= stub->Call(&c, q, &a).ok();
                            }
                          }) /
                          calls);
    r.readU32.push_back(seconds([&] { readLoop(s, calls); }) / calls);

    r.echoWrite.push_back(seconds([&] {
      grpc::ClientContext c;
      prepare(c);
      wire::FifoCopyReply a;
      auto writer = stub->WriteFifo(&c, &a);
      wire::FifoCopy chunk;
      // Each message is a full chunk, so kChunkBytes has to divide kFifoBytes; a remainder would
      // make the last set_data read past the end of block.
      for (size_t sent = 0; sent < kFifoBytes; sent += kavrel_wire::kChunkBytes) {
        chunk.set_data(reinterpret_cast<const char*>(block.data()) + sent,
                       kavrel_wire::kChunkBytes);
        writer->Write(chunk);
      }
      // WritesDone ends the server's read loop, and Finish waits for its reply, so the time covers
      // delivery of the whole stream and not just handing it to gRPC.
      writer->WritesDone();
      ok &= writer->Finish().ok();
    }));
    // The loopback moves what is written to the other FIFO, which the read then takes.
    r.fifoWrite.push_back(seconds([&] {
      ok &= KavrelDll_WriteFifoU64(s, 0, block.data(), kFifoElements, 10000, nullptr) >= 0;
    }));
    // This also empties the FIFO for the next round's write, so it must take as many elements as
    // were written.
    r.fifoRead.push_back(seconds([&] {
      ok &= KavrelDll_ReadFifoU64(s, 1, block.data(), kFifoElements, 10000, nullptr) >= 0;
    }));
    r.echoRead.push_back(seconds([&] {
      grpc::ClientContext c;
      prepare(c);
      wire::FifoCopy q;
      q.set_count(kFifoElements);
      q.set_element_size(8);
      auto reader = stub->ReadFifo(&c, q);
      wire::FifoCopyReply chunk;
      size_t got = 0;
      while (reader->Read(&chunk)) {
        // Copying into block puts the data in the caller's memory, as the FIFO read does. It fits
        // because the echo sends exactly count * element_size bytes, 524288 * 8 = 4194304.
        std::memcpy(reinterpret_cast<char*>(block.data()) + got, chunk.data().data(),
                    chunk.data().size());
        got += chunk.data().size();
      }
      // A stream can end with an OK status and still be short, hence the byte count as well.
      ok &= reader->Finish().ok() && got == kFifoBytes;
    }));

    r.echoOne.push_back(calls / seconds([&] { echoLoop(*echoStubs[0], calls); }));
    // Eight threads make calls calls each, so 2000 gives 16000 calls over the elapsed time.
    // Starting the threads is part of that time.
    r.echoEight.push_back(8.0 * calls / seconds([&] {
                            std::vector<std::thread> threads;
                            for (int t = 0; t < 8; ++t)
                              threads.emplace_back([&, t] { echoLoop(*echoStubs[t], calls); });
                            // Joining inside the timed part makes the slowest thread set the time,
                            // and a std::thread destroyed while joinable would terminate the
                            // program.
                            for (auto& t : threads) t.join();
                          }));
    r.one.push_back(calls / seconds([&] { readLoop(s, calls); }));
    r.eight.push_back(8.0 * calls / seconds([&] {
                        std::vector<std::thread> threads;
                        // t is captured by value, since the loop changes it while earlier threads
                        // are already running; each thread thus keeps its own session.
                        for (int t = 0; t < 8; ++t)
                          threads.emplace_back([&, t] { readLoop(sessions[t], calls); });
                        for (auto& t : threads) t.join();
                      }));
  }
  for (KavrelSession session : sessions) KavrelDll_Close(session, 0);
  if (!ok) std::fprintf(stderr, "kavrel-server-bench: a measured call failed\n");
  return ok;
}

void report(const char* transport, const Results& r, bool smoke) {
  // Time over time, so lower is better: 13 us against 10 us gives 1.3 and just meets the target.
  const double unary = median(r.readU32) / median(r.echoUnary);
  // Here the echo's time is on top, which makes this a ratio of throughputs where higher is
  // better: an echo of 2 ms and a FIFO write of 2.5 ms give 0.8.
  const double write = median(r.echoWrite) / median(r.fifoWrite);
  const double read = median(r.echoRead) / median(r.fifoRead);
  const double scale = median(r.eight) / median(r.one);
  const double us = 1e6;
  // The block in gigabytes, about 0.0042; divided by the seconds of a copy it gives GB/s, so 2 ms
  // is about 2.1.
  const double gbps = kFifoBytes / 1e9;
  // A missed target is only printed and leaves the exit status alone. A smoke run never prints
  // MISSED, as one short round proves nothing.
  std::printf(
      "%-14s remote ReadU32 / unary echo          %6.2f x  (target <= 1.3)%s  [%.1f / %.1f us]\n",
      transport, unary, smoke ? "" : (unary <= 1.3 ? "" : "  MISSED"), median(r.readU32) * us,
      median(r.echoUnary) * us);
  std::printf(
      "%-14s 4 MiB FIFO write / streaming echo    %6.2f x  (target >= 0.8)%s  [%.3f / %.3f GB/s]\n",
      transport, write, smoke ? "" : (write >= 0.8 ? "" : "  MISSED"), gbps / median(r.fifoWrite),
      gbps / median(r.echoWrite));
  std::printf(
      "%-14s 4 MiB FIFO read / streaming echo     %6.2f x  (target >= 0.8)%s  [%.3f / %.3f GB/s]\n",
      transport, read, smoke ? "" : (read >= 0.8 ? "" : "  MISSED"), gbps / median(r.fifoRead),
      gbps / median(r.echoRead));
  std::printf(
      "%-14s 8 threads on 8 sessions / 1 thread   %6.2f x  (target >= 5)%s  [%.0f / %.0f "
      "calls/s]\n",
      transport, scale, smoke ? "" : (scale >= 5 ? "" : "  MISSED"), median(r.eight),
      median(r.one));
  std::printf("%-14s   for scale: 8 echo threads / 1        %6.2f x  [%.0f / %.0f calls/s]\n",
              transport, median(r.echoEight) / median(r.echoOne), median(r.echoEight),
              median(r.echoOne));
}

}  // namespace

int main(int argc, char** argv) {
  // Must come first: the child started below as the echo runs this same main and must not start
  // servers of its own.
  if (argc == 4 && std::string(argv[1]) == "--echo") return runEcho(argv[2], argv[3]);
  const bool smoke = argc > 1 && std::string(argv[1]) == "--smoke";
  int rounds = smoke ? 1 : 9;
  int calls = smoke ? 20 : 2000;
  // --smoke counts only as the first argument, while these options may stand anywhere and override
  // its defaults. The bound skips a last option without a value, and text that is no number
  // becomes 0 and then 1.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
    if (std::string(argv[i]) == "--calls") calls = std::max(1, std::atoi(argv[i + 1]));
  }
  // These rows are gRPC's; kavrel-shared-memory-bench measures the local path.
  setenv("KAVREL_REMOTE_SHARED_MEMORY", "0", 1);
  // A writable array, because mkdtemp replaces the X's in place.
  char folderTemplate[] = "/tmp/kavrel-server-bench-XXXXXX";
  if (mkdtemp(folderTemplate) == nullptr) return 1;
  const std::string folder = folderTemplate;
  const std::string bitfileDir = std::filesystem::path(KAVREL_SERVER_BENCH_BITFILE).parent_path();
  const std::string bitfile = std::filesystem::path(KAVREL_SERVER_BENCH_BITFILE).filename();
  std::printf("kavrel-server-bench: %s, medians of %d rounds (ratios within one run)\n",
              smoke ? "smoke run, no figure is a measurement" : "measuring", rounds);
  int failures = 0;
  for (bool unixSocket : {true, false}) {
    const std::string tag = unixSocket ? "unix" : "tcp";
    const std::string listen =
        unixSocket ? "unix:" + folder + "/kavrel-" + tag + ".sock" : "127.0.0.1:0";
    const std::string echoListen = unixSocket ? "unix:" + folder + "/echo.sock" : "127.0.0.1:0";
    std::vector<std::string> serverArgs{
        KAVREL_SERVER_BENCH_SERVER, "--listen", listen, "--bitfile-dir", bitfileDir, "--ready-file",
        folder + "/ready-" + tag};
    // Measured as the echo is, without a token to compare on each call.
    if (!unixSocket) serverArgs.push_back("--no-token-on-loopback");
    // Both children live for one pass of the loop. Leaving it, also by continue, ends and reaps
    // the echo and then the server, so neither is running when the folder is removed.
    Process server(serverArgs, folder + "/ready-" + tag);
    // posix_spawn does not search PATH, so argv[0] has to be a usable path to this program.
    Process echo({argv[0], "--echo", echoListen, folder + "/echo-ready-" + tag},
                 folder + "/echo-ready-" + tag);
    if (server.address.empty() || echo.address.empty()) {
      std::fprintf(stderr, "kavrel-server-bench: a server did not start\n");
      ++failures;
      continue;
    }
    const std::string prefix = unixSocket ? "kavrel+unix://" + server.address.substr(5) + "/"
                                          : "kavrel://" + server.address + "/";
    Results r;
    if (!measure(echo.address, prefix, bitfile, rounds, calls, r)) {
      // The other transport is still measured; the failure shows in the exit status.
      ++failures;
      continue;
    }
    report(unixSocket ? "Unix socket" : "loopback TCP", r, smoke);
  }
  std::filesystem::remove_all(folder);
  return failures == 0 ? 0 : 1;
}
