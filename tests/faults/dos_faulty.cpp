// DOS's calls, each failing or falling short where the plan says
// (fault_plan.h). The error number is DOS's own.
#include <dos.h>
#include <fcntl.h>
#include <io.h>
#include <libc/fd_props.h>
#include <libc/getdinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "dos_calls.h"
#include "fault_plan.h"

namespace {

// True when the plan makes this call fail; _doserrno is then its error.
bool fails(const PlannedFault& fault)
{
    // The planned DOS number goes to _doserrno alone, while errno is EIO whatever the plan names.
    // A planned error 32, say, leaves _doserrno at 32 and errno at EIO. When the call is not to
    // fail, both stay as they were.
    if (fault.fails) {
        _doserrno = static_cast<int>(fault.error);
        errno = EIO;
    }
    return fault.fails;
}

// Calls that have only a handle are planned by the path that handle_path gives for it, so
// faulty_open has to note each handle first.
PlannedFault on_handle(CallKind kind, int fd)
{
    return planned_fault(kind, handle_path(fd));
}

// A failed open passes through with its negative result and notes nothing.
int noted(int fd, const char* path)
{
    if (fd >= 0) {
        note_handle(fd, path);
    }
    return fd;
}

// The error of the open that the plan failed last, which DOS's extended error
// then gives; -1 once an open has gone to DOS.
int planned_open_error = -1;

int faulty_open(const char* path, int flags, int mode)
{
    if (fails(planned_fault(CallKind::OPEN, path))) {
        planned_open_error = _doserrno;
        return -1;
    }
    // Cleared before DOS is asked, so that if DOS itself refuses this open, faulty_extended_error
    // gives DOS's error and not that of an earlier planned failure.
    planned_open_error = -1;
    return noted(::open(path, flags, mode), path);
}

ssize_t faulty_read(int fd, void* bytes, std::size_t size)
{
    const PlannedFault fault = on_handle(CallKind::READ, fd);
    // A limit below the size makes a short read without an error: with a size of 512 and a limit
    // of 10, DOS is asked for 10 bytes.
    return fails(fault) ? -1 : ::_read(fd, bytes, std::min(size, fault.limit));
}

ssize_t faulty_write(int fd, const void* bytes, std::size_t size)
{
    const PlannedFault fault = on_handle(CallKind::WRITE, fd);
    return fails(fault) ? -1 : ::_write(fd, bytes, std::min(size, fault.limit));
}

bool faulty_seek(int fd, std::uint64_t offset, unsigned char whence, std::uint64_t& position)
{
    // On a planned failure DOS is not called, and `position` keeps the caller's value.
    return !fails(on_handle(CallKind::SEEK, fd)) && dos_seek(fd, offset, whence, position);
}

bool faulty_cut(int fd)
{
    return !fails(on_handle(CallKind::CUT, fd)) && dos_write_nothing(fd);
}

int faulty_close(int fd)
{
    // A failed close still closes, as DOS's does.
    const bool failing = fails(on_handle(CallKind::CLOSE, fd));
    const int closed = ::close(fd);
    return failing ? -1 : closed;
}

char* faulty_truename(const char* path, char* true_name)
{
    return fails(planned_fault(CallKind::STAT, path)) ? nullptr : ::_truename(path, true_name);
}

short faulty_get_dev_info(int fd)
{
    return fails(on_handle(CallKind::STAT, fd)) ? -1 : ::_get_dev_info(fd);
}

const char* faulty_fd_name(int fd)
{
    return fails(on_handle(CallKind::STAT, fd)) ? nullptr : ::__get_fd_name(fd);
}

bool faulty_sft_entry(int fd, unsigned char* entry)
{
    return !fails(on_handle(CallKind::STAT, fd)) && dos_sft_entry(fd, entry);
}

int faulty_remove(const char* path)
{
    return fails(planned_fault(CallKind::REMOVE, path)) ? -1 : ::remove(path);
}

int faulty_statfs(const char* path, struct statfs* disk)
{
    return fails(planned_fault(CallKind::STAT, path)) ? -1 : ::statfs(path, disk);
}

int faulty_fd_flags(int fd)
{
    return fails(on_handle(CallKind::STAT, fd)) ? -1 : static_cast<int>(::__get_fd_flags(fd));
}

int faulty_descriptor_flags(int fd)
{
    return fails(on_handle(CallKind::STAT, fd)) ? -1 : ::fcntl(fd, F_GETFD);
}

int faulty_isatty(int fd)
{
    // Failure here is 0, the same answer as for a handle that is no terminal; only _doserrno and
    // errno tell them apart.
    return fails(on_handle(CallKind::STAT, fd)) ? 0 : ::isatty(fd);
}

int faulty_extended_error()
{
    // A fault planned for this query itself comes first, then the error kept from a planned open
    // failure, and DOS is asked last, since it knows nothing of an open that never reached it.
    const PlannedFault fault = planned_fault(CallKind::EXTENDED_ERROR, "");
    if (fault.fails) {
        return static_cast<int>(fault.error);
    }
    if (planned_open_error >= 0) {
        return planned_open_error;
    }
    _DOSERROR error;
    return ::_dosexterr(&error);
}

}  // namespace

void raise_planned_interrupt()
{
    std::raise(SIGINT);
}

// Filled by position, so the order must be that of the members of SystemCalls. Several entries,
// such as faulty_close and faulty_isatty, have the same signature, and the compiler would not
// notice if they were swapped.
const SystemCalls system_calls = {
    faulty_open,          faulty_read,     faulty_write,        faulty_seek,    faulty_cut,
    faulty_close,         faulty_truename, faulty_get_dev_info, faulty_fd_name, faulty_sft_entry,
    faulty_remove,        faulty_statfs,   faulty_fd_flags,     faulty_descriptor_flags,
    faulty_isatty,        faulty_extended_error,
};
