// Faults: failures of the system's calls, made where the plan of the tests'
// build of the program says (faults/fault_plan.h): a close that fails at the
// end, a read that fails in the middle of a source, a write that falls short
// and then fails, a cut-back that fails, each on every system; a destination
// that fills up, and sources of garbage.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "capture_check.h"
#include "harness.h"
#include "join_test.h"
#include "messages.h"

namespace {

// Three records of known sizes, 11, 6 and 26 bytes: a run of them is written
// by one call, after the signature (the first write) and the version record
// (the second).
const std::string R1 = data_record(4, body_bytes(5, 1));
const std::string R2 = data_record(4, "");
const std::string R3 = data_record(9, body_bytes(20, 3));
const std::string RUN = R1 + R2 + R3;
const std::string JOINED_A = creating("out.cap") + reading("a.cap") + "." + VERSION_WRITTEN + DEFAULT_VERSION_LINE;

const int IO_ERROR = 5;  // EIO, ERROR_ACCESS_DENIED, DOS's "access denied"

RunResult run_with_faults(const TempDir& dir, const std::vector<std::string>& args, const std::string& faults)
{
    RunOptions options;
    options.faults = faults;
    return run_capjoin(dir.path, args, options);
}

void expect_output(const RunResult& run, const std::string& expected)
{
    EXPECT_SAME_REPORT(run.output, console(expected));
}

std::string fail_from(const std::string& kind, const std::string& name, int nth)
{
    return kind + " " + name + " " + std::to_string(nth) + "+ fail " + std::to_string(IO_ERROR);
}

// What a network file system may report only as the file is closed.
TEST(SystemFaults, FailedCloseOfTheDestinationIsAWriteFailure)
{
    TempDir dir;
    write_file(dir / "a.cap", SIGNATURE + V + RUN + END_RECORD);
    const RunResult run = run_with_faults(dir, {"out.cap", "a.cap"}, fail_from("close", "out.cap", 1));
    EXPECT_EQ(run.status, 1);
    expect_output(run, JOINED_A + END_NOTICE + ENDED + WRITE_FAILED);
    EXPECT_SAME_BYTES(read_file(dir / "out.cap"), SIGNATURE + V + RUN + END_RECORD);
}

// A write that takes only part of the run and then fails, at every record
// boundary of the run and inside each record: the file keeps the whole
// records that reached it, and nothing is written after the failure.
TEST(SystemFaults, ShortWriteThenFailureKeepsWholeRecordsOnly)
{
    struct Cut {
        std::size_t taken;  // bytes of the run that the short write takes
        std::string kept;   // what of the run the file keeps
    };
    const Cut cuts[] = {
        {0, ""},        {1, ""},        {10, ""},      {11, R1},     {12, R1},
        {16, R1},       {17, R1 + R2},  {18, R1 + R2}, {42, R1 + R2},
    };
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(testing::Message() << cut.taken << " bytes of the run taken");
        TempDir dir;
        write_file(dir / "a.cap", SIGNATURE + V + RUN + END_RECORD);
        write_file(dir / "b.cap", SIGNATURE + R3 + END_RECORD);
        const std::string faults =
            "write out.cap 3 short " + std::to_string(cut.taken) + ";" + fail_from("write", "out.cap", 4);
        const RunResult run = run_with_faults(dir, {"out.cap", "a.cap", "b.cap"}, faults);
        EXPECT_EQ(run.status, 1);
        expect_output(run, JOINED_A + END_NOTICE + WRITE_FAILED);
        EXPECT_SAME_BYTES(read_file(dir / "out.cap"), SIGNATURE + V + cut.kept);
    }
}

// The file ends inside a record then, and says so.
TEST(SystemFaults, FailedCutBackIsReported)
{
    TempDir dir;
    write_file(dir / "a.cap", SIGNATURE + V + RUN + END_RECORD);
    const RunResult run = run_with_faults(
        dir, {"out.cap", "a.cap"},
        "write out.cap 3 short 12;" + fail_from("write", "out.cap", 4) + ";" + fail_from("cut", "out.cap", 1));
    EXPECT_EQ(run.status, 1);
    expect_output(run, JOINED_A + END_NOTICE + WRITE_FAILED + CUT_BACK_FAILED);
    EXPECT_SAME_BYTES(read_file(dir / "out.cap"), SIGNATURE + V + RUN.substr(0, 12));
}

