// Number text of a single: the documented values, the two halves (digits, then
// layout) apart, and a sweep through the bit patterns against the plain reference.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "app/jobs.h"
#include "number_text_reference.h"
#include "rt/number_text.h"

namespace {

float from_bits(std::uint32_t b) { return std::bit_cast<float>(b); }
std::uint32_t bits_of(float x) { return std::bit_cast<std::uint32_t>(x); }

TEST(NumberText, DocumentedValues) {
  struct row {
    float value;
    const char* text;
  };
  const row rows[] = {
      {0.0f, " 0"},
      {-0.0f, " 0"},
      {0.5f, " .5"},
      {-0.5f, "-.5"},
      {0.01666666753590106964111328125f, " 1.666667E-02"},
      {0.0333333350718021392822265625f, " 3.333334E-02"},
      {0.0500000007450580596923828125f, " .05"},
      {0.0999999940395355224609375f, " 9.999999E-02"},
      {0.100000001490116119384765625f, " .1"},
      {0.3333333432674407958984375f, " .3333333"},
      {0.666666686534881591796875f, " .6666667"},
      {754.933349609375f, " 754.9333"},
      {1439.9832763671875f, " 1439.983"},
      {-685.5f, "-685.5"},
      {1440.0f, " 1440"},
      {1e6f, " 1000000"},
      {9999999.0f, " 9999999"},
      {1e7f, " 1E+07"},
      {12345678.0f, " 1.234568E+07"},
      {1.99999988079071044921875f, " 2"},
      {0.00999999977648258209228515625f, " .01"},
      {0.01234566979110240936279296875f, " 1.234567E-02"},
      {0.012345599941909313201904296875f, " .0123456"},
      {0.00000999999974737875163555145263671875f, " .00001"},
      {1.0000000116860974230803549289703369140625e-7f, " .0000001"},
      {1.199999957179898046888411045074462890625e-7f, " 1.2E-07"},
      {9.99999993922529029077850282192230224609375e-9f, " 1E-08"},
      {0.00006103515625f, " 6.103516E-05"},
      {-0.0999755859375f, "-9.997559E-02"},
      {std::numeric_limits<float>::max(), " 3.402823E+38"},
      // From the time-in file and back, and the smallest minutes of day.
      {-0x1p-29f, "-1.862645E-09"},
      {1.0f / 60 * 4, " 6.666667E-02"},
      {std::numeric_limits<float>::denorm_min(), " 1.401298E-45"},
      {-std::numeric_limits<float>::min(), "-1.175494E-38"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(rt::number_text(r.value), r.text) << r.value;
    EXPECT_EQ(reference::number_text(r.value), r.text) << r.value;
  }
}

TEST(NumberText, SixteenAndSevenDigits) {
  struct row {
    float value;
    rt::digit_string sixteen;
    rt::digit_string seven;
  };
  const row rows[] = {
      {0.0f, {0, 1, 0}, {0, 1, 0}},
      {1.0f / 60, {1666666753590107, 16, -17}, {1666667, 7, -8}},
      {754.933349609375f, {754933349609375, 15, -12}, {7549333, 7, -4}},
      {1440.0f, {144, 3, 1}, {144, 3, 1}},
      {1e7f, {1, 1, 7}, {1, 1, 7}},
      {1.99999988079071044921875f, {199999988079071, 15, -14}, {2, 1, 0}},
      {std::numeric_limits<float>::max(), {3402823466385289, 16, 23}, {3402823, 7, 32}},
      {std::numeric_limits<float>::denorm_min(), {1401298464324817, 16, -60}, {1401298, 7, -51}},
  };
  for (const row& r : rows) {
    EXPECT_EQ(rt::sixteen_digits(r.value), r.sixteen) << r.value;
    EXPECT_EQ(rt::seven_digits(r.sixteen), r.seven) << r.value;
  }
  // The 7-digit rounding alone: half up on the 8th digit, carries, a carry out
  // of all seven digits.
  const std::pair<rt::digit_string, rt::digit_string> roundings[] = {
      {{12345675, 8, -8}, {1234568, 7, -7}}, {{12345674, 8, -8}, {1234567, 7, -7}}, {{99999995, 8, -8}, {1, 1, 0}},
      {{1299999951, 10, 0}, {13, 2, 8}},     {{1234567, 7, 3}, {1234567, 7, 3}},
  };
  for (const auto& [in, out] : roundings) EXPECT_EQ(rt::seven_digits(in), out) << in.digits;
}

TEST(NumberText, LayOut) {
  struct row {
    bool negative;
    rt::digit_string seven;
    const char* text;
  };
  const row rows[] = {
      {false, {0, 1, 0}, " 0"},
      {true, {5, 1, -1}, "-.5"},
      {false, {1, 1, 6}, " 1000000"},
      {false, {9999999, 7, 0}, " 9999999"},
      {false, {1, 1, 7}, " 1E+07"},  // 10^7: q + n > 7
      {false, {1234567, 7, 1}, " 1.234567E+07"},
      {false, {1234567, 7, 7}, " 1.234567E+13"},
      {false, {5, 1, 2}, " 500"},
      {false, {12, 2, 3}, " 12000"},
      {false, {1234567, 7, -3}, " 1234.567"},
      {false, {1234567, 7, -7}, " .1234567"},  // q = -7: still fixed
      {false, {1234567, 7, -8}, " 1.234567E-02"},
      {false, {1, 1, -7}, " .0000001"},
      {false, {1, 1, -8}, " 1E-08"},
      {false, {12, 2, -8}, " 1.2E-07"},
      {false, {5, 1, -2}, " .05"},
      {true, {3402823, 7, 32}, "-3.402823E+38"},
      {false, {1401298, 7, -51}, " 1.401298E-45"},
      {false, {1, 1, 0}, " 1"},
      {false, {1, 1, -1}, " .1"},
  };
  for (const row& r : rows) {
    char buffer[rt::max_number_text];
    const std::size_t n = rt::lay_out_number_text(r.negative, r.seven, buffer);
    EXPECT_EQ(std::string(buffer, n), r.text);
  }
}

TEST(NumberText, MinuteOfDayFormsAtTheStartOfTheDay) {
  // Exponent form only below 0.1: at 00:00:01, :02, :04 and :05.
  const char* texts[] = {" 0", " 1.666667E-02", " 3.333334E-02", " .05", " 6.666667E-02", " 8.333334E-02", " .1"};
  for (int s = 0; s <= 6; ++s) {
    const float minute = app::minute_of_day(0.0f, 0.0f, static_cast<float>(s));
    EXPECT_EQ(rt::number_text(minute), texts[s]) << s;
  }
}

void expect_as_reference(float x) {
  const std::string expected = reference::number_text(x);
  char buffer[rt::max_number_text];
  const std::size_t n = rt::write_number_text(x, buffer);
  ASSERT_EQ(std::string(buffer, n), expected) << std::hex << bits_of(x);
}

TEST(NumberText, StrideThroughAllBitPatterns) {
  // 2^32 / 14983 is about 286,000 patterns, a prime stride so that every
  // exponent and many significand patterns are met.
  for (std::uint64_t b = 0; b < 0x100000000u; b += 14983) {
    const float x = from_bits(static_cast<std::uint32_t>(b));
    if (std::isfinite(x)) expect_as_reference(x);
  }
}

TEST(NumberText, BoundariesAsReference) {
  std::vector<float> values;
  const auto around = [&](float x, int ulps) {
    const std::uint32_t b = bits_of(x);
    for (int i = -ulps; i <= ulps; ++i) {
      const std::int64_t c = static_cast<std::int64_t>(b) + i;
      if (c >= 0 && c < 0x7F800000) values.push_back(from_bits(static_cast<std::uint32_t>(c)));
    }
  };
  // Neighbours of every power of ten in the single range, and of each value with
  // seven nines (where rounding carries into the next power of ten), and of the
  // halfway points 9999999.5 x 10^e.
  for (int e = -46; e <= 38; ++e) {
    around(static_cast<float>(std::pow(10.0L, e)), 4);
    around(static_cast<float>(9999999.0L * std::pow(10.0L, e - 7)), 4);
    around(static_cast<float>(9999999.5L * std::pow(10.0L, e - 7)), 4);
    around(static_cast<float>(99999995.0L * std::pow(10.0L, e - 8)), 4);
  }
  around(1e7f, 64);
  // Every power of two, the largest and smallest singles, the denormals' ends.
  for (int e = -149; e <= 127; ++e) around(std::ldexp(1.0f, e), 2);
  around(std::numeric_limits<float>::max(), 8);
  for (std::uint32_t b = 0; b < 4096; ++b) values.push_back(from_bits(b));
  around(std::numeric_limits<float>::min(), 4096);
  // Whole numbers and halves that the program's minute arithmetic produces.
  for (int s = 0; s <= 86400; s += 7) values.push_back(static_cast<float>(s / 60.0));
  for (float x : values) {
    expect_as_reference(x);
    expect_as_reference(-x);
  }
}

}  // namespace
