// Linux, with glibc: built and tested there only. The calls are POSIX's; the
// signals taken beyond POSIX's (SIGPWR, SIGSTKFLT, the real-time ones) are
// taken where the system has them. Every call on files, names and waits goes
// through the table of calls (posix_calls.h), but the signals' (sigaction,
// signal, raise), the user's identity (geteuid), and the report's writes to
// standard output and error (write_console_some), which no file of the join
// depends on.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "descriptors.h"
#include "platform.h"
#include "posix_calls.h"
#include "system.h"

bool descriptor_is_closed(int fd)
{
    return system_calls.descriptor_flags(fd) == -1 && errno == EBADF;
}

int open_null_device()
{
    return system_calls.open("/dev/null", O_RDWR, 0);
}

void close_descriptor(int fd)
{
    system_calls.close(fd);
}

void note_command_line(int, char*[])
{
    // Nothing to note: arguments are file names as they stand.
}

// ---- Identities -----------------------------------------------------------

static FileIdentity identity_of(const struct stat& status)
{
    FileIdentity identity(sizeof status.st_dev + sizeof status.st_ino, '\0');
    identity.replace(0, sizeof status.st_dev, reinterpret_cast<const char*>(&status.st_dev), sizeof status.st_dev);
    identity.replace(sizeof status.st_dev, sizeof status.st_ino, reinterpret_cast<const char*>(&status.st_ino),
                     sizeof status.st_ino);
    return identity;
}

IdentityLookup identify(const ArgumentPath& path, FileIdentity& identity)
{
    struct stat status;
    if (system_calls.stat(path.text, &status) != 0) {
        // No file, or no name that could lead to one: the system opens none
        // by it either.
        const bool no_file = errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG || errno == ELOOP;
        return no_file ? IdentityLookup::NO_FILE : IdentityLookup::FAILED;
    }
    identity = identity_of(status);
    return IdentityLookup::KNOWN;
}

bool identify_standard_stream(int stream, FileIdentity& identity)
{
    // The standard streams lead to the same files for the whole run (a closed
    // one was filled before any file was opened), so each is looked up once,
    // not once a source. An identity here is never empty: empty is none told.
    static std::optional<FileIdentity> looked_up[3];
    std::optional<FileIdentity>& known = looked_up[stream];
    if (!known) {
        struct stat status;
        const bool told = system_calls.fstat(stream, &status) == 0 && !S_ISCHR(status.st_mode);
        known = told ? identity_of(status) : FileIdentity();
    }
    identity = *known;
    return !identity.empty();
}

// ---- Opening the destination ------------------------------------------------

// True when the system would follow the symbolic link `name`, whose status
// is `link`, as fs.protected_symlinks has Linux follow one: a link in a folder
// that is sticky and that all may write is followed only when it belongs to
// the folder's owner or to the user who follows it. Applied whatever the
// machine's setting, which some containers turn off: another user's link in
// /tmp must not choose the file that a run as root creates. False when the
// folder cannot be looked at.
static bool follows_link(const std::string& name, const struct stat& link)
{
    const std::size_t slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    struct stat status;
    if (system_calls.stat(folder.c_str(), &status) != 0) {
        return false;
    }
    const bool shared_sticky = (status.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
    return !shared_sticky || link.st_uid == status.st_uid || link.st_uid == geteuid();
}

// The name that `path` leads to through its symbolic links, followed one by
// one, whether or not a file is there: the file that an open with O_CREAT
// would create. `path` itself when it is no link. False when a link cannot be
// read, or is one that the system would not follow (follows_link).
static bool link_target(const char* path, std::string& name)
{
    name = path;
    // As many links as the system follows in one path.
    for (int links = 0; links < 40; ++links) {
        struct stat status;
        if (system_calls.lstat(name.c_str(), &status) != 0) {
            return errno == ENOENT;
        }
        if (!S_ISLNK(status.st_mode)) {
            return true;
        }
        if (!follows_link(name, status)) {
            return false;
        }
        std::string target(static_cast<std::size_t>(status.st_size) + 1, '\0');
        const ssize_t length = system_calls.readlink(name.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
            return false;
        }
        target.resize(static_cast<std::size_t>(length));
        const std::size_t slash = name.rfind('/');
        name = target[0] == '/' || slash == std::string::npos ? target : name.substr(0, slash + 1) + target;
    }
    return false;
}

// True when `path` is a symbolic link at whose end the system finds no file.
static bool leads_nowhere(const char* path)
{
    struct stat status;
    return system_calls.stat(path, &status) != 0 && errno == ENOENT && system_calls.lstat(path, &status) == 0 &&
           S_ISLNK(status.st_mode);
}

// The descriptor that `path` names as an entry of the process's own
// descriptor folder (/proc/self/fd/N, /dev/fd/N); -1 for any other name. Asked
// only of a name that opens as a socket: an entry of that folder, so a
// descriptor of the process, whose number an int holds.
static int named_descriptor(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr || slash[1] < '0' || slash[1] > '9') {
        return -1;
    }
    char* end = nullptr;
    const long number = std::strtol(slash + 1, &end, 10);
    const std::string folder = slash == path ? "/" : std::string(path, slash);
    FileIdentity named;
    FileIdentity own;
    if (*end != '\0' || identify({folder.c_str(), -1}, named) != IdentityLookup::KNOWN ||
        identify({"/proc/self/fd", -1}, own) != IdentityLookup::KNOWN || named != own) {
        return -1;
    }
    return static_cast<int>(number);
}

