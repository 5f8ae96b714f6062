// The extended type: exact construction, the four operations rounded to 64 bits,
// rounding to double and the store as single, the faults, and the clock
// reading's minute of day computed with it.
#include "rt/extended.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

#include "app/jobs.h"
#include "rt/error.h"
#include "rt/float_fault.h"
#include "rt/number_text.h"
#include "run_steps.h"

namespace {

using rt::extended;
using test_support::error_of;

std::uint32_t bits_of(float x) { return std::bit_cast<std::uint32_t>(x); }
std::uint64_t bits_of(double x) { return std::bit_cast<std::uint64_t>(x); }

TEST(Extended, ConstructionIsExact) {
  struct row {
    extended value;
    bool negative;
    std::uint16_t exponent;
    std::uint64_t significand;
  };
  const row rows[] = {
      {extended(1.0f), false, 16383, 0x8000000000000000u},
      {extended(-0.5), true, 16382, 0x8000000000000000u},
      {extended(60.0f), false, 16388, 0xF000000000000000u},
      {extended(0.0f), false, 0, 0},
      {extended(-0.0), true, 0, 0},
      {extended(std::numeric_limits<float>::denorm_min()), false, 16383 - 149, 0x8000000000000000u},
      {extended(std::numeric_limits<double>::denorm_min()), false, 16383 - 1074, 0x8000000000000000u},
      {extended(std::numeric_limits<float>::max()), false, 16383 + 127, 0xFFFFFF0000000000u},
      {extended(std::uint64_t{0xFFFFFFFFFFFFFFFFu}), false, 16383 + 63, 0xFFFFFFFFFFFFFFFFu},
      {extended(std::numeric_limits<std::int64_t>::min()), true, 16383 + 63, 0x8000000000000000u},
      {extended(-3), true, 16384, 0xC000000000000000u},
      {extended(0), false, 0, 0},
  };
  for (const row& r : rows) {
    EXPECT_EQ(r.value.negative(), r.negative);
    EXPECT_EQ(r.value.biased_exponent(), r.exponent);
    EXPECT_EQ(r.value.significand(), r.significand);
  }
}

TEST(Extended, DoublesAndSinglesComeBackUnchanged) {
  std::mt19937_64 random(1);
  for (int i = 0; i < 100000; ++i) {
    const auto d = std::bit_cast<double>(random());
    const auto f = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
    if (std::isfinite(d)) {
      EXPECT_EQ(bits_of(extended(d).to_double()), bits_of(d));
    }
    if (std::isfinite(f)) {
      EXPECT_EQ(bits_of(rt::store_single(extended(f))), bits_of(f));
    }
  }
}

TEST(Extended, ExactResultsAndSignsOfZero) {
  const extended three(3.0f), two(2.0f), zero(0.0f), minus_zero(-0.0f);
  EXPECT_EQ((three + two).to_double(), 5.0);
  EXPECT_EQ((three - two).to_double(), 1.0);
  EXPECT_EQ((three * two).to_double(), 6.0);
  EXPECT_EQ((three / two).to_double(), 1.5);
  EXPECT_FALSE((three - three).negative());  // x - x is +0
  EXPECT_TRUE((minus_zero + minus_zero).negative());
  EXPECT_FALSE((minus_zero + zero).negative());
  EXPECT_TRUE((minus_zero * three).negative());
  EXPECT_TRUE(same_bits(three + zero, three));
}

TEST(Extended, RoundsTiesToEven) {
  // 2^64 + 1 and 2^64 + 3 are halfway between extended values.
  const extended below(std::uint64_t{0xFFFFFFFFFFFFFFFFu});  // 2^64 - 1
  const extended two_to_64 = below + extended(1);
  const extended one(1);
  const extended two(2);
  const extended three(3);
  EXPECT_EQ(two_to_64.biased_exponent(), 16383 + 64);
  EXPECT_EQ((below + two).significand(), 0x8000000000000000u);            // 2^64 + 1 -> 2^64
  EXPECT_EQ((two_to_64 + three).significand(), 0x8000000000000002u);      // 2^64 + 3 -> 2^64 + 4
  EXPECT_EQ((two_to_64 + one + two).significand(), 0x8000000000000001u);  // a tie down, then exact
  // 1/3 and 2/3 end in ...AAAB and ...AAAB (rounded up), 1/10 in ...CCCD.
  EXPECT_EQ((one / extended(3)).significand(), 0xAAAAAAAAAAAAAAABu);
  EXPECT_EQ((two / extended(3)).significand(), 0xAAAAAAAAAAAAAAABu);
  EXPECT_EQ((one / extended(10)).significand(), 0xCCCCCCCCCCCCCCCDu);
}

TEST(Extended, FaultsGoThroughTheMapping) {
  const extended huge = extended::from_bits(false, 0x7FFE, 0x8000000000000000u);
  const extended zero(0.0f), one(1.0f);
  const extended inf(std::numeric_limits<double>::infinity());
  struct row {
    const char* what;
    std::function<void()> f;
    int error;
  };
  const row rows[] = {
      {"overflow of a product", [&] { (void)(huge * huge); }, 6},
      {"overflow of a sum", [&] { (void)(huge + huge); }, 6},
      {"overflow of a quotient", [&] { (void)(huge / extended(0.5f)); }, 6},
      {"0 / 0", [&] { (void)(zero / zero); }, 6},
      {"inf - inf", [&] { (void)(inf - inf); }, 6},
      {"0 x inf", [&] { (void)(zero * inf); }, 6},
      {"inf / inf", [&] { (void)(inf / inf); }, 6},
      {"1 / 0", [&] { (void)(one / zero); }, 11},
      {"-1 / -0", [&] { (void)(-one / extended(-0.0f)); }, 11},
      {"to double beyond the range", [&] { (void)huge.to_double(); }, 6},
      {"stack fault and the like", [] { rt::raise_fp_fault(rt::fp_fault::other); }, 5},
      {"underflow is silent", [&] { (void)(extended(1e-300) * extended(1e-300)); }, 0},
  };
  for (const row& r : rows) EXPECT_EQ(error_of(r.f), r.error) << r.what;
  // Underflow to a denormal extended and to 0, silently.
  extended tiny = extended::from_bits(false, 1, 0x8000000000000000u);
  EXPECT_EQ((tiny / extended(4.0f)).biased_exponent(), 0);
  EXPECT_EQ((tiny / extended(4.0f)).significand(), 0x2000000000000000u);
  EXPECT_TRUE((tiny * tiny).is_zero());
}

TEST(Extended, StoreAsSingle) {
  const double max_single = std::numeric_limits<float>::max();
  const double threshold = 0x1p128 - 0x1p103;  // halfway from the largest single to 2^128
  struct row {
    double value;
    float single;
    int error;
  };
  const row rows[] = {
      {max_single, std::numeric_limits<float>::max(), 0},
      {std::nextafter(threshold, 0.0), std::numeric_limits<float>::max(), 0},
      {threshold, 0, 6},
      {-threshold, 0, 6},
      {1e39, 0, 6},
      {std::numeric_limits<double>::infinity(), 0, 6},
      {1.0 + 0x1p-24, 1.0f, 0},                 // tie, to even
      {1.0 + 3 * 0x1p-24, 1.0f + 0x1p-22f, 0},  // tie, to even (up)
      {0x1p-150, 0.0f, 0},                      // tie between 0 and the least denormal
      {0x1.8p-150, 0x1p-149f, 0},
      {-0x1p-151, -0.0f, 0},
      {0x1.fffffep-127, 0x1p-126f, 0},  // a denormal that rounds up to normal
      {754.9333, 754.93328857421875f, 0},
      {0.01666667, 0.0166666693985462188720703125f, 0},
  };
  for (const row& r : rows) {
    float result = 0;
    EXPECT_EQ(error_of([&] { result = rt::store_single(r.value); }), r.error) << r.value;
    if (r.error == 0) {
      EXPECT_EQ(bits_of(result), bits_of(r.single)) << r.value;
      EXPECT_EQ(bits_of(rt::store_single(extended(r.value))), bits_of(r.single));
    }
  }
}

// --- Against the coprocessor's own arithmetic, where long double is that format.

struct x87_bits {
  std::uint64_t significand;
  std::uint16_t sign_exponent;
};

long double to_long_double(const extended& x) {
  long double v = 0;
  unsigned char bytes[sizeof(long double)] = {};
  const std::uint64_t s = x.significand();
  const std::uint16_t se = static_cast<std::uint16_t>((x.negative() ? 0x8000 : 0) | x.biased_exponent());
  std::memcpy(bytes, &s, 8);
  std::memcpy(bytes + 8, &se, 2);
  std::memcpy(&v, bytes, sizeof v);
  return v;
}

x87_bits bits_of(long double v) {
  unsigned char bytes[sizeof(long double)];
  std::memcpy(bytes, &v, sizeof v);
  x87_bits b{};
  std::memcpy(&b.significand, bytes, 8);
  std::memcpy(&b.sign_exponent, bytes + 8, 2);
  return b;
}

TEST(Extended, AgreesWithTheCoprocessor) {
  if constexpr (std::numeric_limits<long double>::digits != 64) {
    GTEST_SKIP() << "long double is not the 80-bit format here";
  } else {
    std::mt19937_64 random(2024);
    // Operands: exponents mostly near 1, some far apart, some at the bottom of
    // the range so that results are denormal; significands sometimes short.
    const auto operand = [&] {
      const std::uint64_t pick = random() % 16;
      int exponent;
      if (pick < 10)
        exponent = 16383 + static_cast<int>(random() % 200) - 100;
      else if (pick < 13)
        exponent = 16383 + static_cast<int>(random() % 20000) - 10000;
      else
        exponent = 1 + static_cast<int>(random() % 100);
      std::uint64_t s = random() | 0x8000000000000000u;
      if (random() % 4 == 0) s &= ~std::uint64_t{0} << (random() % 64);
      return extended::from_bits(random() % 2 == 0, static_cast<std::uint16_t>(exponent), s);
    };
    const auto same = [](const extended& e, long double v) {
      const x87_bits b = bits_of(v);
      return e.significand() == b.significand && ((e.negative() ? 0x8000 : 0) | e.biased_exponent()) == b.sign_exponent;
    };
    int compared = 0;
    for (int i = 0; i < 300000; ++i) {
      const extended a = operand();
      const extended b = operand();
      const long double x = to_long_double(a);
      const long double y = to_long_double(b);
      ASSERT_TRUE(same(a + b, x + y)) << i;
      ASSERT_TRUE(same(a - b, x - y)) << i;
      // Keep products and quotients inside the range: their overflow is a fault.
      if (a.biased_exponent() + b.biased_exponent() < 16383 + 0x7FFE - 2 &&
          a.biased_exponent() + b.biased_exponent() > 16383 - 60) {
        ASSERT_TRUE(same(a * b, x * y)) << i;
        ++compared;
      }
      if (a.biased_exponent() - b.biased_exponent() < 0x7FFE - 16383 - 2 &&
          a.biased_exponent() - b.biased_exponent() > -16383 + 2) {
        ASSERT_TRUE(same(a / b, x / y)) << i;
      }
      // Rounding to double and to single, in the range of each.
      const int e = a.biased_exponent() - 16383;
      if (e < 1023) {
        ASSERT_EQ(bits_of(a.to_double()), bits_of(static_cast<double>(x))) << i;
      }
      if (e < 127) {
        ASSERT_EQ(bits_of(rt::store_single(a)), bits_of(static_cast<float>(x))) << i;
      }
    }
    EXPECT_GT(compared, 100000);
  }
}

// --- The minute of day, as the clock reading computes it.

float minute_of_day(int hours, int minutes, int seconds) {
  return app::minute_of_day(static_cast<float>(hours), static_cast<float>(minutes), static_cast<float>(seconds));
}

// The single nearest to seconds / 60, ties to even, by integer division alone:
// the exact minute of day of a clock reading `seconds` after midnight, which no
// way of computing it may round differently.
float nearest_single_to_sixtieths(int seconds) {
  if (seconds == 0) return 0.0f;
  // q = floor(seconds x 2^shift / 60) with 24 significant bits, and the rest.
  int shift = 0;
  while ((std::uint64_t(seconds) << shift) / 60 < (std::uint64_t{1} << 23)) ++shift;
  const std::uint64_t scaled = std::uint64_t(seconds) << shift;
  std::uint64_t q = scaled / 60;
  const std::uint64_t twice_rest = 2 * (scaled % 60);
  if (twice_rest > 60 || (twice_rest == 60 && (q & 1) != 0)) ++q;
  // q is at most 2^24, so the float holds it exactly and ldexp only scales.
  return std::ldexp(static_cast<float>(q), -shift);
}

TEST(MinuteOfDay, ClockReadings) {
  struct row {
    int h, m, s;
    double single;
    const char* text;
  };
  const row rows[] = {
      {0, 0, 0, 0.0, " 0"},
      {0, 0, 1, 0.01666666753590106964111328125, " 1.666667E-02"},
      {12, 0, 30, 720.5, " 720.5"},
      {12, 34, 56, 754.933349609375, " 754.9333"},
      {23, 59, 59, 1439.9832763671875, " 1439.983"},
      {24, 0, 0, 1440.0, " 1440"},
      {12, 34, 57, 754.95f, " 754.95"},  // 12:34:56.50 reads as 12:34:57
      // Every reading of the day at which seconds / 60, rounded to a single
      // before the sum, would give another single; from 00:04:31 on it shows in
      // the number text as well (" 7.516666" for 00:07:31, and so on).
      {0, 1, 11, 1.18333327770233154296875, " 1.183333"},
      {0, 1, 19, 1.31666672229766845703125, " 1.316667"},
      {0, 1, 26, 1.43333327770233154296875, " 1.433333"},
      {0, 1, 34, 1.56666672229766845703125, " 1.566667"},
      {0, 1, 35, 1.58333337306976318359375, " 1.583333"},
      {0, 1, 40, 1.66666662693023681640625, " 1.666667"},
      {0, 1, 41, 1.68333327770233154296875, " 1.683333"},
      {0, 1, 49, 1.81666672229766845703125, " 1.816667"},
      {0, 1, 50, 1.83333337306976318359375, " 1.833333"},
      {0, 1, 55, 1.91666662693023681640625, " 1.916667"},
      {0, 1, 56, 1.93333327770233154296875, " 1.933333"},
      {0, 2, 22, 2.3666665554046630859375, " 2.366667"},
      {0, 2, 23, 2.3833334445953369140625, " 2.383333"},
      {0, 2, 37, 2.6166665554046630859375, " 2.616667"},
      {0, 2, 38, 2.6333334445953369140625, " 2.633333"},
      {0, 2, 52, 2.8666665554046630859375, " 2.866667"},
      {0, 2, 53, 2.8833334445953369140625, " 2.883333"},
      {0, 3, 22, 3.3666665554046630859375, " 3.366667"},
      {0, 3, 23, 3.3833334445953369140625, " 3.383333"},
      {0, 3, 37, 3.6166665554046630859375, " 3.616667"},
      {0, 3, 38, 3.6333334445953369140625, " 3.633333"},
      {0, 3, 52, 3.8666665554046630859375, " 3.866667"},
      {0, 3, 53, 3.8833334445953369140625, " 3.883333"},
      {0, 4, 31, 4.516666889190673828125, " 4.516667"},
      {0, 4, 44, 4.733333110809326171875, " 4.733333"},
      {0, 4, 46, 4.766666889190673828125, " 4.766667"},
      {0, 4, 59, 4.983333110809326171875, " 4.983333"},
      {0, 5, 31, 5.516666889190673828125, " 5.516667"},
      {0, 5, 44, 5.733333110809326171875, " 5.733333"},
      {0, 5, 46, 5.766666889190673828125, " 5.766667"},
      {0, 5, 59, 5.983333110809326171875, " 5.983333"},
      {0, 6, 31, 6.516666889190673828125, " 6.516667"},
      {0, 6, 44, 6.733333110809326171875, " 6.733333"},
      {0, 6, 46, 6.766666889190673828125, " 6.766667"},
      {0, 6, 59, 6.983333110809326171875, " 6.983333"},
      {0, 7, 31, 7.516666889190673828125, " 7.516667"},
      {0, 7, 44, 7.733333110809326171875, " 7.733333"},
      {0, 7, 46, 7.766666889190673828125, " 7.766667"},
      {0, 7, 59, 7.983333110809326171875, " 7.983333"},
  };
  for (const row& r : rows) {
    const float minute = minute_of_day(r.h, r.m, r.s);
    EXPECT_EQ(bits_of(minute), bits_of(static_cast<float>(r.single))) << r.h << ":" << r.m << ":" << r.s;
    EXPECT_EQ(rt::number_text(minute), r.text) << r.h << ":" << r.m << ":" << r.s;
  }
}

TEST(MinuteOfDay, EverySecondOfTheDayIsTheNearestSingle) {
  // The exact value rounded once, which double precision rounded once to a
  // single gives as well.
  for (int t = 0; t <= 86400; ++t) {
    const int h = t / 3600, m = t / 60 % 60, s = t % 60;
    const float minute = minute_of_day(h, m, s);
    ASSERT_EQ(bits_of(minute), bits_of(nearest_single_to_sixtieths(t))) << t;
    ASSERT_EQ(bits_of(minute), bits_of(static_cast<float>((h * 60.0 + m) + s / 60.0))) << t;
  }
}

}  // namespace
