// 32-bit Windows, with the MinGW-w64 runtime (msvcrt). Every call on files
// and names goes through the table of calls (windows_calls.h), but the C
// runtime's handling of the standard streams (fill_closed_standard_streams,
// stdout_is_terminal, the report's choice of its stream), the look-ups of the
// functions that Windows XP lacks, and the console events' threads, events
// and waits, which stand for the signals of the other systems.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>

#include "platform.h"
#include "system.h"
#include "windows_calls.h"
#include "windows_console.h"
#include "windows_names.h"

// The MinGW runtime can expand wildcards on the command line before main; the
// tool takes each argument as the file name it is.
extern "C" {
int _dowildcard = 0;
}

// The threads library that the static C++ runtime is built on (winpthreads)
// imports GetTickCount64, which came with Vista: Windows XP would refuse to
// start a program that imports it. Its import is answered here instead, by
// the function itself where kernel32 has it, else by the 32-bit count, which
// wraps after 49.7 days (the runtime measures only the short waits of its
// locks and timed waits with it).
static ULONGLONG WINAPI tick_count_64()
{
    using TickCount64Call = ULONGLONG(WINAPI*)();
    const TickCount64Call found = kernel32_function<TickCount64Call>("GetTickCount64");
    if (found != nullptr) {
        return found();
    }
    return GetTickCount();
}
extern "C" {
extern decltype(&tick_count_64) const tick_count_64_import asm("__imp__GetTickCount64@0");
decltype(&tick_count_64) const tick_count_64_import = tick_count_64;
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
// a console shows it in the report; the report's bytes hold the ANSI one.
// Each wide argument is kept by its place on the command line, which the
// path carries.

static int wide_argc = 0;
static wchar_t** wide_argv = nullptr;

void note_command_line(int argc, char*[])
{
    int count = 0;
    wchar_t** environment = nullptr;
    WideStartupInfo info{0};
    // The two splittings agree but where the ANSI conversion made a quote or a
    // blank of another character: then the ANSI names are all there is.
    if (__wgetmainargs(&count, &wide_argv, &environment, 0, &info) == 0 && count == argc) {
        wide_argc = count;
    }
}

// The wide argument that `path` is, or else its conversion from the ANSI code
// page.
static std::wstring wide_argument(const ArgumentPath& path)
{
    std::wstring name;
    if (path.argument >= 0 && path.argument < wide_argc) {
        name = wide_argv[path.argument];
    }
    if (name.empty()) {
        const int length = system_calls.MultiByteToWideChar(CP_ACP, 0, path.text, -1, nullptr, 0);
        if (length > 0) {
            name.resize(static_cast<std::size_t>(length));
            system_calls.MultiByteToWideChar(CP_ACP, 0, path.text, -1, name.data(), length);
            name.pop_back();
        }
    }
    return name;
}

std::wstring system_name(const ArgumentPath& path)
{
    const std::wstring name = wide_argument(path);
    // An NT name goes to the system as it is; the full path of it would be a
    // folder of the current drive.
    if (name.rfind(L"\\??\\", 0) == 0) {
        return name;
    }
    // The name is judged, and opened, as the system resolves it: its . and ..
    // taken (\\.\pipe\..\C: is the volume C:), a device name made \\.\CON.
    const DWORD length = name.empty() ? 0 : system_calls.GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    std::wstring full(length, L'\0');
    if (length == 0 || system_calls.GetFullPathNameW(name.c_str(), length, full.data(), nullptr) + 1 != length) {
        return std::wstring();
    }
    full.pop_back();
    return windows::long_form(full);
}

// ---- Identities -----------------------------------------------------------

// The file type of `handle`; false when the call failed, which FILE_TYPE_UNKNOWN
// alone does not say.
static bool file_type(HANDLE handle, DWORD& type)
{
    SetLastError(NO_ERROR);
    type = system_calls.GetFileType(handle);
    return type != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
}

// An identity of either kind, as bytes: the kind, then the volume and the file's
// number, so that one of one kind never equals one of the other. A number of 0,
// which some network redirectors give for every file, tells no file apart:
// no identity.
static FileIdentity identity_of(char kind, const void* volume, std::size_t volume_size, const void* number,
                                std::size_t number_size)
{
    const auto* bytes = static_cast<const unsigned char*>(number);
    bool zero = true;
    for (std::size_t i = 0; i < number_size; ++i) {
        zero = zero && bytes[i] == 0;
    }
    if (zero) {
        return FileIdentity();
    }
    FileIdentity identity(1, kind);
    identity.append(static_cast<const char*>(volume), volume_size);
    identity.append(static_cast<const char*>(number), number_size);
    return identity;
}

// The identity of the disk file open on `handle`, and its size where `size` is
// given; false when a look-up failed. The 128-bit file ID (Windows 8 on) where
// the file system gives it: ReFS's IDs are not unique in the 64-bit index that
// GetFileInformationByHandle shows, which is taken only where the system or
// the file system has no 128-bit ID.
static bool identify_disk_file(HANDLE handle, FileIdentity& identity, std::uint64_t* size)
{
    FILE_ID_INFO id;
    if (system_calls.GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id) != 0) {
        LARGE_INTEGER length;
        if (size != nullptr) {
            if (system_calls.GetFileSizeEx(handle, &length) == 0) {
                return false;
            }
            *size = static_cast<std::uint64_t>(length.QuadPart);
        }
        identity = identity_of('X', &id.VolumeSerialNumber, sizeof id.VolumeSerialNumber, &id.FileId, sizeof id.FileId);
        return true;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_PROC_NOT_FOUND && error != ERROR_INVALID_PARAMETER && error != ERROR_INVALID_FUNCTION &&
        error != ERROR_NOT_SUPPORTED) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (system_calls.GetFileInformationByHandle(handle, &info) == 0) {
        return false;
    }
    if (size != nullptr) {
        *size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    }
    const DWORD index[] = {info.nFileIndexHigh, info.nFileIndexLow};
    identity = identity_of('I', &info.dwVolumeSerialNumber, sizeof info.dwVolumeSerialNumber, index, sizeof index);
    return true;
}

