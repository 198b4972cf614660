// The system's own calls, for the program that ships.
#include "posix_calls.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

// Fills the table by position, so entries must keep the order of the SystemCalls fields: stat and
// lstat, swapped, would still compile. The captureless lambdas give variadic open and fcntl the
// fixed signatures that the pointers need.
const SystemCalls system_calls = {
    [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    ::read,
    ::write,
    ::ftruncate,
    ::close,
    [](int fd, struct stat* status) { return ::fstat(fd, status); },
    [](const char* path, struct stat* status) { return ::stat(path, status); },
    [](const char* path, struct stat* status) { return ::lstat(path, status); },
    ::readlink,
    ::unlink,
    ::flock,
    [](int fd) { return ::fcntl(fd, F_GETFD); },
    [](int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); },
    ::isatty,
    ::poll,
};
