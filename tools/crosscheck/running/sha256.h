#pragma once

// SHA-256 (FIPS 180-4) of a byte string, for the index of an exported test
// set: small, self-contained, the same on every host.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace crosscheck {

// The same digest over bytes handed in pieces, so that a big file is hashed
// without being held in memory.
class Sha256 {
 public:
  void add(std::string_view bytes);
  std::string hex();  // once, after the last add

 private:
  std::array<std::uint32_t, 8> state_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::array<unsigned char, 64> pending_{};
  std::size_t pending_size_ = 0;
  std::uint64_t total_ = 0;
};

// The digest as 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace crosscheck
