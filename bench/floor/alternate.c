/* Times jobs in turns, one run of each after the other, round after round, so
   that whatever the machine does meanwhile (other builds, a busy disk) falls
   on all of them alike, and two jobs can be compared round by round.

     alternate RUNS WARMUP pipe|null JOB [-- JOB ...]
     JOB: [-n NAME] [-C DIR] [-e VAR=VALUE]... [-p PREPARE] COMMAND [ARG...] [++ COMMAND [ARG...]]...

   A job is one command, or several joined by ++ that run one after the other
   and are timed together (a time-in and its time-out). PREPARE runs through
   /bin/sh -c in DIR before every run, untimed. Standard output goes to a pipe
   that is drained after each run, or to /dev/null. Prints one line per job:
   its name, then the time of each timed run in milliseconds, round by round,
   tab-separated. */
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

enum { most_jobs = 32, most_env = 8, most_steps = 4 };

struct job {
  const char *name;
  const char *dir;
  const char *prepare;
  char **steps[most_steps];
  int n_steps;
  char *env[256];
};

static void build_env(struct job *j, char **extra, int n_extra) {
  int n = 0;
  for (char **e = environ; *e && n < 255 - n_extra; ++e) {
    int replaced = 0;
    for (int i = 0; i < n_extra; ++i) {
      const size_t k = strcspn(extra[i], "=") + 1;
      if (strncmp(*e, extra[i], k) == 0) replaced = 1;
    }
    if (!replaced) j->env[n++] = *e;
  }
  for (int i = 0; i < n_extra; ++i) j->env[n++] = extra[i];
  j->env[n] = NULL;
}

static pid_t start(const struct job *j, char *const argv[], int out) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  if (j->dir) posix_spawn_file_actions_addchdir_np(&actions, j->dir);
  pid_t pid;
  const int failed = posix_spawnp(&pid, argv[0], &actions, NULL, argv, j->env);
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
  struct job jobs[most_jobs];
  int n = 0;
  for (int i = 4; i < argc && n < most_jobs;) {
    struct job *j = &jobs[n++];
    memset(j, 0, sizeof *j);
    char *extra[most_env];
    int n_extra = 0;
    for (; i + 1 < argc && argv[i][0] == '-' && argv[i][1] && !argv[i][2] && argv[i][1] != '-'; i += 2) {
      switch (argv[i][1]) {
        case 'n': j->name = argv[i + 1]; break;
        case 'C': j->dir = argv[i + 1]; break;
        case 'p': j->prepare = argv[i + 1]; break;
        case 'e':
          if (n_extra < most_env) extra[n_extra++] = argv[i + 1];
          break;
        default: fprintf(stderr, "alternate: unknown option %s\n", argv[i]); return 2;
      }
    }
    // The steps of the job, each ended by ++, the job by -- or the last argument.
    for (;;) {
      if (j->n_steps == most_steps) {
        fprintf(stderr, "alternate: at most %d commands a job\n", most_steps);
        return 2;
      }
      j->steps[j->n_steps++] = argv + i;
      while (i < argc && strcmp(argv[i], "--") != 0 && strcmp(argv[i], "++") != 0) ++i;
      const int more = i < argc && strcmp(argv[i], "++") == 0;
      if (i < argc) argv[i++] = NULL;
      if (!more) break;
    }
    if (!j->name) j->name = j->steps[0][0];
    build_env(j, extra, n_extra);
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
      const struct job *j = &jobs[k];
      if (j->prepare) {
        char *sh[] = {"sh", "-c", (char *)j->prepare, NULL};
        if (finish(start(j, sh, null)) != 0) {
          fprintf(stderr, "alternate: preparation of %s failed\n", j->name);
          return 1;
        }
      }
      struct timespec a, b;
      clock_gettime(CLOCK_MONOTONIC, &a);
      for (int s = 0; s < j->n_steps; ++s) {
        const int code = finish(start(j, j->steps[s], out));
        if (code != 0) {
          fprintf(stderr, "alternate: %s (%s) ended with %d\n", j->name, j->steps[s][0], code);
          return 1;
        }
      }
      clock_gettime(CLOCK_MONOTONIC, &b);
      while (read(sink[0], drained, sizeof drained) > 0) {
      }
      if (r >= 0)
        times[(size_t)k * (size_t)runs + (size_t)r] =
            (double)(b.tv_sec - a.tv_sec) * 1e3 + (double)(b.tv_nsec - a.tv_nsec) / 1e6;
    }
  }
  for (int k = 0; k < n; ++k) {
    printf("%s", jobs[k].name);
    for (int r = 0; r < runs; ++r) printf("\t%.4f", times[(size_t)k * (size_t)runs + (size_t)r]);
    printf("\n");
  }
  return 0;
}
