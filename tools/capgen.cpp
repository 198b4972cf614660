// capgen: writes a capture file for samples, tests and benchmarks.
//
//   capgen [option ...] FILE
//     --records N          data records (default 10)
//     --length MIN[-MAX]   body bytes of each data record (default 74-1528)
//     --record-type T      type of the data records (default 4)
//     --seed S             seed of the lengths and body bytes (default 1)
//     --version MAJOR.MINOR  version record numbers (default 4.0)
//     --no-version         no version record
//     --kind K --network N --format F --time-unit U   version record fields
//                          (defaults 1, 0, 1, 1)
//     --stamp YYYY-MM-DDTHH:MM:SS   date and time of the version record
//                          (default 2026-01-15T09:30:00)
//     --no-end             no end record
//     --signature TEXT     the text before the 0x1A (default the right one)
//     --files N            N captures instead of one, named FILE followed by
//                          their number from 0, zero-padded to one width
//                          (--files 1000 s/ writes s/000 to s/999); the
//                          capture numbered i takes the seed S + i
//
// The same options give the same bytes on every machine.
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Options {
    std::uint64_t records = 10;
    long min_length = 74;
    long max_length = 1528;
    int record_type = 4;
    std::uint64_t seed = 1;
    bool version = true;
    int major = 4, minor = 0, kind = 1, network = 0, format = 1, time_unit = 1;
    int year = 2026, month = 1, day = 15, hour = 9, minute = 30, second = 0;
    bool end = true;
    std::string signature = "TRSNIFF data    ";
    std::uint64_t files = 0;  // 0: one capture, named FILE
    const char* path = nullptr;
};

[[noreturn]] void usage(const char* why)
{
    std::fprintf(stderr, "capgen: %s\nusage: capgen [--records N] [--length MIN[-MAX]] [--record-type T] "
                         "[--seed S] [--version MAJOR.MINOR | --no-version] [--kind K] [--network N] "
                         "[--format F] [--time-unit U] [--stamp YYYY-MM-DDTHH:MM:SS] [--no-end] "
                         "[--signature TEXT] [--files N] FILE\n",
                 why);
    std::exit(2);
}

// Reads a decimal number at `at` within [min, max] and moves `at` past it;
// anything that cannot be taken whole ends the program with status 2.
[[noreturn]] void not_in_range(const char* what, long long min, long long max)
{
    std::fprintf(stderr, "capgen: %s must be a whole number from %lld to %lld\n", what, min, max);
    std::exit(2);
}

long long take_number(const char*& at, long long min, long long max, const char* what)
{
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(at, &end, 10);
    if (end == at || errno == ERANGE || value < min || value > max) {
        not_in_range(what, min, max);
    }
    at = end;
    return value;
}

// Takes `separator` at `at`, or ends the program with `form` as the message.
void take_separator(const char*& at, char separator, const char* form)
{
    if (*at != separator) {
        usage(form);
    }
    ++at;
}

// A whole value: a number and nothing after it.
long long whole_number(const char* text, long long min, long long max, const char* what)
{
    const long long value = take_number(text, min, max, what);
    if (*text != '\0') {
        not_in_range(what, min, max);
    }
    return value;
}

// Signed or unsigned 16-bit and 8-bit fields: either spelling of a value fits.
const long long INT16_LOW = -32768, UINT16_HIGH = 65535, INT8_LOW = -128, UINT8_HIGH = 255;
const long long MAX_LENGTH = 32767;

Options parse(int argc, char* argv[])
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                usage("missing value");
            }
            return argv[++i];
        };
        if (arg == "--records") {
            options.records = static_cast<std::uint64_t>(whole_number(value(), 0, LLONG_MAX, "--records"));
        } else if (arg == "--length") {
            const char* at = value();
            options.min_length = static_cast<long>(take_number(at, 0, MAX_LENGTH, "--length"));
            options.max_length = options.min_length;
            if (*at == '-') {
                ++at;
                options.max_length = static_cast<long>(take_number(at, options.min_length, MAX_LENGTH, "--length MAX"));
            }
            take_separator(at, '\0', "length is MIN[-MAX]");
        } else if (arg == "--record-type") {
            options.record_type = static_cast<int>(whole_number(value(), INT16_LOW, UINT16_HIGH, "--record-type"));
        } else if (arg == "--seed") {
            options.seed = static_cast<std::uint64_t>(whole_number(value(), 0, LLONG_MAX, "--seed"));
        } else if (arg == "--version") {
            const char* at = value();
            options.major = static_cast<int>(take_number(at, INT16_LOW, UINT16_HIGH, "MAJOR"));
            take_separator(at, '.', "version is MAJOR.MINOR");
            options.minor = static_cast<int>(take_number(at, INT16_LOW, UINT16_HIGH, "MINOR"));
            take_separator(at, '\0', "version is MAJOR.MINOR");
        } else if (arg == "--no-version") {
            options.version = false;
        } else if (arg == "--kind") {
            options.kind = static_cast<int>(whole_number(value(), INT8_LOW, UINT8_HIGH, "--kind"));
        } else if (arg == "--network") {
            options.network = static_cast<int>(whole_number(value(), INT8_LOW, UINT8_HIGH, "--network"));
        } else if (arg == "--format") {
            options.format = static_cast<int>(whole_number(value(), INT8_LOW, UINT8_HIGH, "--format"));
        } else if (arg == "--time-unit") {
            options.time_unit = static_cast<int>(whole_number(value(), INT8_LOW, UINT8_HIGH, "--time-unit"));
        } else if (arg == "--stamp") {
            // The ranges of the MS-DOS packing, which checks no calendar.
            const char* at = value();
            const char* form = "stamp is YYYY-MM-DDTHH:MM:SS";
            const struct {
                int* value;
                long long min, max;
                const char* what;
                char after;
            } fields[] = {
                {&options.year, 1980, 2107, "the year", '-'}, {&options.month, 0, 15, "the month", '-'},
                {&options.day, 0, 31, "the day", 'T'},        {&options.hour, 0, 31, "the hour", ':'},
                {&options.minute, 0, 63, "the minute", ':'},  {&options.second, 0, 62, "the second", '\0'},
            };
            for (const auto& field : fields) {
                *field.value = static_cast<int>(take_number(at, field.min, field.max, field.what));
                take_separator(at, field.after, form);
            }
            if (options.second % 2 != 0) {
                usage("the second is stored in steps of two: give an even one");
            }
        } else if (arg == "--no-end") {
            options.end = false;
        } else if (arg == "--signature") {
            options.signature = value();
        } else if (arg == "--files") {
            options.files = static_cast<std::uint64_t>(whole_number(value(), 1, LLONG_MAX, "--files"));
        } else if (arg.size() > 1 && arg[0] == '-') {
            usage("unknown option");
        } else if (options.path == nullptr) {
            options.path = argv[i];
        } else {
            usage("one FILE only");
        }
    }
    if (options.path == nullptr) {
        usage("no FILE");
    }
    return options;
}

