// The power-of-ten factors that text to number scales by.
//
// Each factor is the extended value nearest to 10^n, or to 10^-n, for
// n = 1..7 (a), 8..56 in steps of 8 (8b) and 64..320 in steps of 64 (64c). They
// are worked out here at compile time from the exact integers 10^n, never by
// multiplying rounded factors together:
//   10^n:   the exact integer, its top 64 bits rounded to nearest, ties to even;
//   10^-n:  66 bits of 2^(L+65) / 10^n by long division (L the bit length of
//           10^n), rounded to 64 bits; the remainder is never 0, as 10^n has the
//           factor 5, so no tie can occur.
#pragma once

#include <cstdint>

#include "rt/extended.h"

namespace rt::power_of_ten {

// A non-negative integer of up to 36 words of 32 bits. The largest number held is
// below 2 x 10^320 < 2^1065, the remainder in the long division for 10^-320:
// 34 words would do.
class exact_integer {
 public:
  static constexpr int capacity = 36;

  constexpr explicit exact_integer(std::uint32_t v) { w_[0] = v; }

  constexpr void multiply(std::uint32_t f) {
    std::uint64_t carry = 0;
    for (int i = 0; i < capacity && (i <= top_ || carry != 0); ++i) {
      const std::uint64_t v = std::uint64_t{w_[i]} * f + carry;
      w_[i] = static_cast<std::uint32_t>(v);
      carry = v >> 32;
      if (w_[i] != 0 && i > top_) top_ = i;
    }
  }
  constexpr void double_it() {
    std::uint32_t carry = 0;
    for (int i = 0; i <= top_ + 1 && i < capacity; ++i) {
      const std::uint32_t next = w_[i] >> 31;
      w_[i] = (w_[i] << 1) | carry;
      carry = next;
    }
    if (top_ + 1 < capacity && w_[top_ + 1] != 0) ++top_;
  }
  constexpr void set_bit(int i) {
    w_[i / 32] |= std::uint32_t{1} << (i % 32);
    if (i / 32 > top_) top_ = i / 32;
  }
  constexpr bool at_least(const exact_integer& o) const {
    for (int i = (top_ > o.top_ ? top_ : o.top_); i >= 0; --i)
      if (w_[i] != o.w_[i]) return w_[i] > o.w_[i];
    return true;
  }
  constexpr void subtract(const exact_integer& o) {  // o <= this
    std::uint64_t borrow = 0;
    for (int i = 0; i <= top_; ++i) {
      const std::uint64_t v = std::uint64_t{w_[i]} - o.w_[i] - borrow;
      w_[i] = static_cast<std::uint32_t>(v);
      borrow = (v >> 32) & 1;
    }
    while (top_ > 0 && w_[top_] == 0) --top_;
  }
  constexpr bool is_zero() const {
    for (int i = 0; i < capacity; ++i)
      if (w_[i] != 0) return false;
    return true;
  }
  constexpr int bit_length() const {
    for (int i = top_; i >= 0; --i)
      if (w_[i] != 0) {
        int n = 32;
        while ((w_[i] >> (n - 1)) == 0) --n;
        return 32 * i + n;
      }
    return 0;
  }
  constexpr bool bit(int i) const { return i >= 0 && ((w_[i / 32] >> (i % 32)) & 1) != 0; }

 private:
  std::uint32_t w_[capacity] = {};
  int top_ = 0;  // the highest word that may be non-zero
};

constexpr exact_integer exact_power(int n) {
  exact_integer p(1);
  for (; n >= 9; n -= 9) p.multiply(1'000'000'000);
  for (; n > 0; --n) p.multiply(10);
  return p;
}

// The extended value nearest to 10^n.
constexpr extended nearest_power(int n) {
  const exact_integer p = exact_power(n);
  const int length = p.bit_length();
  std::uint64_t top = 0;
  for (int i = 0; i < 64; ++i) top = (top << 1) | (p.bit(length - 1 - i) ? 1 : 0);
  const bool round_bit = p.bit(length - 65);
  bool rest = false;
  for (int i = 0; i < length - 65; ++i) rest = rest || p.bit(i);
  int exponent = length - 1;
  if (round_bit && (rest || (top & 1) != 0)) {
    if (++top == 0) {  // carried out of 64 bits
      top = std::uint64_t{1} << 63;
      ++exponent;
    }
  }
  return extended::from_bits(false, static_cast<std::uint16_t>(exponent + extended::exponent_bias),
                             top);
}

// The extended value nearest to 10^-n, n >= 1.
constexpr extended nearest_reciprocal(int n) {
  const exact_integer d = exact_power(n);
  const int length = d.bit_length();  // 2^(length-1) < 10^n < 2^length
  // Long division of 2^(length+65) by d, one bit at a time: the quotient lies
  // between 2^65 and 2^66. Its first bit is the first that 2^length, the least
  // power of two not below d, gives; the 65 after it follow by doubling.
  __extension__ typedef unsigned __int128 u128;
  exact_integer r(0);
  r.set_bit(length);
  u128 q = 0;
  for (int i = 0; i < 66; ++i) {
    q <<= 1;
    if (r.at_least(d)) {
      r.subtract(d);
      q |= 1;
    }
    r.double_it();
  }
  // 66 bits: keep 64, the next decides, the rest is never all zero.
  u128 top = q >> 2;
  if (((q >> 1) & 1) != 0) ++top;
  int exponent = -length;  // of the quotient's leading bit, 2^65 x 2^-(length+65)
  if ((top >> 64) != 0) {
    top >>= 1;
    ++exponent;
  }
  return extended::from_bits(false, static_cast<std::uint16_t>(exponent + extended::exponent_bias),
                             static_cast<std::uint64_t>(top));
}

// factor[0][i] = 10^i, factor[1][i] = 10^(8i), factor[2][i] = 10^(64i); index 0
// is unused (that factor is skipped). Only 10^(64c) with c <= 5 is ever needed.
struct factor_table {
  extended positive[3][8];
  extended negative[3][8];
};

constexpr factor_table make_factors() {
  factor_table t{};
  constexpr int steps[3] = {1, 8, 64};
  constexpr int counts[3] = {7, 7, 5};
  for (int g = 0; g < 3; ++g)
    for (int i = 1; i <= counts[g]; ++i) {
      t.positive[g][i] = nearest_power(steps[g] * i);
      t.negative[g][i] = nearest_reciprocal(steps[g] * i);
    }
  return t;
}

inline constexpr factor_table factors = make_factors();

}  // namespace rt::power_of_ten
