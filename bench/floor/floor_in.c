/* The floor of a time-in run: banner, clock, and the two-line time-in file
   replaced whole, as the program replaces it: the earlier file locked, a new
   file beside it with the earlier one's permission bits, written the way the
   program's file buffer reaches the disk at its close (one zero-length write
   that cuts the file, then one data write), its data synced, renamed over the
   earlier one, and the directory synced. */
#include <stdio.h>
#include <sys/stat.h>

#include "floor.h"

int main(void) {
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

  // The earlier time-in (made when missing), locked while it is replaced.
  const int fd = open("vornikin.dat", O_WRONLY | O_CREAT, 0666);
  struct stat earlier;
  if (fd < 0 || lock_file(fd, 1) != 0 || fstat(fd, &earlier) != 0) return 1;
  int new_fd = open(".vornikin.dat.new", O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (new_fd < 0 && unlink(".vornikin.dat.new") == 0)
    new_fd = open(".vornikin.dat.new", O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (new_fd < 0 || fchmod(new_fd, earlier.st_mode & 07777) != 0) return 1;
  if (ftruncate(new_fd, 0) != 0) return 1;
  if (write(new_fd, data, n) != (ssize_t)n || fdatasync(new_fd) != 0) return 1;
  if (rename(".vornikin.dat.new", "vornikin.dat") != 0) return 1;
  const int directory = open(".", O_RDONLY | O_DIRECTORY);
  if (directory < 0 || fsync(directory) != 0) return 1;
  close(directory);
  if (close(new_fd) != 0) return 1;
  return close(fd) == 0 ? 0 : 1;
}
