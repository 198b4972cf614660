// A program that has a file open, for the Windows end-to-end cases (run under
// Wine):
//   file_holder FILE SHARING
// opens FILE for reading, sharing with others what SHARING says ("none", or
// letters of "rwd": reading, writing, deleting), prints "holding" and keeps
// it open until its standard input ends.
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[])
{
    if (argc != 3) {
        return 2;
    }
    DWORD sharing = 0;
    if (std::strcmp(argv[2], "none") != 0) {
        for (const char* letter = argv[2]; *letter != '\0'; ++letter) {
            sharing |= *letter == 'r' ? FILE_SHARE_READ : *letter == 'w' ? FILE_SHARE_WRITE : FILE_SHARE_DELETE;
        }
    }
    HANDLE file = CreateFileA(argv[1], GENERIC_READ, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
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
