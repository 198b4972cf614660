// A stand-in for the FINDSTR command of Windows, for the recipe tests alone:
// Wine's findstr.exe finds nothing. It does what the shipped batch files ask
// of FINDSTR, as Windows' FINDSTR does it:
//   findstr [/B] [/N] [/V] [/L] /C:STRING [/C:STRING ...] [FILE]
// Each line that holds one of the STRINGs (under /B: that begins with it;
// bytes, as Shift-JIS is compared; with /V each line that holds none) is
// printed, after its number and a colon under /N. It reads FILE, or standard input. It exits with 0 when it printed
// a line, 1 when it printed none, 2 when FILE could not be read.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char* argv[])
{
    bool at_start = false;
    bool numbered = false;
    bool inverted = false;
    std::vector<std::string> sought;
    int at = 1;
    for (; at < argc && argv[at][0] == '/'; ++at) {
        const char* option = argv[at] + 1;
        if ((option[0] == 'c' || option[0] == 'C') && option[1] == ':') {
            sought.emplace_back(option + 2);
        } else if (std::strlen(option) == 1 && (option[0] == 'b' || option[0] == 'B')) {
            at_start = true;
        } else if (std::strlen(option) == 1 && (option[0] == 'n' || option[0] == 'N')) {
            numbered = true;
        } else if (std::strlen(option) == 1 && (option[0] == 'v' || option[0] == 'V')) {
            inverted = true;
        } else if (std::strlen(option) != 1 || (option[0] != 'l' && option[0] != 'L')) {
            std::fprintf(stderr, "FINDSTR: this stand-in takes /B, /N, /V, /L and /C:STRING alone\n");
            return 2;
        }
    }
    if (sought.empty() || at + 1 < argc) {
        std::fprintf(stderr, "FINDSTR: /C:STRING and at most one FILE\n");
        return 2;
    }
    std::FILE* in = at < argc ? std::fopen(argv[at], "rb") : stdin;
    if (in == nullptr) {
        std::fprintf(stderr, "FINDSTR: Cannot open %s\n", argv[at]);
        return 2;
    }
    long number = 0;
    bool printed = false;
    std::string line;
    for (int c = 0; c != EOF;) {
        line.clear();
        while ((c = std::fgetc(in)) != EOF && c != '\n') {
            line += static_cast<char>(c);
        }
        if (c == EOF && line.empty()) {
            break;
        }
        ++number;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        bool holds = false;
        for (const std::string& text : sought) {
            const std::size_t found = line.find(text);
            holds = holds || (at_start ? found == 0 : found != std::string::npos);
        }
        if (holds != inverted) {
            if (numbered) {
                std::printf("%ld:", number);
            }
            std::printf("%s\n", line.c_str());
            printed = true;
        }
    }
    return printed ? 0 : 1;
}
