// End-to-end cases of the records: sources cut at every byte, every kind of
// record over many read blocks, the size of a read, the dots of the report.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "harness.h"
#include "join_test.h"
#include "messages.h"

namespace {

// On a terminal, the dots of a source still being read show before its end:
// the source is a FIFO that is held open while the terminal is watched.
TEST(Progress, DotsShowOnATerminalWhileTheSourceIsRead)
{
    SKIP_WHERE_LEFT_OUT(only_on({System::LINUX}, "a Linux pseudo-terminal"));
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
        EXPECT_SAME_REPORT(run.output, console(output));
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_SAME_BYTES(read_file(dir / "out.cap"), dest + END_RECORD);
        EXPECT_SAME_BYTES(read_file(dir / "a.cap"), source);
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
            if (i % DOT_PERIOD == 0) {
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
    EXPECT_SAME_REPORT(run.output, console(output));
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_SAME_BYTES(read_file(dir / "out.cap"), dest + END_RECORD) << "the joined file differs";
}

// A source is asked for in blocks of 1 MiB: one that is a FIFO with nothing
// in it holds the run in its first read, whose size Linux shows.
TEST(Records, ASourceIsReadInBlocksOfOneMebibyte)
{
    SKIP_WHERE_LEFT_OUT(only_on({System::LINUX}, "/proc/PID/syscall of a Linux process"));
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
    char block_size[32];
    std::snprintf(block_size, sizeof block_size, "0x%zx", SOURCE_BLOCK_SIZE);
    EXPECT_EQ(call[3], block_size) << pinned_copy("SOURCE_BLOCK_SIZE");
}

// A block is refilled, keeping its bytes ahead, once they may no longer hold
// a record of the largest size, and not before. The refill is the second read
// of a source of more than one block, which Ctrl-C is made to meet
// (CAPJOIN_FAULTS): the run stops there, with the records that began early
// enough in the first block to lie whole in it joined, and no other. A record
// begins where the block's last LARGEST_RECORD_SIZE bytes begin, and so is
// joined; in the other run, a byte later, and so is not.
TEST(Records, TheBlockIsRefilledOnceLessThanTheLargestRecordIsLeft)
{
    SKIP_WHERE_LEFT_OUT(
        {System::WINDOWS, "Windows delivers Ctrl-C to a console handler, not as a signal raised in the program"});
    const std::size_t last_whole = SOURCE_BLOCK_SIZE - LARGEST_RECORD_SIZE;
    for (const std::size_t boundary : {last_whole, last_whole + 1}) {
        SCOPED_TRACE(testing::Message() << "a record begins at offset " << boundary);
        // Records of 6 bytes, then one whose body makes the next begin at the
        // boundary, then more than a block of records.
        std::string head = SIGNATURE + repeat(EMPTY_DATA, static_cast<int>((boundary - SIGNATURE.size()) / 6 - 2));
        head += data_record(4, body_bytes(boundary - head.size() - 6, 1));
        const std::string rest = repeat(D2, static_cast<int>(SOURCE_BLOCK_SIZE / D2.size() + 1));
        TempDir dir;
        write_file(dir / "a.cap", head + rest + END_RECORD);
        RunOptions interrupted;
        interrupted.faults = "read a.cap 2 interrupt 0";
        const RunResult run = run_capjoin(dir.path, {"out.cap", "a.cap"}, interrupted);
        EXPECT_EQ(run.status, 130);
        EXPECT_SAME_BYTES(read_file(dir / "out.cap"), boundary == last_whole ? head + D2 : head)
            << pinned_copy("LARGEST_BODY");
    }
}

// A source that another program appends to while the join reads it: every
// record that it holds once the join reads past its size at the open is
// joined, and no whole record is called cut. The join is held by its
// destination, a FIFO that the test reads only once the source has grown:
// the run waits in its first large write, before it reads past what it read
// first. Rows: a source of more than a read block, which the join has read
// only in part; and one that the join has read to its size at the open,
// which ends inside a record.
TEST(Records, ASourceThatGrowsWhileReadIsJoinedAsFarAsItHoldsWholeRecords)
{
    SKIP_WHERE_LEFT_OUT(only_on({System::LINUX}, "a Linux FIFO to hold the run with, and /proc/PID/syscall"));
    const std::string record = data_record(4, body_bytes(994, 7));
    struct Row {
        const char* name;
        std::string at_open;
        std::string appended;
        std::string records;  // the data records joined in the end
        int count;            // how many
    };
    // Records of 4 KiB after one that fills the signature's and the version
    // record's page: every read block ends at a record's end, where a source
    // thought to be read to its size would be taken to end.
    const std::string page = data_record(4, body_bytes(4090, 8));
    const std::string filler = data_record(4, body_bytes(4096 - 6 - SIGNATURE.size() - V.size(), 9));
    const std::string cut_record = record.substr(0, 500);
    const Row rows[] = {
        {"larger than a read block", SIGNATURE + V + filler + repeat(page, 355), repeat(page, 300) + END_RECORD,
         filler + repeat(page, 655), 656},
        {"read to its size, which ends inside a record", SIGNATURE + V + repeat(record, 900) + cut_record,
         record.substr(500) + repeat(record, 99) + END_RECORD, repeat(record, 1000), 1000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "a.cap", row.at_open);
        ASSERT_EQ(mkfifo((dir / "out.fifo").c_str(), 0600), 0);
        // Opened for reading first, so that the run's open for writing does
        // not wait; read only once the source has grown.
        const int fifo = open((dir / "out.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fifo, 0);
        int output = -1;
        const int pid = start_capjoin_with_output(dir.path, {"out.fifo", "a.cap"}, output);
        // The destination is the first file that the program opens.
        ASSERT_TRUE(wait_until_blocked_in_write(pid, 3));
        {
            const int source = open((dir / "a.cap").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            ASSERT_GE(source, 0);
            ASSERT_EQ(write(source, row.appended.data(), row.appended.size()),
                      static_cast<ssize_t>(row.appended.size()));
            close(source);
        }
        ASSERT_EQ(fcntl(fifo, F_SETFL, 0), 0);
        std::string joined;
        for (char chunk[65536];;) {
            const ssize_t got = read(fifo, chunk, sizeof chunk);
            if (got <= 0) {
                break;
            }
            joined.append(chunk, static_cast<std::size_t>(got));
        }
        close(fifo);
        std::string report;
        for (char chunk[4096];;) {
            const ssize_t got = read(output, chunk, sizeof chunk);
            if (got <= 0) {
                break;
            }
            report.append(chunk, static_cast<std::size_t>(got));
        }
        close(output);
        EXPECT_EQ(wait_for_capjoin(pid), 0);
        // A dot before the 1st, 101st ... record: the version record, then
        // the data records, then the end record.
        const int records = 1 + row.count + 1;
        const std::string expected = creating("out.fifo") + reading("a.cap") + "." + VERSION_WRITTEN +
                                     DEFAULT_VERSION_LINE + std::string((records - 1) / 100, '.') + END_NOTICE +
                                     ENDED;
        EXPECT_SAME_REPORT(report, console(expected));
        const std::string whole = SIGNATURE + V + row.records + END_RECORD;
        EXPECT_SAME_BYTES(joined, whole);
    }
}

}  // namespace
