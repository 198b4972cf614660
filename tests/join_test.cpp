// End-to-end cases: the built program is run on capture files made here, and
// its standard output, exit status and destination are checked byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <tuple>
#include <utility>

#include "capture_check.h"
#include "harness.h"
#include "held_write_file_system.h"
#include "messages.h"

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// The systems on which a case means something, as bits.
enum Only : unsigned { LINUX = 1, WINDOWS = 2, DOS = 4, ANY = LINUX | WINDOWS | DOS };

bool meant_for_this_system(unsigned only)
{
    switch (system_under_test()) {
    case System::LINUX:
        return (only & Only::LINUX) != 0;
    case System::WINDOWS:
        return (only & Only::WINDOWS) != 0;
    case System::DOS:
        return (only & Only::DOS) != 0;
    }
    return false;
}

// The cases that cannot mean anything on DOS, or in DOSBox, and why. The
// README lists them.
std::optional<std::string> left_out_on_dos(const std::string& name)
{
    static const std::vector<std::pair<std::string, std::string>> left_out = {
        {"SelfJoinSymbolicLink", "DOS has no links"},
        {"SelfJoinHardLink", "DOS has no links"},
        {"ClosedKeepsEveryMessageOutOfTheDest",
         "1500 sources do not fit in a DOS command line (126 characters), and DOSBox starts a program with its "
         "standard streams open"},
        {"ReaderThatStopsEarly", "DOS has no pipe whose reader can go"},
        {"Interrupt", "DOSBox passes no Ctrl-C to a program, and DOS has no other signal to send"},
        {"DotsShowOnATerminalWhileTheSourceIsRead", "needs a Linux pseudo-terminal"},
        {"DestinationFillingUpMidRunIsReported",
         "DOS has no file-size limit; the full-disk case on a FAT floppy image stands for it"},
        {"ASecondRunOnItIsRefusedAndLeavesItAlone",
         "DOSBox runs one program at a time and ignores sharing modes; "
         "Destination.OnDosItIsHeldDenyWriteAndAHeldOneIsRefused stands for it"},
        {"ASourceLinkedToItDuringTheRunIsNotRead", "DOS has no links, and no FIFO to hold a run with"},
        {"ItsNameGivenToASourceDuringTheRunChangesNothing", "DOS has no links, and no FIFO to hold a run with"},
    };
    for (const auto& [case_name, reason] : left_out) {
        if (name == case_name) {
            return reason;
        }
    }
    return std::nullopt;
}

// Skips the running test when the system under test is DOS and it is left out there.
#define SKIP_IF_LEFT_OUT_ON_DOS(name)                                          \
    if (system_under_test() == System::DOS) {                                  \
        if (const std::optional<std::string> reason = left_out_on_dos(name)) { \
            GTEST_SKIP() << "left out on DOS: " << *reason;                    \
        }                                                                      \
    }

struct JoinCase {
    std::string name;
    Files files;                       // made in the case's folder before the run
    std::vector<std::string> args;     // after the program's name
    std::string output;                // standard output, with "\n" line ends
    std::optional<std::string> dest;   // out.cap afterwards; none: it must not exist
    int status = 0;
    std::function<void(const TempDir&)> setup = nullptr;  // links and folders
    unsigned only = Only::ANY;         // a case for some systems' paths or devices
    RunOptions options = {};           // where standard output goes, limits
    std::optional<std::string> stdout_file = std::nullopt;  // what the file given as standard output holds
    std::string dest_name = "out.cap";  // the file that `dest` is about
    std::string errors = "";            // standard error, where the program runs natively
};

std::string repeat(const std::string& bytes, int count)
{
    std::string all;
    for (int i = 0; i < count; ++i) {
        all += bytes;
    }
    return all;
}

// The program reads a source in blocks of 1 MiB.
const std::size_t SOURCE_BLOCK_SIZE = std::size_t{1} << 20;

const std::string V = version_record(Version{});
const std::string D1 = data_record(4, body_bytes(74, 1));
const std::string D2 = data_record(4, body_bytes(1528, 2));
const std::string D3 = data_record(9, body_bytes(300, 3));
const std::string EMPTY_DATA = data_record(4, "");
// The largest record: a header of 6 bytes and a body of 32767.
const std::string LARGEST = data_record(4, body_bytes(32767, 9));
// Records under one header, over two and a half read blocks.
const std::string SAME_HEADER = data_record(4, std::string(8000, 'r'));
const int SAME_HEADER_COUNT = static_cast<int>(5 * SOURCE_BLOCK_SIZE / 2 / SAME_HEADER.size());
// Enough of them to fill three read blocks, so that they meet each block's end.
const int LARGEST_OVER_THREE_BLOCKS = static_cast<int>(3 * SOURCE_BLOCK_SIZE / LARGEST.size() + 1);
// Three folders deep, more than MAX_PATH (260 characters) long.
const std::string LONG_FOLDER = std::string(100, 'd') + "/" + std::string(100, 'e') + "/" + std::string(100, 'f');
// The first lines of a run into out.cap whose first source is a.cap, with a
// version record first.
const std::string A_WITH_VERSION = creating("out.cap") + reading("a.cap") + "." + VERSION_WRITTEN + DEFAULT_VERSION_LINE;

Version differing(std::function<void(Version&)> change)
{
    Version version;
    change(version);
    return version;
}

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
        {.name = "HundredRecordsOneDot",
         .files = {{"a.cap", SIGNATURE + repeat(EMPTY_DATA, 99) + END_RECORD}},
         .args = {"out.cap", "a.cap"},
         .output = creating("out.cap") + reading("a.cap") + "." + END_NOTICE + ENDED,
         .dest = SIGNATURE + repeat(EMPTY_DATA, 99) + END_RECORD},
        {.name = "HundredAndOneRecordsTwoDots",
         .files = {{"a.cap", SIGNATURE + repeat(EMPTY_DATA, 100) + END_RECORD}},
         .args = {"out.cap", "a.cap"},
         .output = creating("out.cap") + reading("a.cap") + ".." + END_NOTICE + ENDED,
         .dest = SIGNATURE + repeat(EMPTY_DATA, 100) + END_RECORD},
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
         // 0x8000 says -32768: its 32768 bytes are read as 5461 more headers and 2 bytes.
         .files = {{"a.cap", SIGNATURE + EMPTY_DATA + header(4, -1, 0x1234) + D1 + header(4, 0x8000) +
                        repeat(header(7, 0), 5461) + "\x01\x02"}},
         .args = {"out.cap", "a.cap"},
         .output = creating("out.cap") + reading("a.cap") + std::string(55, '.') + NOT_ENDED,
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
         .output = creating("out.cap") + reading("a.cap") + std::string((SAME_HEADER_COUNT + 99) / 100, '.') +
             NOT_ENDED,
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
        {"SourceEndsBeforeTheEndByte",
         {{"a.cap", right}},
         {"out.cap", "a.cap"},
         creating("out.cap") + reading("a.cap") + wrong_signature(right) + NOT_ENDED,
         SIGNATURE + END_RECORD},
        {"EmptySource",
         {{"a.cap", ""}},
         {"out.cap", "a.cap"},
         creating("out.cap") + reading("a.cap") + wrong_signature("") + NOT_ENDED,
         SIGNATURE + END_RECORD},
        {"NulEndsTheComparison",
         {{"a.cap", right + std::string("\0junk\x1A", 6) + D1 + END_RECORD}},
         {"out.cap", "a.cap"},
         creating("out.cap") + reading("a.cap") + "." + END_NOTICE + ENDED,
         SIGNATURE + D1 + END_RECORD},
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
        {"NoVersionRecordAnywhere",
         {{"a.cap", SIGNATURE + D1 + END_RECORD}, {"b.cap", SIGNATURE + D2 + END_RECORD}},
         {"out.cap", "a.cap", "b.cap"},
         creating("out.cap") + reading("a.cap") + "." + END_NOTICE + ENDED + reading("b.cap") + "." + END_NOTICE + ENDED,
         SIGNATURE + D1 + D2 + END_RECORD},
        {"FirstVersionInSecondSourceIsWrittenWhereMet",
         {{"a.cap", SIGNATURE + D1 + END_RECORD}, {"b.cap", SIGNATURE + D2 + V + D3 + END_RECORD}},
         {"out.cap", "a.cap", "b.cap"},
         creating("out.cap") + reading("a.cap") + "." + END_NOTICE + ENDED + reading("b.cap") + "." + VERSION_WRITTEN +
             DEFAULT_VERSION_LINE + END_NOTICE + ENDED,
         SIGNATURE + D1 + D2 + V + D3 + END_RECORD},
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
        {"VersionBodyCutShortLeavesTheNextToBeWritten",
         {{"a.cap", SIGNATURE + D1 + header(1, 18) + version_body(Version{}).substr(0, 10)},
          {"b.cap", SIGNATURE + header(1, 18)},
          {"c.cap", SIGNATURE + V + D2 + END_RECORD}},
         {"out.cap", "a.cap", "b.cap", "c.cap"},
         creating("out.cap") + reading("a.cap") + "." + SHORT_VERSION + NOT_ENDED + reading("b.cap") + "." +
             SHORT_VERSION + NOT_ENDED + reading("c.cap") + "." + VERSION_WRITTEN + DEFAULT_VERSION_LINE + END_NOTICE +
             ENDED,
         SIGNATURE + D1 + V + D2 + END_RECORD},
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
        {"EveryLaterVersionIsHeldAgainstTheFirst",
         {{"a.cap", SIGNATURE + V + END_RECORD},
          {"b.cap", SIGNATURE + version_record(differing([](Version& v) { v.type = 13; })) + END_RECORD},
          {"c.cap", SIGNATURE + V + END_RECORD}},
         {"out.cap", "a.cap", "b.cap", "c.cap"},
         A_WITH_VERSION + END_NOTICE + ENDED + reading("b.cap") + "." + type_differs(1, 13) + END_NOTICE + ENDED +
             reading("c.cap") + "." + END_NOTICE + ENDED,
         SIGNATURE + V + END_RECORD},
    };
}

void hard_link(const TempDir& dir, const std::string& target, const std::string& name)
{
    ASSERT_EQ(link((dir / target).c_str(), (dir / name).c_str()), 0);
}

void symbolic_link(const TempDir& dir, const std::string& target, const std::string& name)
{
    ASSERT_EQ(symlink(target.c_str(), (dir / name).c_str()), 0);
}

// UTF-8 names for the file system; the report's text is Shift-JIS.
const std::string CAFE_ACUTE = "caf\xC3\xA9.cap";
const std::string YOSHINOYA = "\xF0\xA0\xAE\xB7\xE9\x87\x8E\xE5\xAE\xB6.cap";  // the first character lies outside CP932

JoinCase names_outside_the_ansi_code_page()
{
    const std::string a = SIGNATURE + V + D1 + END_RECORD;
    const std::string c = SIGNATURE + D3 + END_RECORD;
    JoinCase row{"NamesOutsideTheAnsiCodePage",
                 {{CAFE_ACUTE, a}, {"cafe.cap", SIGNATURE + D2 + END_RECORD}, {YOSHINOYA, c}},
                 {"out.cap", CAFE_ACUTE, YOSHINOYA},
                 A_WITH_VERSION.substr(0, creating("out.cap").size()) + reading("cafe.cap") + "." + VERSION_WRITTEN +
                     DEFAULT_VERSION_LINE + END_NOTICE + ENDED + reading("??野家.cap") + "." + END_NOTICE + ENDED,
                 SIGNATURE + V + D1 + D3 + END_RECORD,
                 0,
                 nullptr,
                 Only::WINDOWS};
    row.options.environment = {"LANG=ja_JP.UTF-8"};
    return row;
}

