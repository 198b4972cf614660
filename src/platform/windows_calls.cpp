// The system's own calls, for the program that ships.
#include "windows_calls.h"

const SystemCalls system_calls = {
    ::CreateFileW,    ::ReadFile,     ::WriteFile,
    ::SetFilePointerEx, ::SetEndOfFile, ::CloseHandle,
    ::GetFileInformationByHandle, ::GetFileSizeEx, ::GetFileType,
    ::GetConsoleMode, ::WriteConsoleW, ::IsValidCodePage, ::IsDBCSLeadByteEx, ::MultiByteToWideChar,
};
