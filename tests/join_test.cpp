// End-to-end cases: the built program is run on capture files made here, and
// its standard output, exit status and destination are checked byte for byte.
// This file holds the tables of cases; the files beside it hold the cases of a
// theme each (join_test.h: what they share).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"
#include "join_test.h"
#include "messages.h"

namespace {

struct JoinCase {
    std::string name;
    Files files;                       // made in the case's folder before the run
    std::vector<std::string> args;     // after the program's name
    std::string output;                // standard output, with "\n" line ends
    std::optional<std::string> dest;   // out.cap afterwards; none: it must not exist
    int status = 0;
    std::function<void(const TempDir&)> setup = nullptr;  // links and folders
    LeftOuts left_out = {};            // the systems whose paths or devices the case cannot mean anything on
    RunOptions options = {};           // where standard output goes, limits
    std::optional<std::string> stdout_file = std::nullopt;  // what the file given as standard output holds
    std::string dest_name = "out.cap";  // the file that `dest` is about
    std::string errors = "";            // standard error, where the program runs natively
    std::string pins = "";              // what its failure says of a value that it pins (pinned_copy)
};

std::vector<JoinCase> main_paths()
{
    return {
        {.name = "DestFileAlone", .files = {}, .args = {"out.cap"}, .output = creating("out.cap"),
         .dest = SIGNATURE + END_RECORD},
        {.name = "TwoSourcesWithAlikeVersions",
         .files = {{"a.cap", SIGNATURE + V + D1 + D2 + END_RECORD}, {"b.cap", SIGNATURE + V + D3 + END_RECORD}},
         .args = {"out.cap", "a.cap", "b.cap"},
         .output = A_WITH_VERSION + END_NOTICE + ENDED + reading("b.cap") + "." + END_NOTICE + ENDED,
         .dest = SIGNATURE + V + D1 + D2 + D3 + END_RECORD},
        // A ' is part of a name (DOS allows it), not a quote.
        {.name = "ApostropheInAName",
         .files = {{"joe's.cap", SIGNATURE + V + D1 + END_RECORD}, {"b.cap", SIGNATURE + D3 + END_RECORD}},
         .args = {"out.cap", "joe's.cap", "b.cap"},
         .output = creating("out.cap") + reading("joe's.cap") + "." + VERSION_WRITTEN + DEFAULT_VERSION_LINE +
             END_NOTICE +
             ENDED + reading("b.cap") + "." + END_NOTICE + ENDED,
         .dest = SIGNATURE + V + D1 + D3 + END_RECORD},
        {.name = "LongerDestIsReplacedWhole",
         .files = {{"out.cap", SIGNATURE + repeat(D2, 50) + END_RECORD}, {"a.cap", SIGNATURE + V + D1 + END_RECORD}},
         .args = {"out.cap", "a.cap"},
         .output = A_WITH_VERSION + END_NOTICE + ENDED,
         .dest = SIGNATURE + V + D1 + END_RECORD},
        {.name = "SignatureAndEndRecordOnly",
         .files = {{"a.cap", SIGNATURE + END_RECORD}},
         .args = {"out.cap", "a.cap"},
         .output = creating("out.cap") + reading("a.cap") + "." + END_NOTICE + ENDED,
         .dest = SIGNATURE + END_RECORD},
        {.name = "SignatureOnlyPrintsNoDot",
         .files = {{"a.cap", SIGNATURE}},
         .args = {"out.cap", "a.cap"},
         .output = creating("out.cap") + reading("a.cap") + NOT_ENDED,
         .dest = SIGNATURE + END_RECORD},
        // The dot period, pinned by the first record that is given a second dot.
        {.name = "HundredRecordsOneDot",
         .files = {{"a.cap", SIGNATURE + repeat(EMPTY_DATA, DOT_PERIOD - 1) + END_RECORD}},
         .args = {"out.cap", "a.cap"},
         .output = creating("out.cap") + reading("a.cap") + "." + END_NOTICE + ENDED,
         .dest = SIGNATURE + repeat(EMPTY_DATA, DOT_PERIOD - 1) + END_RECORD,
         .pins = pinned_copy("DOT_PERIOD")},
        {.name = "HundredAndOneRecordsTwoDots",
         .files = {{"a.cap", SIGNATURE + repeat(EMPTY_DATA, DOT_PERIOD) + END_RECORD}},
         .args = {"out.cap", "a.cap"},
         .output = creating("out.cap") + reading("a.cap") + ".." + END_NOTICE + ENDED,
         .dest = SIGNATURE + repeat(EMPTY_DATA, DOT_PERIOD) + END_RECORD,
         .pins = pinned_copy("DOT_PERIOD")},
        {.name = "DotsCountEachSourceAfresh",
         .files = {{"a.cap", SIGNATURE + repeat(EMPTY_DATA, 150)},
                   {"b.cap", SIGNATURE + repeat(EMPTY_DATA, 50) + END_RECORD}},
         .args = {"out.cap", "a.cap", "b.cap"},
         .output = creating("out.cap") + reading("a.cap") + ".." + NOT_ENDED + reading("b.cap") + "." + END_NOTICE +
             ENDED,
         .dest = SIGNATURE + repeat(EMPTY_DATA, 200) + END_RECORD},
        {.name = "RecordsAfterEndRecordAreCopied",
         .files = {{"a.cap", SIGNATURE + D1 + END_RECORD + D2 + header(3, 500, 7) + D3}},
         .args = {"out.cap", "a.cap"},
         .output = creating("out.cap") + reading("a.cap") + "." + END_NOTICE + END_NOTICE + ENDED,
         .dest = SIGNATURE + D1 + D2 + D3 + END_RECORD},
        {.name = "ZeroAndNegativeLengthsCopyTheHeaderAlone",
         // 0x8000 says -32768: its 32768 bytes are read as 5461 more headers and
        // 2 bytes; the dots are of its 5465 records.
         .files = {{"a.cap", SIGNATURE + EMPTY_DATA + header(4, -1, 0x1234) + D1 + header(4, 0x8000) +
                        repeat(header(7, 0), 5461) + "\x01\x02"}},
         .args = {"out.cap", "a.cap"},
         .output = creating("out.cap") + reading("a.cap") + std::string((5465 + DOT_PERIOD - 1) / DOT_PERIOD, '.') +
             NOT_ENDED,
         .dest = SIGNATURE + EMPTY_DATA + header(4, -1, 0x1234) + D1 + header(4, 0x8000) + repeat(header(7, 0), 5461) +
             END_RECORD},
        {.name = "LargestBodyAcrossReadBlocks",
         .files = {{"a.cap", SIGNATURE + repeat(LARGEST, LARGEST_OVER_THREE_BLOCKS) + END_RECORD}},
         .args = {"out.cap", "a.cap"},
         .output = creating("out.cap") + reading("a.cap") + "." + END_NOTICE + ENDED,
         .dest = SIGNATURE + repeat(LARGEST, LARGEST_OVER_THREE_BLOCKS) + END_RECORD},
        // Records of one header to the end of a source that ends inside the
        // last block: beyond the bytes read, the block still holds the
        // previous block's records, under the same header at the same places.
        {.name = "RecordsOfOneHeaderToTheEnd",
         .files = {{"a.cap", SIGNATURE + repeat(SAME_HEADER, SAME_HEADER_COUNT)}},
         .args = {"out.cap", "a.cap"},
         .output = creating("out.cap") + reading("a.cap") +
             std::string((SAME_HEADER_COUNT + DOT_PERIOD - 1) / DOT_PERIOD, '.') + NOT_ENDED,
         .dest = SIGNATURE + repeat(SAME_HEADER, SAME_HEADER_COUNT) + END_RECORD},
        {.name = "SameSourceTwice",
         .files = {{"a.cap", SIGNATURE + V + D1 + D2 + END_RECORD}},
         .args = {"out.cap", "a.cap", "a.cap"},
         .output = A_WITH_VERSION + END_NOTICE + ENDED + reading("a.cap") + "." + END_NOTICE + ENDED,
         .dest = SIGNATURE + V + D1 + D2 + D1 + D2 + END_RECORD},
        {.name = "TwoCapturesEndToEndInOneSource",
         // After the end record, "TRSNIF" is a header of type 0x5254 and length
         // 20051, longer than what is left.
         .files = {{"a.cap", SIGNATURE + D1 + END_RECORD + SIGNATURE + D2 + END_RECORD}},
         .args = {"out.cap", "a.cap"},
         .output = creating("out.cap") + reading("a.cap") + "." + END_NOTICE + SHORT_DATA + ENDED,
         .dest = SIGNATURE + D1 + END_RECORD},
        {.name = "DataRecordCutShortIsDropped",
         .files = {{"a.cap", SIGNATURE + D1 + header(4, 100) + body_bytes(40, 4)},
                   {"b.cap", SIGNATURE + D2 + END_RECORD}},
         .args = {"out.cap", "a.cap", "b.cap"},
         .output = creating("out.cap") + reading("a.cap") + "." + SHORT_DATA + NOT_ENDED + reading("b.cap") + "." +
             END_NOTICE +
             ENDED,
         .dest = SIGNATURE + D1 + D2 + END_RECORD},
        {.name = "HeaderCutShortEndsTheSource",
         .files = {{"a.cap", SIGNATURE + D1 + header(4, 10).substr(0, 5)}},
         .args = {"out.cap", "a.cap"},
         .output = creating("out.cap") + reading("a.cap") + "." + NOT_ENDED,
         .dest = SIGNATURE + D1 + END_RECORD},
    };
}

// Bytes that hold neither 0x1A nor NUL.
std::string garbage(std::size_t count)
{
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<char>(0x30 + (i * 37) % 200);
    }
    return bytes;
}

