/* Preloaded in front of libfiu's POSIX module (fiu-run -x) into the program
 * under test, to make its injected faults exact.
 *
 * - It adds the point posix/io/oc/openat: the program opens every file and
 *   directory with openat() (or its checked form __openat_2(), in a build
 *   with _FORTIFY_SOURCE), which the POSIX module does not wrap. The point
 *   is enabled like any other (fiu-run -c 'enable name=posix/io/oc/openat,
 *   failinfo=13'); errno is the failinfo, EACCES when none is given.
 * - It notes every call of the points it watches (openat, read, write, close,
 *   ftruncate) and every failure, with the descriptor's file, in the file that
 *   VORNIK_FAULT_LOG names, so that a test knows exactly which call failed.
 *   In these tests no real call fails, so a call that comes back -1 is one
 *   that libfiu failed.
 * - A close that libfiu fails still gives up the descriptor, as Linux always
 *   does (the POSIX module leaves it open, which no kernel does).
 * - Calls made before this library has started (the preloaded clock sets
 *   itself up that way) go straight to the kernel: no fault meets them and
 *   none is counted.
 * - VORNIK_FAULT_NTH="POINT:N:ERRNO" fails exactly the Nth call of POINT that
 *   concerns a file or directory (standard descriptors 0 to 2 not counted),
 *   through libfiu's external decision, with that errno.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
/* The failure points are compiled in only when asked for. */
#define FIU_ENABLE 1
#include <fiu-control.h>
#include <fiu.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

enum { max_fd = 1024, name_size = 96 };

static char names[max_fd][name_size]; /* what each descriptor is */
static int log_fd = -1;
static int started;
static __thread int current_fd = -1; /* the descriptor of the call in progress */
static char nth_point[64];
static long nth_wanted;
static long nth_seen;
static long stdout_writes; /* ordinal of the next write to fd 1 */
static long file_calls[5]; /* per point: calls that concern a file */

static const char *const points[5] = {"posix/io/oc/openat", "posix/io/rw/read", "posix/io/rw/write",
                                      "posix/io/oc/close", "posix/io/rw/ftruncate"};
enum { p_openat, p_read, p_write, p_close, p_ftruncate };

static void note(const char *what, int point, int fd, long ordinal, int error) {
  if (log_fd < 0) return;
  char line[256];
  const char *name = fd == 1 ? "stdout" : fd >= 0 && fd < max_fd && names[fd][0] ? names[fd] : "?";
  int n = snprintf(line, sizeof line, "%s %s %s %ld %d\n", what, points[point], name, ordinal, error);
  if (n > 0) syscall(SYS_write, log_fd, line, (size_t)n);
}

/* libfiu's external decision for VORNIK_FAULT_NTH: only calls on files count. */
static int nth_decides(const char *name, int *failnum, void **failinfo, unsigned int *flags) {
  (void)name, (void)failnum, (void)failinfo, (void)flags;
  if (current_fd >= 0 && current_fd <= 2) return 0;
  return ++nth_seen == nth_wanted;
}

__attribute__((constructor)) static void start(void) {
  started = 1;
  fiu_init(0);
  const char *path = getenv("VORNIK_FAULT_LOG");
  if (path && *path) log_fd = (int)syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  const char *nth = getenv("VORNIK_FAULT_NTH");
  if (nth && *nth) {
    char point[64];
    long n = 0, error = 0;
    if (sscanf(nth, "%63[^:]:%ld:%ld", point, &n, &error) == 3) {
      strcpy(nth_point, point);
      nth_wanted = n;
      fiu_enable_external(nth_point, 1, (void *)(intptr_t)error, 0, nth_decides);
    }
  }
}

#define NEXT(type, name, args) ((type(*) args)dlsym(RTLD_NEXT, name))

static void remember(int fd, const char *path) {
  if (fd < 0 || fd >= max_fd) return;
  const char *base = strrchr(path, '/');
  snprintf(names[fd], name_size, "%s", base ? base + 1 : path);
}

