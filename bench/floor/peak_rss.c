/* Runs a command and prints, in KiB, the peak resident set size of its
   process, the resident size of this parent's own image, and the command's
   minor page faults.

   Linux counts into a process's peak the peak of the image that its exec
   replaced: after fork that is a copy of the parent, after vfork the
   parent's image itself. So the parent must be small, which a script
   interpreter is not (Python would put ten megabytes under every figure):
   this one is a static C program that starts the command with vfork, and it
   prints its own resident size to show that it stays below what it reports.
   Standard output of the command goes to /dev/null; the figures go to
   standard error. */
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

static long own_resident_kib(void) {
  FILE *f = fopen("/proc/self/statm", "r");
  long size = 0, resident = 0;
  if (f) {
    if (fscanf(f, "%ld %ld", &size, &resident) != 2) resident = 0;
    fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  const long own = own_resident_kib();
  const int null = open("/dev/null", O_WRONLY);
  const pid_t pid = vfork();
  if (pid == 0) {
    dup2(null, STDOUT_FILENO);
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  int status;
  struct rusage child;
  if (pid < 0 || wait4(pid, &status, 0, &child) != pid) return 1;
  fprintf(stderr, "%ld %ld %ld\n", child.ru_maxrss, own, child.ru_minflt);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