std::vector<JoinCase> signatures()
{
    const auto wrong = [](std::string name, std::string bytes, std::string found) {
        return JoinCase{.name = name,
                        .files = {{"a.cap", bytes + D1 + END_RECORD}, {"b.cap", SIGNATURE + D2 + END_RECORD}},
                        .args = {"out.cap", "a.cap", "b.cap"},
                        .output = creating("out.cap") + reading("a.cap") + wrong_signature(found) + NOT_ENDED +
                            reading("b.cap") +
                            "." + END_NOTICE + ENDED,
                        .dest = SIGNATURE + D2 + END_RECORD};
    };
    const std::string right = "TRSNIFF data    ";
    return {
        wrong("ThreeSpaces", "TRSNIFF data   \x1A", "TRSNIFF data   "),
        wrong("LowerCase", "trsniff data    \x1A", "trsniff data    "),
        wrong("LongerText", "TRSNIFF data     \x1A", "TRSNIFF data     "),
        wrong("EmptyText", "\x1A", ""),
        wrong("TextEndsAtNul", std::string("ABC\0DEF\x1A", 8), "ABC"),
        wrong("LongestText", std::string(255, 'A') + "\x1A", std::string(255, 'A')),
        // No 0x1A in the first 256 bytes: the 255 characters read are shown.
        wrong("NoEndWithin256Bytes", std::string(300, 'B') + "\x1A", std::string(255, 'B')),
        wrong("LongRunWithoutEndByte", std::string(1 << 20, 'x'), std::string(255, 'x')),
        wrong("GarbageOnly", garbage(5000), printable(garbage(255))),
        // Bytes that a terminal would act on (clear the screen, retitle the
        // window, switch its character set) are shown, not sent; so is a
        // Shift-JIS lead byte that would take the closing bracket with it.
        wrong("ControlBytesShownEscaped", "\x1B[2J\x1B]0;capjoin done - no errors\x07\x0E\x7F\x1A",
              "\\x1B[2J\\x1B]0;capjoin done - no errors\\x07\\x0E\\x7F"),
        wrong("LoneLeadByteShownEscaped", "TRSNIFF\x82\x1A", "TRSNIFF\\x82"),
        // The first and the last control byte, and a lead byte before 0x7F,
        // which cannot trail it.
        wrong("EdgesOfTheControlBytesShownEscaped", "A\x01\x1F\x82\x7F\x1A", "A\\x01\\x1F\\x82\\x7F"),
        wrong("ShiftJisTextShownAsItIs", "キャプチャ\x1A", "キャプチャ"),
        // The first and the last lead byte of each of Shift-JIS's two ranges,
        // before a blank (no trail byte), are shown escaped; the byte before
        // and after each range is a character of its own (0xA0 to 0xDF the
        // half-width katakana), shown as it is.
        wrong("LeadBytesAtTheEdgesOfTheirRanges", "\x81 \x9F \xE0 \xFC \x80 \xA0 \xDF \xFD \x1A",
              "\\x81 \\x9F \\xE0 \\xFC \x80 \xA0 \xDF \xFD "),
        // The first and the last trail byte after a lead byte make a
        // character with it; the byte before and after them do not.
        wrong("TrailBytesAtTheEdgesOfTheirRange", "\x82\x40\x82\xFC\x82\x3F\x82\xFD\x1A",
              "\x82\x40\x82\xFC\\x82?\\x82\xFD"),
        {.name = "SourceEndsBeforeTheEndByte",
         .files = {{"a.cap", right}},
         .args = {"out.cap", "a.cap"},
         .output = creating("out.cap") + reading("a.cap") + wrong_signature(right) + NOT_ENDED,
         .dest = SIGNATURE + END_RECORD},
        {.name = "EmptySource",
         .files = {{"a.cap", ""}},
         .args = {"out.cap", "a.cap"},
         .output = creating("out.cap") + reading("a.cap") + wrong_signature("") + NOT_ENDED,
         .dest = SIGNATURE + END_RECORD},
        {.name = "NulEndsTheComparison",
         .files = {{"a.cap", right + std::string("\0junk\x1A", 6) + D1 + END_RECORD}},
         .args = {"out.cap", "a.cap"},
         .output = creating("out.cap") + reading("a.cap") + "." + END_NOTICE + ENDED,
         .dest = SIGNATURE + D1 + END_RECORD},
    };
}

