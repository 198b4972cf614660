// The capture file layout, shared by the reading and the writing side, and the
// operations on it.
#ifndef CAPJOIN_CAPTURE_LAYOUT_H
#define CAPJOIN_CAPTURE_LAYOUT_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform.h"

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

struct VersionDateTime {
    int year;
    int month;
    int day;
    int hour;
    int minute;
    int second;
};

VersionDateTime decode_version_datetime(const VersionRecord& version);

// --- Reading -------------------------------------------------------------

// Sources are read in large blocks: one read fills the block and the records
// are then taken from it in place, so that a run of them can be written to the
// destination straight from the block. 1 MiB: on ext4 and tmpfs, under Wine
// and in DOSBox, the block size that copies fastest (bench/run).
inline constexpr std::size_t SOURCE_BLOCK_SIZE = std::size_t{1} << 20;
static_assert(SOURCE_BLOCK_SIZE >= 2 * MAX_RECORD_SIZE);
// The block begins on a page boundary, and every read fills whole pages from
// one: the system copies into a page-aligned address several times faster
// than into one a few bytes past it.
inline constexpr std::size_t READ_ALIGNMENT = 4096;
static_assert(SOURCE_BLOCK_SIZE % READ_ALIGNMENT == 0);

struct CaptureDest;

struct CaptureSource {
    SourceHandle file;
    unsigned char* block;       // SOURCE_BLOCK_SIZE bytes, READ_ALIGNMENT-aligned, owned by the caller
    CaptureDest* dest;          // whose queued run may lie in the block: written before a refill moves it
    std::uint64_t unread;       // bytes of the size at the open not yet read; UNKNOWN_SIZE when not known or passed
    std::size_t next;           // first byte of the block not yet taken
    std::size_t filled;         // end of the bytes read into the block
    std::size_t record_begin;   // where the record whose header was read last begins
    bool exhausted;             // nothing more can be read: the system said end, or a read error
    bool read_failed;           // a read error, told apart from the end of the file
};

// Opens `path` for binary reading into `source`, which reads into `block`
// and writes what `dest` has queued before it refills the block. `identity`
// is the source's. A folder counts as a file that cannot be opened.
bool open_source(CaptureSource& source, const ArgumentPath& path, unsigned char* block, CaptureDest& dest,
                 FileIdentity& identity);
void close_source(CaptureSource& source);

// Refills the block so that `count` bytes lie ahead, or all that the source has
// left. Bytes already taken may move or be overwritten, so the destination's
// queued run is written first. True when `count` lie ahead.
bool buffer_ahead(CaptureSource& source, std::size_t count);

inline std::size_t bytes_ahead(const CaptureSource& source)
{
    return source.filled - source.next;
}

// True when the block is to be refilled before the next record is read, so
// that no read within the record moves it: fewer than a record of the largest
// size lie ahead, and the source may have more. A source read up to the size
// that it had when opened has more only where the bytes ahead end inside a
// record: it has grown since, or the record is cut short, which only the
// system's end tells.
bool needs_refill_before_record(const CaptureSource& source);

// Takes the next `count` bytes, refilling the block when needed. A source that
// ends first gives nothing: the bytes that it had are consumed, as fread does.
inline const unsigned char* take_bytes(CaptureSource& source, std::size_t count)
{
    if (bytes_ahead(source) < count && !buffer_ahead(source, count)) {
        source.next = source.filled;
        return nullptr;
    }
    const unsigned char* bytes = source.block + source.next;
    source.next += count;
    return bytes;
}

// Reads bytes up to the first 0x1A into `text`, NUL-terminated, consuming the
// 0x1A. False when the source ends or the text fills the buffer first.
bool read_signature_text(CaptureSource& source, char (&text)[SIGNATURE_TEXT_SIZE]);
bool signature_matches(const char* text);

// Inline, like take_bytes: it runs once for every record that
// take_data_records leaves.
inline bool read_record_header(CaptureSource& source, RecordHeader& header)
{
    // Read up to its size at the open, at a record boundary: the end, without
    // a read that would only find it.
    if (source.unread == 0 && bytes_ahead(source) == 0) {
        return false;
    }
    const unsigned char* bytes = take_bytes(source, sizeof header);
    if (bytes == nullptr) {
        return false;
    }
    std::memcpy(&header, bytes, sizeof header);
    // take_bytes may have moved the block's bytes to its start.
    source.record_begin = static_cast<std::size_t>(bytes - source.block);
    return true;
}

bool read_version_body(CaptureSource& source, VersionRecord& version);

// Takes the body of a data record: `length` bytes when that is greater than 0, else none.
inline bool read_data_body(CaptureSource& source, const RecordHeader& header)
{
    return header.length <= 0 || take_bytes(source, static_cast<std::size_t>(header.length)) != nullptr;
}

