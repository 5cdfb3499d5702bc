/*
 * Hashes both strings with SHA-256 and compares the fixed-size digests using CRYPTO_memcmp, whose
 * running time does not depend on where they differ.
 */
#include "same_secret.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

namespace kavrel_server {

bool sameSecret(const std::string& given, const std::string& expected) {
  unsigned char a[SHA256_DIGEST_LENGTH];
  unsigned char b[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(given.data()), given.size(), a);
  SHA256(reinterpret_cast<const unsigned char*>(expected.data()), expected.size(), b);
  return CRYPTO_memcmp(a, b, sizeof a) == 0;
}

}  // namespace kavrel_server
