/*
 * Computes XXH3-64 digests, in one call or streamed through a state that Digest owns, and formats
 * them as hex.
 */
#include "file_ops/content_digest.h"

#include <xxhash.h>

#include <cstdio>
#include <new>

namespace melvora::file_ops {

uint64_t content_digest(std::string_view bytes) { return XXH3_64bits(bytes.data(), bytes.size()); }

std::string hex16(uint64_t digest) {
  // Sixteen digits and the terminating zero.
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(digest));
  return buf;
}

Digest::Digest() : state_(XXH3_createState()) {
  if (!state_) throw std::bad_alloc();
  // A new state must be reset before its first update.
  XXH3_64bits_reset(state_);
}

Digest::~Digest() { XXH3_freeState(state_); }

void Digest::update(const void* data, size_t n) { XXH3_64bits_update(state_, data, n); }

uint64_t Digest::value() const { return XXH3_64bits_digest(state_); }

}  // namespace melvora::file_ops
