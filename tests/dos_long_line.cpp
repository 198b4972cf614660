// Starts a program with a command line longer than DOS's command tail, as the
// COMMAND.COM of the DOS box of Windows 95, 98 and Me starts one: the tail
// holds the line's first 126 characters under the length 127, and the
// variable CMDLINE the whole line, the program's name first. Run as
//   LONGLINE LINE PROGRAM
// where the file LINE holds the arguments as a command line gives them
// (DOSBox's own shell cuts a line at 126 characters). Exits with PROGRAM's
// status (125 when it cannot start it).
#include <process.h>

#include <cstdio>
#include <string>

extern char** environ;

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: LONGLINE LINE PROGRAM\n");
        return 125;
    }
    std::FILE* line = std::fopen(argv[1], "rb");
    if (line == nullptr) {
        std::fprintf(stderr, "LONGLINE: cannot read %s\n", argv[1]);
        return 125;
    }
    std::string tail = " ";
    for (int c; (c = std::fgetc(line)) != EOF && c != '\r' && c != '\n';) {
        tail += static_cast<char>(c);
    }
    std::fclose(line);
    // _dos_exec puts a tail of more than 126 characters so, with the variable
    // given, in place of any CMDLINE that the environment holds.
    const std::string whole = std::string("CMDLINE=") + argv[2] + tail;
    const int status = _dos_exec(argv[2], tail.c_str(), environ, whole.c_str());
    return status < 0 ? 125 : status;
}
