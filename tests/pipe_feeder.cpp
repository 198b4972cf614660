// A named pipe's server that feeds its client, for the Windows end-to-end
// cases (run under Wine):
//   pipe_feeder NAME FILE
// makes \\.\pipe\NAME, prints "listening" once a client may open it and
// "connected" once one has. Once its standard input ends, it writes FILE to
// the pipe and closes it: the client reads it to its end.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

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
    HANDLE pipe = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0,
                                   nullptr);
    if (pipe == INVALID_HANDLE_VALUE) {
        return 1;
    }
    say("listening");
    if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) {
        return 1;
    }
    say("connected");
    char byte;
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &got, nullptr) && got == 1) {
    }
    std::FILE* file = std::fopen(argv[2], "rb");
    if (file == nullptr) {
        return 1;
    }
    char chunk[65536];
    for (std::size_t size; (size = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
        DWORD written = 0;
        if (!WriteFile(pipe, chunk, static_cast<DWORD>(size), &written, nullptr) || written != size) {
            return 1;
        }
    }
    std::fclose(file);
    // Closed, not disconnected, which would drop what the client has not read.
    CloseHandle(pipe);
    return 0;
}
