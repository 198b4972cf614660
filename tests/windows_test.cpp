// End-to-end cases of what Windows alone does, under Wine: its sharing of open
// files, its named pipes, with helpers built for Windows (pipe_holder.cpp,
// pipe_feeder.cpp, file_holder.cpp), and the size of a file past 4 GiB.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"
#include "join_test.h"
#include "messages.h"

namespace {

// Windows: a source may be renamed while it is read, as a capture program
// that rotates its files does, and the join goes on with it. The run is held
// with the source open by its destination, a FIFO that the test reads only
// once the source is renamed: the first run of records fills it.
TEST(Destination, ASourceRenamedWhileReadIsStillJoined)
{
    SKIP_WHERE_LEFT_OUT(only_on({System::WINDOWS}, "Windows' sharing of open files"));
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
    EXPECT_SAME_BYTES(read_so_far, SIGNATURE + V + repeat(D2, records) + END_RECORD);
}

// A named pipe as the destination, on Windows: its server is a helper
// (tests/pipe_holder.cpp) that reads nothing until the test closes its input.
class NamedPipe : public testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WHERE_LEFT_OUT(only_on({System::WINDOWS}, "Windows' named pipes"));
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
    EXPECT_SAME_REPORT(run.output, output);
    EXPECT_EQ(run.status, 0);
    EXPECT_SAME_BYTES(received(), SIGNATURE + V + D1 + END_RECORD);
}

// A write that waits on a pipe that is not read is ended by Ctrl-C (SIGINT,
// which Wine turns into it): the run ends as Ctrl-C ends it, and the pipe holds
// whole records only.
// The last write after Ctrl-C, to a pipe whose reader does not read, stays
// cancellable: Ctrl-C comes (from the fault build, as Windows sends it) as
// the version record is written, the join stops after the records that its
// block holds, and the write of those, which waits on the pipe, is cancelled.
TEST_F(NamedPipe, TheLastWriteToItAfterCtrlCIsCancelled)
{
    const std::string records = repeat(D2, static_cast<int>(SOURCE_BLOCK_SIZE / 2 / D2.size()));
    write_file(dir / "a.cap", SIGNATURE + V + records + END_RECORD);
    const std::string name = std::filesystem::path(dir.path).filename().string();
    const int pid = start_capjoin(dir.path, {pipe, "a.cap"}, {.faults = "write " + name + " 2 interrupt 0"});
    const std::optional<int> status = ended_status(pid);
    ASSERT_TRUE(status) << "the last write, waiting on the pipe, was not cancelled";
    // Ended as Ctrl-C ends a console program, with 0xC000013A, of which the low byte shows.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0x3A) << "status " << *status;
    expect_whole_record_prefix(received(), SIGNATURE + V + records);
}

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
    SKIP_WHERE_LEFT_OUT(only_on({System::WINDOWS}, "Windows' sharing of open files"));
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
        EXPECT_SAME_REPORT(run.output, console(dest_in_use("out.cap")));
        EXPECT_EQ(run.status, 1);
        EXPECT_SAME_BYTES(read_file(dir / "out.cap"), old_dest);
        EXPECT_TRUE(ended && WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0) << "the holder failed";
    }
}

// A line that a helper printed on `output`, with its line end: what has come
// of it when the helper ends first.
std::string line_from(int output)
{
    std::string line;
    for (char byte = 0; byte != '\n' && read(output, &byte, 1) == 1;) {
        line += byte;
    }
    return line;
}