JoinCase dest_named_outside_the_ansi_code_page()
{
    JoinCase row{"DestNamedOutsideTheAnsiCodePage",
                 {{"a.cap", SIGNATURE + V + D1 + END_RECORD}, {"cafe.cap", SIGNATURE + D2 + END_RECORD}},
                 {CAFE_ACUTE, "a.cap"},
                 creating("cafe.cap") + reading("a.cap") + "." + VERSION_WRITTEN + DEFAULT_VERSION_LINE + END_NOTICE +
                     ENDED,
                 SIGNATURE + V + D1 + END_RECORD,
                 0,
                 nullptr,
                 Only::WINDOWS};
    row.options.environment = {"LANG=ja_JP.UTF-8"};
    row.dest_name = CAFE_ACUTE;
    return row;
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
    JoinCase c{name, {{"a.cap", SIGNATURE + D1 + END_RECORD}}, args, output, left, 1,
               [dest_exists, old_dest](const TempDir& dir) {
                   write_file(dir / "other.cap", old_dest);
                   if (dest_exists) {
                       write_file(dir / "out.cap", old_dest);
                   }
               },
               Only::LINUX};
    // The sanitizers' runtime wants to be loaded first; here it need not be.
    c.options.environment = {std::string("LD_PRELOAD=") + CAPJOIN_CHANGE_DEST_NAME,
                             "ASAN_OPTIONS=verify_asan_link_order=0", "CAPJOIN_CHANGE_AT=" + moment,
                             "CAPJOIN_CHANGE=" + change};
    return c;
}

