// End-to-end cases of what DOS alone does, in DOSBox: a FAT floppy image that
// fills up or holds an older join, and the sharing mode of the destination
// under a stand-in for SHARE (dos_sharing.cpp).
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "harness.h"
#include "join_test.h"
#include "messages.h"

namespace {

// DOS: a FAT floppy image in DOSBox, where `files` lie in the root folder
// (name, bytes); the image's path.
std::string fat_floppy(const TempDir& dir, const Files& files)
{
    const std::string image = dir / "floppy.img";
    EXPECT_EQ(std::system(("mkfs.fat -C " + image + " 1440 >/dev/null").c_str()), 0);
    for (const auto& [name, bytes] : files) {
        write_file(dir / "put.bin", bytes);
        EXPECT_EQ(std::system(("mcopy -i " + image + " " + (dir / "put.bin") + " ::" + name).c_str()), 0);
    }
    return image;
}

// What fsck.fat would mend on the image, without mending it: nothing, when
// its report names no lost or badly chained cluster and its status is 0.
void expect_nothing_to_mend(const std::string& image)
{
    const std::string report = image + ".fsck";
    const int status = std::system(("fsck.fat -n " + image + " >" + report + " 2>&1").c_str());
    EXPECT_EQ(status, 0) << read_file(report);
}

// The file NAME of the image, copied out.
std::string from_floppy(const TempDir& dir, const std::string& image, const std::string& name)
{
    const std::string copied = dir / "got.bin";
    std::remove(copied.c_str());
    EXPECT_EQ(std::system(("mcopy -n -i " + image + " ::" + name + " " + copied).c_str()), 0);
    return read_file(copied);
}

// The bytes free on the image, as mtools counts them.
std::size_t free_bytes(const std::string& image)
{
    std::FILE* listing = popen(("mdir -i " + image + " ::").c_str(), "r");
    std::string said;
    for (char line[256]; listing != nullptr && std::fgets(line, sizeof line, listing) != nullptr;) {
        said += line;
    }
    if (listing != nullptr) {
        pclose(listing);
    }
    const std::size_t end = said.find(" bytes free");
    std::size_t start = end;
    while (start > 0 && (std::isdigit(static_cast<unsigned char>(said[start - 1])) || said[start - 1] == ' ')) {
        --start;
    }
    std::string digits;
    for (std::size_t i = start; end != std::string::npos && i < end; ++i) {
        if (said[i] != ' ') {
            digits += said[i];
        }
    }
    EXPECT_FALSE(digits.empty()) << "mdir told no free bytes: " << said;
    return digits.empty() ? 0 : std::stoul(digits);
}

// DOS: the room check at its bound. A join exactly as large as the free room
// of a FAT floppy is written whole; one of a byte more is written but for its
// end record, which no longer fits: the failure is reported once, and the
// disk loses nothing.
TEST(Faults, JoinThatFillsAFatDiskExactlyFitsAndOneByteMoreDoesNot)
{
    SKIP_WHERE_LEFT_OUT(only_on({System::DOS}, "a FAT floppy image in DOSBox"));
    for (const std::size_t over : {0, 1}) {
        SCOPED_TRACE(over == 0 ? "the join fills the disk" : "the join is a byte larger than the disk's room");
        TempDir dir;
        const std::string image = fat_floppy(dir, {});
        const std::size_t size = free_bytes(image) + over;
        // Records of many sizes, then one of what is left.
        const std::size_t records_size = size - SIGNATURE.size() - V.size() - END_RECORD.size();
        std::string records;
        unsigned count = 0;
        for (; records_size - records.size() > LARGEST_RECORD_SIZE; ++count) {
            records += data_record(4, body_bytes(1 + (count * 7919) % 3000, count));
        }
        records += data_record(4, body_bytes(records_size - records.size() - EMPTY_DATA.size(), count++));
        const std::string source = SIGNATURE + V + records + END_RECORD;
        ASSERT_EQ(source.size(), size);
        write_file(dir / "a.cap", source);
        RunOptions floppy;
        floppy.environment = {"CAPJOIN_DOS_FLOPPY=" + image};
        const RunResult run = run_capjoin(dir.path, {"A:\\OUT.CAP", "a.cap"}, floppy);
        // A dot before the first record and each 100th after it, the version
        // and end records counted.
        const std::string joined = creating("A:\\OUT.CAP") + reading("a.cap") + "." + VERSION_WRITTEN +
                                   DEFAULT_VERSION_LINE + std::string((count + 2 + DOT_PERIOD - 1) / DOT_PERIOD - 1, '.') +
                                   END_NOTICE + ENDED;
        EXPECT_SAME_REPORT(run.output, console(over == 0 ? joined : joined + WRITE_FAILED));
        EXPECT_EQ(run.status, over == 0 ? 0 : 1);
        EXPECT_SAME_BYTES(from_floppy(dir, image, "OUT.CAP"), over == 0 ? source : SIGNATURE + V + records);
        expect_nothing_to_mend(image);
    }
}

// DOS: a destination on a FAT floppy, where an older join lies, that fills
// up in the middle of a run. The failure is reported once, and the file holds
// whole records only, the start of the join.
TEST(Faults, DestinationFillingAFatDiskIsCutBackToWholeRecords)
{
    SKIP_WHERE_LEFT_OUT(only_on({System::DOS}, "a FAT floppy image in DOSBox"));
    TempDir dir;
    // Two sources of about 1 MB each, for a 1.44 MB floppy: records of many
    // sizes, so that the disk fills inside one.
    std::string records;
    for (unsigned i = 0; records.size() < 1000000; ++i) {
        records += data_record(4, body_bytes(1 + (i * 7919) % 3000, i));
    }
    const std::string source = SIGNATURE + V + records + END_RECORD;
    write_file(dir / "a.cap", source);
    write_file(dir / "b.cap", source);
    // An older join there, which is emptied before the run writes it.
    const std::string image = fat_floppy(dir, {{"OUT.CAP", SIGNATURE + repeat(D3, 1000) + END_RECORD}});
    RunOptions floppy;
    floppy.environment = {"CAPJOIN_DOS_FLOPPY=" + image};
    const RunResult run = run_capjoin(dir.path, {"A:\\OUT.CAP", "a.cap", "b.cap"}, floppy);
    EXPECT_EQ(run.status, 1);
    const std::string start = console(creating("A:\\OUT.CAP") + reading("a.cap") + "." + VERSION_WRITTEN +
                                      DEFAULT_VERSION_LINE);
    ASSERT_SAME_REPORT(run.output.substr(0, start.size()), start);
    const std::string rest = run.output.substr(start.size());
    const std::size_t failure = rest.find(console(WRITE_FAILED));
    ASSERT_NE(failure, std::string::npos) << report_difference(rest, console(WRITE_FAILED));
    EXPECT_SAME_REPORT(rest.substr(failure), console(WRITE_FAILED));
    const std::string dest = from_floppy(dir, image, "OUT.CAP");
    EXPECT_GT(dest.size(), source.size());
    expect_whole_record_prefix(dest, SIGNATURE + V + records + records);
    EXPECT_SAME_BYTES(read_file(dir / "a.cap"), source);
    EXPECT_SAME_BYTES(read_file(dir / "b.cap"), source);
    expect_nothing_to_mend(image);
}

// DOS: DOSBox's FAT image drives cut no file by the write of no bytes that
// cuts it on a folder of the host (where the case above is run), and a create
// over the file would keep its clusters from the disk. An older, longer join
// there is deleted, by its true name once it is closed, and made anew for
// writing, deny write, as the stand-in for SHARE logs; the disk loses nothing.
TEST(Faults, OlderLongerJoinOnAFatDiskIsEmptiedFirst)
{
    SKIP_WHERE_LEFT_OUT(only_on({System::DOS}, "a FAT floppy image in DOSBox"));
    TempDir dir;
    write_file(dir / "a.cap", SIGNATURE + V + D1 + END_RECORD);
    const std::string image = fat_floppy(dir, {{"OUT.CAP", SIGNATURE + repeat(D3, 100) + END_RECORD}});
    RunOptions floppy;
    floppy.environment = {"CAPJOIN_DOS_FLOPPY=" + image, "CAPJOIN_DOS_SHARING=- OUT.CAP C:\\SHARING.LOG"};
    const RunResult run = run_capjoin(dir.path, {"A:\\OUT.CAP", "a.cap"}, floppy);
    const std::string joined = creating("A:\\OUT.CAP") + reading("a.cap") + "." + VERSION_WRITTEN +
                               DEFAULT_VERSION_LINE + END_NOTICE + ENDED;
    EXPECT_SAME_REPORT(run.output, console(joined));
    EXPECT_EQ(run.status, 0);
    EXPECT_SAME_BYTES(from_floppy(dir, image, "OUT.CAP"), SIGNATURE + V + D1 + END_RECORD);
    EXPECT_EQ(read_file(dir / "sharing.log"), "3D 21\n6C 22\n");
    expect_nothing_to_mend(image);
}

// DOS: a join that the floppy holds only once the older join is gone fits,
// run after run, and the disk loses nothing.
TEST(Faults, JoinThatFitsInTheRoomOfTheOlderOneOnAFatDiskFits)
{
    SKIP_WHERE_LEFT_OUT(only_on({System::DOS}, "a FAT floppy image in DOSBox"));
    TempDir dir;
    // About 900 KB, then a join of about 1 MB, on a 1.44 MB floppy.
    std::string records;
    unsigned count = 0;
    for (; records.size() < 1000000; ++count) {
        records += data_record(4, body_bytes(1 + (count * 7919) % 3000, count));
    }
    // A dot before the first record and each 100th after it, the version
    // and end records counted.
    const std::string later_dots((count + 2 + DOT_PERIOD - 1) / DOT_PERIOD - 1, '.');
    const std::string source = SIGNATURE + V + records + END_RECORD;
    write_file(dir / "a.cap", source);
    const std::string image = fat_floppy(dir, {{"OUT.CAP", source.substr(0, 900000)}});
    RunOptions floppy;
    floppy.environment = {"CAPJOIN_DOS_FLOPPY=" + image};
    const std::string joined = creating("A:\\OUT.CAP") + reading("a.cap") + "." + VERSION_WRITTEN +
                               DEFAULT_VERSION_LINE + later_dots + END_NOTICE + ENDED;
    for (int run_number = 1; run_number <= 2; ++run_number) {
        SCOPED_TRACE("run " + std::to_string(run_number));
        const RunResult run = run_capjoin(dir.path, {"A:\\OUT.CAP", "a.cap"}, floppy);
        EXPECT_SAME_REPORT(run.output, console(joined));
        EXPECT_EQ(run.status, 0);
        EXPECT_SAME_BYTES(from_floppy(dir, image, "OUT.CAP"), source);
        expect_nothing_to_mend(image);
    }
}

// DOS: the destination is opened for writing, deny write, whether the run
// creates it or not, and one that another program holds so is refused and
// left alone. DOSBox ignores sharing modes and runs one program at a time: a
// stand-in for SHARE (tests/dos_sharing.cpp) holds the file, answers the
// run's opens of it as SHARE would, and logs the modes that the run asked for.
TEST(Destination, OnDosItIsHeldDenyWriteAndAHeldOneIsRefused)
{
    SKIP_WHERE_LEFT_OUT(only_on({System::DOS}, "a stand-in for SHARE in DOSBox"));
    const std::string source = SIGNATURE + V + D1 + END_RECORD;
    const std::string old_dest = SIGNATURE + D3 + END_RECORD;
    for (const auto& [held, exists, log] : std::vector<std::tuple<std::string, bool, std::string>>{
             {"21", true, "3D 21 refused\n"}, {"-", true, "3D 21\n"}, {"-", false, "6C 22\n"}}) {
        SCOPED_TRACE("held " + held + (exists ? ", out.cap there" : ", no out.cap"));
        TempDir dir;
        write_file(dir / "a.cap", source);
        if (exists) {
            write_file(dir / "out.cap", old_dest);
        }
        RunOptions sharing;
        sharing.environment = {"CAPJOIN_DOS_SHARING=" + held + " OUT.CAP C:\\SHARING.LOG"};
        const RunResult run = run_capjoin(dir.path, {"out.cap", "a.cap"}, sharing);
        const std::string expected = held == "-" ? A_WITH_VERSION + END_NOTICE + ENDED : dest_in_use("out.cap");
        EXPECT_SAME_REPORT(run.output, console(expected));
        EXPECT_EQ(run.status, held == "-" ? 0 : 1);
        EXPECT_SAME_BYTES(read_file(dir / "out.cap"), held == "-" ? source : old_dest);
        EXPECT_EQ(read_file(dir / "sharing.log"), log);
    }
}

// The command line of a DOS program in the DOS box of Windows 95, 98 and Me:
// a line longer than the 126 characters of DOS's command tail comes in the
// variable CMDLINE too, under a tail whose length is 127, and reaches capjoin
// whole. tests/dos_long_line.cpp starts the run as that COMMAND.COM does.
TEST(DosCommandLine, ALineLongerThanTheTailComesWholeThroughCmdline)
{
    SKIP_WHERE_LEFT_OUT(only_on({System::DOS}, "DOS's command tail"));
    const std::string version = version_record(Version{});
    TempDir dir;
    std::vector<std::string> args = {"out.cap"};
    std::string expected = creating("out.cap");
    std::string joined = SIGNATURE + version;
    for (int i = 1; i <= 16; ++i) {
        const std::string name = "source" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".cap";
        const std::string record = data_record(4, body_bytes(static_cast<std::size_t>(i), static_cast<unsigned>(i)));
        write_file(dir / name, SIGNATURE + version + record + END_RECORD);
        args.push_back(name);
        expected += reading(name) + "." + (i == 1 ? VERSION_WRITTEN + DEFAULT_VERSION_LINE : "") + END_NOTICE + ENDED;
        joined += record;
    }
    std::size_t line = 0;
    for (const std::string& arg : args) {
        line += 1 + arg.size();
    }
    ASSERT_GT(line, 126u);
    RunOptions options;
    options.environment = {"CAPJOIN_DOS_LONG_LINE=1"};
    const RunResult run = run_capjoin(dir.path, args, options);
    EXPECT_EQ(run.status, 0);
    EXPECT_SAME_REPORT(run.output, console(expected));
    joined += END_RECORD;
    EXPECT_SAME_BYTES(read_file(dir / "out.cap"), joined);
}


}  // namespace
