// Text to number: the documented texts, the round trip through the time-in file,
// bad input, the power-of-ten factors, and generated texts against an exact model
// of the same steps built on plain big integers.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/jobs.h"
#include "rt/error.h"
#include "rt/extended.h"
#include "rt/number_text.h"
#include "rt/power_of_ten.h"
#include "rt/text_to_number_stepwise.h"

namespace {

// Comparing bits is stricter than ==, which takes 0 and -0 as equal, so a wrong sign on a zero
// shows up.
std::uint64_t bits_of(double x) { return std::bit_cast<std::uint64_t>(x); }
std::uint32_t bits_of(float x) { return std::bit_cast<std::uint32_t>(x); }

// The result of a conversion: a double, or the number of the error raised.
struct outcome {
  double value = 0;
  // 0 means that no error was raised. The value is 0 whenever this is set, so two failed outcomes
  // also agree bit for bit.
  int error = 0;
};

// Reads from a copy of exactly the text's bytes on the heap, so that reading past
// the end is caught by the address sanitizer when it is on.
outcome convert(std::string_view text, double (*conversion)(std::string_view) = rt::text_to_number) {
  // The copy has no closing zero byte, so a conversion that relies on one reads past the end. An
  // empty text gives a zero-length array, which new allows. The result is a plain double, so the
  // copy may be freed on return.
  const std::unique_ptr<char[]> copy(new char[text.size()]);
  std::memcpy(copy.get(), text.data(), text.size());
  try {
    return {conversion(std::string_view(copy.get(), text.size())), 0};
  } catch (const rt::run_error& e) {
    return {0, e.code};
  }
}

// Each text goes through two stages, the conversion to a double and then the store into a single,
// and each stage can fail by itself. "1E39" is a fine double but raises error 6 when stored.
TEST(TextToNumber, DocumentedTexts) {
  struct row {
    std::string text;
    double value;  // when error is 0
    int error;
    float single;  // when store_error is 0
    int store_error;
  };
  // Based integers without a suffix wrap by size: "&HFFFF" fits 16 bits and reads as -1, while
  // "&H10000" needs more and reads as 65536. The suffix "&" turns the wrapping off, so "&HFFFF&"
  // is 65535.
  const row rows[] = {
      {"", 0, 0, 0, 0},
      {"abc", 0, 0, 0, 0},
      {"-0", 0, 0, 0, 0},
      {"07", 7, 0, 7, 0},
      {" 754.9333", 754.9333, 0, 754.93328857421875f, 0},
      {"1.666667E-02", 0.01666667, 0, 0.0166666693985462188720703125f, 0},
      {"- 5", -5, 0, -5, 0},
      {"1 2", 12, 0, 12, 0},
      {"  +  7 . 5 E - 1", 0.75, 0, 0.75f, 0},
      {"5-3", 5, 0, 5, 0},
      {"1.5.6", 1.5, 0, 1.5f, 0},
      {".5", 0.5, 0, 0.5f, 0},
      {"1E", 1, 0, 1, 0},
      {"1d2", 100, 0, 100, 0},
      {"1E-400", 0, 0, 0, 0},
      {"1E400", 0, 6, 0, 0},
      {"1.5%", 0, 13, 0, 0},
      {"40000%", 0, 13, 0, 0},
      {"40000&", 40000, 0, 40000, 0},
      {"5#", 5, 0, 5, 0},
      {"&HFFFF", -1, 0, -1, 0},
      {"&h1f", 31, 0, 31, 0},
      {"&17", 15, 0, 15, 0},
      {"&H", 0, 0, 0, 0},
      {"1E39", 1e39, 0, 0, 6},
      // The rules of the based integers and suffixes beyond the table.
      {"&H8000", -32768, 0, -32768, 0},
      {"&H10000", 65536, 0, 65536, 0},
      {"&HFFFFFFFF", -1, 0, -1, 0},
      {"&HFFFF%", -1, 0, -1, 0},
      {"&HFFFF&", 65535, 0, 65535, 0},
      {"&HFFFFFFFF&", 0, 13, 0, 0},
      {"&HFFFFFFFF%", 0, 13, 0, 0},
      {"&H-1", -1, 0, -1, 0},
      {"&H-8000&", -32768, 0, -32768, 0},
      {"&H80000000", -2147483648.0, 0, -2147483648.0f, 0},
      {"&H80000000&", 0, 13, 0, 0},
      {"&H-80000000&", -2147483648.0, 0, -2147483648.0f, 0},
      {"&o777", 511, 0, 511, 0},
      {"&H 1", 0, 0, 0, 0},   // nothing is skipped in a based integer
      {"&H1 %", 1, 0, 1, 0},  // so the blank ends it, and "%" is not looked at
      {"&18", 1, 0, 1, 0},    // 8 is no octal digit
      {" \t\n&HA", 10, 0, 10, 0},
      {"32767%", 32767, 0, 32767, 0},
      {"-32768%", -32768, 0, -32768, 0},
      {"32768%", 0, 13, 0, 0},
      {"2147483647&", 2147483647.0, 0, 2147483648.0f, 0},
      {"2147483648&", 0, 13, 0, 0},
      {"-2147483648 &", -2147483648.0, 0, -2147483648.0f, 0},
      {"1E2&", 0, 13, 0, 0},
      {"%", 0, 13, 0, 0},
      {"-%", 0, 13, 0, 0},
      {"5!", 5, 0, 5, 0},
      {"5 x", 5, 0, 5, 0},
      {"-1E-400", 0, 0, 0, 0},  // never -0
      {"1e5", 100000, 0, 100000, 0},
      {"1D+2", 100, 0, 100, 0},
      {"1E99999", 0, 6, 0, 0},
      {"1E-99999", 0, 0, 0, 0},
      {"0E99999", 0, 0, 0, 0},
      // An exponent past the 32-bit range stops at 32767 all the same, in the
      // fast scan and, with a blank inside, in the character-by-character one:
      // it never wraps around to a small or negative one.
      {"1E4294967297", 0, 6, 0, 0},
      {"1E-4294967297", 0, 0, 0, 0},
      {"1E4294967296", 0, 6, 0, 0},
      {"5E-4294967296", 0, 0, 0, 0},
      {"1E2147483648", 0, 6, 0, 0},
      {"1E-2147483649", 0, 0, 0, 0},
      {"1E18446744073709551617", 0, 6, 0, 0},
      {"1 E4294967297", 0, 6, 0, 0},
      {"1 E-4294967297", 0, 0, 0, 0},
      {"\r5", 5, 0, 5, 0},
      // A carriage return is no leading blank: the decimal number starts at it,
      // passes over it, and ends at "&" without a digit, so "&" is a suffix after
      // a number that is not whole.
      {"\r&H10", 0, 13, 0, 0},
      {" \r&H10", 0, 13, 0, 0},
      {"\r&", 0, 13, 0, 0},
      {"\n&H10", 16, 0, 16, 0},
  };
  for (const row& r : rows) {
    const outcome o = convert(r.text);
    EXPECT_EQ(o.error, r.error) << '"' << r.text << '"';
    // After an error there is no value to compare or to store.
    if (r.error != 0 || o.error != 0) continue;
    EXPECT_EQ(bits_of(o.value), bits_of(r.value)) << '"' << r.text << '"' << o.value;
    int store_error = 0;
    float single = 0;
    try {
      single = rt::store_single(o.value);
    } catch (const rt::run_error& e) {
      store_error = e.code;
    }
    EXPECT_EQ(store_error, r.store_error) << '"' << r.text << '"';
    if (store_error == 0) {
      EXPECT_EQ(bits_of(single), bits_of(r.single)) << '"' << r.text << '"';
    }
  }
}

// The clock reading's own minute of day.
float minute_of_day(int h, int m, int s) {
  // The function under test takes singles; whole hours, minutes and seconds convert to them
  // exactly.
  return app::minute_of_day(static_cast<float>(h), static_cast<float>(m), static_cast<float>(s));
}

// Number texts carry about seven digits, so a minute can come back one single step away. For
// 12:34:56 that step is 2^-14, which is why the elapsed time between two equal readings prints as
// 6.103516E-05 and not as 0.
TEST(TextToNumber, ThroughTheTimeInFileAndBack) {
  struct row {
    int in_h, in_m, in_s;
    int out_h, out_m, out_s;
    const char* written;
    float read_back;
    const char* elapsed;
  };
  const row rows[] = {
      {12, 34, 56, 12, 34, 56, " 754.9333", 754.93328857421875f, " 6.103516E-05"},
      {12, 0, 30, 12, 0, 30, " 720.5", 720.5f, " 0"},
      {0, 0, 1, 0, 0, 1, " 1.666667E-02", 0.0166666693985462188720703125f, "-1.862645E-09"},
      {12, 34, 56, 12, 34, 50, " 754.9333", 754.93328857421875f, "-9.997559E-02"},
  };
  for (const row& r : rows) {
    const std::string written = rt::number_text(minute_of_day(r.in_h, r.in_m, r.in_s));
    EXPECT_EQ(written, r.written);
    const float back = rt::store_single(rt::text_to_number(written));
    EXPECT_EQ(bits_of(back), bits_of(r.read_back)) << written;
    // Subtracts in extended precision and rounds once, on the store. Rounding earlier could change
    // the small differences in the table.
    const float elapsed = rt::store_single(rt::extended(minute_of_day(r.out_h, r.out_m, r.out_s)) - rt::extended(back));
    EXPECT_EQ(rt::number_text(elapsed), r.elapsed) << written;
  }
}

TEST(TextToNumber, EveryClockFieldAndEveryMinuteTextReadsBack) {
  // The program's own data never fails: two-digit fields, and each minute of
  // the day written and read again has the same number text.
  for (int v = 0; v < 100; ++v) {
    // The field has no closing zero byte, so the view is given its length of 2 explicitly.
    const char field[2] = {static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
    EXPECT_EQ(rt::text_to_number(std::string_view(field, 2)), v);
  }
  // The range includes 86400, which gives hour 24, minute 0 and second 0, the reading that
  // midnight rounds up to.
  for (int t = 0; t <= 86400; ++t) {
    const float minute = minute_of_day(t / 3600, t / 60 % 60, t % 60);
    const std::string text = rt::number_text(minute);
    const float back = rt::store_single(rt::text_to_number(text));
    // Compares texts, not singles, because the number read back may differ from the first one in
    // its last bit and still print the same.
    ASSERT_EQ(rt::number_text(back), text) << t;
  }
}

TEST(TextToNumber, BadInputNeverCrashes) {
  // A "1" and these 254 zeros fill the 255 examined characters exactly, so one more zero must not
  // multiply the value by ten.
  const std::string zeros_254(254, '0');
  const double e254 = rt::text_to_number("1E254");
  struct row {
    std::string text;
    double value;
    int error;
  };
  // In the rows with blanks before "%", 251 blanks put the suffix at character 255, where it is
  // seen and refused. With 252 it is character 256 and the value 1.5 stands. A run of ones counts
  // 255 digits, of which 18 are kept, hence the exponent 237 in the expected value.
  const row rows[] = {
      {"", 0, 0},
      {"+", 0, 0},
      {"-", 0, 0},
      {" - ", 0, 0},
      {".", 0, 0},
      {"&", 0, 0},
      {"&H-", 0, 0},
      {"&O+", 0, 0},
      {"E+", 0, 0},
      {"1E+", 1, 0},
      {"1E-", 1, 0},
      {"1E +", 1, 0},
      {"1 E", 1, 0},
      // 255 characters are examined, counted after the leading blanks.
      {"1" + zeros_254, e254, 0},
      {"1" + zeros_254 + "0", e254, 0},
      {"   1" + zeros_254 + "0", e254, 0},
      {"1.5" + std::string(251, ' ') + "%", 0, 13},
      {"1.5" + std::string(252, ' ') + "%", 1.5, 0},
      {"." + std::string(254, '0') + "1", 0, 0},
      {std::string(10000, '1'), rt::text_to_number("111111111111111111E237"), 0},
      {std::string(10000, '1') + "E99", rt::text_to_number("111111111111111111E237"), 0},
      {std::string(10000, '0'), 0, 0},
      {"." + std::string(10000, '9'), 1.0, 0},
      {"&H" + std::string(40, '7'), 2004318071.0, 0},  // stops after the 9th digit: its low 32 bits
      {"&H" + std::string(9, '7') + "&", 0, 13},
      {"&H" + std::string(9, '7') + "%", 0, 13},
      {"&H" + std::string(300, '0') + "1", 0, 0},
  };
  for (const row& r : rows) {
    const outcome o = convert(r.text);
    EXPECT_EQ(o.error, r.error) << r.text.substr(0, 40);
    if (o.error == 0 && r.error == 0) {
      EXPECT_EQ(o.value, r.value) << r.text.substr(0, 40);
    }
  }
  // Every byte value after a digit, and alone.
  for (int c = 0; c < 256; ++c) {
    // Built with a length, so that the byte value 0 also makes a text of one character. After the
    // digit 7 even "%" and "&" are valid, as 7 is whole. Alone or after "&H" a byte may raise an
    // error, so there only the absence of a crash counts.
    const std::string one(1, static_cast<char>(c));
    EXPECT_EQ(convert("7" + one).error, 0) << c;
    (void)convert(one);
    (void)convert("&H" + one);
  }
}

// --- An exact model of the same steps, with plain big integers.

class big {
 public:
  // The default value is zero, held as an empty list of words.
  big() = default;
  // Stores the low word first and stops when nothing is left, so there is no high zero word and 0
  // gives the empty list.
  explicit big(std::uint64_t v) {
    while (v != 0) {
      w_.push_back(static_cast<std::uint32_t>(v));
      v >>= 32;
    }
  }
  // Multiplies by ten n times, which is exact at any size; n of 0 gives 1.
  static big power_of_ten(int n) {
    big p(1);
    for (int i = 0; i < n; ++i) p = p * big(10);
    return p;
  }
  // Schoolbook multiplication, one row for each word of a. The running sum cannot overflow:
  // (2^32-1)^2 plus two further words of 2^32-1 is exactly 2^64-1.
  friend big operator*(const big& a, const big& b) {
    big r;
    r.w_.assign(a.w_.size() + b.w_.size(), 0);
    for (std::size_t i = 0; i < a.w_.size(); ++i) {
      std::uint64_t carry = 0;
      for (std::size_t j = 0; j < b.w_.size(); ++j) {
        const std::uint64_t v = std::uint64_t{a.w_[i]} * b.w_[j] + r.w_[i + j] + carry;
        r.w_[i + j] = static_cast<std::uint32_t>(v);
        carry = v >> 32;
      }
      // Plain assignment is enough, because no earlier row has reached this word.
      r.w_[i + b.w_.size()] = static_cast<std::uint32_t>(carry);
    }
    r.trim();
    return r;
  }
  // Takes n of 0 or more and splits it into whole words and leftover bits: 35 moves everything up
  // one word and three bits. The extra word at the top takes the bits pushed out of the last one.
  big shifted_left(int n) const {
    big r;
    const auto words = static_cast<std::size_t>(n / 32);
    const int bits = n % 32;
    r.w_.assign(w_.size() + words + 1, 0);
    for (std::size_t i = 0; i < w_.size(); ++i) {
      // Widened to 64 bits, so the upper half holds what spills into the next word; it is zero
      // when no bits are left over.
      const std::uint64_t v = std::uint64_t{w_[i]} << bits;
      r.w_[i + words] |= static_cast<std::uint32_t>(v);
      r.w_[i + words + 1] |= static_cast<std::uint32_t>(v >> 32);
    }
    r.trim();
    return r;
  }
  // Relies on the highest word being nonzero. 10 is binary 1010, so 32 less 28 leading zeros gives
  // 4.
  int bit_length() const {
    if (w_.empty()) return 0;
    return static_cast<int>(32 * w_.size()) - std::countl_zero(w_.back());
  }
  // Bits above the stored words read as 0.
  bool bit(int i) const {
    const auto word = static_cast<std::size_t>(i / 32);
    return word < w_.size() && ((w_[word] >> (i % 32)) & 1) != 0;
  }
  // With no high zero words, the number with more words is the larger. At equal length the highest
  // differing word decides.
  friend int compare(const big& a, const big& b) {
    if (a.w_.size() != b.w_.size()) return a.w_.size() < b.w_.size() ? -1 : 1;
    for (std::size_t i = a.w_.size(); i-- > 0;)
      if (a.w_[i] != b.w_[i]) return a.w_[i] < b.w_[i] ? -1 : 1;
    return 0;
  }
  // Quotient and remainder, one bit at a time (schoolbook long division in base 2).
  friend std::pair<big, big> divide(const big& a, const big& b) {
    // Both results keep a fixed size, high zero words included, until the loop ends, which is why
    // it uses below and not compare. The divisor must be positive. For 7 / 2 the remainder runs 1,
    // 3 less 2, 3 less 2, which sets quotient bits 1 and 0: quotient 3, remainder 1.
    big q, r;
    q.w_.assign(a.w_.size() + 1, 0);
    r.w_.assign(b.w_.size() + 1, 0);
    for (int i = a.bit_length() - 1; i >= 0; --i) {
      // r = 2r + bit i of a; r stays below 2b, so b's size plus one word holds it.
      std::uint32_t carry = a.bit(i) ? 1 : 0;
      // Goes from the low word up, handing each word's top bit to the next one.
      for (auto& word : r.w_) {
        const std::uint32_t next = word >> 31;
        word = (word << 1) | carry;
        carry = next;
      }
      // One subtraction is enough, since the remainder is still below twice the divisor here.
      if (!r.below(b)) {
        r.subtract_in_place(b);
        q.w_[static_cast<std::size_t>(i / 32)] |= 1u << (i % 32);
      }
    }
    // Restores the form without high zero words that bit_length and compare depend on.
    q.trim();
    r.trim();
    return {q, r};
  }
  // Gives the lowest 64 bits and drops anything above. round_rational can use it because its
  // quotient has at most 64 bits.
  std::uint64_t low64() const {
    std::uint64_t v = 0;
    for (std::size_t i = std::min<std::size_t>(w_.size(), 2); i-- > 0;) v = (v << 32) | w_[i];
    return v;
  }

 private:
  // Compares with b although this may carry high zero words.
  bool below(const big& b) const {
    // Missing words count as zero on either side, so lengths need not match. Equal numbers give
    // false, which lets divide subtract down to a remainder of zero.
    for (std::size_t i = std::max(w_.size(), b.w_.size()); i-- > 0;) {
      const std::uint32_t x = i < w_.size() ? w_[i] : 0;
      const std::uint32_t y = i < b.w_.size() ? b.w_[i] : 0;
      if (x != y) return x < y;
    }
    return false;
  }
  // Needs this number to be at least b, and to have as many words as b or more; otherwise a borrow
  // would be lost at the top.
  void subtract_in_place(const big& b) {
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < w_.size(); ++i) {
      // Signed, since a word may fall to -2^32 at the lowest: 0 less a borrow less 2^32-1. Adding
      // 2^32 brings it back into range.
      std::int64_t v =
          static_cast<std::int64_t>(w_[i]) - borrow - (i < b.w_.size() ? static_cast<std::int64_t>(b.w_[i]) : 0);
      borrow = v < 0 ? 1 : 0;
      if (v < 0) v += std::int64_t{1} << 32;
      w_[i] = static_cast<std::uint32_t>(v);
    }
  }
  void trim() {
    while (!w_.empty() && w_.back() == 0) w_.pop_back();
  }
  // Words of 32 bits, lowest first. Outside of a running operation the last word is nonzero, and
  // zero is the empty list.
  std::vector<std::uint32_t> w_;
};

// A binary value: significand x 2^exponent.
struct dyadic {
  std::uint64_t significand;
  // The weight of the lowest bit of the significand, not of its highest.
  int exponent;
};

// num / den rounded to `precision` bits, to nearest, ties to even, with no bit
// below 2^min_lsb (denormals).
dyadic round_rational(const big& num, const big& den, int precision, int min_lsb) {
  // The difference in bit lengths is either the power of two at or below the quotient, or one too
  // high. For 1/10 it is 1 - 4 = -3, but 2^-3 is more than 0.1, so it drops to -4. The numerator
  // must not be zero.
  int lead = num.bit_length() - den.bit_length();
  const auto at_least_power = [&](int e) {  // num / den >= 2^e ?
    // A shift count cannot be negative, so for a negative power the numerator is shifted instead
    // of the denominator.
    return e >= 0 ? compare(num, den.shifted_left(e)) >= 0 : compare(num.shifted_left(-e), den) >= 0;
  };
  if (!at_least_power(lead)) --lead;
  // The weight of the last bit kept. Near the bottom of the double range min_lsb wins, and fewer
  // than `precision` bits remain, as in a denormal.
  const int lsb = std::max(lead - (precision - 1), min_lsb);
  // Scales one side by a power of two, without loss, so that the whole part of n / d is the wanted
  // significand and the remainder tells how to round.
  const big n = lsb >= 0 ? num : num.shifted_left(-lsb);
  const big d = lsb >= 0 ? den.shifted_left(lsb) : den;
  auto [q, r] = divide(n, d);
  std::uint64_t s = q.low64();
  // Twice the remainder against the divisor tells below half, exactly half or above half. At
  // exactly half only an odd significand goes up: 2.5 stays at 2, while 3.5 becomes 4.
  const int c = compare(r.shifted_left(1), d);
  int e = lsb;
  if (c > 0 || (c == 0 && (s & 1) != 0)) {
    ++s;
    // At 64 bits the increment itself wraps to 0, and shifting by 64 would be undefined, so 0 is
    // the value to look for.
    const std::uint64_t limit = precision < 64 ? std::uint64_t{1} << precision : 0;
    if (s == limit) {  // carried into a new bit
      s = std::uint64_t{1} << (precision - 1);
      ++e;
    }
  }
  return {s, e};
}

// Writes the value as an exact fraction, with the power of two in the numerator or the denominator
// by its sign, so the only rounding is the one in round_rational.
dyadic round_dyadic(const big& sig, int exponent, int precision, int min_lsb) {
  return exponent >= 0 ? round_rational(sig.shifted_left(exponent), big(1), precision, min_lsb)
                       : round_rational(sig, big(1).shifted_left(-exponent), precision, min_lsb);
}

// Far below any bit weight that occurs here, so rounding with it keeps the full precision, as if
// exponents had no lower end.
constexpr int no_limit = -100000;

// The reciprocal is rounded from the exact 1 / 10^n and not from the rounded power, since a second
// rounding could change the last bit. Results are kept for the whole run, because the generated
// tests ask for the same few factors thousands of times.
dyadic model_factor(int n, bool reciprocal) {
  static std::map<std::pair<int, bool>, dyadic> known;
  const auto it = known.find({n, reciprocal});
  if (it != known.end()) return it->second;
  const dyadic f = reciprocal ? round_rational(big(1), big::power_of_ten(n), 64, no_limit)
                              : round_rational(big::power_of_ten(n), big(1), 64, no_limit);
  known[{n, reciprocal}] = f;
  return f;
}

// m x 10^p by the three rounded factors, then to double. Gives the double, or
// error 6 for a product that rounds beyond the largest double.
outcome model_scale(std::uint64_t m, int p) {
  // The clamp changes no result for the 18-digit m passed in, which lies between 10^17 and 10^18.
  // At -346 the product is below 10^-328 and rounds to zero; at 314 it is at least 10^331 and
  // overflows.
  p = std::clamp(p, -346, 314);
  const int a = std::abs(p);
  dyadic v{m, 0};
  // Splits the power into ones, eights and sixty-fours: 346 becomes 2 + 24 + 320. The smallest
  // part goes first, and the order matters because each product is rounded before the next.
  for (int n : {a % 8, (a / 8) % 8 * 8, a / 64 * 64}) {
    if (n == 0) continue;
    const dyadic f = model_factor(n, p < 0);
    // The product of two 64-bit significands is exact in big, so each step rounds just once, to 64
    // bits.
    v = round_dyadic(big(v.significand) * big(f.significand), v.exponent + f.exponent, 64, no_limit);
  }
  const dyadic d = round_dyadic(big(v.significand), v.exponent, 53, -1074);
  // With a full 53-bit significand, exponent + 52 is the weight of the top bit, and the largest
  // double has its top bit at 2^1023.
  if (d.exponent + 52 > 1023) return {0, 6};
  return {std::ldexp(static_cast<double>(d.significand), d.exponent), 0};
}

TEST(TextToNumber, FactorsAreTheNearestExtendedValues) {
  // Group 0 holds 10^1 to 10^7, group 1 the multiples of 8 up to 56, and group 2 those of 64 up to
  // 320. These are the nonzero parts that model_scale can ask for.
  for (int g = 0; g < 3; ++g)
    for (int i = 1; i <= (g == 2 ? 5 : 7); ++i) {
      const int n = (g == 0 ? 1 : g == 1 ? 8 : 64) * i;
      for (bool reciprocal : {false, true}) {
        const dyadic f = model_factor(n, reciprocal);
        const rt::extended& e =
            (reciprocal ? rt::power_of_ten::factors.negative : rt::power_of_ten::factors.positive)[g][i];
        EXPECT_EQ(e.significand(), f.significand) << n << reciprocal;
        // The extended exponent has a bias of 16383 and belongs to the top bit, so 63 more comes
        // off to reach the weight of the lowest bit.
        EXPECT_EQ(e.biased_exponent() - 16383 - 63, f.exponent) << n << reciprocal;
      }
    }
}

// A generated decimal text together with what it means.
struct generated {
  std::string text;
  bool negative = false;
  std::string digits;  // the mantissa digits in order
  int point = -1;      // digits before the point, or -1 without a point
  // Set as soon as the letter is written, even with no digits after it, because the letter alone
  // makes the number count as not whole.
  bool letter = false;
  int exponent = 0;  // as written, before the limit
  // 0 stands for no suffix; "x" and "," just end the number.
  char suffix = 0;
};

// Draws zero or more blanks. The carriage return is used only inside a number, since in front of
// one it is not a leading blank and would change the meaning of a based integer.
std::string blanks(std::mt19937_64& random, bool inner) {
  static const char set[] = {' ', '\t', '\n', '\r'};
  std::string s;
  while (random() % 3 == 0) s += set[random() % (inner ? 4 : 3)];
  return s;
}

generated generate_decimal(std::mt19937_64& random) {
  generated g;
  // Only one text in four may have blanks inside; in the others each gap is empty, so plain texts
  // are covered too.
  const bool spaced = random() % 4 == 0;
  const auto gap = [&] { return spaced ? blanks(random, true) : std::string(); };
  g.text = blanks(random, false);
  if (const auto s = random() % 3; s != 0) {
    g.negative = s == 2;
    g.text += g.negative ? '-' : '+';
    g.text += gap();
  }
  const int zeros = random() % 3 == 0 ? static_cast<int>(random() % 4) : 0;
  const int count = 1 + static_cast<int>(random() % 25);
  g.digits = std::string(static_cast<std::size_t>(zeros), '0');
  for (int i = 0; i < count; ++i) g.digits += static_cast<char>('0' + random() % 10);
  // May be 0 or the full digit count, giving texts such as ".5" and "5.".
  if (random() % 2 == 0) g.point = static_cast<int>(random() % (g.digits.size() + 1));
  // Runs one step past the last digit, so that a point at the very end is still written.
  for (int i = 0; i <= static_cast<int>(g.digits.size()); ++i) {
    if (i == g.point) g.text += "." + gap();
    if (i < static_cast<int>(g.digits.size())) g.text += g.digits[static_cast<std::size_t>(i)] + gap();
  }
  if (random() % 5 != 0) {
    g.letter = true;
    g.text += "EeDd"[random() % 4] + gap();
    const bool minus = random() % 2 == 0;
    if (minus || random() % 2 == 0) g.text += std::string(minus ? "-" : "+") + gap();
    // One time in ten the letter stands without digits and the exponent stays 0, as in "1E".
    if (random() % 10 != 0) {
      // Now and then large enough to pass the limit of 32767 that expected_decimal applies.
      const int magnitude = random() % 20 == 0 ? static_cast<int>(random() % 200000) : static_cast<int>(random() % 400);
      g.exponent = minus ? -magnitude : magnitude;
      for (char c : std::to_string(magnitude)) g.text += c + gap();
    }
  }
  static const char suffixes[] = {0, 0, 0, '#', '!', '%', '&', 'x', ','};
  g.suffix = suffixes[random() % sizeof suffixes];
  if (g.suffix != 0) g.text += g.suffix;
  return g;
}

// What the text means, worked out from the generated parts rather than the text.
outcome expected_decimal(const generated& g) {
  // Leading zeros do not use up the 18 kept digits. Without any nonzero digit the value stays a
  // positive 0, whatever the sign and exponent.
  const std::size_t first = g.digits.find_first_not_of('0');
  outcome o;
  std::uint64_t m = 0;
  int p = 0;
  if (first != std::string::npos) {
    // Digits past the 18th are cut off, not rounded, and a shorter run is filled with zeros, so m
    // has exactly 18 digits.
    std::string kept = g.digits.substr(first, 18);
    kept.resize(18, '0');
    m = std::stoull(kept);
    const int before_point = g.point < 0 ? static_cast<int>(g.digits.size()) : g.point;
    // Digits before the point counted from the first nonzero one, negative when zeros follow the
    // point. For "0.0025" it is 1 - 3 = -2, so p is -20, and 250000000000000000 x 10^-20 gives
    // 0.0025 again.
    const int k = before_point - static_cast<int>(first);
    const int t = std::clamp(g.exponent, -32767, 32767);
    p = t + k - 18;
    o = model_scale(m, p);
    // An overflow comes before the suffix check: a number too large that ends in "%" gives 6 and
    // not 13.
    if (o.error != 0) return o;
    // A value that was scaled down to zero keeps no minus sign.
    if (g.negative && o.value != 0) o.value = -o.value;
  }
  // Depends on how the number is written, not only on its value: "1E2&" and "1.0%" fail although
  // 100 and 1 are whole. "%" then narrows the range to 16 bits.
  const bool whole = g.point < 0 && !g.letter && o.value >= -2147483648.0 && o.value <= 2147483647.0;
  if ((g.suffix == '%' && (!whole || o.value < -32768 || o.value > 32767)) || (g.suffix == '&' && !whole))
    return {0, 13};
  return o;
}

TEST(TextToNumber, GeneratedDecimalTextsFollowTheModel) {
  // A fixed seed makes each run try the same sequence, so a failing text can be met again.
  std::mt19937_64 random(7);
  // Counts the texts that reach the accuracy check, so that the skips below cannot quietly leave
  // it with nothing to do.
  int within_one_unit = 0;
  for (int i = 0; i < 3000; ++i) {
    const generated g = generate_decimal(random);
    const outcome want = expected_decimal(g);
    const outcome got = convert(g.text);
    ASSERT_EQ(got.error, want.error) << '"' << g.text << '"';
    ASSERT_EQ(bits_of(got.value), bits_of(want.value)) << '"' << g.text << '"';
    // Against the correctly rounded value of the 18 kept digits: never more than
    // one unit in the last place away (the scaling rounds up to three products
    // to 64 bits and then the last one to a double).
    const std::size_t first = g.digits.find_first_not_of('0');
    if (got.error != 0 || first == std::string::npos || got.value == 0) continue;
    std::string kept = g.digits.substr(first, 18);
    kept.resize(18, '0');
    const int before_point = g.point < 0 ? static_cast<int>(g.digits.size()) : g.point;
    const int p = std::clamp(g.exponent, -32767, 32767) + before_point - static_cast<int>(first) - 18;
    // Outside this range model_scale clamps the power, so the exact value would belong to another
    // number.
    if (p < -346 || p > 314) continue;
    const big m(std::stoull(kept));
    // Rounds the exact fraction once, straight to a double, where the conversion rounds after each
    // factor.
    const dyadic exact = p >= 0 ? round_rational(m * big::power_of_ten(p), big(1), 53, -1074)
                                : round_rational(m, big::power_of_ten(-p), 53, -1074);
    if (exact.exponent + 52 > 1023) continue;
    const double nearest = std::ldexp(static_cast<double>(exact.significand), exact.exponent);
    // The bit patterns of neighbouring positive doubles are consecutive integers, so their
    // difference counts units in the last place. fabs takes the sign bit out first.
    const auto distance =
        static_cast<std::int64_t>(bits_of(std::fabs(got.value))) - static_cast<std::int64_t>(bits_of(nearest));
    ASSERT_LE(std::abs(distance), 1) << '"' << g.text << '"';
    ++within_one_unit;
  }
  EXPECT_GT(within_one_unit, 1000);
}

TEST(TextToNumber, GeneratedBasedIntegersFollowTheRules) {
  std::mt19937_64 random(11);
  for (int i = 0; i < 3000; ++i) {
    static const char* prefixes[] = {"&H", "&h", "&O", "&o", "&"};
    // Kinds 0 and 1 are hexadecimal, 2 and 3 octal with a letter, and 4 is the bare "&", which
    // gets no sign here.
    const int kind = static_cast<int>(random() % 5);
    const std::uint64_t base = kind < 2 ? 16 : 8;
    std::string text = blanks(random, false) + prefixes[kind];
    bool negative = false;
    if (kind < 4 && random() % 3 == 0) {
      negative = random() % 2 == 0;
      text += negative ? '-' : '+';
    }
    // At most 8 hexadecimal or 10 octal digits, so the magnitude fits 32 bits. With no digits the
    // value is 0 but does not count as whole.
    const int count = static_cast<int>(random() % (base == 16 ? 9 : 11));
    std::uint64_t magnitude = 0;
    for (int d = 0; d < count; ++d) {
      const auto v = random() % base;
      magnitude = magnitude * base + v;
      text += "0123456789abcdef"[v];
      if (base == 16 && random() % 2 == 0) text.back() = static_cast<char>(std::toupper(text.back()));
    }
    static const char suffixes[] = {0, 0, '#', '%', '&', ' ', 'g'};
    const char suffix = suffixes[random() % sizeof suffixes];
    if (suffix != 0) text += suffix;

    const std::int64_t signed_magnitude =
        negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    const bool whole = count > 0 && signed_magnitude >= -2147483648LL && signed_magnitude <= 2147483647LL;
    // Three readings: "&" keeps the magnitude as written, an unsigned number up to FFFF is taken
    // as 16 bits, and the rest as 32 bits. So 8000 becomes -32768, while -8000 with its sign
    // written stays at the same value by the 32-bit way.
    std::int64_t value;
    if (suffix == '&')
      value = signed_magnitude;
    else if (!negative && magnitude <= 0xFFFF)
      value = static_cast<std::int16_t>(static_cast<std::uint16_t>(magnitude));
    else
      value = static_cast<std::int32_t>(static_cast<std::uint32_t>(signed_magnitude));
    outcome want{static_cast<double>(value), 0};
    // The range for "%" is tested on the wrapped value, but wholeness on the magnitude as written.
    // "&HFFFF%" is therefore -1, while "&HFFFFFFFF%" fails, because 4294967295 does not fit 32
    // signed bits.
    if ((suffix == '%' && (!whole || value < -32768 || value > 32767)) || (suffix == '&' && !whole)) want = {0, 13};
    const outcome got = convert(text);
    ASSERT_EQ(got.error, want.error) << '"' << text << '"';
    ASSERT_EQ(bits_of(got.value), bits_of(want.value)) << '"' << text << '"';
  }
}

// --- The fast paths against the character-by-character scan and the extended
// type's own operators.

// A text of the shape that the fast scan takes, now and then with something that
// sends it back: blanks inside, a second point, a suffix, a text cut short.
std::string generate_plain(std::mt19937_64& random) {
  const auto digits = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + random() % 10);
    return s;
  };
  // Run lengths around the eight-digit words and the 18 kept digits.
  const auto run_length = [&] {
    // Short runs are drawn more often than long ones. Up to 44 digits go well past the 18 that are
    // kept, and a run of none leaves a bare point or no mantissa at all.
    switch (random() % 4) {
      case 0: return static_cast<int>(random() % 4);
      case 1: return static_cast<int>(random() % 10);
      case 2: return static_cast<int>(random() % 20);
      default: return static_cast<int>(random() % 45);
    }
  };
  std::string s;
  if (random() % 4 == 0) s += " \t\n"[random() % 3];
  if (const auto sign = random() % 4; sign < 2) s += "+-"[sign];
  if (random() % 5 == 0) s += std::string(random() % 4, '0');
  s += digits(run_length());
  if (random() % 4 != 0) {
    s += '.';
    if (random() % 5 == 0) s += std::string(random() % 6, '0');
    s += digits(run_length());
  }
  if (random() % 3 != 0) {
    s += "EeDd"[random() % 4];
    if (const auto sign = random() % 3; sign < 2) s += "+-"[sign];
    int magnitude;
    switch (random() % 8) {
      case 0: magnitude = static_cast<int>(random() % 100); break;
      case 1: magnitude = 280 + static_cast<int>(random() % 100); break;  // the edges of the double range
      case 2: magnitude = static_cast<int>(random() % 100000); break;
      default: magnitude = static_cast<int>(random() % 400); break;
    }
    if (random() % 10 != 0) s += std::to_string(magnitude);
    // Cutting off up to two characters can leave a bare letter, or a letter with only a sign after
    // it.
    if (random() % 20 == 0) s = s.substr(0, s.size() - random() % 3);
  }
  static const char* tails[] = {"",   "",  "",  "",  "",  "#",  "!",  "%",  "&",   "x",  ",",   ".",
                                ".5", "+", "-", "E", " ", "\t", "\r", " 5", "\r%", " &", "\n7", "\0"};
  s += tails[random() % (sizeof tails / sizeof *tails)];
  if (random() % 30 == 0) s.insert(random() % (s.size() + 1), 1, " \t\n\r"[random() % 4]);
  if (random() % 50 == 0) s = std::string(random() % 300, '1') + s;  // past the 255 examined
  return s;
}

