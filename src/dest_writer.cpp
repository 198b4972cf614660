#include "dest_writer.h"

#include <algorithm>
#include <cstring>

#include "capture_layout.h"
#include "platform.h"
#include "source_reader.h"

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

// What the bytes of one write are, which tells where their whole records end:
// a run of data records, each ending where its header says, or one record
// (or the signature), whole or not at all.
enum class WriteOf { DATA_RUN, ONE_RECORD };

// How many bytes at the start of `bytes` are whole records that lie within
// its first `limit` bytes.
static std::size_t whole_records_within(const unsigned char* bytes, std::size_t size, std::size_t limit,
                                        WriteOf what)
{
    if (limit >= size) {
        return size;
    }
    std::size_t whole = 0;
    for (std::size_t at = 0; what == WriteOf::DATA_RUN && at + sizeof(RecordHeader) <= limit;) {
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
static void cut_back_to_whole_records(CaptureDest& dest, const unsigned char* bytes, std::size_t size,
                                      WriteOf what)
{
    if (!dest.regular) {
        return;
    }
    std::uint64_t file_size = 0;
    const bool size_known = dest_file_size(dest.file, file_size);
    const std::size_t landed = !size_known || file_size <= dest.written
                                   ? 0
                                   : static_cast<std::size_t>(std::min<std::uint64_t>(file_size - dest.written, size));
    const std::uint64_t end = dest.written + whole_records_within(bytes, size, landed, what);
    // A cut that the system reports done is checked too: DOSBox's FAT says
    // so and keeps the length.
    if ((!size_known || file_size > end) &&
        !(truncate_file(dest.file, dest.path, end) && dest_file_size(dest.file, file_size) && file_size == end)) {
        dest.cut_back_failed = true;
    }
}

static void write_whole_records(CaptureDest& dest, const unsigned char* bytes, std::size_t size, WriteOf what)
{
    if (write_to_file(dest.file, bytes, size) == size) {
        dest.written += size;
        return;
    }
    dest.write_failed = true;
    cut_back_to_whole_records(dest, bytes, size, what);
}

// Writes `size` bytes of whole records, of the kind that `what` says.
static void write_out(CaptureDest& dest, const void* data, std::size_t size, WriteOf what)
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
        const std::size_t fitting = whole_records_within(bytes, size, static_cast<std::size_t>(room), what);
        if (fitting > 0) {
            write_whole_records(dest, bytes, fitting, what);
        }
        dest.write_failed = true;
        return;
    }
    write_whole_records(dest, bytes, size, what);
}

void write_queued(CaptureDest& dest)
{
    if (dest.queued_size > 0) {
        write_out(dest, dest.queued, dest.queued_size, WriteOf::DATA_RUN);
        dest.queued_size = 0;
    }
}

void write_queued_and_refill(CaptureDest& dest, CaptureSource& source)
{
    write_queued(dest);
    refill_for_next_record(source);
}

void write_record(CaptureDest& dest, const void* bytes, std::size_t size)
{
    write_queued(dest);
    write_out(dest, bytes, size, WriteOf::ONE_RECORD);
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