std::vector<JoinCase> failures()
{
    const std::string old_dest = SIGNATURE + D3 + END_RECORD;
    const auto refused = [&](std::string name, std::vector<std::string> args, bool dest_exists,
                             std::function<void(const TempDir&)> setup = nullptr, unsigned only = Only::ANY) {
        Files files = {{"a.cap", SIGNATURE + D1 + END_RECORD}};
        if (dest_exists) {
            files.push_back({"out.cap", old_dest});
        }
        return JoinCase{.name = name,     .files = files, .args = args, .output = self_join(args[0]),
                        .dest = dest_exists ? std::optional(old_dest) : std::nullopt,
                        .status = 1,        .setup = setup, .only = only};
    };
    const Files a_only = {{"a.cap", SIGNATURE + V + D1 + END_RECORD}};
    return {
        refused("SelfJoinSamePath", {"out.cap", "a.cap", "out.cap"}, true),
        refused("SelfJoinOtherSpelling", {"out.cap", "./out.cap"}, true),
        refused("SelfJoinThroughFolder", {"out.cap", "sub/../out.cap"}, true,
                [](const TempDir& dir) { std::filesystem::create_directory(dir / "sub"); }),
        refused("SelfJoinSymbolicLink", {"out.cap", "link.cap"}, true,
                [](const TempDir& dir) { symbolic_link(dir, "out.cap", "link.cap"); }),
        refused("SelfJoinHardLink", {"hard.cap", "a.cap", "out.cap"}, true,
                [](const TempDir& dir) { hard_link(dir, "out.cap", "hard.cap"); }),
        refused("SelfJoinDestMissing", {"out.cap", "a.cap", "./out.cap"}, false),
        refused("SelfJoinLinkToMissingDest", {"out.cap", "link.cap"}, false,
                [](const TempDir& dir) { symbolic_link(dir, "out.cap", "link.cap"); }, Only::LINUX | Only::WINDOWS),
        // Windows and DOS file names ignore case, and take \ as well as /.
        refused("SelfJoinOtherCase", {"out.cap", "OUT.CAP"}, true, nullptr, Only::WINDOWS | Only::DOS),
        refused("SelfJoinBackslashes", {"out.cap", "sub\\..\\out.cap"}, true,
                [](const TempDir& dir) { std::filesystem::create_directory(dir / "sub"); },
                Only::WINDOWS | Only::DOS),
        refused("SelfJoinOtherCaseDestMissing", {"out.cap", "a.cap", ".\\OUT.CAP"}, false, nullptr,
                Only::WINDOWS | Only::DOS),
        // DOS: a drive and folder spelt out, and two long names that DOS
        // cuts to one 8.3 name (DOSBox gives no long names).
        refused("SelfJoinDriveAndFolder", {"out.cap", "a.cap", "C:\\OUT.CAP"}, true, nullptr, Only::DOS),
        {"SelfJoinLongNamesOfOneShortName",
         {{"longname.cap", old_dest}},
         {"LongNameOutput.cap", "LongNameInput.cap"},
         self_join("LongNameOutput.cap"),
         std::nullopt, 1, nullptr, Only::DOS},
        // DOS, and Windows up to 10: a device name, with any extension, is the
        // device. Windows 11, as Microsoft's documentation of path formats
        // states, takes a device name with an extension as a file's: con.cap
        // and com1.cap are then files that the run creates and joins into,
        // and nul.cap too, with the same report. Wine does as Windows 10.
        // (Wine opens no console for a program whose standard streams are
        // pipes: con.cap cannot be opened there at all.)
        {"DestIsTheConsole", a_only, {"con.cap", "a.cap"}, dest_is_device("con.cap"), std::nullopt, 1, nullptr,
         Only::DOS, {}, std::nullopt, "con.cap"},
        {"DestIsASerialPort", a_only, {"com1.cap", "a.cap"}, dest_is_device("com1.cap"), std::nullopt, 1, nullptr,
         Only::WINDOWS | Only::DOS, {}, std::nullopt, "com1.cap"},
        {"DestIsTheNullDeviceWithAnExtension", a_only, {"nul.cap", "a.cap"},
         creating("nul.cap") + reading("a.cap") + "." + VERSION_WRITTEN + DEFAULT_VERSION_LINE + END_NOTICE + ENDED,
         std::nullopt, 0, nullptr, Only::WINDOWS | Only::DOS, {}, std::nullopt, "nul.cap"},
        // Paths longer than Windows' MAX_PATH (260), for the source, the
        // destination and the check between them.
        {"PathsLongerThan260Characters",
         {{LONG_FOLDER + "/a.cap", SIGNATURE + V + D1 + END_RECORD}},
         {LONG_FOLDER + "/out.cap", LONG_FOLDER + "/a.cap"},
         creating(LONG_FOLDER + "/out.cap") + reading(LONG_FOLDER + "/a.cap") + "." + VERSION_WRITTEN +
             DEFAULT_VERSION_LINE + END_NOTICE + ENDED,
         SIGNATURE + V + D1 + END_RECORD, 0, nullptr, Only::LINUX | Only::WINDOWS, {}, std::nullopt,
         LONG_FOLDER + "/out.cap"},
        {"SelfJoinByAPathLongerThan260Characters",
         {{LONG_FOLDER + "/out.cap", old_dest}},
         {LONG_FOLDER + "/out.cap", "./" + LONG_FOLDER + "/out.cap"},
         self_join(LONG_FOLDER + "/out.cap"), old_dest, 1, nullptr, Only::LINUX | Only::WINDOWS, {}, std::nullopt,
         LONG_FOLDER + "/out.cap"},
        // Windows: names that the ANSI code page (932 under LANG=ja_JP.UTF-8)
        // cannot hold open their own files, never a look-alike; the report
        // prints them as the ANSI command line has them.
        names_outside_the_ansi_code_page(),
        dest_named_outside_the_ansi_code_page(),
        {"DestInMissingFolder", a_only, {"nowhere/out.cap", "a.cap"}, creating("nowhere/out.cap") + CANNOT_CREATE,
         std::nullopt, 1},
        {"DestIsAFolder", a_only, {"sub", "a.cap"}, creating("sub") + CANNOT_CREATE, std::nullopt, 1,
         [](const TempDir& dir) { std::filesystem::create_directory(dir / "sub"); }},
        {"SourcesThatCannotBeOpened",
         {{"a.cap", SIGNATURE + V + D1 + END_RECORD}, {"ab.cap", SIGNATURE + D2 + END_RECORD}},
         {"out.cap", "none.cap", "sub", "a*.cap", "a.cap"},
         creating("out.cap") + reading("none.cap") + CANNOT_OPEN + reading("sub") + CANNOT_OPEN + reading("a*.cap") +
             CANNOT_OPEN + reading("a.cap") + "." + VERSION_WRITTEN + DEFAULT_VERSION_LINE + END_NOTICE + ENDED,
         SIGNATURE + V + D1 + END_RECORD, 1,
         [](const TempDir& dir) { std::filesystem::create_directory(dir / "sub"); }},
        // Reading the first page of a process's own memory fails with EIO: a
        // signature that could not be read is not called wrong.
        {"FirstReadFails",
         a_only,
         {"out.cap", "/proc/self/mem", "a.cap"},
         creating("out.cap") + reading("/proc/self/mem") + READ_FAILED + NOT_ENDED +
             reading("a.cap") + "." + VERSION_WRITTEN + DEFAULT_VERSION_LINE + END_NOTICE + ENDED,
         SIGNATURE + V + D1 + END_RECORD, 1, nullptr, Only::LINUX},
        // A character device is given no record: on Linux /dev/full, which
        // would take none, and a terminal (Terminal.RefusedAsTheDestination).
        {"DestIsACharacterDevice", a_only, {"/dev/full", "a.cap"}, dest_is_device("/dev/full"), std::nullopt, 1,
         nullptr, Only::LINUX},
        // A refused run leaves nothing behind, not even the file that a
        // dangling link would have it create.
        {"SelfJoinThroughADanglingLink", a_only, {"link.cap", "a.cap", "link.cap"}, self_join("link.cap"),
         std::nullopt, 1, [](const TempDir& dir) { symbolic_link(dir, "target.cap", "link.cap"); },
         Only::LINUX | Only::WINDOWS, {}, std::nullopt, "target.cap"},
        // Names that a terminal would act on are shown, not sent.
        {"NamesShownEscaped",
         {{"\x1B]0;t\x07-a.cap", SIGNATURE + D1 + END_RECORD}},
         {"\x1B[2Jout\x82.cap", "\x1B]0;t\x07-a.cap"},
         creating("\\x1B[2Jout\\x82.cap") + reading("\\x1B]0;t\\x07-a.cap") + "." + END_NOTICE + ENDED,
         SIGNATURE + D1 + END_RECORD, 0, nullptr, Only::LINUX, {}, std::nullopt, "\x1B[2Jout\x82.cap"},
        // Paths that name the destination once it is open.
        refused("SelfJoinThroughItsDescriptor", {"out.cap", "a.cap", "/proc/self/fd/3"}, true, nullptr, Only::LINUX),
        refused("SelfJoinThroughItsDescriptorDestMissing", {"out.cap", "/dev/fd/3"}, false, nullptr, Only::LINUX),
        // A link that leads nowhere creates its target where the link lies,
        // at the end of a chain of links.
        {"DestIsARelativeDanglingLinkInASubfolder", a_only, {"sub/link.cap", "a.cap"},
         creating("sub/link.cap") + reading("a.cap") + "." + VERSION_WRITTEN + DEFAULT_VERSION_LINE + END_NOTICE + ENDED,
         SIGNATURE + V + D1 + END_RECORD, 0,
         [](const TempDir& dir) {
             std::filesystem::create_directory(dir / "sub");
             symbolic_link(dir, "target.cap", "sub/link.cap");
         },
         Only::LINUX | Only::WINDOWS, {}, std::nullopt, "sub/target.cap"},
        {"DestIsAChainOfLinksToNoFile", a_only, {"first.cap", "a.cap"},
         creating("first.cap") + reading("a.cap") + "." + VERSION_WRITTEN + DEFAULT_VERSION_LINE + END_NOTICE + ENDED,
         SIGNATURE + V + D1 + END_RECORD, 0,
         [](const TempDir& dir) {
             symbolic_link(dir, "second.cap", "first.cap");
             symbolic_link(dir, "target.cap", "second.cap");
         },
         Only::LINUX | Only::WINDOWS, {}, std::nullopt, "target.cap"},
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
        rows.push_back({.name = "ReadingLineOf" + std::to_string(line) + "Bytes", .files = {},
                        .args = {"out.cap", name},
                        .output = creating("out.cap") + reading(name) + CANNOT_OPEN, .dest = SIGNATURE + END_RECORD,
                        .status = 1, .setup = nullptr,
                        .only = Only::LINUX | Only::WINDOWS});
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
    if (!meant_for_this_system(c.only)) {
        GTEST_SKIP() << "a case for another system";
    }
    SKIP_IF_LEFT_OUT_ON_DOS(c.name);
    TempDir dir;
    for (const auto& [name, bytes] : c.files) {
        write_file(dir / name, bytes);
    }
    if (c.setup) {
        c.setup(dir);
    }
    const RunResult run = run_capjoin(dir.path, c.args, c.options);
    EXPECT_EQ(run.output, console(c.output)) << in_utf8(run.output, console(c.output));
    if (c.stdout_file) {
        const std::string shown = read_file(dir / c.options.stdout_path);
        EXPECT_EQ(shown, *c.stdout_file) << in_utf8(shown, *c.stdout_file);
    }
    EXPECT_EQ(run.status, c.status) << run.errors;
    if (runs_natively()) {
        EXPECT_EQ(run.errors, c.errors) << in_utf8(run.errors, c.errors);
    }
    if (c.dest) {
        EXPECT_EQ(read_file(dir / c.dest_name), *c.dest);
    } else {
        EXPECT_FALSE(file_exists(dir / c.dest_name));
    }
    for (const auto& [name, bytes] : c.files) {
        if (name != c.dest_name) {
            EXPECT_EQ(read_file(dir / name), bytes) << name << " changed";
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
        EXPECT_EQ(run.output, "Usage: " + capjoin_program() + tail);
    } else {
        // The system reports the program's path in its own spelling.
        EXPECT_EQ(run.output.rfind("Usage: ", 0), 0u) << run.output;
        EXPECT_GT(run.output.size(), tail.size());
        EXPECT_EQ(run.output.substr(run.output.size() - tail.size()), tail);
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
    EXPECT_EQ(run.output, expected);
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
    EXPECT_EQ(whole, SIGNATURE + D1 + D2 + V + D1 + D3 + D2 + EMPTY_DATA + D1 + END_RECORD);
    EXPECT_EQ(read_file(dir / "parts.cap"), whole);
}

// On a terminal, the dots of a source still being read show before its end:
// the source is a FIFO that is held open while the terminal is watched.
TEST(Progress, DotsShowOnATerminalWhileTheSourceIsRead)
{
    SKIP_IF_LEFT_OUT_ON_DOS("DotsShowOnATerminalWhileTheSourceIsRead");
    if (!runs_natively()) {
        GTEST_SKIP() << "needs a Linux terminal";
    }
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "src.fifo").c_str(), 0600), 0);
    std::string program = capjoin_program();
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        char out[] = "out.cap";
        char source[] = "src.fifo";
        char* argv[] = {program.data(), out, source, nullptr};
        if (chdir(dir.path.c_str()) == 0) {
            execv(argv[0], argv);
        }
        _exit(127);
    }
    const int fifo = open((dir / "src.fifo").c_str(), O_WRONLY);
    ASSERT_GE(fifo, 0);
    // More than one read block of records, so that the first block is joined
    // while the writer still holds the FIFO open.
    const std::string bytes = SIGNATURE + repeat(EMPTY_DATA, static_cast<int>(SOURCE_BLOCK_SIZE / EMPTY_DATA.size() + 1000));
    ASSERT_EQ(write(fifo, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // The first dot of the source, after its reading line. The terminal ends
    // its lines with CR LF. The wait ends only when the program stops writing
    // (a failure) or a minute passes.
    const std::string first_dot = "src.fifo から読み取っています...\r\n.";
    std::string seen;
    pollfd watch{terminal, POLLIN, 0};
    while (seen.find(first_dot) == std::string::npos && poll(&watch, 1, 60000) > 0) {
        char chunk[4096];
        const ssize_t got = read(terminal, chunk, sizeof chunk);
        if (got <= 0) {
            break;
        }
        seen.append(chunk, static_cast<std::size_t>(got));
    }
    close(fifo);
    EXPECT_NE(seen.find(first_dot), std::string::npos) << seen;
    for (char chunk[4096]; read(terminal, chunk, sizeof chunk) > 0;) {
    }
    close(terminal);
    waitpid(child, nullptr, 0);
}

// A version record that differs from the default one in its minor version
// alone, and the note that it is met with.
const std::string OTHER_MINOR = version_record(differing([](Version& v) { v.minor = 12; }));
const std::string OTHER_MINOR_NOTE = minor_differs(2, 12);

// A source cut short at every byte offset joins as its record boundaries say:
// a record is copied only when whole, and a cut body is reported. The cuts
// are shared out among a few tests, so that a runner that is slow to start
// (DOSBox) can run them side by side.
const std::size_t CUT_GROUPS = 8;

class Truncation : public testing::TestWithParam<std::size_t> {};

TEST_P(Truncation, EveryPrefixOfASourceJoinsByItsRecordBoundaries)
{
    struct Piece {
        std::string bytes;
        std::string printed_whole;  // printed once the record is whole
        std::string printed_cut;    // printed when its body is cut short
        bool copied;
        bool ends;
    };
    const std::vector<Piece> pieces = {
        {V, VERSION_WRITTEN + DEFAULT_VERSION_LINE, SHORT_VERSION, true, false},
        {data_record(4, body_bytes(9, 1)), "", SHORT_DATA, true, false},
        {EMPTY_DATA, "", "", true, false},
        {header(4, -5), "", "", true, false},
        {OTHER_MINOR, OTHER_MINOR_NOTE, SHORT_VERSION, false, false},
        {END_RECORD, END_NOTICE, "", false, true},
        {data_record(9, body_bytes(3, 2)), "", SHORT_DATA, true, false},
    };
    std::string whole = SIGNATURE;
    for (const Piece& piece : pieces) {
        whole += piece.bytes;
    }
    TempDir dir;
    for (std::size_t cut = GetParam(); cut <= whole.size(); cut += CUT_GROUPS) {
        SCOPED_TRACE(testing::Message() << "source cut after " << cut << " bytes");
        const std::string source = whole.substr(0, cut);
        std::string output = creating("out.cap") + reading("a.cap");
        std::string dest = SIGNATURE;
        bool end_seen = false;
        if (cut < SIGNATURE.size()) {
            output += wrong_signature(source);
        } else {
            std::size_t at = SIGNATURE.size();
            for (const Piece& piece : pieces) {
                if (cut < at + 6) {
                    break;
                }
                if (at == SIGNATURE.size()) {
                    output += ".";
                }
                if (cut < at + piece.bytes.size()) {
                    output += piece.printed_cut;
                    break;
                }
                output += piece.printed_whole;
                dest += piece.copied ? piece.bytes : "";
                end_seen = end_seen || piece.ends;
                at += piece.bytes.size();
            }
        }
        output += end_seen ? ENDED : NOT_ENDED;
        write_file(dir / "a.cap", source);
        const RunResult run = run_capjoin(dir.path, {"out.cap", "a.cap"});
        EXPECT_EQ(run.output, console(output)) << in_utf8(run.output, console(output));
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(read_file(dir / "out.cap"), dest + END_RECORD);
        EXPECT_EQ(read_file(dir / "a.cap"), source);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryEighthCut, Truncation, testing::Range(std::size_t{0}, CUT_GROUPS));

// Sources of several read blocks with every kind of record among many data
// records, so that version records, end records, empty and negative lengths,
// runs of records under one header and the hundredth records of the dots
// fall both where the block holds many records ahead and near its end. Output
// and destination are checked against the join's rules, applied here record
// by record.
TEST(Records, EveryKindAmongManyBlocksJoinsExactly)
{
    std::string output = creating("out.cap");
    std::string dest = SIGNATURE;
    bool version_written = false;
    std::vector<std::string> args = {"out.cap"};
    TempDir dir;
    for (const std::string name : {"a.cap", "b.cap"}) {
        std::string source = SIGNATURE;
        output += reading(name);
        bool end_seen = false;
        for (unsigned i = 0; source.size() < 3 * SOURCE_BLOCK_SIZE; ++i) {
            if (i % 100 == 0) {
                output += ".";
            }
            std::string record;
            if (i % 53 == 7) {
                record = END_RECORD;
                output += END_NOTICE;
                end_seen = true;
            } else if (i % 37 == 5) {
                // The first is the default one, then they alternate.
                record = (i / 37) % 2 == 0 ? V : OTHER_MINOR;
                if (!version_written) {
                    output += VERSION_WRITTEN + DEFAULT_VERSION_LINE;
                    dest += V;
                    version_written = true;
                } else if (record != V) {
                    output += OTHER_MINOR_NOTE;
                }
            } else {
                // Runs of records under one header, with other records among them.
                record = i % 29 == 3 ? header(4, -(static_cast<int>(i) % 700) - 1)
                                     : data_record(4, body_bytes((i / 16 * 7919) % 600, i));
                dest += record;
            }
            source += record;
        }
        output += end_seen ? ENDED : NOT_ENDED;
        write_file(dir / name, source);
        args.push_back(name);
    }
    const RunResult run = run_capjoin(dir.path, args);
    EXPECT_EQ(run.output, console(output)) << in_utf8(run.output, console(output));
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(read_file(dir / "out.cap") == dest + END_RECORD) << "the joined file differs";
}

// A source is asked for in blocks of 1 MiB: one that is a FIFO with nothing
// in it holds the run in its first read, whose size Linux shows.
TEST(Records, ASourceIsReadInBlocksOfOneMebibyte)
{
    if (!runs_natively()) {
        GTEST_SKIP() << "/proc/PID/syscall of a Linux process";
    }
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "feed.fifo").c_str(), 0600), 0);
    // Held open, so that the run's open does not wait for a writer.
    const int feed = open((dir / "feed.fifo").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    const int pid = start_capjoin(dir.path, {"out.cap", "feed.fifo"});
    // The read system call's number (0, or 3 for a 32-bit program) and its
    // arguments: the descriptor (the source's, opened after the
    // destination's), the buffer and the size asked for.
    std::vector<std::string> call;
    wait_until([&] {
        call = system_call(pid);
        return (call.size() > 3 && (call[0] == "0" || call[0] == "3") && call[1] == "0x4") || has_ended(pid);
    });
    close(feed);
    EXPECT_EQ(wait_for_capjoin(pid), 0);
    ASSERT_GT(call.size(), 3u) << "the run ended without reading";
    EXPECT_EQ(call[3], "0x100000");
}

