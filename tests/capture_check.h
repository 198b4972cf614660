// Reads a joined capture by capjoin's reading rules, independently of its
// code, for the tests and the fuzz target: a version record's body is 18
// bytes whatever its length says, a data record's length of 0 or less means no
// body, and the one end record closes the file.
#ifndef CAPJOIN_TESTS_CAPTURE_CHECK_H
#define CAPJOIN_TESTS_CAPTURE_CHECK_H

#include <cstddef>
#include <string>
#include <vector>

struct JoinedCapture {
    std::string problem;                    // empty when the file is well formed
    std::vector<std::string> data_records;  // each header and body, in order
    std::vector<std::string> version_records;
    std::size_t whole_size = 0;  // where the last whole record read ends
};

inline int capture_int16(const std::string& bytes, std::size_t at)
{
    const int value = static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
    return value >= 0x8000 ? value - 0x10000 : value;
}

// The bytes of the record whose header is `type` and `length`, header and body.
inline std::size_t capture_record_size(int type, int length)
{
    return 6 + (type == 1 ? 18 : type == 3 || length <= 0 ? 0 : static_cast<std::size_t>(length));
}

inline JoinedCapture read_joined_capture(const std::string& bytes)
{
    static const std::string signature = std::string("TRSNIFF data    ") + '\x1A';
    static const std::string end_record("\x03\x00\x00\x00\x00\x00", 6);
    JoinedCapture joined;
    if (bytes.compare(0, signature.size(), signature) != 0) {
        joined.problem = "no signature";
        return joined;
    }
    joined.whole_size = signature.size();
    for (std::size_t at = signature.size();;) {
        if (bytes.size() - at < 6) {
            joined.problem = "no end record at the end";
            return joined;
        }
        const int type = capture_int16(bytes, at);
        const int length = capture_int16(bytes, at + 2);
        if (type == 3) {
            if (bytes.compare(at, std::string::npos, end_record) != 0) {
                joined.problem = "an end record that is not the last six bytes, or not 03 00 00 00 00 00";
            }
            return joined;
        }
        const std::size_t size = capture_record_size(type, length);
        if (bytes.size() - at < size) {
            joined.problem = "a record cut short at offset " + std::to_string(at);
            return joined;
        }
        (type == 1 ? joined.version_records : joined.data_records).push_back(bytes.substr(at, size));
        at += size;
        joined.whole_size = at;
    }
}

#endif
