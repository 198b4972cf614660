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
};

extern const SystemCalls system_calls;

#endif
