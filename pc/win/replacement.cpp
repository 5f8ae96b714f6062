#include "pc/win/replacement.h"

#include "pc/win/sharing.h"

namespace pc::win {

namespace {

// The attributes a new file keeps from the one it replaces.
constexpr DWORD kept_attributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

}  // namespace

unsigned long start_replacement(const std::wstring& target, HANDLE original, int tries, replacement& made) {
  BY_HANDLE_FILE_INFORMATION info{};
  DWORD attributes = 0;
  if (GetFileInformationByHandle(original, &info)) attributes = info.dwFileAttributes & kept_attributes;
  made.path = target + L".new";
  // Nobody else may read or write the new file; renaming it while it is open
  // is what the close does.
  opened o = open_waiting(made.path, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, CREATE_ALWAYS,
                          attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL, tries);
  if (!o.handle) return o.error;
  // Set again, for a new file left behind by an earlier run, which keeps its own.
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
  SetFileInformationByHandle(o.handle.get(), FileBasicInfo, &basic, sizeof basic);
  made.handle = std::move(o.handle);
  made.spoiled = false;
  return 0;
}

unsigned long commit(replacement& r, unique_handle& original, const std::wstring& target, int tries) {
  if (!FlushFileBuffers(r.handle.get())) {
    const DWORD error = GetLastError();
    discard(r);
    return error;
  }
  // The old file cannot be replaced while it is open, even by this run.
  original.reset();
  for (int waited = 0;; ++waited) {
    if (MoveFileExW(r.path.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      r.handle.reset();
      return 0;
    }
    const DWORD error = GetLastError();
    // A reader that came in between the close and the rename holds the old
    // file for a moment.
    if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) || waited >= tries) {
      discard(r);
      return error;
    }
    Sleep(share_sleep_ms);
  }
}

void discard(replacement& r) {
  // Deleted through its own handle, so that no other run's new file of the
  // same name is touched.
  FILE_DISPOSITION_INFO gone{TRUE};
  SetFileInformationByHandle(r.handle.get(), FileDispositionInfo, &gone, sizeof gone);
  r.handle.reset();
}

}  // namespace pc::win