// Windows: a destination that the run creates is shared with no one while the
// join runs: another program's open of it, for reading, writing or deleting,
// is refused as in use, whatever that program would share. The run is held at
// its first source, a named pipe whose server (tests/pipe_feeder.cpp) feeds
// it once the opens have been tried (tests/file_holder.cpp); once the run has
// ended, the file opens.
TEST(Destination, OnWindowsOneThatTheRunCreatesIsSharedWithNoOne)
{
    SKIP_WHERE_LEFT_OUT(only_on({System::WINDOWS}, "Windows' sharing of open files"));
    const char* feeder_program = std::getenv("CAPJOIN_PIPE_FEEDER");
    const char* holder_program = std::getenv("CAPJOIN_FILE_HOLDER");
    ASSERT_NE(feeder_program, nullptr) << "CAPJOIN_PIPE_FEEDER names tests/pipe_feeder.cpp's program";
    ASSERT_NE(holder_program, nullptr) << "CAPJOIN_FILE_HOLDER names tests/file_holder.cpp's program";
    TempDir dir;
    const std::string fed = SIGNATURE + V + D1 + END_RECORD;
    write_file(dir / "fed.cap", fed);
    const std::string name = std::filesystem::path(dir.path).filename().string();
    const std::string pipe = "\\\\.\\pipe\\" + name;
    int feed = -1;
    int feeder_output = -1;
    const int feeder = start_helper(dir.path, feeder_program, {name, "fed.cap"}, feed, feeder_output);
    ASSERT_EQ(line_from(feeder_output), "listening\r\n");
    int report = -1;
    const int pid = start_capjoin_with_output(dir.path, {"out.cap", pipe}, report);
    // Connected: the run has created the destination and reads the pipe.
    EXPECT_EQ(line_from(feeder_output), "connected\r\n");
    // What another program's open of out.cap for `access`, sharing `sharing`,
    // said, and how it ended.
    const auto other_open = [&](const std::string& access, const std::string& sharing) {
        int input = -1;
        int output = -1;
        const int holder = start_helper(dir.path, holder_program, {"out.cap", sharing, access}, input, output);
        const std::string said = line_from(output);
        close(input);
        const std::optional<int> ended = ended_status(holder);
        close(output);
        return said + (ended && WIFEXITED(*ended) ? "exit " + std::to_string(WEXITSTATUS(*ended)) : "no end");
    };
    for (const char* access : {"r", "w", "d"}) {
        EXPECT_EQ(other_open(access, "rwd"), "in use\r\nexit 1") << "an open for " << access << " during the run";
    }
    close(feed);
    std::string said;
    for (char chunk[4096];;) {
        const ssize_t got = read(report, chunk, sizeof chunk);
        if (got <= 0) {
            break;
        }
        said.append(chunk, static_cast<std::size_t>(got));
    }
    close(report);
    EXPECT_EQ(wait_for_capjoin(pid), 0);
    const std::optional<int> fed_status = ended_status(feeder);
    close(feeder_output);
    EXPECT_SAME_REPORT(said, console(creating("out.cap") + reading(pipe) + "." + VERSION_WRITTEN +
                                     DEFAULT_VERSION_LINE + END_NOTICE + ENDED));
    EXPECT_SAME_BYTES(read_file(dir / "out.cap"), fed);
    EXPECT_TRUE(fed_status && WIFEXITED(*fed_status) && WEXITSTATUS(*fed_status) == 0) << "the pipe's feeder failed";
    EXPECT_EQ(other_open("r", "none"), "holding\r\nexit 0") << "an open once the run has ended";
}

// Windows: a source that becomes a link to the destination while the join
// runs cannot be opened, the destination being held sharing nothing; it is
// still told as the destination. The run is held at its first source, a
// named pipe whose server (tests/pipe_feeder.cpp) feeds it once the link is
// made.
TEST(Destination, OnWindowsASourceLinkedToItDuringTheRunIsToldAsIt)
{
    SKIP_WHERE_LEFT_OUT(only_on({System::WINDOWS}, "Windows' sharing of open files"));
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
    EXPECT_SAME_REPORT(said, expected);
    EXPECT_SAME_BYTES(read_file(dir / "out.cap"), SIGNATURE + V + D1 + END_RECORD);
    EXPECT_TRUE(fed && WIFEXITED(*fed) && WEXITSTATUS(*fed) == 0) << "the pipe's feeder failed";
}

