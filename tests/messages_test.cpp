// The program's table of messages (src/messages.h) against the texts that the
// tests expect (messages.h): each of its formats, filled in, is the text
// written out in the tests, in the table's order.
#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "../src/messages.h"
#include "harness.h"
#include "messages.h"

namespace {

// `format` with its conversions (%s, %i) replaced by `values` in turn.
std::string filled(const char* format, const std::vector<std::string>& values)
{
    std::string text;
    std::size_t next = 0;
    // A conversion met after the values have run out is copied as it stands, so a row with too few
    // values shows in the comparison: "a %i b %i" with {"4"} gives "a 4 b %i". Any other percent
    // sign is copied too.
    for (const char* at = format; *at != '\0'; ++at) {
        if (at[0] == '%' && (at[1] == 's' || at[1] == 'i') && next < values.size()) {
            text += values[next++];
            // Steps over the conversion's letter; the loop's own step then leaves the percent
            // sign's pair behind.
            ++at;
        } else {
            text += *at;
        }
    }
    return text;
}

// A warning's first line, with its line break, and its second line.
std::string first_line(const std::string& text)
{
    // For "ab\ncd" the break is at 2, so three characters are kept: "ab\n". Without a break, npos
    // + 1 wraps to 0 and the result is empty.
    return text.substr(0, text.find('\n') + 1);
}
// The rest after the first break, so that both halves put together give the text again; a text
// without a break comes back whole.
std::string second_line(const std::string& text)
{
    return text.substr(text.find('\n') + 1);
}

struct MessageRow {
    const char* format;
    // Numbers are given as text too, in the order of the format's conversions.
    std::vector<std::string> values;
    std::string expected;
};

TEST(Messages, TheProgramPrintsTheTextsThatTheTestsExpect)
{
    // The written and found numbers of a warning differ in each row, so that a format that swaps
    // them fails. The type, network, format and time unit warnings take two rows each, a first
    // line without values and a second with both.
    const MessageRow rows[] = {
        {MSG_USAGE, {"capjoin"}, usage("capjoin")},
        {MSG_DEST_IS_STDOUT, {"o.cap"}, dest_is_stdout("o.cap")},
        {MSG_SOURCE_IS_STDOUT, {"a.cap"}, source_is_stdout("a.cap")},
        {MSG_DEST_IN_USE, {"o.cap"}, dest_in_use("o.cap")},
        {MSG_DEST_IS_DEVICE, {"o.cap"}, dest_is_device("o.cap")},
        {MSG_SELF_JOIN, {"o.cap"}, self_join("o.cap")},
        {MSG_CREATING, {"o.cap"}, creating("o.cap")},
        {MSG_CANNOT_CREATE, {}, CANNOT_CREATE},
        {MSG_READING, {"a.cap"}, reading("a.cap")},
        {MSG_CANNOT_OPEN, {}, CANNOT_OPEN},
        {MSG_WRONG_SIGNATURE, {}, WRONG_SIGNATURE},
        {MSG_SIGNATURE_TEXTS, {"want", "found"}, signature_texts("want", "found")},
        {MSG_PROGRESS_DOT, {}, "."},
        {MSG_VERSION_WRITTEN, {}, VERSION_WRITTEN},
        {MSG_VERSION_LINE, {"4", "2", "1", "2026", "1", "15", "9", "30", "8", "7"}, DEFAULT_VERSION_LINE},
        {MSG_SHORT_VERSION, {}, SHORT_VERSION},
        {MSG_MAJOR_DIFFERS, {"4", "11"}, major_differs(4, 11)},
        {MSG_MINOR_DIFFERS, {"2", "12"}, minor_differs(2, 12)},
        {MSG_TYPE_DIFFERS, {}, first_line(type_differs(1, 13))},
        {MSG_TYPE_VALUES, {"1", "13"}, second_line(type_differs(1, 13))},
        {MSG_NETWORK_DIFFERS, {}, first_line(network_differs(7, 14))},
        {MSG_NETWORK_VALUES, {"7", "14"}, second_line(network_differs(7, 14))},
        {MSG_FORMAT_DIFFERS, {}, first_line(format_differs(3, 15))},
        {MSG_FORMAT_VALUES, {"3", "15"}, second_line(format_differs(3, 15))},
        {MSG_TIME_UNIT_DIFFERS, {}, first_line(time_unit_differs(5, 9))},
        {MSG_TIME_UNIT_VALUES, {"5", "9"}, second_line(time_unit_differs(5, 9))},
        {MSG_END_NOTICE, {}, END_NOTICE},
        {MSG_SHORT_DATA, {}, SHORT_DATA},
        {MSG_READ_FAILED, {}, READ_FAILED},
        {MSG_ENDED, {}, ENDED},
        {MSG_NOT_ENDED, {}, NOT_ENDED},
        {MSG_WRITE_FAILED, {}, WRITE_FAILED},
        {MSG_CUT_BACK_FAILED, {}, CUT_BACK_FAILED},
    };
    // Fatal, since the loop indexes both tables by the count of rows.
    ASSERT_EQ(std::size(rows), std::size(EVERY_MESSAGE)) << "a message of the program is not in the tests' table";
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        // The row number in the failure tells which entry is out of order, and the loop goes on to
        // the later rows.
        EXPECT_EQ(rows[i].format, EVERY_MESSAGE[i]) << "row " << i << " is not the program's message " << i;
        const std::string text = filled(rows[i].format, rows[i].values);
        EXPECT_SAME_REPORT(text, rows[i].expected);
    }
}

}  // namespace
