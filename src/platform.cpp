#include "platform.h"

#include <string>

// Each system says in its own way what file a path or an open stream is, what
// its standard streams are, and how a run is interrupted. Both sections give:
// `FileIdentity` and `same_identity`; `identify`, for an existing file or
// folder by its path; `identify_open`, for an open stream;
// `identify_standard_output`, unless it is a character device; `locate`, the folder
// that would hold a file that does not exist yet and the name that it would
// have there; `same_name`; `stdout_is_terminal`; `keep_writes_from_ending_the_run`;
// `watch_for_interrupts`; and the public functions of platform.h that differ.

std::atomic<int> noted_interrupt{0};
static_assert(std::atomic<int>::is_always_lock_free);

#if defined(_WIN32)
// ---- Windows --------------------------------------------------------------
#include <fcntl.h>
#include <io.h>
#include <windows.h>

// The MinGW runtime can expand wildcards on the command line before main; the
// tool takes each argument as the file name it is.
extern "C" {
int _dowildcard = 0;
}

bool fill_closed_standard_streams()
{
    // A process started without a standard handle has none behind the C
    // runtime's descriptor (-1, or -2 where the runtime marks it "no console").
    for (int fd = 0; fd <= 2; ++fd) {
        const intptr_t handle = _get_osfhandle(fd);
        if (handle != -1 && handle != -2) {
            continue;
        }
        const int null_device = _open("NUL", _O_RDWR | _O_BINARY);
        if (null_device < 0) {
            return false;
        }
        if (null_device != fd) {
            const bool moved = _dup2(null_device, fd) == 0;
            _close(null_device);
            if (!moved) {
                return false;
            }
        }
    }
    return true;
}

bool is_directory(std::FILE*)
{
    // fopen refuses to open a folder on Windows.
    return false;
}

struct FileIdentity {
    DWORD volume;
    DWORD index_high;
    DWORD index_low;
};

static bool same_identity(const FileIdentity& a, const FileIdentity& b)
{
    return a.volume == b.volume && a.index_high == b.index_high && a.index_low == b.index_low;
}

static bool identify_handle(HANDLE handle, FileIdentity& identity)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(handle, &info) == 0) {
        return false;
    }
    identity = FileIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return true;
}

static HANDLE stream_handle(std::FILE* stream)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

static bool identify_open(std::FILE* stream, FileIdentity& identity)
{
    return identify_handle(stream_handle(stream), identity);
}

static bool identify(const char* path, FileIdentity& identity)
{
    // No access is asked for: reading the file's attributes needs none, and the
    // file may be open elsewhere. The flag lets a folder be opened too.
    HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool known = identify_handle(handle, identity);
    CloseHandle(handle);
    return known;
}

static bool locate(const char* path, FileIdentity& folder, std::string& name)
{
    // GetFullPathName also drops what Windows ignores in a name, such as
    // trailing dots, and turns / into \.
    char full[MAX_PATH];
    char* file_part = nullptr;
    const DWORD length = GetFullPathNameA(path, MAX_PATH, full, &file_part);
    if (length == 0 || length >= MAX_PATH || file_part == nullptr) {
        return false;
    }
    name = file_part;
    *file_part = '\0';
    return identify(full, folder);
}

// Windows file names are case-insensitive.
static bool same_name(const std::string& a, const std::string& b)
{
    return lstrcmpiA(a.c_str(), b.c_str()) == 0;
}

static bool stdout_is_terminal()
{
    return _isatty(_fileno(stdout)) != 0;
}

static bool identify_standard_output(FileIdentity& identity)
{
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    return output != nullptr && output != INVALID_HANDLE_VALUE && GetFileType(output) != FILE_TYPE_CHAR &&
           identify_handle(output, identity);
}

bool regular_file_size(std::FILE* stream, std::uint64_t& size)
{
    HANDLE handle = stream_handle(stream);
    LARGE_INTEGER length;
    if (GetFileType(handle) != FILE_TYPE_DISK || GetFileSizeEx(handle, &length) == 0) {
        return false;
    }
    size = static_cast<std::uint64_t>(length.QuadPart);
    return true;
}

bool truncate_file(std::FILE* stream, std::uint64_t size)
{
    HANDLE handle = stream_handle(stream);
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    return SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) != 0 && SetEndOfFile(handle) != 0;
}

static void keep_writes_from_ending_the_run()
{
    // Nothing to do: Windows has no signal for a closed pipe or a file-size
    // limit; such a write just fails.
}

static BOOL WINAPI note_console_interrupt(DWORD event)
{
    noted_interrupt.store(1);
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        return TRUE;
    }
    // The console is closing: Windows ends the process as soon as this handler
    // returns, so it waits for the join to close the destination and end the
    // process itself (Windows gives it some seconds).
    Sleep(INFINITE);
    return TRUE;
}

static void watch_for_interrupts()
{
    SetConsoleCtrlHandler(note_console_interrupt, TRUE);
}

void end_as_interrupted()
{
    std::fflush(stdout);
    // The status of a console program that Ctrl-C ends.
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

#else
// ---- POSIX ----------------------------------------------------------------
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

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

struct FileIdentity {
    dev_t device;
    ino_t inode;
};

static bool same_identity(const FileIdentity& a, const FileIdentity& b)
{
    return a.device == b.device && a.inode == b.inode;
}

static FileIdentity identity_of(const struct stat& status)
{
    return FileIdentity{status.st_dev, status.st_ino};
}

static bool identify(const char* path, FileIdentity& identity)
{
    struct stat status;
    if (stat(path, &status) != 0) {
        return false;
    }
    identity = identity_of(status);
    return true;
}

static bool identify_open(std::FILE* stream, FileIdentity& identity)
{
    struct stat status;
    if (fstat(fileno(stream), &status) != 0) {
        return false;
    }
    identity = identity_of(status);
    return true;
}

static bool locate(const char* given, FileIdentity& folder, std::string& name)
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

static bool same_name(const std::string& a, const std::string& b)
{
    return a == b;
}

static bool stdout_is_terminal()
{
    return isatty(fileno(stdout)) != 0;
}

static bool identify_standard_output(FileIdentity& identity)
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

bool truncate_file(std::FILE* stream, std::uint64_t size)
{
    return ftruncate(fileno(stream), static_cast<off_t>(size)) == 0;
}

static void keep_writes_from_ending_the_run()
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

static void watch_for_interrupts()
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

#endif
// ---- Both -----------------------------------------------------------------

bool names_same_file(const char* path, const char* other)
{
    FileIdentity a;
    FileIdentity b;
    const bool a_exists = identify(path, a);
    const bool b_exists = identify(other, b);
    if (a_exists || b_exists) {
        // An existing file cannot become the one that a missing path would create.
        return a_exists && b_exists && same_identity(a, b);
    }
    std::string a_name;
    std::string b_name;
    return locate(path, a, a_name) && locate(other, b, b_name) && same_identity(a, b) &&
           same_name(a_name, b_name);
}

bool names_standard_output(const char* path)
{
    FileIdentity output;
    FileIdentity named;
    return identify_standard_output(output) && identify(path, named) && same_identity(output, named);
}

bool same_open_file(std::FILE* stream, std::FILE* other)
{
    FileIdentity a;
    FileIdentity b;
    return identify_open(stream, a) && identify_open(other, b) && same_identity(a, b);
}

void set_up_process()
{
    // A terminal's stream is line-buffered, which would hold a progress dot back
    // until the end of its line; unbuffered, each message shows when printed.
    if (stdout_is_terminal()) {
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    }
    keep_writes_from_ending_the_run();
    watch_for_interrupts();
}