// Whatever follows a right signature, the joined file is a well-formed capture
// whose data records are whole records of the source.
TEST(Faults, GarbageAfterTheSignatureStillJoinsIntoAWellFormedFile)
{
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        TempDir dir;
        const std::string source = SIGNATURE + body_bytes(4000 + seed * 997, seed);
        write_file(dir / "a.cap", source);
        const RunResult run = run_capjoin(dir.path, {"out.cap", "a.cap"});
        EXPECT_EQ(run.status, 0) << run.errors;
        const JoinedCapture joined = read_joined_capture(read_file(dir / "out.cap"));
        EXPECT_EQ(joined.problem, "");
        EXPECT_LE(joined.version_records.size(), 1u);
        for (const std::string& record : joined.data_records) {
            EXPECT_NE(source.find(record), std::string::npos);
        }
        EXPECT_EQ(read_file(dir / "a.cap"), source);
    }
}

// The destination after a run that was stopped part way: the start of the
// complete join, ending on one of its record boundaries, without an end record.
void expect_whole_record_prefix(const std::string& dest, const std::string& complete)
{
    EXPECT_EQ(dest, complete.substr(0, dest.size()));
    const JoinedCapture joined = read_joined_capture(dest);
    EXPECT_EQ(joined.problem, "no end record at the end");
    EXPECT_EQ(joined.whole_size, dest.size()) << "the file ends inside a record";
}

// A destination that fills up after part of the run: the failure is reported
// once, nothing more is read, no further source is opened or named, and the
// file is cut back to its last whole record. The limit falls inside a record,
// and exactly where one ends, which is then kept.
TEST(Faults, DestinationFillingUpMidRunIsReported)
{
    SKIP_IF_LEFT_OUT_ON_DOS("DestinationFillingUpMidRunIsReported");
    if (!runs_natively()) {
        GTEST_SKIP() << "needs a Linux file-size limit";
    }
    // Three read blocks of records.
    const int records = static_cast<int>(3 * SOURCE_BLOCK_SIZE / D2.size());
    const std::string source = SIGNATURE + V + repeat(D2, records) + END_RECORD;
    const std::size_t start_size = SIGNATURE.size() + V.size();
    // A record boundary in the second source's first block.
    const std::size_t kept = start_size + (records + records / 3) * D2.size();
    for (const unsigned long limit : {static_cast<unsigned long>(kept + 7), static_cast<unsigned long>(kept)}) {
        SCOPED_TRACE(testing::Message() << "file-size limit " << limit);
        TempDir dir;
        write_file(dir / "a.cap", source);
        write_file(dir / "b.cap", source);
        write_file(dir / "c.cap", source);
        const int opens_of_c = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(inotify_add_watch(opens_of_c, (dir / "c.cap").c_str(), IN_OPEN), 0);
        RunOptions limited;
        limited.file_size_limit = limit;
        const RunResult run = run_capjoin(dir.path, {"out.cap", "a.cap", "b.cap", "c.cap"}, limited);
        char event[4096];
        EXPECT_EQ(read(opens_of_c, event, sizeof event), -1) << "c.cap was opened";
        close(opens_of_c);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.errors, "");
        // A dot before every hundredth of the records + 2 headers of a.cap.
        const std::string start = creating("out.cap") + reading("a.cap") + "." + VERSION_WRITTEN +
                                  DEFAULT_VERSION_LINE + std::string((records + 1) / 100, '.') + END_NOTICE + ENDED +
                                  reading("b.cap");
        ASSERT_EQ(run.output.substr(0, start.size()), start) << in_utf8(run.output, start);
        const std::size_t failure = run.output.find_first_not_of('.', start.size());
        EXPECT_EQ(run.output.substr(failure), WRITE_FAILED);
        const std::string dest = read_file(dir / "out.cap");
        expect_whole_record_prefix(dest, SIGNATURE + V + repeat(D2, 2 * records));
        // Cut back to the last whole record within the limit, not further.
        EXPECT_EQ(dest.size(), kept);
        EXPECT_EQ(read_file(dir / "a.cap"), source);
        EXPECT_EQ(read_file(dir / "b.cap"), source);
        EXPECT_EQ(read_file(dir / "c.cap"), source);
    }
}

// DOS: a FAT floppy image in DOSBox, where `files` lie in the root folder
// (name, bytes); the image's path.
std::string fat_floppy(const TempDir& dir, const Files& files)
{
    const std::string image = dir / "floppy.img";
    EXPECT_EQ(std::system(("mkfs.fat -C " + image + " 1440 >/dev/null").c_str()), 0);
    for (const auto& [name, bytes] : files) {
        write_file(dir / "put.bin", bytes);
        EXPECT_EQ(std::system(("mcopy -i " + image + " " + (dir / "put.bin") + " ::" + name).c_str()), 0);
    }
    return image;
}

// What fsck.fat would mend on the image, without mending it: nothing, when
// its report names no lost or badly chained cluster and its status is 0.
void expect_nothing_to_mend(const std::string& image)
{
    const std::string report = image + ".fsck";
    const int status = std::system(("fsck.fat -n " + image + " >" + report + " 2>&1").c_str());
    EXPECT_EQ(status, 0) << read_file(report);
}

// The file NAME of the image, copied out.
std::string from_floppy(const TempDir& dir, const std::string& image, const std::string& name)
{
    const std::string copied = dir / "got.bin";
    std::remove(copied.c_str());
    EXPECT_EQ(std::system(("mcopy -n -i " + image + " ::" + name + " " + copied).c_str()), 0);
    return read_file(copied);
}

// DOS: a destination on a FAT floppy, where an older join lies, that fills
// up in the middle of a run. The failure is reported once, and the file holds
// whole records only, the start of the join.
TEST(Faults, DestinationFillingAFatDiskIsCutBackToWholeRecords)
{
    if (system_under_test() != System::DOS) {
        GTEST_SKIP() << "a FAT floppy image in DOSBox";
    }
    TempDir dir;
    // Two sources of about 1 MB each, for a 1.44 MB floppy: records of many
    // sizes, so that the disk fills inside one.
    std::string records;
    for (unsigned i = 0; records.size() < 1000000; ++i) {
        records += data_record(4, body_bytes(1 + (i * 7919) % 3000, i));
    }
    const std::string source = SIGNATURE + V + records + END_RECORD;
    write_file(dir / "a.cap", source);
    write_file(dir / "b.cap", source);
    const std::string image = dir / "floppy.img";
    ASSERT_EQ(std::system(("mkfs.fat -C " + image + " 1440 >/dev/null").c_str()), 0);
    // An older join there, which is emptied before the run writes it.
    write_file(dir / "old.cap", SIGNATURE + repeat(D3, 1000) + END_RECORD);
    ASSERT_EQ(std::system(("mcopy -i " + image + " " + (dir / "old.cap") + " ::OUT.CAP").c_str()), 0);
    ASSERT_EQ(setenv("CAPJOIN_DOS_FLOPPY", image.c_str(), 1), 0);
    const RunResult run = run_capjoin(dir.path, {"A:\\OUT.CAP", "a.cap", "b.cap"});
    unsetenv("CAPJOIN_DOS_FLOPPY");
    EXPECT_EQ(run.status, 1);
    const std::string start = console(creating("A:\\OUT.CAP") + reading("a.cap") + "." + VERSION_WRITTEN +
                                      DEFAULT_VERSION_LINE);
    ASSERT_EQ(run.output.substr(0, start.size()), start) << in_utf8(run.output, start);
    const std::string rest = run.output.substr(start.size());
    const std::size_t failure = rest.find(console(WRITE_FAILED));
    ASSERT_NE(failure, std::string::npos) << in_utf8(rest, console(WRITE_FAILED));
    EXPECT_EQ(rest.substr(failure), console(WRITE_FAILED)) << in_utf8(rest.substr(failure), console(WRITE_FAILED));
    const std::string copied = dir / "out.cap";
    ASSERT_EQ(std::system(("mcopy -n -i " + image + " ::OUT.CAP " + copied).c_str()), 0);
    const std::string dest = read_file(copied);
    EXPECT_GT(dest.size(), source.size());
    expect_whole_record_prefix(dest, SIGNATURE + V + records + records);
    EXPECT_EQ(read_file(dir / "a.cap"), source);
    EXPECT_EQ(read_file(dir / "b.cap"), source);
    expect_nothing_to_mend(image);
}

// DOS: DOSBox's FAT image drives cut no file by the write of no bytes that
// cuts it on a folder of the host (where the case above is run), and a create
// over the file would keep its clusters from the disk. An older, longer join
// there is deleted, by its true name once it is closed, and made anew for
// writing, deny write, as the stand-in for SHARE logs; the disk loses nothing.
TEST(Faults, OlderLongerJoinOnAFatDiskIsEmptiedFirst)
{
    if (system_under_test() != System::DOS) {
        GTEST_SKIP() << "a FAT floppy image in DOSBox";
    }
    TempDir dir;
    write_file(dir / "a.cap", SIGNATURE + V + D1 + END_RECORD);
    const std::string image = fat_floppy(dir, {{"OUT.CAP", SIGNATURE + repeat(D3, 100) + END_RECORD}});
    RunOptions floppy;
    floppy.environment = {"CAPJOIN_DOS_FLOPPY=" + image, "CAPJOIN_DOS_SHARING=- OUT.CAP C:\\SHARING.LOG"};
    const RunResult run = run_capjoin(dir.path, {"A:\\OUT.CAP", "a.cap"}, floppy);
    const std::string joined = creating("A:\\OUT.CAP") + reading("a.cap") + "." + VERSION_WRITTEN +
                               DEFAULT_VERSION_LINE + END_NOTICE + ENDED;
    EXPECT_EQ(run.output, console(joined)) << in_utf8(run.output, console(joined));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(from_floppy(dir, image, "OUT.CAP"), SIGNATURE + V + D1 + END_RECORD);
    EXPECT_EQ(read_file(dir / "sharing.log"), "3D 21\n6C 22\n");
    expect_nothing_to_mend(image);
}

