// One host access of a register as the 32-bit words it takes on the AXI4-Lite
// port, and its outcome.
//
// An element of 4 bytes or less takes one word, in the byte lanes its address
// selects; an 8-byte element takes two words, low word first; array element i
// takes the words after element i-1, each element starting a new word.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace kavrel_cosim {

// A register of the bitfile, as the bus sees it.
struct RegisterLayout {
  std::string name;
  uint32_t offset = 0;
  uint32_t length = 0;        // elements
  uint32_t elementBytes = 0;  // 1, 2, 4 or 8
  uint32_t wordsPerElement() const { return (elementBytes + 3) / 4; }
};

class RegisterAccess {
 public:
  // value holds the register's whole size in bytes: what to write, or where a
  // read puts what the design answers.
  RegisterAccess(bool write, const RegisterLayout& r, uint8_t* value)
      : write_(write), r_(r), value_(value), words_(size_t{r.length} * r.wordsPerElement()) {}

  bool write() const { return write_; }
  size_t words() const { return words_; }

  // The word's bus address (word aligned), its data for a write and its strobes.
  uint32_t address(size_t word) const { return byteAddress(word) & ~3u; }
  uint32_t strobes(size_t word) const {
    const Part p = part(word);
    return ((1u << p.bytes) - 1) << p.lane;
  }
  uint32_t writeData(size_t word) const {
    const Part p = part(word);
    uint32_t data = 0;
    std::memcpy(&data, value_ + p.at, p.bytes);
    return data << (8 * p.lane);
  }
  // Puts the word the design answered into the value.
  void readData(size_t word, uint32_t data) {
    const Part p = part(word);
    data >>= 8 * p.lane;
    std::memcpy(value_ + p.at, &data, p.bytes);
  }
  // For messages: "AXI4-Lite read of 0x8 (Silent)".
  std::string what(size_t word) const;

  // -- progress, kept by the thread that clocks the design ---------------------
  size_t word = 0;         // the word on the bus
  uint64_t wordStart = 0;  // the cycle it was offered
  bool done = false;       // the outcome is known
  int32_t code = 0;        // 0, or the code the host's call fails with
  std::string why;         // the sentence of that code
  bool finished = false;   // the owner may look at the outcome (under AccessQueue's lock)

 private:
  struct Part {
    size_t at;       // the first byte of the value that the word carries
    uint32_t bytes;  // how many
    uint32_t lane;   // the byte lane of the first
  };
  uint32_t byteAddress(size_t word) const { return r_.offset + static_cast<uint32_t>(4 * word); }
  Part part(size_t word) const {
    const uint32_t perElement = r_.wordsPerElement();
    const size_t element = word / perElement, inElement = word % perElement;
    const uint32_t bytes = r_.elementBytes < 4
                               ? r_.elementBytes
                               : std::min<uint32_t>(4, r_.elementBytes - 4 * inElement);
    // A narrow element lies in the byte lanes its address selects.
    const uint32_t lane = r_.elementBytes < 4 ? byteAddress(word) & 3 : 0;
    return Part{element * r_.elementBytes + 4 * inElement, bytes, lane};
  }

  const bool write_;
  const RegisterLayout& r_;
  uint8_t* const value_;
  const size_t words_;
};

}  // namespace kavrel_cosim
