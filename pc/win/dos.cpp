#include "pc/win/dos.h"

#include <algorithm>

#include "pc/win/names.h"
#include "pc/win/standard_output.h"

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
                 [](char c) { return ascii_upper(c); });
  return text;
}

std::string dos_word(const wchar_t* word) { return utf8(word); }

}  // namespace

dos::dos(win::bios& bios, int argc, const wchar_t* const* argv, const wchar_t* const* envp)
    : hosted_dos(argc, argv, envp, dos_word, dos_entry),
      bios_(bios),
      console_output_(is_console(GetStdHandle(STD_OUTPUT_HANDLE)) && !bios.headless()) {}

dos_time dos::get_time() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return {static_cast<std::uint8_t>(now.wHour), static_cast<std::uint8_t>(now.wMinute),
          static_cast<std::uint8_t>(now.wSecond), static_cast<std::uint8_t>(now.wMilliseconds / 10)};
}

void dos::direct_console_output(std::uint8_t ch) {
  const char byte = static_cast<char>(ch);
  standard_output({&byte, 1});
}

std::uint8_t dos::flush_and_read_key() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (is_console(input)) return read_key_press(input);
  // Standard input from a file or a pipe gives its next byte.
  std::uint8_t key = 0;
  DWORD got = 0;
  if (input != nullptr && ReadFile(input, &key, 1, &got, nullptr) && got == 1) return key;
  return 0x0D;
}

void dos::standard_output(std::string_view bytes) {
  if (console_output_)
    for (const char ch : bytes) bios_.teletype(static_cast<std::uint8_t>(ch));
  else
    write_standard_output(bytes);
}

}  // namespace pc::win
