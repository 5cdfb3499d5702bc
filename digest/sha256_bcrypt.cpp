/*
 * Sha256 on the Windows CNG calls: the constructor opens an algorithm provider and a hash on it,
 * update feeds that hash, finish reads it out and the destructor releases both.
 */
#include <windows.h>

// After windows.h, which it builds on.
#include <bcrypt.h>

#include <new>

#include "sha256.h"

namespace kavrel_digest {

struct Sha256::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
};

Sha256::Sha256() : state_(new State) {
  if (BCryptOpenAlgorithmProvider(&state_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0)
    throw std::bad_alloc();
  if (BCryptCreateHash(state_->algorithm, &state_->hash, nullptr, 0, nullptr, 0, 0) != 0) {
    // A throwing constructor skips the destructor, so the provider is closed here.
    BCryptCloseAlgorithmProvider(state_->algorithm, 0);
    throw std::bad_alloc();
  }
}

Sha256::~Sha256() {
  // The hash goes before the provider it was created from.
  BCryptDestroyHash(state_->hash);
  BCryptCloseAlgorithmProvider(state_->algorithm, 0);
}

void Sha256::update(const void* bytes, size_t size) {
  // BCryptHashData takes at most a ULONG of bytes at once.
  const auto* at = static_cast<const unsigned char*>(bytes);
  while (size > 0) {
    // A size of 0x50000000 goes in as 0x40000000, then 0x10000000.
    const ULONG piece = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
    if (BCryptHashData(state_->hash, const_cast<unsigned char*>(at), piece, 0) != 0)
      throw std::bad_alloc();
    at += piece;
    size -= piece;
  }
}

void Sha256::finish(uint8_t (&digest)[32]) {
  if (BCryptFinishHash(state_->hash, digest, sizeof digest, 0) != 0) throw std::bad_alloc();
}

}  // namespace kavrel_digest
