// A named pipe's server, for the Windows end-to-end cases (run under Wine):
//   pipe_holder NAME FILE
// makes \\.\pipe\NAME with buffers of 4 KiB and prints "listening" once a
// client may open it. It reads nothing while its standard input is open, and
// prints "waiting" once a write waits on it: the pipe then holds more than its
// buffer, which no write that has completed can leave. Once its standard input
// ends, it reads the pipe until its client has gone and writes what it got to
// FILE.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>

namespace {

const DWORD BUFFER_SIZE = 4096;

std::atomic<bool> input_ended{false};

DWORD WINAPI wait_for_the_end_of_input(LPVOID)
{
    char byte;
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &got, nullptr) && got == 1) {
    }
    input_ended.store(true);
    return 0;
}

void say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 3) {
        return 2;
    }
    const std::string name = std::string("\\\\.\\pipe\\") + argv[1];
    HANDLE pipe = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, BUFFER_SIZE,
                                   BUFFER_SIZE, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) {
        return 1;
    }
    HANDLE input_watch = CreateThread(nullptr, 0, wait_for_the_end_of_input, nullptr, 0, nullptr);
    if (input_watch == nullptr) {
        return 1;
    }
    say("listening");
    if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) {
        return 1;
    }
    for (bool told = false; !input_ended.load(); Sleep(1)) {
        DWORD held = 0;
        if (!told && PeekNamedPipe(pipe, nullptr, 0, nullptr, &held, nullptr) && held > BUFFER_SIZE) {
            say("waiting");
            told = true;
        }
    }
    // No thread but this one is left as the process ends (see tools/wine-run).
    WaitForSingleObject(input_watch, INFINITE);
    std::string received;
    char chunk[65536];
    DWORD got = 0;
    while (ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) || GetLastError() == ERROR_MORE_DATA) {
        received.append(chunk, got);
    }
    std::FILE* file = std::fopen(argv[2], "wb");
    if (file == nullptr || std::fwrite(received.data(), 1, received.size(), file) != received.size() ||
        std::fclose(file) != 0) {
        return 1;
    }
    return 0;
}
