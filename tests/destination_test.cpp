// End-to-end cases of the destination, met by other runs and other names: a
// second run on it, a source linked to it or given its name during the run, a
// descriptor, a block device or a terminal named as it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "harness.h"
#include "join_test.h"
#include "messages.h"

namespace {

// A run held with its destination open: it reports on a pipe that the test
// does not read, for so many sources that it waits once the pipe is full.
// Its first report in the pipe says that it has opened its destination.
class HeldRun {
public:
    HeldRun(const TempDir& dir, const std::string& dest)
    {
        pid_ = start_capjoin_with_output(dir.path, many_sources_into(dest), output_);
        pollfd report{output_, POLLIN, 0};
        if (poll(&report, 1, 60000) != 1) {
            throw std::runtime_error("the run reported nothing within a minute");
        }
    }
    HeldRun(const HeldRun&) = delete;
    HeldRun& operator=(const HeldRun&) = delete;
    ~HeldRun()
    {
        if (output_ >= 0) {
            finish();
        }
    }
    int pid() const { return pid_; }
    // Reads the rest of the report; returns the run's exit status.
    int finish()
    {
        for (char chunk[65536]; read(output_, chunk, sizeof chunk) > 0;) {
        }
        close(output_);
        output_ = -1;
        return wait_for_capjoin(pid_);
    }

private:
    int pid_ = -1;
    int output_ = -1;
};

// Two runs on one destination: the second is refused, and leaves the file to
// the first, which joins. Into the null device, which holds nothing, runs go
// on side by side.
TEST(Destination, ASecondRunOnItIsRefusedAndLeavesItAlone)
{
    SKIP_WHERE_LEFT_OUT({System::DOS, "DOSBox runs one program at a time and ignores sharing modes; "
                                      "Destination.OnDosItIsHeldDenyWriteAndAHeldOneIsRefused stands for it"});
    TempDir dir;
    write_file(dir / "a.cap", SIGNATURE + V + D1 + END_RECORD);
    write_file(dir / "b.cap", SIGNATURE + V + D2 + END_RECORD);
    HeldRun first(dir, "same.cap");
    const RunResult second = run_capjoin(dir.path, {"same.cap", "b.cap"});
    EXPECT_SAME_REPORT(second.output, console(dest_in_use("same.cap")));
    EXPECT_EQ(second.status, 1);
    const std::string null_device = runs_natively() ? "/dev/null" : "NUL";
    HeldRun into_null(dir, null_device);
    const RunResult also_into_null = run_capjoin(dir.path, {null_device, "b.cap"});
    const std::string joined = creating(null_device) + reading("b.cap") + "." + VERSION_WRITTEN + DEFAULT_VERSION_LINE +
                               END_NOTICE + ENDED;
    EXPECT_SAME_REPORT(also_into_null.output, console(joined));
    EXPECT_EQ(also_into_null.status, 0);
    EXPECT_EQ(into_null.finish(), 0);
    EXPECT_EQ(first.finish(), 0);
    EXPECT_SAME_BYTES(read_file(dir / "same.cap"), SIGNATURE + V + repeat(D1, MANY_SOURCES) + END_RECORD);
}

// `capjoin same.cap a.cap >> same.cap` while another run holds same.cap: the
// run is refused for its standard output, on standard error, before it opens
// the destination, so that not even the refusal of a held destination goes
// into the other run's file.
TEST(Destination, HeldOneAppendedToAsStandardOutputIsRefusedOnStandardError)
{
    SKIP_WHERE_LEFT_OUT({System::WINDOWS, "Wine cannot tell what file its standard handles are"},
                        {System::DOS, "DOSBox runs one program at a time"});
    TempDir dir;
    write_file(dir / "a.cap", SIGNATURE + V + D1 + END_RECORD);
    HeldRun first(dir, "same.cap");
    // Waiting on its report, the first run leaves same.cap as it is.
    ASSERT_TRUE(wait_until_blocked_in_write(first.pid(), 1));
    const std::string held = read_file(dir / "same.cap");
    RunOptions appended;
    appended.stdout_to = Stdout::FILE_APPEND;
    appended.stdout_path = "same.cap";
    const RunResult second = run_capjoin(dir.path, {"same.cap", "a.cap"}, appended);
    EXPECT_SAME_REPORT(second.errors, dest_is_stdout("same.cap"));
    EXPECT_EQ(second.status, 1);
    EXPECT_SAME_BYTES(read_file(dir / "same.cap"), held);
    EXPECT_EQ(first.finish(), 0);
    EXPECT_SAME_BYTES(read_file(dir / "same.cap"), SIGNATURE + V + repeat(D1, MANY_SOURCES) + END_RECORD);
}

// A run held at its first source, the FIFO feed.fifo, which the test feeds:
// once the run has it open, the run has opened, checked and cut the
// destination and written the signature, and waits for the source's bytes.
class FedRun {
public:
    FedRun(const TempDir& dir, const std::vector<std::string>& args, const RunOptions& options = {})
    {
        const std::string fifo = dir / "feed.fifo";
        if (mkfifo(fifo.c_str(), 0600) != 0) {
            throw std::runtime_error("mkfifo failed");
        }
        pid_ = start_capjoin(dir.path, args, options);
        // The open for writing succeeds once the run has the FIFO open for
        // reading; until then it fails with ENXIO.
        wait_until([&] {
            feed_ = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return feed_ >= 0 || errno != ENXIO || has_ended(pid_);
        });
        if (feed_ < 0) {
            throw std::runtime_error("the run never opened feed.fifo");
        }
    }
    FedRun(const FedRun&) = delete;
    FedRun& operator=(const FedRun&) = delete;
    ~FedRun()
    {
        if (feed_ >= 0) {
            finish("");
        }
    }
    // Feeds `bytes` (at most a pipe's buffer) as the whole source; returns
    // the run's exit status.
    int finish(const std::string& bytes)
    {
        const bool fed = write(feed_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        close(feed_);
        feed_ = -1;
        const int status = wait_for_capjoin(pid_);
        return fed ? status : -1;
    }

private:
    int pid_ = -1;
    int feed_ = -1;
};

const std::string WINE_HOLDS_NO_RUN_AT_A_FIFO = "Wine opens a FIFO without waiting for a writer, and reads it as "
                                                "ended while none has it open: a run cannot be held at one there";
const std::string NO_LINKS_NOR_FIFOS_ON_DOS = "DOS has no links, and no FIFO to hold a run with";

// A source that becomes a link to the destination while the join runs is
// refused when opened; nothing of it is read.
TEST(Destination, ASourceLinkedToItDuringTheRunIsNotRead)
{
    SKIP_WHERE_LEFT_OUT({System::WINDOWS, WINE_HOLDS_NO_RUN_AT_A_FIFO}, {System::DOS, NO_LINKS_NOR_FIFOS_ON_DOS});
    TempDir dir;
    write_file(dir / "a.cap", SIGNATURE + V + D2 + END_RECORD);
    FedRun run(dir, {"out.cap", "feed.fifo", "a.cap"});
    ASSERT_EQ(unlink((dir / "a.cap").c_str()), 0);
    hard_link(dir, "out.cap", "a.cap");
    EXPECT_EQ(run.finish(SIGNATURE + V + D1 + END_RECORD), 1);
    EXPECT_SAME_BYTES(read_file(dir / "out.cap"), SIGNATURE + V + D1 + END_RECORD);
}

// The destination is the file that was opened and checked, whatever its name
// comes to name during the run: a source that the name is given to is only read.
TEST(Destination, ItsNameGivenToASourceDuringTheRunChangesNothing)
{
    SKIP_WHERE_LEFT_OUT({System::WINDOWS, WINE_HOLDS_NO_RUN_AT_A_FIFO}, {System::DOS, NO_LINKS_NOR_FIFOS_ON_DOS});
    TempDir dir;
    const std::string source = SIGNATURE + V + D2 + END_RECORD;
    write_file(dir / "a.cap", source);
    FedRun run(dir, {"out.cap", "feed.fifo", "a.cap"});
    ASSERT_EQ(rename((dir / "out.cap").c_str(), (dir / "moved.cap").c_str()), 0);
    hard_link(dir, "a.cap", "out.cap");
    EXPECT_EQ(run.finish(SIGNATURE + V + D1 + END_RECORD), 0);
    EXPECT_SAME_BYTES(read_file(dir / "moved.cap"), SIGNATURE + V + D1 + D2 + END_RECORD);
    EXPECT_SAME_BYTES(read_file(dir / "a.cap"), source);
}

// A source that becomes the file that standard output writes to while the
// join runs (as DOS tells it only once the source is open) is not read: the
// report would be joined as its records. The run is held at its first source,
// a FIFO that the test feeds once a.cap is made a link to the report's file.
TEST(Destination, ASourceThatIsStandardOutputOnceOpenIsNotRead)
{
    SKIP_WHERE_LEFT_OUT({System::WINDOWS, WINE_HOLDS_NO_RUN_AT_A_FIFO}, {System::DOS, NO_LINKS_NOR_FIFOS_ON_DOS});
    TempDir dir;
    write_file(dir / "a.cap", SIGNATURE + D1 + END_RECORD);
    FedRun run(dir, {"out.cap", "feed.fifo", "a.cap"}, {.stdout_to = Stdout::FILE_APPEND, .stdout_path = "report.txt"});
    ASSERT_EQ(unlink((dir / "a.cap").c_str()), 0);
    ASSERT_EQ(link((dir / "report.txt").c_str(), (dir / "a.cap").c_str()), 0);
    const std::string fed = SIGNATURE + V + D3 + END_RECORD;
    EXPECT_EQ(run.finish(fed), 1);
    EXPECT_SAME_BYTES(read_file(dir / "out.cap"), fed);
    const std::string report = creating("out.cap") + reading("feed.fifo") + "." + VERSION_WRITTEN +
                               DEFAULT_VERSION_LINE + END_NOTICE + ENDED + reading("a.cap");
    EXPECT_SAME_REPORT(read_file(dir / "report.txt"), report);
}

// Started with standard error closed, the run fills its place with the null
// device before it opens any file: the destination would take that place
// otherwise, and the refusal of a source that is standard output, said on
// standard error, would be written into the join. The run is held as above.
TEST(Destination, WithStandardErrorClosedARefusalGoesNotIntoIt)
{
    SKIP_WHERE_LEFT_OUT({System::WINDOWS, WINE_HOLDS_NO_RUN_AT_A_FIFO}, {System::DOS, NO_LINKS_NOR_FIFOS_ON_DOS});
    TempDir dir;
    write_file(dir / "a.cap", SIGNATURE + D1 + END_RECORD);
    FedRun run(dir, {"out.cap", "feed.fifo", "a.cap"},
               {.stdout_to = Stdout::FILE_APPEND, .stdout_path = "report.txt", .errors_closed = true});
    ASSERT_EQ(unlink((dir / "a.cap").c_str()), 0);
    ASSERT_EQ(link((dir / "report.txt").c_str(), (dir / "a.cap").c_str()), 0);
    const std::string fed = SIGNATURE + V + D3 + END_RECORD;
    EXPECT_EQ(run.finish(fed), 1);
    EXPECT_SAME_BYTES(read_file(dir / "out.cap"), fed);
    const std::string report = creating("out.cap") + reading("feed.fifo") + "." + VERSION_WRITTEN +
                               DEFAULT_VERSION_LINE + END_NOTICE + ENDED + reading("a.cap");
    EXPECT_SAME_REPORT(read_file(dir / "report.txt"), report);
}

// A descriptor that the run is given, named as the destination (/dev/fd/5,
// /proc/self/fd/5): the pipe, socket or file behind it takes the join, a
// removed file too, and no file is created anywhere.
struct HeldDescriptorCase {
    std::string name;
    std::string dest;
    // Makes the descriptor to give, and the one to read the join from (the
    // same one for a file).
    std::function<void(const TempDir&, int& given, int& joined)> make;
};

void PrintTo(const HeldDescriptorCase& c, std::ostream* out)
{
    *out << c.name;
}

class HeldDescriptor : public testing::TestWithParam<HeldDescriptorCase> {};

TEST_P(HeldDescriptor, TakesTheJoinAndNoFileIsCreated)
{
    SKIP_WHERE_LEFT_OUT(only_on({System::LINUX}, "Linux's descriptor folders"));
    const HeldDescriptorCase& c = GetParam();
    TempDir dir;
    const std::string source = SIGNATURE + V + D1 + END_RECORD;
    write_file(dir / "a.cap", source);
    int given = -1;
    int joined = -1;
    c.make(dir, given, joined);
    ASSERT_GE(given, 0);
    RunOptions options;
    options.descriptors = {{given, 5}};
    const RunResult run = run_capjoin(dir.path, {c.dest, "a.cap"}, options);
    const std::string output = creating(c.dest) + reading("a.cap") + "." + VERSION_WRITTEN + DEFAULT_VERSION_LINE +
                               END_NOTICE + ENDED;
    EXPECT_SAME_REPORT(run.output, output);
    EXPECT_EQ(run.status, 0);
    if (given != joined) {
        close(given);
    }
    // A file is read from its start; a pipe or a socket has no offset.
    lseek(joined, 0, SEEK_SET);
    std::string received;
    char chunk[4096];
    for (ssize_t got; (got = read(joined, chunk, sizeof chunk)) > 0;) {
        received.append(chunk, static_cast<std::size_t>(got));
    }
    close(joined);
    EXPECT_SAME_BYTES(received, source);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"a.cap"});
    EXPECT_FALSE(file_exists("/memfd:held (deleted)"));
}

