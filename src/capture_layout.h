// The capture file layout, shared by the reading and the writing side, and the
// operations on it. The layout stands alone; the operations read through a
// source's block reader (source_reader.h) and write through the destination's
// writer (dest_writer.h), which build on the layout, and are defined in
// capture_layout.cpp above both.
#ifndef CAPJOIN_CAPTURE_LAYOUT_H
#define CAPJOIN_CAPTURE_LAYOUT_H

#include <bit>
#include <cstddef>
#include <cstdint>

// Records are held in structures laid out as on disk and read and written whole,
// which is right only where integers are little-endian, as in the file.
static_assert(std::endian::native == std::endian::little, "capture files are little-endian");

inline constexpr char CAPTURE_SIGNATURE[] = "TRSNIFF data    ";
inline constexpr std::size_t CAPTURE_SIGNATURE_LENGTH = sizeof CAPTURE_SIGNATURE - 1;
inline constexpr unsigned char SIGNATURE_END = 0x1A;
// 255 characters and the NUL that ends them.
inline constexpr std::size_t SIGNATURE_TEXT_SIZE = 256;

inline constexpr std::int16_t REC_VERSION = 1;
inline constexpr std::int16_t REC_END = 3;

struct RecordHeader {
    std::int16_t type;
    std::int16_t length;  // body bytes that follow; 0 or negative means none
    std::uint16_t reserved;
};
static_assert(sizeof(RecordHeader) == 6);

struct VersionRecord {
    std::int16_t major;
    std::int16_t minor;
    std::uint16_t time;  // MS-DOS time packing
    std::uint16_t date;  // MS-DOS date packing
    std::int8_t type;
    std::int8_t network;
    std::int8_t format;
    std::int8_t time_unit;
    unsigned char extra[6];
};
static_assert(sizeof(VersionRecord) == 18);

inline constexpr std::size_t MAX_RECORD_SIZE = sizeof(RecordHeader) + INT16_MAX;

// The bytes of a data record, header and body, by its header.
inline std::size_t data_record_size(const RecordHeader& header)
{
    return sizeof header + (header.length > 0 ? static_cast<std::size_t>(header.length) : 0);
}

// The bytes that a record takes as it is read, by its header: a version
// record's body is 18 bytes whatever its length says, an end record has none.
inline std::size_t record_size_as_read(const RecordHeader& header)
{
    return header.type == REC_VERSION ? sizeof header + sizeof(VersionRecord)
           : header.type == REC_END   ? sizeof header
                                      : data_record_size(header);
}

struct VersionDateTime {
    int year;
    int month;
    int day;
    int hour;
    int minute;
    int second;
};

VersionDateTime decode_version_datetime(const VersionRecord& version);

bool signature_matches(const char* text);

// ---- The operations -------------------------------------------------------

struct CaptureSource;
struct CaptureDest;

// Reads bytes up to the first 0x1A into `text`, NUL-terminated, consuming the
// 0x1A. False when the source ends or the text fills the buffer first. It
// reads a source's first bytes, before any of its records.
bool read_signature_text(CaptureSource& source, char (&text)[SIGNATURE_TEXT_SIZE]);
// read_record_header is the reader's (source_reader.h), inline: it runs once
// for every record that the walk over headers leaves.
bool read_version_body(CaptureSource& source, VersionRecord& version);

void write_signature(CaptureDest& dest);
// A version record, its header as read and its body, written as one.
void write_version_record(CaptureDest& dest, const RecordHeader& header, const VersionRecord& version);
void write_end_record(CaptureDest& dest);

#endif
