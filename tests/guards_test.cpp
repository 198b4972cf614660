// The guards that decide whether a run may write: each refuses where it
// cannot decide. A look-up that fails (the fault build, CAPJOIN_FAULTS) never
// lets a source be cut or read back, a refused run removes only the file that
// it can tell as its own, a planted link is not followed, a source still
// being written is read as far as it holds whole records, and on Windows the
// last write to a disk after Ctrl-C is not cancelled.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "messages.h"

namespace {

const std::string V = version_record(Version{});
const std::string DA = data_record(4, body_bytes(74, 1));
const std::string DB = data_record(9, body_bytes(300, 3));
const int IO_ERROR = 5;  // EIO, ERROR_ACCESS_DENIED, DOS's "access denied"
// More look-ups of one file than any run here makes, on any system: each of
// them fails in turn.
const int LOOK_UPS = 16;

RunResult run_with_faults(const TempDir& dir, const std::vector<std::string>& args, const std::string& faults)
{
    RunOptions options;
    options.faults = faults;
    return run_capjoin(dir.path, args, options);
}

// The Nth call of a kind on the file `name`, failing: "stat", a look-up (an
// identity, a kind or a size, by name or on a handle), or "open" (Windows
// opens a file to look it up).
std::string failing_call(const std::string& kind, const std::string& name, int nth)
{
    return kind + " " + name + " " + std::to_string(nth) + " fail " + std::to_string(IO_ERROR);
}

std::string failing_look_up(const std::string& name, int nth)
{
    return failing_call("stat", name, nth);
}

// Each look-up, then each open, of the file `name`, failing in turn.
std::vector<std::string> each_look_up_and_open_failing(const std::string& name)
{
    std::vector<std::string> plans;
    for (const char* kind : {"stat", "open"}) {
        for (int nth = 1; nth <= LOOK_UPS; ++nth) {
            plans.push_back(failing_call(kind, name, nth));
        }
    }
    return plans;
}

std::string repeat(const std::string& bytes, int count)
{
    std::string all;
    for (int i = 0; i < count; ++i) {
        all += bytes;
    }
    return all;
}

// ---- Identities that cannot be had ----------------------------------------

// A destination that is also a source, each look-up or open of it failing in
// turn:
// whichever fails, it is never cut and read back into itself. The run is
// refused as a self-join, or, where the look-up that would tell failed, as a
// destination that cannot be created.
TEST(Guards, EachLookUpOfADestinationThatIsASourceFailingInTurnNeverCutsIt)
{
    const std::string x = SIGNATURE + V + repeat(DA, 400) + END_RECORD;
    for (const std::string& plan : each_look_up_and_open_failing("x.cap")) {
        SCOPED_TRACE(plan);
        TempDir dir;
        write_file(dir / "x.cap", x);
        const RunResult run = run_with_faults(dir, {"x.cap", "x.cap"}, plan);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.output == console(self_join("x.cap")) ||
                    run.output == console(creating("x.cap") + CANNOT_CREATE))
            << in_utf8(run.output, console(self_join("x.cap")));
        const std::string left = read_file(dir / "x.cap");
        EXPECT_EQ(left.size(), x.size());
        EXPECT_TRUE(left == x) << "x.cap changed";
    }
}

// A source that is the destination under another name (a hard link), each
// look-up or open of it failing in turn in the check before the destination is
// cut:
// the file is never cut.
TEST(Guards, EachLookUpOfASourceLinkedToTheDestinationFailingInTurnNeverCutsIt)
{
    if (system_under_test() == System::DOS) {
        GTEST_SKIP() << "DOS has no links";
    }
    const std::string a = SIGNATURE + V + repeat(DA, 400) + END_RECORD;
    for (const std::string& plan : each_look_up_and_open_failing("a.cap")) {
        SCOPED_TRACE(plan);
        TempDir dir;
        write_file(dir / "a.cap", a);
        write_file(dir / "b.cap", SIGNATURE + DB + END_RECORD);
        ASSERT_EQ(link((dir / "a.cap").c_str(), (dir / "ln.cap").c_str()), 0);
        const RunResult run = run_with_faults(dir, {"ln.cap", "b.cap", "a.cap"}, plan);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.output == console(self_join("ln.cap")) ||
                    run.output == console(creating("ln.cap") + CANNOT_CREATE))
            << in_utf8(run.output, console(self_join("ln.cap")));
        const std::string left = read_file(dir / "a.cap");
        EXPECT_EQ(left.size(), a.size());
        EXPECT_TRUE(left == a) << "a.cap changed";
    }
}

