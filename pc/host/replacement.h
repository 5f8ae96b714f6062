// A regular file opened for writing only is replaced whole or not at all.
//
// DOS writes such a file in place: a run that ends between the cut and the
// last write leaves it cut short. Here the writes go to a new file beside it,
// which takes the file's name by one rename at the close, and only when every
// write reached it. Until then the old file stays as it was, open (its lock
// is what keeps overlapping runs apart) and byte for byte unchanged.
//
// The new file is named from the old one: a dot, the old name, ".new"
// (".vornikin.dat.new"), which no DOS name can mean. One name per file is
// enough, since the writer holds the old file's exclusive lock from before the
// new file is made until after the rename; a new file that a killed run left
// behind is removed and made afresh by the next writer.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "pc/host/descriptor.h"

namespace pc::host {

class replacement {
 public:
  // Takes over the old file (open, locked), its directory and its name.
  replacement(descriptor original, descriptor directory, std::string name, const struct stat& status);
  replacement(const replacement&) = delete;
  replacement& operator=(const replacement&) = delete;
  // A new file that was never put in place goes.
  ~replacement();

  // Makes the new file with the old one's permission bits, and its owner and
  // group where the process may give them. The new file's descriptor, or -1
  // with errno set.
  int make_new_file();

  // Before a request changes the new file: unless it is a cut to nothing at
  // the start (which the time-in's close makes first), the old bytes are
  // copied into it, so that the new file holds what DOS would have left in
  // the old one. False with errno set when they cannot be.
  bool before_change(int new_fd, std::uint64_t position, std::uint16_t count);
  // A change has cut the new file at `position`, or written `count` bytes
  // there: no other program knows the new file, so this is its size.
  void cut(std::uint64_t position) { new_size_ = position; }
  void written(std::uint64_t position, std::uint64_t count) { new_size_ = std::max(new_size_, position + count); }
  // The size of the file as DOS sees it: the old one's until a change.
  bool size(std::uint64_t& size) const;
  // A write that came short or failed: the old file stays.
  void spoil() { spoiled_ = true; }

  // The close: when a change came and every write reached the new file, it
  // reaches the disk and takes the old one's name, and the rename reaches
  // the disk too; otherwise the new file goes. 0, or the errno of the step
  // that failed (the old file then stays as it was).
  int finish(int new_fd);

 private:
  void remove_new_file();

  descriptor original_;
  descriptor directory_;
  std::string name_;
  std::string new_name_;
  struct stat status_;
  std::uint64_t new_size_ = 0;
  bool made_ = false;
  bool changed_ = false;
  bool spoiled_ = false;
};

}  // namespace pc::host
