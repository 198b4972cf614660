// libFuzzer target: cuts one to three sources from its input, joins them
// through capjoin's own code, and checks the destination against the reading
// rules: a well-formed capture holding, in order, exactly the complete records
// of the sources whose signature is right, less their end records and all
// version records but the first complete one, then one end record.
//
// Input: the first byte says how many sources (1 + byte % 3); each source but
// the last comes after its length in two bytes, little-endian.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "capture_check.h"
#include "join_driver.h"

namespace {

void require(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "join_fuzzer: %s\n", what);
        std::abort();
    }
}

std::string make_work_dir()
{
    // The join prints to standard output at every record; libFuzzer reports on
    // standard error.
    require(std::freopen("/dev/null", "w", stdout) != nullptr, "cannot silence standard output");
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/capjoin-fuzz-XXXXXX";
    require(mkdtemp(pattern.data()) != nullptr, "cannot make a work folder");
    return pattern;
}

void write_file(const std::string& path, const std::string& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    require(file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() &&
                std::fclose(file) == 0,
            "cannot write a source");
}

std::string read_file(const std::string& path)
{
    std::string bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    require(file != nullptr, "cannot read back a file");
    char chunk[65536];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
        bytes.append(chunk, got);
    }
    std::fclose(file);
    return bytes;
}

std::vector<std::string> split_sources(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> sources;
    if (size == 0) {
        return {std::string()};
    }
    const int count = 1 + data[0] % 3;
    std::size_t at = 1;
    for (int i = 1; i < count && size - at >= 2; ++i) {
        std::size_t length = data[at] | static_cast<std::size_t>(data[at + 1]) << 8;
        at += 2;
        length = std::min(length, size - at);
        sources.emplace_back(reinterpret_cast<const char*>(data + at), length);
        at += length;
    }
    sources.emplace_back(reinterpret_cast<const char*>(data + at), size - at);
    return sources;
}

// Appends to `joined` what a source contributes by the reading rules.
void add_expected_records(const std::string& source, std::string& joined, bool& version_written)
{
    const std::size_t text_end = source.find('\x1A');
    if (text_end == std::string::npos || text_end > 255) {
        return;
    }
    const std::string text = source.substr(0, text_end);
    if (text.substr(0, text.find('\0')) != "TRSNIFF data    ") {
        return;
    }
    for (std::size_t at = text_end + 1; source.size() - at >= 6;) {
        const int type = capture_int16(source, at);
        const std::size_t size = capture_record_size(type, capture_int16(source, at + 2));
        if (source.size() - at < size) {
            return;
        }
        if (type == 3) {
            at += size;
            continue;
        }
        if (type != 1 || !version_written) {
            joined += source.substr(at, size);
        }
        version_written = version_written || type == 1;
        at += size;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string dir = make_work_dir();
    const std::vector<std::string> sources = split_sources(data, size);
    std::vector<std::string> args = {"capjoin", dir + "/joined.cap"};
    for (std::size_t i = 0; i < sources.size(); ++i) {
        args.push_back(dir + "/source" + std::to_string(i) + ".cap");
        write_file(args.back(), sources[i]);
    }
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    const int status = join_captures(static_cast<int>(args.size()), argv.data());

    require(status == 0, "a join of readable sources did not exit with 0");
    const std::string dest = read_file(args[1]);
    const JoinedCapture joined = read_joined_capture(dest);
    require(joined.problem.empty(), "the joined file is not a well-formed capture");
    require(joined.version_records.size() <= 1, "the joined file holds more than one version record");
    std::string expected = std::string("TRSNIFF data    ") + '\x1A';
    bool version_written = false;
    for (const std::string& source : sources) {
        add_expected_records(source, expected, version_written);
    }
    expected += std::string("\x03\x00\x00\x00\x00\x00", 6);
    require(dest == expected, "the joined file is not the sources' complete records");
    for (std::size_t i = 0; i < sources.size(); ++i) {
        require(read_file(args[2 + i]) == sources[i], "a source changed");
    }
    return 0;
}
