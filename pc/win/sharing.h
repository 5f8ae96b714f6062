// DOS's file sharing on Windows share modes.
//
// A file open for reading lets others read it too; a file open for writing
// lets nobody else in. That is how DOS keeps two programs from writing one
// file, and how two runs that overlap in time act as if one ran after the
// other. A file held by someone else is waited for, a bounded number of short
// sleeps, before the open gives up with the sharing violation.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "pc/win/unique_handle.h"

namespace pc::win {

// The pause between two tries. Another run holds a file for the time of one
// open-write-close; the five seconds of the usual 500 pauses (counted rather
// than timed, so that a set clock does not matter) are far beyond that.
inline constexpr DWORD share_sleep_ms = 10;

// The Win32 access and share mode of a DOS access code (3Dh, compatibility mode).
DWORD desired_access_of(std::uint8_t access);
DWORD share_mode_of(std::uint8_t access);

struct opened {
  unique_handle handle;
  DWORD error = 0;       // the Win32 error when no handle came
  bool existed = false;  // the file was there before the open
};
// CreateFileW, tried again after a sleep of 10 ms while another opener's share
// mode keeps this one out, at most `tries` times.
opened open_waiting(const std::wstring& path, DWORD access, DWORD share, DWORD disposition, DWORD flags, int tries);

}  // namespace pc::win
