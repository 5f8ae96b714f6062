// How a file found by its name is opened here: the symbolic links a run
// follows, and the kinds of file it uses.
//
// A symbolic link is followed only when it belongs to the user the program
// runs as (its effective user): a link that another user planted, say in a
// directory of theirs where root runs the program, is refused and its target
// never opened, whatever the system's own rules for links say. A link that
// leads to another link is followed hop by hop under the same rule, so a chain
// is followed only when every link in it is the user's own; the directories
// that a link's text names on the way are followed as the system follows any
// path (the user wrote them). The file at the end must be a regular file or a
// character device: a FIFO, a socket, a block device or a directory is refused,
// and a FIFO is never waited for, since every open is made without blocking.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "pc/host/descriptor.h"

namespace pc::host {

// A file opened by its name, or why it was not.
struct opened_file {
  descriptor fd;
  // The directory that holds the file, when a followed link led to another
  // one than the directory given (else none is held).
  descriptor link_directory;
  std::string name;  // the file's name in its directory: the link's target when a link was followed
  struct stat status {};
  int error_number = 0;  // the system's reason when the file could not be opened
  bool missing = false;  // no entry of the name given (ENOENT before any link)
  bool refused = false;  // another user's link, or a kind of file the program does not use
  bool ok() const { return fd.get() >= 0; }
};

// Opens `name` in `directory` with `flags` (O_RDONLY, O_WRONLY or O_RDWR, and
// O_APPEND), following the user's own links. A character device comes back
// with blocking input and output, as any file.
opened_file open_following_own_links(int directory, std::string name, int flags);

// Where `name` in `directory` leads by the same rule, without opening it: the
// device and inode of the file at the end. Nullopt when there is none (no
// such name, another user's link, a link to nothing); `missing` says whether
// there is no entry of the name at all.
struct file_identity {
  dev_t device;
  ino_t inode;
};
std::optional<file_identity> identity_of(int directory, const std::string& name, bool& missing);

}  // namespace pc::host