// The identity of the file open on `handle`: none for a pipe or a device.
static bool identify_handle(HANDLE handle, FileIdentity& identity)
{
    DWORD type;
    if (!file_type(handle, type)) {
        return false;
    }
    if (type != FILE_TYPE_DISK) {
        identity.clear();
        return true;
    }
    return identify_disk_file(handle, identity, nullptr);
}

static HANDLE handle_of(DestHandle file)
{
    return reinterpret_cast<HANDLE>(file.system_handle);
}

// The existing file or folder that `name` leads to, opened for its
// attributes only: reading them needs no access, and the file may be open
// elsewhere. The flag lets a folder be opened too.
static HANDLE open_for_attributes(const std::wstring& name)
{
    return system_calls.CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// True when the error of an open says that the name leads to no file, or
// could lead to none (a name with * in it).
static bool finds_no_file(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
           error == ERROR_BAD_PATHNAME || error == ERROR_BAD_NETPATH || error == ERROR_BAD_NET_NAME;
}

IdentityLookup identify(const ArgumentPath& path, FileIdentity& identity)
{
    // A named pipe is not opened: each open of it is a client's connection,
    // which its server would take for the join's own, and none would be left
    // for the join. Its identity is not told.
    const std::wstring name = system_name(path);
    if (name.empty()) {
        return IdentityLookup::FAILED;
    }
    if (windows::names_pipe(name)) {
        identity.clear();
        return IdentityLookup::KNOWN;
    }
    HANDLE handle = open_for_attributes(name);
    if (handle == INVALID_HANDLE_VALUE) {
        return finds_no_file(GetLastError()) ? IdentityLookup::NO_FILE : IdentityLookup::FAILED;
    }
    const bool known = identify_handle(handle, identity);
    system_calls.CloseHandle(handle);
    return known ? IdentityLookup::KNOWN : IdentityLookup::FAILED;
}

bool identify_standard_stream(int stream, FileIdentity& identity)
{
    // The standard handles lead to the same files for the whole run (a missing
    // one was filled before any file was opened), so each is looked up once,
    // not once a source; empty is none told.
    static std::optional<FileIdentity> looked_up[3];
    std::optional<FileIdentity>& known = looked_up[stream];
    if (!known) {
        HANDLE output = system_calls.GetStdHandle(stream == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
        FileIdentity found;
        const bool told = output != nullptr && output != INVALID_HANDLE_VALUE && identify_handle(output, found);
        known = told ? found : FileIdentity();
    }
    identity = *known;
    return !identity.empty();
}

// ---- The destination --------------------------------------------------------

// True when opening `name` finds no file: a name that exists leads nowhere
// when it is a symbolic link to a file that does not.
static bool leads_to_no_file(const std::wstring& name)
{
    HANDLE handle = open_for_attributes(name);
    if (handle != INVALID_HANDLE_VALUE) {
        system_calls.CloseHandle(handle);
        return false;
    }
    return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND;
}

// What the open handle of `name` is, as open_dest_file tells it.
static DestOpening judge_dest(HANDLE handle, const std::wstring& name, OpenedDest& opened)
{
    DWORD type;
    if (!file_type(handle, type)) {
        return DestOpening::CANNOT_OPEN;
    }
    // A device name (CON, AUX, PRN, COMn, LPTn, with any extension, in any
    // folder, up to Windows 10) opens the device itself.
    if (type == FILE_TYPE_CHAR && !windows::names_null_device(name)) {
        return DestOpening::DEVICE;
    }
    opened.regular = type == FILE_TYPE_DISK;
    if (opened.regular && !identify_disk_file(handle, opened.identity, nullptr)) {
        return DestOpening::CANNOT_OPEN;
    }
    return DestOpening::OPENED;
}

DestOpening open_dest_file(const ArgumentPath& path, OpenedDest& opened)
{
    const std::wstring name = system_name(path);
    if (name.empty()) {
        return DestOpening::CANNOT_OPEN;
    }
    // A disk or a volume opens as a file would: its name alone tells it, and
    // it is not opened at all.
    if (windows::names_device_path(name)) {
        return DestOpening::DEVICE;
    }
    // Shared with no one: a file that another program has open, in any
    // sharing mode (an analyser showing it), is refused as in use
    // (ERROR_SHARING_VIOLATION) and left as it is, and while it is joined no
    // other program opens it, a second run included. CREATE_NEW first,
    // to know whether this run made the file; else the file that is there,
    // not cut (OPEN_ALWAYS covers one removed in between).
    HANDLE handle = system_calls.CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                             FILE_ATTRIBUTE_NORMAL, nullptr);
    opened.created = handle != INVALID_HANDLE_VALUE;
    if (!opened.created && (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS)) {
        // CREATE_NEW fails on a symbolic link that leads nowhere too; this
        // open then creates the file that it names. Whether it does is told
        // by the name leading to no file before it (Wine sets
        // ERROR_ALREADY_EXISTS either way).
        const bool leads_nowhere = leads_to_no_file(name);
        handle = system_calls.CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        opened.created =
            handle != INVALID_HANDLE_VALUE && (leads_nowhere || GetLastError() != ERROR_ALREADY_EXISTS);
    }
    if (handle == INVALID_HANDLE_VALUE) {
        return GetLastError() == ERROR_SHARING_VIOLATION ? DestOpening::IN_USE : DestOpening::CANNOT_OPEN;
    }
    opened.file.system_handle = reinterpret_cast<std::intptr_t>(handle);
    const DestOpening opening = judge_dest(handle, name, opened);
    if (opening != DestOpening::OPENED) {
        if (opened.created) {
            remove_dest_file(opened.file, path);
        } else {
            system_calls.CloseHandle(handle);
        }
    }
    return opening;
}

bool close_dest_file(DestHandle file)
{
    return system_calls.CloseHandle(handle_of(file)) != 0;
}

void remove_dest_file(DestHandle file, const ArgumentPath& path)
{
    // What the run created is the file that the name leads to: DeleteFileW
    // would remove a link that leads to it, and leave the file. So the file
    // is opened by the name for deleting, and deleted by its handle, only
    // while it is still this file (it may have been moved since).
    // SetFileInformationByHandle came with Vista: without it, the name is
    // deleted, once checked.
    FileIdentity created;
    const bool known = identify_handle(handle_of(file), created) && !created.empty();
    close_dest_file(file);
    const std::wstring name = system_name(path);
    if (!known || name.empty()) {
        return;
    }
    HANDLE handle = system_calls.CreateFileW(name.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return;
    }
    FileIdentity named;
    if (identify_handle(handle, named) && named == created) {
        FILE_DISPOSITION_INFO disposition{TRUE};
        if (!system_calls.SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                                     sizeof disposition)) {
            system_calls.CloseHandle(handle);
            system_calls.DeleteFileW(name.c_str());
            return;
        }
    }
    system_calls.CloseHandle(handle);
}

