// Any bytes as a text to convert: the conversion either gives a finite double
// that is never -0, or raises error 6 or 13, and never reads past the text. The
// fast paths give the same bits, or the same error, as the stepwise conversion.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "rt/error.h"
#include "rt/number_text.h"
#include "rt/text_to_number_stepwise.h"

namespace {

struct outcome {
  std::uint64_t bits = 0;
  int error = 0;
};

outcome convert(std::string_view text, double (*conversion)(std::string_view)) {
  try {
    const double v = conversion(text);
    if (!std::isfinite(v)) std::abort();
    if (std::bit_cast<std::uint64_t>(v) == std::uint64_t{1} << 63) std::abort();  // -0
    return {std::bit_cast<std::uint64_t>(v), 0};
  } catch (const rt::run_error& e) {
    if (e.code != rt::error::overflow && e.code != rt::error::type_mismatch) std::abort();
    return {0, e.code};
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const outcome fast = convert(text, rt::text_to_number);
  const outcome stepwise = convert(text, rt::detail::text_to_number_stepwise);
  if (fast.bits != stepwise.bits || fast.error != stepwise.error) std::abort();
  return 0;
}
