// 32-bit Windows, with the MinGW-w64 runtime (msvcrt).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cwctype>
#include <string>

#include "platform.h"
#include "system.h"

// The MinGW runtime can expand wildcards on the command line before main; the
// tool takes each argument as the file name it is.
extern "C" {
int _dowildcard = 0;
}

// msvcrt's own splitting of the wide-character command line, the one that
// gave main its ANSI arguments.
extern "C" {
struct WideStartupInfo {
    int new_mode;
};
__declspec(dllimport) int __cdecl __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** environment, int wildcards,
                                                  WideStartupInfo* info);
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

// ---- Names ----------------------------------------------------------------
// main's arguments come in the ANSI code page, which puts a look-alike or a
// "?" in place of a character that it lacks (café.cap arrives as cafe.cap on
// a Japanese Windows). Files are opened by the same argument in UTF-16, and
// the report still prints the ANSI one, as the console shows it.

static int noted_argc = 0;
static char** noted_argv = nullptr;
static wchar_t** wide_argv = nullptr;

void note_command_line(int argc, char* argv[])
{
    int wide_argc = 0;
    wchar_t** environment = nullptr;
    WideStartupInfo info{0};
    // The two splittings agree but where the ANSI conversion made a quote or a
    // blank of another character: then the ANSI names are all there is.
    if (__wgetmainargs(&wide_argc, &wide_argv, &environment, 0, &info) == 0 && wide_argc == argc) {
        noted_argc = argc;
        noted_argv = argv;
    }
}

// The name that the system is given for `path`: the wide argument that it
// is, or else its conversion from the ANSI code page; a path too long for
// the usual calls (MAX_PATH) goes as \\?\ and its full path.
static std::wstring system_name(const char* path)
{
    std::wstring name;
    for (int i = 0; i < noted_argc && name.empty(); ++i) {
        if (noted_argv[i] == path) {
            name = wide_argv[i];
        }
    }
    if (name.empty()) {
        const int length = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
        if (length > 0) {
            name.resize(static_cast<std::size_t>(length));
            MultiByteToWideChar(CP_ACP, 0, path, -1, name.data(), length);
            name.pop_back();
        }
    }
    if (name.size() < MAX_PATH - 12 || name.rfind(L"\\\\?\\", 0) == 0) {
        return name;
    }
    const DWORD length = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    std::wstring full(length, L'\0');
    if (length == 0 || GetFullPathNameW(name.c_str(), length, full.data(), nullptr) + 1 != length) {
        return name;
    }
    full.pop_back();
    if (full.rfind(L"\\\\", 0) == 0) {
        return L"\\\\?\\UNC\\" + full.substr(2);
    }
    return L"\\\\?\\" + full;
}

// True when the last part of `name`, without its extension, is NUL: the
// null device, in any folder, with any extension.
static bool names_null_device(const std::wstring& name)
{
    const std::size_t slash = name.find_last_of(L"\\/");
    std::wstring base = slash == std::wstring::npos ? name : name.substr(slash + 1);
    if (base.size() >= 2 && base[1] == L':') {
        base.erase(0, 2);
    }
    base = base.substr(0, base.find_first_of(L".:"));
    while (!base.empty() && base.back() == L' ') {
        base.pop_back();
    }
    return base.size() == 3 && std::towupper(base[0]) == L'N' && std::towupper(base[1]) == L'U' &&
           std::towupper(base[2]) == L'L';
}

// ---- Identities -----------------------------------------------------------

static bool identify_handle(HANDLE handle, FileIdentity& identity)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(handle, &info) == 0) {
        return false;
    }
    const DWORD parts[] = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    identity.assign(reinterpret_cast<const char*>(parts), sizeof parts);
    return true;
}

static HANDLE stream_handle(std::FILE* stream)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

bool identify_open(std::FILE* stream, FileIdentity& identity)
{
    return identify_handle(stream_handle(stream), identity);
}