// A source of about 3.4 MB, read in blocks of 1 MiB: its records of 1000
// bytes (a version record first) meet each block's end.
const std::string R1000 = data_record(4, body_bytes(994, 7));
const int LARGE_COUNT = 3400;

std::string large_records()
{
    std::string records;
    for (int i = 0; i < LARGE_COUNT; ++i) {
        records += R1000;
    }
    return records;
}

// A read that fails ends that source as a read failure, with the records
// read before it joined whole, and the join goes on with the next source.
// Reads are made to take the signature and version record, then one record
// each, so that the failure falls where the case says: at the first read,
// before the first data record, after 298 of them.
TEST(SystemFaults, ReadErrorInASourceEndsItAndTheJoinGoesOn)
{
    const std::string records = large_records();
    const std::string rest = READ_FAILED + NOT_ENDED + reading("b.cap") + "." + END_NOTICE + ENDED;
    struct Place {
        int failing_read;
        std::string output;
        std::string dest;
    };
    const Place places[] = {
        // Not even the signature was read: b.cap's version record is the first.
        {1,
         creating("out.cap") + reading("a.cap") + READ_FAILED + NOT_ENDED + reading("b.cap") + "." + VERSION_WRITTEN +
             DEFAULT_VERSION_LINE + END_NOTICE + ENDED,
         SIGNATURE + V + R3 + END_RECORD},
        {2, JOINED_A + rest, SIGNATURE + V + R3 + END_RECORD},
        {300, JOINED_A + ".." + rest, SIGNATURE + V + records.substr(0, 298 * R1000.size()) + R3 + END_RECORD},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(testing::Message() << "read " << place.failing_read << " fails");
        TempDir dir;
        write_file(dir / "a.cap", SIGNATURE + V + records + END_RECORD);
        write_file(dir / "b.cap", SIGNATURE + V + R3 + END_RECORD);
        const RunResult run = run_with_faults(dir, {"out.cap", "a.cap", "b.cap"},
                                              "read a.cap 1 short 41;read a.cap 2+ short 1000;read a.cap " +
                                                  std::to_string(place.failing_read) + " fail " +
                                                  std::to_string(IO_ERROR));
        EXPECT_EQ(run.status, 1);
        expect_output(run, place.output);
        EXPECT_SAME_BYTES(read_file(dir / "out.cap"), place.dest);
    }
}

// The same where the reads fill whole blocks of 1 MiB, failing at the second
// and third: the records that lay whole in what was read are joined, and a
// record cut short by the failure is told as one.
TEST(SystemFaults, ReadErrorAtABlockEndEndsTheSourceThere)
{
    const std::string records = large_records();
    const std::string rest = READ_FAILED + NOT_ENDED + reading("b.cap") + "." + END_NOTICE + ENDED;
    for (int failing_read = 2; failing_read <= 3; ++failing_read) {
        SCOPED_TRACE(testing::Message() << "read " << failing_read << " fails");
        TempDir dir;
        write_file(dir / "a.cap", SIGNATURE + V + records + END_RECORD);
        write_file(dir / "b.cap", SIGNATURE + V + R3 + END_RECORD);
        const RunResult run = run_with_faults(
            dir, {"out.cap", "a.cap", "b.cap"},
            "read a.cap " + std::to_string(failing_read) + " fail " + std::to_string(IO_ERROR));
        EXPECT_EQ(run.status, 1);
        const std::string dest = read_file(dir / "out.cap");
        const std::size_t head = SIGNATURE.size() + V.size();
        ASSERT_GE(dest.size(), head + R3.size() + END_RECORD.size());
        const std::size_t joined = dest.size() - head - R3.size() - END_RECORD.size();
        ASSERT_EQ(joined % R1000.size(), 0u);
        EXPECT_SAME_BYTES(dest, SIGNATURE + V + records.substr(0, joined) + R3 + END_RECORD);
        // What was read: no more than the blocks before the failure, and each
        // block but what a refill keeps of a record of the largest size and
        // a page.
        const std::size_t read_before = static_cast<std::size_t>(failing_read - 1) * SOURCE_BLOCK_SIZE;
        EXPECT_LE(head + joined, read_before);
        EXPECT_GT(head + joined + R1000.size(), read_before - (failing_read - 1) * (LARGEST_RECORD_SIZE + 4096));
        // Then the record that the failure cut short, unless it fell between two.
        const std::size_t taken = joined / R1000.size();
        const std::string dots((taken + 1 + DOT_PERIOD - 1) / DOT_PERIOD - 1, '.');
        const std::string whole = console(JOINED_A + dots + rest);
        const std::string cut = console(JOINED_A + dots + SHORT_DATA + rest);
        EXPECT_TRUE(run.output == whole || run.output == cut) << report_difference(run.output, cut);
    }
}

