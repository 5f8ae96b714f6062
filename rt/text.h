// Texts: counted byte strings of 0 to 32,767 bytes in the PC's character set.
//
// Every non-empty text that an operation makes or a variable holds lives in the
// text space and costs its length rounded up to even, plus 2 bytes. A text that an
// operation has made and nobody has assigned yet is an intermediate text
// (`temp_text`, move-only); a variable's text is a `text_var`, which owns its copy.
// The two are distinct types so that one cannot be taken for the other. The empty
// text is one shared constant: it costs no space and no intermediate text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pc/dos.h"

namespace rt {

// The longest text: its length is a 16-bit signed count.
inline constexpr std::size_t max_text_length = 32767;
// The text space when the whole 64 KB data area is there: the 65,536 bytes
// less the program's 2,214 bytes of static data and its 2,048-byte stack,
// which lie below it (start-up's figures, startup.h, are checked against it).
inline constexpr std::size_t full_text_space = 61274;
// The pool of intermediate texts that one statement can hold at once.
inline constexpr int max_intermediate_texts = 20;

class text_space {
 public:
  explicit text_space(std::size_t size = full_text_space) : size_(size) {}
  text_space(const text_space&) = delete;
  text_space& operator=(const text_space&) = delete;

  // A text is kept on a 2-byte word boundary, with one 2-byte word beside it
  // that ties it to its owner.
  static constexpr std::size_t cost(std::size_t length) {
    return length == 0 ? 0 : ((length + 1) & ~std::size_t{1}) + 2;
  }

  // Start-up: the text space of `size` bytes, all free, with no intermediate texts.
  void set_up(std::size_t size);

  std::size_t size() const { return size_; }
  std::size_t used() const { return used_; }
  // Room left for texts: the size less the texts in use and the file buffers
  // taken from the top. Texts are always kept together, so this is one piece.
  std::size_t room() const { return size_ - used_ - top_; }
  int intermediates() const { return intermediates_; }

  // Room for a text of `length` bytes, or error 14.
  void take(std::size_t length);
  void give_back(std::size_t length);
  // One more intermediate text, or error 16.
  void add_intermediate();
  void drop_intermediate();

  // File buffers come from the top of the same area while their files are open.
  bool take_top(std::size_t bytes);
  void give_back_top(std::size_t bytes);

 private:
  std::size_t size_;
  std::size_t used_ = 0;
  std::size_t top_ = 0;
  int intermediates_ = 0;
};

// An intermediate text: made by an operation, consumed by the next.
class temp_text {
 public:
  temp_text() = default;  // the empty text
  temp_text(text_space& space, std::string bytes);
  temp_text(temp_text&& other) noexcept;
  temp_text& operator=(temp_text&& other) noexcept;
  temp_text(const temp_text&) = delete;
  temp_text& operator=(const temp_text&) = delete;
  ~temp_text() { release(); }

  std::string_view view() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }

 private:
  friend class text_var;
  void release();
  text_space* space_ = nullptr;  // nullptr: the empty text
  std::string bytes_;
};

// A variable's text.
class text_var {
 public:
  explicit text_var(text_space& space) : space_(&space) {}
  text_var(const text_var&) = delete;
  text_var& operator=(const text_var&) = delete;
  ~text_var() { space_->give_back(bytes_.size()); }

  // Text assignment: an intermediate text is moved in; any other text is copied
  // (error 14 when it does not fit). The previous text is released afterwards.
  void assign(temp_text&& t);
  void assign(std::string_view constant);

  std::string_view view() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }

 private:
  text_space* space_;
  std::string bytes_;
};

// An argument of a text operation: a variable, a constant, or an intermediate
// text that the operation consumes (released once the operation has read it).
class text_arg {
 public:
  text_arg(const text_var& v) : view_(v.view()) {}
  text_arg(const char* constant) : view_(constant) {}
  text_arg(std::string_view constant) : view_(constant) {}
  text_arg(temp_text&& t) : owned_(std::move(t)) {}

  std::string_view view() const { return owned_ ? owned_->view() : view_; }
  // Releases a consumed intermediate text now.
  void release() { owned_.reset(); }
  // Text assignment: an intermediate text moves in, any other text is copied.
  void assign_to(text_var& variable) {
    if (owned_)
      variable.assign(std::move(*owned_));
    else
      variable.assign(view_);
  }

 private:
  std::string_view view_;
  std::optional<temp_text> owned_;
};

// The text operations. Counts and positions are 16-bit signed integers.
temp_text left_part(text_space& space, text_arg t, std::int16_t n);
temp_text right_part(text_space& space, text_arg t, std::int16_t n);
temp_text middle_part(text_space& space, text_arg t, std::int16_t start, std::int16_t n);
temp_text lower_case(text_space& space, text_arg t);
temp_text concatenation(text_space& space, text_arg a, text_arg b);
bool text_equal(text_arg a, text_arg b);

// The command tail from the program segment prefix (the 128 bytes from 80h).
temp_text command_tail(text_space& space, const std::uint8_t* psp_tail);
// The clock text of one DOS time reading.
temp_text clock_text(text_space& space, const pc::dos_time& time);
// The eight bytes of the clock text, rounded from the hundredths.
std::string clock_text_bytes(const pc::dos_time& time);

}  // namespace rt
