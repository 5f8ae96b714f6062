// The powers of ten of the number code.
//
// `exact` holds the integers 10^0 to 10^19, all that 64 bits hold: number text
// and text to number count, pad and cut their digits with them.
//
// `factors` holds what text to number scales by. A power 10^p is applied as up
// to three factors, 10^a, 10^(8b) and 10^(64c), where a, b and c are the three
// octal digits of |p| (a = |p| mod 8, b = (|p| div 8) mod 8, c = |p| div 64);
// each factor is the extended value nearest to that power of ten, or to its
// reciprocal when p is negative. They are worked out here at compile time from
// the exact integers 10^n, never by multiplying rounded factors together:
//   10^n:   the exact integer, its top 64 bits rounded to nearest, ties to even;
//   10^-n:  66 bits of 2^(L+65) / 10^n by long division (L the bit length of
//           10^n), rounded to 64 bits; the remainder is never 0, as 10^n has the
//           factor 5, so no tie can occur.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "rt/extended.h"
#include "rt/u128.h"

namespace rt::power_of_ten {

// 10^n for n = 0..19; 10^19 < 2^64 < 10^20.
inline constexpr std::array<std::uint64_t, 20> exact = [] {
  std::array<std::uint64_t, 20> t{};
  t[0] = 1;
  for (std::size_t n = 1; n < t.size(); ++n) t[n] = t[n - 1] * 10;
  return t;
}();

// The range that text to number limits p to before it scales. Both ends lie
// well beyond the double range: at -346 even the largest mantissa (below 10^18)
// gives a product below 10^-328, less than half the least double (2^-1075, about
// 2.5 x 10^-324), so 0; at 314 even the least (10^17, as the mantissa is padded
// to 18 digits) gives one beyond the largest double. So limiting p changes no
// result; it keeps |p| below 8^3, three octal digits, and the factors few.
inline constexpr int min_scale = -346;
inline constexpr int max_scale = 314;
// The largest c = |p| div 64 that scaling meets: 5.
inline constexpr int max_c = (-min_scale > max_scale ? -min_scale : max_scale) / 64;
static_assert(max_c < 8, "|p| has at most three octal digits");

// A non-negative integer of 32-bit words, enough of them for the largest number
// held: the remainder in the long division for 10^-(64 max_c), below twice that
// power of ten. 10 < 2^(10/3), so 10^n < 2^(10n/3), and the remainder has at most
// 10n/3 + 2 bits: 34 words for 10^320.
class exact_integer {
 public:
  static constexpr int capacity = (10 * 64 * max_c / 3 + 2 + 31) / 32;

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
  // 10^9, the largest power of ten in one word, as often as it goes in.
  for (; n >= 9; n -= 9) p.multiply(static_cast<std::uint32_t>(exact[9]));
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
  return extended::from_bits(false, static_cast<std::uint16_t>(exponent + extended::exponent_bias), top);
}

// The extended value nearest to 10^-n, n >= 1.
constexpr extended nearest_reciprocal(int n) {
  const exact_integer d = exact_power(n);
  const int length = d.bit_length();  // 2^(length-1) < 10^n < 2^length
  // Long division of 2^(length+65) by d, one bit at a time: the quotient lies
  // between 2^65 and 2^66. Its first bit is the first that 2^length, the least
  // power of two not below d, gives; the 65 after it follow by doubling.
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

// positive[0][a] = 10^a, positive[1][b] = 10^(8b), positive[2][c] = 10^(64c), and
// negative[g][i] the same for the reciprocals; index 0 is unused (that factor is
// skipped), and so are the indexes of [2] above max_c.
struct factor_table {
  extended positive[3][8];
  extended negative[3][8];
};

constexpr factor_table make_factors() {
  factor_table t{};
  constexpr int steps[3] = {1, 8, 64};
  constexpr int counts[3] = {7, 7, max_c};
  for (int g = 0; g < 3; ++g)
    for (int i = 1; i <= counts[g]; ++i) {
      t.positive[g][i] = nearest_power(steps[g] * i);
      t.negative[g][i] = nearest_reciprocal(steps[g] * i);
    }
  return t;
}

inline constexpr factor_table factors = make_factors();

}  // namespace rt::power_of_ten