// The count of texts to try: VORNIK_TEXT_TO_NUMBER_TEXTS when set, else `normal`.
int text_count(int normal) {
  const char* v = std::getenv("VORNIK_TEXT_TO_NUMBER_TEXTS");
  return v != nullptr ? std::atoi(v) : normal;
}

TEST(TextToNumber, FastPathsGiveTheStepwiseResults) {
  std::mt19937_64 random(2027);
  const int count = text_count(300000);
  int errors = 0, zeros = 0;
  for (int i = 0; i < count; ++i) {
    const std::string text = generate_plain(random);
    // The stepwise conversion is the reference. Both read their own exact copy of the text, so
    // reading past the end can be caught in either.
    const outcome want = convert(text, rt::detail::text_to_number_stepwise);
    const outcome got = convert(text);
    ASSERT_EQ(got.error, want.error) << '"' << text << '"';
    ASSERT_EQ(bits_of(got.value), bits_of(want.value)) << '"' << text << '"';
    if (want.error != 0) ++errors;
    if (want.error == 0 && want.value == 0) ++zeros;
  }
  // The texts reach both errors and zero, and mostly give a value.
  EXPECT_GT(errors, count / 50);
  EXPECT_LT(errors + zeros, count / 2);
}

TEST(TextToNumber, FastScalingGivesTheStepwiseResultForEveryPower) {
  // 18 digits and every power of ten that scaling meets, and then some.
  std::mt19937_64 random(99);
  // The added 1 keeps at least one full pass over the powers when the count is set low. With
  // 300000 there are 101 passes of 711 powers each.
  const int rounds = text_count(300000) / 3000 + 1;
  for (int round = 0; round < rounds; ++round)
    for (int p = -370; p <= 340; ++p) {
      // 10^17 plus a number below 9 x 10^17 has exactly 18 digits.
      std::string text = std::to_string(100'000'000'000'000'000u + random() % 900'000'000'000'000'000u);
      if (round % 3 == 1) text.resize(1 + random() % 18);                             // fewer digits, padded with zeros
      if (round % 3 == 2) text.back() = static_cast<char>('0' + (random() % 2) * 5);  // near halfway
      // With all 18 digits present the scaling power equals this exponent, so it runs from -371 to
      // 339, past both ends of the range in which the result can still change.
      text += "E" + std::to_string(p - 1);
      const outcome want = convert(text, rt::detail::text_to_number_stepwise);
      const outcome got = convert(text);
      ASSERT_EQ(got.error, want.error) << text;
      ASSERT_EQ(bits_of(got.value), bits_of(want.value)) << text;
    }
}

