#pragma once

// The radix problem's valid tests: t >= 0, every value v >= 1, and a joint
// bound under which no sum, difference or product of either solver leaves
// the 32-bit range, so that both compute the plain congruence.
//
// Why the bound suffices. With M = max v - 1, the reduced values a, b, c, d
// lie in 0..M and m in 0..M (so no base is 0 or below: nothing divides by 0).
// Every product is t times a value: at most tM.
//  radix2: bases o <= 2M + 12; X = a - bt lies in -tM..M, Y = dt in 0..tM;
//    X + o lies in -tM..3M + 12; r = (X + o) rem o in -(o-1)..o-1; then
//    r + Y + o <= 2o + tM <= (t + 4)M + 24.
//  radix1: each trial residue e lies in -max(M, tM)..max(M, tM); b - ta and
//    d - tc lie in -tM..M; a candidate |(b - ta) + e| is at most
//    (2t + 2)M, so every base o <= (2t + 2)M + 1; (x rem o) + o < 2o, and
//    tb + r + o <= tM + 2o <= (5t + 4)M + 2.
// All of these are at most (5t + 4)M + 24 in size, so (5t + 4)M + 24 <=
// 2^31 - 1 keeps every step inside 32 bits (tests/radix checks the bound
// against both searches over all small inputs).

#include <cstdint>

namespace radix {

// The joint bound on t >= 0 and the largest value v >= 1.
constexpr bool fits_without_wrap(std::int64_t t, std::int64_t largest_value) {
  if (t < 0 || largest_value < 1) return false;
  const std::int64_t m = largest_value - 1;
  // (5t + 4)M + 24 <= INT32_MAX, in 64 bits without overflow: M is at most
  // 2^31 and 5t + 4 at most about 2^34 here, so check by division.
  return m <= (std::int64_t{INT32_MAX} - 24) / (5 * t + 4);
}

// The largest value allowed beside t.
constexpr std::int64_t largest_value_for(std::int64_t t) {
  return (std::int64_t{INT32_MAX} - 24) / (5 * t + 4) + 1;
}

}  // namespace radix
