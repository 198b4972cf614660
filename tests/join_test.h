// What the end-to-end tests share (join_test.cpp and the files beside it, built
// into one program, join_test): the records that they join, the systems that a
// case is left out on, and the checks of a destination that a run left.
#ifndef CAPJOIN_TESTS_JOIN_TEST_H
#define CAPJOIN_TESTS_JOIN_TEST_H

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "capture_check.h"
#include "harness.h"
#include "messages.h"

using Files = std::vector<std::pair<std::string, std::string>>;

// The systems on which a case means something, as bits.
enum Only : unsigned { LINUX = 1, WINDOWS = 2, DOS = 4, ANY = LINUX | WINDOWS | DOS };

inline bool meant_for_this_system(unsigned only)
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
inline std::optional<std::string> left_out_on_dos(const std::string& name)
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

inline std::string repeat(const std::string& bytes, int count)
{
    std::string all;
    for (int i = 0; i < count; ++i) {
        all += bytes;
    }
    return all;
}

// The program reads a source in blocks of 1 MiB.
inline const std::size_t SOURCE_BLOCK_SIZE = std::size_t{1} << 20;

inline const std::string V = version_record(Version{});
inline const std::string D1 = data_record(4, body_bytes(74, 1));
inline const std::string D2 = data_record(4, body_bytes(1528, 2));
inline const std::string D3 = data_record(9, body_bytes(300, 3));
inline const std::string EMPTY_DATA = data_record(4, "");
// The largest record: a header of 6 bytes and a body of 32767.
inline const std::string LARGEST = data_record(4, body_bytes(32767, 9));
// Records under one header, over two and a half read blocks.
inline const std::string SAME_HEADER = data_record(4, std::string(8000, 'r'));
inline const int SAME_HEADER_COUNT = static_cast<int>(5 * SOURCE_BLOCK_SIZE / 2 / SAME_HEADER.size());
// Enough of them to fill three read blocks, so that they meet each block's end.
inline const int LARGEST_OVER_THREE_BLOCKS = static_cast<int>(3 * SOURCE_BLOCK_SIZE / LARGEST.size() + 1);
// Three folders deep, more than MAX_PATH (260 characters) long.
inline const std::string LONG_FOLDER = std::string(100, 'd') + "/" + std::string(100, 'e') + "/" + std::string(100, 'f');
// The first lines of a run into out.cap whose first source is a.cap, with a
// version record first.
inline const std::string A_WITH_VERSION = creating("out.cap") + reading("a.cap") + "." + VERSION_WRITTEN + DEFAULT_VERSION_LINE;

inline Version differing(std::function<void(Version&)> change)
{
    Version version;
    change(version);
    return version;
}

inline void hard_link(const TempDir& dir, const std::string& target, const std::string& name)
{
    ASSERT_EQ(link((dir / target).c_str(), (dir / name).c_str()), 0);
}

inline void symbolic_link(const TempDir& dir, const std::string& target, const std::string& name)
{
    ASSERT_EQ(symlink(target.c_str(), (dir / name).c_str()), 0);
}

// The destination after a run that was stopped part way: the start of the
// complete join, ending on one of its record boundaries, without an end record.
inline void expect_whole_record_prefix(const std::string& dest, const std::string& complete)
{
    EXPECT_EQ(dest, complete.substr(0, dest.size()));
    const JoinedCapture joined = read_joined_capture(dest);
    EXPECT_EQ(joined.problem, "no end record at the end");
    EXPECT_EQ(joined.whole_size, dest.size()) << "the file ends inside a record";
}

// Enough sources that their messages fill the stdio buffer and a pipe many times.
inline const int MANY_SOURCES = 1500;

inline std::vector<std::string> many_sources_into(const std::string& dest)
{
    std::vector<std::string> args = {dest};
    args.insert(args.end(), MANY_SOURCES, "a.cap");
    return args;
}

// The status of the process once it has ended, or nullopt when it has not in
// a minute (it is then killed): a run that a signal cannot end.
inline std::optional<int> ended_status(int pid)
{
    int status = 0;
    if (wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
        return status;
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return std::nullopt;
}

#endif
