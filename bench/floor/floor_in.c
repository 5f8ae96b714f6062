/* The floor of a time-in run: banner, clock, and the two-line time-in file
   replaced whole, as the program replaces it: the earlier file checked for
   its kind and for being the log too, and locked, a new file beside it with
   the earlier one's owner, group and permission bits, written the way the
   program's file buffer reaches the disk at its close (one zero-length write
   that cuts the file, then one data write), its data synced, renamed over the
   earlier one, and the directory synced. */
#include <stdio.h>

#include "floor.h"

int main(void) {
  survive_failed_writes();
  show_banner();
  char clock[8];
  const float minute_of_day = read_clock(clock);

  char data[64];
  size_t n = number_text(minute_of_day, data);
  data[n++] = '\r';
  data[n++] = '\n';
  memcpy(data + n, clock, 8);
  n += 8;
  data[n++] = '\r';
  data[n++] = '\n';

  // The earlier time-in (made when missing), never the log too, locked while
  // it is replaced.
  struct stat earlier;
  const int fd = open_file("vornikin.dat", O_WRONLY | O_CREAT, &earlier);
  if (fd < 0 || also_the_other("vornik.log", &earlier) || lock_file(fd, 1) != 0) return 1;
  int new_fd = open(".vornikin.dat.new", O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (new_fd < 0 && unlink(".vornikin.dat.new") == 0)
    new_fd = open(".vornikin.dat.new", O_WRONLY | O_CREAT | O_EXCL, 0600);
  // The new file is the earlier one's user's and group's, with its bits.
  if (new_fd < 0 || fchown(new_fd, earlier.st_uid, earlier.st_gid) != 0) return 1;
  if (fchmod(new_fd, earlier.st_mode & 07777) != 0) return 1;
  if (ftruncate(new_fd, 0) != 0) return 1;
  if (write(new_fd, data, n) != (ssize_t)n || fdatasync(new_fd) != 0) return 1;
  if (rename(".vornikin.dat.new", "vornikin.dat") != 0) return 1;
  const int directory = open(".", O_RDONLY | O_DIRECTORY);
  if (directory < 0 || fsync(directory) != 0) return 1;
  close(directory);
  if (close(new_fd) != 0) return 1;
  return close(fd) == 0 ? 0 : 1;
}
