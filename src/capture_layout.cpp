#include "capture_layout.h"

#include <algorithm>
#include <cstring>

#include "platform.h"

VersionDateTime decode_version_datetime(const VersionRecord& version)
{
    const unsigned time = version.time;
    const unsigned date = version.date;
    return VersionDateTime{
        static_cast<int>((date >> 9) + 1980),
        static_cast<int>((date >> 5) & 0x0F),
        static_cast<int>(date & 0x1F),
        static_cast<int>(time >> 11),
        static_cast<int>((time >> 5) & 0x3F),
        static_cast<int>((time & 0x1F) * 2),
    };
}

bool open_source(CaptureSource& source, const ArgumentPath& path, unsigned char* block, CaptureDest& dest,
                 FileIdentity& identity)
{
    source = CaptureSource{.file = {}, .block = block, .dest = &dest, .unread = UNKNOWN_SIZE, .next = 0,
                           .filled = 0, .record_begin = 0, .exhausted = false, .read_failed = false};
    if (!open_source_file(path, source.file, identity, source.unread)) {
        return false;
    }
    // A size of 0 is read to the end all the same: the files of /proc and
    // the like say 0 and hold bytes.
    if (source.unread == 0) {
        source.unread = UNKNOWN_SIZE;
    }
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
    const std::size_t size = header.type == REC_VERSION ? sizeof header + sizeof(VersionRecord)
                             : header.type == REC_END   ? sizeof header
                                                        : data_record_size(header);
    return ahead < size;
}

bool buffer_ahead(CaptureSource& source, std::size_t count)
{
    if (!source.exhausted && bytes_ahead(source) < count) {
        write_queued(*source.dest);
        // The bytes kept are moved to end on a page boundary, where the read
        // then begins.
        const std::size_t kept = bytes_ahead(source);
        const std::size_t read_at = (kept + READ_ALIGNMENT - 1) / READ_ALIGNMENT * READ_ALIGNMENT;
        std::memmove(source.block + read_at - kept, source.block + source.next, kept);
        source.next = read_at - kept;
        source.filled = read_at;
        fill_block(source);
    }
    return bytes_ahead(source) >= count;
}

bool read_signature_text(CaptureSource& source, char (&text)[SIGNATURE_TEXT_SIZE])
{
    // At most 256 bytes are read: 255 characters and the 0x1A after them.
    std::size_t length = 0;
    for (;;) {
        const unsigned char* byte = take_bytes(source, 1);
        if (byte == nullptr) {
            break;
        }
        if (*byte == SIGNATURE_END) {
            text[length] = '\0';
            return true;
        }
        if (length == SIGNATURE_TEXT_SIZE - 1) {
            break;
        }
        text[length++] = static_cast<char>(*byte);
    }
    text[length] = '\0';
    return false;
}

bool signature_matches(const char* text)
{
    return std::strcmp(text, CAPTURE_SIGNATURE) == 0;
}

bool read_version_body(CaptureSource& source, VersionRecord& version)
{
    const unsigned char* bytes = take_bytes(source, sizeof version);
    if (bytes == nullptr) {
        return false;
    }
    std::memcpy(&version, bytes, sizeof version);
    return true;
}

DestOpening open_dest(CaptureDest& dest, const ArgumentPath& path, bool& created)
{
    // Written by write_to_file through the system's own handle, never through
    // a stream's buffer: what a failed write leaves in the file is then
    // known, so the file can be cut back to whole records.
    OpenedDest opened{.file = {}, .identity = {}, .created = false, .regular = false};
    const DestOpening opening = open_dest_file(path, opened);
    created = opened.created;
    dest = CaptureDest{.file = opened.file, .identity = opened.identity, .regular = opened.regular, .path = path,
                       .queued = nullptr, .queued_size = 0, .written = 0, .write_failed = false,
                       .cut_back_failed = false};
    return opening;
}

bool empty_dest(CaptureDest& dest)
{
    // Not cut when it holds nothing, as when this run created it: ext4 writes
    // out a file that was cut to nothing when it is closed (its guard for files
    // replaced by truncation), which would cost the join a flush. A size that
    // cannot be learned could be an older, longer join's: the run stops.
    std::uint64_t size = 0;
    return !dest.regular || (dest_file_size(dest.file, size) && (size == 0 || truncate_file(dest.file, dest.path, 0)));
}

void abandon_dest(CaptureDest& dest, bool created)
{
    if (created) {
        remove_dest_file(dest.file, dest.path);
    } else {
        close_dest_file(dest.file);
    }
}

