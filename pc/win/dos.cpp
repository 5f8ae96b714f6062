#include "pc/win/dos.h"

#include <algorithm>

#include "pc/win/dos_conventions.h"
#include "pc/win/names.h"

namespace pc::win {

namespace {

// An environment entry as DOS keeps it: the name in capitals (Windows' names
// are found whatever their case, and DOS's SET raises them), the value as it is.
std::string dos_entry(std::wstring_view entry) {
  std::string text = utf8(entry);
  // Windows' own entries for the current directory of each drive ("=C:=...")
  // begin with the sign itself.
  const std::size_t sign = text.find('=', 1);
  std::transform(text.begin(), sign == std::string::npos ? text.end() : text.begin() + sign, text.begin(),
                 conventions::upper);
  return text;
}

}  // namespace

dos::dos(win::bios& bios, int argc, const wchar_t* const* argv, const wchar_t* const* envp)
    : bios_(bios),
      console_output_(is_console(GetStdHandle(STD_OUTPUT_HANDLE)) && !bios.headless()),
      memory_paragraphs_(conventions::memory_at_load) {
  // DOS holds the words typed after the program's name behind one blank,
  // ended by 0Dh, at most 126 bytes.
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    tail.push_back(' ');
    tail.append(utf8(argv[i]));
  }
  const std::size_t n = std::min<std::size_t>(tail.size(), 126);
  psp_[0] = static_cast<std::uint8_t>(n);
  std::copy_n(tail.begin(), n, psp_.begin() + 1);
  psp_[1 + n] = 0x0D;

  for (const wchar_t* const* e = envp; e != nullptr && *e != nullptr; ++e) {
    environment_.append(dos_entry(*e));
    environment_.push_back('\0');
  }
  environment_.push_back('\0');
}

std::uint16_t dos::code_segment() { return conventions::psp_segment + 0x10; }

dos_version dos::get_version() { return conventions::version; }

dos_time dos::get_time() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return {static_cast<std::uint8_t>(now.wHour), static_cast<std::uint8_t>(now.wMinute),
          static_cast<std::uint8_t>(now.wSecond), static_cast<std::uint8_t>(now.wMilliseconds / 10)};
}

void dos::direct_console_output(std::uint8_t ch) { standard_output_byte(ch); }

std::uint8_t dos::flush_and_read_key() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (is_console(input)) return read_key_press(input);
  // Standard input from a file or a pipe gives its next byte.
  std::uint8_t key = 0;
  DWORD got = 0;
  if (input != nullptr && ReadFile(input, &key, 1, &got, nullptr) && got == 1) return key;
  return 0x0D;
}

dos_result<std::uint16_t> dos::resize_memory(std::uint16_t paragraphs) {
  if (paragraphs > memory_paragraphs_) return {memory_paragraphs_, conventions::insufficient_memory};
  memory_paragraphs_ = paragraphs;
  return {paragraphs, 0};
}

std::uint16_t dos::memory_paragraphs() { return memory_paragraphs_; }

void dos::standard_output_byte(std::uint8_t ch) {
  if (console_output_) {
    bios_.teletype(ch);
    return;
  }
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD written = 0;
  if (out != nullptr && out != INVALID_HANDLE_VALUE) WriteFile(out, &ch, 1, &written, nullptr);
}

}  // namespace pc::win