// Opens `path` for writing as open_dest_file says; -1 when it cannot be.
static int open_dest_descriptor(const char* path, bool& created)
{
    // O_NOCTTY: a terminal named here must not become the controlling
    // terminal of a run that has none (it is refused). Not O_TRUNC: nothing is
    // cut before the file is known to be no source.
    const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
    // A name removed between the two opens is tried anew, so that a file that
    // this run makes is always known as its own.
    for (int tries = 0; tries < 3; ++tries) {
        // O_EXCL, to know whether this run made the file. It fails on a link,
        // which is followed by hand only when it leads nowhere: the file that
        // it names is created. Any other name is opened as the system opens
        // it: /dev/fd/N of a pipe or of a removed file is that pipe or file.
        std::string name = path;
        if (leads_nowhere(path) && !link_target(path, name)) {
            created = false;
            return -1;
        }
        int fd = system_calls.open(name.c_str(), flags | O_CREAT | O_EXCL, 0666);
        created = fd >= 0;
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
        fd = system_calls.open(path, flags, 0);
        if (fd >= 0 || errno != ENOENT) {
            // A socket cannot be opened by its name (ENXIO): one that a
            // descriptor of the run's own holds is written through a
            // duplicate of that descriptor.
            const int named = fd < 0 && errno == ENXIO ? named_descriptor(path) : -1;
            return named >= 0 ? system_calls.duplicate(named) : fd;
        }
    }
    return -1;
}

static bool is_null_device(const struct stat& status)
{
    struct stat null_device;
    return system_calls.stat("/dev/null", &null_device) == 0 && S_ISCHR(null_device.st_mode) &&
           status.st_rdev == null_device.st_rdev;
}

// What the open descriptor `fd` of `path` is, as open_dest_file tells it.
static DestOpening judge_dest(int fd, const ArgumentPath& path, OpenedDest& opened)
{
    struct stat status;
    if (system_calls.fstat(fd, &status) != 0) {
        return DestOpening::CANNOT_OPEN;
    }
    // A terminal, a disk, or any device but the null device, would be given
    // the records' raw bytes.
    if (S_ISBLK(status.st_mode) || (S_ISCHR(status.st_mode) && !is_null_device(status))) {
        return DestOpening::DEVICE;
    }
    opened.identity = identity_of(status);
    opened.regular = S_ISREG(status.st_mode);
    if (!opened.regular) {
        return DestOpening::OPENED;
    }
    // flock: the lock belongs to this open file, so closing a source that
    // turns out to be the same file does not drop it (fcntl's locks would
    // go). A file system that cannot lock is written unlocked.
    if (system_calls.flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        return DestOpening::IN_USE;
    }
    // A refused run removes the file that it made, and another may take the
    // name meanwhile: a file that the name no longer leads to, opened before
    // that, is another run's, and nothing of it is removed.
    FileIdentity named;
    switch (identify(path, named)) {
    case IdentityLookup::KNOWN:
        return named == opened.identity ? DestOpening::OPENED : DestOpening::IN_USE;
    case IdentityLookup::NO_FILE:
        return DestOpening::IN_USE;
    case IdentityLookup::FAILED:
        break;
    }
    return DestOpening::CANNOT_OPEN;
}

DestOpening open_dest_file(const ArgumentPath& path, OpenedDest& opened)
{
    const int fd = open_dest_descriptor(path.text, opened.created);
    if (fd < 0) {
        return DestOpening::CANNOT_OPEN;
    }
    opened.file.system_handle = fd;
    const DestOpening opening = judge_dest(fd, path, opened);
    // A file that another run has locked is that run's, whoever made it.
    if (opening != DestOpening::OPENED) {
        if (opened.created && opening != DestOpening::IN_USE) {
            remove_dest_file(opened.file, path);
        } else {
            system_calls.close(fd);
        }
    }
    return opening;
}

bool close_dest_file(DestHandle file)
{
    return system_calls.close(descriptor(file)) == 0;
}

void remove_dest_file(DestHandle file, const ArgumentPath& path)
{
    // What the run created is the file that the name leads to; only while
    // that is still this file: it may have been moved since.
    std::string target;
    struct stat status;
    FileIdentity named;
    if (link_target(path.text, target) && system_calls.fstat(descriptor(file), &status) == 0 &&
        identify({target.c_str(), -1}, named) == IdentityLookup::KNOWN && named == identity_of(status)) {
        system_calls.unlink(target.c_str());
    }
    close_dest_file(file);
}