// How many bytes at the start of `bytes` are whole records that lie within
// its first `limit` bytes: `bytes` are whole data records when `run` is set,
// else one record.
static std::size_t whole_records_within(const unsigned char* bytes, std::size_t size, std::size_t limit, bool run)
{
    if (limit >= size) {
        return size;
    }
    std::size_t whole = 0;
    for (std::size_t at = 0; run && at + sizeof(RecordHeader) <= limit;) {
        RecordHeader header;
        std::memcpy(&header, bytes + at, sizeof header);
        at += data_record_size(header);
        if (at > limit) {
            break;
        }
        whole = at;
    }
    return whole;
}

// After a failed write of `bytes`: part of them may have reached the file,
// which keeps its whole records only. How many did is the file's size to
// tell: DJGPP reports a write that DOS did in part as failed whole. Where the
// size cannot be learned, the file is cut to what was written before. A pipe
// or a device keeps nothing to cut back.
static void cut_back_to_whole_records(CaptureDest& dest, const unsigned char* bytes, std::size_t size, bool run)
{
    if (!dest.regular) {
        return;
    }
    std::uint64_t file_size = 0;
    const bool size_known = dest_file_size(dest.file, file_size);
    const std::size_t landed = !size_known || file_size <= dest.written
                                   ? 0
                                   : static_cast<std::size_t>(std::min<std::uint64_t>(file_size - dest.written, size));
    const std::uint64_t end = dest.written + whole_records_within(bytes, size, landed, run);
    // A cut that the system reports done is checked too: DOSBox's FAT says
    // so and keeps the length.
    if ((!size_known || file_size > end) &&
        !(truncate_file(dest.file, dest.path, end) && dest_file_size(dest.file, file_size) && file_size == end)) {
        dest.cut_back_failed = true;
    }
}

static void write_whole_records(CaptureDest& dest, const unsigned char* bytes, std::size_t size, bool run)
{
    if (write_to_file(dest.file, bytes, size) == size) {
        dest.written += size;
        return;
    }
    dest.write_failed = true;
    cut_back_to_whole_records(dest, bytes, size, run);
}

// Writes `size` bytes of whole records: whole data records when `run` is
// set, else one record (or the signature).
static void write_out(CaptureDest& dest, const void* data, std::size_t size, bool run)
{
    if (dest.write_failed) {
        return;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    // Where the system tells how much more the disk can take (DOS), only the
    // records that fit are written, and the disk is then full: a record
    // written in part could not always be cut off again (DOSBox's FAT keeps
    // it).
    const std::uint64_t room = room_left(dest.file);
    if (room < size) {
        const std::size_t fitting = whole_records_within(bytes, size, static_cast<std::size_t>(room), run);
        if (fitting > 0) {
            write_whole_records(dest, bytes, fitting, run);
        }
        dest.write_failed = true;
        return;
    }
    write_whole_records(dest, bytes, size, run);
}

void write_queued(CaptureDest& dest)
{
    if (dest.queued_size > 0) {
        write_out(dest, dest.queued, dest.queued_size, true);
        dest.queued_size = 0;
    }
}

// Every write but that of the queued run goes through here, so that the bytes
// reach the file in the order in which they were met.
static void write_record(CaptureDest& dest, const void* bytes, std::size_t size)
{
    write_queued(dest);
    write_out(dest, bytes, size, false);
}

bool close_dest(CaptureDest& dest)
{
    write_queued(dest);
    // A network file system may report a failed write only here.
    if (!close_dest_file(dest.file)) {
        dest.write_failed = true;
    }
    return !dest.write_failed;
}

void write_signature(CaptureDest& dest)
{
    unsigned char signature[CAPTURE_SIGNATURE_LENGTH + 1];
    std::memcpy(signature, CAPTURE_SIGNATURE, CAPTURE_SIGNATURE_LENGTH);
    signature[CAPTURE_SIGNATURE_LENGTH] = SIGNATURE_END;
    write_record(dest, signature, sizeof signature);
}

void write_version_record(CaptureDest& dest, const RecordHeader& header, const VersionRecord& version)
{
    unsigned char record[sizeof(RecordHeader) + sizeof(VersionRecord)];
    std::memcpy(record, &header, sizeof header);
    std::memcpy(record + sizeof(RecordHeader), &version, sizeof version);
    write_record(dest, record, sizeof record);
}

void write_end_record(CaptureDest& dest)
{
    const RecordHeader end{REC_END, 0, 0};
    write_record(dest, &end, sizeof end);
}
