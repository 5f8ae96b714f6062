/* Times commands in turn, one run of each after the other, so that whatever
   the machine does meanwhile (other builds, a busy disk) falls on all of them
   alike; hyperfine runs all the runs of one command before the next, and on a
   shared machine its ratios drift by a tenth from one block to the next.

     alternate RUNS WARMUP pipe|null JOB [-- JOB ...]
     JOB: [-n NAME] [-C DIR] [-e VAR=VALUE]... [-p PREPARE] COMMAND [ARG...]

   PREPARE runs through /bin/sh -c in DIR before every run, untimed. Standard
   output goes to a pipe that is drained after each run, or to /dev/null.
   Prints one line per command: name, then the median, first and third
   quartile in milliseconds, tab-separated. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

enum { most_commands = 32, most_env = 8 };

struct command {
  const char *name;
  const char *dir;
  const char *prepare;
  char **argv;
  char *env[256];
};

static int compare(const void *a, const void *b) {
  const double x = *(const double *)a, y = *(const double *)b;
  return x < y ? -1 : x > y;
}

static void build_env(struct command *c, char **extra, int n_extra) {
  int n = 0;
  for (char **e = environ; *e && n < 255 - n_extra; ++e) {
    int replaced = 0;
    for (int i = 0; i < n_extra; ++i) {
      const size_t k = strcspn(extra[i], "=") + 1;
      if (strncmp(*e, extra[i], k) == 0) replaced = 1;
    }
    if (!replaced) c->env[n++] = *e;
  }
  for (int i = 0; i < n_extra; ++i) c->env[n++] = extra[i];
  c->env[n] = NULL;
}

static pid_t start(const struct command *c, char *const argv[], char *const env[], int out) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  if (c->dir) posix_spawn_file_actions_addchdir_np(&actions, c->dir);
  pid_t pid;
  const int failed = posix_spawnp(&pid, argv[0], &actions, NULL, argv, env);
  posix_spawn_file_actions_destroy(&actions);
  return failed ? -1 : pid;
}

static int finish(pid_t pid) {
  int status;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int main(int argc, char **argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: alternate RUNS WARMUP pipe|null JOB [-- JOB ...]\n");
    return 2;
  }
  const int runs = atoi(argv[1]), warmup = atoi(argv[2]);
  const int to_pipe = strcmp(argv[3], "pipe") == 0;
  struct command commands[most_commands];
  int n = 0;
  for (int i = 4; i < argc && n < most_commands;) {
    struct command *c = &commands[n++];
    memset(c, 0, sizeof *c);
    char *extra[most_env];
    int n_extra = 0;
    for (; i + 1 < argc && argv[i][0] == '-' && argv[i][1] && !argv[i][2] && argv[i][1] != '-'; i += 2) {
      switch (argv[i][1]) {
        case 'n': c->name = argv[i + 1]; break;
        case 'C': c->dir = argv[i + 1]; break;
        case 'p': c->prepare = argv[i + 1]; break;
        case 'e':
          if (n_extra < most_env) extra[n_extra++] = argv[i + 1];
          break;
        default: fprintf(stderr, "alternate: unknown option %s\n", argv[i]); return 2;
      }
    }
    c->argv = argv + i;
    while (i < argc && strcmp(argv[i], "--") != 0) ++i;
    if (i < argc) argv[i++] = NULL;
    if (!c->name) c->name = c->argv[0];
    build_env(c, extra, n_extra);
  }

  int sink[2];
  if (pipe(sink) != 0) return 1;
  fcntl(sink[1], F_SETPIPE_SZ, 1 << 20);
  fcntl(sink[0], F_SETFL, O_NONBLOCK);
  const int null = open("/dev/null", O_WRONLY);
  const int out = to_pipe ? sink[1] : null;
  static char drained[1 << 16];

  double *times = calloc((size_t)runs * (size_t)n, sizeof *times);
  for (int r = -warmup; r < runs; ++r) {
    for (int k = 0; k < n; ++k) {
      const struct command *c = &commands[k];
      if (c->prepare) {
        char *sh[] = {"sh", "-c", (char *)c->prepare, NULL};
        if (finish(start(c, sh, c->env, null)) != 0) {
          fprintf(stderr, "alternate: preparation of %s failed\n", c->name);
          return 1;
        }
      }
      struct timespec a, b;
      clock_gettime(CLOCK_MONOTONIC, &a);
      const int code = finish(start(c, c->argv, c->env, out));
      clock_gettime(CLOCK_MONOTONIC, &b);
      while (read(sink[0], drained, sizeof drained) > 0) {
      }
      if (code != 0) {
        fprintf(stderr, "alternate: %s ended with %d\n", c->name, code);
        return 1;
      }
      if (r >= 0)
        times[(size_t)k * (size_t)runs + (size_t)r] =
            (double)(b.tv_sec - a.tv_sec) * 1e3 + (double)(b.tv_nsec - a.tv_nsec) / 1e6;
    }
  }
  for (int k = 0; k < n; ++k) {
    double *t = times + (size_t)k * (size_t)runs;
    qsort(t, (size_t)runs, sizeof *t, compare);
    printf("%s\t%.4f\t%.4f\t%.4f\n", commands[k].name, t[runs / 2], t[runs / 4], t[(3 * runs) / 4]);
  }
  return 0;
}
