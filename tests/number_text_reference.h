// A deliberately plain second way to the number text of a single, for the tests:
// the exact decimal value as a string of digits, and then each rounding done digit
// by digit on that string, as one would on paper. Slow and obviously right; it
// shares nothing with the fast conversion.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace reference {

// A decimal number: the digits of an integer, most significant first, times
// 10^exponent.
struct decimal {
  std::string digits;
  int exponent = 0;
};

inline void multiply(std::string& digits, std::uint64_t factor) {
  std::uint64_t carry = 0;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    const std::uint64_t v = static_cast<std::uint64_t>(*it - '0') * factor + carry;
    *it = static_cast<char>('0' + v % 10);
    carry = v / 10;
  }
  while (carry != 0) {
    digits.insert(digits.begin(), static_cast<char>('0' + carry % 10));
    carry /= 10;
  }
}

// 2^e exactly, for e = -149 .. 104: 2^e itself for e >= 0, and 5^-e x 10^e below.
inline const decimal& power_of_two(int e) {
  static const std::vector<decimal> table = [] {
    std::vector<decimal> t;
    for (int k = -149; k <= 104; ++k) {
      decimal d{"1", 0};
      if (k >= 0) {
        for (int i = 0; i < k; ++i) multiply(d.digits, 2);
      } else {
        for (int i = 0; i < -k; ++i) multiply(d.digits, 5);
        d.exponent = k;
      }
      t.push_back(d);
    }
    return t;
  }();
  return table[static_cast<std::size_t>(e + 149)];
}

// The exact decimal value of |x|, x finite and not zero, without leading zeros.
inline decimal exact_decimal(float x) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(x) & 0x7FFFFFFFu;
  const std::uint32_t biased = bits >> 23;
  const std::uint32_t m = biased == 0 ? bits : (bits & 0x7FFFFFu) | 0x800000u;
  const int e = biased == 0 ? -149 : static_cast<int>(biased) - 150;
  decimal d = power_of_two(e);
  multiply(d.digits, m);
  d.digits.erase(0, d.digits.find_first_not_of('0'));
  return d;
}

inline void drop_trailing_zeros(decimal& d) {
  while (d.digits.size() > 1 && d.digits.back() == '0') {
    d.digits.pop_back();
    ++d.exponent;
  }
}

// Keeps the first n digits, half up on the next one, carrying leftwards.
inline void round_half_up(decimal& d, std::size_t n) {
  if (d.digits.size() <= n) return;
  const char next = d.digits[n];
  d.exponent += static_cast<int>(d.digits.size() - n);
  d.digits.resize(n);
  if (next >= '5') {
    std::size_t i = n;
    while (i > 0 && d.digits[i - 1] == '9') {
      d.digits[i - 1] = '0';
      --i;
    }
    if (i == 0)
      d.digits.insert(d.digits.begin(), '1');
    else
      ++d.digits[i - 1];
  }
  drop_trailing_zeros(d);
}

inline decimal sixteen_digits(float x) {
  if ((std::bit_cast<std::uint32_t>(x) & 0x7FFFFFFFu) == 0) return {"0", 0};
  decimal d = exact_decimal(x);
  round_half_up(d, 16);
  drop_trailing_zeros(d);
  return d;
}

inline decimal seven_digits(float x) {
  decimal d = sixteen_digits(x);
  round_half_up(d, 7);
  return d;
}

inline std::string number_text(float x) {
  const bool negative =
      (std::bit_cast<std::uint32_t>(x) >> 31) != 0 && (std::bit_cast<std::uint32_t>(x) & 0x7FFFFFFFu) != 0;
  std::string text = negative ? "-" : " ";
  const decimal d = seven_digits(x);
  if (d.digits == "0") return text + "0";
  const int n = static_cast<int>(d.digits.size());
  const int q = d.exponent;
  if (q > 7 || q < -7 || q + n > 7) {
    text += d.digits[0];
    if (n > 1) {
      text += '.';
      text += d.digits.substr(1);
    }
    const int e = q + n - 1;
    text += e < 0 ? "E-" : "E+";
    const int a = e < 0 ? -e : e;
    text += static_cast<char>('0' + a / 10);
    text += static_cast<char>('0' + a % 10);
  } else if (q + n >= 1) {
    const int k = q + n;
    if (n >= k) {
      text += d.digits.substr(0, static_cast<std::size_t>(k));
    } else {
      text += d.digits;
      text.append(static_cast<std::size_t>(k - n), '0');
    }
    if (n > k) {
      text += '.';
      text += d.digits.substr(static_cast<std::size_t>(k));
    }
  } else {
    text += '.';
    text.append(static_cast<std::size_t>(-(q + n)), '0');
    text += d.digits;
  }
  return text;
}

}  // namespace reference
