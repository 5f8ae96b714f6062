/*
 * Keeps a DOS disk in memory, with files and directories keyed by the full name that full_name
 * makes of a path. open and create turn such a name into a handle through new_handle; read, write
 * and seek find the file again by the name kept in the handle, so two handles on one file share
 * its bytes but not their position. Failures come back in an outcome, as a DOS error or a critical
 * error. The requests do not look at faults themselves: take_fault hands a due fault to the
 * caller, who has to act on it.
 */
#include "pc/sim/disk.h"

#include <algorithm>
#include <cstring>

#include "pc/dos.h"

namespace pc::sim {

namespace {

// One component of a name as DOS keeps it: upper case, at most eight
// characters, a dot and three.
std::string dos_component(std::string_view part) {
  // The first dot divides the name, and both parts are cut rather than refused:
  // "longfilename.text" becomes LONGFILE.TEX, and "archive.tar.gz" becomes ARCHIVE.TAR.
  const std::size_t dot = part.find('.');
  std::string name = ascii_upper(part.substr(0, dot));
  std::string extension = dot == std::string_view::npos ? "" : ascii_upper(part.substr(dot + 1));
  name.resize(std::min<std::size_t>(name.size(), 8));
  extension.resize(std::min<std::size_t>(extension.size(), 3));
  return extension.empty() ? name : name + "." + extension;
}

std::string last_component(const std::string& name) { return name.substr(name.rfind('\\') + 1); }

}  // namespace

disk::disk() { add_drive('C'); }

void disk::add_drive(char letter) {
  const std::string root = std::string(1, ascii_upper(letter)) + ":\\";
  // Adding a drive twice is harmless: neither insert nor emplace replaces what is there, so its
  // current directory stays.
  directories_.insert(root);
  current_.emplace(ascii_upper(letter), root);
}

// Resolves a path by stacking its components on those of the drive's current directory. With
// C:\WORK current, "..\a.txt" starts from WORK, drops it and adds A.TXT, which gives C:\A.TXT. An
// empty result means the drive does not exist, and open and create answer it with path_not_found.
std::string disk::full_name(std::string_view path) const {
  const dos_path given = split_path(path);
  const char letter = given.drive ? given.drive : static_cast<char>('A' + drive);
  const auto current = current_.find(letter);
  if (current == current_.end()) return "";

  std::vector<std::string> parts;
  const auto add = [&parts](const std::vector<std::string_view>& components) {
    for (const std::string_view part : components) {
      if (part == "..") {
        // At the root there is nothing to drop, so a further ".." is ignored.
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(dos_component(part));
      }
    }
  };
  // Skips the drive, colon and backslash. The directory is that of the drive named in the path,
  // which need not be the current drive.
  if (!given.from_root) add(path_components(std::string_view(current->second).substr(3)));
  add(given.components);

  std::string name = std::string(1, letter) + ":\\";
  // Only a root ends in a backslash. parent_of and the lookups by name depend on this one
  // spelling.
  for (std::size_t i = 0; i < parts.size(); ++i) name += (i ? "\\" : "") + parts[i];
  return name;
}

std::string disk::parent_of(const std::string& name) {
  if (name.size() <= 3) return "";  // a root has none
  const std::size_t slash = name.rfind('\\');
  // A backslash at index 2 belongs to the root and must stay: C:\A.TXT gives C:\, while
  // C:\WORK\A.TXT gives C:\WORK.
  return slash == 2 ? name.substr(0, 3) : name.substr(0, slash);
}

void disk::make_directory(std::string_view path) {
  // Climbs from the named directory until it meets one that exists, so missing parents are made
  // too. The root from add_drive ends the climb at the latest.
  for (std::string name = full_name(path); !name.empty() && !directories_.count(name); name = parent_of(name))
    directories_.insert(name);
}

void disk::set_current_directory(std::string_view path) {
  const std::string name = full_name(path);
  make_directory(name);
  current_[name[0]] = name;
}

std::optional<std::string> disk::current_directory(std::uint8_t drive_number) const {
  const auto current = current_.find(static_cast<char>('A' + drive_number));
  if (current == current_.end()) return std::nullopt;
  return current->second.substr(3);
}

void disk::put_file(std::string_view path, std::string_view bytes, bool read_only) {
  const std::string name = full_name(path);
  make_directory(parent_of(name));
  // Replaces an existing file whole, along with its read-only mark and any hold. Layout ignores
  // the conditions: neither free_bytes nor directory_entries is consulted or changed.
  files_[name] = file_entry{std::string(bytes), read_only, 0};
}

std::optional<std::string> disk::file(std::string_view path) const {
  const auto f = files_.find(full_name(path));
  if (f == files_.end()) return std::nullopt;
  return f->second.bytes;
}

std::vector<std::string> disk::list(std::string_view directory) const {
  const std::string name = full_name(directory.empty() ? std::string_view(".") : directory);
  std::vector<std::string> names;
  for (const auto& [f, entry] : files_)
    if (parent_of(f) == name) names.push_back(last_component(f));
  for (const auto& d : directories_)
    if (parent_of(d) == name) names.push_back(last_component(d) + "\\");
  std::sort(names.begin(), names.end());
  return names;
}

// The file must exist already, since at() throws std::out_of_range otherwise. An extended error of
// 0 lifts the hold.
void disk::hold(std::string_view path, std::uint16_t extended) { files_.at(full_name(path)).held = extended; }

std::optional<fault> disk::take_fault(std::uint16_t function) {
  std::optional<fault> due;
  for (auto f = faults.begin(); f != faults.end();) {
    // Every fault for this function counts down on each request, not just the first. With nth 1
    // and 3 arranged, the first request takes one and leaves the other at 2, which falls due on
    // the third request. When two fall due together, the one arranged first is returned and both
    // are removed.
    if (f->function == function && --f->nth <= 0) {
      if (!due) due = *f;
      f = faults.erase(f);
    } else {
      ++f;
    }
  }
  return due;
}

critical_error_info disk::drive_error(std::uint8_t ah, std::uint8_t code) const {
  return critical_error_info{.ah = ah, .drive = drive, .code = code, .block_device = true};
}

std::optional<critical_error_info> disk::condition(bool writing, std::uint8_t ah) const {
  if (not_ready) return drive_error(ah, critical_code::not_ready);
  if (writing && write_protected) return drive_error(ah, critical_code::write_protected);
  return std::nullopt;
}

std::size_t disk::entries_in(const std::string& directory) const {
  std::size_t n = 0;
  // The comparison adds 1 or 0. Only direct children count, and a root is not counted in itself
  // because its parent is the empty string.
  for (const auto& [f, entry] : files_) n += parent_of(f) == directory;
  for (const auto& d : directories_) n += parent_of(d) == directory;
  return n;
}

disk::outcome disk::new_handle(const std::string& name, std::uint8_t access) {
  for (std::uint16_t h = handles::first_file; h < handle_table; ++h)
    if (!handles_.count(h)) {
      handles_[h] = open_handle{name, access, 0, false};
      return {.value = h};
    }
  return {.error = dos_error::too_many_open_files};
}

disk::outcome disk::open(std::string_view path, std::uint8_t access) {
  const std::string name = full_name(path);
  if (name.empty()) return {.error = dos_error::path_not_found};
  if (auto c = condition(false, critical_ah::read_directory)) return {.critical = c};
  if (access > access::read_write) return {.error = dos_error::invalid_access};
  // Checked before the file itself, so a missing directory gives path_not_found and not
  // file_not_found.
  if (!directories_.count(parent_of(name))) return {.error = dos_error::path_not_found};
  if (directories_.count(name)) return {.error = dos_error::access_denied};
  const auto f = files_.find(name);
  if (f == files_.end()) return {.error = dos_error::file_not_found};
  if (f->second.held) return {.error = dos_error::access_denied, .extended = f->second.held};
  if (f->second.read_only && access != access::read) return {.error = dos_error::access_denied};
  return new_handle(name, access);
}

disk::outcome disk::create(std::string_view path, std::uint16_t attribute) {
  const std::string name = full_name(path);
  if (name.empty()) return {.error = dos_error::path_not_found};
  if (auto c = condition(true, critical_ah::write_directory)) return {.critical = c};
  const std::string parent = parent_of(name);
  if (!directories_.count(parent)) return {.error = dos_error::path_not_found};
  if (directories_.count(name)) return {.error = dos_error::access_denied};
  // A free handle is made sure of before anything changes; otherwise a create that fails for want
  // of one would already have emptied the file. It also means new_handle below finds a slot.
  std::size_t free_handles = 0;
  for (std::uint16_t h = handles::first_file; h < handle_table; ++h) free_handles += !handles_.count(h);
  if (free_handles == 0) return {.error = dos_error::too_many_open_files};

  const auto f = files_.find(name);
  if (f != files_.end()) {
    if (f->second.held) return {.error = dos_error::access_denied, .extended = f->second.held};
    if (f->second.read_only) return {.error = dos_error::access_denied};
    // An existing file is cut to nothing.
    if (free_bytes) *free_bytes += f->second.bytes.size();
    // The entry itself stays, so the attribute asked for takes effect only on a new file.
    f->second.bytes.clear();
  } else {
    // Only a new name needs a directory entry; cutting an existing file works even in a full
    // directory.
    if (directory_entries && entries_in(parent) >= *directory_entries)
      return {.error = dos_error::access_denied, .extended = dos_error::cannot_make_directory_entry};
    // A file created read-only can still be written through the handle returned here, since the
    // mark is checked by open and create and not by write.
    files_[name] = file_entry{"", (attribute & attribute::read_only) != 0, 0};
  }
  return new_handle(name, access::read_write);
}

disk::outcome disk::read(std::uint16_t handle, std::uint8_t* buffer, std::uint16_t count) {
  const auto h = handles_.find(handle);
  if (h == handles_.end()) return {.error = dos_error::invalid_handle};
  if (h->second.access == access::write) return {.error = dos_error::access_denied};
  if (auto c = condition(false, critical_ah::read_data)) return {.critical = c};
  const std::string& bytes = files_.at(h->second.name).bytes;
  const std::uint32_t position = h->second.position;
  // seek may leave the position beyond the end, where the subtraction would wrap; such a read
  // gives 0 bytes. With 10 bytes, position 8 and count 5, it gives 2.
  const std::size_t n = position >= bytes.size() ? 0 : std::min<std::size_t>(count, bytes.size() - position);
  std::memcpy(buffer, bytes.data() + position, n);
  h->second.position += static_cast<std::uint32_t>(n);
  return {.value = static_cast<std::uint32_t>(n)};
}

disk::outcome disk::write(std::uint16_t handle, const std::uint8_t* buffer, std::uint16_t count) {
  const auto h = handles_.find(handle);
  if (h == handles_.end()) return {.error = dos_error::invalid_handle};
  if (h->second.access == access::read) return {.error = dos_error::access_denied};
  if (auto c = condition(true, critical_ah::write_data)) return {.critical = c};
  std::string& bytes = files_.at(h->second.name).bytes;
  const std::size_t position = h->second.position;
  // Set even if no byte fits below. close and device_info go by this mark.
  h->second.written = true;

  // What the disk has room for: the file may grow by the free bytes only.
  const std::size_t limit = free_bytes ? bytes.size() + *free_bytes : SIZE_MAX;
  if (count == 0) {
    // A zero-byte write makes the file end here.
    if (position > limit) return {.value = 0};
    // Works for cutting and for extending. With 100 bytes and 50 free the limit is 150: ending at
    // 30 leaves 120 free, ending at 120 leaves 30.
    if (free_bytes) *free_bytes = limit - position;
    bytes.resize(position);
    return {.value = 0};
  }
  // A full disk shows as a short count without an error. With 100 bytes, 20 free, position 110 and
  // count 30, the limit is 120 and 10 bytes go in.
  const std::size_t n = position >= limit ? 0 : std::min<std::size_t>(count, limit - position);
  if (n == 0) return {.value = 0};
  if (position + n > bytes.size()) {
    // The gap between the old end and the position is paid for too: in that example all 20 free
    // bytes are used. resize fills the gap with zeros.
    if (free_bytes) *free_bytes -= position + n - bytes.size();
    bytes.resize(position + n);
  }
  std::memcpy(bytes.data() + position, buffer, n);
  h->second.position += static_cast<std::uint32_t>(n);
  return {.value = static_cast<std::uint32_t>(n)};
}

disk::outcome disk::seek(std::uint16_t handle, std::uint8_t method, std::int32_t offset) {
  const auto h = handles_.find(handle);
  if (h == handles_.end()) return {.error = dos_error::invalid_handle};
  // The new position is kept in 32 bits, as DOS keeps it (CX:DX).
  std::uint32_t base = 0;
  switch (method) {
    case seek_from::start: base = 0; break;
    case seek_from::current: base = h->second.position; break;
    case seek_from::end: base = static_cast<std::uint32_t>(files_.at(h->second.name).bytes.size()); break;
    default: return {.error = dos_error::invalid_function};
  }
  // Unsigned addition lets a negative offset move back: base 100 and offset -10 give 90. Going
  // below 0 wraps to a very large position, and nothing is refused here.
  h->second.position = base + static_cast<std::uint32_t>(offset);
  return {.value = h->second.position};
}

disk::outcome disk::close(std::uint16_t handle) {
  const auto h = handles_.find(handle);
  if (h == handles_.end()) return {.error = dos_error::invalid_handle};
  // Copied out first because erase invalidates h. The handle is freed before the condition is
  // checked, so it is gone even when the close reports a critical error.
  const bool written = h->second.written;
  handles_.erase(h);
  // A written file has its directory entry brought up to date.
  if (written)
    if (auto c = condition(false, critical_ah::write_directory)) return {.critical = c};
  return {};
}

std::optional<std::uint16_t> disk::device_info(std::uint16_t handle) const {
  const auto h = handles_.find(handle);
  if (h == handles_.end()) return std::nullopt;
  return device_info::disk_file(static_cast<std::uint8_t>(h->second.name[0] - 'A'), h->second.written);
}

}  // namespace pc::sim
