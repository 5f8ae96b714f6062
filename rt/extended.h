// The extended format: sign, 15-bit exponent biased by 16383 and a 64-bit
// significand with an explicit integer bit, as the coprocessor keeps its numbers.
//
// All arithmetic on the program's numbers runs in this format and is rounded to a
// 64-bit significand, to nearest, ties to even, after every operation. It is done
// in software with integer operations only, so that every CPU gives the same bits;
// a result is rounded to a single only when it is stored into a variable.
//
// Encoding (as the coprocessor's):
//   exponent 0, significand 0          zero (signed)
//   exponent 0, significand non-zero   denormal: significand x 2^(1 - 16383 - 63)
//   exponent 1..7FFEh, bit 63 set      normal: significand x 2^(exponent - 16383 - 63)
//   exponent 7FFFh, significand 2^63   infinity
//   exponent 7FFFh, anything else      NaN
// This type never makes the coprocessor's unnormals or pseudo-denormals.
//
// This is the coprocessor's arithmetic under the control word 1332h (see
// float_fault.h): 64-bit precision, rounding to nearest. Faults: an overflow, an
// invalid operation or a division by zero goes to the floating-point fault
// mapping (float_fault.h); underflow and inexact are silent.
#pragma once

#include <concepts>
#include <cstdint>
#include <type_traits>

namespace rt {

class extended {
 public:
  // The 15-bit exponent field: biased by 2^14 - 1, all ones for the infinities
  // and NaNs.
  static constexpr int exponent_bias = 16383;
  static constexpr std::uint16_t max_exponent = 0x7FFF;

  // +0.
  constexpr extended() = default;
  // Exact: every float, double and 64-bit integer has an extended value.
  explicit extended(float x);
  explicit extended(double x);
  template <std::integral T>
  explicit extended(T x) {
    if constexpr (std::is_signed_v<T>)
      *this = from_signed(static_cast<std::int64_t>(x));
    else
      *this = from_unsigned(static_cast<std::uint64_t>(x));
  }

  static constexpr extended from_bits(bool negative, std::uint16_t biased_exponent, std::uint64_t significand) {
    extended e;
    e.negative_ = negative;
    e.exponent_ = static_cast<std::uint16_t>(biased_exponent & max_exponent);
    e.significand_ = significand;
    return e;
  }

  constexpr bool negative() const { return negative_; }
  constexpr std::uint16_t biased_exponent() const { return exponent_; }
  constexpr std::uint64_t significand() const { return significand_; }
  constexpr bool is_zero() const { return exponent_ == 0 && significand_ == 0; }
  constexpr bool is_infinite() const { return exponent_ == max_exponent && significand_ == std::uint64_t{1} << 63; }
  constexpr bool is_nan() const { return exponent_ == max_exponent && !is_infinite(); }

  // The nearest double, ties to even; a denormal double or 0 silently when the
  // value is too small, an overflow fault when it would round beyond the largest.
  double to_double() const;

  extended operator-() const { return from_bits(!negative_, exponent_, significand_); }
  friend extended operator+(const extended& a, const extended& b);
  friend extended operator-(const extended& a, const extended& b);
  friend extended operator*(const extended& a, const extended& b);
  friend extended operator/(const extended& a, const extended& b);

  // The same bits (so +0 and -0 differ, and a NaN equals its own copy).
  friend constexpr bool same_bits(const extended& a, const extended& b) {
    return a.negative_ == b.negative_ && a.exponent_ == b.exponent_ && a.significand_ == b.significand_;
  }

 private:
  static extended from_signed(std::int64_t x);
  static extended from_unsigned(std::uint64_t x);

  bool negative_ = false;
  std::uint16_t exponent_ = 0;
  std::uint64_t significand_ = 0;
};

// Store as single: the nearest single, ties to even. A magnitude of 2^128 - 2^103
// or more, halfway from the largest single, 2^128 - 2^104, to 2^128 (one that
// would round beyond the largest single), is error 6, Overflow;
// a value too small for a normal single becomes a denormal single or 0 silently.
float store_single(const extended& x);
float store_single(double x);

}  // namespace rt
