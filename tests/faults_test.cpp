// Failures of the system's calls, made where the plan of the tests' build of
// the program says (faults/fault_plan.h): a close that fails at the end, a
// read that fails in the middle of a source, a write that falls short and
// then fails, a cut-back that fails. Each runs on every system.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "messages.h"

namespace {

const std::string V = version_record(Version{});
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
    EXPECT_EQ(run.output, console(expected)) << in_utf8(run.output, console(expected));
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
    EXPECT_EQ(read_file(dir / "out.cap"), SIGNATURE + V + RUN + END_RECORD);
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
        EXPECT_EQ(read_file(dir / "out.cap"), SIGNATURE + V + cut.kept);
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
    EXPECT_EQ(read_file(dir / "out.cap"), SIGNATURE + V + RUN.substr(0, 12));
}

// A source of about 3.4 MB, read in blocks of 1 MiB: its records of 1000
// bytes (a version record first) meet each block's end.
const std::string R1000 = data_record(4, body_bytes(994, 7));
const int LARGE_COUNT = 3400;
const std::size_t READ_BLOCK = 1 << 20;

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
        EXPECT_EQ(read_file(dir / "out.cap"), place.dest);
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
        EXPECT_EQ(dest, SIGNATURE + V + records.substr(0, joined) + R3 + END_RECORD);
        // What was read: no more than the blocks before the failure, and each
        // block but what a refill keeps of a record of the largest size
        // (6 + 32767 bytes) and a page.
        const std::size_t read_before = static_cast<std::size_t>(failing_read - 1) * READ_BLOCK;
        EXPECT_LE(head + joined, read_before);
        EXPECT_GT(head + joined + R1000.size(), read_before - (failing_read - 1) * (6 + 32767 + 4096));
        // Then the record that the failure cut short, unless it fell between two.
        const std::size_t taken = joined / R1000.size();
        const std::string dots((taken + 1 + 99) / 100 - 1, '.');
        const std::string whole = console(JOINED_A + dots + rest);
        const std::string cut = console(JOINED_A + dots + SHORT_DATA + rest);
        EXPECT_TRUE(run.output == whole || run.output == cut) << in_utf8(run.output, cut);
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
        expect_output(run, JOINED_A + std::string(LARGE_COUNT / 100, '.') + END_NOTICE + ENDED);
        EXPECT_EQ(read_file(dir / "out.cap"), source);
    }
}

// Ctrl-C raised in the program as a source is read, as DOS and POSIX deliver
// it: the run ends with the status that a batch file or shell sees for it,
// the destination holding whole records, without its end record.
TEST(SystemFaults, InterruptEndsTheRunWithANonZeroStatus)
{
    if (system_under_test() == System::WINDOWS) {
        GTEST_SKIP() << "Windows delivers Ctrl-C to a console handler, not as a signal raised in the program";
    }
    const std::string records = large_records();
    TempDir dir;
    write_file(dir / "a.cap", SIGNATURE + V + records + END_RECORD);
    const RunResult run = run_with_faults(dir, {"out.cap", "a.cap"}, "read a.cap 2 interrupt 0");
    // 130 on DOS, as ERRORLEVEL; 128 + SIGINT where a signal ends the program.
    EXPECT_EQ(run.status, 130);
    const std::string dest = read_file(dir / "out.cap");
    ASSERT_GE(dest.size(), SIGNATURE.size() + V.size());
    const std::size_t joined = dest.size() - SIGNATURE.size() - V.size();
    EXPECT_EQ(joined % R1000.size(), 0u);
    EXPECT_LT(joined, records.size());
    EXPECT_EQ(dest, SIGNATURE + V + records.substr(0, joined));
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
    if (system_under_test() != System::DOS) {
        GTEST_SKIP() << "DOS's extended error";
    }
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
