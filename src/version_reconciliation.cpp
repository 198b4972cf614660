#include "version_reconciliation.h"

#include "console.h"

static void print_version_notice(const VersionRecord& version)
{
    const VersionDateTime stamp = decode_version_datetime(version);
    report("成功通知: バージョンレコードを検出し、出力に書き込みました。\n");
    report("          バージョン: %i.%i 種類: %i 日付: %i/%i/%i %i:%i:%i ネットワーク: %i\n",
           version.major, version.minor, version.type, stamp.year, stamp.month, stamp.day,
           stamp.hour, stamp.minute, stamp.second, version.network);
}

// The notes on the version number end their second line; the warnings on the
// other fields do not, so that what is printed next continues on it.
static void report_differences(const VersionRecord& written, const VersionRecord& found)
{
    if (found.major != written.major) {
        report("  注意  : メジャーバージョンが違うことを検出しました。\n"
               "          すでに書き込んだバージョン: %i このファイルで検出したバージョン: %i\n",
               written.major, found.major);
    }
    if (found.minor != written.minor) {
        report("  注意  : マイナーバージョンが違うことを検出しました。\n"
               "          すでに書き込んだバージョン: %i このファイルで検出したバージョン: %i\n",
               written.minor, found.minor);
    }
    if (found.type != written.type) {
        report("  警告  : 種類(Type)が違うことを検出しました。\n");
        report("          すでに書き込んである種類: %i このファイルで検出した種類: %i",
               written.type, found.type);
    }
    if (found.network != written.network) {
        report("  警告  : ネットワークが違うことを検出しました。\n");
        report("          すでに書き込んであるネットワーク: %i このファイルで検出したネットワーク: %i",
               written.network, found.network);
    }
    if (found.format != written.format) {
        report("  警告  : データ形式(Format)が違うことを検出しました。\n");
        report("          すでに書き込んであるデータ形式: %i このファイルで検出したデータ形式: %i",
               written.format, found.format);
    }
    if (found.time_unit != written.time_unit) {
        report("  警告  : 時刻単位が違うことを検出しました。\n");
        report("          すでに書き込んである時刻単位: %i このファイルで検出した時刻単位: %i",
               written.time_unit, found.time_unit);
    }
}

void handle_version_record(JoinState& state, const RecordHeader& header, CaptureSource& source,
                           CaptureDest& dest)
{
    VersionRecord version;
    if (!read_version_body(source, version)) {
        report("失敗警告: バージョンレコードが読み取れませんでした。\n"
               "          データが不足しています。\n");
        return;
    }
    if (state.version_written) {
        report_differences(state.written_version, version);
        return;
    }
    print_version_notice(version);
    // The header goes out as read, its length too, even where that is not 18.
    write_record_header(dest, header);
    write_version_body(dest, version);
    state.written_version = version;
    state.version_written = true;
}
