// SHA-256 of bytes given in pieces, computed by the platform's own implementation:
// OpenSSL's on POSIX systems (sha256_openssl.cpp), the system's cryptography API
// on Windows (sha256_bcrypt.cpp). Both the plugin pin of the simulated target and
// the recordings' digests of large data use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kavrel_digest {

class Sha256 {
 public:
  // Throws std::bad_alloc when the platform cannot start a hash.
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(const void* bytes, size_t size);
  // The digest of everything given; the object is spent afterwards.
  void finish(uint8_t (&digest)[32]);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The digest in lowercase hexadecimal.
std::string hex(const uint8_t (&digest)[32]);
// The hexadecimal digest of size bytes at bytes.
std::string sha256Hex(const void* bytes, size_t size);

}  // namespace kavrel_digest