// A source whose size, when it is opened, is told as 0 (as the files of /proc
// tell it), as less than it holds (it grows after the look-up), or as more:
// it is read to the system's end, and joined whole.
TEST(SystemFaults, ASourceIsReadToItsEndWhateverSizeItIsToldAtTheOpen)
{
    SKIP_WHERE_LEFT_OUT({System::DOS, "DOS tells no size at the open: every source is read to its end"});
    const std::string source = SIGNATURE + V + large_records() + END_RECORD;
    for (const unsigned long size : {0ul, 100ul, static_cast<unsigned long>(source.size() / 2),
                                     static_cast<unsigned long>(source.size() * 3)}) {
        const std::string faults = "stat a.cap 1+ size " + std::to_string(size);
        SCOPED_TRACE(faults);
        TempDir dir;
        write_file(dir / "a.cap", source);
        const RunResult run = run_with_faults(dir, {"out.cap", "a.cap"}, faults);
        EXPECT_EQ(run.status, 0);
        expect_output(run, JOINED_A + std::string(LARGE_COUNT / 100, '.') + END_NOTICE + ENDED);
        EXPECT_SAME_BYTES(read_file(dir / "out.cap"), source);
    }
}

// A source whose size at the open ends inside a record is read on before
// that record is taken, since only the system's end tells a cut record: a
// read that fails there is a read failure. Rows: the size reached by the
// first read, and by the refill before the cut record, which is then asked
// for again (a largest record that the walk takes, ending 500 bytes before
// the first block's end, puts the cut one right after it). DOS tells no size
// at the open: there the failing read is the one that looks for the end,
// with the same report.
TEST(SystemFaults, ReadErrorAfterASizeThatEndsInsideARecordIsAReadFailure)
{
    const std::size_t head = SIGNATURE.size() + V.size();
    const std::size_t largest_at = SOURCE_BLOCK_SIZE - LARGEST_RECORD_SIZE - 500;
    const std::size_t count = (largest_at - head - 6) / R1000.size();
    const std::string filler = data_record(4, body_bytes(largest_at - head - count * R1000.size() - 6, 2));
    const std::string before_refill = filler + repeat(R1000, static_cast<int>(count)) + LARGEST;
    struct Row {
        const char* name;
        std::string whole;  // the records before the cut one
        int whole_count;
        int failing_read;
    };
    const Row rows[] = {
        {"the size reached by the first read", R1, 1, 2},
        {"the size reached by the refill before the cut record", before_refill, static_cast<int>(count) + 2, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        write_file(dir / "a.cap", SIGNATURE + V + row.whole + R1000.substr(0, 700));
        const RunResult run = run_with_faults(dir, {"out.cap", "a.cap"},
                                              "read a.cap " + std::to_string(row.failing_read) + " fail " +
                                                  std::to_string(IO_ERROR));
        EXPECT_EQ(run.status, 1);
        // The version record, the whole ones, the cut one's header.
        const int records = 1 + row.whole_count + 1;
        const std::string dots(static_cast<std::size_t>((records + DOT_PERIOD - 1) / DOT_PERIOD - 1), '.');
        expect_output(run, JOINED_A + dots + SHORT_DATA + READ_FAILED + NOT_ENDED);
        EXPECT_SAME_BYTES(read_file(dir / "out.cap"), SIGNATURE + V + row.whole + END_RECORD);
    }
}

// A read that gives less than asked is no end: the source is read on to its
// end, and joined whole.
TEST(SystemFaults, ShortReadsAreReadOn)
{
    const std::string source = SIGNATURE + V + large_records() + END_RECORD;
    for (const char* faults : {"read a.cap 1 short 100", "read a.cap 2 short 4095", "read a.cap 1+ short 300000"}) {
        SCOPED_TRACE(faults);
        TempDir dir;
        write_file(dir / "a.cap", source);
        const RunResult run = run_with_faults(dir, {"out.cap", "a.cap"}, faults);
        EXPECT_EQ(run.status, 0);
        expect_output(run, JOINED_A + std::string(LARGE_COUNT / DOT_PERIOD, '.') + END_NOTICE + ENDED);
        EXPECT_SAME_BYTES(read_file(dir / "out.cap"), source);
    }
}

// A read or a write that a signal cut short before it moved anything fails
// with EINTR; where no interrupt was noted (a signal that capjoin does not
// end for), the call is made again: the join goes on and every byte arrives.
TEST(SystemFaults, ACallThatASignalCutShortIsMadeAgain)
{
    SKIP_WHERE_LEFT_OUT(only_on({System::LINUX}, "EINTR, a POSIX system's error"));
    const int interrupted = 4;  // EINTR
    const std::string source = SIGNATURE + V + large_records() + END_RECORD;
    for (const std::string kind : {"read a.cap", "write out.cap"}) {
        const std::string faults = kind + " 2 fail " + std::to_string(interrupted);
        SCOPED_TRACE(faults);
        TempDir dir;
        write_file(dir / "a.cap", source);
        const RunResult run = run_with_faults(dir, {"out.cap", "a.cap"}, faults);
        EXPECT_EQ(run.status, 0);
        expect_output(run, JOINED_A + std::string(LARGE_COUNT / 100, '.') + END_NOTICE + ENDED);
        EXPECT_SAME_BYTES(read_file(dir / "out.cap"), source);
    }
}

// Ctrl-C raised in the program as a source is read, as DOS and POSIX deliver
// it (on Windows, the console's Ctrl-C event, on a thread of its own): the
// run ends with the status that a batch file or shell sees for it, the
// destination holding whole records, without its end record.
TEST(SystemFaults, InterruptEndsTheRunWithANonZeroStatus)
{
    const std::string records = large_records();
    TempDir dir;
    write_file(dir / "a.cap", SIGNATURE + V + records + END_RECORD);
    const RunResult run = run_with_faults(dir, {"out.cap", "a.cap"}, "read a.cap 2 interrupt 0");
    // 130 on DOS, as ERRORLEVEL; 128 + SIGINT where a signal ends the program;
    // on Windows 0xC000013A, as Ctrl-C ends a console program, of which the
    // low byte shows.
    EXPECT_EQ(run.status, system_under_test() == System::WINDOWS ? 0x3A : 130);
    const std::string dest = read_file(dir / "out.cap");
    ASSERT_GE(dest.size(), SIGNATURE.size() + V.size());
    const std::size_t joined = dest.size() - SIGNATURE.size() - V.size();
    EXPECT_EQ(joined % R1000.size(), 0u);
    EXPECT_LT(joined, records.size());
    EXPECT_SAME_BYTES(dest, SIGNATURE + V + records.substr(0, joined));
}


// Whatever follows a right signature, the joined file is a well-formed capture
// whose data records are whole records of the source.
TEST(Faults, GarbageAfterTheSignatureStillJoinsIntoAWellFormedFile)
{
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        TempDir dir;
        const std::string source = SIGNATURE + body_bytes(4000 + seed * 997, seed);
        write_file(dir / "a.cap", source);
        const RunResult run = run_capjoin(dir.path, {"out.cap", "a.cap"});
        EXPECT_EQ(run.status, 0) << run.errors;
        const JoinedCapture joined = read_joined_capture(read_file(dir / "out.cap"));
        EXPECT_EQ(joined.problem, "");
        EXPECT_LE(joined.version_records.size(), 1u);
        for (const std::string& record : joined.data_records) {
            EXPECT_NE(source.find(record), std::string::npos);
        }
        EXPECT_SAME_BYTES(read_file(dir / "a.cap"), source);
    }
}

