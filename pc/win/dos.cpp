#include "pc/win/dos.h"

#include <algorithm>

#include "pc/win/names.h"

namespace pc::win {

namespace {

// The PC this machine stands for, as the Linux host's: the program segment
// prefix at 0F7Ch (the code 10h paragraphs above it, at 0F8Ch, the segment
// every report of the program shows), and DOS 6.22, the last of the
// stand-alone versions.
constexpr std::uint16_t psp_segment = 0x0F7C;
constexpr dos_version version{6, 22};

// An environment entry as DOS keeps it: the name in capitals (Windows' names
// are found whatever their case, and DOS's SET raises them), the value as it is.
std::string dos_entry(std::wstring_view entry) {
  std::string text = utf8(entry);
  // Windows' own entries for the current directory of each drive ("=C:=...")
  // begin with the sign itself.
  const std::size_t sign = text.find('=', 1);
  std::transform(text.begin(), sign == std::string::npos ? text.end() : text.begin() + sign, text.begin(),
                 [](char c) { return ascii_upper(c); });
  return text;
}

}  // namespace

dos::dos(win::bios& bios, int argc, const wchar_t* const* argv, const wchar_t* const* envp)
    : bios_(bios), console_output_(is_console(GetStdHandle(STD_OUTPUT_HANDLE)) && !bios.headless()) {
  // DOS holds the words typed after the program's name behind one blank.
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    tail.push_back(' ');
    tail.append(utf8(argv[i]));
  }
  program_prefix::put_tail(psp_, tail);

  for (const wchar_t* const* e = envp; e != nullptr && *e != nullptr; ++e) {
    environment_.append(dos_entry(*e));
    environment_.push_back('\0');
  }
  environment_.push_back('\0');
}

std::uint16_t dos::code_segment() { return psp_segment + program_prefix::paragraphs; }

dos_version dos::get_version() { return version; }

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
  if (paragraphs > memory_paragraphs_) return {memory_paragraphs_, dos_error::insufficient_memory};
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
