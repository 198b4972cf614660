// What the end-to-end tests share (join_test.cpp and the files beside it, built
// into one program, join_test): the records that they join, the systems that a
// case is left out on, and the checks of a destination that a run left.
#ifndef CAPJOIN_TESTS_JOIN_TEST_H
#define CAPJOIN_TESTS_JOIN_TEST_H

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "capture_check.h"
#include "expected_sizes.h"
#include "harness.h"
#include "messages.h"

using Files = std::vector<std::pair<std::string, std::string>>;

// A system on which a case is left out, and why. Every case that does not run
// everywhere says so where it is written: on its row of a table (JoinCase's
// `left_out`) or at the top of its test (SKIP_WHERE_LEFT_OUT).
struct LeftOut {
    System on;
    std::string why;
};
using LeftOuts = std::vector<LeftOut>;

// Left out on every system but `systems`, for one reason.
inline LeftOuts only_on(std::initializer_list<System> systems, const std::string& why)
{
    LeftOuts left_out;
    for (const System system : {System::LINUX, System::WINDOWS, System::DOS}) {
        if (std::find(systems.begin(), systems.end(), system) == systems.end()) {
            left_out.push_back({system, why});
        }
    }
    return left_out;
}

// Why a case is left out on the system under test; none when it runs there.
inline std::optional<std::string> left_out_here(const LeftOuts& left_out)
{
    static const char* const names[] = {"Linux", "Windows", "DOS"};
    for (const LeftOut& entry : left_out) {
        if (entry.on == system_under_test()) {
            return std::string("left out on ") + names[static_cast<int>(entry.on)] + ": " + entry.why;
        }
    }
    return std::nullopt;
}

// Skips the running test on the systems that it is left out on, saying why:
//   SKIP_WHERE_LEFT_OUT({System::DOS, "DOS has no links"});
//   SKIP_WHERE_LEFT_OUT(only_on({System::LINUX}, "signals to a Linux process"));
#define SKIP_WHERE_LEFT_OUT(...)                                                                 \
    if (const std::optional<std::string> why_left_out = left_out_here(LeftOuts{__VA_ARGS__})) \
    GTEST_SKIP() << *why_left_out

inline std::string repeat(const std::string& bytes, int count)
{
    std::string all;
    for (int i = 0; i < count; ++i) {
        all += bytes;
    }
    return all;
}

// The sizes that the tests aim at, from their one copy of them.
using expected::DOT_PERIOD;
using expected::LARGEST_BODY;
using expected::LARGEST_RECORD_SIZE;
using expected::pinned_copy;
using expected::SOURCE_BLOCK_SIZE;

inline const std::string V = version_record(Version{});
inline const std::string D1 = data_record(4, body_bytes(74, 1));
inline const std::string D2 = data_record(4, body_bytes(1528, 2));
inline const std::string D3 = data_record(9, body_bytes(300, 3));
inline const std::string EMPTY_DATA = data_record(4, "");
// A record of the largest size.
inline const std::string LARGEST = data_record(4, body_bytes(LARGEST_BODY, 9));
// Records under one header, over two and a half read blocks.
inline const std::string SAME_HEADER = data_record(4, std::string(8000, 'r'));
inline const int SAME_HEADER_COUNT = static_cast<int>(5 * SOURCE_BLOCK_SIZE / 2 / SAME_HEADER.size());
// Enough of them to fill three read blocks, so that they meet each block's end.
inline const int LARGEST_OVER_THREE_BLOCKS = static_cast<int>(3 * SOURCE_BLOCK_SIZE / LARGEST.size() + 1);
// Three folders deep, more than MAX_PATH (260 characters) long.
inline const std::string LONG_FOLDER =
    std::string(100, 'd') + "/" + std::string(100, 'e') + "/" + std::string(100, 'f');
// The first lines of a run into out.cap whose first source is a.cap, with a
// version record first.
inline const std::string A_WITH_VERSION =
    creating("out.cap") + reading("a.cap") + "." + VERSION_WRITTEN + DEFAULT_VERSION_LINE;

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
    EXPECT_SAME_BYTES(dest, complete.substr(0, dest.size()));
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
