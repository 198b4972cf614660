// A source read in large blocks: one read fills the block and the records are
// then taken from it in place, so that a run of them can be written to the
// destination straight from the block (dest_writer.h).
//
// Only a refill (refill_block, or refill_for_next_record, which repeats it)
// changes the bytes of the block, and only where its caller asks for one:
// whoever still uses bytes already taken (the destination's queued run) has
// them written first (dest_writer.h), and within a record nothing refills, so
// that the record whose header was read last stays where current_record says.
#ifndef CAPJOIN_SOURCE_READER_H
#define CAPJOIN_SOURCE_READER_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "capture_layout.h"
#include "platform.h"

// 1 MiB: on ext4 and tmpfs, under Wine and in DOSBox, the block size that
// copies fastest (bench/run).
inline constexpr std::size_t SOURCE_BLOCK_SIZE = std::size_t{1} << 20;
static_assert(SOURCE_BLOCK_SIZE >= 2 * MAX_RECORD_SIZE);
// The block begins on a page boundary, and every read fills whole pages from
// one: the system copies into a page-aligned address several times faster
// than into one a few bytes past it.
inline constexpr std::size_t READ_ALIGNMENT = 4096;
static_assert(SOURCE_BLOCK_SIZE % READ_ALIGNMENT == 0);

struct CaptureSource {
    SourceHandle file;
    unsigned char* block;       // SOURCE_BLOCK_SIZE bytes, READ_ALIGNMENT-aligned, owned by the caller
    std::uint64_t unread;       // bytes of the size at the open not yet read; UNKNOWN_SIZE when not known or passed
    std::size_t next;           // first byte of the block not yet taken
    std::size_t filled;         // end of the bytes read into the block
    std::size_t record_begin;   // where the record whose header was read last begins
    bool exhausted;             // nothing more can be read: the system said end, or a read error
    bool read_failed;           // a read error, told apart from the end of the file
};

// Opens `path` for binary reading into `source`, which reads into `block`.
// `identity` is the source's. A folder counts as a file that cannot be opened.
bool open_source(CaptureSource& source, const ArgumentPath& path, unsigned char* block, FileIdentity& identity);
void close_source(CaptureSource& source);

inline std::size_t bytes_ahead(const CaptureSource& source)
{
    return source.filled - source.next;
}

// Moves the bytes ahead to the block's start and reads after them, until the
// block is full, the source is read to the size that it had when opened, or
// the system says end; nothing once it has said end. The bytes already taken
// are overwritten: what still uses them is done with them first.
void refill_block(CaptureSource& source);

// True when the block is to be refilled before the next record is read, so
// that the whole record lies in the block: fewer than a record of the largest
// size lie ahead, and the source may have more. A source read up to the size
// that it had when opened has more only where the bytes ahead end inside a
// record: it has grown since, or the record is cut short, which only the
// system's end tells.
bool needs_refill_before_record(const CaptureSource& source);

// Refills the block (refill_block) until needs_refill_before_record says no
// more: the next record lies whole in it, or the source has ended. Where a
// refill reads up to the size at the open and that ends inside the record,
// the next asks the system for the end (or for what the source has grown by).
void refill_for_next_record(CaptureSource& source);

// Takes the next `count` bytes of the block. Where fewer lie ahead, the source
// has ended first: it gives nothing, and the bytes that it had are consumed,
// as fread does.
inline const unsigned char* take_bytes(CaptureSource& source, std::size_t count)
{
    if (bytes_ahead(source) < count) {
        source.next = source.filled;
        return nullptr;
    }
    const unsigned char* bytes = source.block + source.next;
    source.next += count;
    return bytes;
}

// Reads the next record's header, where that record then begins. The caller
// has had the block refilled where needs_refill_before_record said so, so
// that the whole record lies in the block, or all that the source has of it.
// Inline, like take_bytes: it runs once for every record that
// take_data_records leaves.
inline bool read_record_header(CaptureSource& source, RecordHeader& header)
{
    const unsigned char* bytes = take_bytes(source, sizeof header);
    if (bytes == nullptr) {
        return false;
    }
    std::memcpy(&header, bytes, sizeof header);
    source.record_begin = static_cast<std::size_t>(bytes - source.block);
    return true;
}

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

#endif
