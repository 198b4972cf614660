#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "capture_layout.h"
#include "expected_sizes.h"
#include "source_reader.h"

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

// ---- The record walk ------------------------------------------------------

namespace {

// The sizes that the walk works to, as the file format sets them: a header
// of 6 bytes and a body of at most 32767 (the tests' copy of them).
const std::size_t HEADER = 6;
const std::size_t LARGEST_RECORD = expected::LARGEST_RECORD_SIZE;
const std::size_t BLOCK = expected::SOURCE_BLOCK_SIZE;

// A block of test bytes, laid out by the case, and a source reading from it.
struct WalkedBlock {
    std::vector<unsigned char> bytes = std::vector<unsigned char>(BLOCK, 0xEE);

    // A data record header of type 4 at `at`; returns where the record ends.
    std::size_t put_record(std::size_t at, int length, int type = 4)
    {
        bytes[at] = static_cast<unsigned char>(type);
        bytes[at + 1] = static_cast<unsigned char>(type >> 8);
        bytes[at + 2] = static_cast<unsigned char>(length);
        bytes[at + 3] = static_cast<unsigned char>(length >> 8);
        bytes[at + 4] = 0;
        bytes[at + 5] = 0;
        return at + HEADER + static_cast<std::size_t>(length > 0 ? length : 0);
    }