// xorshift64*: small, fast and the same everywhere.
struct Random {
    std::uint64_t state;
    std::uint64_t next()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1DULL;
    }
};

struct Output {
    std::FILE* file;
    std::vector<unsigned char> buffer;

    void put(const void* bytes, std::size_t size)
    {
        const auto* p = static_cast<const unsigned char*>(bytes);
        buffer.insert(buffer.end(), p, p + size);
        if (buffer.size() >= (1u << 20)) {
            flush();
        }
    }
    void put16(int value)
    {
        const unsigned char bytes[2] = {static_cast<unsigned char>(value & 0xFF),
                                        static_cast<unsigned char>((value >> 8) & 0xFF)};
        put(bytes, 2);
    }
    void header(int type, int length)
    {
        put16(type);
        put16(length);
        put16(0);
    }
    void flush()
    {
        if (!buffer.empty() && std::fwrite(buffer.data(), 1, buffer.size(), file) != buffer.size()) {
            std::perror("capgen: write");
            std::exit(1);
        }
        buffer.clear();
    }
};

void write_version(Output& out, const Options& o)
{
    out.header(1, 18);
    out.put16(o.major);
    out.put16(o.minor);
    out.put16((o.hour << 11) | (o.minute << 5) | (o.second / 2));
    out.put16(((o.year - 1980) << 9) | (o.month << 5) | o.day);
    const unsigned char fields[10] = {static_cast<unsigned char>(o.kind), static_cast<unsigned char>(o.network),
                                      static_cast<unsigned char>(o.format),
                                      static_cast<unsigned char>(o.time_unit), 0, 0, 0, 0, 0, 0};
    out.put(fields, sizeof fields);
}

// Writes one capture to `path`; false, with the reason on standard error, when
// it cannot.
bool write_capture(const Options& o, const char* path, std::uint64_t seed)
{
    Output out{std::fopen(path, "wb"), {}};
    if (out.file == nullptr) {
        std::perror(path);
        return false;
    }
    out.put(o.signature.data(), o.signature.size());
    out.put("\x1A", 1);
    if (o.version) {
        write_version(out, o);
    }
    Random random{seed * 0x9E3779B97F4A7C15ULL + 1};
    unsigned char body[32768 + 8];
    const std::uint64_t span = static_cast<std::uint64_t>(o.max_length - o.min_length) + 1;
    for (std::uint64_t n = 0; n < o.records; ++n) {
        const long length = o.min_length + static_cast<long>(random.next() % span);
        for (long i = 0; i < length; i += 8) {
            std::uint64_t bits = random.next();
            for (int b = 0; b < 8; ++b, bits >>= 8) {
                body[i + b] = static_cast<unsigned char>(bits);
            }
        }
        out.header(o.record_type, static_cast<int>(length));
        out.put(body, static_cast<std::size_t>(length));
    }
    if (o.end) {
        out.header(3, 0);
    }
    out.flush();
    if (std::fclose(out.file) != 0) {
        std::perror(path);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char* argv[])
{
    const Options o = parse(argc, argv);
    if (o.files == 0) {
        return write_capture(o, o.path, o.seed) ? 0 : 1;
    }
    const int width = std::snprintf(nullptr, 0, "%" PRIu64, o.files - 1);
    for (std::uint64_t i = 0; i < o.files; ++i) {
        char number[24];
        std::snprintf(number, sizeof number, "%0*" PRIu64, width, i);
        if (!write_capture(o, (o.path + std::string(number)).c_str(), o.seed + i)) {
            return 1;
        }
    }
    return 0;
}
