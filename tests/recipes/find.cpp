// A stand-in for the FIND command of Windows and DOS, for the recipe tests
// alone: Wine's find.exe has no /C nor /V, and DOSBox has no FIND at all. It
// does what the shipped scripts and the guide's recipes ask of FIND, as
// Windows' and MS-DOS's FIND do it:
//   find [/C] [/V] "STRING" [FILE ...]
// Each line that holds STRING (bytes, as Shift-JIS is compared; with /V each
// line that does not) is printed; with /C only their number. Reading standard
// input it prints that alone; for each FILE it first prints an empty line and
// "---------- FILE", with ": N" after it under /C. It exits with 0 when it
// found a line, 1 when it found none, 2 when a FILE could not be read.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool count_only = false;
bool inverted = false;

// The lines of `in` that hold `sought`, printed or counted.
long find_in(std::FILE* in, const std::string& sought)
{
    long found = 0;
    std::string line;
    for (int c = 0; c != EOF;) {
        line.clear();
        while ((c = std::fgetc(in)) != EOF && c != '\n') {
            line += static_cast<char>(c);
        }
        if (c == EOF && line.empty()) {
            break;
        }
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if ((line.find(sought) != std::string::npos) != inverted) {
            ++found;
            if (!count_only) {
                std::printf("%s\n", line.c_str());
            }
        }
    }
    return found;
}

}  // namespace

int main(int argc, char* argv[])
{
    int at = 1;
    for (; at < argc && argv[at][0] == '/'; ++at) {
        if ((argv[at][1] == 'c' || argv[at][1] == 'C') && argv[at][2] == '\0') {
            count_only = true;
        } else if ((argv[at][1] == 'v' || argv[at][1] == 'V') && argv[at][2] == '\0') {
            inverted = true;
        } else {
            std::fprintf(stderr, "FIND: this stand-in takes /C and /V alone\n");
            return 2;
        }
    }
    if (at >= argc) {
        std::fprintf(stderr, "FIND: no string\n");
        return 2;
    }
    const std::string sought = argv[at++];
    long found = 0;
    int status = 0;
    if (at == argc) {
        found = find_in(stdin, sought);
        if (count_only) {
            std::printf("%ld\n", found);
        }
    }
    for (; at < argc; ++at) {
        std::FILE* in = std::fopen(argv[at], "rb");
        if (in == nullptr) {
            std::fprintf(stderr, "File not found - %s\n", argv[at]);
            status = 2;
            continue;
        }
        std::string name = argv[at];
        for (char& c : name) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        if (!count_only) {
            std::printf("\n---------- %s\n", name.c_str());
        }
        const long here = find_in(in, sought);
        if (count_only) {
            std::printf("\n---------- %s: %ld\n", name.c_str(), here);
        }
        std::fclose(in);
        found += here;
    }
    return status != 0 ? status : found > 0 ? 0 : 1;
}
