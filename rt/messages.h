// The message table: the one store of every text the run-time can show.
// A text is looked up by its exact 16-bit identifier.
#pragma once

#include <cstdint>
#include <string_view>

namespace rt {

namespace message {
inline constexpr std::uint16_t hit_any_key = 0x8007;
inline constexpr std::uint16_t in = 0x8008;
inline constexpr std::uint16_t module = 0x800B;
inline constexpr std::uint16_t at_address = 0x800C;
inline constexpr std::uint16_t unprintable_error = 0x10FF;
inline constexpr std::uint16_t run_time_error_heading = 0x9AFF;
inline constexpr std::uint16_t integer_divide_by_zero = 0x9A03;
}  // namespace message

// The numbered error n is kept under 1000h + n.
constexpr std::uint16_t numbered_error_message(std::uint8_t n) { return static_cast<std::uint16_t>(0x1000 + n); }

// The text under `identifier`; an empty view when there is none.
std::string_view message_text(std::uint16_t identifier);

// The message of a run-time error code: for a numbered error its text, or
// "Unprintable error" when it has none; for any other code the text under it.
std::string_view error_message(std::uint16_t code);

// The name of the main sequence in every location part.
inline constexpr std::string_view module_name = "VORNIK10";

}  // namespace rt