// A source whose identity cannot be had: in the check before the destination
// is cut, the run is refused, and the destination that it created is
// removed; at the source's own open, that source is not read, and the join
// goes on. Each look-up of the source fails in turn, and both are met.
TEST(Guards, ASourceWhoseIdentityCannotBeHadIsRefusedOrNotRead)
{
    const std::string a = SIGNATURE + V + DA + END_RECORD;
    const std::string b = SIGNATURE + DB + END_RECORD;
    const std::string clean = creating("out.cap") + reading("a.cap") + "." + VERSION_WRITTEN + DEFAULT_VERSION_LINE +
                              END_NOTICE + ENDED + reading("b.cap") + "." + END_NOTICE + ENDED;
    const std::string refused = creating("out.cap") + CANNOT_CREATE;
    const std::string not_read =
        creating("out.cap") + reading("a.cap") + CANNOT_OPEN + reading("b.cap") + "." + END_NOTICE + ENDED;
    int refusals = 0;
    int left_out = 0;
    for (int nth = 1; nth <= LOOK_UPS; ++nth) {
        SCOPED_TRACE(failing_look_up("a.cap", nth));
        TempDir dir;
        write_file(dir / "a.cap", a);
        write_file(dir / "b.cap", b);
        const RunResult run = run_with_faults(dir, {"out.cap", "a.cap", "b.cap"}, failing_look_up("a.cap", nth));
        if (run.output == console(refused)) {
            ++refusals;
            EXPECT_EQ(run.status, 1);
            EXPECT_FALSE(file_exists(dir / "out.cap")) << "the file that the run created is left";
        } else if (run.output == console(not_read)) {
            ++left_out;
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(read_file(dir / "out.cap"), SIGNATURE + DB + END_RECORD);
        } else {
            EXPECT_EQ(run.output, console(clean)) << in_utf8(run.output, console(clean));
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(read_file(dir / "out.cap"), SIGNATURE + V + DA + DB + END_RECORD);
        }
        EXPECT_EQ(read_file(dir / "a.cap"), a);
    }
    EXPECT_GT(refusals, 0) << "no look-up in the check before the cut failed";
    EXPECT_GT(left_out, 0) << "no look-up at the source's own open failed";
}

// A destination that the run creates, each look-up of it failing in turn:
// joined as usual, or refused as one that cannot be created, and then
// removed, since the checks that tell it as the run's own are had. Where no
// look-up of it can be had at all, the empty file is left: never removed
// unchecked. (DOS: a failed IOCTL on it is asked of DOS's file table, and is
// never taken for a device.)
TEST(Guards, ACreatedDestinationThatIsRefusedIsRemovedOnlyWhereItIsToldAsTheRunsOwn)
{
    const std::string a = SIGNATURE + V + DA + END_RECORD;
    const std::string joined = creating("out.cap") + reading("a.cap") + "." + VERSION_WRITTEN + DEFAULT_VERSION_LINE +
                               END_NOTICE + ENDED;
    const std::string refused = creating("out.cap") + CANNOT_CREATE;
    int refusals = 0;
    for (int nth = 1; nth <= LOOK_UPS; ++nth) {
        SCOPED_TRACE(failing_look_up("out.cap", nth));
        TempDir dir;
        write_file(dir / "a.cap", a);
        const RunResult run = run_with_faults(dir, {"out.cap", "a.cap"}, failing_look_up("out.cap", nth));
        if (run.output == console(refused)) {
            ++refusals;
            EXPECT_EQ(run.status, 1);
            EXPECT_FALSE(file_exists(dir / "out.cap")) << "the file that the run created is left";
        } else {
            EXPECT_EQ(run.output, console(joined)) << in_utf8(run.output, console(joined));
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(read_file(dir / "out.cap"), SIGNATURE + V + DA + END_RECORD);
        }
    }
    EXPECT_GT(refusals, 0);

    TempDir dir;
    write_file(dir / "a.cap", a);
    const RunResult run = run_with_faults(dir, {"out.cap", "a.cap"}, "stat out.cap 1+ fail 5");
    EXPECT_EQ(run.output, console(refused)) << in_utf8(run.output, console(refused));
    EXPECT_EQ(run.status, 1);
    ASSERT_TRUE(file_exists(dir / "out.cap"));
    EXPECT_EQ(read_file(dir / "out.cap"), "");
}

