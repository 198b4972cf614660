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
};
