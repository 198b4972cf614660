// The system's own calls, for the program that ships.
#include "windows_calls.h"

namespace {

const InformationByHandleExCall information_by_handle_ex =
    kernel32_function<InformationByHandleExCall>("GetFileInformationByHandleEx");

BOOL WINAPI get_file_information_by_handle_ex(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information,
                                              DWORD size)
{
    if (information_by_handle_ex == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return FALSE;
    }
    return information_by_handle_ex(file, kind, information, size);
}

const SetInformationByHandleCall set_information_by_handle =
    kernel32_function<SetInformationByHandleCall>("SetFileInformationByHandle");

BOOL WINAPI set_file_information_by_handle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information,
                                           DWORD size)
{
    if (set_information_by_handle == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return FALSE;
    }
    return set_information_by_handle(file, kind, information, size);
}

}  // namespace

const SystemCalls system_calls = {
    ::CreateFileW,
    ::ReadFile,
    ::WriteFile,
    ::SetFilePointerEx,
    ::SetEndOfFile,
    ::CloseHandle,
    ::GetFileInformationByHandle,
    ::GetFileSizeEx,
    ::GetFileType,
    get_file_information_by_handle_ex,
    kernel32_function<CancelSynchronousIoCall>("CancelSynchronousIo"),
    ::SetConsoleCtrlHandler,
    ::GetConsoleMode,
    ::WriteConsoleW,
    ::IsValidCodePage,
    ::IsDBCSLeadByteEx,
    ::MultiByteToWideChar,
    ::GetFullPathNameW,
    ::DeleteFileW,
    set_file_information_by_handle,
    ::GetStdHandle,
};
