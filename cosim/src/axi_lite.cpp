/*
 * Carries single AXI4-Lite reads and writes over the design's register port, one clock edge at a
 * time. bind() must succeed first, as the other methods read and write through the signals it
 * stores. startWrite() or startRead() raises the VALIDs; then, for each cycle, sample() looks at
 * the slave's signals before the rising edge and drive() lowers the VALIDs that were accepted
 * after it. sample() writes nothing to the design: it leaves its findings in the firing flags for
 * drive(), and the outcome in response_ and readData_.
 */
#include "axi_lite.h"

#include "config.h"
#include "signal_access.h"

namespace kavrel_cosim {
namespace {

AxiLiteMaster::Response responseOf(uint64_t resp) {
  switch (resp & 3) {
    case 2:
      return AxiLiteMaster::Response::SlaveError;
    case 3:
      return AxiLiteMaster::Response::DecodeError;
    default:  // OKAY, and EXOKAY, which AXI4-Lite does not have, as OKAY
      return AxiLiteMaster::Response::Okay;
  }
}

}  // namespace

// Goes through the whole table even after a failure, so that one call reports all the ports that
// are missing or of a wrong width. An absent optional port is no failure, but one that is present
// must have its width.
bool AxiLiteMaster::bind(Design& design, std::string* missing, std::string* wrong) {
  struct Port {
    Signal* signal;
    const char* name;
    uint32_t bits;  // 0: any width from 1 to 32
    bool optional;
  };
  const Port ports[] = {
      {&awaddr_, "awaddr", 0, false},   {&awvalid_, "awvalid", 1, false},
      {&awready_, "awready", 1, false}, {&awprot_, "awprot", 3, true},
      {&wdata_, "wdata", 32, false},    {&wstrb_, "wstrb", 4, false},
      {&wvalid_, "wvalid", 1, false},   {&wready_, "wready", 1, false},
      {&bresp_, "bresp", 2, false},     {&bvalid_, "bvalid", 1, false},
      {&bready_, "bready", 1, false},   {&araddr_, "araddr", 0, false},
      {&arvalid_, "arvalid", 1, false}, {&arready_, "arready", 1, false},
      {&arprot_, "arprot", 3, true},    {&rdata_, "rdata", 32, false},
      {&rresp_, "rresp", 2, false},     {&rvalid_, "rvalid", 1, false},
      {&rready_, "rready", 1, false},
  };
  bool ok = true;
  for (const Port& p : ports) {
    const std::string name = std::string("s_axil_") + p.name;
    *p.signal = design.port(name);
    if (!*p.signal) {
      if (!p.optional) {
        *missing += (missing->empty() ? "" : " ") + name;
        ok = false;
      }
      continue;
    }
    const uint32_t bits = p.signal->bits;
    // An address port of 12 bits passes; one of 40 gives "s_axil_awaddr has 40 bits, not 1 to 32".
    if (p.bits != 0 ? bits != p.bits : bits > 32) {
      *wrong += (wrong->empty() ? "" : ", ") + name + " has " + std::to_string(bits) +
                " bits, not " + (p.bits != 0 ? std::to_string(p.bits) : std::string("1 to 32"));
      ok = false;
    }
  }
  // reset() writes through the bound signals, so it runs only once each required one was found.
  bound_ = ok;
  if (ok) reset();
  return ok;
}

// Offers address and data in the same cycle; the slave may accept them in either order, which is
// why each has its own done flag. Call it only while busy() is false, since it overwrites the
// state of a running transaction.
void AxiLiteMaster::startWrite(uint32_t address, uint32_t data, uint32_t strobes) {
  writeBits(awaddr_, address);
  writeBits(wdata_, data);
  writeBits(wstrb_, strobes);
  writeBits(awvalid_, 1);
  writeBits(wvalid_, 1);
  phase_ = Phase::Write;
  addressDone_ = dataDone_ = false;
  response_ = Response::None;
}

void AxiLiteMaster::startRead(uint32_t address) {
  writeBits(araddr_, address);
  writeBits(arvalid_, 1);
  phase_ = Phase::Read;
  addressDone_ = false;
  response_ = Response::None;
}

namespace {

// remedy() recognises these two by address, not by text, so sample() must report these very
// arrays.
const char kReadWithAddress[] = "raised RVALID in the cycle of its read address handshake";
const char kWriteWithAddress[] = "raised BVALID in the cycle of its write address handshake";

}  // namespace

std::string AxiLiteMaster::remedy(const char* rule) {
  if (rule != kReadWithAddress && rule != kWriteWithAddress) return "";
  return std::string("; config.") + kResponseWithAddressMember +
         " accepts a response in the cycle of the address handshake";
}

// Writes *broken only when a rule is broken, so the caller sets it to nullptr beforehand. A
// response that comes too early leaves the transaction outstanding.
void AxiLiteMaster::sample(const char** broken) {
  const bool bvalid = flag(bvalid_);
  const bool rvalid = flag(rvalid_);
  // phase_ may turn Idle below; drive() still has to know whether the address handshake was a
  // read's or a write's.
  firing_ = phase_;
  addressFires_ = dataFires_ = false;
  switch (phase_) {
    case Phase::Idle:
      if (bvalid) *broken = "raised BVALID with no write outstanding";
      if (rvalid) *broken = "raised RVALID with no read outstanding";
      return;
    case Phase::Write:
      if (rvalid) *broken = "raised RVALID with no read outstanding";
      // A VALID stays high until its handshake is done, so READY alone decides whether it fires at
      // this edge.
      addressFires_ = !addressDone_ && readBits(awready_) != 0;
      dataFires_ = !dataDone_ && readBits(wready_) != 0;
      if (bvalid) {
        // BREADY is always high: the response completes at this edge.
        if (!addressDone_ || !dataDone_) {
          // With the address accepted earlier and WREADY high only now, both are through at this
          // very edge: BVALID then is in time only if responseWithAddress_ allows it.
          const bool withAddress = (addressDone_ || addressFires_) && (dataDone_ || dataFires_);
          if (!withAddress) {
            *broken = "raised BVALID before the write address and data were accepted";
            return;
          }
          if (!responseWithAddress_) {
            *broken = kWriteWithAddress;
            return;
          }
        }
        response_ = responseOf(readBits(bresp_));
        phase_ = Phase::Idle;
      }
      return;
    case Phase::Read:
      if (bvalid) *broken = "raised BVALID with no write outstanding";
      addressFires_ = !addressDone_ && readBits(arready_) != 0;
      if (rvalid) {
        if (!addressDone_) {
          if (!addressFires_) {
            *broken = "raised RVALID before the read address was accepted";
            return;
          }
          if (!responseWithAddress_) {
            *broken = kReadWithAddress;
            return;
          }
        }
        response_ = responseOf(readBits(rresp_));
        readData_ = static_cast<uint32_t>(readBits(rdata_));
        phase_ = Phase::Idle;
      }
      return;
  }
}

void AxiLiteMaster::drive() {
  // The handshakes that fired at the edge lower their VALIDs, also when the
  // response came at the same edge and the master is idle again.
  if (addressFires_) {
    addressDone_ = true;
    writeBits(firing_ == Phase::Read ? arvalid_ : awvalid_, 0);
  }
  if (dataFires_) {
    dataDone_ = true;
    writeBits(wvalid_, 0);
  }
  // Cleared so that another call without a new sample() lowers nothing.
  addressFires_ = dataFires_ = false;
}

void AxiLiteMaster::reset() {
  phase_ = firing_ = Phase::Idle;
  addressDone_ = dataDone_ = addressFires_ = dataFires_ = false;
  writeBits(awvalid_, 0);
  writeBits(wvalid_, 0);
  writeBits(arvalid_, 0);
  writeBits(bready_, 1);
  writeBits(rready_, 1);
  if (awprot_) writeBits(awprot_, 0);
  if (arprot_) writeBits(arprot_, 0);
}

}  // namespace kavrel_cosim
