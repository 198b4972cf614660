// The yardstick for capjoin on DOS: a plain buffered copy of the same bytes,
// built with the same compiler. It copies its sources one after another into
// the destination through stdio's buffered streams.
//   BCOPY.EXE DEST SOURCE...
#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc < 2) {
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        return 1;
    }
    static char block[1 << 16];
    int status = 0;
    for (int i = 2; i < argc; ++i) {
        std::FILE* in = std::fopen(argv[i], "rb");
        if (in == nullptr) {
            status = 1;
            continue;
        }
        for (std::size_t got; (got = std::fread(block, 1, sizeof block, in)) > 0;) {
            if (std::fwrite(block, 1, got, out) != got) {
                status = 1;
            }
        }
        std::fclose(in);
    }
    return std::fclose(out) == 0 ? status : 1;
}
