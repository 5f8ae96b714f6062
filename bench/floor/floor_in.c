/* The floor of a time-in run: banner, clock, and the two-line time-in file
   written the way the program's file buffer reaches the disk at its close
   (one zero-length write that cuts the file, then one data write). */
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

  const int fd = open("vornikin.dat", O_WRONLY | O_CREAT, 0666);
  if (fd < 0 || lock_file(fd, 1) != 0) return 1;
  if (ftruncate(fd, 0) != 0) return 1;
  if (write(fd, data, n) != (ssize_t)n) return 1;
  return close(fd) == 0 ? 0 : 1;
}