// DOS: a join that the floppy holds only once the older join is gone fits,
// run after run, and the disk loses nothing.
TEST(Faults, JoinThatFitsInTheRoomOfTheOlderOneOnAFatDiskFits)
{
    if (system_under_test() != System::DOS) {
        GTEST_SKIP() << "a FAT floppy image in DOSBox";
    }
    TempDir dir;
    // About 900 KB, then a join of about 1 MB, on a 1.44 MB floppy.
    std::string records;
    unsigned count = 0;
    for (; records.size() < 1000000; ++count) {
        records += data_record(4, body_bytes(1 + (count * 7919) % 3000, count));
    }
    // A dot before the first record and each 100th after it, the version
    // and end records counted.
    const std::string later_dots((count + 2 + 99) / 100 - 1, '.');
    const std::string source = SIGNATURE + V + records + END_RECORD;
    write_file(dir / "a.cap", source);
    const std::string image = fat_floppy(dir, {{"OUT.CAP", source.substr(0, 900000)}});
    RunOptions floppy;
    floppy.environment = {"CAPJOIN_DOS_FLOPPY=" + image};
    const std::string joined = creating("A:\\OUT.CAP") + reading("a.cap") + "." + VERSION_WRITTEN +
                               DEFAULT_VERSION_LINE + later_dots + END_NOTICE + ENDED;
    for (int run_number = 1; run_number <= 2; ++run_number) {
        SCOPED_TRACE("run " + std::to_string(run_number));
        const RunResult run = run_capjoin(dir.path, {"A:\\OUT.CAP", "a.cap"}, floppy);
        EXPECT_EQ(run.output, console(joined)) << in_utf8(run.output, console(joined));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(from_floppy(dir, image, "OUT.CAP"), source);
        expect_nothing_to_mend(image);
    }
}

// Where the report goes cannot cost the join: a closed, full or abandoned
// standard output leaves the join whole with its own status, and a destination
// that is standard output is refused before anything is created.
//
// Enough sources that their messages fill the stdio buffer and a pipe many times.
const int MANY_SOURCES = 1500;

std::vector<std::string> many_sources_into(const std::string& dest)
{
    std::vector<std::string> args = {dest};
    args.insert(args.end(), MANY_SOURCES, "a.cap");
    return args;
}

RunOptions stdout_to_file(const std::string& path)
{
    RunOptions options;
    options.stdout_to = Stdout::FILE;
    options.stdout_path = path;
    return options;
}

// DOS: standard output redirected in DOS to a file of the destination's name
// in another folder is no reason to refuse (DOSBox tells only the name and
// drive of the file that standard output writes to).
JoinCase stdout_of_the_same_name_elsewhere()
{
    JoinCase c{"DosStdoutToTheSameNameInAnotherFolder",
               {{"a.cap", SIGNATURE + V + D1 + END_RECORD}},
               {"out.cap", "a.cap"},
               "",
               SIGNATURE + V + D1 + END_RECORD,
               0,
               [](const TempDir& dir) { write_file(dir / "sub/out.cap", "old"); },
               Only::DOS};
    c.options.environment = {"CAPJOIN_DOS_STDOUT=SUB\\OUT.CAP"};
    c.options.stdout_path = "sub/out.cap";
    c.stdout_file = console(A_WITH_VERSION + END_NOTICE + ENDED);
    return c;
}

std::vector<JoinCase> standard_output()
{
    const Files a_only = {{"a.cap", SIGNATURE + V + D1 + END_RECORD}};
    const std::string many_joined = SIGNATURE + V + repeat(D1, MANY_SOURCES) + END_RECORD;
    const auto row = [&](std::string name, std::vector<std::string> args, RunOptions options, int status,
                         std::optional<std::string> dest, std::optional<std::string> stdout_file, unsigned only) {
        JoinCase c{name, a_only, args, "", dest, status, nullptr, only};
        c.options = options;
        c.stdout_file = stdout_file;
        return c;
    };
    RunOptions closed;
    closed.stdout_to = Stdout::CLOSED;
    RunOptions reader_stops;
    reader_stops.close_pipe_after = 16;
    JoinCase abandoned = row("ReaderThatStopsEarly", many_sources_into("out.cap"), reader_stops, 0, many_joined,
                             std::nullopt, Only::ANY);
    abandoned.output = creating("out.cap").substr(0, 16);
    // Standard output is the destination: the refusal goes to standard
    // error, and the file stays as the shell left it (emptied by >, as it was
    // by 1<> and >>).
    const std::string old_capture = SIGNATURE + V + D3 + END_RECORD;
    const auto into_stdout = [&](std::string name, std::string dest, Stdout how, std::string left) {
        RunOptions options = stdout_to_file("out.cap");
        options.stdout_to = how;
        JoinCase c = row(name, {dest, "a.cap"}, options, 1, left, std::nullopt, Only::LINUX);
        c.files.push_back({"out.cap", old_capture});
        c.errors = dest_is_stdout(dest);
        return c;
    };
    // Standard error goes there too (>> out.cap 2>&1): the refusal is said
    // nowhere, and the file is left as it was.
    JoinCase errors_into_stdout = into_stdout("DestIsStdoutAndStderrAppended", "out.cap", Stdout::FILE_APPEND, old_capture);
    errors_into_stdout.options.errors_to_stdout = true;
    errors_into_stdout.errors = "";
    return {
        row("ClosedKeepsEveryMessageOutOfTheDest", many_sources_into("out.cap"), closed, 0, many_joined,
            std::nullopt, Only::ANY),
        abandoned,
        row("FullDevice", many_sources_into("out.cap"), stdout_to_file("/dev/full"), 0, many_joined, std::nullopt,
            Only::LINUX),
        // Wine cannot tell what file its standard handles are
        // (GetFileInformationByHandle fails on them), so these are tried on Linux.
        into_stdout("DestIsStdoutByItsName", "out.cap", Stdout::FILE, ""),
        into_stdout("DestIsStdoutOpenedReadWrite", "out.cap", Stdout::FILE_READ_WRITE, old_capture),
        into_stdout("DestIsStdoutAppended", "out.cap", Stdout::FILE_APPEND, old_capture),
        into_stdout("DestIsStdoutByDevStdout", "/dev/stdout", Stdout::FILE_READ_WRITE, old_capture),
        errors_into_stdout,
        row("NullDeviceAsDestAndStdout", {"/dev/null", "a.cap"}, stdout_to_file("/dev/null"), 0, std::nullopt,
            std::nullopt, Only::LINUX),
        row("NulAsDestAndStdout", {"NUL", "a.cap"}, stdout_to_file("/dev/null"), 0, std::nullopt, std::nullopt,
            Only::WINDOWS | Only::DOS),
        stdout_of_the_same_name_elsewhere(),
    };
}

INSTANTIATE_TEST_SUITE_P(Report, Join, testing::ValuesIn(standard_output()), case_name);

// ---- The destination, met by other runs and other names -----------------

// A run held with its destination open: it reports on a pipe that the test
// does not read, for so many sources that it waits once the pipe is full.
// Its first report in the pipe says that it has opened its destination.
class HeldRun {
public:
    HeldRun(const TempDir& dir, const std::string& dest)
    {
        pid_ = start_capjoin_with_output(dir.path, many_sources_into(dest), output_);
        pollfd report{output_, POLLIN, 0};
        if (poll(&report, 1, 60000) != 1) {
            throw std::runtime_error("the run reported nothing within a minute");
        }
    }
    HeldRun(const HeldRun&) = delete;
    HeldRun& operator=(const HeldRun&) = delete;
    ~HeldRun()
    {
        if (output_ >= 0) {
            finish();
        }
    }
    int pid() const { return pid_; }
    // Reads the rest of the report; returns the run's exit status.
    int finish()
    {
        for (char chunk[65536]; read(output_, chunk, sizeof chunk) > 0;) {
        }
        close(output_);
        output_ = -1;
        return wait_for_capjoin(pid_);
    }

private:
    int pid_ = -1;
    int output_ = -1;
};

// Two runs on one destination: the second is refused, and leaves the file to
// the first, which joins. Into the null device, which holds nothing, runs go
// on side by side.
TEST(Destination, ASecondRunOnItIsRefusedAndLeavesItAlone)
{
    SKIP_IF_LEFT_OUT_ON_DOS("ASecondRunOnItIsRefusedAndLeavesItAlone");
    TempDir dir;
    write_file(dir / "a.cap", SIGNATURE + V + D1 + END_RECORD);
    write_file(dir / "b.cap", SIGNATURE + V + D2 + END_RECORD);
    HeldRun first(dir, "same.cap");
    const RunResult second = run_capjoin(dir.path, {"same.cap", "b.cap"});
    EXPECT_EQ(second.output, console(dest_in_use("same.cap"))) << in_utf8(second.output, console(dest_in_use("same.cap")));
    EXPECT_EQ(second.status, 1);
    const std::string null_device = runs_natively() ? "/dev/null" : "NUL";
    HeldRun into_null(dir, null_device);
    const RunResult also_into_null = run_capjoin(dir.path, {null_device, "b.cap"});
    const std::string joined = creating(null_device) + reading("b.cap") + "." + VERSION_WRITTEN + DEFAULT_VERSION_LINE +
                               END_NOTICE + ENDED;
    EXPECT_EQ(also_into_null.output, console(joined)) << in_utf8(also_into_null.output, console(joined));
    EXPECT_EQ(also_into_null.status, 0);
    EXPECT_EQ(into_null.finish(), 0);
    EXPECT_EQ(first.finish(), 0);
    EXPECT_EQ(read_file(dir / "same.cap"), SIGNATURE + V + repeat(D1, MANY_SOURCES) + END_RECORD);
}

// `capjoin same.cap a.cap >> same.cap` while another run holds same.cap: the
// run is refused for its standard output, on standard error, before it opens
// the destination, so that not even the refusal of a held destination goes
// into the other run's file.
TEST(Destination, HeldOneAppendedToAsStandardOutputIsRefusedOnStandardError)
{
    if (system_under_test() != System::LINUX) {
        GTEST_SKIP() << "Wine cannot tell what file its standard handles are, and DOSBox runs one program at a time";
    }
    TempDir dir;
    write_file(dir / "a.cap", SIGNATURE + V + D1 + END_RECORD);
    HeldRun first(dir, "same.cap");
    // Waiting on its report, the first run leaves same.cap as it is.
    ASSERT_TRUE(wait_until_blocked_in_write(first.pid(), 1));
    const std::string held = read_file(dir / "same.cap");
    RunOptions appended;
    appended.stdout_to = Stdout::FILE_APPEND;
    appended.stdout_path = "same.cap";
    const RunResult second = run_capjoin(dir.path, {"same.cap", "a.cap"}, appended);
    EXPECT_EQ(second.errors, dest_is_stdout("same.cap")) << in_utf8(second.errors, dest_is_stdout("same.cap"));
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(read_file(dir / "same.cap"), held);
    EXPECT_EQ(first.finish(), 0);
    EXPECT_EQ(read_file(dir / "same.cap"), SIGNATURE + V + repeat(D1, MANY_SOURCES) + END_RECORD);
}

