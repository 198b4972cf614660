// Windows' calls, each failing or falling short where the plan says
// (fault_plan.h).
#include <algorithm>

#include "fault_plan.h"
#include "windows_calls.h"

namespace {

// True when the plan makes this call fail; GetLastError then gives its error.
bool fails(const PlannedFault& fault)
{
    if (fault.fails) {
        SetLastError(static_cast<DWORD>(fault.error));
    }
    return fault.fails;
}

PlannedFault on_handle(CallKind kind, HANDLE handle)
{
    return planned_fault(kind, handle_path(reinterpret_cast<std::intptr_t>(handle)));
}

// The tests name files in ASCII.
std::string narrow(LPCWSTR name)
{
    std::string text;
    for (; *name != L'\0'; ++name) {
        text += *name < 0x80 ? static_cast<char>(*name) : '?';
    }
    return text;
}

HANDLE WINAPI faulty_create_file(LPCWSTR name, DWORD access, DWORD sharing, LPSECURITY_ATTRIBUTES security,
                                 DWORD disposition, DWORD flags, HANDLE model)
{
    const std::string path = narrow(name);
    if (fails(planned_fault(CallKind::OPEN, path))) {
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = CreateFileW(name, access, sharing, security, disposition, flags, model);
    if (handle != INVALID_HANDLE_VALUE) {
        note_handle(reinterpret_cast<std::intptr_t>(handle), path);
    }
    return handle;
}

BOOL WINAPI faulty_read_file(HANDLE file, LPVOID bytes, DWORD size, LPDWORD done, LPOVERLAPPED overlapped)
{
    const PlannedFault fault = on_handle(CallKind::READ, file);
    if (fails(fault)) {
        *done = 0;
        return FALSE;
    }
    return ReadFile(file, bytes, static_cast<DWORD>(std::min<std::size_t>(size, fault.limit)), done, overlapped);
}

BOOL WINAPI faulty_write_file(HANDLE file, LPCVOID bytes, DWORD size, LPDWORD done, LPOVERLAPPED overlapped)
{
    const PlannedFault fault = on_handle(CallKind::WRITE, file);
    if (fails(fault)) {
        *done = 0;
        return FALSE;
    }
    return WriteFile(file, bytes, static_cast<DWORD>(std::min<std::size_t>(size, fault.limit)), done, overlapped);
}

BOOL WINAPI faulty_set_file_pointer(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER position, DWORD method)
{
    return fails(on_handle(CallKind::SEEK, file)) ? FALSE : SetFilePointerEx(file, distance, position, method);
}

BOOL WINAPI faulty_set_end_of_file(HANDLE file)
{
    return fails(on_handle(CallKind::CUT, file)) ? FALSE : SetEndOfFile(file);
}

BOOL WINAPI faulty_close_handle(HANDLE handle)
{
    // A failed close still closes, as the system's does.
    const bool failing = fails(on_handle(CallKind::CLOSE, handle));
    const DWORD error = GetLastError();
    const BOOL closed = CloseHandle(handle);
    if (failing) {
        SetLastError(error);
        return FALSE;
    }
    return closed;
}

BOOL WINAPI faulty_get_file_information(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information)
{
    return fails(on_handle(CallKind::STAT, file)) ? FALSE : GetFileInformationByHandle(file, information);
}

BOOL WINAPI faulty_get_file_size(HANDLE file, PLARGE_INTEGER size)
{
    return fails(on_handle(CallKind::STAT, file)) ? FALSE : GetFileSizeEx(file, size);
}

DWORD WINAPI faulty_get_file_type(HANDLE file)
{
    return fails(on_handle(CallKind::STAT, file)) ? FILE_TYPE_UNKNOWN : GetFileType(file);
}

}  // namespace

// The report's calls on the console are the system's own: the writer's tests
// (tests/windows_console_test.cpp) give it a console of their own.
const SystemCalls system_calls = {
    faulty_create_file,      faulty_read_file,     faulty_write_file,
    faulty_set_file_pointer, faulty_set_end_of_file, faulty_close_handle,
    faulty_get_file_information, faulty_get_file_size, faulty_get_file_type,
    ::GetConsoleMode, ::WriteConsoleW, ::IsValidCodePage, ::IsDBCSLeadByteEx, ::MultiByteToWideChar,
};