// A destination that fills up after part of the run: the failure is reported
// once, nothing more is read, no further source is opened or named, and the
// file is cut back to its last whole record. The limit falls inside a record,
// and exactly where one ends, which is then kept.
TEST(Faults, DestinationFillingUpMidRunIsReported)
{
    SKIP_WHERE_LEFT_OUT({System::WINDOWS, "needs a Linux file-size limit"},
                        {System::DOS, "DOS has no file-size limit; the full-disk case on a FAT floppy image "
                                      "stands for it"});
    // Three read blocks of records.
    const int records = static_cast<int>(3 * SOURCE_BLOCK_SIZE / D2.size());
    const std::string source = SIGNATURE + V + repeat(D2, records) + END_RECORD;
    const std::size_t start_size = SIGNATURE.size() + V.size();
    // A record boundary in the second source's first block.
    const std::size_t kept = start_size + (records + records / 3) * D2.size();
    for (const unsigned long limit : {static_cast<unsigned long>(kept + 7), static_cast<unsigned long>(kept)}) {
        SCOPED_TRACE(testing::Message() << "file-size limit " << limit);
        TempDir dir;
        write_file(dir / "a.cap", source);
        write_file(dir / "b.cap", source);
        write_file(dir / "c.cap", source);
        const int opens_of_c = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(inotify_add_watch(opens_of_c, (dir / "c.cap").c_str(), IN_OPEN), 0);
        RunOptions limited;
        limited.file_size_limit = limit;
        const RunResult run = run_capjoin(dir.path, {"out.cap", "a.cap", "b.cap", "c.cap"}, limited);
        char event[4096];
        EXPECT_EQ(read(opens_of_c, event, sizeof event), -1) << "c.cap was opened";
        close(opens_of_c);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.errors, "");
        // A dot before every DOT_PERIOD-th of the records + 2 headers of a.cap.
        const std::string start = creating("out.cap") + reading("a.cap") + "." + VERSION_WRITTEN +
                                  DEFAULT_VERSION_LINE + std::string((records + 1) / DOT_PERIOD, '.') + END_NOTICE +
                                  ENDED + reading("b.cap");
        ASSERT_SAME_REPORT(run.output.substr(0, start.size()), start);
        const std::size_t failure = run.output.find_first_not_of('.', start.size());
        EXPECT_SAME_REPORT(run.output.substr(failure), WRITE_FAILED);
        const std::string dest = read_file(dir / "out.cap");
        expect_whole_record_prefix(dest, SIGNATURE + V + repeat(D2, 2 * records));
        // Cut back to the last whole record within the limit, not further.
        EXPECT_EQ(dest.size(), kept);
        EXPECT_SAME_BYTES(read_file(dir / "a.cap"), source);
        EXPECT_SAME_BYTES(read_file(dir / "b.cap"), source);
        EXPECT_SAME_BYTES(read_file(dir / "c.cap"), source);
    }
}

