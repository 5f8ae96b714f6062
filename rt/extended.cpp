// Extended arithmetic with integer operations only.
//
// Each operation first forms its exact result, or enough of it: a significand of
// up to 128 bits, the power of two of its lowest bit, and a sticky flag for any
// non-zero bits below that. One rounding routine then rounds to the precision of
// the destination (64 bits for extended, 53 for double, 24 for single), to
// nearest, ties to even, and denormalises at the bottom of the destination's range.
#include "rt/extended.h"

#include <bit>
#include <utility>

#include "rt/error.h"
#include "rt/float_fault.h"
#include "rt/u128.h"

namespace rt {
namespace {

// The three binary formats that values are rounded to, each given by the bits
// of its significand and of its exponent field.
struct binary_format {
  int precision;   // significand bits, the integer bit included
  int min_lsb;     // power of two of the lowest bit of a denormal
  int bias;        // 2^(exponent bits - 1) - 1
  int max_biased;  // largest biased exponent of a finite value; all ones is infinity or NaN
};
constexpr binary_format format_of(int precision, int exponent_bits) {
  const int bias = (1 << (exponent_bits - 1)) - 1;
  return {precision, 1 - bias - (precision - 1), bias, (1 << exponent_bits) - 2};
}
constexpr binary_format extended_format = format_of(64, 15);
constexpr binary_format double_format = format_of(53, 11);
constexpr binary_format single_format = format_of(24, 8);
static_assert(extended_format.bias == extended::exponent_bias &&
              extended_format.max_biased == extended::max_exponent - 1);

int bit_length(u128 m) {
  const auto hi = static_cast<std::uint64_t>(m >> 64);
  if (hi != 0) return 128 - std::countl_zero(hi);
  return 64 - std::countl_zero(static_cast<std::uint64_t>(m));
}

// A rounded value: significand x 2^lsb, significand below 2^precision. A result
// whose significand has its top bit set is normal; one without is a denormal
// (lsb is then the format's min_lsb) or zero.
struct rounded {
  std::uint64_t significand;
  int lsb;
  int biased_exponent;  // 0 for a denormal or zero
};

// Rounds m x 2^e, with `sticky` set when non-zero bits lie below m's lowest bit,
// to nearest, ties to even. m is not zero; when sticky is set the caller gives at
// least two bits more than the precision, so the sticky bits never reach the
// rounding position. Overflow is left to the caller (biased_exponent above max).
rounded round_ties_to_even(u128 m, int e, bool sticky, const binary_format& f) {
  const int lead = e + bit_length(m) - 1;  // power of two of the leading bit
  int lsb = lead - (f.precision - 1);
  if (lsb < f.min_lsb) lsb = f.min_lsb;
  const int shift = lsb - e;
  u128 keep;
  bool round_bit;
  bool rest = sticky;
  if (shift <= 0) {
    keep = m << -shift;
    round_bit = false;
  } else if (shift > 128) {
    keep = 0;
    round_bit = false;
    rest = true;
  } else if (shift == 128) {
    keep = 0;
    round_bit = (m >> 127) != 0;
    rest = rest || (m << 1) != 0;
  } else {
    keep = m >> shift;
    round_bit = ((m >> (shift - 1)) & 1) != 0;
    const u128 below = (u128{1} << (shift - 1)) - 1;
    rest = rest || (m & below) != 0;
  }
  if (round_bit && (rest || (keep & 1) != 0)) ++keep;
  if ((keep >> f.precision) != 0) {  // the rounding carried into a new bit
    keep >>= 1;
    ++lsb;
  }
  rounded r{static_cast<std::uint64_t>(keep), lsb, 0};
  if ((keep >> (f.precision - 1)) != 0) r.biased_exponent = lsb + f.precision - 1 + f.bias;
  return r;
}

// A finite non-zero extended value as significand x 2^e, significand normalised
// to have bit 63 set.
struct unpacked {
  bool negative;
  int e;
  std::uint64_t significand;
};

unpacked unpack(const extended& x) {
  std::uint64_t s = x.significand();
  int e = (x.biased_exponent() == 0 ? 1 : x.biased_exponent()) - extended::exponent_bias - 63;
  const int z = std::countl_zero(s);
  s <<= z;
  e -= z;
  return {x.negative(), e, s};
}

extended make_extended(bool negative, u128 m, int e, bool sticky) {
  if (m == 0) return extended::from_bits(negative, 0, 0);
  const rounded r = round_ties_to_even(m, e, sticky, extended_format);
  if (r.biased_exponent > extended_format.max_biased) raise_fp_fault(fp_fault::overflow);
  return extended::from_bits(negative, static_cast<std::uint16_t>(r.biased_exponent), r.significand);
}

// The integer bit of an extended significand, and the bit below it, which marks
// a NaN as quiet.
constexpr std::uint64_t integer_bit = std::uint64_t{1} << 63;
constexpr std::uint64_t quiet_bit = std::uint64_t{1} << 62;

extended infinity(bool negative) { return extended::from_bits(negative, extended::max_exponent, integer_bit); }

// A NaN operand gives a NaN result: the first NaN operand, made quiet.
extended propagate_nan(const extended& a, const extended& b) {
  const extended& n = a.is_nan() ? a : b;
  return extended::from_bits(n.negative(), extended::max_exponent, n.significand() | integer_bit | quiet_bit);
}

bool is_special(const extended& x) { return x.biased_exponent() == extended::max_exponent; }

extended add_signed(const extended& a, const extended& b, bool b_negative) {
  if (a.is_nan() || b.is_nan()) return propagate_nan(a, b);
  if (a.is_infinite() || b.is_infinite()) {
    if (a.is_infinite() && b.is_infinite() && a.negative() != b_negative) raise_fp_fault(fp_fault::invalid_operation);
    return a.is_infinite() ? a : infinity(b_negative);
  }
  if (b.is_zero()) {
    // x + 0 is x; the sum of two zeros is -0 only when both are negative.
    if (a.is_zero()) return extended::from_bits(a.negative() && b_negative, 0, 0);
    return a;
  }
  if (a.is_zero()) return extended::from_bits(b_negative, b.biased_exponent(), b.significand());

  unpacked x = unpack(a);
  unpacked y = unpack(b);
  y.negative = b_negative;
  if (y.e > x.e || (y.e == x.e && y.significand > x.significand)) std::swap(x, y);
  // |x| >= |y|. Both significands move up by 62 bits, which leaves room for the
  // carry of a sum and keeps two guard bits below the rounding position even
  // when a difference loses its leading bit.
  const int distance = x.e - y.e;
  const u128 big = u128{x.significand} << 62;
  u128 small = 0;
  bool sticky = false;
  // At a distance of 126 or more all of y's 64 + 62 bits fall below big's lowest.
  if (distance < 126) {
    const u128 full = u128{y.significand} << 62;
    small = full >> distance;
    sticky = (small << distance) != full;
  } else {
    sticky = true;
  }
  // The sticky bits are jammed into the lowest bit: with two guard bits above
  // it, that gives the same rounding as the exact value.
  if (sticky) small |= 1;
  const u128 m = x.negative == y.negative ? big + small : big - small;
  // An exact zero difference is +0 when rounding to nearest.
  return make_extended(m == 0 ? false : x.negative, m, x.e - 62, false);
}

}  // namespace

// A single is a sign bit, 8 exponent bits (FFh: infinity or NaN) and 23 fraction
// bits, a double a sign bit, 11 exponent bits (7FFh) and 52 fraction bits. A
// normal value is the fraction with its integer bit, x 2^(biased - bias - the
// fraction bits); a denormal is the fraction alone x 2^min_lsb. A NaN's fraction
// goes under the integer bit (63 - 23 = 40 or 63 - 52 = 11 places up).
extended::extended(float x) {
  const auto bits = std::bit_cast<std::uint32_t>(x);
  negative_ = (bits >> 31) != 0;
  const std::uint32_t biased = (bits >> 23) & 0xFF;
  const std::uint64_t fraction = bits & 0x7FFFFF;
  if (biased == 0xFF) {
    exponent_ = max_exponent;
    significand_ = integer_bit | (fraction << 40);
    return;
  }
  if (biased == 0 && fraction == 0) return;
  const std::uint64_t m = biased == 0 ? fraction : fraction | (std::uint64_t{1} << 23);
  const int e = biased == 0 ? single_format.min_lsb : static_cast<int>(biased) - single_format.bias - 23;
  *this = make_extended(negative_, m, e, false);
}

extended::extended(double x) {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  negative_ = (bits >> 63) != 0;
  const std::uint64_t biased = (bits >> 52) & 0x7FF;
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  if (biased == 0x7FF) {
    exponent_ = max_exponent;
    significand_ = integer_bit | (fraction << 11);
    return;
  }
  if (biased == 0 && fraction == 0) return;
  const std::uint64_t m = biased == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
  const int e = biased == 0 ? double_format.min_lsb : static_cast<int>(biased) - double_format.bias - 52;
  *this = make_extended(negative_, m, e, false);
}

extended extended::from_signed(std::int64_t x) {
  const bool negative = x < 0;
  // The magnitude of the most negative value is 2^63, which still fits.
  const std::uint64_t magnitude = negative ? ~static_cast<std::uint64_t>(x) + 1 : static_cast<std::uint64_t>(x);
  extended e = from_unsigned(magnitude);
  e.negative_ = negative;
  return e;
}

extended extended::from_unsigned(std::uint64_t x) { return make_extended(false, x, 0, false); }

extended operator+(const extended& a, const extended& b) { return add_signed(a, b, b.negative()); }

extended operator-(const extended& a, const extended& b) { return add_signed(a, b, !b.negative()); }

extended operator*(const extended& a, const extended& b) {
  const bool negative = a.negative() != b.negative();
  // The common case, two normal operands and a normal result, rounded here
  // directly: the product of two significands with bit 63 set has its leading
  // bit at 127 or 126.
  const int ea = a.biased_exponent(), eb = b.biased_exponent();
  if (ea != 0 && ea != extended::max_exponent && eb != 0 && eb != extended::max_exponent) {
    const int e = ea + eb - extended::exponent_bias;  // biased, for a leading bit at 126
    if (e >= 1 && e < extended_format.max_biased) {
      const u128 p = u128{a.significand()} * b.significand();
      const bool high = (p >> 127) != 0;
      const int drop = high ? 64 : 63;
      u128 keep = p >> drop;
      const bool round_bit = ((p >> (drop - 1)) & 1) != 0;
      const bool rest = (p & ((u128{1} << (drop - 1)) - 1)) != 0;
      int biased = e + (high ? 1 : 0);
      if (round_bit && (rest || (keep & 1) != 0)) ++keep;
      if ((keep >> 64) != 0) {
        keep >>= 1;
        ++biased;
      }
      if (biased > extended_format.max_biased) raise_fp_fault(fp_fault::overflow);
      return extended::from_bits(negative, static_cast<std::uint16_t>(biased), static_cast<std::uint64_t>(keep));
    }
  }
  if (a.is_nan() || b.is_nan()) return propagate_nan(a, b);
  if (a.is_infinite() || b.is_infinite()) {
    if (a.is_zero() || b.is_zero()) raise_fp_fault(fp_fault::invalid_operation);
    return infinity(negative);
  }
  if (a.is_zero() || b.is_zero()) return extended::from_bits(negative, 0, 0);
  const unpacked x = unpack(a);
  const unpacked y = unpack(b);
  return make_extended(negative, u128{x.significand} * y.significand, x.e + y.e, false);
}

extended operator/(const extended& a, const extended& b) {
  if (a.is_nan() || b.is_nan()) return propagate_nan(a, b);
  const bool negative = a.negative() != b.negative();
  if (a.is_infinite()) {
    if (b.is_infinite()) raise_fp_fault(fp_fault::invalid_operation);
    return infinity(negative);
  }
  if (b.is_infinite()) return extended::from_bits(negative, 0, 0);
  if (b.is_zero()) {
    raise_fp_fault(a.is_zero() ? fp_fault::invalid_operation : fp_fault::zero_divide);
  }
  if (a.is_zero()) return extended::from_bits(negative, 0, 0);
  const unpacked x = unpack(a);
  const unpacked y = unpack(b);
  // Quotient of the significands to 66 or 67 bits: 64 from the first step,
  // two more from the remainder, and the last remainder as the sticky flag.
  const u128 dividend = u128{x.significand} << 64;
  const u128 q1 = dividend / y.significand;
  const u128 r1 = dividend % y.significand;
  const u128 q2 = (r1 << 2) / y.significand;
  const u128 r2 = (r1 << 2) % y.significand;
  return make_extended(negative, (q1 << 2) | q2, x.e - y.e - 66, r2 != 0);
}

// A double is a sign bit, 11 exponent bits biased by 1023 (7FFh: infinity or
// NaN) and 52 fraction bits; a NaN keeps the top 52 bits under the integer bit
// (11 places down) and is made quiet (bit 51).
double extended::to_double() const {
  if (exponent_ == max_exponent) {
    std::uint64_t bits = std::uint64_t{0x7FF} << 52;
    if (!is_infinite()) bits |= (std::uint64_t{1} << 51) | ((significand_ & ~integer_bit) >> 11);
    if (negative_) bits |= std::uint64_t{1} << 63;
    return std::bit_cast<double>(bits);
  }
  std::uint64_t bits = negative_ ? std::uint64_t{1} << 63 : 0;
  // The common case, a normal extended value in the normal double range: keep 53
  // of the 64 bits; bit 10 is the one below them and the ten under it (3FFh)
  // are the rest.
  const int biased = exponent_ - exponent_bias + double_format.bias;
  if (biased >= 1 && biased <= double_format.max_biased && (significand_ >> 63) != 0) {
    std::uint64_t keep = significand_ >> 11;
    const bool round_bit = ((significand_ >> 10) & 1) != 0;
    const bool rest = (significand_ & 0x3FF) != 0;
    std::uint64_t exponent = static_cast<std::uint64_t>(biased);
    if (round_bit && (rest || (keep & 1) != 0)) ++keep;
    if ((keep >> 53) != 0) {
      keep >>= 1;
      ++exponent;
    }
    if (exponent > static_cast<std::uint64_t>(double_format.max_biased)) raise_fp_fault(fp_fault::overflow);
    return std::bit_cast<double>(bits | exponent << 52 | (keep & ((std::uint64_t{1} << 52) - 1)));
  }
  if (!is_zero()) {
    const unpacked x = unpack(*this);
    const rounded r = round_ties_to_even(x.significand, x.e, false, double_format);
    if (r.biased_exponent > double_format.max_biased) raise_fp_fault(fp_fault::overflow);
    bits |= static_cast<std::uint64_t>(r.biased_exponent) << 52;
    bits |= r.significand & ((std::uint64_t{1} << 52) - 1);
  }
  return std::bit_cast<double>(bits);
}

float store_single(const extended& x) {
  std::uint32_t bits = x.negative() ? std::uint32_t{1} << 31 : 0;
  if (is_special(x)) {
    // An infinity lies beyond the single range like any overflowing value. A
    // NaN becomes a quiet single NaN (7FC00000h: the exponent all ones and the
    // top fraction bit) with the top 23 bits of its fraction (40 places down).
    if (x.is_infinite()) raise_error(error::overflow);
    bits |= 0x7FC00000u | static_cast<std::uint32_t>((x.significand() & ~integer_bit) >> 40);
    return std::bit_cast<float>(bits);
  }
  if (!x.is_zero()) {
    const unpacked u = unpack(x);
    const rounded r = round_ties_to_even(u.significand, u.e, false, single_format);
    if (r.biased_exponent > single_format.max_biased) raise_error(error::overflow);
    bits |= static_cast<std::uint32_t>(r.biased_exponent) << 23;
    bits |= static_cast<std::uint32_t>(r.significand) & 0x7FFFFFu;
  }
  return std::bit_cast<float>(bits);
}

float store_single(double x) { return store_single(extended(x)); }

}  // namespace rt
