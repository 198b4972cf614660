// The system's calls, each failing or falling short where the plan says
// (fault_plan.h).
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "fault_plan.h"
#include "posix_calls.h"

namespace {

// True when the plan makes this call fail; errno is then its error.
bool fails(const PlannedFault& fault)
{
    // errno is left alone when no failure is planned, so the real call's own error reaches the
    // caller.
    if (fault.fails) {
        errno = static_cast<int>(fault.error);
    }
    return fault.fails;
}

PlannedFault on_handle(CallKind kind, int fd)
{
    // The call is counted under the name that the descriptor was opened by, together with calls
    // made on that name by path.
    return planned_fault(kind, handle_path(fd));
}

int faulty_open(const char* path, int flags, mode_t mode)
{
    // Asked before the real open, so a planned failure creates or truncates nothing.
    if (fails(planned_fault(CallKind::OPEN, path))) {
        return -1;
    }
    const int fd = ::open(path, flags, mode);
    if (fd >= 0) {
        note_handle(fd, path);
    }
    return fd;
}

ssize_t faulty_read(int fd, void* bytes, std::size_t size)
{
    const PlannedFault fault = on_handle(CallKind::READ, fd);
    // Without a planned limit, SIZE_MAX leaves the size as asked. With "short 100", a request for
    // 4096 bytes asks the system for 100, and the caller sees an ordinary short read; "short 0"
    // looks like the end of the file. A planned failure leaves the file offset where it was.
    return fails(fault) ? -1 : ::read(fd, bytes, std::min(size, fault.limit));
}

ssize_t faulty_write(int fd, const void* bytes, std::size_t size)
{
    const PlannedFault fault = on_handle(CallKind::WRITE, fd);
    // The bytes within the limit really reach the file, so a test can find a record written in
    // part.
    return fails(fault) ? -1 : ::write(fd, bytes, std::min(size, fault.limit));
}

int faulty_ftruncate(int fd, off_t size)
{
    return fails(on_handle(CallKind::CUT, fd)) ? -1 : ::ftruncate(fd, size);
}

int faulty_close(int fd)
{
    // A failed close still closes, as the system's does.
    const bool failing = fails(on_handle(CallKind::CLOSE, fd));
    // Kept across the real close, which may set errno itself, so that a planned failure still
    // shows the plan's error.
    const int error = errno;
    const int closed = ::close(fd);
    errno = error;
    return failing ? -1 : closed;
}

// A look-up that succeeds with the size that the plan gives, where it gives one.
int with_planned_size(int looked_up, const PlannedFault& fault, struct stat* status)
{
    // A failed look-up leaves nothing to change in status. The flag is needed because 0 is a size
    // that a plan may give.
    if (looked_up == 0 && fault.gives_size) {
        status->st_size = static_cast<off_t>(fault.size);
    }
    return looked_up;
}

int faulty_fstat(int fd, struct stat* status)
{
    const PlannedFault fault = on_handle(CallKind::STAT, fd);
    return fails(fault) ? -1 : with_planned_size(::fstat(fd, status), fault, status);
}

int faulty_stat(const char* path, struct stat* status)
{
    const PlannedFault fault = planned_fault(CallKind::STAT, path);
    return fails(fault) ? -1 : with_planned_size(::stat(path, status), fault, status);
}

int faulty_lstat(const char* path, struct stat* status)
{
    // Counted with the other look-ups of the name, but a planned size has no effect here.
    return fails(planned_fault(CallKind::STAT, path)) ? -1 : ::lstat(path, status);
}

ssize_t faulty_readlink(const char* path, char* target, std::size_t size)
{
    // Shares the count of STAT with lstat, so following one link takes several turns of the same
    // entry.
    return fails(planned_fault(CallKind::STAT, path)) ? -1 : ::readlink(path, target, size);
}

int faulty_unlink(const char* path)
{
    return fails(planned_fault(CallKind::REMOVE, path)) ? -1 : ::unlink(path);
}

int faulty_flock(int fd, int operation)
{
    return fails(on_handle(CallKind::LOCK, fd)) ? -1 : ::flock(fd, operation);
}

int faulty_descriptor_flags(int fd)
{
    return fails(on_handle(CallKind::STAT, fd)) ? -1 : ::fcntl(fd, F_GETFD);
}

int faulty_duplicate(int fd)
{
    // A duplicate counts as another open of the file that fd stands for.
    if (fails(on_handle(CallKind::OPEN, fd))) {
        return -1;
    }
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy >= 0) {
        // The copy takes the same path, so calls on either descriptor add to the same counts.
        note_handle(copy, handle_path(fd));
    }
    return copy;
}

int faulty_isatty(int fd)
{
    // isatty tells failure by 0, not -1, so a planned failure reads as "not a terminal" with errno
    // set.
    return fails(on_handle(CallKind::STAT, fd)) ? 0 : ::isatty(fd);
}

int faulty_poll(pollfd* descriptors, nfds_t count, int timeout)
{
    // Only the first descriptor is matched against the plan, so the array must hold at least one.
    return fails(on_handle(CallKind::STAT, descriptors[0].fd)) ? -1 : ::poll(descriptors, count, timeout);
}

}  // namespace

void raise_planned_interrupt()
{
    // raise returns after the handler has run, so a handler's note of the interrupt is there
    // before the planned call is made.
    std::raise(SIGINT);
}

// Filled by position: the order must be that of the fields of SystemCalls. Neighbours of one type,
// such as faulty_stat and faulty_lstat, could change places without a compile error.
const SystemCalls system_calls = {
    faulty_open,      faulty_read,    faulty_write,    faulty_ftruncate,        faulty_close,
    faulty_fstat,     faulty_stat,    faulty_lstat,    faulty_readlink,         faulty_unlink,
    faulty_flock,     faulty_descriptor_flags,         faulty_duplicate,        faulty_isatty,
    faulty_poll,
};