// The bytes of the record whose header was read last, header and body so far.
inline const unsigned char* current_record(const CaptureSource& source)
{
    return source.block + source.record_begin;
}
inline std::size_t current_record_size(const CaptureSource& source)
{
    return source.next - source.record_begin;
}

// The bytes of a data record, header and body, by its header.
inline std::size_t data_record_size(const RecordHeader& header)
{
    return sizeof header + (header.length > 0 ? static_cast<std::size_t>(header.length) : 0);
}

// Takes the data records that follow, up to `limit` of them, in one pass
// over their headers: the join's hot loop. It stops before a version or an
// end record, and where fewer than MAX_RECORD_SIZE bytes are left in the
// block, so that every record that it passes lies whole in the block without
// a check of its own. Returns how many records it took; their bytes run from
// where the block stood before to where it stands now.
inline int take_data_records(CaptureSource& source, int limit)
{
    if (source.filled < MAX_RECORD_SIZE) {
        return 0;
    }
    const unsigned char* const block = source.block;
    const std::size_t last_start = source.filled - MAX_RECORD_SIZE;
    std::size_t at = source.next;
    int taken = 0;
    std::uint32_t previous = 0;  // the type and length of the record before
    while (taken < limit && at <= last_start) {
        // The type and the length as one 4-byte load: a 6-byte copy is
        // stored in two parts, and reading the fields back from them stalls
        // each record by as much again as the rest of the loop.
        std::uint32_t type_and_length;
        std::memcpy(&type_and_length, block + at, sizeof type_and_length);
        RecordHeader header;
        std::memcpy(&header, &type_and_length, sizeof type_and_length);
        // REC_VERSION (1) and REC_END (3) are the two types t for which t | 2 is 3.
        if ((static_cast<std::uint16_t>(header.type) | 2u) == 3u) {
            break;
        }
        const std::size_t size = data_record_size(header);
        // Each header's place depends on the one before, which makes the walk
        // one load after another. Where a header repeats the one before (a
        // capture of records of one size), the next eight would lie at known
        // places: they are checked together, and the nine taken at once.
        if (type_and_length == previous && limit - taken >= 9 && last_start - at >= 8 * size) {
            std::uint32_t differs = 0;
            for (std::size_t k = 1; k <= 8; ++k) {
                std::uint32_t next;
                std::memcpy(&next, block + at + k * size, sizeof next);
                differs |= next ^ type_and_length;
            }
            if (differs == 0) {
                at += 9 * size;
                taken += 9;
                continue;
            }
        }
        previous = type_and_length;
        at += size;
        ++taken;
    }
    source.next = at;
    return taken;
}

// --- Writing -------------------------------------------------------------

// The destination. Copied records are queued as a run of bytes in a source's
// block and written with one call when the run breaks, before any other write,
// and before the block is refilled. Every write is of whole records, so that
// the file ends on a record boundary whenever nothing is being written. The
// first failed write or close sets `write_failed`; nothing is written after
// it, and a regular file is cut back to the last whole record that it holds
// (`cut_back_failed` when that could not be done).
struct CaptureDest {
    DestHandle file;
    FileIdentity identity;     // the open file's, taken once; empty for a pipe or a device
    bool regular;              // a file on a disk, cut to nothing before the join and back after a failed write
    ArgumentPath path;
    const unsigned char* queued;
    std::size_t queued_size;
    std::uint64_t written;     // bytes written
    bool write_failed;
    bool cut_back_failed;
};

// Opens `path` as the destination without cutting it (open_dest_file), with
// its identity and kind.
DestOpening open_dest(CaptureDest& dest, const ArgumentPath& path, bool& created);
// Empties the destination, once checked, for the join to write it. A file
// that holds nothing already is left as it is. False when that fails, or the
// file's size cannot be learned.
bool empty_dest(CaptureDest& dest);
// Closes a destination that is not to be written; one that this run created
// is removed again.
void abandon_dest(CaptureDest& dest, bool created);
// Writes what is queued and closes; false if anything failed to reach the file.
bool close_dest(CaptureDest& dest);

void write_queued(CaptureDest& dest);
// Queues `size` bytes of whole data records that stay in place until the next
// write or refill.
inline void queue_bytes(CaptureDest& dest, const unsigned char* bytes, std::size_t size)
{
    if (dest.queued + dest.queued_size != bytes) {
        write_queued(dest);
        dest.queued = bytes;
    }
    dest.queued_size += size;
}

void write_signature(CaptureDest& dest);
// A version record, its header as read and its body, written as one.
void write_version_record(CaptureDest& dest, const RecordHeader& header, const VersionRecord& version);
void write_end_record(CaptureDest& dest);

#endif
