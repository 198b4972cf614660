// The tests' own copies of the program's sizes, in one place for every test:
// a wrong value in the program is seen, since the tests do not take theirs
// from it. Each is pinned by a test that fails when the program's value
// changes and says, by pinned_copy, that a deliberate change moves the copy
// here too.
#ifndef CAPJOIN_TESTS_EXPECTED_SIZES_H
#define CAPJOIN_TESTS_EXPECTED_SIZES_H

#include <cstddef>
#include <string>

namespace expected {

// The program reads a source in blocks of 1 MiB
// (Records.ASourceIsReadInBlocksOfOneMebibyte).
inline constexpr std::size_t SOURCE_BLOCK_SIZE = std::size_t{1} << 20;
// The largest record: a header of 6 bytes and a body of 32767, the most that
// its length can say, which the program keeps whole in its block ahead of
// each record (TakeDataRecords.LargestRecordAtTheLastPlaceWhereItFits,
// Records.TheBlockIsRefilledOnceLessThanTheLargestRecordIsLeft).
inline constexpr int LARGEST_BODY = 32767;
inline constexpr std::size_t LARGEST_RECORD_SIZE = 6 + LARGEST_BODY;
// A dot before the first record of a source and after each DOT_PERIOD records
// (MainPaths/Join.PrintsAndWritesExactly/HundredRecordsOneDot and
// HundredAndOneRecordsTwoDots).
inline constexpr int DOT_PERIOD = 100;

// What the test that pins one of these says when it fails.
inline std::string pinned_copy(const std::string& name)
{
    return "the tests hold their own copy of this value, expected::" + name +
           " in tests/expected_sizes.h, which every test that depends on it uses: a deliberate change of the "
           "program's value moves it there";
}

}  // namespace expected

#endif