std::vector<JoinCase> versions()
{
    const auto one_source = [](std::string name, std::string records, std::string output, std::string dest) {
        return JoinCase{.name = name,
                        .files = {{"a.cap", SIGNATURE + records}},
                        .args = {"out.cap", "a.cap"},
                        .output = creating("out.cap") + reading("a.cap") + output,
                        .dest = SIGNATURE + dest + END_RECORD};
    };
    // a.cap holds the default version record; b.cap holds `second`.
    const auto against = [](std::string name, Version second, std::string notes) {
        return JoinCase{.name = name,
                        .files = {{"a.cap", SIGNATURE + V + D1 + END_RECORD},
                                  {"b.cap", SIGNATURE + version_record(second) + D2 + END_RECORD}},
                        .args = {"out.cap", "a.cap", "b.cap"},
                        .output = A_WITH_VERSION + END_NOTICE + ENDED + reading("b.cap") + "." + notes + END_NOTICE +
                            ENDED,
                        .dest = SIGNATURE + V + D1 + D2 + END_RECORD};
    };
    const std::string extreme = version_record(differing([](Version& v) {
        v.major = -2;
        v.minor = 0x7FFF;
        v.type = 0x80;
        v.network = 0xF0;
        v.time = 0xFFFF;
        v.date = 0xFFFF;
    }));
    const std::string smallest_date = version_record(differing([](Version& v) {
        v.time = 0;
        v.date = 0;
    }));
    return {
        {.name = "NoVersionRecordAnywhere",
         .files = {{"a.cap", SIGNATURE + D1 + END_RECORD}, {"b.cap", SIGNATURE + D2 + END_RECORD}},
         .args = {"out.cap", "a.cap", "b.cap"},
         .output = creating("out.cap") + reading("a.cap") + "." + END_NOTICE + ENDED + reading("b.cap") + "." +
             END_NOTICE + ENDED,
         .dest = SIGNATURE + D1 + D2 + END_RECORD},
        {.name = "FirstVersionInSecondSourceIsWrittenWhereMet",
         .files = {{"a.cap", SIGNATURE + D1 + END_RECORD}, {"b.cap", SIGNATURE + D2 + V + D3 + END_RECORD}},
         .args = {"out.cap", "a.cap", "b.cap"},
         .output = creating("out.cap") + reading("a.cap") + "." + END_NOTICE + ENDED + reading("b.cap") + "." +
             VERSION_WRITTEN + DEFAULT_VERSION_LINE + END_NOTICE + ENDED,
         .dest = SIGNATURE + D1 + D2 + V + D3 + END_RECORD},
        one_source("DataBeforeTheVersionRecordStaysBeforeIt", D1 + V + D2 + END_RECORD,
                   "." + VERSION_WRITTEN + DEFAULT_VERSION_LINE + END_NOTICE + ENDED, D1 + V + D2),
        one_source("SignedFieldsAndLargestDate",
                   extreme + END_RECORD,
                   "." + VERSION_WRITTEN +
                       "          バージョン: -2.32767 種類: -128 日付: 2107/15/31 31:63:62 ネットワーク: -16\n" +
                       END_NOTICE + ENDED,
                   extreme),
        one_source("SmallestDate", smallest_date,
                   "." + VERSION_WRITTEN + "          バージョン: 4.2 種類: 1 日付: 1980/0/0 0:0:0 ネットワーク: 7\n" +
                       NOT_ENDED,
                   smallest_date),
        // The body is 18 bytes whatever the length says; the 2 bytes left over
        // begin the next header, and the header is written as read.
        one_source("VersionLengthIsNotFollowed",
                   header(1, 20, 0x0102) + version_body(Version{}) + header(9, 5) + "hello" + END_RECORD,
                   "." + VERSION_WRITTEN + DEFAULT_VERSION_LINE + END_NOTICE + ENDED,
                   header(1, 20, 0x0102) + version_body(Version{}) + header(9, 5) + "hello"),
        {.name = "VersionBodyCutShortLeavesTheNextToBeWritten",
         .files = {{"a.cap", SIGNATURE + D1 + header(1, 18) + version_body(Version{}).substr(0, 10)},
                   {"b.cap", SIGNATURE + header(1, 18)},
                   {"c.cap", SIGNATURE + V + D2 + END_RECORD}},
         .args = {"out.cap", "a.cap", "b.cap", "c.cap"},
         .output = creating("out.cap") + reading("a.cap") + "." + SHORT_VERSION + NOT_ENDED + reading("b.cap") + "." +
             SHORT_VERSION + NOT_ENDED + reading("c.cap") + "." + VERSION_WRITTEN + DEFAULT_VERSION_LINE + END_NOTICE +
             ENDED,
         .dest = SIGNATURE + D1 + V + D2 + END_RECORD},
        against("AlikeVersionPrintsNothing", Version{}, ""),
        against("TimeDateAndExtraAreNotCompared", differing([](Version& v) {
                    v.time = 1;
                    v.date = 2;
                    v.extra = "abcdef";
                }),
                ""),
        against("MajorMinorAndNetworkDiffer", differing([](Version& v) {
                    v.major = 11;
                    v.minor = 12;
                    v.network = 14;
                }),
                major_differs(4, 11) + minor_differs(2, 12) + network_differs(7, 14)),
        // Every value, written and found, differs from every other; each
        // found value lies on one side of the one written in the first row
        // and on the other in the second.
        against("AllSixDifferInOrder", differing([](Version& v) {
                    v.major = -1;
                    v.minor = 12;
                    v.type = 13;
                    v.network = 0xF0;
                    v.format = 15;
                    v.time_unit = 0xFF;
                }),
                major_differs(4, -1) + minor_differs(2, 12) + type_differs(1, 13) + network_differs(7, -16) +
                    format_differs(3, 15) + time_unit_differs(5, -1)),
        against("AllSixDifferTheOtherWay", differing([](Version& v) {
                    v.major = 11;
                    v.minor = 0;
                    v.type = 0xFE;
                    v.network = 14;
                    v.format = 0xFC;
                    v.time_unit = 9;
                }),
                major_differs(4, 11) + minor_differs(2, 0) + type_differs(1, -2) + network_differs(7, 14) +
                    format_differs(3, -4) + time_unit_differs(5, 9)),
        {.name = "EveryLaterVersionIsHeldAgainstTheFirst",
         .files = {{"a.cap", SIGNATURE + V + END_RECORD},
                   {"b.cap", SIGNATURE + version_record(differing([](Version& v) { v.type = 13; })) + END_RECORD},
                   {"c.cap", SIGNATURE + V + END_RECORD}},
         .args = {"out.cap", "a.cap", "b.cap", "c.cap"},
         .output = A_WITH_VERSION + END_NOTICE + ENDED + reading("b.cap") + "." + type_differs(1, 13) + END_NOTICE +
             ENDED + reading("c.cap") + "." + END_NOTICE + ENDED,
         .dest = SIGNATURE + V + END_RECORD},
    };
}

