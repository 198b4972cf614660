// The destination's writer. Copied records are queued as a run of bytes in a
// source's block (source_reader.h) and written with one call when the run
// breaks, before any other write, and before that block is refilled. Every
// write is of whole records, so that the file ends on a record boundary
// whenever nothing is being written. The first failed write or close sets
// `write_failed`; nothing is written after it, and a regular file is cut back
// to the last whole record that it holds (`cut_back_failed` when that could
// not be done).
#ifndef CAPJOIN_DEST_WRITER_H
#define CAPJOIN_DEST_WRITER_H

#include <cstddef>
#include <cstdint>

#include "platform.h"
#include "source_reader.h"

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

// Writes the queued run, which may lie in the bytes of `source`'s block that
// a refill moves or overwrites, then refills the block for the next record
// (refill_for_next_record).
void write_queued_and_refill(CaptureDest& dest, CaptureSource& source);

// Writes one record whole, or the signature, after the queued run, so that
// the bytes reach the file in the order in which they were met.
void write_record(CaptureDest& dest, const void* bytes, std::size_t size);

#endif