// ---- Look-ups that fail: the guards refuse ------------------------------------

// More look-ups of one file than any run here makes, on any system: each of
// them fails in turn.
const int LOOK_UPS = 16;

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

// A destination that is also a source, each look-up or open of it failing in
// turn:
// whichever fails, it is never cut and read back into itself. The run is
// refused as a self-join, or, where the look-up that would tell failed, as a
// destination that cannot be created.
TEST(SystemFaults, EachLookUpOfADestinationThatIsASourceFailingInTurnNeverCutsIt)
{
    const std::string x = SIGNATURE + V + repeat(D1, 400) + END_RECORD;
    for (const std::string& plan : each_look_up_and_open_failing("x.cap")) {
        SCOPED_TRACE(plan);
        TempDir dir;
        write_file(dir / "x.cap", x);
        const RunResult run = run_with_faults(dir, {"x.cap", "x.cap"}, plan);
        EXPECT_EQ(run.status, 1);
        if (run.output != console(creating("x.cap") + CANNOT_CREATE)) {
            EXPECT_SAME_REPORT(run.output, console(self_join("x.cap")));
        }
        EXPECT_SAME_BYTES(read_file(dir / "x.cap"), x);
    }
}

// A source that is the destination under another name (a hard link), each
// look-up or open of it failing in turn in the check before the destination is
// cut:
// the file is never cut.
TEST(SystemFaults, EachLookUpOfASourceLinkedToTheDestinationFailingInTurnNeverCutsIt)
{
    SKIP_WHERE_LEFT_OUT({System::DOS, "DOS has no links"});
    const std::string a = SIGNATURE + V + repeat(D1, 400) + END_RECORD;
    for (const std::string& plan : each_look_up_and_open_failing("a.cap")) {
        SCOPED_TRACE(plan);
        TempDir dir;
        write_file(dir / "a.cap", a);
        write_file(dir / "b.cap", SIGNATURE + D3 + END_RECORD);
        ASSERT_EQ(link((dir / "a.cap").c_str(), (dir / "ln.cap").c_str()), 0);
        const RunResult run = run_with_faults(dir, {"ln.cap", "b.cap", "a.cap"}, plan);
        EXPECT_EQ(run.status, 1);
        if (run.output != console(creating("ln.cap") + CANNOT_CREATE)) {
            EXPECT_SAME_REPORT(run.output, console(self_join("ln.cap")));
        }
        EXPECT_SAME_BYTES(read_file(dir / "a.cap"), a);
    }
}

