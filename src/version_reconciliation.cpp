#include "version_reconciliation.h"

#include "console.h"
#include "messages.h"

static void print_version_notice(const VersionRecord& version)
{
    const VersionDateTime stamp = decode_version_datetime(version);
    report(MSG_VERSION_WRITTEN);
    report(MSG_VERSION_LINE, version.major, version.minor, version.type, stamp.year, stamp.month, stamp.day,
           stamp.hour, stamp.minute, stamp.second, version.network);
}

// The notes on the version number end their second line; the warnings on the
// other fields do not, so that what is printed next continues on it.
static void report_differences(const VersionRecord& written, const VersionRecord& found)
{
    if (found.major != written.major) {
        report(MSG_MAJOR_DIFFERS, written.major, found.major);
    }
    if (found.minor != written.minor) {
        report(MSG_MINOR_DIFFERS, written.minor, found.minor);
    }
    if (found.type != written.type) {
        report(MSG_TYPE_DIFFERS);
        report(MSG_TYPE_VALUES, written.type, found.type);
    }
    if (found.network != written.network) {
        report(MSG_NETWORK_DIFFERS);
        report(MSG_NETWORK_VALUES, written.network, found.network);
    }
    if (found.format != written.format) {
        report(MSG_FORMAT_DIFFERS);
        report(MSG_FORMAT_VALUES, written.format, found.format);
    }
    if (found.time_unit != written.time_unit) {
        report(MSG_TIME_UNIT_DIFFERS);
        report(MSG_TIME_UNIT_VALUES, written.time_unit, found.time_unit);
    }
}

void handle_version_record(JoinState& state, const RecordHeader& header, CaptureSource& source,
                           CaptureDest& dest)
{
    VersionRecord version;
    if (!read_version_body(source, version)) {
        report(MSG_SHORT_VERSION);
        return;
    }
    if (state.version_written) {
        report_differences(state.written_version, version);
        return;
    }
    print_version_notice(version);
    // The header goes out as read, its length too, even where that is not 18.
    write_version_record(dest, header, version);
    state.written_version = version;
    state.version_written = true;
}