bool dest_file_size(DestHandle file, std::uint64_t& size)
{
    LARGE_INTEGER length;
    if (system_calls.GetFileSizeEx(handle_of(file), &length) == 0) {
        return false;
    }
    size = static_cast<std::uint64_t>(length.QuadPart);
    return true;
}

// Held by the thread that cancels the join's waits (below) over each cancel,
// and by the join's thread over a call on a disk destination once an
// interrupt is noted: the join's last write and its cut-back then run
// uncancelled. A local disk finishes a cached write whatever is cancelled,
// but a network redirector may honour the cancel of a pending write or of
// SetEndOfFile, and leave the file ending inside a record. A write to a pipe
// stays cancellable, so that Ctrl-C still ends one that waits on a reader.
static CRITICAL_SECTION cancel_lock;
static CancelSynchronousIoCall cancel_synchronous_io = nullptr;

template <typename Call>
static BOOL uncancelled_on_disk(HANDLE file, Call call)
{
    DWORD type;
    if (cancel_synchronous_io == nullptr || !interrupt_requested() || !file_type(file, type) ||
        type != FILE_TYPE_DISK) {
        return call();
    }
    EnterCriticalSection(&cancel_lock);
    const BOOL done = call();
    LeaveCriticalSection(&cancel_lock);
    return done;
}

