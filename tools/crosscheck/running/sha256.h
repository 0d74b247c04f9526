#pragma once

// SHA-256 (FIPS 180-4) of a byte string, for the index of an exported test
// set: small, self-contained, the same on every host.

#include <string>
#include <string_view>

namespace crosscheck {

// The digest as 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace crosscheck
