// 32-bit Windows, with the MinGW-w64 runtime (msvcrt).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform.h"
#include "system.h"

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
    HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool known = identify_handle(handle, identity);
    CloseHandle(handle);
    return known;
}

bool locate(const char* path, FileIdentity& folder, std::string& name)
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
bool same_name(const std::string& a, const std::string& b)
{
    return lstrcmpiA(a.c_str(), b.c_str()) == 0;
}

bool stdout_is_terminal()
{
    return _isatty(_fileno(stdout)) != 0;
}

bool identify_standard_output(FileIdentity& identity)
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

std::size_t write_to_file(std::FILE* stream, const void* bytes, std::size_t size)
{
    // WriteFile on the handle: the stream is binary and holds nothing buffered.
    const char* next = static_cast<const char*>(bytes);
    std::size_t written = 0;
    while (written < size) {
        DWORD done = 0;
        const DWORD wanted = static_cast<DWORD>(size - written);
        if (WriteFile(stream_handle(stream), next + written, wanted, &done, nullptr) == 0 || done == 0) {
            break;
        }
        written += done;
    }
    return written;
}

void keep_writes_from_ending_the_run()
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
