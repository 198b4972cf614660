// The system's own calls, for the program that ships.
#include "windows_calls.h"

namespace {

const InformationByHandleExCall information_by_handle_ex =
    kernel32_function<InformationByHandleExCall>("GetFileInformationByHandleEx");
const SetInformationByHandleCall set_information_by_handle =
    kernel32_function<SetInformationByHandleCall>("SetFileInformationByHandle");

// A call of Vista's on what a handle's file is, by the function looked up when
// the program starts: where kernel32 lacks it, it fails with
// ERROR_PROC_NOT_FOUND.
template <const InformationByHandleExCall& looked_up>
BOOL WINAPI where_kernel32_has_it(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information, DWORD size)
{
    if (looked_up == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return FALSE;
    }
    return looked_up(file, kind, information, size);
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
    where_kernel32_has_it<information_by_handle_ex>,
    kernel32_function<CancelSynchronousIoCall>("CancelSynchronousIo"),
    ::SetConsoleCtrlHandler,
    ::GetConsoleMode,
    ::WriteConsoleW,
    ::IsValidCodePage,
    ::IsDBCSLeadByteEx,
    ::MultiByteToWideChar,
    ::GetFullPathNameW,
    ::DeleteFileW,
    where_kernel32_has_it<set_information_by_handle>,
    ::GetStdHandle,
};
