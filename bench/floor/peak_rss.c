/* Runs a command and prints the peak resident set size of its process in
   KiB, this parent's own peak, and the command's minor page faults. Linux carries the peak of the process image that a child replaces
   over into the child's own, so a large parent (a script interpreter) would
   show as the floor of every figure: this parent is small and starts the
   command with vfork, and it prints its own peak beside the child's to show
   that it stays below. Standard output of the command goes to /dev/null;
   the figures go to standard error. */
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  struct rusage self;
  getrusage(RUSAGE_SELF, &self);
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
  fprintf(stderr, "%ld %ld %ld\n", child.ru_maxrss, self.ru_maxrss, child.ru_minflt);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