static int after(int point, int fd, long result) {
  /* Only what concerns a file is counted: the standard descriptors are the
     stream, which has its own ordinal. */
  long ordinal = fd == 1 && point == p_write ? stdout_writes++ : fd > 2 ? ++file_calls[point] : 0;
  if (fd > 2) note("call", point, fd, ordinal, 0);
  if (result < 0) note("fail", point, fd, ordinal, errno);
  return (int)result;
}

/* The first half of an open of a file or directory: notes the call and
   tells whether it fails here; `what` gets the name it is noted under. */
static int open_fails(const char *path, int flags, char *what, size_t size) {
  /* The descriptor is not known yet: the call counts as one on a file. */
  current_fd = 3;
  snprintf(what, size, "%s%s", flags & O_CREAT ? "+" : "", path);
  const long ordinal = ++file_calls[p_openat];
  if (log_fd >= 0) {
    char line[256];
    int n = snprintf(line, sizeof line, "call %s %s %ld 0\n", points[p_openat], what, ordinal);
    if (n > 0) syscall(SYS_write, log_fd, line, (size_t)n);
  }
  if (!fiu_fail(points[p_openat])) return 0;
  void *info = fiu_failinfo();
  errno = info ? (int)(intptr_t)info : EACCES;
  if (log_fd >= 0) {
    char line[256];
    int n = snprintf(line, sizeof line, "fail %s %s %ld %d\n", points[p_openat], what, ordinal, errno);
    if (n > 0) syscall(SYS_write, log_fd, line, (size_t)n);
  }
  current_fd = -1;
  return 1;
}

/* The second half: the descriptor the real call gave. */
static int opened(int fd, const char *what) {
  current_fd = -1;
  if (fd >= 0) remember(fd, what);
  return fd;
}

int openat(int dirfd, const char *path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | __O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = va_arg(ap, mode_t);
    va_end(ap);
  }
  if (!started) return (int)syscall(SYS_openat, dirfd, path, flags, mode);
  char what[name_size + 16];
  if (open_fails(path, flags, what, sizeof what)) return -1;
  return opened(NEXT(int, "openat", (int, const char *, int, ...))(dirfd, path, flags, mode), what);
}

/* The checked openat that a program built with _FORTIFY_SOURCE calls when
   its flags are not known at compile time; such a call asks for no mode. */
int __openat_2(int dirfd, const char *path, int flags) {
  if (!started) return (int)syscall(SYS_openat, dirfd, path, flags);
  char what[name_size + 16];
  if (open_fails(path, flags, what, sizeof what)) return -1;
  return opened(NEXT(int, "__openat_2", (int, const char *, int))(dirfd, path, flags), what);
}

ssize_t read(int fd, void *buffer, size_t count) {
  if (!started) return syscall(SYS_read, fd, buffer, count);
  current_fd = fd;
  ssize_t r = NEXT(ssize_t, "read", (int, void *, size_t))(fd, buffer, count);
  current_fd = -1;
  return after(p_read, fd, r);
}

ssize_t write(int fd, const void *buffer, size_t count) {
  if (!started) return syscall(SYS_write, fd, buffer, count);
  current_fd = fd;
  ssize_t r = NEXT(ssize_t, "write", (int, const void *, size_t))(fd, buffer, count);
  current_fd = -1;
  return after(p_write, fd, r);
}

int ftruncate(int fd, off_t length) {
  if (!started) return (int)syscall(SYS_ftruncate, fd, length);
  current_fd = fd;
  int r = NEXT(int, "ftruncate", (int, off_t))(fd, length);
  current_fd = -1;
  return after(p_ftruncate, fd, r);
}

int close(int fd) {
  if (!started) return (int)syscall(SYS_close, fd);
  current_fd = fd;
  int r = NEXT(int, "close", (int))(fd);
  current_fd = -1;
  const int error = errno;
  after(p_close, fd, r);
  if (r < 0) {
    /* Linux gives the descriptor up whatever close reports. */
    syscall(SYS_close, fd);
    errno = error;
  }
  if (fd >= 0 && fd < max_fd) names[fd][0] = '\0';
  return r;
}
