// The calls that windows.cpp makes on files, as one table: the program is
// built with the system's own (windows_calls.cpp); a test build of it puts a
// table in their place that makes chosen calls fail.
#ifndef CAPJOIN_PLATFORM_WINDOWS_CALLS_H
#define CAPJOIN_PLATFORM_WINDOWS_CALLS_H

#include <windows.h>

struct SystemCalls {
    HANDLE(WINAPI* CreateFileW)
    (LPCWSTR name, DWORD access, DWORD sharing, LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
     HANDLE model);
    BOOL(WINAPI* ReadFile)(HANDLE file, LPVOID bytes, DWORD size, LPDWORD done, LPOVERLAPPED overlapped);
    BOOL(WINAPI* WriteFile)(HANDLE file, LPCVOID bytes, DWORD size, LPDWORD done, LPOVERLAPPED overlapped);
    BOOL(WINAPI* SetFilePointerEx)(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER position, DWORD method);
    BOOL(WINAPI* SetEndOfFile)(HANDLE file);
    BOOL(WINAPI* CloseHandle)(HANDLE handle);
    BOOL(WINAPI* GetFileInformationByHandle)(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information);
    BOOL(WINAPI* GetFileSizeEx)(HANDLE file, PLARGE_INTEGER size);
    DWORD(WINAPI* GetFileType)(HANDLE file);
    // Vista's, looked up when the program starts: where kernel32 lacks it, it
    // fails with ERROR_PROC_NOT_FOUND.
    BOOL(WINAPI* GetFileInformationByHandleEx)
    (HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information, DWORD size);
    // Vista's too: null where kernel32 lacks it.
    BOOL(WINAPI* CancelSynchronousIo)(HANDLE thread);
    BOOL(WINAPI* SetConsoleCtrlHandler)(PHANDLER_ROUTINE handler, BOOL add);
};

// A function of kernel32 that Windows XP may lack, looked up by name as the
// type `Call`; null where it is missing.
template <typename Call>
Call kernel32_function(const char* name)
{
    return reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

using InformationByHandleExCall = decltype(SystemCalls::GetFileInformationByHandleEx);
using CancelSynchronousIoCall = decltype(SystemCalls::CancelSynchronousIo);

extern const SystemCalls system_calls;

#endif
