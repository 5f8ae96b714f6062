/*
 * Keeps the books of the text space and builds the text operations on them. The bytes themselves
 * sit in ordinary strings; the space only counts what they would cost, so each charge must be
 * matched by one return of the same length. An operation reads its arguments, charges a new
 * intermediate text for the result and only then releases the arguments, so source and result must
 * fit together. Assignment then passes the intermediate text's charge to a variable, which returns
 * it when it is overwritten or destroyed.
 */
#include "rt/text.h"

#include <algorithm>
#include <utility>

#include "rt/error.h"

namespace rt {

// Forgets all charges, so no charged text or file buffer may be alive here: returning its room
// later would take the unsigned counts below zero.
void text_space::set_up(std::size_t size) {
  size_ = size;
  used_ = top_ = 0;
  intermediates_ = 0;
}

void text_space::take(std::size_t length) {
  // A text of 5 bytes costs 6 + 2 = 8; an empty one costs 0 and passes even when the space is
  // full.
  if (cost(length) > room()) raise_error(error::out_of_string_space);
  used_ += cost(length);
}

void text_space::give_back(std::size_t length) { used_ -= cost(length); }

void text_space::add_intermediate() {
  if (intermediates_ == max_intermediate_texts) raise_error(error::string_formula_too_complex);
  ++intermediates_;
}

void text_space::drop_intermediate() { --intermediates_; }

bool text_space::take_top(std::size_t bytes) {
  // Lack of room is reported to the caller here, not raised as error 14 as in `take`.
  if (bytes > room()) return false;
  top_ += bytes;
  return true;
}

void text_space::give_back_top(std::size_t bytes) { top_ -= bytes; }

temp_text::temp_text(text_space& space, std::string bytes) {
  if (bytes.empty()) return;
  // The place in the pool is claimed before the room, so error 16 wins when both are exhausted.
  space.add_intermediate();
  try {
    space.take(bytes.size());
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the place must be
    // returned by hand.
    space.drop_intermediate();
    throw;
  }
  space_ = &space;
  bytes_ = std::move(bytes);
}

temp_text::temp_text(temp_text&& other) noexcept
    : space_(std::exchange(other.space_, nullptr)), bytes_(std::move(other.bytes_)) {
  // A moved-from string has unspecified contents; clearing it makes the source a proper empty
  // text.
  other.bytes_.clear();
}

temp_text& temp_text::operator=(temp_text&& other) noexcept {
  if (this != &other) {
    release();
    space_ = std::exchange(other.space_, nullptr);
    bytes_ = std::move(other.bytes_);
    other.bytes_.clear();
  }
  return *this;
}

void temp_text::release() {
  if (space_ == nullptr) return;
  space_->give_back(bytes_.size());
  space_->drop_intermediate();
  space_ = nullptr;
  bytes_.clear();
}

void text_var::assign(temp_text&& t) {
  const std::size_t previous = bytes_.size();
  if (t.space_ != nullptr) {
    // The intermediate text's room passes to the variable.
    t.space_->drop_intermediate();
    // Without this the destructor of `t` would return room that the variable now owns.
    t.space_ = nullptr;
  }
  bytes_ = std::move(t.bytes_);
  t.bytes_.clear();
  space_->give_back(previous);
}

void text_var::assign(std::string_view constant) {
  const std::size_t previous = bytes_.size();
  // The new text is charged while the old one still counts; if that raises, the variable is
  // unchanged.
  space_->take(constant.size());
  bytes_.assign(constant);
  space_->give_back(previous);
}

namespace {

temp_text part(text_space& space, text_arg& t, std::size_t start, std::size_t n) {
  // `substr` cuts `n` to what is left but throws when `start` is past the end, so callers keep
  // `start` within the length. The copy must be made before `t`, which may own the bytes, is
  // released.
  temp_text result(space, std::string(t.view().substr(start, n)));
  t.release();
  return result;
}

}  // namespace

temp_text left_part(text_space& space, text_arg t, std::int16_t n) {
  if (n < 0) raise_error(error::illegal_function_call);
  return part(space, t, 0, static_cast<std::size_t>(n));
}

temp_text right_part(text_space& space, text_arg t, std::int16_t n) {
  if (n < 0) raise_error(error::illegal_function_call);
  const std::size_t length = t.view().size();
  // Asking for 8 bytes of a 3-byte text gives all 3, and keeps `length - count` from wrapping.
  const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(n), length);
  return part(space, t, length - count, count);
}

temp_text middle_part(text_space& space, text_arg t, std::int16_t start, std::int16_t n) {
  if (n < 0 || start < 1) raise_error(error::illegal_function_call);
  const std::size_t length = t.view().size();
  // Positions count from 1: in a 3-byte text, start 2 with n 5 gives the last two bytes, and start
  // 4 gives the empty text.
  const std::size_t from = static_cast<std::size_t>(start) - 1;
  if (from >= length) return part(space, t, 0, 0);
  return part(space, t, from, static_cast<std::size_t>(n));
}

temp_text lower_case(text_space& space, text_arg t) {
  std::string bytes(t.view());
  for (char& c : bytes)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  temp_text result(space, std::move(bytes));
  t.release();
  return result;
}

temp_text concatenation(text_space& space, text_arg a, text_arg b) {
  const std::string_view x = a.view();
  const std::string_view y = b.view();
  if (x.size() + y.size() > max_text_length) raise_error(error::illegal_function_call);
  std::string bytes;
  bytes.reserve(x.size() + y.size());
  bytes.append(x).append(y);
  temp_text result(space, std::move(bytes));
  // Released only now because `x` and `y` view their bytes.
  a.release();
  b.release();
  return result;
}

bool text_equal(text_arg a, text_arg b) { return a.view() == b.view(); }

temp_text command_tail(text_space& space, const std::uint8_t* psp_tail) {
  // The tail area runs from 81h to FFh, the end of the 256-byte prefix; the
  // length byte at 80h is not read. The tail ends at its CR, or at a NUL.
  constexpr std::uint8_t blank = 0x20;
  constexpr std::uint8_t cr = 0x0D;
  constexpr std::uint8_t nul = 0x00;
  const std::uint8_t* p = psp_tail + 1;
  const std::uint8_t* const end = psp_tail + pc::program_prefix::tail_area;
  while (p < end && *p == blank) ++p;
  std::string bytes;
  // Only leading blanks are dropped: blank, `ab c`, CR gives `AB C`.
  for (; p < end && *p != cr && *p != nul; ++p) {
    const std::uint8_t c = *p;
    bytes.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c));
  }
  return temp_text(space, std::move(bytes));
}

std::string clock_text_bytes(const pc::dos_time& time) {
  unsigned h = time.hours, m = time.minutes, s = time.seconds;
  // Rounded from the hundredths; the hour is not wrapped, so the last half
  // second of the day reads 24:00:00.
  if (time.hundredths >= 50 && ++s == 60) {
    s = 0;
    // The carry runs upward: 12:59:59 with 70 hundredths becomes 13:00:00.
    if (++m == 60) {
      m = 0;
      ++h;
    }
  }
  const auto two = [](unsigned v) {
    return std::string{static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10)};
  };
  return two(h) + ":" + two(m) + ":" + two(s);
}

temp_text clock_text(text_space& space, const pc::dos_time& time) { return temp_text(space, clock_text_bytes(time)); }

}  // namespace rt
