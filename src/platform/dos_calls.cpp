// DOS's own calls, for the program that ships.
#include "dos_calls.h"

#include <dos.h>
#include <fcntl.h>
#include <io.h>
#include <libc/fd_props.h>
#include <libc/getdinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

// Entries are matched to SystemCalls by position, so their order must follow its fields; close,
// fd_flags, descriptor_flags and isatty share one type, and swapping them would still compile.
// _read and _write skip DJGPP's text-mode translation.
const SystemCalls system_calls = {
    [](const char* path, int flags, int mode) { return ::open(path, flags, mode); },
    [](int fd, void* bytes, std::size_t size) { return static_cast<ssize_t>(::_read(fd, bytes, size)); },
    [](int fd, const void* bytes, std::size_t size) { return static_cast<ssize_t>(::_write(fd, bytes, size)); },
    dos_seek,
    dos_write_nothing,
    ::close,
    ::_truename,
    ::_get_dev_info,
    ::__get_fd_name,
    dos_sft_entry,
    ::remove,
    ::statfs,
    [](int fd) { return static_cast<int>(::__get_fd_flags(fd)); },
    [](int fd) { return ::fcntl(fd, F_GETFD); },
    ::isatty,
    [] {
        // _dosexterr needs a structure to fill in; only the code it returns is passed on.
        _DOSERROR error;
        return ::_dosexterr(&error);
    },
};
