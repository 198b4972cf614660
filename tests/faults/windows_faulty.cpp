// Windows' calls, each failing or falling short where the plan says
// (fault_plan.h).
#include <algorithm>
#include <atomic>

#include "fault_plan.h"
#include "platform.h"
#include "windows_calls.h"

namespace {

// Looked up at run time, since a system may lack the function; the pointer is then null and is
// tested before use.
const InformationByHandleExCall information_by_handle_ex =
    kernel32_function<InformationByHandleExCall>("GetFileInformationByHandleEx");
const CancelSynchronousIoCall cancel_synchronous_io = kernel32_function<CancelSynchronousIoCall>("CancelSynchronousIo");
const SetInformationByHandleCall set_information_by_handle =
    kernel32_function<SetInformationByHandleCall>("SetFileInformationByHandle");

// The console's handler that the program set, for the plan's interrupts.
std::atomic<PHANDLER_ROUTINE> console_handler{nullptr};
// Set at each cancel of the join's calls, for the calls that the plan holds.
const HANDLE cancel_seen = CreateEventW(nullptr, FALSE, FALSE, nullptr);

// Holds a call that the plan holds until a cancel comes (true), or for at
// most its time (false), as a network redirector holds a pending write.
bool cancelled_while_held(const PlannedFault& fault)
{
    if (fault.held_ms == 0) {
        return false;
    }
    // Drops a cancel that came before this hold, since the event stays set until a wait takes it.
    // Without this, an old cancel would fail a call that nobody cancelled.
    ResetEvent(cancel_seen);
    // With "held 2000" the wait lasts at most two seconds; when it runs out, the caller goes on to
    // make the real call.
    if (WaitForSingleObject(cancel_seen, static_cast<DWORD>(fault.held_ms)) != WAIT_OBJECT_0) {
        return false;
    }
    SetLastError(ERROR_OPERATION_ABORTED);
    return true;
}

// True when the plan makes this call fail; GetLastError then gives its error.
bool fails(const PlannedFault& fault)
{
    // The last error is touched only for a planned failure, so that of a real call is kept.
    if (fault.fails) {
        SetLastError(static_cast<DWORD>(fault.error));
    }
    return fault.fails;
}

PlannedFault on_handle(CallKind kind, HANDLE handle)
{
    // The handle's value is the key, the same conversion as at the open that noted it.
    return planned_fault(kind, handle_path(reinterpret_cast<std::intptr_t>(handle)));
}

// The tests name files in ASCII.
std::string narrow(LPCWSTR name)
{
    std::string text;
    for (; *name != L'\0'; ++name) {
        // Any other character becomes "?", so such a file is still counted by entries for "*".
        text += *name < 0x80 ? static_cast<char>(*name) : '?';
    }
    return text;
}

HANDLE WINAPI faulty_create_file(LPCWSTR name, DWORD access, DWORD sharing, LPSECURITY_ATTRIBUTES security,
                                 DWORD disposition, DWORD flags, HANDLE model)
{
    const std::string path = narrow(name);
    // Comes before CreateFileW, so a planned failure neither creates nor cuts the file.
    if (fails(planned_fault(CallKind::OPEN, path))) {
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = CreateFileW(name, access, sharing, security, disposition, flags, model);
    if (handle != INVALID_HANDLE_VALUE) {
        // Noted only for a valid handle; later reads, writes and look-ups find their name through
        // this.
        note_handle(reinterpret_cast<std::intptr_t>(handle), path);
    }
    return handle;
}

BOOL WINAPI faulty_read_file(HANDLE file, LPVOID bytes, DWORD size, LPDWORD done, LPOVERLAPPED overlapped)
{
    const PlannedFault fault = on_handle(CallKind::READ, file);
    // The count is cleared so that the caller does not take an old value for bytes moved; done
    // must not be null here.
    if (fails(fault)) {
        *done = 0;
        return FALSE;
    }
    // The types differ, so the comparison is made in size_t. The result is never above size and so
    // fits a DWORD again: 1048576 asked with "short 1000" gives 1000.
    return ReadFile(file, bytes, static_cast<DWORD>(std::min<std::size_t>(size, fault.limit)), done, overlapped);
}

BOOL WINAPI faulty_write_file(HANDLE file, LPCVOID bytes, DWORD size, LPDWORD done, LPOVERLAPPED overlapped)
{
    const PlannedFault fault = on_handle(CallKind::WRITE, file);
    // A planned failure comes at once, without the hold. A hold that ends without a cancel falls
    // through to the real write, which still keeps to the limit.
    if (fails(fault) || cancelled_while_held(fault)) {
        *done = 0;
        return FALSE;
    }
    return WriteFile(file, bytes, static_cast<DWORD>(std::min<std::size_t>(size, fault.limit)), done, overlapped);
}

BOOL WINAPI faulty_set_file_pointer(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER position, DWORD method)
{
    // A planned failure leaves the file pointer where it was.
    return fails(on_handle(CallKind::SEEK, file)) ? FALSE : SetFilePointerEx(file, distance, position, method);
}

BOOL WINAPI faulty_set_end_of_file(HANDLE file)
{
    const PlannedFault fault = on_handle(CallKind::CUT, file);
    // Held like a write, so a cancel that arrives during the cut leaves the file at its old
    // length.
    return fails(fault) || cancelled_while_held(fault) ? FALSE : SetEndOfFile(file);
}

BOOL WINAPI faulty_close_handle(HANDLE handle)
{
    // A failed close still closes, as the system's does.
    const bool failing = fails(on_handle(CallKind::CLOSE, handle));
    // Read before CloseHandle, which may set an error of its own, and put back only for a planned
    // failure; a real failure keeps the system's error.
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
    const PlannedFault fault = on_handle(CallKind::STAT, file);
    // The real look-up fills the structure first, and the plan then replaces single fields of it.
    if (fails(fault) || GetFileInformationByHandle(file, information) == 0) {
        return FALSE;
    }
    if (fault.gives_index) {
        // Both halves are set, so the index is exactly the planned number, 0 included, whatever
        // the system gave.
        information->nFileIndexHigh = 0;
        information->nFileIndexLow = static_cast<DWORD>(fault.index);
    }
    if (fault.gives_size) {
        information->nFileSizeHigh = 0;
        information->nFileSizeLow = static_cast<DWORD>(fault.size);
    }
    return TRUE;
}

BOOL WINAPI faulty_get_file_information_ex(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information,
                                           DWORD size)
{
    // Counted before the function is known to exist, so the turns of an entry do not depend on the
    // Windows version.
    const PlannedFault fault = on_handle(CallKind::STAT, file);
    if (fails(fault)) {
        return FALSE;
    }
    if (information_by_handle_ex == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return FALSE;
    }
    if (information_by_handle_ex(file, kind, information, size) == 0) {
        return FALSE;
    }
    // Other kinds fill structures of another layout, which must not be written to as a
    // FILE_ID_INFO.
    if (fault.gives_index && kind == FileIdInfo) {
        FILE_ID_INFO& id = *static_cast<FILE_ID_INFO*>(information);
        // All the bytes are cleared first, so nothing of the real identifier remains beside the
        // planned one.
        std::fill(std::begin(id.FileId.Identifier), std::end(id.FileId.Identifier), 0);
        id.FileId.Identifier[0] = static_cast<BYTE>(fault.index);
    }
    return TRUE;
}

BOOL WINAPI faulty_get_file_size(HANDLE file, PLARGE_INTEGER size)
{
    const PlannedFault fault = on_handle(CallKind::STAT, file);
    if (fails(fault) || GetFileSizeEx(file, size) == 0) {
        return FALSE;
    }
    // Replaced only after the real call succeeded, with a flag because 0 is a size that a plan may
    // give.
    if (fault.gives_size) {
        size->QuadPart = static_cast<LONGLONG>(fault.size);
    }
    return TRUE;
}

DWORD WINAPI faulty_get_file_type(HANDLE file)
{
    // FILE_TYPE_UNKNOWN is also what the system returns on failure; the last error tells the two
    // meanings apart.
    return fails(on_handle(CallKind::STAT, file)) ? FILE_TYPE_UNKNOWN : GetFileType(file);
}

DWORD WINAPI faulty_get_full_path_name(LPCWSTR name, DWORD room, LPWSTR full, LPWSTR* last_part)
{
    // GetFullPathNameW returns 0 on failure. The match is on the last part of the name as given,
    // before it is made full.
    return fails(planned_fault(CallKind::NAME, narrow(name))) ? 0 : GetFullPathNameW(name, room, full, last_part);
}

BOOL WINAPI faulty_delete_file(LPCWSTR name)
{
    return fails(planned_fault(CallKind::REMOVE, narrow(name))) ? FALSE : DeleteFileW(name);
}

BOOL WINAPI faulty_set_file_information(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information, DWORD size)
{
    // Counted as REMOVE whatever kind is set, so an entry for "remove" meets deletion by handle as
    // well as by name.
    if (fails(on_handle(CallKind::REMOVE, file))) {
        return FALSE;
    }
    if (set_information_by_handle == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return FALSE;
    }
    return set_information_by_handle(file, kind, information, size);
}

BOOL WINAPI faulty_cancel_synchronous_io(HANDLE thread)
{
    // Wakes a call held in cancelled_while_held, which is not inside a system write that the real
    // cancel could end.
    SetEvent(cancel_seen);
    // Called without a test for null: the table below holds this function only where the system
    // has CancelSynchronousIo.
    return cancel_synchronous_io(thread);
}

BOOL WINAPI faulty_set_console_ctrl_handler(PHANDLER_ROUTINE handler, BOOL add)
{
    if (add) {
        // Kept only when a handler is added; taking one away leaves the stored pointer as it was.
        console_handler.store(handler);
    }
    return SetConsoleCtrlHandler(handler, add);
}

DWORD WINAPI send_ctrl_c(LPVOID)
{
    // The handler must be set by now, which raise_planned_interrupt checks before it starts this
    // thread.
    return console_handler.load()(CTRL_C_EVENT) ? 0 : 1;
}

}  // namespace

void raise_planned_interrupt()
{
    // Windows runs the handler on a thread that it starts for the event.
    if (console_handler.load() == nullptr) {
        // With no handler nothing would note the interrupt, and the wait below would not end; the
        // same holds where no thread can be started.
        return;
    }
    HANDLE thread = CreateThread(nullptr, 0, send_ctrl_c, nullptr, 0, nullptr);
    if (thread == nullptr) {
        return;
    }
    // Closing the handle does not stop the thread, which runs on by itself.
    CloseHandle(thread);
    // Waits for the interrupt to be noted, not for the thread to end, so the planned call starts
    // after the note even if the handler has not returned.
    while (!interrupt_requested()) {
        Sleep(1);
    }
}

// The report's calls on the console are the system's own: the writer's tests
// (tests/windows_console_test.cpp) give it a console of their own.
const SystemCalls system_calls = {
    faulty_create_file,
    faulty_read_file,
    faulty_write_file,
    faulty_set_file_pointer,
    faulty_set_end_of_file,
    faulty_close_handle,
    faulty_get_file_information,
    faulty_get_file_size,
    faulty_get_file_type,
    faulty_get_file_information_ex,
    cancel_synchronous_io == nullptr ? nullptr : faulty_cancel_synchronous_io,
    faulty_set_console_ctrl_handler,
    ::GetConsoleMode,
    ::WriteConsoleW,
    ::IsValidCodePage,
    ::IsDBCSLeadByteEx,
    ::MultiByteToWideChar,
    faulty_get_full_path_name,
    faulty_delete_file,
    faulty_set_file_information,
    ::GetStdHandle,
};