// DOS: the destination is opened for writing, deny write, whether the run
// creates it or not, and one that another program holds so is refused and
// left alone. DOSBox ignores sharing modes and runs one program at a time: a
// stand-in for SHARE (tests/dos_sharing.cpp) holds the file, answers the
// run's opens of it as SHARE would, and logs the modes that the run asked for.
TEST(Destination, OnDosItIsHeldDenyWriteAndAHeldOneIsRefused)
{
    if (system_under_test() != System::DOS) {
        GTEST_SKIP() << "a stand-in for SHARE in DOSBox";
    }
    const std::string source = SIGNATURE + V + D1 + END_RECORD;
    const std::string old_dest = SIGNATURE + D3 + END_RECORD;
    for (const auto& [held, exists, log] : std::vector<std::tuple<std::string, bool, std::string>>{
             {"21", true, "3D 21 refused\n"}, {"-", true, "3D 21\n"}, {"-", false, "6C 22\n"}}) {
        SCOPED_TRACE("held " + held + (exists ? ", out.cap there" : ", no out.cap"));
        TempDir dir;
        write_file(dir / "a.cap", source);
        if (exists) {
            write_file(dir / "out.cap", old_dest);
        }
        RunOptions sharing;
        sharing.environment = {"CAPJOIN_DOS_SHARING=" + held + " OUT.CAP C:\\SHARING.LOG"};
        const RunResult run = run_capjoin(dir.path, {"out.cap", "a.cap"}, sharing);
        const std::string expected = held == "-" ? A_WITH_VERSION + END_NOTICE + ENDED : dest_in_use("out.cap");
        EXPECT_EQ(run.output, console(expected)) << in_utf8(run.output, console(expected));
        EXPECT_EQ(run.status, held == "-" ? 0 : 1);
        EXPECT_EQ(read_file(dir / "out.cap"), held == "-" ? source : old_dest);
        EXPECT_EQ(read_file(dir / "sharing.log"), log);
    }
}