TEST(TextToNumber, FastPathsGiveTheStepwiseResultsAtTheEdges) {
  // Values around the largest double, the smallest normal and denormal ones, half of the smallest
  // denormal, 2^64 and 2^53 + 1, which lies halfway between two doubles. After those come the
  // limits of the suffixes, and digit runs on either side of 8, 16 and 18.
  const std::vector<std::string> texts = {"1.797693134862315E308",
                                          "1.7976931348623157E308",
                                          "1.7976931348623158E308",
                                          "1.797693134862315807E308",
                                          "1.797693134862315808E308",
                                          "1.7976931348623159E308",
                                          "2.2250738585072011E-308",
                                          "2.2250738585072014E-308",
                                          "4.9406564584124654E-324",
                                          "2.4703282292062327E-324",
                                          "2.4703282292062328E-324",
                                          "1E-324",
                                          "1E-345",
                                          "1E-346",
                                          "1E-347",
                                          "999999999999999999E-364",
                                          "1E309",
                                          "999999999999999999E290",
                                          "9E307",
                                          "18446744073709551615",
                                          "18446744073709551616",
                                          "9007199254740993",
                                          "123456789012345678901234567890",
                                          "." + std::string(40, '0') + "1",
                                          "00000000000000000000000001",
                                          "0.000000000000000000000000",
                                          "2147483647&",
                                          "2147483648&",
                                          "-2147483648&",
                                          "-2147483649&",
                                          "32767%",
                                          "32768%",
                                          "-32768%",
                                          "-32769%",
                                          "1.0%",
                                          "1E0&",
                                          "12345678",
                                          "123456789",
                                          "1234567890123456",
                                          "12345678901234567",
                                          "123456789012345678",
                                          "1234567890123456789",
                                          "12345678.12345678",
                                          "1234567812345678.",
                                          ".1234567812345678"};
  for (const std::string& text : texts)
    for (const char* sign : {"", "-", "+", " "}) {
      // The sign goes in front even of texts that already have one. Both conversions must then
      // agree on what a doubled sign means, and "-" before "2147483648&" moves it to the other
      // limit.
      const outcome want = convert(std::string(sign) + text, rt::detail::text_to_number_stepwise);
      const outcome got = convert(std::string(sign) + text);
      EXPECT_EQ(got.error, want.error) << sign << text;
      EXPECT_EQ(bits_of(got.value), bits_of(want.value)) << sign << text;
    }
}

}  // namespace