// A source whose identity cannot be had: in the check before the destination
// is cut, the run is refused, and the destination that it created is
// removed; at the source's own open, that source is not read, and the join
// goes on. Each look-up of the source fails in turn, and both are met.
TEST(SystemFaults, ASourceWhoseIdentityCannotBeHadIsRefusedOrNotRead)
{
    const std::string a = SIGNATURE + V + D1 + END_RECORD;
    const std::string b = SIGNATURE + D3 + END_RECORD;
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
            EXPECT_EQ(read_file(dir / "out.cap"), SIGNATURE + D3 + END_RECORD);
        } else {
            EXPECT_SAME_REPORT(run.output, console(clean));
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(read_file(dir / "out.cap"), SIGNATURE + V + D1 + D3 + END_RECORD);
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
TEST(SystemFaults, ACreatedDestinationThatIsRefusedIsRemovedOnlyWhereItIsToldAsTheRunsOwn)
{
    const std::string a = SIGNATURE + V + D1 + END_RECORD;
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
            EXPECT_SAME_REPORT(run.output, console(joined));
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(read_file(dir / "out.cap"), SIGNATURE + V + D1 + END_RECORD);
        }
    }
    EXPECT_GT(refusals, 0);

    TempDir dir;
    write_file(dir / "a.cap", a);
    const RunResult run = run_with_faults(dir, {"out.cap", "a.cap"}, "stat out.cap 1+ fail 5");
    EXPECT_SAME_REPORT(run.output, console(refused));
    EXPECT_EQ(run.status, 1);
    ASSERT_TRUE(file_exists(dir / "out.cap"));
    EXPECT_EQ(read_file(dir / "out.cap"), "");
}

// A write that falls short and then fails, the destination's look-ups
// failing from the Nth on: the run is refused before it writes, or the file
// keeps whole records only, or the cut-back is reported as failed. A size
// that cannot be learned after the failed write cuts the file back to what
// was written before it.
TEST(SystemFaults, AFailedWriteWhoseFileSizeCannotBeLearnedLeavesNoRecordInPart)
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
        EXPECT_SAME_REPORT(run.output, console(started + WRITE_FAILED));
        EXPECT_EQ(left, SIGNATURE + V + r1);
        ++cut_to_whole_records;
    }
    EXPECT_GT(cut_to_whole_records, 0);
}

// Linux: a look-up on the way along a dangling link failing in turn (its
// status, its target, its folder's status): the link's target is created only
// where each had its answer, and never otherwise. Where the link's folder
// cannot be looked at, whether the system would follow the link cannot be
// told: the run is refused.
TEST(SystemFaults, EachLookUpAlongADanglingLinkFailingInTurn)
{
    SKIP_WHERE_LEFT_OUT(only_on({System::LINUX}, "links followed by hand, which Linux alone does"));
    const std::string a = SIGNATURE + V + D1 + END_RECORD;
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
            EXPECT_SAME_REPORT(run.output, console(joined));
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

// DOS: an IOCTL that fails on the destination (as NTVDM's may on a newly
// created long-named file) makes no device of it: the handle's entry in
// DOS's file table tells what it is, and the join goes on. The IOCTL is the
// first look-up of out.cap, with standard output the console.
TEST(SystemFaults, OnDosAFailedIoctlOnTheDestinationIsAskedOfTheFileTable)
{
    SKIP_WHERE_LEFT_OUT(only_on({System::DOS}, "DOS's IOCTL and file table"));
    TempDir dir;
    write_file(dir / "a.cap", SIGNATURE + V + D1 + END_RECORD);
    const RunResult run = run_with_faults(dir, {"out.cap", "a.cap"}, failing_look_up("out.cap", 1));
    const std::string joined = creating("out.cap") + reading("a.cap") + "." + VERSION_WRITTEN + DEFAULT_VERSION_LINE +
                               END_NOTICE + ENDED;
    EXPECT_SAME_REPORT(run.output, console(joined));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(dir / "out.cap"), SIGNATURE + V + D1 + END_RECORD);
}

