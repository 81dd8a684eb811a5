// A plain copy in C, for the driver in DiskHop's place: it shows what fresh
// memory costs on the machine, apart from anything DiskHop does.
//
//   diskhop_bench build/bench/plain_copy DIR PAIRS SIZE_MIB...
//
// It takes the driver's command line (--drive C=DIR --drive D=DIR ...),
// reads C's SOURCE.BIN whole into fresh memory, shows the target prompt,
// reads a line (the target typed), writes D's COPY.BIN a MiB at a time,
// flushes it (fsync) and says "File copied.". With DROP_BEHIND=1 in the
// environment, each MiB is handed to the disk as it is written and what the
// disk has more than 32 MiB behind is dropped from the cache, 8 MiB at a
// time, as DiskHop's write-behind does, so that the copy's cache reuses a
// window of pages instead of taking fresh memory for all of the copy.
#define _GNU_SOURCE
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#define MIB (1 << 20)

int main(int argc, char** argv) {
    const char *source = NULL, *target = NULL;
    for (int i = 1; i + 1 < argc; ++i)
        if (strcmp(argv[i], "--drive") == 0) {
            if (strncmp(argv[i + 1], "C=", 2) == 0) source = argv[i + 1] + 2;
            if (strncmp(argv[i + 1], "D=", 2) == 0) target = argv[i + 1] + 2;
        }
    if (source == NULL || target == NULL) {
        fprintf(stderr, "usage: %s --drive C=DIR --drive D=DIR\n", argv[0]);
        return 2;
    }
    // Each key as it is typed, echoed, as the driver expects.
    struct termios mode;
    if (tcgetattr(0, &mode) == 0) {
        mode.c_lflag &= ~ICANON;
        tcsetattr(0, TCSANOW, &mode);
    }
    char path[4096];
    snprintf(path, sizeof path, "%s/SOURCE.BIN", source);
    int in = open(path, O_RDONLY);
    struct stat info;
    if (in < 0 || fstat(in, &info) != 0) return 1;
    size_t size = (size_t)info.st_size;
    char* image = mmap(NULL, size > 0 ? size : 1, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (image == MAP_FAILED) return 1;
    for (size_t at = 0; at < size;) {
        ssize_t n = pread(in, image + at, size - at > MIB ? MIB : size - at, (off_t)at);
        if (n <= 0) return 1;
        at += (size_t)n;
    }
    close(in);

    printf("TO:  [Esc to quit]");
    fflush(stdout);
    for (char key = 0; key != '\r' && key != '\n';) {
        struct pollfd wait = {0, POLLIN, 0};
        if (poll(&wait, 1, -1) < 0 || read(0, &key, 1) != 1) return 1;
    }

    int dropBehind = getenv("DROP_BEHIND") != NULL && strcmp(getenv("DROP_BEHIND"), "1") == 0;
    snprintf(path, sizeof path, "%s/COPY.BIN", target);
    int out = open(path, O_CREAT | O_TRUNC | O_WRONLY, 0644);
    if (out < 0) return 1;
    off_t dropped = 0;
    for (size_t at = 0; at < size;) {
        ssize_t n = pwrite(out, image + at, size - at > MIB ? MIB : size - at, (off_t)at);
        if (n <= 0) return 1;
        at += (size_t)n;
        if (!dropBehind) continue;
        sync_file_range(out, (off_t)at - n, n, SYNC_FILE_RANGE_WRITE);
        while ((off_t)at - 32 * MIB >= dropped + 8 * MIB) {
            if (sync_file_range(out, dropped, 8 * MIB,
                                SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0)
                return 1;
            posix_fadvise(out, dropped, 8 * MIB, POSIX_FADV_DONTNEED);
            dropped += 8 * MIB;
        }
    }
    if (fsync(out) != 0 || close(out) != 0) return 1;
    printf("\r\nFile copied.\r\n");
    fflush(stdout);
    return 0;
}
