/*
 * Sha256 on OpenSSL's EVP calls: the constructor starts one context, which update feeds, finish
 * reads and the destructor frees.
 */
#include <openssl/evp.h>

#include <new>

#include "sha256.h"

namespace kavrel_digest {

struct Sha256::State {
  EVP_MD_CTX* context = nullptr;
};

Sha256::Sha256() : state_(new State) {
  state_->context = EVP_MD_CTX_new();
  if (state_->context == nullptr ||
      EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1) {
    // A throwing constructor skips the destructor; freeing null does nothing, so both failures can
    // end here.
    EVP_MD_CTX_free(state_->context);
    throw std::bad_alloc();
  }
}

Sha256::~Sha256() {
  EVP_MD_CTX_free(state_->context);
}

void Sha256::update(const void* bytes, size_t size) {
  if (EVP_DigestUpdate(state_->context, bytes, size) != 1) throw std::bad_alloc();
}

void Sha256::finish(uint8_t (&digest)[32]) {
  unsigned char full[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // The caller's array is written only when the size is exactly 32.
  if (EVP_DigestFinal_ex(state_->context, full, &size) != 1 || size != sizeof digest)
    throw std::bad_alloc();
  for (unsigned int i = 0; i < size; ++i) digest[i] = full[i];
}

}  // namespace kavrel_digest
