#include "join_driver.h"

#include <cstdio>
#include <cstdlib>

#include "capture_layout.h"
#include "platform.h"
#include "version_reconciliation.h"

static const int RECORDS_PER_DOT = 100;

// Reads the next header with a record of the largest size buffered behind it,
// so that no read within the record refills the block. A refill moves the
// block's bytes, so the run queued from them is written first.
static bool next_record_header(CaptureSource& source, CaptureDest& dest, RecordHeader& header)
{
    if (bytes_ahead(source) < MAX_RECORD_SIZE && !source.exhausted) {
        write_queued(dest);
        buffer_ahead(source, MAX_RECORD_SIZE);
    }
    return read_record_header(source, header);
}

// A record cut short by the end of its source is dropped whole: the joined
// file never holds a header without its body.
static void copy_data_record(CaptureSource& source, const RecordHeader& header, CaptureDest& dest)
{
    if (!read_data_body(source, header)) {
        std::printf("失敗警告: データレコードが読み取れませんでした。\n"
                    "          データが不足しています。\n");
        return;
    }
    queue_bytes(dest, current_record(source), current_record_size(source));
}

// Walks the records of a source whose signature is right, until no complete
// header is left or a write fails. True when an end record was met.
static bool join_records(CaptureSource& source, CaptureDest& dest, JoinState& state)
{
    bool end_seen = false;
    // Counts within the current hundred, so that no count can overflow.
    int records_since_dot = 0;
    RecordHeader header;
    while (!dest.write_failed && next_record_header(source, dest, header)) {
        if (records_since_dot == 0) {
            std::fputc('.', stdout);
        }
        if (++records_since_dot == RECORDS_PER_DOT) {
            records_since_dot = 0;
        }
        switch (header.type) {
        case REC_VERSION:
            handle_version_record(state, header, source, dest);
            break;
        case REC_END:
            // The source may go on after it: the bytes that follow are read as records.
            std::printf("成功通知: 正規のファイル終了を検出しました。\n");
            end_seen = true;
            break;
        default:
            copy_data_record(source, header, dest);
            break;
        }
    }
    // The next source reuses the block that the queued run lies in.
    write_queued(dest);
    return end_seen;
}

static void report_wrong_signature(const char* text)
{
    std::printf("データファイルが不正です。\nヘッダ形式が違います。\n\n");
    std::printf("要求ヘッダ  : [%s]\nこのファイル: [%s]\n", CAPTURE_SIGNATURE, text);
}

// Joins one source into the destination. False when the source could not be
// opened or read to its end, or the destination could not be written.
static bool join_source(const char* path, unsigned char* block, CaptureDest& dest, JoinState& state)
{
    std::printf("ファイル %s から読み取っています...\n", path);
    CaptureSource source;
    if (!open_source(source, path, block)) {
        std::printf("失敗警告: ファイルを開けませんでした。\n");
        return false;
    }
    bool end_seen = false;
    char text[SIGNATURE_TEXT_SIZE];
    if (read_signature_text(source, text) && signature_matches(text)) {
        end_seen = join_records(source, dest, state);
    } else {
        report_wrong_signature(text);
    }
    close_source(source);
    if (dest.write_failed) {
        return false;
    }
    if (source.read_failed) {
        std::printf("失敗警告: ファイルの読み取りに失敗しました。\n");
    }
    std::fputs(end_seen ? "\n" : "\n失敗警告: 終了レコードが検出されていないのにファイルが終了しました。\n", stdout);
    return !source.read_failed;
}

int join_captures(int argc, char* argv[])
{
    if (argc < 2) {
        std::printf("Usage: %s [DestFile] [SourceFile] [SourceFile2] ...\n", argc > 0 ? argv[0] : "capjoin");
        return EXIT_SUCCESS;
    }
    const char* dest_path = argv[1];
    // Creating the destination would truncate a source that is the same file.
    for (int i = 2; i < argc; ++i) {
        if (names_same_file(dest_path, argv[i])) {
            std::printf("失敗警告: 作成ファイル %s が読み取りファイルにも指定されています。\n", dest_path);
            return EXIT_FAILURE;
        }
    }

    std::printf("作成ファイル %s を開いています...\n", dest_path);
    CaptureDest dest;
    if (!create_dest(dest, dest_path)) {
        std::printf("失敗警告: 作成ファイルを開けませんでした。\n");
        return EXIT_FAILURE;
    }
    write_signature(dest);
    JoinState state;
    // Allocated once, so that nothing is allocated while records are copied.
    static unsigned char block[SOURCE_BLOCK_SIZE];
    bool all_read = true;
    for (int i = 2; i < argc && !dest.write_failed; ++i) {
        all_read = join_source(argv[i], block, dest, state) && all_read;
    }
    write_end_record(dest);
    if (!close_dest(dest)) {
        std::printf("\n失敗警告: 作成ファイルへの書き込みに失敗しました。\n");
        return EXIT_FAILURE;
    }
    return all_read ? EXIT_SUCCESS : EXIT_FAILURE;
}
