#include "platform.h"

#include <string>

// Each system says in its own way what file a path names. Both sections give:
// `FileIdentity` and `same_identity`; `identify`, for an existing file or
// folder; `locate`, the folder that would hold a file that does not exist yet
// and the name that it would have there; `same_name`; `stdout_is_terminal`;
// `report_file_size_limits`.

#if defined(_WIN32)
// ---- Windows --------------------------------------------------------------
#include <io.h>
#include <windows.h>

// The MinGW runtime can expand wildcards on the command line before main; the
// tool takes each argument as the file name it is.
extern "C" {
int _dowildcard = 0;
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

static bool identify(const char* path, FileIdentity& identity)
{
    // No access is asked for: reading the file's attributes needs none, and the
    // file may be open elsewhere. The flag lets a folder be opened too.
    HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    identity = FileIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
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

static void report_file_size_limits()
{
    // Windows has no file-size limit signal: a write past a limit just fails.
}

#else
// ---- POSIX ----------------------------------------------------------------
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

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

static bool identify(const char* path, FileIdentity& identity)
{
    struct stat status;
    if (stat(path, &status) != 0) {
        return false;
    }
    identity = FileIdentity{status.st_dev, status.st_ino};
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

static void report_file_size_limits()
{
    // A write past RLIMIT_FSIZE raises SIGXFSZ, which would end the program
    // silently; ignored, the write fails with EFBIG and is reported.
    std::signal(SIGXFSZ, SIG_IGN);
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

void configure_process()
{
    // A terminal's stream is line-buffered, which would hold a progress dot back
    // until the end of its line; unbuffered, each message shows when printed.
    if (stdout_is_terminal()) {
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    }
    report_file_size_limits();
}