// A write that falls short and then fails, the destination's look-ups
// failing from the Nth on: the run is refused before it writes, or the file
// keeps whole records only, or the cut-back is reported as failed. A size
// that cannot be learned after the failed write cuts the file back to what
// was written before it.
TEST(Guards, AFailedWriteWhoseFileSizeCannotBeLearnedLeavesNoRecordInPart)
{
    const std::string r1 = data_record(4, body_bytes(5, 1));
    const std::string run_of_records = r1 + data_record(4, "") + data_record(9, body_bytes(20, 3));
    const std::string a = SIGNATURE + V + run_of_records + END_RECORD;
    const std::string started =
        creating("out.cap") + reading("a.cap") + "." + VERSION_WRITTEN + DEFAULT_VERSION_LINE + END_NOTICE;
    int cut_to_whole_records = 0;
    for (int nth = 1; nth <= LOOK_UPS; ++nth) {
        const std::string faults = "write out.cap 3 short 12;write out.cap 4+ fail 5;stat out.cap " +
                                   std::to_string(nth) + "+ fail 5";
        SCOPED_TRACE(faults);
        TempDir dir;
        write_file(dir / "a.cap", a);
        const RunResult run = run_with_faults(dir, {"out.cap", "a.cap"}, faults);
        EXPECT_EQ(run.status, 1);
        if (run.output == console(creating("out.cap") + CANNOT_CREATE)) {
            continue;
        }
        const std::string left = read_file(dir / "out.cap");
        if (run.output == console(started + WRITE_FAILED + CUT_BACK_FAILED)) {
            continue;
        }
        EXPECT_EQ(run.output, console(started + WRITE_FAILED)) << in_utf8(run.output, console(started + WRITE_FAILED));
        EXPECT_EQ(left, SIGNATURE + V + r1);
        ++cut_to_whole_records;
    }
    EXPECT_GT(cut_to_whole_records, 0);
}

// DOS: an IOCTL that fails on the destination (as NTVDM's may on a newly
// created long-named file) makes no device of it: the handle's entry in
// DOS's file table tells what it is, and the join goes on. The IOCTL is the
// first look-up of out.cap, with standard output the console.
TEST(Guards, OnDosAFailedIoctlOnTheDestinationIsAskedOfTheFileTable)
{
    if (system_under_test() != System::DOS) {
        GTEST_SKIP() << "DOS's IOCTL and file table";
    }
    TempDir dir;
    write_file(dir / "a.cap", SIGNATURE + V + DA + END_RECORD);
    const RunResult run = run_with_faults(dir, {"out.cap", "a.cap"}, failing_look_up("out.cap", 1));
    const std::string joined = creating("out.cap") + reading("a.cap") + "." + VERSION_WRITTEN + DEFAULT_VERSION_LINE +
                               END_NOTICE + ENDED;
    EXPECT_EQ(run.output, console(joined)) << in_utf8(run.output, console(joined));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(dir / "out.cap"), SIGNATURE + V + DA + END_RECORD);
}

// Windows: a file index of 0, which some network redirectors give for every
// file, tells no file apart: two such files are not taken for one.
TEST(Guards, OnWindowsAFileIndexOfZeroTellsNoFileApart)
{
    if (system_under_test() != System::WINDOWS) {
        GTEST_SKIP() << "Windows' file indexes";
    }
    TempDir dir;
    write_file(dir / "a.cap", SIGNATURE + V + DA + END_RECORD);
    write_file(dir / "out.cap", SIGNATURE + DB + END_RECORD);
    const RunResult run = run_with_faults(dir, {"out.cap", "a.cap"}, "stat * 1+ index 0");
    const std::string joined = creating("out.cap") + reading("a.cap") + "." + VERSION_WRITTEN + DEFAULT_VERSION_LINE +
                               END_NOTICE + ENDED;
    EXPECT_EQ(run.output, console(joined)) << in_utf8(run.output, console(joined));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(dir / "out.cap"), SIGNATURE + V + DA + END_RECORD);
}

// ---- Links that the system would not follow -------------------------------

