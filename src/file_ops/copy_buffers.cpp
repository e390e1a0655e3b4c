/*
 * Keeps a thread-local pool of aligned buffers, filled on demand until released.
 */
#include "file_ops/copy_buffers.h"

#include <cstring>
#include <new>

namespace melvora::file_ops {

namespace {

thread_local std::vector<Buffer> t_pool;

}  // namespace

Buffer aligned_buffer() {
  // The size must be a multiple of the alignment: 1 MiB is 256 * 4096.
  auto* p = static_cast<std::byte*>(std::aligned_alloc(kBufferAlign, kChunkSize));
  if (!p) throw std::bad_alloc();
  std::memset(p, 0, kChunkSize);
  return Buffer(p);
}

std::vector<Buffer>& buffer_pool() {
  auto& pool = t_pool;
  while (pool.size() < kReadAheadSlots + 1) pool.push_back(aligned_buffer());
  return pool;
}

// The next buffer_pool call allocates afresh.
void release_copy_buffers() { t_pool.clear(); }

}  // namespace melvora::file_ops
