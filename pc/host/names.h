// How DOS names are found on this system. Drive C is the only drive, and its
// current directory is the process's; names are found whatever their case, and
// a new file gets its name in lower case.
//
// A name is found whatever its case in two steps. Its lower-case spelling is
// used as it stands: it is the name this system gives new files, and of two
// spellings present at once it is the one found, so the usual case is settled
// by the request itself (the open, say) without reading the directory. Only
// when there is no entry of that spelling is the directory read for another
// one: the first of them in byte order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pc/host/descriptor.h"

namespace pc::host {

// The current directory of the process as DOS shows it: no leading backslash,
// backslashes between the components, letters a to z raised to capitals.
// Nullopt when the process has no current directory any more.
std::optional<std::string> dos_current_directory();

// Where a DOS path leads on this system: the directory that holds its final
// name, and that name.
struct resolved_name {
  descriptor directory;     // the directory, open (AT_FDCWD for the current one)
  std::string name;         // the final name in lower case, until another spelling is found
  std::uint16_t error = 0;  // 2, 3 or 4 when the path cannot be followed
};
// Resolves "C:\HOME\USER\WORK\VORNIK.LOG" (or a name relative to the current
// directory) as far as its final name: a directory that is the current one as
// DOS shows it is the real current directory; any other is followed component
// by component, each found whatever its case. The final name is left to the
// request that uses it (find_spelling). `current` is the current directory as
// DOS shows it (dos_current_directory()).
resolved_name resolve(std::string_view dos_name, const std::optional<std::string>& current);

// The entry of `directory` that the lower-case name `name` means, read from
// the directory: the lower-case spelling when it is there after all, else the
// first of the others in byte order. Nullopt when there is none, or when the
// directory cannot be read: then `error` says why in DOS's terms.
std::optional<std::string> spelling_in_directory(int directory, const std::string& name, std::uint16_t& error);

// Finds the lower-case name `name` in `directory` whatever its case, by
// `look`: look(spelling) does the request with that spelling and says whether
// there was an entry of it. The lower-case spelling first, then the one read
// from the directory, which `name` then takes. False when there is neither;
// `error` then says whether the directory could not be read.
template <class Look>
bool find_spelling(int directory, std::string& name, Look&& look, std::uint16_t& error) {
  error = 0;
  if (look(name)) return true;
  const auto other = spelling_in_directory(directory, name, error);
  if (!other || !look(*other)) return false;
  name = *other;
  return true;
}

}  // namespace pc::host
