#pragma once
// The content digest of copies and read-backs: XXH3-64 with seed 0, shown to users as 16
// lower-case hex digits.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct XXH3_state_s;

namespace melvora::file_ops {

uint64_t content_digest(std::string_view bytes);
std::string hex16(uint64_t digest);  // 16 lower-case hex digits

// The same digest, fed piece by piece.
class Digest {
 public:
  Digest();
  ~Digest();
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;
  void update(const void* data, size_t n);
  uint64_t value() const;

 private:
  XXH3_state_s* state_;
};

}  // namespace melvora::file_ops
