// A program that has a file open, for the Windows end-to-end cases (run under
// Wine):
//   file_holder FILE SHARING [ACCESS]
// opens FILE for what ACCESS says (letters of "rwd": reading, the default,
// writing, deleting), sharing with others what SHARING says ("none", or
// letters of "rwd"), prints "holding" and keeps it open until its standard
// input ends. Where the open is refused for the sharing of another program's
// open of FILE, it prints "in use" and exits with 1.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

// The flags that letters of "rwd" stand for, in `read`, `write` and `remove`.
DWORD flags(const char* letters, DWORD read, DWORD write, DWORD remove)
{
    DWORD flags = 0;
    for (const char* letter = letters; *letter != '\0'; ++letter) {
        flags |= *letter == 'r' ? read : *letter == 'w' ? write : remove;
    }
    return flags;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 3 && argc != 4) {
        return 2;
    }
    const DWORD sharing =
        std::strcmp(argv[2], "none") == 0 ? 0 : flags(argv[2], FILE_SHARE_READ, FILE_SHARE_WRITE, FILE_SHARE_DELETE);
    const DWORD access = flags(argc == 4 ? argv[3] : "r", GENERIC_READ, GENERIC_WRITE, DELETE);
    HANDLE file = CreateFileA(argv[1], access, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_SHARING_VIOLATION) {
            std::printf("in use\n");
        }
        return 1;
    }
    std::printf("holding\n");
    std::fflush(stdout);
    char byte;
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &got, nullptr) && got == 1) {
    }
    CloseHandle(file);
    return 0;
}
