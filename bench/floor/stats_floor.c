/* The floor for a stats cycle: the reads one line needs (meminfo, statfs,
 * two /proc/stat samples, the coretemp inputs) and one write of the line,
 * with plain integer formatting and no pause. "stats_floor LINES". */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

/* Makes a single read and returns its count, or -1 on failure. The bytes are not terminated, so
   callers keep room for a NUL and add it themselves. */
static ssize_t read_file(const char *path, char *buffer, size_t size) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    ssize_t n = read(fd, buffer, size);
    close(fd);
    return n;
}

/* Expects terminated text and uses the first occurrence of the key. "MemTotal:   16000000 kB"
   gives 16000000, as parsing stops at the space before the unit; a missing key gives 0. */
static unsigned long number_after(const char *text, const char *key) {
    const char *at = strstr(text, key);
    if (!at) return 0;
    at += strlen(key);
    while (*at == ' ') at++;
    unsigned long value = 0;
    while (*at >= '0' && *at <= '9') value = value * 10 + (unsigned long)(*at++ - '0');
    return value;
}

/* Adds up the first five counters of the aggregate line: user, nice, system, idle and iowait. The
   last two together count as idle, so "cpu  100 0 50 800 50" returns 1000 and sets idle to 850.
   The caller's buffer is overwritten. */
static unsigned long cpu_total(char *buffer, unsigned long *idle) {
    unsigned long total = 0, values[5] = {0};
    ssize_t n = read_file("/proc/stat", buffer, 256);
    if (n <= 0) return 0;
    buffer[n < 256 ? n : 255] = 0;
    char *at = buffer + 4;
    for (int i = 0; i < 5; i++) {
        while (*at == ' ') at++;
        while (*at >= '0' && *at <= '9') values[i] = values[i] * 10 + (unsigned long)(*at++ - '0');
        total += values[i];
    }
    *idle = values[3] + values[4];
    return total;
}

/* Copies without the NUL and returns the new end, so calls can be chained; the line is written by
   length, never as a C string. */
static char *put(char *out, const char *text) { size_t n = strlen(text); memcpy(out, text, n); return out + n; }
static char *put_number(char *out, unsigned long value) {
    char digits[24];
    int n = 0;
    do digits[n++] = (char)('0' + value % 10); while ((value /= 10) != 0);
    while (n) *out++ = digits[--n];
    return out;
}
/* Tenths as "I.F", from a value already scaled by ten. */
static char *put_tenths(char *out, unsigned long tenths) {
    /* 57 becomes "5.7", and 5 becomes "0.5" because put_number writes a digit even for zero. */
    out = put_number(out, tenths / 10);
    *out++ = '.';
    *out++ = (char)('0' + tenths % 10);
    return out;
}

int main(int argc, char **argv) {
    long lines = argc > 1 ? atol(argv[1]) : 1;
    /* The buffers for file contents are one byte larger than the reads into them, 256 and 64,
       leaving room for the terminator. */
    char buffer[257], entries[4096], path[256], value[65], line[256];
    for (long l = 0; l < lines; l++) {
        ssize_t n = read_file("/proc/meminfo", buffer, 256);
        buffer[n > 0 ? n : 0] = 0;
        unsigned long total = number_after(buffer, "MemTotal:"), available = number_after(buffer, "MemAvailable:");
        /* Both are unsigned, so the subtraction would wrap if available exceeded total. */
        unsigned long used = available > total ? 0 : total - available;
        struct statfs fs;
        unsigned long disk = 30;
        if (statfs("/", &fs) == 0 && fs.f_blocks) {
            unsigned long used_blocks = fs.f_blocks - fs.f_bfree;
            /* Blocks reserved for root are in neither term of the divisor. With 1000 blocks, 400
               free and 350 available, used is 600 and 600000 / 950 gives 631, printed as "63.1". */
            disk = used_blocks * 1000 / (used_blocks + fs.f_bavail);
        }
        /* Initializers run left to right, so the first sample is taken before the second and both
           can share the buffer. */
        unsigned long idle1, idle2, total1 = cpu_total(buffer, &idle1), total2 = cpu_total(buffer, &idle2);
        /* If total grows by 200 and idle by 150, this is 1000 - 750 = 250, printed as "25.0".
           Equal totals would divide by zero and give 0 instead. */
        unsigned long cpu = total2 == total1 ? 0 : 1000 - (idle2 - idle1) * 1000 / (total2 - total1);
        long sum = 0, count = 0;
        int dir = open("/sys/class/hwmon/hwmon1/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        long got;
        /* Each call returns one batch of entries; 0 marks the end of the directory and a negative
           result an error, and both end the loop. */
        while (dir >= 0 && (got = syscall(SYS_getdents64, dir, entries, sizeof entries)) > 0) {
            for (long at = 0; at < got;) {
                struct { uint64_t ino; int64_t off; unsigned short reclen; unsigned char type; char name[]; } *e = (void *)(entries + at);
                at += e->reclen;
                size_t len = strlen(e->name);
                /* The length test must precede the suffix comparison, which would otherwise point
                   before the name. "temp1_input" passes, "temp1_max" does not. */
                if (strncmp(e->name, "temp", 4) != 0 || len < 6 || strcmp(e->name + len - 6, "_input") != 0) continue;
                memcpy(path, "/sys/class/hwmon/hwmon1/", 24);
                /* The prefix is exactly 24 bytes without its NUL; len + 1 brings the terminator
                   along with the name. */
                memcpy(path + 24, e->name, len + 1);
                ssize_t r = read_file(path, value, 64);
                /* An unreadable sensor is left out of both sum and count, so it doesn't pull the
                   average down. */
                if (r <= 0) continue;
                value[r] = 0;
                sum += atol(value);
                count++;
            }
        }
        if (dir >= 0) close(dir);
        char *out = line;
        out = put(out, "{ \"mem\":\"");
        /* Memory is in kB, so 7654321 / 100000 = 76 tenths, printed as "7.6". */
        out = put_tenths(out, used / 100000);
        out = put(out, "\", \"cpu\": \"");
        out = put_tenths(out, cpu);
        out = put(out, "\", \"cputemp\": \"");
        /* Inputs are in thousandths of a degree: 45000 and 47000 average 46000, printed as 46.
           Without sensors it prints 0. */
        out = put_number(out, count ? (unsigned long)(sum / count / 1000) : 0);
        out = put(out, "\", \"memper\": \"");
        out = put_tenths(out, total ? used * 1000 / total : 0);
        out = put(out, "\", \"diskper\": \"");
        out = put_tenths(out, disk);
        out = put(out, "\" }\n");
        if (write(1, line, (size_t)(out - line)) < 0) return 1;
    }
    return 0;
}
