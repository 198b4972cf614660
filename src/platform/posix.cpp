// Linux and other POSIX systems.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform.h"
#include "system.h"

bool fill_closed_standard_streams()
{
    // open gives the lowest free descriptor: the closed stream's own, since
    // those below it are open by then.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        const int null_device = open("/dev/null", O_RDWR);
        if (null_device != fd) {
            if (null_device >= 0) {
                close(null_device);
            }
            return false;
        }
    }
    return true;
}

static FileIdentity identity_of(const struct stat& status)
{
    FileIdentity identity(sizeof status.st_dev + sizeof status.st_ino, '\0');
    identity.replace(0, sizeof status.st_dev, reinterpret_cast<const char*>(&status.st_dev), sizeof status.st_dev);
    identity.replace(sizeof status.st_dev, sizeof status.st_ino, reinterpret_cast<const char*>(&status.st_ino),
                     sizeof status.st_ino);
    return identity;
}

bool identify(const char* path, FileIdentity& identity)
{
    struct stat status;
    if (stat(path, &status) != 0) {
        return false;
    }
    identity = identity_of(status);
    return true;
}

bool identify_open(std::FILE* stream, FileIdentity& identity)
{
    struct stat status;
    if (fstat(fileno(stream), &status) != 0) {
        return false;
    }
    identity = identity_of(status);
    return true;
}

void note_command_line(int, char*[])
{
    // Nothing to note: arguments are file names as they stand.
}

DestOpening open_dest_file(const char* path, std::FILE*& file, bool& created)
{
    // O_EXCL first, to know whether this run made the file. Not O_TRUNC:
    // nothing is cut before the file is known to be no source.
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    created = fd >= 0;
    if (fd < 0 && errno == EEXIST) {
        // It exists, or is a symbolic link to a file that does not yet, which
        // this open creates (not counted as created: the name is the link's).
        fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    }
    if (fd < 0) {
        return DestOpening::CANNOT_OPEN;
    }
    struct stat status;
    // flock: the lock belongs to this open file, so closing a source that
    // turns out to be the same file does not drop it (fcntl's locks would go).
    // A file system that cannot lock is written unlocked.
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && flock(fd, LOCK_EX | LOCK_NB) != 0 &&
        errno == EWOULDBLOCK) {
        close(fd);
        return DestOpening::IN_USE;
    }
    file = fdopen(fd, "wb");
    if (file == nullptr) {
        close(fd);
        if (created) {
            unlink(path);
        }
        return DestOpening::CANNOT_OPEN;
    }
    return DestOpening::OPENED;
}

bool empty_dest_file(std::FILE*& file, const char*)
{
    struct stat status;
    return fstat(fileno(file), &status) == 0 && (!S_ISREG(status.st_mode) || ftruncate(fileno(file), 0) == 0);
}

void remove_dest_file(std::FILE* file, const char* path)
{
    // Only while the name is still this file's: it may have been moved since.
    if (names_open_file(path, file)) {
        unlink(path);
    }
    std::fclose(file);
}

std::FILE* open_source_file(const char* path)
{
    std::FILE* file = std::fopen(path, "rb");
    struct stat status;
    // POSIX lets fopen open a folder for reading.
    if (file != nullptr && fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}

bool stdout_is_terminal()
{
    return isatty(fileno(stdout)) != 0;
}

bool identify_standard_output(FileIdentity& identity)
{
    struct stat status;
    if (fstat(STDOUT_FILENO, &status) != 0 || S_ISCHR(status.st_mode)) {
        return false;
    }
    identity = identity_of(status);
    return true;
}

bool regular_file_size(std::FILE* stream, std::uint64_t& size)
{
    struct stat status;
    if (fstat(fileno(stream), &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    size = static_cast<std::uint64_t>(status.st_size);
    return true;
}

std::uint64_t room_left(std::FILE*)
{
    // Not told in advance: a write that the disk cannot hold falls short, and
    // the file is then cut back.
    return UINT64_MAX;
}

bool truncate_file(std::FILE* stream, std::uint64_t size)
{
    return ftruncate(fileno(stream), static_cast<off_t>(size)) == 0;
}

std::size_t write_some(std::FILE* stream, const void* bytes, std::size_t size)
{
    for (;;) {
        const ssize_t done = write(fileno(stream), bytes, size);
        if (done > 0) {
            return static_cast<std::size_t>(done);
        }
        // A signal that comes before anything is written makes write fail
        // with EINTR (the handlers do not restart calls): that is no failure.
        if (done == 0 || errno != EINTR) {
            return 0;
        }
    }
}

void keep_writes_from_ending_the_run()
{
    // A write to a pipe whose reader has gone raises SIGPIPE, and one past
    // RLIMIT_FSIZE raises SIGXFSZ; either would end the program in the middle
    // of a record. Ignored, the write fails (EPIPE, EFBIG) instead.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

extern "C" void note_interrupt_signal(int signal_number)
{
    noted_interrupt.store(signal_number);
}

void watch_for_interrupts()
{
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        // A signal ignored at the start stays ignored, as nohup expects.
        if (sigaction(signal_number, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) {
            continue;
        }
        action = {};
        action.sa_handler = note_interrupt_signal;
        sigemptyset(&action.sa_mask);
        // No SA_RESTART: a read that waits on a pipe, or a message that waits
        // on a stalled terminal, returns, so that the join sees the interrupt.
        action.sa_flags = 0;
        sigaction(signal_number, &action, nullptr);
    }
}

void end_as_interrupted()
{
    const int signal_number = noted_interrupt.load();
    std::fflush(stdout);
    // Ended by the signal itself, so the shell sees it (130 for SIGINT).
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    std::_Exit(128 + signal_number);
}
