/*
 * Turns capture-file structures into bytes and back, on top of the source's block reader and the
 * destination's writer. A source's signature text is read first, then version bodies as their
 * headers turn up. Output goes through write_record, which flushes the queued data run first, so
 * file order is kept.
 */
#include "capture_layout.h"

#include <cstring>

#include "dest_writer.h"
#include "source_reader.h"

// Fields are unpacked without range checks, so a zero date gives month 0 and day 0. Date 0x5A67
// with time 0x6DAF gives 2025-03-07 13:45:30; seconds are stored halved, hence always even.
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

bool signature_matches(const char* text)
{
    return std::strcmp(text, CAPTURE_SIGNATURE) == 0;
}

bool read_signature_text(CaptureSource& source, char (&text)[SIGNATURE_TEXT_SIZE])
{
    // At most 256 bytes are read: 255 characters and the 0x1A after them.
    // Nothing of the block is in use before the source's first record (the
    // run that the last source queued has been written), so the block is
    // refilled here whenever it is empty.
    std::size_t length = 0;
    for (;;) {
        if (bytes_ahead(source) == 0) {
            refill_block(source);
        }
        const unsigned char* byte = take_bytes(source, 1);
        if (byte == nullptr) {
            break;
        }
        if (*byte == SIGNATURE_END) {
            text[length] = '\0';
            return true;
        }
        // Tested after the 0x1A check, so 255 characters followed by 0x1A still pass; a 256th
        // character is consumed but not stored.
        if (length == SIGNATURE_TEXT_SIZE - 1) {
            break;
        }
        text[length++] = static_cast<char>(*byte);
    }
    // Terminated on failure too, since join_source may print the partial text.
    text[length] = '\0';
    return false;
}

bool read_version_body(CaptureSource& source, VersionRecord& version)
{
    const unsigned char* bytes = take_bytes(source, sizeof version);
    if (bytes == nullptr) {
        return false;
    }
    // Copied out, so the version outlives a refill of the block.
    std::memcpy(&version, bytes, sizeof version);
    return true;
}

void write_signature(CaptureDest& dest)
{
    unsigned char signature[CAPTURE_SIGNATURE_LENGTH + 1];
    std::memcpy(signature, CAPTURE_SIGNATURE, CAPTURE_SIGNATURE_LENGTH);
    // Takes the place of the string's NUL: 16 characters plus this byte make 17.
    signature[CAPTURE_SIGNATURE_LENGTH] = SIGNATURE_END;
    write_record(dest, signature, sizeof signature);
}

void write_version_record(CaptureDest& dest, const RecordHeader& header, const VersionRecord& version)
{
    // Joined in one buffer so that a failed write cannot leave the header without its body.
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