// Linux: a file system that cannot lock (flock fails, but not for another
// run's lock) has the destination written unlocked; the join goes on.
TEST(SystemFaults, ADestinationThatCannotBeLockedIsWrittenUnlocked)
{
    SKIP_WHERE_LEFT_OUT(only_on({System::LINUX}, "flock, the lock of a Linux run"));
    const int no_locks = 37;  // ENOLCK
    TempDir dir;
    write_file(dir / "a.cap", SIGNATURE + V + D1 + END_RECORD);
    const RunResult run =
        run_with_faults(dir, {"out.cap", "a.cap"}, "lock out.cap 1 fail " + std::to_string(no_locks));
    expect_output(run, JOINED_A + END_NOTICE + ENDED);
    EXPECT_EQ(run.status, 0);
    EXPECT_SAME_BYTES(read_file(dir / "out.cap"), SIGNATURE + V + D1 + END_RECORD);
}

// Linux: a destination that this run created and another run locked before
// it (flock says EWOULDBLOCK) is that run's now: it is in use, and never
// removed, though this run made it.
TEST(SystemFaults, ACreatedDestinationThatAnotherRunHasLockedIsNeverRemoved)
{
    SKIP_WHERE_LEFT_OUT(only_on({System::LINUX}, "flock, the lock of a Linux run"));
    const int held = 11;  // EWOULDBLOCK
    TempDir dir;
    write_file(dir / "a.cap", SIGNATURE + V + D1 + END_RECORD);
    const RunResult run = run_with_faults(dir, {"out.cap", "a.cap"}, "lock out.cap 1 fail " + std::to_string(held));
    expect_output(run, dest_in_use("out.cap"));
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(file_exists(dir / "out.cap")) << "another run's file was removed";
}

// Linux: standard output closed, and the null device cannot be opened in its
// place: the run stops before any file is opened, since the destination would
// take descriptor 1 and the report with it.
TEST(SystemFaults, AClosedStandardOutputThatCannotBeFilledStopsTheRun)
{
    SKIP_WHERE_LEFT_OUT(only_on({System::LINUX}, "a Linux run's descriptors, closed as the harness starts it"));
    TempDir dir;
    write_file(dir / "a.cap", SIGNATURE + V + D1 + END_RECORD);
    const RunResult run = run_capjoin(dir.path, {"out.cap", "a.cap"},
                                      {.stdout_to = Stdout::CLOSED, .faults = "open null 1+ fail 24"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "") << "the run went on to refuse a destination that took standard output's place";
    EXPECT_FALSE(file_exists(dir / "out.cap"));
}

// Windows: a destination that the run created and then refused, on a file
// system that gives every file the index 0, is left, empty: the file at its
// name cannot be told from it, and nothing is removed unchecked.
TEST(SystemFaults, OnWindowsARefusedDestinationWithAFileIndexOfZeroIsLeft)
{
    SKIP_WHERE_LEFT_OUT(only_on({System::WINDOWS}, "Windows' file indexes"));
    TempDir dir;
    write_file(dir / "a.cap", SIGNATURE + V + D1 + END_RECORD);
    const RunResult run =
        run_with_faults(dir, {"out.cap", "a.cap"}, "stat out.cap 1+ index 0;stat a.cap 1+ fail 5");
    EXPECT_SAME_REPORT(run.output, console(creating("out.cap") + CANNOT_CREATE));
    EXPECT_EQ(run.status, 1);
    ASSERT_TRUE(file_exists(dir / "out.cap")) << "a file that could not be told as the run's own was removed";
    EXPECT_EQ(read_file(dir / "out.cap"), "");
}

// Windows: a name whose full path cannot be had cannot be judged: as the
// destination, it is not created; as a source, in the check before the
// destination is cut, the run is refused, and the destination that it
// created is removed.
TEST(SystemFaults, OnWindowsANameWhoseFullPathCannotBeHadIsRefused)
{
    SKIP_WHERE_LEFT_OUT(only_on({System::WINDOWS}, "Windows' full path names"));
    for (const char* name : {"out.cap", "a.cap"}) {
        const std::string faults = std::string("name ") + name + " 1+ fail 5";
        SCOPED_TRACE(faults);
        TempDir dir;
        write_file(dir / "a.cap", SIGNATURE + V + D1 + END_RECORD);
        const RunResult run = run_with_faults(dir, {"out.cap", "a.cap"}, faults);
        EXPECT_SAME_REPORT(run.output, console(creating("out.cap") + CANNOT_CREATE));
        EXPECT_EQ(run.status, 1);
        EXPECT_FALSE(file_exists(dir / "out.cap"));
    }
}

// Windows: a file index of 0, which some network redirectors give for every
// file, tells no file apart: two such files are not taken for one.
TEST(SystemFaults, OnWindowsAFileIndexOfZeroTellsNoFileApart)
{
    SKIP_WHERE_LEFT_OUT(only_on({System::WINDOWS}, "Windows' file indexes"));
    TempDir dir;
    write_file(dir / "a.cap", SIGNATURE + V + D1 + END_RECORD);
    write_file(dir / "out.cap", SIGNATURE + D3 + END_RECORD);
    const RunResult run = run_with_faults(dir, {"out.cap", "a.cap"}, "stat * 1+ index 0");
    const std::string joined = creating("out.cap") + reading("a.cap") + "." + VERSION_WRITTEN + DEFAULT_VERSION_LINE +
                               END_NOTICE + ENDED;
    EXPECT_SAME_REPORT(run.output, console(joined));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(dir / "out.cap"), SIGNATURE + V + D1 + END_RECORD);
}

