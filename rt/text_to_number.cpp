// Text to number: a decimal number or a based integer at the start of a text.
//
// A decimal number keeps its first 18 significant digits as the integer m, which
// is exact in the extended format, and scales it by 10^p in at most three
// extended multiplications by the factors of power_of_ten.h, each rounded to a
// 64-bit significand; the last product is rounded to the nearest double. This is
// not always the double nearest to the text, but it is what the program has
// always read back, so it is kept step for step.
//
// Most texts have a plain shape: a sign, digits, a point, digits, an exponent,
// nothing skipped inside. For these a fast scan reads the digits eight at a time
// and the scaling runs on bare significands with the same roundings (see
// decimal_number_fast). The first blank, tab, line feed or carriage return where
// the number could go on sends the text to the character-by-character scan, which
// also serves as the reference (text_to_number_stepwise.h).
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "rt/error.h"
#include "rt/extended.h"
#include "rt/number_text.h"
#include "rt/power_of_ten.h"
#include "rt/text_to_number_stepwise.h"
#include "rt/u128.h"

namespace rt {
namespace {

// The most characters of one number that are examined: 255, the largest count
// that one byte holds.
constexpr std::size_t max_examined = 255;
// The significant digits kept: 18, as many as the coprocessor's packed decimal
// integer holds; every integer below 10^18 < 2^60 is exact in the 64-bit
// significand, so the mantissa enters the scaling unrounded.
constexpr int max_digits = 18;
// The exponent stops at 32767, the largest 16-bit signed integer, at either sign.
// It is limited digit by digit, so however many digits it has, it never grows
// past 10 x 32767 + 9.
constexpr int max_exponent = 32767;
constexpr int no_character = -1;

using power_of_ten::max_scale;
using power_of_ten::min_scale;

// The range of a 32-bit signed integer, which a whole number must lie in.
constexpr double lowest_long = -2147483648.0;
constexpr double highest_long = 2147483647.0;

// Blanks, tabs and line feeds before a number.
bool is_leading_blank(char c) {
  constexpr std::uint64_t set = std::uint64_t{1} << ' ' | std::uint64_t{1} << '\t' | std::uint64_t{1} << '\n';
  const auto u = static_cast<unsigned char>(c);
  return u <= ' ' && ((set >> u) & 1) != 0;
}
// Inside a decimal number carriage returns are passed over as well.
bool is_inner_blank(char c) { return is_leading_blank(c) || c == '\r'; }

// The value of a digit 0-9, A-F or a-f, or 16 for any other character.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 16;
}

// The type suffix after a number: "%" asks for a value in the 16-bit range, "&"
// for a whole number in the 32-bit range, "#" and "!" ask for nothing.
void check_suffix(int suffix, bool whole, double value) {
  if (suffix == '%') {
    if (!whole || value < -32768.0 || value > 32767.0) raise_error(error::type_mismatch);
  } else if (suffix == '&') {
    if (!whole) raise_error(error::type_mismatch);
  }
}

// (2 - 2^-53) x 2^1023, halfway from the largest double to 2^1024: a product
// this large or larger rounds beyond the largest double. Its significand is the
// 53 ones of the largest double's and a one below them.
constexpr std::uint16_t overflow_exponent = 1023 + extended::exponent_bias;
constexpr std::uint64_t overflow_significand = 0xFFFFFFFFFFFFFC00u;

double scale_stepwise(std::uint64_t m, int p) {
  if (p < min_scale) p = min_scale;
  if (p > max_scale) p = max_scale;
  const int magnitude = p < 0 ? -p : p;
  const auto& factor = p < 0 ? power_of_ten::factors.negative : power_of_ten::factors.positive;
  // The three octal digits of |p|: 10^|p| = 10^a x 10^(8b) x 10^(64c).
  const int a = magnitude % 8;
  const int b = (magnitude / 8) % 8;
  const int c = magnitude / 64;
  extended v(m);
  if (a != 0) v = v * factor[0][a];
  if (b != 0) v = v * factor[1][b];
  if (c != 0) v = v * factor[2][c];
  if (v.biased_exponent() > overflow_exponent ||
      (v.biased_exponent() == overflow_exponent && v.significand() >= overflow_significand))
    raise_error(error::overflow);
  return v.to_double();
}

double decimal_number_stepwise(std::string_view w) {
  std::size_t i = 0;
  const auto skip_blanks = [&] {
    while (i < w.size() && is_inner_blank(w[i])) ++i;
  };
  const auto next = [&]() -> int { return i < w.size() ? static_cast<unsigned char>(w[i]) : no_character; };

  skip_blanks();
  bool negative = false;
  if (next() == '+' || next() == '-') {
    negative = next() == '-';
    ++i;
  }

  // Mantissa.
  std::uint64_t m = 0;
  int significant = 0;  // significant digits seen, kept or dropped
  int digits = 0;       // any digits at all
  int k = 0;            // digits before the point, less the leading zeros
  bool point = false;
  while (i < w.size()) {
    const char c = w[i];
    if (c >= '0' && c <= '9') {
      ++digits;
      if (significant == 0 && c == '0') {
        if (point) --k;  // a leading zero after the point
      } else {
        if (significant < max_digits) m = m * 10 + static_cast<std::uint64_t>(c - '0');
        ++significant;
        if (!point) ++k;
      }
    } else if (c == '.' && !point) {
      point = true;
    } else if (!is_inner_blank(c)) {
      break;
    }
    ++i;
  }

  // Exponent.
  bool letter = false;
  int t = 0;
  if (const int c = next(); c == 'E' || c == 'e' || c == 'D' || c == 'd') {
    letter = true;
    ++i;
    skip_blanks();
    bool exponent_negative = false;
    if (next() == '+' || next() == '-') {
      exponent_negative = next() == '-';
      ++i;
    }
    for (;;) {
      skip_blanks();
      const int d = next();
      if (d < '0' || d > '9') break;
      t = t * 10 + (d - '0');
      if (t > max_exponent) t = max_exponent;
      ++i;
    }
    if (exponent_negative) t = -t;
  }
  skip_blanks();
  const int suffix = next();

  double value = 0.0;
  if (significant > 0) {
    if (significant < max_digits) m *= power_of_ten::exact[max_digits - significant];  // zeros on the right
    value = scale_stepwise(m, t + k - max_digits);
    if (negative && value != 0.0) value = -value;
  }
  const bool whole = digits > 0 && !point && !letter && value >= lowest_long && value <= highest_long;
  check_suffix(suffix, whole, value);
  return value;
}

// --- The fast path.

// A factor as bare bits: the significand (bit 63 set) and the biased exponent.
// Index 0, and the indexes of 10^(64c) above the largest c, hold 1, which a
// multiplication reproduces exactly.
struct factor_bits {
  std::uint64_t significand;
  int exponent;
};
// [0] the factors 10^n, [1] those of 10^-n.
struct fast_factor_table {
  factor_bits f[2][3][8];
};
constexpr fast_factor_table make_fast_factors() {
  fast_factor_table t{};
  for (int s = 0; s < 2; ++s)
    for (int g = 0; g < 3; ++g)
      for (int i = 0; i < 8; ++i) {
        const extended& x = (s == 0 ? power_of_ten::factors.positive : power_of_ten::factors.negative)[g][i];
        t.f[s][g][i] = i == 0 || (g == 2 && i > power_of_ten::max_c)
                           ? factor_bits{std::uint64_t{1} << 63, extended::exponent_bias}
                           : factor_bits{x.significand(), x.biased_exponent()};
      }
  return t;
}
constexpr fast_factor_table fast_factors = make_fast_factors();

// A positive normal extended value as bare bits.
struct bare {
  std::uint64_t significand;  // bit 63 set
  int exponent;               // biased
};

// x * f rounded to a 64-bit significand, to nearest, ties to even: the normal
// case of the extended multiplication, the only one that scaling meets (m is at
// least 1 and below 10^18 and |p| is at most 346, so every product lies between
// 10^-346 and 10^332, far inside the extended range of about 10^+-4932).
inline bare multiply(bare x, factor_bits f) {
  const u128 product = u128{x.significand} * f.significand;
  const auto high = static_cast<std::uint64_t>(product >> 64);
  const auto low = static_cast<std::uint64_t>(product);
  // The leading bit is bit 127 or 126; with 126, all moves up by one.
  const std::uint64_t low_lead = (high >> 63) ^ 1;
  std::uint64_t keep = high << low_lead | (low >> 63 & low_lead);
  const std::uint64_t rest = low << low_lead;
  int exponent = x.exponent + f.exponent - extended::exponent_bias + 1 - static_cast<int>(low_lead);
  // Up when above halfway, or at halfway with keep odd; worked out without
  // branches, as the rounding goes either way about as often.
  keep += (rest >> 63) & (static_cast<std::uint64_t>((rest << 1) != 0) | (keep & 1));
  if (keep == 0) {  // carried out of 64 bits
    keep = std::uint64_t{1} << 63;
    ++exponent;
  }
  return {keep, exponent};
}

// The same scaling as scale_stepwise, for m from 1 to 10^18 - 1, with the sign
// given to a result that is not 0.
double scale_fast(std::uint64_t m, int p, bool negative) {
  p = std::clamp(p, min_scale, max_scale);
  const int magnitude = p < 0 ? -p : p;
  const auto& factor = fast_factors.f[p < 0 ? 1 : 0];
  const int z = std::countl_zero(m);
  bare v{m << z, extended::exponent_bias + 63 - z};
  v = multiply(v, factor[0][magnitude % 8]);
  v = multiply(v, factor[1][(magnitude / 8) % 8]);
  // 10^(64c) only for the far powers: most texts skip it, and the branch is
  // cheaper than a multiplication by 1 then.
  if (magnitude >= 64) v = multiply(v, factor[2][magnitude / 64]);
  if (v.exponent > overflow_exponent || (v.exponent == overflow_exponent && v.significand >= overflow_significand))
    raise_error(error::overflow);
  // To double: the normal double range, biased exponents 1 to 7FEh (bias 1023),
  // keeps 53 of the 64 bits; anything else goes to the general conversion.
  const auto exponent = static_cast<std::uint64_t>(v.exponent - extended::exponent_bias + 1023);
  if (exponent - 1 < 0x7FE) {
    // The top 53 bits, 2^52 to 2^53 - 1; bit 10 is the one below them and the
    // ten under it (3FFh) are the rest.
    std::uint64_t keep = v.significand >> 11;
    keep += (v.significand >> 10) & 1 & (static_cast<std::uint64_t>((v.significand & 0x3FF) != 0) | (keep & 1));
    // keep holds the integer bit, so a rounding up to 2^53 moves into the
    // exponent by itself; all ones there (7FFh) would be an infinity.
    const std::uint64_t bits = ((exponent - 1) << 52) + keep;
    if (bits < std::uint64_t{0x7FF} << 52)
      return std::bit_cast<double>(bits | static_cast<std::uint64_t>(negative) << 63);
  }
  const double value = extended::from_bits(false, static_cast<std::uint16_t>(v.exponent), v.significand).to_double();
  return negative && value != 0.0 ? -value : value;
}

// Eight bytes from p on as one word, the first in the lowest byte.
inline std::uint64_t load_8(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

// Up to eight characters from p on as one word, the first character in the
// lowest byte; the bytes past `available` are 0. `before` bytes before p may be
// read as well: with eight or more in all, one load of the last eight serves.
inline std::uint64_t load_up_to_8(const char* p, std::size_t available, std::size_t before) {
  const std::size_t a = available < 8 ? available : 8;
  if (before + available >= 8) {
    // The eight bytes that end with the a wanted ones, the others shifted out
    // (in two steps, as a shift by all 64 bits is not defined).
    const auto drop = static_cast<unsigned>(4 * (8 - a));
    return load_8(p + a - 8) >> drop >> drop;
  }
  const auto byte = [p](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
  std::uint64_t v = 0;
  if (available >= 4) {
    // Two overlapping runs of four.
    std::uint64_t low = 0, high = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      low |= byte(i) << (8 * i);
      high |= byte(available - 4 + i) << (8 * i);
    }
    return low | high << (8 * (available - 4));
  }
  if (available > 0)
    v = byte(0) | byte(available / 2) << (8 * (available / 2)) | byte(available - 1) << (8 * (available - 1));
  return v;
}

constexpr std::uint64_t ones = 0x0101010101010101u;

// The number of leading bytes of `word` that are the digits 0-9 (8 when all are).
// Adding 46h sets bit 7 of every byte from 3Ah ("9" + 1) up, as 3Ah + 46h = 80h;
// subtracting 30h ("0") sets it in every byte below "0". A byte below "0" borrows
// from the bytes above it, and a byte from 0BAh up carries into them, but only
// bytes after the first non-digit are disturbed.
inline int digit_bytes(std::uint64_t word) {
  const std::uint64_t non_digit = ((word + 0x46 * ones) | (word - 0x30 * ones)) & (0x80 * ones);
  return std::countr_zero(non_digit) / 8;  // 64 / 8 when there is none
}

// The value of eight digit values 0-9, one a byte, the first in the lowest byte.
// First each pair of digits becomes 10 x first + second, in bytes 0, 2, 4 and 6;
// then the pairs, first to last, weigh 10^6, 10^4, 100 and 1: the first product
// takes pairs 0 and 2, the second pairs 1 and 3, and each leaves its part of the
// sum in its upper 32 bits.
inline std::uint64_t eight_digits(std::uint64_t d) {
  d = d * 10 + (d >> 8);
  constexpr std::uint64_t mask = 0x000000FF000000FFu;
  constexpr std::uint64_t mul1 = 100 + (std::uint64_t{1'000'000} << 32);
  constexpr std::uint64_t mul2 = 1 + (std::uint64_t{10'000} << 32);
  return static_cast<std::uint32_t>((((d & mask) * mul1) + (((d >> 16) & mask) * mul2)) >> 32);
}

// Reads the run of digits at w[i], moves i past it and gives its length. Its
// first `room` digits (all of them when there are fewer) are appended to m, and
// room goes down by as many. `before` bytes before w may be read.
inline int digit_run(std::string_view w, std::size_t before, std::size_t& i, std::uint64_t& m, int& room) {
  int length = 0;
  for (;;) {
    const std::uint64_t word = load_up_to_8(w.data() + i, w.size() - i, before + i);
    const int n = digit_bytes(word);
    if (n == 0) break;
    if (room > 0) {
      const int take = n < room ? n : room;
      // The digits taken moved to the top bytes: zeros lead.
      const std::uint64_t d = (word - 0x30 * ones) << (8 * (8 - take));
      m = m * power_of_ten::exact[take] + eight_digits(d);
      room -= take;
    }
    i += static_cast<std::size_t>(n);
    length += n;
    if (n < 8) break;
  }
  return length;
}

// The decimal number at the start of w (at most max_examined characters) when
// nothing in it is to be skipped: sets `value` and gives true, or gives false,
// having raised nothing, for the character-by-character scan to take over.
//
// Without blanks, tabs, line feeds and carriage returns the scan there runs
// through: an optional sign; zeros, which are not significant; digits, each
// significant one raising k; a point; when no significant digit came before it,
// zeros, each lowering k; digits; an exponent letter, an optional sign and
// digits. Each stage takes only the characters it names, so a character that
// such a scan would skip is never taken by any stage: it stops the number, and
// gives false here. The value and the suffix are then worked out as there.
// `before` bytes of the text lie before w; they may be read, and are not used.
bool decimal_number_fast(std::string_view w, std::size_t before, double& value) {
  std::size_t i = 0;
  const auto next = [&]() -> int { return i < w.size() ? static_cast<unsigned char>(w[i]) : no_character; };

  bool negative = false;
  if (next() == '+' || next() == '-') {
    negative = next() == '-';
    ++i;
  }
  bool digits = false;
  while (next() == '0') {
    ++i;
    digits = true;
  }
  std::uint64_t m = 0;
  int room = max_digits;
  int k;
  bool point = false;
  // The commonest shape, 1 to 6 digits, a point and more digits in the same
  // eight characters, in one conversion: the digits before the point and those
  // after it closed up into one word.
  const std::uint64_t word = load_up_to_8(w.data() + i, w.size() - i, before + i);
  const int before_point = digit_bytes(word);
  if (before_point >= 1 && before_point <= 6 && ((word >> (8 * before_point)) & 0xFF) == '.') {
    const std::uint64_t rest = word >> (8 * (before_point + 1));
    const int after_point = digit_bytes(rest);  // the bytes shifted in are 0: at most 6
    const auto low_bytes = [](int n) { return (std::uint64_t{1} << (8 * n)) - 1; };
    const std::uint64_t both = ((word - 0x30 * ones) & low_bytes(before_point)) |
                               ((rest - 0x30 * ones) & low_bytes(after_point)) << (8 * before_point);
    const int n = before_point + after_point;
    m = eight_digits(both << (8 * (8 - n)));
    room -= n;
    k = before_point;
    digits = true;
    point = true;
    i += static_cast<std::size_t>(n + 1);
    // The digits may go on past the eight characters.
    if (n + 1 == 8 && static_cast<unsigned>(next() - '0') < 10) digit_run(w, before, i, m, room);
  } else {
    k = digit_run(w, before, i, m, room);  // all significant
    if (k > 0) digits = true;
    if (next() == '.') {
      point = true;
      ++i;
      if (room == max_digits)  // no significant digit yet
        while (next() == '0') {
          ++i;
          --k;
          digits = true;
        }
      if (digit_run(w, before, i, m, room) > 0) digits = true;
    }
  }
  const int significant = max_digits - room;  // at most 18: further digits are dropped

  bool letter = false;
  int t = 0;
  if (const int c = next(); c == 'E' || c == 'e' || c == 'D' || c == 'd') {
    letter = true;
    ++i;
    bool exponent_negative = false;
    if (next() == '+' || next() == '-') {
      exponent_negative = next() == '-';
      ++i;
    }
    for (int d = next(); d >= '0' && d <= '9'; d = next()) {
      t = t * 10 + (d - '0');
      if (t > max_exponent) t = max_exponent;
      ++i;
    }
    if (exponent_negative) t = -t;
  }
  const int suffix = next();
  if (suffix != no_character && is_inner_blank(static_cast<char>(suffix))) return false;

  value = 0.0;
  if (significant > 0) {
    if (significant < max_digits) m *= power_of_ten::exact[max_digits - significant];
    value = scale_fast(m, t + k - max_digits, negative);
  }
  if (suffix == '%' || suffix == '&') {
    const bool whole = digits && !point && !letter && value >= lowest_long && value <= highest_long;
    check_suffix(suffix, whole, value);
  }
  return true;
}

// `w` is the text after "&".
double based_integer(std::string_view w) {
  std::uint32_t base = 8;
  std::size_t start = 0;
  if (!w.empty() && (w[0] == 'H' || w[0] == 'h')) {
    base = 16;
    start = 1;
  } else if (!w.empty() && (w[0] == 'O' || w[0] == 'o')) {
    start = 1;
  }
  w = w.substr(start, max_examined);

  std::size_t i = 0;
  bool negative = false;
  if (i < w.size() && (w[i] == '+' || w[i] == '-')) {
    negative = w[i] == '-';
    ++i;
  }
  std::uint32_t magnitude = 0;
  int digits = 0;
  bool overflowed = false;
  while (i < w.size()) {
    const int d = digit_value(w[i]);
    if (d >= static_cast<int>(base)) break;
    ++digits;
    ++i;
    const std::uint64_t wider = std::uint64_t{magnitude} * base + static_cast<std::uint32_t>(d);
    magnitude = static_cast<std::uint32_t>(wider);
    // Past 32 bits the scan stops after this digit; the value is then its low 32
    // bits, and the number is not whole.
    if (wider > 0xFFFFFFFFu) {
      overflowed = true;
      break;
    }
  }
  const int suffix = i < w.size() ? static_cast<unsigned char>(w[i]) : no_character;

  const std::int64_t signed_magnitude =
      negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  const bool whole = digits > 0 && !overflowed && signed_magnitude >= -2147483648LL && signed_magnitude <= 2147483647LL;
  std::int64_t value;
  if (suffix == '&') {
    value = signed_magnitude;
  } else if (!negative && magnitude <= 0xFFFF) {
    // A 16-bit result without "-" is a 16-bit two's complement integer.
    value = magnitude >= 0x8000 ? static_cast<std::int64_t>(magnitude) - 0x10000 : magnitude;
  } else {
    // 32-bit two's complement of the signed magnitude.
    const std::uint32_t bits = negative ? 0u - magnitude : magnitude;
    value = bits >= 0x80000000u ? static_cast<std::int64_t>(bits) - 0x100000000LL : bits;
  }
  check_suffix(suffix, whole, static_cast<double>(value));
  return static_cast<double>(value);
}

}  // namespace

double text_to_number(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_leading_blank(text[i])) ++i;
  if (i < text.size() && text[i] == '&') return based_integer(text.substr(i + 1));
  const std::string_view w = text.substr(i, max_examined);
  double value;
  if (decimal_number_fast(w, i, value)) return value;
  return decimal_number_stepwise(w);
}

double detail::text_to_number_stepwise(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_leading_blank(text[i])) ++i;
  if (i < text.size() && text[i] == '&') return based_integer(text.substr(i + 1));
  return decimal_number_stepwise(text.substr(i, max_examined));
}

}  // namespace rt
