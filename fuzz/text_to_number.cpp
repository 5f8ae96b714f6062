// Any bytes as a text to convert: the conversion either gives a finite double
// that is never -0, or raises error 6 or 13, and never reads past the text.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "rt/error.h"
#include "rt/number_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const double v = rt::text_to_number(text);
    if (!std::isfinite(v)) std::abort();
    if (std::bit_cast<std::uint64_t>(v) == std::uint64_t{1} << 63) std::abort();  // -0
  } catch (const rt::run_error& e) {
    if (e.code != rt::error::overflow && e.code != rt::error::type_mismatch) std::abort();
  }
  return 0;
}
