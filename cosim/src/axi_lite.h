// The adapter's AXI4-Lite master on the design's register port (s_axil_*): one
// word transaction at a time, advanced by the clock, with the rules a slave must
// keep checked as it goes.
#pragma once

#include <cstdint>
#include <string>

#include "kavrel_cosim/design.h"

namespace kavrel_cosim {

class AxiLiteMaster {
 public:
  enum class Response { None, Okay, SlaveError, DecodeError };

  // Binds the ports; missing ones are added to *missing (space separated) and wrong
  // widths to *wrong.
  bool bind(Design& design, std::string* missing, std::string* wrong);
  bool bound() const { return bound_; }
  // Whether a response may come in the cycle of the address handshake, before
  // the address was accepted at an earlier edge. The adapter's RREADY and BREADY
  // are always high, so it can take such a response; a stricter master may not.
  void allowResponseWithAddress(bool allow) { responseWithAddress_ = allow; }
  uint32_t addressBits() const { return awaddr_.bits; }

  // Starts a transaction; the next cycles carry it.
  void startWrite(uint32_t address, uint32_t data, uint32_t strobes);
  void startRead(uint32_t address);
  bool busy() const { return phase_ != Phase::Idle; }
  // The transaction's response once it came (then the master is idle again).
  Response response() const { return response_; }
  uint32_t readData() const { return readData_; }

  // Before the rising edge: the handshakes at it, and the rule broken, if any.
  void sample(const char** broken);
  // What the bitfile can do about a rule that sample() gave, for the end of the
  // sentence: "; config.<member> accepts ...", or "".
  static std::string remedy(const char* rule);
  // The same while no transaction is outstanding (on the path of every cycle):
  // the rule a response out of nowhere breaks, or nullptr.
  const char* sampleIdle() const {
    if (*static_cast<const uint8_t*>(rvalid_.data) != 0)
      return "raised RVALID with no read outstanding";
    if (*static_cast<const uint8_t*>(bvalid_.data) != 0)
      return "raised BVALID with no write outstanding";
    return nullptr;
  }
  // The two VALIDs of an idle port's responses, for the loop that clocks many
  // cycles between transactions: responds() says whether either is up.
  struct IdleWatch {
    const uint8_t* rvalid = nullptr;
    const uint8_t* bvalid = nullptr;
    bool responds() const { return rvalid != nullptr && (*rvalid | *bvalid) != 0; }
  };
  IdleWatch idleWatch() const {
    return {static_cast<const uint8_t*>(rvalid_.data), static_cast<const uint8_t*>(bvalid_.data)};
  }
  // After the rising edge, while a transaction was outstanding before it.
  void drive();
  // The design's reset: no transaction, every VALID low.
  void reset();

 private:
  enum class Phase { Idle, Write, Read };
  Signal awaddr_, awvalid_, awready_, awprot_, wdata_, wstrb_, wvalid_, wready_, bresp_, bvalid_,
      bready_, araddr_, arvalid_, arready_, arprot_, rdata_, rresp_, rvalid_, rready_;
  bool bound_ = false;
  bool responseWithAddress_ = false;
  Phase phase_ = Phase::Idle;
  Phase firing_ = Phase::Idle;  // the phase whose handshakes fire at the coming edge
  bool addressDone_ = false;    // AW (write) or AR (read) handshake done
  bool dataDone_ = false;       // W handshake done
  bool addressFires_ = false, dataFires_ = false;
  Response response_ = Response::None;
  uint32_t readData_ = 0;
};

}  // namespace kavrel_cosim
