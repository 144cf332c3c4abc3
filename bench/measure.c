/* Whole-process measurements for the benchmark table.
 *
 *   measure wall RUNS -- CMD... [-- CMD...]   median wall time (µs) of each
 *                                             command, runs interleaved
 *   measure read RUNS -- CMD... [-- CMD...]   the same, with both output
 *                                             streams read to their end
 *                                             through a pipe, as a caller
 *                                             reads the answer
 *   measure memory LINES -- CMD...            peak and anonymous resident
 *                                             memory (kB) at the end, after
 *                                             LINES lines of output (0: run
 *                                             to its end)
 *   measure cpu LINES -- CMD...               user+system CPU time (µs) per
 *                                             line over LINES lines
 *
 * Standard output of the command goes to /dev/null (or to us, for LINES,
 * and for read).
 * Memory is read from /proc/PID/status at the exit event of ptrace, when
 * the process is still whole. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long now_us(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000L + t.tv_nsec / 1000;
}

static pid_t start(char **argv, int out_fd, int err_fd, int traced) {
    pid_t pid = fork();
    if (pid == 0) {
        if (out_fd >= 0) dup2(out_fd, 1);
        if (err_fd >= 0) dup2(err_fd, 2);
        if (traced) {
            ptrace(PTRACE_TRACEME, 0, 0, 0);
            raise(SIGSTOP);
        }
        execvp(argv[0], argv);
        _exit(127);
    }
    return pid;
}

static int compare(const void *a, const void *b) { long x = *(const long *)a, y = *(const long *)b; return (x > y) - (x < y); }

/* Reads LINES lines from fd, then stops the child. */
static void read_lines(int fd, long lines) {
    char c;
    long seen = 0;
    while (seen < lines && read(fd, &c, 1) == 1) seen += c == '\n';
}

static void status_figures(pid_t pid, long *peak, long *anon) {
    char path[64], line[256];
    snprintf(path, sizeof path, "/proc/%d/status", pid);
    FILE *status = fopen(path, "r");
    while (status && fgets(line, sizeof line, status)) {
        sscanf(line, "VmHWM: %ld", peak);
        sscanf(line, "RssAnon: %ld", anon);
    }
    if (status) fclose(status);
}

int main(int argc, char **argv) {
    if (argc < 5) { fprintf(stderr, "usage: see the comment at the top\n"); return 2; }
    const char *mode = argv[1];
    long count = atol(argv[2]);
    int null_fd = open("/dev/null", O_WRONLY);
    int reading = strcmp(mode, "read") == 0;
    if (strcmp(mode, "wall") == 0 || reading) {
        char **commands[16];
        int ncommands = 0;
        for (int i = 3; i < argc; i++) {
            if (strcmp(argv[i], "--") == 0) {
                argv[i] = NULL;
                if (i + 1 < argc) commands[ncommands++] = &argv[i + 1];
            }
        }
        long *samples = calloc((size_t)(count * ncommands), sizeof(long));
        for (long run = 0; run < count; run++) {
            for (int c = 0; c < ncommands; c++) {
                long begin = now_us();
                int output[2] = {-1, -1};
                if (reading && pipe2(output, O_CLOEXEC) != 0) return 1;
                pid_t pid = start(commands[c], reading ? output[1] : null_fd, reading ? output[1] : -1, 0);
                if (reading) {
                    char buffer[4096];
                    close(output[1]);
                    while (read(output[0], buffer, sizeof buffer) > 0) {}
                    close(output[0]);
                }
                int status;
                waitpid(pid, &status, 0);
                samples[c * count + run] = now_us() - begin;
            }
        }
        for (int c = 0; c < ncommands; c++) {
            qsort(samples + c * count, (size_t)count, sizeof(long), compare);
            printf("%ld\n", samples[c * count + count / 2]);
        }
        return 0;
    }
    int pipe_fds[2] = {-1, -1};
    if (count > 0 && pipe(pipe_fds) != 0) return 1;
    char **command = &argv[4];
    if (strcmp(mode, "memory") == 0) {
        pid_t pid = start(command, count > 0 ? pipe_fds[1] : null_fd, -1, 1);
        int status;
        waitpid(pid, &status, 0);  /* the SIGSTOP before exec */
        ptrace(PTRACE_SETOPTIONS, pid, 0, PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
        ptrace(PTRACE_CONT, pid, 0, 0);
        waitpid(pid, &status, 0);  /* the exec event, or the end of a failed exec */
        if (WIFSTOPPED(status)) ptrace(PTRACE_CONT, pid, 0, 0);
        if (count > 0) {
            close(pipe_fds[1]);
            read_lines(pipe_fds[0], count);
            kill(pid, SIGTERM);
        }
        long peak = -1, anon = -1;
        for (;;) {
            if (waitpid(pid, &status, 0) < 0) break;
            if (WIFEXITED(status) || WIFSIGNALED(status)) break;
            if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) status_figures(pid, &peak, &anon);
            int signal = WIFSTOPPED(status) && WSTOPSIG(status) != SIGTRAP ? WSTOPSIG(status) : 0;
            ptrace(PTRACE_CONT, pid, 0, signal);
        }
        printf("%ld %ld\n", peak, anon);
        return 0;
    }
    if (strcmp(mode, "cpu") == 0) {
        pid_t pid = start(command, pipe_fds[1], -1, 0);
        close(pipe_fds[1]);
        read_lines(pipe_fds[0], count);
        kill(pid, SIGTERM);
        int status;
        struct rusage usage;
        wait4(pid, &status, 0, &usage);
        long us = usage.ru_utime.tv_sec * 1000000L + usage.ru_utime.tv_usec + usage.ru_stime.tv_sec * 1000000L + usage.ru_stime.tv_usec;
        printf("%.1f\n", (double)us / (double)count);
        return 0;
    }
    return 2;
}
