// The two number conversions beside the standard library's on the same inputs:
// number_text against std::to_chars(float), text_to_number against
// std::from_chars(double). Build Release: cmake -DVORNIK_BENCH=ON.
#include <benchmark/benchmark.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "app/jobs.h"
#include "rt/number_text.h"

namespace {

// The minute of day of every second of a day, by the clock reading's own function.
std::vector<float> minutes_of_day() {
  std::vector<float> v;
  // Second 45296 splits into 12, 34 and 56, which makes 12 x 60 + 34 + 56 / 60 = 754.9333.
  for (int t = 0; t < 86400; ++t)
    v.push_back(
        app::minute_of_day(static_cast<float>(t / 3600), static_cast<float>(t / 60 % 60), static_cast<float>(t % 60)));
  return v;
}

// Singles from random bit patterns (every exponent equally often), finite only.
std::vector<float> random_singles() {
  // The fixed seed gives the same inputs on every run, so timings of two builds compare like with
  // like.
  std::mt19937 random(42);
  std::vector<float> v;
  while (v.size() < 100000) {
    const float x = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
    // x - x is 0 for a finite x and NaN for an infinity or a NaN, and NaN equals nothing, so those
    // patterns are dropped and the loop draws again until 100000 are kept.
    if (x - x == 0) v.push_back(x);
  }
  return v;
}

// Random singles of the size the program shows: elapsed minutes, 0 to 1440.
std::vector<float> random_minutes() {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> d(0.0f, 1440.0f);
  std::vector<float> v(100000);
  for (float& x : v) x = d(random);
  return v;
}

// One conversion per iteration, walking the values in a circle. The first value is read before the
// index is tested, so the set must not be empty.
void number_text_of(benchmark::State& state, const std::vector<float>& values) {
  char buffer[rt::max_number_text];
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(rt::write_number_text(values[i], buffer));
    // Makes the bytes written to the buffer count as used; keeping the returned value alone would
    // let the compiler drop the stores.
    benchmark::ClobberMemory();
    if (++i == values.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

void to_chars_of(benchmark::State& state, const std::vector<float>& values) {
  char buffer[64];
  std::size_t i = 0;
  for (auto _ : state) {
    // With no format or precision given, to_chars writes the shortest text that reads back as the
    // same float, so its digits can differ from those of number_text.
    benchmark::DoNotOptimize(std::to_chars(buffer, buffer + sizeof buffer, values[i]).ptr);
    benchmark::ClobberMemory();
    if (++i == values.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

// The same conversion through the call that returns its text instead of filling a caller's buffer,
// so the cost of making that result is timed too.
void number_text_string(benchmark::State& state, const std::vector<float>& values) {
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(rt::number_text(values[i]));
    if (++i == values.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

std::vector<std::string> texts_of(const std::vector<float>& values) {
  std::vector<std::string> t;
  for (float x : values) t.push_back(rt::number_text(x));
  return t;
}

std::vector<std::string> long_texts() {
  std::mt19937 random(3);
  std::vector<std::string> t;
  for (int i = 0; i < 10000; ++i) {
    std::string s;
    for (int d = 0; d < 40; ++d) s += static_cast<char>('0' + random() % 10);
    // The position is 0 to 39, so the point may lead the 40 digits but never ends them.
    s.insert(static_cast<std::size_t>(random() % 40), ".");
    // The cast to int comes before the subtraction, which would otherwise wrap around in unsigned
    // arithmetic; the exponent runs from -100 to 99.
    s += "E" + std::to_string(static_cast<int>(random() % 200) - 100);
    t.push_back(s);
  }
  return t;
}

void text_to_number_of(benchmark::State& state, const std::vector<std::string>& texts) {
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(rt::text_to_number(texts[i]));
    if (++i == texts.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

// from_chars takes neither the sign position's blank nor "D"; both get the same
// text otherwise, the leading blank passed over.
void from_chars_of(benchmark::State& state, const std::vector<std::string>& texts) {
  std::size_t i = 0;
  double v = 0;
  for (auto _ : state) {
    const std::string& t = texts[i];
    const char* first = t.data();
    if (*first == ' ') ++first;
    benchmark::DoNotOptimize(std::from_chars(first, t.data() + t.size(), v).ptr);
    // The number comes back through v, not the returned pointer, so both have to be kept alive.
    benchmark::DoNotOptimize(v);
    if (++i == texts.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

const std::vector<float> day = minutes_of_day();
const std::vector<float> randoms = random_singles();
const std::vector<float> minutes = random_minutes();
// Objects of one source file are initialized from top to bottom, so the text sets must stand below
// the number sets they are made from. All of it happens before main, outside the timed loops.
const std::vector<std::string> day_texts = texts_of(day);
const std::vector<std::string> random_texts = texts_of(randoms);
const std::vector<std::string> typical = {" 754.9333",     "1.666667E-02", " 1439.983", " 30.2334",
                                          " 6.103516E-05", " .05",         " 720.5",    "-9.997559E-02"};
const std::vector<std::string> long_ones = long_texts();

}  // namespace

// The second argument only labels the result, as in number_text_of/day; the third is the set
// passed to the function.
BENCHMARK_CAPTURE(number_text_of, day, day);
BENCHMARK_CAPTURE(to_chars_of, day, day);
BENCHMARK_CAPTURE(number_text_of, random_bits, randoms);
BENCHMARK_CAPTURE(to_chars_of, random_bits, randoms);
BENCHMARK_CAPTURE(number_text_of, random_minutes, minutes);
BENCHMARK_CAPTURE(to_chars_of, random_minutes, minutes);
BENCHMARK_CAPTURE(number_text_string, day, day);

BENCHMARK_CAPTURE(text_to_number_of, day, day_texts);
BENCHMARK_CAPTURE(from_chars_of, day, day_texts);
BENCHMARK_CAPTURE(text_to_number_of, random_bits, random_texts);
BENCHMARK_CAPTURE(from_chars_of, random_bits, random_texts);
BENCHMARK_CAPTURE(text_to_number_of, typical, typical);
BENCHMARK_CAPTURE(from_chars_of, typical, typical);
BENCHMARK_CAPTURE(text_to_number_of, long_texts, long_ones);
BENCHMARK_CAPTURE(from_chars_of, long_texts, long_ones);

BENCHMARK_MAIN();