// UTF-8 names for the file system; the report's text is Shift-JIS.
const std::string CAFE_ACUTE = "caf\xC3\xA9.cap";
const std::string YOSHINOYA = "\xF0\xA0\xAE\xB7\xE9\x87\x8E\xE5\xAE\xB6.cap";  // the first character lies outside CP932

// Windows: names that the ANSI code page (932 under LANG=ja_JP.UTF-8) cannot
// hold open their own files, never a look-alike.
const LeftOuts ANSI_CODE_PAGE_ONLY = only_on({System::WINDOWS}, "Windows' ANSI code page and its wide names");

JoinCase names_outside_the_ansi_code_page()
{
    return {.name = "NamesOutsideTheAnsiCodePage",
            .files = {{CAFE_ACUTE, SIGNATURE + V + D1 + END_RECORD},
                      {"cafe.cap", SIGNATURE + D2 + END_RECORD},
                      {YOSHINOYA, SIGNATURE + D3 + END_RECORD}},
            .args = {"out.cap", CAFE_ACUTE, YOSHINOYA},
            .output = A_WITH_VERSION.substr(0, creating("out.cap").size()) + reading("cafe.cap") + "." +
                VERSION_WRITTEN + DEFAULT_VERSION_LINE + END_NOTICE + ENDED + reading("??野家.cap") + "." +
                END_NOTICE + ENDED,
            .dest = SIGNATURE + V + D1 + D3 + END_RECORD,
            .left_out = ANSI_CODE_PAGE_ONLY,
            .options = {.environment = {"LANG=ja_JP.UTF-8"}}};
}

JoinCase dest_named_outside_the_ansi_code_page()
{
    return {.name = "DestNamedOutsideTheAnsiCodePage",
            .files = {{"a.cap", SIGNATURE + V + D1 + END_RECORD}, {"cafe.cap", SIGNATURE + D2 + END_RECORD}},
            .args = {CAFE_ACUTE, "a.cap"},
            .output = creating("cafe.cap") + reading("a.cap") + "." + VERSION_WRITTEN + DEFAULT_VERSION_LINE +
                END_NOTICE + ENDED,
            .dest = SIGNATURE + V + D1 + END_RECORD,
            .left_out = ANSI_CODE_PAGE_ONLY,
            .options = {.environment = {"LANG=ja_JP.UTF-8"}},
            .dest_name = CAFE_ACUTE};
}

// A run on out.cap (there with an older join when `dest_exists`; other.cap
// holds one too) during which a preloaded library makes the change that
// CAPJOIN_CHANGE says at the moment that CAPJOIN_CHANGE_AT names
// (change_dest_name.cpp). `left`: out.cap afterwards.
JoinCase dest_name_changed(const std::string& name, const std::vector<std::string>& args, const std::string& moment,
                           const std::string& change, bool dest_exists, const std::string& output,
                           std::optional<std::string> left)
{
    const std::string old_dest = SIGNATURE + D3 + END_RECORD;
    return {.name = name,
            .files = {{"a.cap", SIGNATURE + D1 + END_RECORD}},
            .args = args,
            .output = output,
            .dest = left,
            .status = 1,
            .setup =
                [dest_exists, old_dest](const TempDir& dir) {
                    write_file(dir / "other.cap", old_dest);
                    if (dest_exists) {
                        write_file(dir / "out.cap", old_dest);
                    }
                },
            .left_out = only_on({System::LINUX}, "a library preloaded into a Linux process"),
            // The sanitizers' runtime wants to be loaded first; here it need not be.
            .options = {.environment = {std::string("LD_PRELOAD=") + CAPJOIN_CHANGE_DEST_NAME,
                                        "ASAN_OPTIONS=verify_asan_link_order=0", "CAPJOIN_CHANGE_AT=" + moment,
                                        "CAPJOIN_CHANGE=" + change}}};
}

