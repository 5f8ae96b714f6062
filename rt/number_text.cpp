// Number text of a single.
//
// A single is M x 2^E with M below 2^24 and E from -149 to 104; its exact decimal
// value has up to 112 significant digits. The roundings need only its first 17
// digits, truncated: the 16-digit rounding looks at the 17th digit alone, and the
// 7-digit rounding works on the 16-digit result. Those 17 digits are
//
//   D = floor(M x 2^E x 10^k)   with k = 16 - floor(log10 |x|),
//
// computed exactly with integer operations, never with a floating-point product:
//   k >= 0:  D = floor(M x 5^k x 2^(E + k)), an exact product of M with 5^k (at
//            most 2^24 x 5^61 < 2^167, three 64-bit words), shifted;
//   k < 0:   D = floor(M x 2^(E - j) / 5^j) with j = -k <= 22, a 128-bit dividend
//            and a quotient from a 128-bit reciprocal, corrected by its remainder.
#include "rt/number_text.h"

#include <bit>

#include "rt/power_of_ten.h"
#include "rt/u128.h"

namespace rt {
namespace {

// 5^k for k = 0..61 as three 64-bit words, lowest first. 5^61 < 2^143. The
// largest k is that of the least single, 2^-149, about 1.4 x 10^-45: its
// estimate below is -45, so k = 16 + 45.
struct wide {
  std::uint64_t w[3];
};
constexpr int max_k = 61;
constexpr auto powers_of_five = [] {
  struct table {
    wide p[max_k + 1];
  } t{};
  t.p[0] = {{1, 0, 0}};
  for (int k = 1; k <= max_k; ++k) {
    u128 carry = 0;
    for (int i = 0; i < 3; ++i) {
      const u128 v = u128{t.p[k - 1].w[i]} * 5 + carry;
      t.p[k].w[i] = static_cast<std::uint64_t>(v);
      carry = v >> 64;
    }
  }
  return t;
}();

// 5^j and floor(2^128 / 5^j) for j = 1..22 (5^22 < 2^52). As 5^j does not divide
// 2^128, floor((2^128 - 1) / 5^j) is the same number. The largest j is that of
// the largest single, about 3.4 x 10^38: its estimate below is 38, so j = 38 - 16.
constexpr int max_j = 22;
constexpr auto reciprocals_of_five = [] {
  struct table {
    std::uint64_t five[max_j + 1];
    u128 inverse[max_j + 1];
  } t{};
  std::uint64_t p = 1;
  for (int j = 1; j <= max_j; ++j) {
    p *= 5;
    t.five[j] = p;
    t.inverse[j] = ~u128{0} / p;
  }
  return t;
}();

constexpr std::uint64_t ten_to_16 = power_of_ten::exact[16];
constexpr std::uint64_t ten_to_17 = power_of_ten::exact[17];

// The high 128 bits of a 128 x 128-bit product.
u128 multiply_high(u128 a, u128 b) {
  const u128 a0 = static_cast<std::uint64_t>(a), a1 = a >> 64;
  const u128 b0 = static_cast<std::uint64_t>(b), b1 = b >> 64;
  const u128 low = a0 * b0;
  const u128 mid1 = a1 * b0;
  const u128 mid2 = a0 * b1;
  const u128 cross = (low >> 64) + static_cast<std::uint64_t>(mid1) + static_cast<std::uint64_t>(mid2);
  return a1 * b1 + (mid1 >> 64) + (mid2 >> 64) + (cross >> 64);
}

// The number of decimal digits of v, 1 <= v < 10^17: 1233 / 2^12 lies just
// below log10 2, and (bit width x 1233) >> 12 is floor(log10 2^width), at most
// one too many.
int decimal_length(std::uint64_t v) {
  const int t = (static_cast<int>(std::bit_width(v)) * 1233) >> 12;
  return t - (v < power_of_ten::exact[t] ? 1 : 0) + 1;
}

// Drops trailing zeros, raising the exponent for each. `v` is not zero. Runs of
// 8, 4, 2 and 1 take up to 15, all that a 16-digit string can end in.
void drop_trailing_zeros(std::uint64_t& v, int& exponent) {
  if (v % 100'000'000 == 0) {
    v /= 100'000'000;
    exponent += 8;
  }
  if (v % 10'000 == 0) {
    v /= 10'000;
    exponent += 4;
  }
  if (v % 100 == 0) {
    v /= 100;
    exponent += 2;
  }
  if (v % 10 == 0) {
    v /= 10;
    exponent += 1;
  }
}

}  // namespace

digit_string sixteen_digits(float x) {
  // A single: a sign bit, 8 exponent bits biased by 127 and 23 fraction bits,
  // so M x 2^e with e = biased - 127 - 23, or 1 - 127 - 23 for a denormal.
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(x) & 0x7FFFFFFFu;
  if (bits == 0) return {0, 1, 0};
  const std::uint32_t biased = bits >> 23;
  const std::uint64_t m = biased == 0 ? bits : (bits & 0x7FFFFFu) | (std::uint32_t{1} << 23);
  const int e = biased == 0 ? -149 : static_cast<int>(biased) - 150;

  // 2^b <= |x| < 2^(b+1), so 10^est <= |x| < 2 x 10^(est+1), and D below has 17
  // or 18 digits. 78913 / 2^18 is log10 2 to six places, and (b x 78913) >> 18
  // is floor(b log10 2) for every b of a single.
  const int b = e + 63 - std::countl_zero(m);
  int est = (b * 78913) >> 18;
  const int k = 16 - est;

  std::uint64_t d;
  if (k >= 0) {
    const wide& p = powers_of_five.p[k];
    const u128 t0 = u128{m} * p.w[0];
    const u128 t1 = u128{m} * p.w[1] + (t0 >> 64);
    const u128 t2 = u128{m} * p.w[2] + (t1 >> 64);
    const std::uint64_t w0 = static_cast<std::uint64_t>(t0);
    const std::uint64_t w1 = static_cast<std::uint64_t>(t1);
    const std::uint64_t w2 = static_cast<std::uint64_t>(t2);
    const int shift = e + k;  // D = (M x 5^k) x 2^shift, truncated
    if (shift >= 0) {
      d = w0 << shift;  // then M x 5^k x 2^shift = D < 10^18: the low word holds it
    } else if (-shift < 64) {
      d = static_cast<std::uint64_t>(((u128{w1} << 64) | w0) >> -shift);
    } else if (-shift < 128) {
      d = static_cast<std::uint64_t>(((u128{w2} << 64) | w1) >> (-shift - 64));
    } else {
      d = w2 >> (-shift - 128);
    }
  } else {
    const int j = -k;
    const std::uint64_t five = reciprocals_of_five.five[j];
    const u128 dividend = u128{m} << (e - j);  // e - j > 30 here, and M x 2^(e-j) < 2^128
    u128 q = multiply_high(dividend, reciprocals_of_five.inverse[j]);
    // q is the quotient or one less.
    if (dividend - q * five >= five) ++q;
    d = static_cast<std::uint64_t>(q);
  }
  if (d >= ten_to_17) {
    d /= 10;  // floor(floor(y) / 10) = floor(y / 10): still exact
    ++est;
  }

  // d holds the first 17 digits; the 17th has the power est - 16.
  std::uint64_t sixteen = d / 10;
  int exponent = est - 15;
  if (d % 10 >= 5) {  // half up
    ++sixteen;
    if (sixteen == ten_to_16) {  // the carry ran out of the first digit
      sixteen /= 10;
      ++exponent;
    }
  }
  drop_trailing_zeros(sixteen, exponent);
  return {sixteen, decimal_length(sixteen), exponent};
}

digit_string seven_digits(const digit_string& sixteen) {
  if (sixteen.count <= 7) return sixteen;
  // Padded with zeros to 16 digits, so that the divisions are by constants: the
  // first seven digits, and the eighth.
  const std::uint64_t padded = sixteen.digits * power_of_ten::exact[16 - sixteen.count];
  std::uint64_t seven = padded / power_of_ten::exact[16 - 7];
  const std::uint64_t eighth = padded / power_of_ten::exact[16 - 8] % 10;
  int exponent = sixteen.exponent - (16 - sixteen.count) + (16 - 7);
  if (eighth >= 5) ++seven;  // half up; 9999999 becomes 10^7, the digit 1 below
  drop_trailing_zeros(seven, exponent);
  return {seven, decimal_length(seven), exponent};
}

std::size_t lay_out_number_text(bool negative, const digit_string& seven, char* out) {
  char* p = out;
  *p++ = negative ? '-' : ' ';
  if (seven.digits == 0) {
    *p++ = '0';
    return static_cast<std::size_t>(p - out);
  }
  const int n = seven.count;
  const int q = seven.exponent;
  char digits[8] = {};  // the seven digits at most, cleared in one word
  std::uint64_t v = seven.digits;
  for (int i = n - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  // The exponent form when the fixed form would need more than seven places
  // before the point (a rounded magnitude of 10^7 or more, q + n > 7, which
  // q > 7 implies) or after it (q < -7).
  if (q > 7 || q < -7 || q + n > 7) {
    // Exponent form: d.ddddddE+ee
    *p++ = digits[0];
    if (n > 1) {
      *p++ = '.';
      for (int i = 1; i < n; ++i) *p++ = digits[i];
    }
    const int e = q + n - 1;
    *p++ = 'E';
    *p++ = e < 0 ? '-' : '+';
    const int magnitude = e < 0 ? -e : e;
    *p++ = static_cast<char>('0' + magnitude / 10);
    *p++ = static_cast<char>('0' + magnitude % 10);
  } else {
    const int k = q + n;  // digits before the point
    if (k >= 1) {
      const int whole = k < n ? k : n;
      for (int i = 0; i < whole; ++i) *p++ = digits[i];
      for (int i = n; i < k; ++i) *p++ = '0';
      if (n > k) {
        *p++ = '.';
        for (int i = k; i < n; ++i) *p++ = digits[i];
      }
    } else {
      *p++ = '.';
      for (int i = 0; i < -k; ++i) *p++ = '0';
      for (int i = 0; i < n; ++i) *p++ = digits[i];
    }
  }
  return static_cast<std::size_t>(p - out);
}

std::size_t write_number_text(float x, char* out) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
  const bool negative = (bits >> 31) != 0 && (bits & 0x7FFFFFFFu) != 0;  // -0 shows as 0
  return lay_out_number_text(negative, seven_digits(sixteen_digits(x)), out);
}

std::string number_text(float x) {
  char buffer[max_number_text];
  return std::string(buffer, write_number_text(x, buffer));
}

}  // namespace rt
