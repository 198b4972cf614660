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

// A field that a later version record is held against the written one by,
// in the order in which they are compared, and what is printed when it
// differs: the value written, then this file's. A note (the version number)
// is one message of two lines; a warning is two messages, its heading and
// then the values, which end their line without a break, so that what is
// printed next continues on it.
struct ComparedField {
    int (*value)(const VersionRecord& version);
    const char* warning;  // a warning's heading; none for a note
    const char* values;
};

static constexpr ComparedField COMPARED_FIELDS[] = {
    {[](const VersionRecord& version) -> int { return version.major; }, nullptr, MSG_MAJOR_DIFFERS},
    {[](const VersionRecord& version) -> int { return version.minor; }, nullptr, MSG_MINOR_DIFFERS},
    {[](const VersionRecord& version) -> int { return version.type; }, MSG_TYPE_DIFFERS, MSG_TYPE_VALUES},
    {[](const VersionRecord& version) -> int { return version.network; }, MSG_NETWORK_DIFFERS, MSG_NETWORK_VALUES},
    {[](const VersionRecord& version) -> int { return version.format; }, MSG_FORMAT_DIFFERS, MSG_FORMAT_VALUES},
    {[](const VersionRecord& version) -> int { return version.time_unit; }, MSG_TIME_UNIT_DIFFERS,
     MSG_TIME_UNIT_VALUES},
};

static void report_differences(const VersionRecord& written, const VersionRecord& found)
{
    for (const ComparedField& field : COMPARED_FIELDS) {
        const int written_value = field.value(written);
        const int found_value = field.value(found);
        if (found_value == written_value) {
            continue;
        }
        if (field.warning != nullptr) {
            report(field.warning);
        }
        report(field.values, written_value, found_value);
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
