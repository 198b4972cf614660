// The calls that posix.cpp makes on files, as one table: the program is
// built with the system's own (posix_calls.cpp); a test build of it puts a
// table in their place that makes chosen calls fail.
#ifndef CAPJOIN_PLATFORM_POSIX_CALLS_H
#define CAPJOIN_PLATFORM_POSIX_CALLS_H

#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

struct SystemCalls {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*read)(int fd, void* bytes, std::size_t size);
    ssize_t (*write)(int fd, const void* bytes, std::size_t size);
    int (*ftruncate)(int fd, off_t size);
    int (*close)(int fd);
    int (*fstat)(int fd, struct stat* status);
    int (*stat)(const char* path, struct stat* status);
    int (*lstat)(const char* path, struct stat* status);
    ssize_t (*readlink)(const char* path, char* target, std::size_t size);
    int (*unlink)(const char* path);
    int (*flock)(int fd, int operation);
    // fcntl's F_GETFD, and its F_DUPFD_CLOEXEC from 0.
    int (*descriptor_flags)(int fd);
    int (*duplicate)(int fd);
    int (*isatty)(int fd);
    int (*poll)(pollfd* descriptors, nfds_t count, int timeout);
};

extern const SystemCalls system_calls;

#endif