bool truncate_file(DestHandle& file, const ArgumentPath&, std::uint64_t size)
{
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    return uncancelled_on_disk(handle_of(file), [&] {
        return system_calls.SetFilePointerEx(handle_of(file), end, nullptr, FILE_BEGIN) != 0 &&
               system_calls.SetEndOfFile(handle_of(file)) != 0;
    });
}

std::size_t write_dest_some(DestHandle file, const void* bytes, std::size_t size)
{
    DWORD done = 0;
    const BOOL written = uncancelled_on_disk(handle_of(file), [&] {
        return system_calls.WriteFile(handle_of(file), bytes, static_cast<DWORD>(size), &done, nullptr);
    });
    return written != 0 ? done : 0;
}

// ---- Sources ----------------------------------------------------------------

std::optional<OpenedSource> open_source_file(const ArgumentPath& path)
{
    // Shared for reading, writing and deleting, so that a program that writes
    // the capture may go on, and rename or delete it, while it is joined. A
    // folder cannot be opened without FILE_FLAG_BACKUP_SEMANTICS.
    const std::wstring name = system_name(path);
    if (name.empty()) {
        return std::nullopt;
    }
    HANDLE handle = system_calls.CreateFileW(name.c_str(), GENERIC_READ,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    // A pipe or a device has neither identity nor size; a disk file whose
    // identity cannot be had is not read.
    OpenedSource opened{.file = {reinterpret_cast<std::intptr_t>(handle)}, .identity = {}, .size = UNKNOWN_SIZE};
    DWORD type;
    if (!file_type(handle, type) ||
        (type == FILE_TYPE_DISK && !identify_disk_file(handle, opened.identity, &opened.size))) {
        system_calls.CloseHandle(handle);
        return std::nullopt;
    }
    return opened;
}

std::size_t read_source_some(SourceHandle file, void* bytes, std::size_t size, bool& failed)
{
    DWORD got = 0;
    if (system_calls.ReadFile(reinterpret_cast<HANDLE>(file.system_handle), bytes, static_cast<DWORD>(size), &got,
                              nullptr) != 0) {
        return got;
    }
    // A pipe whose writer has closed it has ended; a read that Ctrl-C
    // cancelled is the interrupt that the join stops for.
    const DWORD error = GetLastError();
    failed = error != ERROR_BROKEN_PIPE && !(error == ERROR_OPERATION_ABORTED && interrupt_requested());
    return 0;
}

void close_source_file(SourceHandle file)
{
    system_calls.CloseHandle(reinterpret_cast<HANDLE>(file.system_handle));
}

// ---- The console and its events -------------------------------------------

bool stdout_is_terminal()
{
    return _isatty(1) != 0;
}

// ---- The report's writer (windows_console.h) -------------------------------

// The report's code page, in which its texts are compiled and its names shown.
static const UINT REPORT_CODE_PAGE = 932;
// The most bytes of text converted and written at a time; UTF-16 takes as
// many units for them, and twice as many with a CR before each LF, which
// keeps each console write far below the 64 KB that the consoles of XP and 7
// refuse.
static const std::size_t TEXT_PIECE = 2048;
static const std::size_t CONSOLE_PIECE = 2 * TEXT_PIECE;

static bool shows_characters(windows::ReportStream& stream)
{
    using Shows = windows::ReportStream::Shows;
    if (stream.shows == Shows::UNDECIDED) {
        DWORD mode = 0;
        stream.shows = system_calls.GetConsoleMode(stream.handle, &mode) != 0 &&
                               system_calls.IsValidCodePage(REPORT_CODE_PAGE) != 0
                           ? Shows::CHARACTERS
                           : Shows::BYTES;
    }
    return stream.shows == Shows::CHARACTERS;
}

// Writes up to TEXT_PIECE of the `size` bytes to a file or a pipe, each "\n"
// as CR LF. Returns how many of them went: all that it took, or, once a write
// fails or an interrupt is noted, those whose line ends went whole.
static std::size_t write_report_bytes(HANDLE handle, const char* text, std::size_t size)
{
    char lines[2 * TEXT_PIECE];
    std::size_t taken = 0;
    std::size_t filled = 0;
    if (size == 0) {
        return 0;
    }
    for (; taken < size && taken < TEXT_PIECE; ++taken) {
        if (text[taken] == '\n') {
            lines[filled++] = '\r';
        }
        lines[filled++] = text[taken];
    }
    std::size_t sent = 0;
    while (sent < filled) {
        DWORD done = 0;
        if (system_calls.WriteFile(handle, lines + sent, static_cast<DWORD>(filled - sent), &done, nullptr) == 0 ||
            done == 0) {
            break;
        }
        sent += done;
        if (sent < filled && interrupt_requested()) {
            break;
        }
    }
    std::size_t went = 0;
    for (std::size_t out = 0; went < taken && (out += text[went] == '\n' ? 2 : 1) <= sent;) {
        ++went;
    }
    return went;
}

// Writes `size` UTF-16 units to the console, in writes of at most
// CONSOLE_PIECE that part no surrogate pair. False when one fails.
static bool write_console_units(HANDLE console, const wchar_t* text, std::size_t size)
{
    while (size > 0) {
        DWORD piece = static_cast<DWORD>(std::min(size, CONSOLE_PIECE));
        if (piece < size && IS_HIGH_SURROGATE(text[piece - 1])) {
            --piece;
        }
        DWORD done = 0;
        if (system_calls.WriteConsoleW(console, text, piece, &done, nullptr) == 0 || done == 0) {
            return false;
        }
        text += done;
        size -= std::min<std::size_t>(done, size);
        if (size > 0 && interrupt_requested()) {
            return false;
        }
    }
    return true;
}

// Converts `size` bytes of whole characters and writes them to the console,
// a CR before each LF. False when that fails.
static bool write_console_text(HANDLE console, const char* text, std::size_t size)
{
    wchar_t converted[TEXT_PIECE];
    const int units = system_calls.MultiByteToWideChar(REPORT_CODE_PAGE, 0, text, static_cast<int>(size), converted,
                                                       static_cast<int>(TEXT_PIECE));
    if (units <= 0) {
        return false;
    }
    wchar_t lines[CONSOLE_PIECE];
    std::size_t filled = 0;
    for (int i = 0; i < units; ++i) {
        if (converted[i] == L'\n') {
            lines[filled++] = L'\r';
        }
        lines[filled++] = converted[i];
    }
    return write_console_units(console, lines, filled);
}

std::size_t windows::write_report_text(ReportStream& stream, const char* text, std::size_t size)
{
    if (!shows_characters(stream)) {
        return write_report_bytes(stream.handle, text, size);
    }
    const auto is_lead = [](char byte) {
        return system_calls.IsDBCSLeadByteEx(REPORT_CODE_PAGE, static_cast<BYTE>(byte)) != 0;
    };
    std::size_t next = 0;
    if (stream.held_lead != 0 && size > 0) {
        const char pair[] = {stream.held_lead, text[0]};
        stream.held_lead = 0;
        next = 1;
        if (!write_console_text(stream.handle, pair, sizeof pair)) {
            return 0;
        }
    }
    // Pieces of whole characters; a lead byte at the very end waits for its
    // trail byte.
    while (next < size) {
        std::size_t end = next;
        while (end < size && end - next < TEXT_PIECE) {
            const std::size_t length = is_lead(text[end]) ? 2 : 1;
            if (end + length > size) {
                stream.held_lead = text[end];
                break;
            }
            if (end + length - next > TEXT_PIECE) {
                break;
            }
            end += length;
        }
        if (end > next && !write_console_text(stream.handle, text + next, end - next)) {
            return 0;
        }
        if (stream.held_lead != 0) {
            break;
        }
        next = end;
    }
    return size;
}

bool windows::write_report_name(ReportStream& stream, const std::wstring& name)
{
    if (!shows_characters(stream)) {
        return false;
    }
    // A lead byte that a name follows has no trail byte: it shows alone.
    if (stream.held_lead != 0) {
        const char lead = stream.held_lead;
        stream.held_lead = 0;
        write_console_text(stream.handle, &lead, 1);
    }
    std::wstring shown;
    for (const wchar_t c : name) {
        if ((c >= 0x01 && c <= 0x1F) || (c >= 0x7F && c <= 0x9F)) {
            static const wchar_t digits[] = L"0123456789ABCDEF";
            shown += L"\\x";
            shown += digits[c >> 4];
            shown += digits[c & 0xF];
        } else {
            shown += c;
        }
    }
    write_console_units(stream.handle, shown.data(), shown.size());
    return true;
}

// The report's two streams, by the handles of the runtime's descriptors 1 and
// 2: written from the first message on, once every closed one is filled.
static windows::ReportStream& report_stream(int stream)
{
    static windows::ReportStream streams[2] = {{nullptr}, {nullptr}};
    windows::ReportStream& chosen = streams[stream == 2 ? 1 : 0];
    if (chosen.handle == nullptr) {
        chosen.handle = reinterpret_cast<HANDLE>(_get_osfhandle(stream));
    }
    return chosen;
}

std::size_t write_console_some(int stream, const char* text, std::size_t size)
{
    return windows::write_report_text(report_stream(stream), text, size);
}

bool write_console_name(int stream, const ArgumentPath& path)
{
    return windows::write_report_name(report_stream(stream), wide_argument(path));
}

bool report_would_wait()
{
    // Not told: after an interrupt, the rest of the report is written, and a
    // write of it that waits is cancelled (note_interrupt_and_cancel_waits).
    return false;
}

void keep_writes_from_ending_the_run()
{
    // Nothing to do: Windows has no signal for a closed pipe or a file-size
    // limit; such a write just fails.
}

// The console's events come on a thread that Windows starts for each. The
// join's thread may be waiting then in a read or a write that nothing else
// would end, such as a write to a pipe whose reader has stopped reading. The
// first event's thread cancels that wait (CancelSynchronousIo), and each that
// the join begins after it (the rest of the report), until the join has
// stopped: the join's thread may have been about to wait, where no cancel
// reaches it yet, so it cancels again every 10 ms. A cancelled call fails as a
// failed read or write does; one that its driver cannot cancel (a write to a
// local disk) completes; a call on a disk destination is not cancelled
// (cancel_lock). CancelSynchronousIo came with Vista, and is looked up so that
// the program still starts without it; without it, a wait goes on. Wine
// cancels a wait on a pipe of its own (a named pipe), not one on a Linux pipe
// or FIFO, which it waits for in poll().
static HANDLE join_thread = nullptr;   // with THREAD_TERMINATE, which the cancel needs
static HANDLE join_stopped = nullptr;  // set by end_as_interrupted
static std::atomic<bool> cancelling{false};
// The thread that cancels, where it returns once the join has stopped (Ctrl-C,
// Ctrl-Break): end_as_interrupted waits for its end.
static std::atomic<HANDLE> returning_canceller{nullptr};

// Notes the interrupt; the first caller then cancels the join's waits until
// the join has stopped. `returns`: the caller returns after this.
static void note_interrupt_and_cancel_waits(bool returns)
{
    if (cancel_synchronous_io == nullptr || cancelling.exchange(true)) {
        noted_interrupt.store(1);
        return;
    }
    HANDLE self = nullptr;
    if (returns &&
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, SYNCHRONIZE, FALSE, 0)) {
        returning_canceller.store(self);
    }
    noted_interrupt.store(1);
    do {
        EnterCriticalSection(&cancel_lock);
        cancel_synchronous_io(join_thread);
        LeaveCriticalSection(&cancel_lock);
    } while (WaitForSingleObject(join_stopped, 10) == WAIT_TIMEOUT);
}

