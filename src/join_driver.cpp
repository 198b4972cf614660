#include "join_driver.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#include "capture_layout.h"
#include "console.h"
#include "dest_writer.h"
#include "messages.h"
#include "platform.h"
#include "source_reader.h"
#include "version_reconciliation.h"

static const int RECORDS_PER_DOT = 100;

// Reads the next header once the whole record lies in the block, or all that
// the source has of it: the block is refilled here, at a record boundary,
// after the queued run in it is written, and nowhere within a record.
//
// False too once an interrupt is noted: the join then stops at this record
// boundary. It is looked for at each refill, before the read and after it (a
// read that waits on a pipe returns early for it), so that it costs nothing
// per record; the records of one block at most are joined after it.
static bool next_record_header(CaptureSource& source, CaptureDest& dest, RecordHeader& header)
{
    if (needs_refill_before_record(source)) {
        if (interrupt_requested()) {
            return false;
        }
        write_queued_and_refill(dest, source);
        if (interrupt_requested()) {
            return false;
        }
    }
    return read_record_header(source, header);
}

// A record cut short by the end of its source is dropped whole: the joined
// file never holds a header without its body.
static void copy_data_record(CaptureSource& source, const RecordHeader& header, CaptureDest& dest)
{
    if (!read_data_body(source, header)) {
        report(MSG_SHORT_DATA);
        return;
    }
    queue_bytes(dest, current_record(source), current_record_size(source));
}

// Walks the records of a source whose signature is right, until no complete
// header is left, a write fails or the run is interrupted. True when an end
// record was met.
//
// The data records between two stops are taken in one pass over their
// headers (take_data_records) and queued as one run. A stop is a version or
// an end record, a progress dot, the end of what the block holds, and a
// record cut short: each of those is read here, one record at a time.
static bool join_records(CaptureSource& source, CaptureDest& dest, JoinState& state)
{
    bool end_seen = false;
    // Records that may be read before the next dot is due.
    int records_before_dot = 0;
    RecordHeader header;
    while (!dest.write_failed) {
        const unsigned char* const run = source.block + source.next;
        const int taken = take_data_records(source, records_before_dot);
        if (taken > 0) {
            records_before_dot -= taken;
            queue_bytes(dest, run, static_cast<std::size_t>(source.block + source.next - run));
        }
        if (!next_record_header(source, dest, header)) {
            break;
        }
        if (records_before_dot == 0) {
            report_progress_dot();
            records_before_dot = RECORDS_PER_DOT;
        }
        --records_before_dot;
        switch (header.type) {
        case REC_VERSION:
            handle_version_record(state, header, source, dest);
            break;
        case REC_END:
            // The source may go on after it: the bytes that follow are read as records.
            report(MSG_END_NOTICE);
            end_seen = true;
            break;
        default:
            copy_data_record(source, header, dest);
            break;
        }
    }
    // The next source reuses the block that the queued run lies in: its
    // signature is read into it before any record is queued.
    write_queued(dest);
    return end_seen;
}

// Says that a file of the run is where the report goes: on standard error,
// since on standard output it would be written into that file. Where standard
// error goes there too, it is said nowhere: the exit status tells.
static void report_refusal_to_standard_error(const char* format, const ArgumentPath& path)
{
    if (!standard_error_is_standard_output()) {
        report_name_to_standard_error(format, path);
    }
}

static void report_wrong_signature(const char* text)
{
    report(MSG_WRONG_SIGNATURE);
    // The text is the file's, which may hold bytes that a terminal obeys.
    report(MSG_SIGNATURE_TEXTS, CAPTURE_SIGNATURE, printable_text(text).c_str());
}

// Joins one source into the destination. False when the source could not be
// opened or read to its end, is the destination itself, or the destination
// could not be written.
static bool join_source(const ArgumentPath& path, unsigned char* block, CaptureDest& dest, JoinState& state)
{
    report_name(MSG_READING, path);
    CaptureSource source;
    FileIdentity identity;
    if (!open_source(source, path, block, identity)) {
        // The destination, held sharing nothing on Windows, cannot be opened
        // as a source: a link to it made since the start is told by its name.
        if (names_file(path, dest.identity)) {
            report_name(MSG_SELF_JOIN, dest.path);
        } else {
            report(MSG_CANNOT_OPEN);
        }
        return false;
    }
    // A path that was told from the destination by its name (a link made
    // since, /dev/fd/N) may still open it: reading it would copy the joined
    // file into itself. Where standard output is told only by the files open
    // (DOS), a source that is standard output is told here, and reading it
    // would copy the report into the join.
    if (!identity.empty() && identity == dest.identity) {
        close_source(source);
        report_name(MSG_SELF_JOIN, dest.path);
        return false;
    }
    if (is_standard_output(identity)) {
        close_source(source);
        report_refusal_to_standard_error(MSG_SOURCE_IS_STDOUT, path);
        return false;
    }
    bool end_seen = false;
    char text[SIGNATURE_TEXT_SIZE];
    const bool text_read = read_signature_text(source, text);
    if (text_read && signature_matches(text)) {
        end_seen = join_records(source, dest, state);
    } else if (text_read || !source.read_failed) {
        report_wrong_signature(text);
    }
    close_source(source);
    if (dest.write_failed) {
        return false;
    }
    if (source.read_failed) {
        report(MSG_READ_FAILED);
    }
    report(end_seen ? MSG_ENDED : MSG_NOT_ENDED);
    return !source.read_failed;
}