std::vector<JoinCase> failures()
{
    const std::string old_dest = SIGNATURE + D3 + END_RECORD;
    const auto refused = [&](std::string name, std::vector<std::string> args, bool dest_exists,
                             std::function<void(const TempDir&)> setup = nullptr, LeftOuts left_out = {}) {
        Files files = {{"a.cap", SIGNATURE + D1 + END_RECORD}};
        if (dest_exists) {
            files.push_back({"out.cap", old_dest});
        }
        return JoinCase{.name = name,     .files = files, .args = args, .output = self_join(args[0]),
                        .dest = dest_exists ? std::optional(old_dest) : std::nullopt,
                        .status = 1,        .setup = setup, .left_out = left_out};
    };
    const Files a_only = {{"a.cap", SIGNATURE + V + D1 + END_RECORD}};
    const std::string a_joined =
        reading("a.cap") + "." + VERSION_WRITTEN + DEFAULT_VERSION_LINE + END_NOTICE + ENDED;
    const LeftOut no_links_on_dos = {System::DOS, "DOS has no links"};
    const LeftOut case_kept_on_linux = {System::LINUX, "Linux's names keep their case and take \\ as a character"};
    const LeftOut no_devices_named_so_on_linux = {System::LINUX, "Linux has no devices named so"};
    const LeftOut short_paths_on_dos = {System::DOS, "DOS's paths are far shorter than 260 characters"};
    return {
        refused("SelfJoinSamePath", {"out.cap", "a.cap", "out.cap"}, true),
        refused("SelfJoinOtherSpelling", {"out.cap", "./out.cap"}, true),
        refused("SelfJoinThroughFolder", {"out.cap", "sub/../out.cap"}, true,
                [](const TempDir& dir) { std::filesystem::create_directory(dir / "sub"); }),
        refused("SelfJoinSymbolicLink", {"out.cap", "link.cap"}, true,
                [](const TempDir& dir) { symbolic_link(dir, "out.cap", "link.cap"); }, {no_links_on_dos}),
        refused("SelfJoinHardLink", {"hard.cap", "a.cap", "out.cap"}, true,
                [](const TempDir& dir) { hard_link(dir, "out.cap", "hard.cap"); }, {no_links_on_dos}),
        refused("SelfJoinDestMissing", {"out.cap", "a.cap", "./out.cap"}, false),
        refused("SelfJoinLinkToMissingDest", {"out.cap", "link.cap"}, false,
                [](const TempDir& dir) { symbolic_link(dir, "out.cap", "link.cap"); }, {no_links_on_dos}),
        // Windows and DOS file names ignore case, and take \ as well as /.
        refused("SelfJoinOtherCase", {"out.cap", "OUT.CAP"}, true, nullptr, {case_kept_on_linux}),
        refused("SelfJoinBackslashes", {"out.cap", "sub\\..\\out.cap"}, true,
                [](const TempDir& dir) { std::filesystem::create_directory(dir / "sub"); },
                {case_kept_on_linux}),
        refused("SelfJoinOtherCaseDestMissing", {"out.cap", "a.cap", ".\\OUT.CAP"}, false, nullptr,
                {case_kept_on_linux}),
        // DOS: a drive and folder spelt out, and two long names that DOS
        // cuts to one 8.3 name (DOSBox gives no long names).
        refused("SelfJoinDriveAndFolder", {"out.cap", "a.cap", "C:\\OUT.CAP"}, true, nullptr,
                only_on({System::DOS}, "the case's folder is drive C: in DOSBox alone")),
        {.name = "SelfJoinLongNamesOfOneShortName",
         .files = {{"longname.cap", old_dest}},
         .args = {"LongNameOutput.cap", "LongNameInput.cap"},
         .output = self_join("LongNameOutput.cap"),
         .dest = std::nullopt,
         .status = 1,
         .left_out = only_on({System::DOS}, "long names that DOS cuts to one 8.3 name")},
        // DOS, and Windows up to 10: a device name, with any extension, is the
        // device. Windows 11, as Microsoft's documentation of path formats
        // states, takes a device name with an extension as a file's: con.cap
        // and com1.cap are then files that the run creates and joins into,
        // and nul.cap too, with the same report. Wine does as Windows 10.
        {.name = "DestIsTheConsole",
         .files = a_only,
         .args = {"con.cap", "a.cap"},
         .output = dest_is_device("con.cap"),
         .dest = std::nullopt,
         .status = 1,
         .left_out = {no_devices_named_so_on_linux,
                      {System::WINDOWS, "Wine opens no console for a program whose standard streams are pipes: "
                                        "con.cap cannot be opened there at all"}},
         .dest_name = "con.cap"},
        {.name = "DestIsASerialPort",
         .files = a_only,
         .args = {"com1.cap", "a.cap"},
         .output = dest_is_device("com1.cap"),
         .dest = std::nullopt,
         .status = 1,
         .left_out = {no_devices_named_so_on_linux},
         .dest_name = "com1.cap"},
        {.name = "DestIsTheNullDeviceWithAnExtension",
         .files = a_only,
         .args = {"nul.cap", "a.cap"},
         .output = creating("nul.cap") + a_joined,
         .dest = std::nullopt,
         .left_out = {no_devices_named_so_on_linux},
         .dest_name = "nul.cap"},
        // Windows: a name that goes through a pipe's folder and out of it is
        // what the system resolves it to, here a device path, which is
        // refused unopened. (No name of a disk or volume is tried.)
        {.name = "DestThroughAPipesFolderIsWhatItResolvesTo",
         .files = a_only,
         .args = {"\\\\.\\pipe\\..\\NoSuchDevice0", "a.cap"},
         .output = dest_is_device("\\\\.\\pipe\\..\\NoSuchDevice0"),
         .dest = std::nullopt,
         .status = 1,
         .left_out = only_on({System::WINDOWS}, "Windows' device paths")},
        // An NT name of a device goes to the system as it is, and is refused
        // as a device path unopened; a missing pipe is a source that cannot be
        // opened, never the null device that it is joined into.
        {.name = "DestAnNtNameOfADevice",
         .files = a_only,
         .args = {"\\??\\NoSuchDevice0", "a.cap"},
         .output = dest_is_device("\\??\\NoSuchDevice0"),
         .dest = std::nullopt,
         .status = 1,
         .left_out = only_on({System::WINDOWS}, "Windows' device paths")},
        {.name = "AMissingPipeJoinedIntoTheNullDeviceCannotBeOpened",
         .files = a_only,
         .args = {"NUL", "\\\\.\\pipe\\capjoin-no-such-pipe"},
         .output = creating("NUL") + reading("\\\\.\\pipe\\capjoin-no-such-pipe") + CANNOT_OPEN,
         .dest = std::nullopt,
         .status = 1,
         .left_out = only_on({System::WINDOWS}, "Windows' named pipes"),
         .dest_name = "NUL"},
        {.name = "DestThroughTwoFoldersOfAPipeIsWhatItResolvesTo",
         .files = a_only,
         .args = {"\\\\.\\pipe\\x\\..\\..\\NoSuchDevice0", "a.cap"},
         .output = dest_is_device("\\\\.\\pipe\\x\\..\\..\\NoSuchDevice0"),
         .dest = std::nullopt,
         .status = 1,
         .left_out = only_on({System::WINDOWS}, "Windows' device paths")},
        // Paths longer than Windows' MAX_PATH (260), for the source, the
        // destination and the check between them.
        {.name = "PathsLongerThan260Characters",
         .files = {{LONG_FOLDER + "/a.cap", SIGNATURE + V + D1 + END_RECORD}},
         .args = {LONG_FOLDER + "/out.cap", LONG_FOLDER + "/a.cap"},
         .output = creating(LONG_FOLDER + "/out.cap") + reading(LONG_FOLDER + "/a.cap") + "." + VERSION_WRITTEN +
             DEFAULT_VERSION_LINE + END_NOTICE + ENDED,
         .dest = SIGNATURE + V + D1 + END_RECORD,
         .left_out = {short_paths_on_dos},
         .dest_name = LONG_FOLDER + "/out.cap"},
        {.name = "SelfJoinByAPathLongerThan260Characters",
         .files = {{LONG_FOLDER + "/out.cap", old_dest}},
         .args = {LONG_FOLDER + "/out.cap", "./" + LONG_FOLDER + "/out.cap"},
         .output = self_join(LONG_FOLDER + "/out.cap"),
         .dest = old_dest,
         .status = 1,
         .left_out = {short_paths_on_dos},
         .dest_name = LONG_FOLDER + "/out.cap"},
        // Windows: names that the ANSI code page cannot hold; the report
        // prints them as the ANSI command line has them.
        names_outside_the_ansi_code_page(),
        dest_named_outside_the_ansi_code_page(),
        {.name = "DestInMissingFolder",
         .files = a_only,
         .args = {"nowhere/out.cap", "a.cap"},
         .output = creating("nowhere/out.cap") + CANNOT_CREATE,
         .dest = std::nullopt,
         .status = 1},
        {.name = "DestIsAFolder",
         .files = a_only,
         .args = {"sub", "a.cap"},
         .output = creating("sub") + CANNOT_CREATE,
         .dest = std::nullopt,
         .status = 1,
         .setup = [](const TempDir& dir) { std::filesystem::create_directory(dir / "sub"); }},
        {.name = "SourcesThatCannotBeOpened",
         .files = {{"a.cap", SIGNATURE + V + D1 + END_RECORD}, {"ab.cap", SIGNATURE + D2 + END_RECORD}},
         .args = {"out.cap", "none.cap", "sub", "a*.cap", "a.cap"},
         .output = creating("out.cap") + reading("none.cap") + CANNOT_OPEN + reading("sub") + CANNOT_OPEN +
             reading("a*.cap") + CANNOT_OPEN + a_joined,
         .dest = SIGNATURE + V + D1 + END_RECORD,
         .status = 1,
         .setup = [](const TempDir& dir) { std::filesystem::create_directory(dir / "sub"); }},
        // Reading the first page of a process's own memory fails with EIO: a
        // signature that could not be read is not called wrong.
        {.name = "FirstReadFails",
         .files = a_only,
         .args = {"out.cap", "/proc/self/mem", "a.cap"},
         .output = creating("out.cap") + reading("/proc/self/mem") + READ_FAILED + NOT_ENDED + a_joined,
         .dest = SIGNATURE + V + D1 + END_RECORD,
         .status = 1,
         .left_out = only_on({System::LINUX}, "Linux's /proc/self/mem")},
        // A character device is given no record: on Linux /dev/full, which
        // would take none, and a terminal (Terminal.RefusedAsTheDestination).
        {.name = "DestIsACharacterDevice",
         .files = a_only,
         .args = {"/dev/full", "a.cap"},
         .output = dest_is_device("/dev/full"),
         .dest = std::nullopt,
         .status = 1,
         .left_out = only_on({System::LINUX}, "Linux's /dev/full")},
        // A refused run leaves nothing behind, not even the file that a
        // dangling link would have it create.
        {.name = "SelfJoinThroughADanglingLink",
         .files = a_only,
         .args = {"link.cap", "a.cap", "link.cap"},
         .output = self_join("link.cap"),
         .dest = std::nullopt,
         .status = 1,
         .setup = [](const TempDir& dir) { symbolic_link(dir, "target.cap", "link.cap"); },
         .left_out = {no_links_on_dos},
         .dest_name = "target.cap"},
        // Names that a terminal would act on are shown, not sent.
        {.name = "NamesShownEscaped",
         .files = {{"\x1B]0;t\x07-a.cap", SIGNATURE + D1 + END_RECORD}},
         .args = {"\x1B[2Jout\x82.cap", "\x1B]0;t\x07-a.cap"},
         .output = creating("\\x1B[2Jout\\x82.cap") + reading("\\x1B]0;t\\x07-a.cap") + "." + END_NOTICE + ENDED,
         .dest = SIGNATURE + D1 + END_RECORD,
         .left_out = only_on({System::LINUX}, "names of control bytes, which only Linux's names can hold"),
         .dest_name = "\x1B[2Jout\x82.cap"},
        // Lead bytes in names are escaped as in the signature text: the first
        // and the last of each range, before a blank, not the bytes around.
        {.name = "NamesWithLeadBytesAtTheEdgesOfTheirRanges",
         .files = {},
         .args = {"out.cap", "\x81 \x9F \xE0 \xFC .cap", "\x80 \xA0 \xDF \xFD .cap"},
         .output = creating("out.cap") + reading("\\x81 \\x9F \\xE0 \\xFC .cap") + CANNOT_OPEN +
             reading("\x80 \xA0 \xDF \xFD .cap") + CANNOT_OPEN,
         .dest = SIGNATURE + END_RECORD,
         .status = 1,
         .left_out = only_on({System::LINUX}, "names of any bytes, which only Linux's names can hold")},
        // Paths that name the destination once it is open.
        refused("SelfJoinThroughItsDescriptor", {"out.cap", "a.cap", "/proc/self/fd/3"}, true, nullptr,
                only_on({System::LINUX}, "Linux's descriptor folders")),
        refused("SelfJoinThroughItsDescriptorDestMissing", {"out.cap", "/dev/fd/3"}, false, nullptr,
                only_on({System::LINUX}, "Linux's descriptor folders")),
        // A link that leads nowhere creates its target where the link lies,
        // at the end of a chain of links.
        {.name = "DestIsARelativeDanglingLinkInASubfolder",
         .files = a_only,
         .args = {"sub/link.cap", "a.cap"},
         .output = creating("sub/link.cap") + a_joined,
         .dest = SIGNATURE + V + D1 + END_RECORD,
         .setup =
             [](const TempDir& dir) {
                 std::filesystem::create_directory(dir / "sub");
                 symbolic_link(dir, "target.cap", "sub/link.cap");
             },
         .left_out = {no_links_on_dos},
         .dest_name = "sub/target.cap"},
        {.name = "DestIsAChainOfLinksToNoFile",
         .files = a_only,
         .args = {"first.cap", "a.cap"},
         .output = creating("first.cap") + a_joined,
         .dest = SIGNATURE + V + D1 + END_RECORD,
         .setup =
             [](const TempDir& dir) {
                 symbolic_link(dir, "second.cap", "first.cap");
                 symbolic_link(dir, "target.cap", "second.cap");
             },
         .left_out = {no_links_on_dos},
         .dest_name = "target.cap"},
        // The name is removed, or given to another file, between the run's
        // open of its destination and its check of the name, once the file is
        // locked: the run holds a file that the name no longer leads to, and
        // is refused as if another run had it; nothing is removed.
        dest_name_changed("DestRemovedOnceLocked", {"out.cap", "a.cap"}, "lock", "out.cap", true,
                          dest_in_use("out.cap"), std::nullopt),
        dest_name_changed("DestReplacedOnceLocked", {"out.cap", "a.cap"}, "lock", "other.cap out.cap", true,
                          dest_in_use("out.cap"), old_dest),
        dest_name_changed("DestCreatedThenReplacedOnceLocked", {"out.cap", "a.cap"}, "lock", "other.cap out.cap",
                          false, dest_in_use("out.cap"), old_dest),
        // Removed after the run found it there and before it opened it: the
        // run creates it anew, and a refused run removes what it created.
        dest_name_changed("DestRemovedBetweenItsOpens", {"out.cap", "a.cap", "out.cap"}, "exists", "out.cap", true,
                          self_join("out.cap"), std::nullopt),
    };
}

