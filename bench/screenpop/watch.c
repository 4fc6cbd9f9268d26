/* Watches folders with inotify for bench/screen-pop and prints one line per event, as it happens:
 *   NS EVENT FOLDER/NAME [CONTENT]
 * NS is CLOCK_MONOTONIC when the event was read; FOLDER the last part of the watched folder's path; CONTENT the first
 * line of the file, on a closed write. "ready" comes first, once every watch is in place.
 *   screenpop_watch FOLDER...
 * A file's mtime would not do: the kernel stamps it from its coarse clock, a tick (4 ms here) at a time.
 */
#define _GNU_SOURCE
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/inotify.h>
#include <time.h>
#include <unistd.h>

enum
{
    MaxFolders = 8
};

static long long monotonicNs(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

static const char* eventName(unsigned mask)
{
    if (mask & IN_CREATE)
        return "create";
    if (mask & IN_CLOSE_WRITE)
        return "close-write";
    if (mask & IN_DELETE)
        return "delete";
    if (mask & IN_MOVED_TO)
        return "moved-to";
    return "other";
}

int main(int argc, char** argv)
{
    if (argc < 2 || argc - 1 > MaxFolders) {
        fprintf(stderr, "usage: screenpop_watch FOLDER...\n");
        return 2;
    }
    const int fd = inotify_init1(IN_CLOEXEC);
    if (fd < 0) {
        perror("screenpop_watch");
        return 1;
    }
    int watches[MaxFolders];
    for (int i = 1; i < argc; ++i) {
        watches[i - 1] = inotify_add_watch(fd, argv[i], IN_CREATE | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_TO);
        if (watches[i - 1] < 0) {
            perror(argv[i]);
            return 1;
        }
    }
    setvbuf(stdout, NULL, _IOLBF, 0);
    printf("ready\n");
    char buffer[16 * (sizeof(struct inotify_event) + NAME_MAX + 1)]
        __attribute__((aligned(__alignof__(struct inotify_event))));
    for (;;) {
        const ssize_t length = read(fd, buffer, sizeof buffer);
        const long long at = monotonicNs();
        if (length <= 0)
            return 1;
        for (char* p = buffer; p < buffer + length;) {
            const struct inotify_event* event = (const struct inotify_event*)p;
            const char* folder = "?";
            for (int i = 1; i < argc; ++i) {
                if (watches[i - 1] == event->wd)
                    folder = argv[i];
            }
            const char* slash = strrchr(folder, '/');
            char content[256] = "";
            if ((event->mask & IN_CLOSE_WRITE) && event->len > 0) {
                char path[PATH_MAX];
                snprintf(path, sizeof path, "%s/%s", folder, event->name);
                FILE* file = fopen(path, "rb");
                if (file) {
                    if (!fgets(content, sizeof content, file))
                        content[0] = '\0';
                    fclose(file);
                    content[strcspn(content, "\r\n")] = '\0';
                    /* A recording is binary: only what a text line could hold is shown. */
                    for (char* c = content; *c; ++c) {
                        if (*c < '!' || *c > '~')
                            *c = '?';
                    }
                }
            }
            printf("%lld %s %s/%s %s\n", at, eventName(event->mask), slash ? slash + 1 : folder,
                   event->len > 0 ? event->name : "-", content);
            p += sizeof(struct inotify_event) + event->len;
        }
    }
}