// A run held at its first source, the FIFO feed.fifo, which the test feeds:
// once the run has it open, the run has opened, checked and cut the
// destination and written the signature, and waits for the source's bytes.
class FedRun {
public:
    FedRun(const TempDir& dir, const std::vector<std::string>& args)
    {
        const std::string fifo = dir / "feed.fifo";
        if (mkfifo(fifo.c_str(), 0600) != 0) {
            throw std::runtime_error("mkfifo failed");
        }
        pid_ = start_capjoin(dir.path, args);
        // The open for writing succeeds once the run has the FIFO open for
        // reading; until then it fails with ENXIO.
        wait_until([&] {
            feed_ = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return feed_ >= 0 || errno != ENXIO || has_ended(pid_);
        });
        if (feed_ < 0) {
            throw std::runtime_error("the run never opened feed.fifo");
        }
    }
    FedRun(const FedRun&) = delete;
    FedRun& operator=(const FedRun&) = delete;
    ~FedRun()
    {
        if (feed_ >= 0) {
            finish("");
        }
    }
    // Feeds `bytes` (at most a pipe's buffer) as the whole source; returns
    // the run's exit status.
    int finish(const std::string& bytes)
    {
        const bool fed = write(feed_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        close(feed_);
        feed_ = -1;
        const int status = wait_for_capjoin(pid_);
        return fed ? status : -1;
    }

private:
    int pid_ = -1;
    int feed_ = -1;
};

// A source that becomes a link to the destination while the join runs is
// refused when opened; nothing of it is read.
TEST(Destination, ASourceLinkedToItDuringTheRunIsNotRead)
{
    SKIP_IF_LEFT_OUT_ON_DOS("ASourceLinkedToItDuringTheRunIsNotRead");
    if (!runs_natively()) {
        GTEST_SKIP() << "Wine opens a FIFO without waiting for a writer, and reads it as ended while none has it "
                        "open: a run cannot be held at one there";
    }
    TempDir dir;
    write_file(dir / "a.cap", SIGNATURE + V + D2 + END_RECORD);
    FedRun run(dir, {"out.cap", "feed.fifo", "a.cap"});
    ASSERT_EQ(unlink((dir / "a.cap").c_str()), 0);
    hard_link(dir, "out.cap", "a.cap");
    EXPECT_EQ(run.finish(SIGNATURE + V + D1 + END_RECORD), 1);
    EXPECT_EQ(read_file(dir / "out.cap"), SIGNATURE + V + D1 + END_RECORD);
}

// The destination is the file that was opened and checked, whatever its name
// comes to name during the run: a source that the name is given to is only read.
TEST(Destination, ItsNameGivenToASourceDuringTheRunChangesNothing)
{
    SKIP_IF_LEFT_OUT_ON_DOS("ItsNameGivenToASourceDuringTheRunChangesNothing");
    if (!runs_natively()) {
        GTEST_SKIP() << "Wine opens a FIFO without waiting for a writer, and reads it as ended while none has it "
                        "open: a run cannot be held at one there";
    }
    TempDir dir;
    const std::string source = SIGNATURE + V + D2 + END_RECORD;
    write_file(dir / "a.cap", source);
    FedRun run(dir, {"out.cap", "feed.fifo", "a.cap"});
    ASSERT_EQ(rename((dir / "out.cap").c_str(), (dir / "moved.cap").c_str()), 0);
    hard_link(dir, "a.cap", "out.cap");
    EXPECT_EQ(run.finish(SIGNATURE + V + D1 + END_RECORD), 0);
    EXPECT_EQ(read_file(dir / "moved.cap"), SIGNATURE + V + D1 + D2 + END_RECORD);
    EXPECT_EQ(read_file(dir / "a.cap"), source);
}

// Windows: a source may be renamed while it is read, as a capture program
// that rotates its files does, and the join goes on with it. The run is held
// with the source open by its destination, a FIFO that the test reads only
// once the source is renamed: the first run of records fills it.
TEST(Destination, ASourceRenamedWhileReadIsStillJoined)
{
    if (system_under_test() != System::WINDOWS) {
        GTEST_SKIP() << "Windows' sharing of open files";
    }
    TempDir dir;
    const int records = static_cast<int>(3 * SOURCE_BLOCK_SIZE / D2.size());
    write_file(dir / "a.cap", SIGNATURE + V + repeat(D2, records) + END_RECORD);
    ASSERT_EQ(mkfifo((dir / "out.fifo").c_str(), 0600), 0);
    const int joined = open((dir / "out.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(joined, 0);
    const int pid = start_capjoin(dir.path, {"out.fifo", "a.cap"});
    // Records in the FIFO, after the signature: the source is open.
    std::string read_so_far;
    wait_until([&] {
        char chunk[4096];
        const ssize_t got = read(joined, chunk, sizeof chunk);
        read_so_far.append(chunk, static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        return read_so_far.size() > SIGNATURE.size();
    });
    const std::string rename_it = "cd " + dir.path + " && " + std::getenv("CAPJOIN_RUNNER") +
                                  " cmd /c ren a.cap moved.cap >/dev/null 2>&1";
    EXPECT_EQ(std::system(rename_it.c_str()), 0);
    EXPECT_TRUE(file_exists(dir / "moved.cap")) << "the rename was refused";
    fcntl(joined, F_SETFL, 0);
    for (char chunk[65536];;) {
        const ssize_t got = read(joined, chunk, sizeof chunk);
        if (got <= 0) {
            break;
        }
        read_so_far.append(chunk, static_cast<std::size_t>(got));
    }
    close(joined);
    EXPECT_EQ(wait_for_capjoin(pid), 0);
    EXPECT_EQ(read_so_far, SIGNATURE + V + repeat(D2, records) + END_RECORD);
}

// A descriptor that the run is given, named as the destination (/dev/fd/5,
// /proc/self/fd/5): the pipe, socket or file behind it takes the join, a
// removed file too, and no file is created anywhere.
struct HeldDescriptorCase {
    std::string name;
    std::string dest;
    // Makes the descriptor to give, and the one to read the join from (the
    // same one for a file).
    std::function<void(const TempDir&, int& given, int& joined)> make;
};

void PrintTo(const HeldDescriptorCase& c, std::ostream* out)
{
    *out << c.name;
}

class HeldDescriptor : public testing::TestWithParam<HeldDescriptorCase> {};

TEST_P(HeldDescriptor, TakesTheJoinAndNoFileIsCreated)
{
    if (system_under_test() != System::LINUX) {
        GTEST_SKIP() << "Linux's descriptor folders";
    }
    const HeldDescriptorCase& c = GetParam();
    TempDir dir;
    const std::string source = SIGNATURE + V + D1 + END_RECORD;
    write_file(dir / "a.cap", source);
    int given = -1;
    int joined = -1;
    c.make(dir, given, joined);
    ASSERT_GE(given, 0);
    RunOptions options;
    options.descriptors = {{given, 5}};
    const RunResult run = run_capjoin(dir.path, {c.dest, "a.cap"}, options);
    const std::string output = creating(c.dest) + reading("a.cap") + "." + VERSION_WRITTEN + DEFAULT_VERSION_LINE +
                               END_NOTICE + ENDED;
    EXPECT_EQ(run.output, output) << in_utf8(run.output, output);
    EXPECT_EQ(run.status, 0);
    if (given != joined) {
        close(given);
    }
    // A file is read from its start; a pipe or a socket has no offset.
    lseek(joined, 0, SEEK_SET);
    std::string received;
    char chunk[4096];
    for (ssize_t got; (got = read(joined, chunk, sizeof chunk)) > 0;) {
        received.append(chunk, static_cast<std::size_t>(got));
    }
    close(joined);
    EXPECT_EQ(received, source);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"a.cap"});
    EXPECT_FALSE(file_exists("/memfd:held (deleted)"));
}

std::vector<HeldDescriptorCase> held_descriptors()
{
    const auto pipe_ends = [](const TempDir&, int& given, int& joined) {
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        joined = ends[0];
        given = ends[1];
    };
    const auto socket_ends = [](const TempDir&, int& given, int& joined) {
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        ASSERT_EQ(shutdown(ends[0], SHUT_WR), 0);
        joined = ends[0];
        given = ends[1];
    };
    const auto removed_file = [](const TempDir& dir, int& given, int& joined) {
        given = joined = open((dir / "held.cap").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_EQ(write(given, "old", 3), 3);
        ASSERT_EQ(unlink((dir / "held.cap").c_str()), 0);
    };
    const auto memory_file = [](const TempDir&, int& given, int& joined) {
        given = joined = memfd_create("held", MFD_CLOEXEC);
    };
    return {
        {"APipe", "/dev/fd/5", pipe_ends},
        {"ASocket", "/dev/fd/5", socket_ends},
        {"ASocketByProc", "/proc/self/fd/5", socket_ends},
        {"ARemovedFile", "/dev/fd/5", removed_file},
        {"AMemoryFile", "/proc/self/fd/5", memory_file},
    };
}

INSTANTIATE_TEST_SUITE_P(Destination, HeldDescriptor, testing::ValuesIn(held_descriptors()),
                         [](const testing::TestParamInfo<HeldDescriptorCase>& info) { return info.param.name; });

// A block device is refused as the destination, and nothing is written to
// it. The device is a loop device over a scratch file, named by a node in the
// test's folder: no real disk is ever opened.
TEST(Destination, ABlockDeviceIsRefusedAndLeftAlone)
{
    if (!runs_natively()) {
        GTEST_SKIP() << "Linux's block devices";
    }
    TempDir dir;
    const std::string disk = body_bytes(1 << 20, 5);
    write_file(dir / "scratch.img", disk);
    write_file(dir / "a.cap", SIGNATURE + V + D1 + END_RECORD);
    std::FILE* attach = popen(("losetup --find --show " + dir / "scratch.img" + " 2>/dev/null").c_str(), "r");
    char device[256] = "";
    const bool attached = attach != nullptr && std::fgets(device, sizeof device, attach) != nullptr;
    if (attach != nullptr) {
        pclose(attach);
    }
    if (!attached) {
        GTEST_SKIP() << "no loop device could be made (losetup needs root and /dev/loop-control)";
    }
    device[std::strcspn(device, "\n")] = '\0';
    struct stat status;
    const bool node_made = stat(device, &status) == 0 && S_ISBLK(status.st_mode) &&
                           mknod((dir / "disk").c_str(), S_IFBLK | 0600, status.st_rdev) == 0;
    const RunResult run = node_made ? run_capjoin(dir.path, {"disk", "a.cap"}) : RunResult{};
    EXPECT_EQ(std::system(("losetup --detach " + std::string(device)).c_str()), 0);
    ASSERT_TRUE(node_made) << "no block node for " << device;
    EXPECT_EQ(run.output, dest_is_device("disk")) << in_utf8(run.output, dest_is_device("disk"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(read_file(dir / "scratch.img"), disk);
}

// A run interrupted by a real signal in the middle of a large join: it ends as
// the signal ends it, and the destination holds whole records only, with no
// end record. The source is a FIFO fed without end for as long as the program
// runs, so that only the signal can end the join, whichever record it is at.
// Under Wine, where the signal is Ctrl-C.
class Interrupt : public testing::TestWithParam<int> {};

TEST_P(Interrupt, StopsAtARecordBoundary)
{
    SKIP_IF_LEFT_OUT_ON_DOS("Interrupt");
    const int signal_number = GetParam();
    if (runs_natively()) {
        GTEST_SKIP() << "EndingSignal.DuringALargeWriteStopsTheRunAtARecordBoundary tries every signal on Linux";
    }
    std::string cycle;
    for (unsigned i = 0; i < 64; ++i) {
        cycle += data_record(4, body_bytes(1 + (i * 7919) % 3000, i));
    }
    const std::string start = SIGNATURE + V;
    const auto stream_byte = [&](std::size_t at) {
        return at < start.size() ? start[at] : cycle[(at - start.size()) % cycle.size()];
    };
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "feed.fifo").c_str(), 0600), 0);
    // Held open for reading too, so that the program's open never waits, and
    // its reads never see an end (Wine opens a FIFO without waiting for a writer).
    const int feed = open((dir / "feed.fifo").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    const int child = start_capjoin(dir.path, {"out.cap", "feed.fifo"});
    std::size_t fed = 0;
    bool signalled = false;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        // Once a block of records has reached the destination, the join is under way.
        std::error_code no_file_yet;
        const auto written = std::filesystem::file_size(dir / "out.cap", no_file_yet);
        if (!signalled && !no_file_yet && written > SOURCE_BLOCK_SIZE) {
            ASSERT_EQ(kill(child, signal_number), 0);
            signalled = true;
        }
        pollfd writable{feed, POLLOUT, 0};
        if (poll(&writable, 1, 10) == 1) {
            char chunk[16384];
            for (char& byte : chunk) {
                byte = stream_byte(fed++);
            }
            const ssize_t took = write(feed, chunk, sizeof chunk);
            fed -= sizeof chunk - static_cast<std::size_t>(std::max<ssize_t>(took, 0));
        }
    }
    close(feed);
    ASSERT_TRUE(signalled) << "the join ended before the signal";
    if (runs_natively()) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << "status " << status;
    } else {
        // Ended as Ctrl-C ends a console program, with 0xC000013A, of which the low byte shows.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0x3A) << "status " << status;
    }
    const std::string dest = read_file(dir / "out.cap");
    expect_whole_record_prefix(dest, start + repeat(cycle, static_cast<int>(dest.size() / cycle.size() + 1)));
}

std::string signal_name(const testing::TestParamInfo<int>& info)
{
    return info.param == SIGINT ? "SIGINT" : info.param == SIGTERM ? "SIGTERM" : "SIGHUP";
}

// Wine turns SIGINT into the console's Ctrl-C; the other signals have no console event.
INSTANTIATE_TEST_SUITE_P(Signals, Interrupt, testing::Values(SIGINT), signal_name);

// The status of the process once it has ended, or nullopt when it has not in
// a minute (it is then killed): a run that a signal cannot end.
std::optional<int> ended_status(int pid)
{
    int status = 0;
    if (wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
        return status;
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return std::nullopt;
}

// A signal whose default action ends the process, sent while the join
// writes a read block of records to a regular file: one that would end it
// without a core dump would have the kernel cut the write short, and is taken
// as an interrupt; one that dumps core (SIGQUIT) lets the write finish.
// Either way the run ends by the signal, and the destination holds whole
// records only. The destination's file system holds the write part way
// through (held_write_file_system.h), and the signal is sent then.
struct EndingSignalCase {
    int number;
    std::string name;
};

void PrintTo(const EndingSignalCase& c, std::ostream* out)
{
    *out << c.name;
}

class EndingSignal : public testing::TestWithParam<EndingSignalCase> {};

TEST_P(EndingSignal, DuringALargeWriteStopsTheRunAtARecordBoundary)
{
    if (!runs_natively()) {
        GTEST_SKIP() << "signals to a Linux process";
    }
    std::string records;
    for (unsigned i = 0; i < 200; ++i) {
        records += data_record(4, body_bytes(1 + (i * 7919) % 32767, i));
    }
    const std::string start = SIGNATURE + V;
    TempDir dir;
    write_file(dir / "a.cap", start + records + END_RECORD);
    std::filesystem::create_directory(dir / "mnt");
    // Past the start of the first write of records, some hundred KiB long.
    HeldWriteFileSystem file_system(dir / "mnt", 65536);
    if (!file_system.mounted()) {
        GTEST_SKIP() << "no FUSE file system could be mounted (needs root and /dev/fuse)";
    }
    const int pid = start_capjoin(dir.path, {"mnt/out.cap", "a.cap"});
    // The destination is the first file that the program opens.
    const bool held = file_system.wait_until_held() && wait_until_blocked_in_write(pid, 3);
    if (held) {
        kill(pid, GetParam().number);
    }
    file_system.release();
    const std::optional<int> status = ended_status(pid);
    ASSERT_TRUE(held) << "no write was held";
    ASSERT_TRUE(status) << "the signal did not end the run";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == GetParam().number) << "status " << *status;
    expect_whole_record_prefix(file_system.contents(), start + records);
}

std::vector<EndingSignalCase> signals_that_end_a_process()
{
    std::vector<EndingSignalCase> all = {
        {SIGINT, "SIGINT"},     {SIGTERM, "SIGTERM"},     {SIGHUP, "SIGHUP"},       {SIGUSR1, "SIGUSR1"},
        {SIGUSR2, "SIGUSR2"},   {SIGALRM, "SIGALRM"},     {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"},
        {SIGPWR, "SIGPWR"},     {SIGSTKFLT, "SIGSTKFLT"}, {SIGIO, "SIGIO"},
        // Dumps core, where the kernel lets the write finish (no core file is
        // written: the harness sets RLIMIT_CORE to 0).
        {SIGQUIT, "SIGQUIT_DumpingCore"},
    };
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) {
        all.push_back({number, "SIGRTMIN_" + std::to_string(number - SIGRTMIN)});
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal, testing::ValuesIn(signals_that_end_a_process()),
                         [](const testing::TestParamInfo<EndingSignalCase>& info) { return info.param.name; });

// A signal ignored at the start, as nohup leaves SIGHUP, stays ignored: sent
// while the run waits to write to a FIFO, it changes nothing, and the run
// joins to the end once the FIFO is read.
class IgnoredSignal : public testing::TestWithParam<int> {};

TEST_P(IgnoredSignal, LeavesTheRunGoing)
{
    if (!runs_natively()) {
        GTEST_SKIP() << "signals to a Linux process";
    }
    TempDir dir;
    const std::string source = SIGNATURE + V + repeat(D2, static_cast<int>(4 * SOURCE_BLOCK_SIZE / D2.size())) + END_RECORD;
    write_file(dir / "a.cap", source);
    ASSERT_EQ(mkfifo((dir / "out.fifo").c_str(), 0600), 0);
    // Opened for reading before the run, so that the run's open does not wait,
    // and read only once the signal is sent: the run's end ends the reading.
    const int joined = open((dir / "out.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(joined, 0);
    fcntl(joined, F_SETFL, 0);
    RunOptions ignoring;
    ignoring.ignored_signals = {GetParam()};
    const int pid = start_capjoin(dir.path, {"out.fifo", "a.cap"}, ignoring);
    const bool blocked = wait_until_blocked_in_write(pid, 3);
    if (blocked) {
        kill(pid, GetParam());
    }
    std::string received;
    char chunk[65536];
    for (ssize_t got; (got = read(joined, chunk, sizeof chunk)) > 0;) {
        received.append(chunk, static_cast<std::size_t>(got));
    }
    close(joined);
    const int status = blocked ? wait_for_capjoin(pid) : -1;
    ASSERT_TRUE(blocked) << "no write waited on the FIFO";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(received.size(), source.size());
    EXPECT_TRUE(received == source) << "the join differs";
}

INSTANTIATE_TEST_SUITE_P(Signals, IgnoredSignal, testing::Values(SIGHUP, SIGUSR1),
                         [](const testing::TestParamInfo<int>& info) { return info.param == SIGHUP ? "SIGHUP" : "SIGUSR1"; });

// A write that waits for a reader who never reads is ended by the signal: the
// destination a FIFO that is held open and not read, or a report to a
// terminal that nobody reads.
class BlockedWrite : public testing::TestWithParam<int> {};

TEST_P(BlockedWrite, IsEndedByTheSignalWhenTheDestinationIsAFifoNobodyReads)
{
    if (!runs_natively()) {
        // Under Wine no Ctrl-C ends it either: Wine waits for a Linux FIFO in
        // poll(), which no cancel reaches. NamedPipe.WriteThatWaitsOnItIsEndedByCtrlC
        // tries Windows' own pipe.
        GTEST_SKIP() << "signals to a Linux process";
    }
    TempDir dir;
    const std::string source = SIGNATURE + V + repeat(D2, static_cast<int>(4 * SOURCE_BLOCK_SIZE / D2.size()));
    write_file(dir / "a.cap", source);
    ASSERT_EQ(mkfifo((dir / "out.fifo").c_str(), 0600), 0);
    // Open for reading and writing, so that the program's open does not wait;
    // never read.
    const int held = open((dir / "out.fifo").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    const int pid = start_capjoin(dir.path, {"out.fifo", "a.cap"});
    // The destination is the first file that the program opens.
    ASSERT_TRUE(wait_until_blocked_in_write(pid, 3));
    ASSERT_EQ(kill(pid, GetParam()), 0);
    const std::optional<int> status = ended_status(pid);
    close(held);
    ASSERT_TRUE(status) << "the signal did not end the run";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == GetParam()) << "status " << *status;
}

// A source whose name is long, so that the report of many sources fills a
// terminal's buffers, or a pipe's, many times; its name.
std::string long_named_source(const TempDir& dir)
{
    const std::string name = std::string(200, 'n') + ".cap";
    write_file(dir / name, SIGNATURE + V + D1 + END_RECORD);
    return name;
}

TEST_P(BlockedWrite, IsEndedByTheSignalWhenTheReportGoesToAPipeNobodyReads)
{
    if (!runs_natively()) {
        GTEST_SKIP() << "signals to a Linux process";
    }
    TempDir dir;
    std::vector<std::string> args = {"out.cap"};
    args.insert(args.end(), MANY_SOURCES, long_named_source(dir));
    int report = -1;
    const int pid = start_capjoin_with_output(dir.path, args, report);
    const bool blocked = wait_until_blocked_in_write(pid, 1);
    if (blocked) {
        kill(pid, GetParam());
    }
    const std::optional<int> status = blocked ? ended_status(pid) : std::nullopt;
    close(report);
    ASSERT_TRUE(blocked) << "the run ended without waiting on the pipe";
    ASSERT_TRUE(status) << "the signal did not end the run";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == GetParam()) << "status " << *status;
    expect_whole_record_prefix(read_file(dir / "out.cap"), SIGNATURE + V + repeat(D1, MANY_SOURCES));
}

TEST_P(BlockedWrite, IsEndedByTheSignalWhenTheReportGoesToATerminalNobodyReads)
{
    if (!runs_natively()) {
        GTEST_SKIP() << "a Linux pseudo-terminal";
    }
    TempDir dir;
    std::vector<std::string> args = {capjoin_program(), "out.cap"};
    args.insert(args.end(), MANY_SOURCES, long_named_source(dir));
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
            std::signal(signal_number, SIG_DFL);
        }
        if (chdir(dir.path.c_str()) == 0) {
            execv(argv[0], argv.data());
        }
        _exit(127);
    }
    const bool blocked = wait_until_blocked_in_write(pid, 1);
    if (blocked) {
        kill(pid, GetParam());
    }
    const std::optional<int> status = blocked ? ended_status(pid) : std::nullopt;
    close(terminal);
    if (!blocked) {
        waitpid(pid, nullptr, 0);
    }
    ASSERT_TRUE(blocked) << "the run ended without waiting on the terminal";
    ASSERT_TRUE(status) << "the signal did not end the run";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == GetParam()) << "status " << *status;
    const std::string dest = read_file(dir / "out.cap");
    expect_whole_record_prefix(dest, SIGNATURE + V + repeat(D1, MANY_SOURCES));
}

