// End-to-end cases of signals and interrupts: a run ended by a signal stops at
// a record boundary, wherever it waits; an ignored signal changes nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"
#include "held_write_file_system.h"
#include "join_test.h"
#include "messages.h"

namespace {

// A run interrupted by a real signal in the middle of a large join: it ends as
// the signal ends it, and the destination holds whole records only, with no
// end record. The source is a FIFO fed without end for as long as the program
// runs, so that only the signal can end the join, whichever record it is at.
// Under Wine, where the signal is Ctrl-C.
class Interrupt : public testing::TestWithParam<int> {};

TEST_P(Interrupt, StopsAtARecordBoundary)
{
    SKIP_WHERE_LEFT_OUT(
        {System::LINUX, "EndingSignal.DuringALargeWriteStopsTheRunAtARecordBoundary tries every signal on Linux"},
        {System::DOS, "DOSBox passes no Ctrl-C to a program, and DOS has no other signal to send"});
    const int signal_number = GetParam();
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
    // Ended as Ctrl-C ends a console program, with 0xC000013A, of which the low byte shows.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0x3A) << "status " << status;
    const std::string dest = read_file(dir / "out.cap");
    expect_whole_record_prefix(dest, start + repeat(cycle, static_cast<int>(dest.size() / cycle.size() + 1)));
}

std::string signal_name(const testing::TestParamInfo<int>& info)
{
    return info.param == SIGINT ? "SIGINT" : info.param == SIGTERM ? "SIGTERM" : "SIGHUP";
}

// Wine turns SIGINT into the console's Ctrl-C; the other signals have no console event.
INSTANTIATE_TEST_SUITE_P(Signals, Interrupt, testing::Values(SIGINT), signal_name);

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
    SKIP_WHERE_LEFT_OUT(only_on({System::LINUX}, "signals to a Linux process"));
    std::string records;
    for (unsigned i = 0; i < 200; ++i) {
        records += data_record(4, body_bytes(1 + (i * 7919) % LARGEST_BODY, i));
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
    SKIP_WHERE_LEFT_OUT(only_on({System::LINUX}, "signals to a Linux process"));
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
    EXPECT_SAME_BYTES(received, source) << "the join differs";
}

INSTANTIATE_TEST_SUITE_P(Signals, IgnoredSignal, testing::Values(SIGHUP, SIGUSR1),
                         [](const testing::TestParamInfo<int>& info) { return info.param == SIGHUP ? "SIGHUP" : "SIGUSR1"; });

// A write that waits for a reader who never reads is ended by the signal: the
// destination a FIFO that is held open and not read, or a report to a
// terminal that nobody reads.
class BlockedWrite : public testing::TestWithParam<int> {};

TEST_P(BlockedWrite, IsEndedByTheSignalWhenTheDestinationIsAFifoNobodyReads)
{
    // Under Wine no Ctrl-C ends it either: Wine waits for a Linux FIFO in
    // poll(), which no cancel reaches. NamedPipe.WriteThatWaitsOnItIsEndedByCtrlC
    // tries Windows' own pipe.
    SKIP_WHERE_LEFT_OUT(only_on({System::LINUX}, "signals to a Linux process"));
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
    SKIP_WHERE_LEFT_OUT(only_on({System::LINUX}, "signals to a Linux process"));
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
    SKIP_WHERE_LEFT_OUT(only_on({System::LINUX}, "a Linux pseudo-terminal"));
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

}  // namespace