// True when the report would go into a file of the run: the destination or a
// source is standard output. Asked by name, before any file is opened or
// anything printed, so that the file is left as it is.
static bool refuse_standard_output(int argc, char* argv[])
{
    if (names_standard_output({argv[1], 1})) {
        report_refusal_to_standard_error(MSG_DEST_IS_STDOUT, {argv[1], 1});
        return true;
    }
    for (int i = 2; i < argc; ++i) {
        if (names_standard_output({argv[i], i})) {
            report_refusal_to_standard_error(MSG_SOURCE_IS_STDOUT, {argv[i], i});
            return true;
        }
    }
    return false;
}

// True when the open destination must not be written: it is where the
// messages go, or is also a source, or a source cannot be told from it.
// Nothing has been written to it yet.
static bool refuse_destination(const CaptureDest& dest, int argc, char* argv[])
{
    // Asked again of the open file, since DOS tells where standard output goes
    // only by the files open (refuse_standard_output asks first by name).
    if (is_standard_output(dest.identity)) {
        report_refusal_to_standard_error(MSG_DEST_IS_STDOUT, dest.path);
        return true;
    }
    for (int i = 2; i < argc; ++i) {
        FileIdentity source;
        switch (identify({argv[i], i}, source)) {
        case IdentityLookup::KNOWN:
            if (!dest.identity.empty() && source == dest.identity) {
                report_name(MSG_SELF_JOIN, dest.path);
                return true;
            }
            break;
        case IdentityLookup::NO_FILE:
            // Reported at its turn, as a source that cannot be opened.
            break;
        case IdentityLookup::FAILED:
            report_name(MSG_CREATING, dest.path);
            report(MSG_CANNOT_CREATE);
            return true;
        }
    }
    return false;
}

// Opens the destination, checks it against the sources, and only then cuts
// it and writes its signature: a source that is the destination is never
// cut. False when the join cannot start.
static bool start_dest(CaptureDest& dest, int argc, char* argv[])
{
    const ArgumentPath dest_path{argv[1], 1};
    // Before it is opened, so that no refusal (in use, a device) goes into it.
    if (refuse_standard_output(argc, argv)) {
        return false;
    }
    bool created = false;
    switch (open_dest(dest, dest_path, created)) {
    case DestOpening::OPENED:
        break;
    case DestOpening::CANNOT_OPEN:
        report_name(MSG_CREATING, dest_path);
        report(MSG_CANNOT_CREATE);
        return false;
    case DestOpening::IN_USE:
        report_name(MSG_DEST_IN_USE, dest_path);
        return false;
    case DestOpening::DEVICE:
        report_name(MSG_DEST_IS_DEVICE, dest_path);
        return false;
    }
    if (refuse_destination(dest, argc, argv)) {
        abandon_dest(dest, created);
        return false;
    }
    report_name(MSG_CREATING, dest_path);
    if (!empty_dest(dest)) {
        report(MSG_CANNOT_CREATE);
        abandon_dest(dest, created);
        return false;
    }
    write_signature(dest);
    return true;
}

int join_captures(int argc, char* argv[])
{
    if (argc < 2) {
        report_name(MSG_USAGE, argc > 0 ? ArgumentPath{argv[0], 0} : ArgumentPath{"capjoin", -1});
        return EXIT_SUCCESS;
    }
    // Allocated once, so that nothing is allocated while records are copied;
    // on the heap, since DJGPP's linker would store a static block of zeros
    // in the program file; aligned by hand, as every system's runtime can.
    const std::unique_ptr<unsigned char[]> allocated(
        new (std::nothrow) unsigned char[SOURCE_BLOCK_SIZE + READ_ALIGNMENT - 1]);
    if (allocated == nullptr) {
        report_name(MSG_CREATING, {argv[1], 1});
        report(MSG_CANNOT_CREATE);
        return EXIT_FAILURE;
    }
    const auto address = reinterpret_cast<std::uintptr_t>(allocated.get());
    unsigned char* const block = allocated.get() + (READ_ALIGNMENT - address % READ_ALIGNMENT) % READ_ALIGNMENT;
    CaptureDest dest;
    if (!start_dest(dest, argc, argv)) {
        return EXIT_FAILURE;
    }
    JoinState state;
    bool all_read = true;
    for (int i = 2; i < argc && !dest.write_failed && !interrupt_requested(); ++i) {
        all_read = join_source({argv[i], i}, block, dest, state) && all_read;
    }
    // A run broken off leaves the destination without its end record: it
    // reads as the start of the join.
    if (!interrupt_requested()) {
        write_end_record(dest);
    }
    if (!close_dest(dest)) {
        report(MSG_WRITE_FAILED);
        if (dest.cut_back_failed) {
            report(MSG_CUT_BACK_FAILED);
        }
        return EXIT_FAILURE;
    }
    return all_read ? EXIT_SUCCESS : EXIT_FAILURE;
}