INSTANTIATE_TEST_SUITE_P(Signals, BlockedWrite, testing::Values(SIGINT, SIGTERM, SIGHUP), signal_name);

// A named pipe as the destination, on Windows: its server is a helper
// (tests/pipe_holder.cpp) that reads nothing until the test closes its input.
class NamedPipe : public testing::Test {
protected:
    void SetUp() override
    {
        if (system_under_test() != System::WINDOWS) {
            GTEST_SKIP() << "Windows' named pipes";
        }
        const char* holder_program = std::getenv("CAPJOIN_PIPE_HOLDER");
        ASSERT_NE(holder_program, nullptr) << "CAPJOIN_PIPE_HOLDER names tests/pipe_holder.cpp's program";
        const std::string name = std::filesystem::path(dir.path).filename().string();
        pipe = "\\\\.\\pipe\\" + name;
        holder = start_helper(dir.path, holder_program, {name, "received.bin"}, holder_input, holder_output);
        ASSERT_EQ(next_line(), "listening");
    }
    void TearDown() override
    {
        if (holder > 0) {
            received();
        }
    }
    // The next line that the holder prints, without its line end; what has come
    // of it when the holder ends, or prints nothing more in a minute.
    std::string next_line()
    {
        std::string line;
        for (char byte = 0; byte != '\n';) {
            pollfd readable{holder_output, POLLIN, 0};
            if (poll(&readable, 1, 60000) != 1 || read(holder_output, &byte, 1) != 1) {
                break;
            }
            if (byte != '\r' && byte != '\n') {
                line += byte;
            }
        }
        return line;
    }
    // What reached the pipe: the holder's input is closed, and it reads the
    // pipe to its end.
    std::string received()
    {
        close(holder_input);
        const std::optional<int> ended = ended_status(holder);
        close(holder_output);
        holder = -1;
        EXPECT_TRUE(ended) << "the pipe's holder did not end";
        return read_file(dir / "received.bin");
    }
    TempDir dir;
    std::string pipe;
    int holder = -1;
    int holder_input = -1;
    int holder_output = -1;
};

// The join reaches the pipe's server as its one client: nothing else opens the
// pipe (an open is a connection).
TEST_F(NamedPipe, TakesTheJoin)
{
    write_file(dir / "a.cap", SIGNATURE + V + D1 + END_RECORD);
    const RunResult run = run_capjoin(dir.path, {pipe, "a.cap"});
    const std::string output =
        console(creating(pipe) + reading("a.cap") + "." + VERSION_WRITTEN + DEFAULT_VERSION_LINE + END_NOTICE + ENDED);
    EXPECT_EQ(run.output, output) << in_utf8(run.output, output);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(received(), SIGNATURE + V + D1 + END_RECORD);
}

// A write that waits on a pipe that is not read is ended by Ctrl-C (SIGINT,
// which Wine turns into it): the run ends as Ctrl-C ends it, and the pipe holds
// whole records only.
TEST_F(NamedPipe, WriteThatWaitsOnItIsEndedByCtrlC)
{
    const std::string records = repeat(D2, static_cast<int>(4 * SOURCE_BLOCK_SIZE / D2.size()));
    write_file(dir / "a.cap", SIGNATURE + V + records + END_RECORD);
    const int pid = start_capjoin(dir.path, {pipe, "a.cap"});
    const bool waits = next_line() == "waiting";
    if (waits) {
        kill(pid, SIGINT);
    }
    const std::optional<int> status = ended_status(pid);
    ASSERT_TRUE(waits) << "no write waited on the pipe";
    ASSERT_TRUE(status) << "Ctrl-C did not end the run";
    // Ended as Ctrl-C ends a console program, with 0xC000013A, of which the low byte shows.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0x3A) << "status " << *status;
    expect_whole_record_prefix(received(), SIGNATURE + V + records);
}

// Windows: a destination that another program has open, in any sharing mode
// (as an analyser has the capture that it shows), is refused as in use and
// left as it is. The other program is a helper (tests/file_holder.cpp).
TEST(Destination, OnWindowsOneThatAnotherProgramHasOpenIsRefused)
{
    if (system_under_test() != System::WINDOWS) {
        GTEST_SKIP() << "Windows' sharing of open files";
    }
    const char* holder_program = std::getenv("CAPJOIN_FILE_HOLDER");
    ASSERT_NE(holder_program, nullptr) << "CAPJOIN_FILE_HOLDER names tests/file_holder.cpp's program";
    const std::string old_dest = SIGNATURE + V + D3 + END_RECORD;
    for (const char* sharing : {"none", "r", "rw", "rwd"}) {
        SCOPED_TRACE(std::string("the holder shares ") + sharing);
        TempDir dir;
        write_file(dir / "a.cap", SIGNATURE + V + D1 + END_RECORD);
        write_file(dir / "out.cap", old_dest);
        int input = -1;
        int output = -1;
        const int holder = start_helper(dir.path, holder_program, {"out.cap", sharing}, input, output);
        std::string said;
        for (char byte = 0; byte != '\n' && read(output, &byte, 1) == 1;) {
            said += byte;
        }
        EXPECT_EQ(said, "holding\r\n");
        const RunResult run = run_capjoin(dir.path, {"out.cap", "a.cap"});
        close(input);
        const std::optional<int> ended = ended_status(holder);
        close(output);
        EXPECT_EQ(run.output, console(dest_in_use("out.cap"))) << in_utf8(run.output, console(dest_in_use("out.cap")));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(read_file(dir / "out.cap"), old_dest);
        EXPECT_TRUE(ended && WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0) << "the holder failed";
    }
}

// Windows: a source that becomes a link to the destination while the join
// runs cannot be opened, the destination being held sharing nothing; it is
// still told as the destination. The run is held at its first source, a
// named pipe whose server (tests/pipe_feeder.cpp) feeds it once the link is
// made.
TEST(Destination, OnWindowsASourceLinkedToItDuringTheRunIsToldAsIt)
{
    if (system_under_test() != System::WINDOWS) {
        GTEST_SKIP() << "Windows' sharing of open files";
    }
    const char* feeder_program = std::getenv("CAPJOIN_PIPE_FEEDER");
    ASSERT_NE(feeder_program, nullptr) << "CAPJOIN_PIPE_FEEDER names tests/pipe_feeder.cpp's program";
    TempDir dir;
    write_file(dir / "fed.cap", SIGNATURE + V + D1 + END_RECORD);
    write_file(dir / "b.cap", SIGNATURE + V + D2 + END_RECORD);
    const std::string name = std::filesystem::path(dir.path).filename().string();
    const std::string pipe = "\\\\.\\pipe\\" + name;
    int input = -1;
    int output = -1;
    const int feeder = start_helper(dir.path, feeder_program, {name, "fed.cap"}, input, output);
    const auto next_line = [&output] {
        std::string line;
        for (char byte = 0; byte != '\n' && read(output, &byte, 1) == 1;) {
            line += byte;
        }
        return line;
    };
    ASSERT_EQ(next_line(), "listening\r\n");
    int report = -1;
    const int pid = start_capjoin_with_output(dir.path, {"out.cap", pipe, "b.cap"}, report);
    EXPECT_EQ(next_line(), "connected\r\n");
    ASSERT_EQ(unlink((dir / "b.cap").c_str()), 0);
    hard_link(dir, "out.cap", "b.cap");
    close(input);
    std::string said;
    for (char chunk[4096];;) {
        const ssize_t got = read(report, chunk, sizeof chunk);
        if (got <= 0) {
            break;
        }
        said.append(chunk, static_cast<std::size_t>(got));
    }
    close(report);
    EXPECT_EQ(wait_for_capjoin(pid), 1);
    const std::optional<int> fed = ended_status(feeder);
    close(output);
    const std::string expected = console(creating("out.cap") + reading(pipe) + "." + VERSION_WRITTEN +
                                         DEFAULT_VERSION_LINE + END_NOTICE + ENDED + reading("b.cap") +
                                         self_join("out.cap"));
    EXPECT_EQ(said, expected) << in_utf8(said, expected);
    EXPECT_EQ(read_file(dir / "out.cap"), SIGNATURE + V + D1 + END_RECORD);
    EXPECT_TRUE(fed && WIFEXITED(*fed) && WEXITSTATUS(*fed) == 0) << "the pipe's feeder failed";
}

// A terminal named as the destination is refused: it would be given the
// records' raw bytes, which it would act on. Nothing reaches it.
TEST(Terminal, RefusedAsTheDestination)
{
    if (!runs_natively()) {
        GTEST_SKIP() << "a Linux pseudo-terminal";
    }
    TempDir dir;
    write_file(dir / "a.cap", SIGNATURE + V + D1 + END_RECORD);
    int controller = -1;
    int terminal = -1;
    char name[256];
    ASSERT_EQ(openpty(&controller, &terminal, name, nullptr, nullptr), 0);
    const RunResult run = run_capjoin(dir.path, {name, "a.cap"});
    EXPECT_EQ(run.output, dest_is_device(name)) << in_utf8(run.output, dest_is_device(name));
    EXPECT_EQ(run.status, 1);
    close(terminal);
    // With the last descriptor of its other side closed, a read of the
    // controller gives what was written, then fails.
    char shown[4096];
    EXPECT_LE(read(controller, shown, sizeof shown), 0);
    close(controller);
}

}  // namespace
