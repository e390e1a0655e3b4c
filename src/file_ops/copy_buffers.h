#pragma once
// The 1 MiB buffers that copies and read-backs move data through, aligned to 4096 bytes for reads
// that bypass the page cache. Each thread keeps a few between the files of a transfer instead of
// faulting in fresh pages for every file.
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <vector>

namespace melvora::file_ops {

inline constexpr size_t kChunkSize = size_t{1} << 20;
inline constexpr size_t kBufferAlign = 4096;
// A copy's read-ahead cycles through the first kReadAheadSlots buffers of its thread's pool; the
// one after them is left for read-backs, which can run while a copy holds the others.
inline constexpr size_t kReadAheadSlots = 4;
inline constexpr size_t kReadBackSlot = kReadAheadSlots;

struct FreeDeleter {
  void operator()(std::byte* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<std::byte, FreeDeleter>;

// kChunkSize zeroed bytes at a kBufferAlign boundary.
Buffer aligned_buffer();

// The calling thread's buffers (kReadAheadSlots + 1), made on first use.
std::vector<Buffer>& buffer_pool();

// Frees the calling thread's copy buffers (kept between the files of one transfer).
void release_copy_buffers();

}  // namespace melvora::file_ops
