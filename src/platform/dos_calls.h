// The calls that dos.cpp makes on files, as one table: the program is built
// with DOS's own (dos_calls.cpp); a test build of it puts a table in their
// place that makes chosen calls fail.
#ifndef CAPJOIN_PLATFORM_DOS_CALLS_H
#define CAPJOIN_PLATFORM_DOS_CALLS_H

#include <sys/types.h>
#include <sys/vfs.h>

#include <cstddef>
#include <cstdint>

struct SystemCalls {
    // DJGPP's open, which hands the SH_ sharing bits to DOS.
    int (*open)(const char* path, int flags, int mode);
    ssize_t (*read)(int fd, void* bytes, std::size_t size);
    ssize_t (*write)(int fd, const void* bytes, std::size_t size);
    // Moves the handle's position (INT 21h function 42h, DOS's unsigned 32-bit
    // offsets); false on an error or an offset that DOS cannot reach.
    // `position` is where it is then.
    bool (*seek)(int fd, std::uint64_t offset, unsigned char whence, std::uint64_t& position);
    // A write of no bytes, by which DOS sets a file's length to its position.
    bool (*cut)(int fd);
    int (*close)(int fd);
    // The name that DOS resolves for `path` (INT 21h function 60h).
    char* (*truename)(const char* path, char* true_name);
    // DOS's word on the handle (IOCTL 4400h): a device or a file.
    short (*get_dev_info)(int fd);
    // The true name that DJGPP recorded when it opened `fd`; null for none.
    const char* (*fd_name)(int fd);
    // The entry of DOS's System File Table for the file open on `fd`
    // (dos::SFT_ENTRY_SIZE bytes, INT 2Fh AX=1216h); false where DOS tells none.
    bool (*sft_entry)(int fd, unsigned char* entry);
    int (*remove)(const char* path);
    // The free clusters of a drive, as statfs gives them for its root folder.
    int (*statfs)(const char* path, struct statfs* disk);
    // DJGPP's flags of the descriptor (__get_fd_flags: a folder that open took).
    int (*fd_flags)(int fd);
    // fcntl's F_GETFD.
    int (*descriptor_flags)(int fd);
    int (*isatty)(int fd);
    // DOS's extended error of the last call that failed (INT 21h function 59h).
    int (*extended_error)();
};

extern const SystemCalls system_calls;

// The calls of the table that go to DOS itself (dos_int21.cpp).
bool dos_seek(int fd, std::uint64_t offset, unsigned char whence, std::uint64_t& position);
bool dos_write_nothing(int fd);
bool dos_sft_entry(int fd, unsigned char* entry);

#endif