// Windows: a source of more than 4 GiB is read to its end, by its size as
// Windows gives it (GetFileSizeEx where the file system gives a file ID, the
// two halves of GetFileInformationByHandle where it gives none, as on Windows
// 7 and before): past 4 GiB by one read block, so that a size kept in 32 bits
// would end the reading after the first block, which ends on a record
// boundary. The file is sparse: its head and its tail, around a hole of 4 GiB
// that reads as records of 6 zero bytes (type 0, length 0), joined into NUL.
// It is made only on a file system that keeps holes, and nothing of 4 GiB is
// written to a disk.
TEST(Records, OnWindowsASourceOfMoreThanFourGibibytesIsReadToItsEnd)
{
    SKIP_WHERE_LEFT_OUT({System::LINUX, "Linux gives a file's size as one 64-bit number, which no other case reaches"},
                        {System::DOS, "DOS's files end before 4 GiB"});
    TempDir dir;
    struct statfs disk;
    ASSERT_EQ(statfs(dir.path.c_str(), &disk), 0);
    const auto kind = static_cast<unsigned long>(disk.f_type);
    if (kind != TMPFS_MAGIC && kind != EXT4_SUPER_MAGIC && kind != XFS_SUPER_MAGIC && kind != BTRFS_SUPER_MAGIC) {
        GTEST_SKIP() << "the scratch folder " << dir.path << " is on a file system (type 0x" << std::hex << kind
                     << ") that may not keep holes: tmpfs, ext4, xfs and btrfs do";
    }
    const std::uint64_t size = (std::uint64_t{1} << 32) + SOURCE_BLOCK_SIZE;
    const std::size_t record = EMPTY_DATA.size();
    const std::string head_record = data_record(4, body_bytes((SOURCE_BLOCK_SIZE - SIGNATURE.size() - V.size() -
                                                               record) % record, 1));
    const std::string head = SIGNATURE + V + head_record;
    const std::string tail_record =
        data_record(4, body_bytes(72 + (size - head.size() - record - END_RECORD.size()) % record, 2));
    const std::string tail = tail_record + END_RECORD;
    ASSERT_EQ((SOURCE_BLOCK_SIZE - head.size()) % record, 0u);
    ASSERT_EQ((size - head.size() - tail.size()) % record, 0u);
    const std::uint64_t zero_records = (size - head.size() - tail.size()) / record;
    const int fd = open((dir / "big.cap").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const bool written = pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
                         pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(size - tail.size())) ==
                             static_cast<ssize_t>(tail.size());
    close(fd);
    ASSERT_TRUE(written);
    struct stat status;
    ASSERT_EQ(stat((dir / "big.cap").c_str(), &status), 0);
    ASSERT_EQ(static_cast<std::uint64_t>(status.st_size), size);
    ASSERT_LE(status.st_blocks * 512, 1 << 20) << "the file system filled the hole";
    // A dot before the version record and each hundredth record after it:
    // the head's data record, the zero ones, the tail's and the end record.
    const std::string joined = creating("NUL") + reading("big.cap") + "." + VERSION_WRITTEN + DEFAULT_VERSION_LINE +
                               std::string((3 + zero_records) / DOT_PERIOD, '.') + END_NOTICE + ENDED;
    // FileIdInfo failing as it does where GetFileInformationByHandleEx is
    // missing: at the destination's check of the source and at its own open.
    for (const std::string& faults : {std::string(), std::string("stat big.cap 2 fail 127;stat big.cap 5 fail 127")}) {
        SCOPED_TRACE(faults.empty() ? "the file's size by GetFileSizeEx" : "by GetFileInformationByHandle");
        const RunResult run = run_capjoin(dir.path, {"NUL", "big.cap"}, {.faults = faults});
        EXPECT_SAME_REPORT(run.output, console(joined));
        EXPECT_EQ(run.status, 0);
    }
}

}  // namespace