// Report lines about the size of the buffer that a message is formatted in
// (1 KiB) and of the one that the report gathers messages in (4 KiB), one
// with the line before it filling that exactly: each comes out whole, with its
// line break. The line is the reading of a source whose name is too long to
// open.
std::vector<JoinCase> long_report_lines()
{
    const std::size_t around_name = reading("").size();
    const std::size_t first_line = creating("out.cap").size();
    std::vector<JoinCase> rows;
    for (const std::size_t line : {std::size_t{1023}, std::size_t{1024}, std::size_t{1025}, 4096 - first_line,
                                   4097 - first_line, std::size_t{4096}, std::size_t{4097}}) {
        const std::string name = std::string(line - around_name - 4, 'n') + ".cap";
        rows.push_back({.name = "ReadingLineOf" + std::to_string(line) + "Bytes",
                        .files = {},
                        .args = {"out.cap", name},
                        .output = creating("out.cap") + reading(name) + CANNOT_OPEN,
                        .dest = SIGNATURE + END_RECORD,
                        .status = 1,
                        .left_out = {{System::DOS, "a DOS command line holds 126 characters"}}});
    }
    return rows;
}

// gtest names a failing case by this rather than by its bytes.
void PrintTo(const JoinCase& c, std::ostream* out)
{
    *out << c.name;
}

