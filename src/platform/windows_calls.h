// The calls that windows.cpp makes on files and on the console, as one
// table: the program is built with the system's own (windows_calls.cpp); a
// test build of it puts a table in their place that makes chosen calls fail,
// and the report's tests one that stands in for a console.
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
    // The report on a console: written in UTF-16, converted from code page 932.
    BOOL(WINAPI* GetConsoleMode)(HANDLE console, LPDWORD mode);
    BOOL(WINAPI* WriteConsoleW)(HANDLE console, const VOID* text, DWORD size, LPDWORD done, LPVOID reserved);
    BOOL(WINAPI* IsValidCodePage)(UINT code_page);
    BOOL(WINAPI* IsDBCSLeadByteEx)(UINT code_page, BYTE byte);
    int(WINAPI* MultiByteToWideChar)(UINT code_page, DWORD flags, LPCCH bytes, int size, LPWSTR wide, int room);
    // Names: a path made full as the system resolves it, and a file deleted.
    DWORD(WINAPI* GetFullPathNameW)(LPCWSTR name, DWORD room, LPWSTR full, LPWSTR* last_part);
    BOOL(WINAPI* DeleteFileW)(LPCWSTR name);
    // Vista's, looked up when the program starts: where kernel32 lacks it, it
    // fails with ERROR_PROC_NOT_FOUND.
    BOOL(WINAPI* SetFileInformationByHandle)(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information,
                                             DWORD size);
    HANDLE(WINAPI* GetStdHandle)(DWORD which);
};

// A function of kernel32 that Windows XP may lack, looked up by name as the
// type `Call`; null where it is missing.
template <typename Call>
Call kernel32_function(const char* name)
{
    return reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

using InformationByHandleExCall = decltype(SystemCalls::GetFileInformationByHandleEx);
using SetInformationByHandleCall = decltype(SystemCalls::SetFileInformationByHandle);
using CancelSynchronousIoCall = decltype(SystemCalls::CancelSynchronousIo);

extern const SystemCalls system_calls;

#endif
