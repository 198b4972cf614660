#include "capture_layout.h"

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

bool open_source(CaptureSource& source, const char* path, unsigned char* block)
{
    // Binary mode: on DOS and Windows a text stream would turn CR LF into LF
    // and stop at the first 0x1A, which every signature holds.
    source = CaptureSource{std::fopen(path, "rb"), block, 0, 0, 0, false, false};
    if (source.file != nullptr && is_directory(source.file)) {
        close_source(source);
    }
    return source.file != nullptr;
}

void close_source(CaptureSource& source)
{
    // Nothing was written to it, so nothing can be lost in closing it.
    std::fclose(source.file);
    source.file = nullptr;
}

bool buffer_ahead(CaptureSource& source, std::size_t count)
{
    if (!source.exhausted && bytes_ahead(source) < count) {
        const std::size_t kept = bytes_ahead(source);
        std::memmove(source.block, source.block + source.next, kept);
        source.next = 0;
        source.filled = kept;
        const std::size_t wanted = SOURCE_BLOCK_SIZE - kept;
        const std::size_t got = std::fread(source.block + kept, 1, wanted, source.file);
        source.filled += got;
        // fread gives less than asked only at the end of the file or on an error;
        // ferror tells the two apart.
        if (got < wanted) {
            source.exhausted = true;
            source.read_failed = std::ferror(source.file) != 0;
        }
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

bool create_dest(CaptureDest& dest, const char* path)
{
    // Binary mode, so that no byte of a record is translated on DOS and Windows.
    dest = CaptureDest{std::fopen(path, "wb"), path, nullptr, 0, 0, 0, false};
    if (dest.file == nullptr) {
        return false;
    }
    // Unbuffered: what a failed write leaves in the file is then known, so the
    // file can be cut back to whole records. Records mostly go out in runs of
    // a block, which a buffer would not make any cheaper.
    if (std::setvbuf(dest.file, nullptr, _IONBF, 0) != 0) {
        std::fclose(dest.file);
        dest.file = nullptr;
        return false;
    }
    return true;
}

// The end of the last whole record in the file after a failed write of
// `bytes`, which began at `dest.written`; when `run` is set, they are whole
// data records, and those that reached the file count.
static std::uint64_t last_whole_record_end(const CaptureDest& dest, const unsigned char* bytes, std::size_t size,
                                           bool run, std::uint64_t file_size)
{
    std::uint64_t end = dest.whole_end;
    if (!run || file_size <= dest.written) {
        return end;
    }
    for (std::size_t at = 0; at + sizeof(RecordHeader) <= size;) {
        RecordHeader header;
        std::memcpy(&header, bytes + at, sizeof header);
        at += data_record_size(header);
        if (dest.written + at > file_size) {
            break;
        }
        end = dest.written + at;
    }
    return end;
}

// Writes `bytes`; `ends_record` says that they end a whole record (or the
// signature), `run` that they are whole data records.
static void write_out(CaptureDest& dest, const void* bytes, std::size_t size, bool ends_record, bool run)
{
    if (dest.write_failed) {
        return;
    }
    if (std::fwrite(bytes, 1, size, dest.file) == size) {
        dest.written += size;
        if (ends_record) {
            dest.whole_end = dest.written;
        }
        return;
    }
    dest.write_failed = true;
    // Part of the bytes may have reached the file: keep its whole records only.
    // A pipe or a device keeps nothing to cut back.
    std::uint64_t file_size;
    if (regular_file_size(dest.file, file_size)) {
        const std::uint64_t end =
            last_whole_record_end(dest, static_cast<const unsigned char*>(bytes), size, run, file_size);
        if (file_size > end) {
            truncate_file(dest.file, end);
        }
    }
}

void write_queued(CaptureDest& dest)
{
    if (dest.queued_size > 0) {
        write_out(dest, dest.queued, dest.queued_size, true, true);
        dest.queued_size = 0;
    }
}

// Every write but that of the queued run goes through here, so that the bytes
// reach the file in the order in which they were met.
static void write_bytes(CaptureDest& dest, const void* bytes, std::size_t size, bool ends_record)
{
    write_queued(dest);
    write_out(dest, bytes, size, ends_record, false);
}

bool close_dest(CaptureDest& dest)
{
    write_queued(dest);
    // The stream is unbuffered, but a network file system may report a failed
    // write only here.
    if (std::fclose(dest.file) != 0) {
        dest.write_failed = true;
    }
    dest.file = nullptr;
    return !dest.write_failed;
}

void write_signature(CaptureDest& dest)
{
    unsigned char signature[CAPTURE_SIGNATURE_LENGTH + 1];
    std::memcpy(signature, CAPTURE_SIGNATURE, CAPTURE_SIGNATURE_LENGTH);
    signature[CAPTURE_SIGNATURE_LENGTH] = SIGNATURE_END;
    write_bytes(dest, signature, sizeof signature, true);
}

void write_record_header(CaptureDest& dest, const RecordHeader& header)
{
    write_bytes(dest, &header, sizeof header, false);
}

void write_version_body(CaptureDest& dest, const VersionRecord& version)
{
    write_bytes(dest, &version, sizeof version, true);
}

void write_end_record(CaptureDest& dest)
{
    const RecordHeader end{REC_END, 0, 0};
    write_bytes(dest, &end, sizeof end, true);
}
