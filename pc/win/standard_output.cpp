/*
 * Sends bytes to the process's standard output, going on after short writes and giving up silently
 * on failure.
 */
#include "pc/win/standard_output.h"

#include <windows.h>

namespace pc::win {

void write_standard_output(std::string_view bytes) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  while (!bytes.empty()) {
    DWORD done = 0;
    // A count of 0 would leave `bytes` unchanged and the loop endless.
    if (!WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) || done == 0) return;
    bytes.remove_prefix(done);
  }
}

}  // namespace pc::win
