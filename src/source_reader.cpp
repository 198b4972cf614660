#include "source_reader.h"

#include <cstring>
#include <optional>
#include <utility>

#include "capture_layout.h"
#include "platform.h"

bool open_source(CaptureSource& source, const ArgumentPath& path, unsigned char* block, FileIdentity& identity)
{
    std::optional<OpenedSource> opened = open_source_file(path);
    if (!opened) {
        return false;
    }
    // A size of 0, as the files of /proc and the like say while they hold
    // bytes, is passed by the first read, and the source is read to its end.
    source = CaptureSource{.file = opened->file, .block = block, .unread = opened->size, .next = 0, .filled = 0,
                           .record_begin = 0, .exhausted = false, .read_failed = false};
    identity = std::move(opened->identity);
    return true;
}

void close_source(CaptureSource& source)
{
    close_source_file(source.file);
}

// Reads into the block from `filled` to its end, until the system says end or
// the bytes read reach the size that the source had when it was opened: a
// file at rest is not read again only to find its end. A source that gives
// less than its size reads on, so that a short read or an error is told as
// one; one that gives more has grown, and is read on until the system says
// end. At least one read is made: the caller needs more bytes.
static void fill_block(CaptureSource& source)
{
    do {
        const std::size_t wanted = SOURCE_BLOCK_SIZE - source.filled;
        bool failed = false;
        const std::size_t got = read_source_some(source.file, source.block + source.filled, wanted, failed);
        if (got == 0) {
            source.exhausted = true;
            source.read_failed = failed;
            return;
        }
        source.filled += got;
        if (source.unread != UNKNOWN_SIZE) {
            source.unread = got > source.unread ? UNKNOWN_SIZE : source.unread - got;
        }
    } while (source.filled < SOURCE_BLOCK_SIZE && source.unread != 0);
}

void refill_block(CaptureSource& source)
{
    if (source.exhausted) {
        return;
    }
    // The bytes kept are moved to end on a page boundary, where the read
    // then begins.
    const std::size_t kept = bytes_ahead(source);
    const std::size_t read_at = (kept + READ_ALIGNMENT - 1) / READ_ALIGNMENT * READ_ALIGNMENT;
    std::memmove(source.block + read_at - kept, source.block + source.next, kept);
    source.next = read_at - kept;
    source.filled = read_at;
    fill_block(source);
}

bool needs_refill_before_record(const CaptureSource& source)
{
    const std::size_t ahead = bytes_ahead(source);
    if (ahead >= MAX_RECORD_SIZE || source.exhausted) {
        return false;
    }
    if (source.unread != 0) {
        return true;
    }
    if (ahead == 0) {
        return false;
    }
    if (ahead < sizeof(RecordHeader)) {
        return true;
    }
    RecordHeader header;
    std::memcpy(&header, source.block + source.next, sizeof header);
    return ahead < record_size_as_read(header);
}

void refill_for_next_record(CaptureSource& source)
{
    do {
        refill_block(source);
    } while (needs_refill_before_record(source));
}