// Linux: a symbolic link that leads nowhere, named as the destination, in a
// folder of the test's own whose mode and owner the row gives. The link is
// followed to create its target only where the kernel would follow it
// (fs.protected_symlinks): not in a folder that is sticky and that all may
// write, unless the link belongs to the folder's owner or to the user who
// runs capjoin. The rule is capjoin's own: the machine's setting is not
// looked at or changed.
TEST(Guards, ALinkThatTheSystemWouldNotFollowIsNotFollowed)
{
    if (system_under_test() != System::LINUX) {
        GTEST_SKIP() << "Linux's symbolic links";
    }
    if (geteuid() != 0) {
        GTEST_SKIP() << "giving the link to another user (lchown) needs root";
    }
    const uid_t other = 65534;  // nobody
    struct Row {
        const char* name;
        mode_t folder_mode;
        uid_t folder_owner;
        uid_t link_owner;
        bool followed;
    };
    const Row rows[] = {
        {"another user's, in a sticky folder that all may write", 01777, 0, other, false},
        {"the runner's own there", 01777, 0, 0, true},
        {"the folder owner's there", 01777, other, other, true},
        {"another user's, in a sticky folder that not all may write", 01775, 0, other, true},
        {"another user's, in a folder that all may write, not sticky", 0777, 0, other, true},
    };
    const std::string a = SIGNATURE + V + DA + END_RECORD;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "a.cap", a);
        ASSERT_EQ(mkdir((dir / "shared").c_str(), 0700), 0);
        ASSERT_EQ(chmod((dir / "shared").c_str(), row.folder_mode), 0);
        ASSERT_EQ(chown((dir / "shared").c_str(), row.folder_owner, 0), 0);
        const std::string target = dir / "planted.cap";
        ASSERT_EQ(symlink(target.c_str(), (dir / "shared/out.cap").c_str()), 0);
        ASSERT_EQ(lchown((dir / "shared/out.cap").c_str(), row.link_owner, 0), 0);
        const RunResult run = run_capjoin(dir.path, {"shared/out.cap", "a.cap"});
        if (row.followed) {
            const std::string joined = creating("shared/out.cap") + reading("a.cap") + "." + VERSION_WRITTEN +
                                       DEFAULT_VERSION_LINE + END_NOTICE + ENDED;
            EXPECT_EQ(run.output, console(joined)) << in_utf8(run.output, console(joined));
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(read_file(target), a);
        } else {
            const std::string refused = creating("shared/out.cap") + CANNOT_CREATE;
            EXPECT_EQ(run.output, console(refused)) << in_utf8(run.output, console(refused));
            EXPECT_EQ(run.status, 1);
            EXPECT_FALSE(file_exists(target)) << "the planted link's target was created";
        }
    }
}

// Linux: a look-up on the way along a dangling link failing in turn (its
// status, its target, its folder's status): the link's target is created only
// where each had its answer, and never otherwise. Where the link's folder
// cannot be looked at, whether the system would follow the link cannot be
// told: the run is refused.
TEST(Guards, EachLookUpAlongADanglingLinkFailingInTurn)
{
    if (system_under_test() != System::LINUX) {
        GTEST_SKIP() << "Linux's symbolic links";
    }
    const std::string a = SIGNATURE + V + DA + END_RECORD;
    const std::string joined =
        creating("sub/link.cap") + reading("a.cap") + "." + VERSION_WRITTEN + DEFAULT_VERSION_LINE + END_NOTICE + ENDED;
    const std::string refused = creating("sub/link.cap") + CANNOT_CREATE;
    const auto run_on_link = [&](const std::string& plan) {
        TempDir dir;
        write_file(dir / "a.cap", a);
        EXPECT_EQ(mkdir((dir / "sub").c_str(), 0700), 0);
        EXPECT_EQ(symlink("target.cap", (dir / "sub/link.cap").c_str()), 0);
        const RunResult run = run_with_faults(dir, {"sub/link.cap", "a.cap"}, plan);
        const bool refusal = run.output == console(refused);
        if (refusal) {
            EXPECT_EQ(run.status, 1);
            EXPECT_FALSE(file_exists(dir / "sub/target.cap"));
        } else {
            EXPECT_EQ(run.output, console(joined)) << in_utf8(run.output, console(joined));
            EXPECT_EQ(read_file(dir / "sub/target.cap"), a);
        }
        return refusal;
    };
    {
        SCOPED_TRACE("the folder's status");
        EXPECT_TRUE(run_on_link("stat sub 1+ fail 5"));
    }
    int refusals = 0;
    for (int nth = 1; nth <= 8; ++nth) {
        SCOPED_TRACE(failing_look_up("link.cap", nth));
        refusals += run_on_link(failing_look_up("link.cap", nth)) ? 1 : 0;
    }
    EXPECT_GT(refusals, 1);
}

// ---- The report into a source ------------------------------------------------