bool dest_file_size(DestHandle file, std::uint64_t& size)
{
    struct stat status;
    if (system_calls.fstat(descriptor(file), &status) != 0) {
        return false;
    }
    size = static_cast<std::uint64_t>(status.st_size);
    return true;
}

bool truncate_file(DestHandle& file, const ArgumentPath&, std::uint64_t size)
{
    return system_calls.ftruncate(descriptor(file), static_cast<off_t>(size)) == 0;
}

// ---- Writing ----------------------------------------------------------------

// One write. A signal that comes before anything is written makes write fail
// with EINTR (the handlers do not restart calls): the interrupt is then
// noted, and the caller writes no more.
static std::size_t write_once(ssize_t (*write_call)(int, const void*, std::size_t), int fd, const void* bytes,
                              std::size_t size)
{
    for (;;) {
        const ssize_t done = write_call(fd, bytes, size);
        if (done > 0) {
            return static_cast<std::size_t>(done);
        }
        if (done == 0 || errno != EINTR || interrupt_requested()) {
            return 0;
        }
    }
}

std::size_t write_dest_some(DestHandle file, const void* bytes, std::size_t size)
{
    return write_once(system_calls.write, descriptor(file), bytes, size);
}

std::size_t write_console_some(int stream, const char* text, std::size_t size)
{
    return write_once(::write, stream, text, size);
}

bool write_console_name(int, const ArgumentPath&)
{
    // A terminal shows the report's bytes, names as they are shown there.
    return false;
}

bool report_would_wait()
{
    pollfd output{STDOUT_FILENO, POLLOUT, 0};
    return system_calls.poll(&output, 1, 0) != 1 || (output.revents & POLLOUT) == 0;
}

// ---- Sources ----------------------------------------------------------------

std::optional<OpenedSource> open_source_file(const ArgumentPath& path)
{
    const int fd = system_calls.open(path.text, O_RDONLY | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0) {
        return std::nullopt;
    }
    // One look-up for all that the join asks of a source. POSIX lets a
    // folder be opened for reading.
    struct stat status;
    if (system_calls.fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        system_calls.close(fd);
        return std::nullopt;
    }
    return OpenedSource{.file = {fd}, .identity = identity_of(status),
                        .size = S_ISREG(status.st_mode) ? static_cast<std::uint64_t>(status.st_size) : UNKNOWN_SIZE};
}

std::size_t read_source_some(SourceHandle file, void* bytes, std::size_t size, bool& failed)
{
    // A signal makes a read that waits (on a pipe) fail with EINTR: read again
    // unless it is the interrupt that the join stops for.
    for (;;) {
        const ssize_t got = system_calls.read(static_cast<int>(file.system_handle), bytes, size);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            failed = true;
            return 0;
        }
        if (interrupt_requested()) {
            return 0;
        }
    }
}

void close_source_file(SourceHandle file)
{
    system_calls.close(static_cast<int>(file.system_handle));
}

// ---- Signals ----------------------------------------------------------------

bool stdout_is_terminal()
{
    return system_calls.isatty(STDOUT_FILENO) != 0;
}

void keep_writes_from_ending_the_run()
{
    // A write to a pipe whose reader has gone raises SIGPIPE, and one past
    // RLIMIT_FSIZE raises SIGXFSZ; either would end the program in the middle
    // of a record. Ignored, the write fails (EPIPE, EFBIG) instead.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

// Notes `signal_number` as an interrupt, unless it was ignored at the start,
// as nohup and the like expect it to stay.
static void take_as_interrupt(int signal_number)
{
    struct sigaction action {};
    if (sigaction(signal_number, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) {
        return;
    }
    action = {};
    action.sa_handler = note_interrupt_signal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read that waits on a pipe, or a write that waits on a
    // stalled terminal or a full FIFO, returns, so that the join sees the
    // interrupt.
    action.sa_flags = 0;
    sigaction(signal_number, &action, nullptr);
}

void watch_for_interrupts()
{
    // Every signal whose default action ends the process without a core dump
    // (but SIGKILL, and SIGPIPE, which keep_writes_from_ending_the_run
    // ignores): the kernel would cut a large write short for it, in the middle
    // of a record. A signal that dumps core (SIGQUIT, SIGXCPU and the like)
    // lets the write finish, and keeps its default action.
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO}) {
        take_as_interrupt(signal_number);
    }
#ifdef SIGPWR
    take_as_interrupt(SIGPWR);
#endif
#ifdef SIGSTKFLT
    take_as_interrupt(SIGSTKFLT);
#endif
#ifdef SIGRTMIN
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
        take_as_interrupt(signal_number);
    }
#endif
}

void end_as_interrupted()
{
    const int signal_number = noted_interrupt.load();
    // Ended by the signal itself, so the shell sees it (130 for SIGINT).
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    std::_Exit(128 + signal_number);
}
