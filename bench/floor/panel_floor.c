/* The floor for a panel request: only the system calls the job needs, no
 * error names, no arena, no checks beyond what keeps it from crashing.
 * "panel_floor get CONNECTOR" or "panel_floor set CONNECTOR PERCENT". */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <sys/syscall.h>
#include <stdio.h>
#include <unistd.h>

/* Parsing is bounded by n, so the buffer needs no terminator and a failed read (n = -1) skips the
   loop. Digits are taken up to the first other character, such as the closing newline. A file that
   can't be opened, or holds no leading digits, gives 0. */
static unsigned long read_value(const char *path) {
    char buffer[32];
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    ssize_t n = read(fd, buffer, sizeof buffer);
    close(fd);
    unsigned long value = 0;
    for (ssize_t i = 0; i < n && buffer[i] >= '0' && buffer[i] <= '9'; i++) value = value * 10 + (unsigned long)(buffer[i] - '0');
    return value;
}

/* Digits come out lowest first and are then copied in reverse. The do-while runs at least once, so
   0 still yields "0". No terminator is written: callers use the returned length. */
static int put_number(char *out, unsigned long value) {
    char digits[24];
    int n = 0;
    do digits[n++] = (char)('0' + value % 10); while ((value /= 10) != 0);
    for (int i = 0; i < n; i++) out[i] = digits[n - 1 - i];
    return n;
}

int main(int argc, char **argv) {
    /* The exit status tells only whether the answer was written whole; failure of the request
       itself shows as -1 in the output. */
    if (argc < 3) return write(1, "-1\n", 3) != 3;
    const char *connector = argv[2];
    int dir = open("/sys/class/backlight", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    char entries[4096], path[512], target[4096], device[256] = "";
    long count = dir < 0 ? 0 : syscall(SYS_getdents64, dir, entries, sizeof entries);
    for (long at = 0; at < count;) {
        /* Overlays the kernel's variable-length directory record. The offset moves on by reclen
           before any test, so each continue below already points at the next record. */
        struct { uint64_t ino; int64_t off; unsigned short reclen; unsigned char type; char name[]; } *e = (void *)(entries + at);
        at += e->reclen;
        if (e->type != DT_LNK) continue;
        snprintf(path, sizeof path, "/sys/class/backlight/%s/device", e->name);
        ssize_t n = readlink(path, target, sizeof target - 1);
        if (n < 0) continue;
        /* readlink doesn't terminate its result; the size passed above keeps one byte free for
           this. */
        target[n] = 0;
        char *card = strstr(target, "card");
        if (!card) continue;
        card += 4;
        while (*card >= '0' && *card <= '9') card++;
        /* A target ending in "card1-eDP-1" has "card" and "1" skipped by now; stepping over the
           dash leaves "eDP-1" to compare. */
        if (*card++ != '-') continue;
        char *slash = strchr(card, '/');
        if (slash) *slash = 0;
        if (strcmp(card, connector) == 0) { strcpy(device, e->name); break; }
    }
    if (dir >= 0) close(dir);
    if (!device[0]) return write(1, "-1\n", 3) != 3;
    char out[32];
    snprintf(path, sizeof path, "/sys/class/backlight/%s/max_brightness", device);
    unsigned long maximum = read_value(path);
    if (argv[1][0] == 'g') {
        snprintf(path, sizeof path, "/sys/class/backlight/%s/brightness", device);
        unsigned long brightness = read_value(path);
        /* Multiplying first keeps the precision: 500 of 937 gives 50000 / 937 = 53, rounded down.
           A zero maximum answers 0 instead of dividing by it. */
        int n = put_number(out, maximum ? brightness * 100 / maximum : 0);
        out[n++] = '\n';
        return write(1, out, (size_t)n) != n;
    }
    unsigned long percent = 0;
    for (const char *p = argc > 3 ? argv[3] : ""; *p >= '0' && *p <= '9'; p++) percent = percent * 10 + (unsigned long)(*p - '0');
    snprintf(path, sizeof path, "/sys/class/backlight/%s/brightness", device);
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    /* 75 percent of 96000 becomes 7200000 / 100 = 72000, the raw value for sysfs. */
    int n = put_number(out, maximum * percent / 100);
    if (fd < 0 || write(fd, out, (size_t)n) != n) return write(1, "-1\n", 3) != 3;
    close(fd);
    /* The answer repeats the requested percent; brightness is not read back. */
    n = put_number(out, percent);
    out[n++] = '\n';
    return write(1, out, (size_t)n) != n;
}
