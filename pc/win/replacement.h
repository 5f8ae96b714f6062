// A file written anew in place of another.
//
// A file that is cut to nothing and written again is never cut at all: the
// bytes go to a new file beside it, which takes the old one's name at the
// close, and only when every byte went in. A failure at any point, or the end
// of the process, leaves the old file as it was. The new file's name (the old
// one's with ".new" behind it) is never a DOS name, so no run finds it as the
// file itself; one left behind by a run that was killed is simply made anew
// by the next.
#pragma once

#include <string>

#include "pc/win/unique_handle.h"

namespace pc::win {

struct replacement {
  std::wstring path;     // the new file's name
  unique_handle handle;  // the new file, open for reading and writing, for nobody else
  bool spoiled = false;  // a write failed or fell short: the old file stays
};

// Makes the new file for the file named `target`, open as `original`, with
// its attributes. The Win32 error when it cannot be made.
unsigned long start_replacement(const std::wstring& target, HANDLE original, int tries, replacement& made);
// Puts the new file in the old one's place: written through to the disk,
// then renamed over the old one once `original` is closed (waiting, as an
// open does, for anyone who holds it). On any failure the new file goes and
// the Win32 error comes back; 0 when the new file stands in the old one's place.
unsigned long commit(replacement& r, unique_handle& original, const std::wstring& target, int tries);
// Throws the new file away.
void discard(replacement& r);

}  // namespace pc::win
