/* What every run of the time logger has to do at the least, written as
   plainly as C allows: the floor that the measured program is held against.
   Shared by floor_in.c and floor_out.c; nothing here is part of the program. */
#ifndef FLOOR_H
#define FLOOR_H

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

/* A write to a closed pipe or past the file-size limit fails instead of
   ending the run before the time-in or the entry reaches its file. */
static void survive_failed_writes(void) {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

/* Opens one of the two files: never through a link (the program follows only
   the user's own, which these are not), never waiting for a FIFO, and only a
   regular file or a character device. The status is left in `st`. */
static int open_file(const char *name, int flags, struct stat *st) {
  const int fd = open(name, flags | O_NOFOLLOW | O_NONBLOCK, 0666);
  if (fd < 0) return -1;
  if (fstat(fd, st) != 0 || !(S_ISREG(st->st_mode) || S_ISCHR(st->st_mode))) {
    close(fd);
    return -1;
  }
  return fd;
}

/* Whether the other of the two files is the same file as the one opened for
   writing (a hard link, or the other's name a link to it): one file is never
   both. */
static int also_the_other(const char *other, const struct stat *opened) {
  struct stat st;
  return lstat(other, &st) == 0 && st.st_dev == opened->st_dev && st.st_ino == opened->st_ino;
}

/* A redirected stream gets one write per line, CR LF included, as the
   program's console sends it: it collects the characters DOS is asked to show
   and writes them at each line end. */
static void put_line(const char *s, size_t n) {
  char line[160];
  if (n > sizeof line - 2) n = sizeof line - 2;
  memcpy(line, s, n);
  line[n++] = '\r';
  line[n++] = '\n';
  while (write(STDOUT_FILENO, line, n) < 0) {
  }
}

#define PUT_LINE(s) put_line((s), sizeof(s) - 1)

static void show_banner(void) {
  PUT_LINE("");
  PUT_LINE("Vornik Log - v1.0 - Copyright (C) 1991 Kestrel Bay Software");
  PUT_LINE("");
  PUT_LINE("Kestrel Bay BBS - (555) 555-0142 - Marlow Falls");
  PUT_LINE("");
}

/* The clock text (8 bytes, no terminator) and the minute of day of one
   reading of the local time, the hundredths rounding the seconds. */
static float read_clock(char clock[8]) {
  struct timespec now;
  struct tm local;
  clock_gettime(CLOCK_REALTIME, &now);
  localtime_r(&now.tv_sec, &local);
  int seconds = local.tm_hour * 3600 + local.tm_min * 60 + (local.tm_sec > 59 ? 59 : local.tm_sec);
  if (now.tv_nsec / 10000000 >= 50) ++seconds;
  const int h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
  clock[0] = (char)('0' + h / 10);
  clock[1] = (char)('0' + h % 10);
  clock[2] = ':';
  clock[3] = (char)('0' + m / 10);
  clock[4] = (char)('0' + m % 10);
  clock[5] = ':';
  clock[6] = (char)('0' + s / 10);
  clock[7] = (char)('0' + s % 10);
  return (float)((double)(h * 60 + m) + (double)s / 60.0);
}

/* A sign position and up to seven significant digits in fixed form: close
   enough to the program's number text for the floor, which only has to write
   about as many bytes as the program does (the same number in the fixed form;
   below a tenth, where the program writes an exponent, a few bytes fewer).
   Returns the length. */
static size_t number_text(float value, char *out) {
  size_t n = 0;
  double v = value;
  out[n++] = v < 0 ? '-' : ' ';
  if (v < 0) v = -v;
  int whole_digits = 1;
  for (double p = 10; p <= v && whole_digits < 7; p *= 10) ++whole_digits;
  int decimals = 7 - whole_digits;
  long long scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  long long digits = (long long)(v * (double)scale + 0.5);
  while (decimals > 0 && digits % 10 == 0) {
    digits /= 10;
    scale /= 10;
    --decimals;
  }
  char tmp[24];
  int t = 0;
  long long whole = digits / scale, frac = digits % scale;
  do {
    tmp[t++] = (char)('0' + whole % 10);
    whole /= 10;
  } while (whole > 0);
  while (t > 0) out[n++] = tmp[--t];
  if (decimals > 0) {
    out[n++] = '.';
    for (int i = decimals - 1; i >= 0; --i) {
      out[n + (size_t)i] = (char)('0' + frac % 10);
      frac /= 10;
    }
    n += (size_t)decimals;
  }
  return n;
}

/* One advisory lock over the whole file, taken at once or not at all. */
static int lock_file(int fd, int exclusive) { return flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB); }

#endif
