#include <gtest/gtest.h>

#include "capture_layout.h"

namespace {

struct DateTimeCase {
    unsigned date;
    unsigned time;
    VersionDateTime expected;
};

TEST(DecodeVersionDateTime, UnpacksMsDosFieldsWithoutRangeChecks)
{
    const DateTimeCase cases[] = {
        {0x0000, 0x0000, {1980, 0, 0, 0, 0, 0}},
        {0xFFFF, 0xFFFF, {2107, 15, 31, 31, 63, 62}},
        {(41u << 9) | (7u << 5) | 4u, (13u << 11) | (59u << 5) | 29u, {2021, 7, 4, 13, 59, 58}},
        {(1u << 9) | (12u << 5) | 31u, (9u << 11) | (5u << 5) | 4u, {1981, 12, 31, 9, 5, 8}},
    };
    for (const DateTimeCase& c : cases) {
        VersionRecord version{};
        version.date = static_cast<std::uint16_t>(c.date);
        version.time = static_cast<std::uint16_t>(c.time);
        const VersionDateTime got = decode_version_datetime(version);
        SCOPED_TRACE(testing::Message() << "date " << c.date << " time " << c.time);
        EXPECT_EQ(got.year, c.expected.year);
        EXPECT_EQ(got.month, c.expected.month);
        EXPECT_EQ(got.day, c.expected.day);
        EXPECT_EQ(got.hour, c.expected.hour);
        EXPECT_EQ(got.minute, c.expected.minute);
        EXPECT_EQ(got.second, c.expected.second);
    }
}

}  // namespace