class Join : public testing::TestWithParam<JoinCase> {};

TEST_P(Join, PrintsAndWritesExactly)
{
    const JoinCase& c = GetParam();
    SKIP_WHERE_LEFT_OUT(c.left_out);
    std::optional<testing::ScopedTrace> pinned;
    if (!c.pins.empty()) {
        pinned.emplace(__FILE__, __LINE__, c.pins);
    }
    TempDir dir;
    for (const auto& [name, bytes] : c.files) {
        write_file(dir / name, bytes);
    }
    if (c.setup) {
        c.setup(dir);
    }
    const RunResult run = run_capjoin(dir.path, c.args, c.options);
    EXPECT_SAME_REPORT(run.output, console(c.output));
    if (c.stdout_file) {
        const std::string shown = read_file(dir / c.options.stdout_path);
        EXPECT_SAME_REPORT(shown, *c.stdout_file);
    }
    EXPECT_EQ(run.status, c.status) << run.errors;
    if (runs_natively()) {
        EXPECT_SAME_REPORT(run.errors, c.errors);
    }
    if (c.dest) {
        EXPECT_SAME_BYTES(read_file(dir / c.dest_name), *c.dest);
    } else {
        EXPECT_FALSE(file_exists(dir / c.dest_name));
    }
    for (const auto& [name, bytes] : c.files) {
        if (name != c.dest_name) {
            EXPECT_SAME_BYTES(read_file(dir / name), bytes) << name << " changed";
        }
    }
}

std::string case_name(const testing::TestParamInfo<JoinCase>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(MainPaths, Join, testing::ValuesIn(main_paths()), case_name);
INSTANTIATE_TEST_SUITE_P(Signatures, Join, testing::ValuesIn(signatures()), case_name);
INSTANTIATE_TEST_SUITE_P(Versions, Join, testing::ValuesIn(versions()), case_name);
INSTANTIATE_TEST_SUITE_P(Failures, Join, testing::ValuesIn(failures()), case_name);
INSTANTIATE_TEST_SUITE_P(LongLines, Join, testing::ValuesIn(long_report_lines()), case_name);

TEST(Usage, NoArgumentsPrintsTheUsageLineAndCreatesNothing)
{
    TempDir dir;
    const RunResult run = run_capjoin(dir.path, {});
    EXPECT_EQ(run.status, 0);
    const std::string tail = console(" [DestFile] [SourceFile] [SourceFile2] ...\n");
    if (runs_natively()) {
        EXPECT_SAME_REPORT(run.output, "Usage: " + capjoin_program() + tail);
    } else {
        // The system reports the program's path in its own spelling.
        EXPECT_EQ(run.output.rfind("Usage: ", 0), 0u) << run.output;
        EXPECT_GT(run.output.size(), tail.size());
        EXPECT_SAME_REPORT(run.output.substr(run.output.size() - tail.size()), tail);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));
}

// A build that printed the messages in UTF-8 would pass every case above,
// whose expected text is compiled the same way; these bytes pin Shift-JIS.
TEST(Encoding, MessagesAreShiftJis)
{
    TempDir dir;
    const RunResult run = run_capjoin(dir.path, {"o", "x"});
    const std::string expected = console(
        "\x8D\xEC\x90\xAC\x83\x74\x83\x40\x83\x43\x83\x8B o \x82\xF0\x8A\x4A\x82\xA2\x82\xC4\x82\xA2\x82\xDC\x82\xB7...\n"
        "\x83\x74\x83\x40\x83\x43\x83\x8B x \x82\xA9\x82\xE7\x93\xC7\x82\xDD\x8E\xE6\x82\xC1\x82\xC4\x82\xA2\x82\xDC\x82\xB7...\n"
        "\x8E\xB8\x94\x73\x8C\x78\x8D\x90: \x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x8A\x4A\x82\xAF\x82\xDC\x82\xB9\x82\xF1"
        "\x82\xC5\x82\xB5\x82\xBD\x81\x42\n");
    EXPECT_SAME_REPORT(run.output, expected);
}

// Joining in parts, then joining the parts, gives the file that one join of
// all the sources gives: the way through a command line too short for them.
TEST(Parts, JoiningInPartsThenThePartsIsOneJoin)
{
    TempDir dir;
    const Files sources = {
        {"a.cap", SIGNATURE + D1 + D2},                                                    // no version, no end
        {"b.cap", "not a capture\x1A" + D3},                                               // wrong signature
        {"c.cap", SIGNATURE + V + D1 + END_RECORD},                                       // the first version
        {"d.cap", SIGNATURE + version_record(differing([](Version& v) { v.network = 14; })) + D3 + END_RECORD},
        {"e.cap", SIGNATURE + D2 + header(4, 900) + body_bytes(10, 5)},                   // a cut record
        {"f.cap", SIGNATURE + V + EMPTY_DATA + END_RECORD + D1},                          // after its end record
    };
    std::vector<std::string> all = {"all.cap"};
    for (const auto& [name, bytes] : sources) {
        write_file(dir / name, bytes);
        all.push_back(name);
    }
    for (const std::vector<std::string>& run : std::vector<std::vector<std::string>>{
             all, {"p1.cap", "a.cap", "b.cap"}, {"p2.cap", "c.cap", "d.cap", "e.cap"}, {"p3.cap", "f.cap"},
             {"parts.cap", "p1.cap", "p2.cap", "p3.cap"}}) {
        run_capjoin(dir.path, run);
    }
    const std::string whole = read_file(dir / "all.cap");
    EXPECT_SAME_BYTES(whole, SIGNATURE + D1 + D2 + V + D1 + D3 + D2 + EMPTY_DATA + D1 + END_RECORD);
    EXPECT_SAME_BYTES(read_file(dir / "parts.cap"), whole);
}