static BOOL WINAPI note_console_interrupt(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        note_interrupt_and_cancel_waits(true);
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
        note_interrupt_and_cancel_waits(false);
        Sleep(INFINITE);
        return TRUE;
    }
}

void watch_for_interrupts()
{
    join_thread = OpenThread(THREAD_TERMINATE, FALSE, GetCurrentThreadId());
    join_stopped = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    InitializeCriticalSection(&cancel_lock);
    if (join_thread != nullptr && join_stopped != nullptr) {
        cancel_synchronous_io = system_calls.CancelSynchronousIo;
    }
    system_calls.SetConsoleCtrlHandler(note_console_interrupt, TRUE);
}

void end_as_interrupted()
{
    // The thread that cancels is let go, and waited for, so that no other
    // thread is left as the process ends: Wine sometimes crashes when one is
    // (tools/wine-run). Its handle was stored before the interrupt was noted,
    // which this ordered load reads. Bounded, should Windows hold the thread.
    if (join_stopped != nullptr) {
        SetEvent(join_stopped);
    }
    const HANDLE canceller = noted_interrupt.load() != 0 ? returning_canceller.load() : nullptr;
    if (canceller != nullptr) {
        WaitForSingleObject(canceller, 5000);
    }
    // The status of a console program that Ctrl-C ends.
    ExitProcess(STATUS_CONTROL_C_EXIT);
}