std::vector<HeldDescriptorCase> held_descriptors()
{
    const auto pipe_ends = [](const TempDir&, int& given, int& joined) {
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        joined = ends[0];
        given = ends[1];
    };
    const auto socket_ends = [](const TempDir&, int& given, int& joined) {
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        ASSERT_EQ(shutdown(ends[0], SHUT_WR), 0);
        joined = ends[0];
        given = ends[1];
    };
    const auto removed_file = [](const TempDir& dir, int& given, int& joined) {
        given = joined = open((dir / "held.cap").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_EQ(write(given, "old", 3), 3);
        ASSERT_EQ(unlink((dir / "held.cap").c_str()), 0);
    };
    const auto memory_file = [](const TempDir&, int& given, int& joined) {
        given = joined = memfd_create("held", MFD_CLOEXEC);
    };
    return {
        {.name = "APipe", .dest = "/dev/fd/5", .make = pipe_ends},
        {.name = "ASocket", .dest = "/dev/fd/5", .make = socket_ends},
        {.name = "ASocketByProc", .dest = "/proc/self/fd/5", .make = socket_ends},
        {.name = "ARemovedFile", .dest = "/dev/fd/5", .make = removed_file},
        {.name = "AMemoryFile", .dest = "/proc/self/fd/5", .make = memory_file},
    };
}

INSTANTIATE_TEST_SUITE_P(Destination, HeldDescriptor, testing::ValuesIn(held_descriptors()),
                         [](const testing::TestParamInfo<HeldDescriptorCase>& info) { return info.param.name; });

// A block device is refused as the destination, and nothing is written to
// it. The device is a loop device over a scratch file, named by a node in the
// test's folder: no real disk is ever opened.
TEST(Destination, ABlockDeviceIsRefusedAndLeftAlone)
{
    SKIP_WHERE_LEFT_OUT(only_on({System::LINUX}, "Linux's block devices"));
    TempDir dir;
    const std::string disk = body_bytes(1 << 20, 5);
    write_file(dir / "scratch.img", disk);
    write_file(dir / "a.cap", SIGNATURE + V + D1 + END_RECORD);
    std::FILE* attach = popen(("losetup --find --show " + dir / "scratch.img" + " 2>/dev/null").c_str(), "r");
    char device[256] = "";
    const bool attached = attach != nullptr && std::fgets(device, sizeof device, attach) != nullptr;
    if (attach != nullptr) {
        pclose(attach);
    }
    if (!attached) {
        GTEST_SKIP() << "no loop device could be made (losetup needs root and /dev/loop-control)";
    }
    device[std::strcspn(device, "\n")] = '\0';
    struct stat status;
    const bool node_made = stat(device, &status) == 0 && S_ISBLK(status.st_mode) &&
                           mknod((dir / "disk").c_str(), S_IFBLK | 0600, status.st_rdev) == 0;
    const RunResult run = node_made ? run_capjoin(dir.path, {"disk", "a.cap"}) : RunResult{};
    EXPECT_EQ(std::system(("losetup --detach " + std::string(device)).c_str()), 0);
    ASSERT_TRUE(node_made) << "no block node for " << device;
    EXPECT_SAME_REPORT(run.output, dest_is_device("disk"));
    EXPECT_EQ(run.status, 1);
    EXPECT_SAME_BYTES(read_file(dir / "scratch.img"), disk);
}

// A terminal named as the destination is refused: it would be given the
// records' raw bytes, which it would act on. Nothing reaches it.
TEST(Terminal, RefusedAsTheDestination)
{
    SKIP_WHERE_LEFT_OUT(only_on({System::LINUX}, "a Linux pseudo-terminal"));
    TempDir dir;
    write_file(dir / "a.cap", SIGNATURE + V + D1 + END_RECORD);
    int controller = -1;
    int terminal = -1;
    char name[256];
    ASSERT_EQ(openpty(&controller, &terminal, name, nullptr, nullptr), 0);
    const RunResult run = run_capjoin(dir.path, {name, "a.cap"});
    EXPECT_SAME_REPORT(run.output, dest_is_device(name));
    EXPECT_EQ(run.status, 1);
    close(terminal);
    // With the last descriptor of its other side closed, a read of the
    // controller gives what was written, then fails.
    char shown[4096];
    EXPECT_LE(read(controller, shown, sizeof shown), 0);
    close(controller);
}

// Linux: a symbolic link that leads nowhere, named as the destination, in a
// folder of the test's own whose mode and owner the row gives. The link is
// followed to create its target only where the kernel would follow it
// (fs.protected_symlinks): not in a folder that is sticky and that all may
// write, unless the link belongs to the folder's owner or to the user who
// runs capjoin. The rule is capjoin's own: the machine's setting is not
// looked at or changed.
TEST(Destination, ALinkThatTheSystemWouldNotFollowIsNotFollowed)
{
    SKIP_WHERE_LEFT_OUT(only_on({System::LINUX}, "links followed by hand, which Linux alone does"));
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
        {"the runner's own, in another user's sticky folder that all may write", 01777, other, 0, true},
        {"another user's, in a sticky folder that not all may write", 01775, 0, other, true},
        {"another user's, in a folder that all may write, not sticky", 0777, 0, other, true},
    };
    const std::string a = SIGNATURE + V + D1 + END_RECORD;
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
            EXPECT_SAME_REPORT(run.output, console(joined));
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(read_file(target), a);
        } else {
            const std::string refused = creating("shared/out.cap") + CANNOT_CREATE;
            EXPECT_SAME_REPORT(run.output, console(refused));
            EXPECT_EQ(run.status, 1);
            EXPECT_FALSE(file_exists(target)) << "the planted link's target was created";
        }
    }
}

}  // namespace