// Windows: once Ctrl-C has come, the join's last write to a disk file, and
// its cut-back after a write that fell short, run uncancelled. The fault build
// sends Ctrl-C as Windows does (its handler, on a thread of its own) as the
// version record is written; the join stops after the records that its block
// holds, whose write is its last. Each later write or cut of the destination
// is held for a cancel, as a network redirector may hold it: one that came
// would fail it.
// (A write to a pipe stays cancellable: NamedPipe.WriteThatWaitsOnItIsEndedByCtrlC.)
TEST(SystemFaults, OnWindowsTheLastWriteAndCutBackOfADiskFileAfterCtrlCAreNotCancelled)
{
    SKIP_WHERE_LEFT_OUT(only_on({System::WINDOWS}, "Windows' cancelling of a thread's calls"));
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
        EXPECT_SAME_BYTES(read_file(dir / "out.cap"), SIGNATURE + V + row.kept);
    }
}

}  // namespace

// On DOS, a destination that another program holds is told in use by DOS's
// extended error (INT 21h function 59h): a sharing (32) or lock (33)
// violation, also where the open itself gave 83, as an open does once the
// critical-error handler has failed its clash with a file held in
// compatibility mode. An 83 that the extended error does not explain so,
// such as a drive not ready (21) or a write-protected disk (19) that the
// handler failed, and any other error, is a destination that cannot be
// created. The first open, of a new file only, fails where out.cap is
// missing; where it is there, the second, of the file that is there.
TEST(SystemFaults, OnDosInUseIsWhatDosExtendedErrorSays)
{
    SKIP_WHERE_LEFT_OUT(only_on({System::DOS}, "DOS's extended error"));
    struct Case {
        bool exists;  // out.cap is there, holding OLD
        std::string faults;
        bool in_use;
    };
    const Case cases[] = {
        {.exists = true, .faults = "open out.cap 2 fail 32", .in_use = true},
        {.exists = true, .faults = "open out.cap 2 fail 33", .in_use = true},
        {.exists = true, .faults = "open out.cap 2 fail 83;error * 1+ fail 32", .in_use = true},
        {.exists = true, .faults = "open out.cap 2 fail 83;error * 1+ fail 33", .in_use = true},
        {.exists = true, .faults = "open out.cap 2 fail 83", .in_use = false},
        {.exists = true, .faults = "open out.cap 2 fail 83;error * 1+ fail 21", .in_use = false},
        {.exists = true, .faults = "open out.cap 2 fail 83;error * 1+ fail 19", .in_use = false},
        {.exists = true, .faults = "open out.cap 2 fail 5", .in_use = false},
        {.exists = false, .faults = "open out.cap 1 fail 32", .in_use = true},
        {.exists = false, .faults = "open out.cap 1 fail 83;error * 1+ fail 32", .in_use = true},
        // Then the open of the file that is there finds none: DOS's own error.
        {.exists = false, .faults = "open out.cap 1 fail 83", .in_use = false},
    };
    const std::string old = "OLD";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults + (c.exists ? ", out.cap there" : ", no out.cap"));
        TempDir dir;
        write_file(dir / "a.cap", SIGNATURE + V + RUN + END_RECORD);
        if (c.exists) {
            write_file(dir / "out.cap", old);
        }
        const RunResult run = run_with_faults(dir, {"out.cap", "a.cap"}, c.faults);
        EXPECT_EQ(run.status, 1);
        expect_output(run, c.in_use ? dest_in_use("out.cap") : creating("out.cap") + CANNOT_CREATE);
        EXPECT_EQ(file_exists(dir / "out.cap"), c.exists);
        if (c.exists) {
            EXPECT_EQ(read_file(dir / "out.cap"), old);
        }
    }
}
