/*
 * One-shot hashing over Sha256, and the spelling of a digest as text.
 */
#include "sha256.h"

namespace kavrel_digest {

std::string hex(const uint8_t (&digest)[32]) {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (uint8_t byte : digest) {
    // The high half comes first, so 0x3f gives "3f".
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  return text;
}

std::string sha256Hex(const void* bytes, size_t size) {
  Sha256 hash;
  hash.update(bytes, size);
  uint8_t digest[32];
  hash.finish(digest);
  return hex(digest);
}

}  // namespace kavrel_digest
