// Linux and other POSIX systems.
#include <fcntl.h>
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

bool is_directory(std::FILE* stream)
{
    struct stat status;
    return fstat(fileno(stream), &status) == 0 && S_ISDIR(status.st_mode);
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

bool locate(const char* given, FileIdentity& folder, std::string& name)
{
    // A symbolic link in the last component may point at a file that does not
    // exist yet: follow it, as creating the file would.
    std::string path = given;
    const int max_links = 40;
    for (int links = 0; links <= max_links; ++links) {
        while (path.size() > 1 && path.back() == '/') {
            path.pop_back();
        }
        const std::size_t slash = path.rfind('/');
        const std::string dir = slash == std::string::npos ? "."
                                : slash == 0               ? "/"
                                                           : path.substr(0, slash);
        name = slash == std::string::npos ? path : path.substr(slash + 1);
        struct stat status;
        if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return !name.empty() && identify(dir.c_str(), folder);
        }
        std::string target(static_cast<std::size_t>(status.st_size) + 1, '\0');
        const ssize_t length = readlink(path.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
            return false;
        }
        target.resize(static_cast<std::size_t>(length));
        path = target.front() == '/' ? target : dir + "/" + target;
    }
    return false;
}

bool same_name(const std::string& a, const std::string& b)
{
    return a == b;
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

std::size_t write_to_file(std::FILE* stream, const void* bytes, std::size_t size)
{
    const char* next = static_cast<const char*>(bytes);
    std::size_t written = 0;
    while (written < size) {
        const ssize_t done = write(fileno(stream), next + written, size - written);
        if (done > 0) {
            written += static_cast<std::size_t>(done);
        } else if (done == 0 || errno != EINTR) {
            // A signal that comes before anything is written makes write fail
            // with EINTR (its handler does not restart calls): that is no failure.
            break;
        }
    }
    return written;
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