bool identify(const char* path, FileIdentity& identity)
{
    // No access is asked for: reading the file's attributes needs none, and the
    // file may be open elsewhere. The flag lets a folder be opened too.
    HANDLE handle = CreateFileW(system_name(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool known = identify_handle(handle, identity);
    CloseHandle(handle);
    return known;
}

bool identify_standard_output(FileIdentity& identity)
{
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    return output != nullptr && output != INVALID_HANDLE_VALUE && GetFileType(output) != FILE_TYPE_CHAR &&
           identify_handle(output, identity);
}

// ---- Opening --------------------------------------------------------------

// A stream on an open handle, which it then owns; null (and the handle
// closed) when the runtime takes none.
static std::FILE* stream_on(HANDLE handle, int flags, const char* mode)
{
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* stream = _fdopen(fd, mode);
    if (stream == nullptr) {
        _close(fd);
    }
    return stream;
}

DestOpening open_dest_file(const char* path, std::FILE*& file, bool& created)
{
    const std::wstring name = system_name(path);
    // Others may read the file while it is joined, not write it: a second run
    // is refused by the sharing (ERROR_SHARING_VIOLATION). CREATE_NEW first,
    // to know whether this run made the file; else the file that is there,
    // not cut (OPEN_ALWAYS covers one removed in between).
    HANDLE handle = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    created = handle != INVALID_HANDLE_VALUE;
    if (!created && (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS)) {
        handle = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (handle == INVALID_HANDLE_VALUE) {
        return GetLastError() == ERROR_SHARING_VIOLATION ? DestOpening::IN_USE : DestOpening::CANNOT_OPEN;
    }
    // A device name (CON, AUX, PRN, COMn, LPTn, with any extension, in any
    // folder) opens the device itself.
    if (GetFileType(handle) == FILE_TYPE_CHAR && !names_null_device(name)) {
        CloseHandle(handle);
        return DestOpening::DEVICE;
    }
    file = stream_on(handle, _O_WRONLY, "wb");
    return file != nullptr ? DestOpening::OPENED : DestOpening::CANNOT_OPEN;
}

bool empty_dest_file(std::FILE*& file, const char*)
{
    return GetFileType(stream_handle(file)) != FILE_TYPE_DISK || truncate_file(file, 0);
}

void remove_dest_file(std::FILE* file, const char* path)
{
    // Only while the name is still this file's: it may have been moved since.
    const bool still_named = names_open_file(path, file);
    std::fclose(file);
    if (still_named) {
        DeleteFileW(system_name(path).c_str());
    }
}

std::FILE* open_source_file(const char* path)
{
    // Shared for reading, writing and deleting, so that a program that writes
    // the capture may go on, and rename or delete it, while it is joined. A
    // folder cannot be opened without FILE_FLAG_BACKUP_SEMANTICS.
    HANDLE handle = CreateFileW(system_name(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    return stream_on(handle, _O_RDONLY, "rb");
}

// ---- The destination's writes ---------------------------------------------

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

std::uint64_t room_left(std::FILE*)
{
    // Not told in advance: a write that the disk cannot hold falls short, and
    // the file is then cut back.
    return UINT64_MAX;
}

bool truncate_file(std::FILE* stream, std::uint64_t size)
{
    HANDLE handle = stream_handle(stream);
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    return SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) != 0 && SetEndOfFile(handle) != 0;
}

std::size_t write_some(std::FILE* stream, const void* bytes, std::size_t size)
{
    // WriteFile on the handle: the stream is binary and holds nothing buffered.
    DWORD done = 0;
    return WriteFile(stream_handle(stream), bytes, static_cast<DWORD>(size), &done, nullptr) != 0 ? done : 0;
}

// ---- The console and its events -------------------------------------------

bool stdout_is_terminal()
{
    return _isatty(_fileno(stdout)) != 0;
}

void keep_writes_from_ending_the_run()
{
    // Nothing to do: Windows has no signal for a closed pipe or a file-size
    // limit; such a write just fails.
}

static BOOL WINAPI note_console_interrupt(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        noted_interrupt.store(1);
        return TRUE;
    case CTRL_LOGOFF_EVENT:
        // Some user is logging off. A program run by a service or a scheduled
        // task gets this too, and goes on: so does the join.
        return TRUE;
    default:
        // The console is closing, or Windows is shutting down: Windows ends
        // the process as soon as this handler returns, so it waits for the
        // join to close the destination and end the process itself (Windows
        // gives it some seconds).
        noted_interrupt.store(1);
        Sleep(INFINITE);
        return TRUE;
    }
}

void watch_for_interrupts()
{
    SetConsoleCtrlHandler(note_console_interrupt, TRUE);
}

void end_as_interrupted()
{
    std::fflush(stdout);
    // The status of a console program that Ctrl-C ends.
    ExitProcess(STATUS_CONTROL_C_EXIT);
}
