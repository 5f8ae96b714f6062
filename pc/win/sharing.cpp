/*
 * Maps DOS access codes to Win32 access and share modes, and opens files in a loop that sleeps
 * only after a sharing violation.
 */
#include "pc/win/sharing.h"

#include "pc/dos.h"

namespace pc::win {

DWORD desired_access_of(std::uint8_t access) {
  switch (access) {
    case access::read: return GENERIC_READ;
    case access::write: return GENERIC_WRITE;
    default: return GENERIC_READ | GENERIC_WRITE;
  }
}

DWORD share_mode_of(std::uint8_t access) { return access == access::read ? FILE_SHARE_READ : 0; }

opened open_waiting(const std::wstring& path, DWORD access, DWORD share, DWORD disposition, DWORD flags, int tries) {
  for (int waited = 0;; ++waited) {
    unique_handle h(CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, nullptr));
    // Needed on success too: a disposition that may create a file reports ERROR_ALREADY_EXISTS
    // when it was there before.
    const DWORD error = GetLastError();
    if (h) return {std::move(h), 0, disposition == OPEN_EXISTING || error == ERROR_ALREADY_EXISTS};
    // With `tries` at 0 the first failure is final.
    if (error != ERROR_SHARING_VIOLATION || waited >= tries) return {unique_handle(), error};
    Sleep(share_sleep_ms);
  }
}

}  // namespace pc::win