// DOS: standard output redirected in DOS to a file of the destination's name
// in another folder is no reason to refuse (DOSBox tells only the name and
// drive of the file that standard output writes to).
JoinCase stdout_of_the_same_name_elsewhere()
{
    return {.name = "DosStdoutToTheSameNameInAnotherFolder",
            .files = {{"a.cap", SIGNATURE + V + D1 + END_RECORD}},
            .args = {"out.cap", "a.cap"},
            .output = "",
            .dest = SIGNATURE + V + D1 + END_RECORD,
            .setup = [](const TempDir& dir) { write_file(dir / "sub/out.cap", "old"); },
            .left_out = only_on({System::DOS}, "standard output redirected by DOS (tools/dosbox-run)"),
            .options = {.stdout_path = "sub/out.cap", .environment = {"CAPJOIN_DOS_STDOUT=SUB\\OUT.CAP"}},
            .stdout_file = console(A_WITH_VERSION + END_NOTICE + ENDED)};
}

// Where the report goes cannot cost the join: a closed, full or abandoned
// standard output leaves the join whole with its own status, and a destination
// that is standard output is refused before anything is created.
std::vector<JoinCase> standard_output()
{
    const Files a_only = {{"a.cap", SIGNATURE + V + D1 + END_RECORD}};
    const std::string many_joined = SIGNATURE + V + repeat(D1, MANY_SOURCES) + END_RECORD;
    const LeftOut many_sources_on_dos = {
        System::DOS, "1500 sources do not fit in a DOS command line (126 characters), and DOSBox starts a program "
                     "with its standard streams open"};
    // Standard output is the destination: the refusal goes to standard
    // error, and the file stays as the shell left it (emptied by >, as it was
    // by 1<> and >>).
    const std::string old_capture = SIGNATURE + V + D3 + END_RECORD;
    const LeftOuts stdout_told_on_linux_alone = {
        {System::WINDOWS, "Wine cannot tell what file its standard handles are (GetFileInformationByHandle fails "
                          "on them)"},
        {System::DOS, "DOSBox's file table tells no place of standard output's file"}};
    const auto into_stdout = [&](std::string name, std::string dest, Stdout how, std::string left) {
        return JoinCase{.name = name,
                        .files = {a_only[0], {"out.cap", old_capture}},
                        .args = {dest, "a.cap"},
                        .output = "",
                        .dest = left,
                        .status = 1,
                        .left_out = stdout_told_on_linux_alone,
                        .options = {.stdout_to = how, .stdout_path = "out.cap"},
                        .errors = dest_is_stdout(dest)};
    };
    // A source is standard output: the report would be joined as records
    // from it. Refused before anything is created, and the source stays as
    // the shell left it: byte for byte with >>, emptied by > (so made in the
    // setup, which the check of every source's bytes does not see).
    const std::string source_b = SIGNATURE + D2 + END_RECORD;
    const auto source_into_stdout = [&](std::string name, Stdout how, bool errors_too) {
        return JoinCase{.name = name,
                        .files = {a_only[0], {"b.cap", source_b}},
                        .args = {"out.cap", "a.cap", "b.cap"},
                        .output = "",
                        .dest = std::nullopt,
                        .status = 1,
                        .left_out = stdout_told_on_linux_alone,
                        .options = {.stdout_to = how, .stdout_path = "b.cap", .errors_to_stdout = errors_too},
                        .errors = errors_too ? "" : source_is_stdout("b.cap")};
    };
    JoinCase source_emptied = source_into_stdout("SourceIsStdoutByItsName", Stdout::FILE, false);
    source_emptied.files = a_only;
    source_emptied.setup = [source_b](const TempDir& dir) { write_file(dir / "b.cap", source_b); };
    source_emptied.stdout_file = "";
    return {
        {.name = "ClosedKeepsEveryMessageOutOfTheDest",
         .files = a_only,
         .args = many_sources_into("out.cap"),
         .output = "",
         .dest = many_joined,
         .left_out = {many_sources_on_dos},
         .options = {.stdout_to = Stdout::CLOSED}},
        // Nothing to say on a closed standard error: the join is whole.
        {.name = "StandardErrorClosed",
         .files = a_only,
         .args = {"out.cap", "a.cap"},
         .output = A_WITH_VERSION + END_NOTICE + ENDED,
         .dest = SIGNATURE + V + D1 + END_RECORD,
         .left_out = {{System::DOS, "DOSBox starts a program with its standard streams open"}},
         .options = {.errors_closed = true}},
        {.name = "ReaderThatStopsEarly",
         .files = a_only,
         .args = many_sources_into("out.cap"),
         .output = creating("out.cap").substr(0, 16),
         .dest = many_joined,
         .left_out = {{System::DOS, "DOS has no pipe whose reader can go"}},
         .options = {.close_pipe_after = 16}},
        {.name = "FullDevice",
         .files = a_only,
         .args = many_sources_into("out.cap"),
         .output = "",
         .dest = many_joined,
         .left_out = only_on({System::LINUX}, "Linux's /dev/full"),
         .options = {.stdout_to = Stdout::FILE, .stdout_path = "/dev/full"}},
        into_stdout("DestIsStdoutByItsName", "out.cap", Stdout::FILE, ""),
        into_stdout("DestIsStdoutOpenedReadWrite", "out.cap", Stdout::FILE_READ_WRITE, old_capture),
        into_stdout("DestIsStdoutAppended", "out.cap", Stdout::FILE_APPEND, old_capture),
        into_stdout("DestIsStdoutByDevStdout", "/dev/stdout", Stdout::FILE_READ_WRITE, old_capture),
        // Standard error goes there too (>> out.cap 2>&1): the refusal is said
        // nowhere, and the file is left as it was.
        {.name = "DestIsStdoutAndStderrAppended",
         .files = {a_only[0], {"out.cap", old_capture}},
         .args = {"out.cap", "a.cap"},
         .output = "",
         .dest = old_capture,
         .status = 1,
         .left_out = stdout_told_on_linux_alone,
         .options = {.stdout_to = Stdout::FILE_APPEND, .stdout_path = "out.cap", .errors_to_stdout = true},
         .errors = ""},
        {.name = "NullDeviceAsDestAndStdout",
         .files = a_only,
         .args = {"/dev/null", "a.cap"},
         .output = "",
         .dest = std::nullopt,
         .left_out = only_on({System::LINUX}, "Linux's /dev/null"),
         .options = {.stdout_to = Stdout::FILE, .stdout_path = "/dev/null"}},
        {.name = "NulAsDestAndStdout",
         .files = a_only,
         .args = {"NUL", "a.cap"},
         .output = "",
         .dest = std::nullopt,
         .left_out = {{System::LINUX, "Linux has no device named NUL"}},
         .options = {.stdout_to = Stdout::FILE, .stdout_path = "/dev/null"}},
        source_into_stdout("SourceIsStdoutAppended", Stdout::FILE_APPEND, false),
        source_emptied,
        source_into_stdout("SourceIsStdoutAndStderrAppended", Stdout::FILE_APPEND, true),
        stdout_of_the_same_name_elsewhere(),
    };
}

INSTANTIATE_TEST_SUITE_P(Report, Join, testing::ValuesIn(standard_output()), case_name);

}  // namespace
