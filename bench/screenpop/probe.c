/* The screen-pop command of bench/screen-pop: notes when it began to run, then appends that time and its arguments
 * to LOG as one line, and ends.
 *   screenpop_probe LOG [ARG...]
 * The clock is CLOCK_MONOTONIC, one clock for every process of the machine, as the bench's caller and watcher read.
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (argc < 2)
        return 2;
    char line[8192];
    int used = snprintf(line, sizeof line, "%lld", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
    for (int i = 2; i < argc && used < (int)sizeof line - 2; ++i)
        used += snprintf(line + used, sizeof line - used, "\t%s", argv[i]);
    if (used > (int)sizeof line - 2)
        used = (int)sizeof line - 2;
    line[used++] = '\n';
    /* One write in append mode: lines of probes started close together never mix. */
    const int fd = open(argv[1], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return 1;
    const int ok = write(fd, line, (size_t)used) == used;
    close(fd);
    return ok ? 0 : 1;
}