    CaptureSource source(std::size_t next, std::size_t filled)
    {
        CaptureSource walked{};
        walked.block = bytes.data();
        walked.next = next;
        walked.filled = filled;
        return walked;
    }
};

// The walk's rule, one record at a time: data records, up to `limit` of
// them, each of which begins where a whole record of the largest size would
// still lie within the bytes filled; not a version (1) or end (3) record.
std::pair<int, std::size_t> expected_walk(const WalkedBlock& walked, std::size_t at, std::size_t filled, int limit)
{
    int taken = 0;
    while (taken < limit && at + LARGEST_RECORD <= filled) {
        const int type = walked.bytes[at] | walked.bytes[at + 1] << 8;
        const auto length = static_cast<std::int16_t>(walked.bytes[at + 2] | walked.bytes[at + 3] << 8);
        if (type == 1 || type == 3) {
            break;
        }
        at += HEADER + static_cast<std::size_t>(length > 0 ? length : 0);
        ++taken;
    }
    return {taken, at};
}

void expect_walk(WalkedBlock& walked, std::size_t next, std::size_t filled, int limit)
{
    CaptureSource source = walked.source(next, filled);
    const int taken = take_data_records(source, limit);
    const auto [expected_taken, expected_next] = expected_walk(walked, next, filled, limit);
    EXPECT_EQ(taken, expected_taken);
    EXPECT_EQ(source.next, expected_next);
}

// A record of the largest size whose header lies around the last place
// where it fits whole: taken there and before, left from one byte after.
TEST(TakeDataRecords, LargestRecordAtTheLastPlaceWhereItFits)
{
    const std::size_t last_fit = BLOCK - LARGEST_RECORD;
    for (std::size_t at = last_fit - 8; at <= last_fit + 8; ++at) {
        SCOPED_TRACE(testing::Message() << "header at " << at << ", last place " << last_fit);
        WalkedBlock walked;
        walked.put_record(at, expected::LARGEST_BODY);
        CaptureSource source = walked.source(at, BLOCK);
        const int taken = take_data_records(source, 1000);
        EXPECT_EQ(taken, at <= last_fit ? 1 : 0) << expected::pinned_copy("LARGEST_BODY");
        EXPECT_EQ(source.next, at <= last_fit ? at + LARGEST_RECORD : at);
    }
}

// The same where the bytes filled are those of that record alone, or a byte
// fewer or more.
TEST(TakeDataRecords, LargestRecordAloneInWhatIsFilled)
{
    for (const std::size_t filled : {LARGEST_RECORD - 1, LARGEST_RECORD, LARGEST_RECORD + 1}) {
        SCOPED_TRACE(testing::Message() << filled << " bytes filled");
        WalkedBlock walked;
        walked.put_record(0, expected::LARGEST_BODY);
        CaptureSource source = walked.source(0, filled);
        EXPECT_EQ(take_data_records(source, 1000), filled >= LARGEST_RECORD ? 1 : 0);
    }
}

// A run of one header broken by another record at every place: the walk
// goes by each record's own header.
TEST(TakeDataRecords, RunOfOneHeaderBrokenAtEveryPlace)
{
    for (int run = 1; run <= 25; ++run) {
        for (const int breaking_length : {0, 9, 11, -3}) {
            SCOPED_TRACE(testing::Message() << run << " records of one header, then one of length " << breaking_length);
            WalkedBlock walked;
            std::size_t at = 0;
            for (int i = 0; i < run; ++i) {
                at = walked.put_record(at, 10);
            }
            at = walked.put_record(at, breaking_length);
            for (int i = 0; i < 20; ++i) {
                at = walked.put_record(at, 10);
            }
            walked.put_record(at, 0, 3);
            expect_walk(walked, 0, BLOCK, 1000);
        }
    }
}

// Records of one header, bodies above 16 KiB, from every phase of the run
// against the end of the bytes filled: the end of a source (beyond it the
// block holds other bytes) or of a block.
TEST(TakeDataRecords, RunsOfOneHeaderToTheEndOfTheBytesFilled)
{
    for (const int body : {16385, 20000, expected::LARGEST_BODY}) {
        const std::size_t size = HEADER + static_cast<std::size_t>(body);
        for (std::size_t start = 0; start < 12 * size; start += size / 3 + 1) {
            for (const bool source_ends : {true, false}) {
                SCOPED_TRACE(testing::Message()
                             << "body " << body << ", from " << start
                             << (source_ends ? ", to the end of the source" : ", to the block's end"));
                WalkedBlock walked;
                std::size_t at = start;
                while (at + size <= BLOCK) {
                    at = walked.put_record(at, body);
                }
                // A source that ends: the last records' bytes were not read,
                // and the block holds a version header where they would be.
                const std::size_t filled = source_ends ? at - 2 * size - 5 : BLOCK;
                if (source_ends) {
                    walked.put_record(filled, 18, 1);
                }
                expect_walk(walked, start, filled, 100000);
            }
        }
    }
}

// The limit (the records the walk may take before the next dot) falls at
// every count, after empty records among others.
TEST(TakeDataRecords, StopsAtItsLimitExactly)
{
    for (int limit = 1; limit <= 40; ++limit) {
        SCOPED_TRACE(testing::Message() << "limit " << limit);
        WalkedBlock walked;
        std::size_t at = 0;
        for (int i = 0; i < 30; ++i) {
            at = walked.put_record(at, 0);
        }
        at = walked.put_record(at, 10);
        for (int i = 0; i < 30; ++i) {
            at = walked.put_record(at, 0);
        }
        walked.put_record(at, 0, 3);
        expect_walk(walked, 0, BLOCK, limit);
    }
}

// The records that stop it: a version or an end record, however long they
// say they are, and a negative length, which is a header alone.
TEST(TakeDataRecords, StopsBeforeVersionAndEndRecords)
{
    for (const int stop_type : {1, 3}) {
        for (int before = 0; before <= 20; ++before) {
            SCOPED_TRACE(testing::Message() << before << " records before type " << stop_type);
            WalkedBlock walked;
            std::size_t at = 0;
            for (int i = 0; i < before; ++i) {
                at = walked.put_record(at, i % 3 == 0 ? -5 : 7);
            }
            walked.put_record(at, 18, stop_type);
            CaptureSource source = walked.source(0, BLOCK);
            EXPECT_EQ(take_data_records(source, 1000), before);
            EXPECT_EQ(source.next, at);
        }
    }
}

}  // namespace