// A source that becomes the file that standard output writes to while the
// join runs (as DOS tells it only once the source is open) is not read: the
// report would be joined as its records. The run is held at its first source,
// a FIFO that the test feeds once a.cap is made a link to the report's file.
TEST(Guards, ASourceThatIsStandardOutputOnceOpenIsNotRead)
{
    if (system_under_test() != System::LINUX) {
        GTEST_SKIP() << "a Linux FIFO to hold the run with, and links";
    }
    TempDir dir;
    write_file(dir / "a.cap", SIGNATURE + DA + END_RECORD);
    ASSERT_EQ(mkfifo((dir / "feed.fifo").c_str(), 0600), 0);
    RunOptions options;
    options.stdout_to = Stdout::FILE_APPEND;
    options.stdout_path = "report.txt";
    const int pid = start_capjoin(dir.path, {"out.cap", "feed.fifo", "a.cap"}, options);
    // The open for writing succeeds once the run has the FIFO open for
    // reading; until then it fails with ENXIO.
    int feed = -1;
    ASSERT_TRUE(wait_until([&] {
        feed = open((dir / "feed.fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return feed >= 0 || errno != ENXIO || has_ended(pid);
    }));
    ASSERT_GE(feed, 0) << "the run never opened feed.fifo";
    ASSERT_EQ(unlink((dir / "a.cap").c_str()), 0);
    ASSERT_EQ(link((dir / "report.txt").c_str(), (dir / "a.cap").c_str()), 0);
    const std::string fed = SIGNATURE + V + DB + END_RECORD;
    EXPECT_EQ(write(feed, fed.data(), fed.size()), static_cast<ssize_t>(fed.size()));
    close(feed);
    EXPECT_EQ(wait_for_capjoin(pid), 1);
    EXPECT_EQ(read_file(dir / "out.cap"), fed);
    const std::string report = creating("out.cap") + reading("feed.fifo") + "." + VERSION_WRITTEN +
                               DEFAULT_VERSION_LINE + END_NOTICE + ENDED + reading("a.cap");
    EXPECT_EQ(read_file(dir / "report.txt"), report) << in_utf8(read_file(dir / "report.txt"), report);
}

// ---- A source still being written ------------------------------------------

// A source that another program appends to while the join reads it: every
// record that it holds once the join reads past its size at the open is
// joined, and no whole record is called cut. The join is held by its
// destination, a FIFO that the test reads only once the source has grown:
// the run waits in its first large write, before it reads past what it read
// first. Rows: a source of more than a read block, which the join has read
// only in part; and one that the join has read to its size at the open,
// which ends inside a record.
TEST(Guards, ASourceThatGrowsWhileReadIsJoinedAsFarAsItHoldsWholeRecords)
{
    if (system_under_test() != System::LINUX) {
        GTEST_SKIP() << "a Linux FIFO, and /proc/PID/syscall";
    }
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
        EXPECT_EQ(report, console(expected)) << in_utf8(report, console(expected));
        const std::string whole = SIGNATURE + V + row.records + END_RECORD;
        EXPECT_EQ(joined.size(), whole.size());
        EXPECT_TRUE(joined == whole) << "the joined bytes differ";
    }
}

// ---- Ctrl-C and the last write on Windows -----------------------------------

// Windows: once Ctrl-C has come, the join's last write to a disk file, and
// its cut-back after a write that fell short, run uncancelled. The fault build
// sends Ctrl-C as Windows does (its handler, on a thread of its own) as the
// version record is written; the join stops after the records that its block
// holds, whose write is its last. Each later write or cut of the destination
// is held for a cancel, as a network redirector may hold it: one that came
// would fail it.
// (A write to a pipe stays cancellable: NamedPipe.WriteThatWaitsOnItIsEndedByCtrlC.)
TEST(Guards, OnWindowsTheLastWriteAndCutBackOfADiskFileAfterCtrlCAreNotCancelled)
{
    if (system_under_test() != System::WINDOWS) {
        GTEST_SKIP() << "Windows' cancelling of a thread's calls";
    }
    // Records of 11, 6 and 26 bytes, written by one call after the signature
    // (the first write) and the version record (the second).
    const std::string r1 = data_record(4, body_bytes(5, 1));
    const std::string r2 = data_record(4, "");
    const std::string r3 = data_record(9, body_bytes(20, 3));
    struct Row {
        const char* name;
        std::string faults;
        std::string kept;
    };
    const Row rows[] = {
        {"the last write", "write out.cap 2 interrupt 0;write out.cap 3+ held 2000", r1 + r2 + r3},
        {"the cut-back", "write out.cap 2 interrupt 0;write out.cap 3 short 12;cut out.cap 1+ held 2000", r1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "a.cap", SIGNATURE + V + r1 + r2 + r3 + END_RECORD);
        const RunResult run = run_with_faults(dir, {"out.cap", "a.cap"}, row.faults);
        // Ended as Ctrl-C ends a console program, with 0xC000013A, of which the low byte shows.
        EXPECT_EQ(run.status, 0x3A);
        EXPECT_EQ(read_file(dir / "out.cap"), SIGNATURE + V + row.kept);
    }
}

}  // namespace
