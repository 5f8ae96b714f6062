// The number text of every single, all 2^32 bit patterns but the infinities and
// NaNs, against the plain digit-string reference. The walk goes in a prime stride
// (pattern = i x 2654435761 mod 2^32), so every exponent and sign comes up in the
// first seconds and a systematic fault shows at once; threads take blocks of i.
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "number_text_reference.h"
#include "rt/number_text.h"

int main() {
  constexpr std::uint64_t total = std::uint64_t{1} << 32;
  constexpr std::uint32_t stride = 2654435761u;  // a prime, so odd: a permutation of 2^32
  constexpr std::uint64_t block = 1 << 16;
  reference::power_of_two(0);  // build the table before the threads start

  std::atomic<std::uint64_t> next{0};
  std::atomic<std::uint64_t> checked{0};
  std::atomic<std::uint64_t> mismatches{0};
  std::mutex report;
  const auto start = std::chrono::steady_clock::now();

  const auto work = [&] {
    for (;;) {
      const std::uint64_t first = next.fetch_add(block);
      if (first >= total) return;
      std::uint64_t count = 0;
      for (std::uint64_t i = first; i < first + block; ++i) {
        const auto bits = static_cast<std::uint32_t>(i * stride);
        if ((bits & 0x7F800000u) == 0x7F800000u) continue;
        const float x = std::bit_cast<float>(bits);
        char buffer[rt::max_number_text];
        const std::string fast(buffer, rt::write_number_text(x, buffer));
        const std::string slow = reference::number_text(x);
        ++count;
        if (fast != slow && mismatches.fetch_add(1) < 20) {
          std::lock_guard<std::mutex> lock(report);
          std::printf("mismatch: %08x gives \"%s\", expected \"%s\"\n", bits, fast.c_str(), slow.c_str());
        }
      }
      const std::uint64_t done = checked.fetch_add(count) + count;
      if ((first / block) % 8192 == 0) {
        std::lock_guard<std::mutex> lock(report);
        std::printf("%5.1f%% after %.0f s\n", 100.0 * static_cast<double>(first) / total,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        std::fflush(stdout);
        (void)done;
      }
    }
  };
  const unsigned n = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < n; ++t) threads.emplace_back(work);
  for (auto& t : threads) t.join();

  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("number text of every single: %llu patterns, %llu mismatches, %u threads, %.0f s\n",
              static_cast<unsigned long long>(checked.load()), static_cast<unsigned long long>(mismatches.load()), n,
              seconds);
  std::printf("%llu passed, %llu failed\n", static_cast<unsigned long long>(checked.load() - mismatches.load()),
              static_cast<unsigned long long>(mismatches.load()));
  return mismatches.load() == 0 ? 0 : 1;
}
