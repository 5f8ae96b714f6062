/* The floor of a time-out run: banner, clock, one 512-byte read of the
   time-in file, the empty line and the log entry shown a line per write, and
   the entry written to the log over the end-of-file bytes that end it, looked
   for among its last 128 bytes, or at its end. Each file is checked for its
   kind once open, and the log for being the time-in too. */
#include "floor.h"

/* The next field of a text file: leading blanks skipped, up to a comma or
   CR LF, trailing blanks dropped. */
static const char *read_field(const char *p, const char *end, const char **field, size_t *length) {
  while (p < end && *p == ' ') ++p;
  const char *start = p;
  while (p < end && *p != ',' && *p != '\r') ++p;
  const char *stop = p;
  while (stop > start && stop[-1] == ' ') --stop;
  *field = start;
  *length = (size_t)(stop - start);
  if (p < end && *p == ',') ++p;
  if (p < end && *p == '\r') ++p;
  if (p < end && *p == '\n') ++p;
  return p;
}

static float text_to_number(const char *s, size_t n) {
  double v = 0, scale = 1;
  int after_point = 0;
  for (size_t i = 0; i < n; ++i) {
    if (s[i] == '.') {
      after_point = 1;
    } else if (s[i] >= '0' && s[i] <= '9') {
      v = v * 10 + (s[i] - '0');
      if (after_point) scale *= 10;
    } else {
      break;
    }
  }
  return (float)(v / scale);
}

int main(void) {
  survive_failed_writes();
  show_banner();
  char clock[8];
  const float minute_of_day = read_clock(clock);

  char buffer[512];
  struct stat st;
  int fd = open_file("vornikin.dat", O_RDONLY, &st);
  if (fd < 0 || lock_file(fd, 0) != 0) return 1;
  const ssize_t got = read(fd, buffer, sizeof buffer);
  if (got < 0) return 1;
  close(fd);

  const char *minute_text, *clock_in;
  size_t minute_length, clock_in_length;
  const char *p = read_field(buffer, buffer + got, &minute_text, &minute_length);
  read_field(p, buffer + got, &clock_in, &clock_in_length);
  const float elapsed = minute_of_day - text_to_number(minute_text, minute_length);

  char entry[128];
  size_t n = 0;
  memcpy(entry + n, "In > ", 5);
  n += 5;
  if (clock_in_length > 16) clock_in_length = 16;
  memcpy(entry + n, clock_in, clock_in_length);
  n += clock_in_length;
  memcpy(entry + n, "  Out > ", 8);
  n += 8;
  memcpy(entry + n, clock, 8);
  n += 8;
  memcpy(entry + n, "  Elapsed (min.) > ", 19);
  n += 19;
  n += number_text(elapsed, entry + n);

  PUT_LINE("");
  put_line(entry, n);
  entry[n++] = '\r';
  entry[n++] = '\n';

  // Opened to append, so that a line another program adds meanwhile is kept;
  // an entry over end-of-file bytes is written at their place instead.
  fd = open_file("vornik.log", O_RDWR | O_CREAT | O_APPEND, &st);
  if (fd < 0 || also_the_other("vornikin.dat", &st) || lock_file(fd, 1) != 0) return 1;
  const off_t size = lseek(fd, 0, SEEK_END);
  if (size < 0) return 1;
  off_t position = size;
  if (size > 0) {
    const off_t start = size > 128 ? size - 128 : 0;
    ssize_t tail = pread(fd, buffer, (size_t)(size - start), start);
    while (tail > 0 && buffer[tail - 1] == 0x1A) position = start + --tail;
  }
  if (position < size && fcntl(fd, F_SETFL, 0) != 0) return 1;
  if (pwrite(fd, entry, n, position) != (ssize_t)n) return 1;
  return close(fd) == 0 ? 0 : 1;
}
