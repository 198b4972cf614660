// The command line of a DOS program in the DOS box of Windows 95, 98 and Me:
// a line longer than the 126 characters of DOS's command tail comes in the
// variable CMDLINE too, under a tail whose length is 127, and reaches capjoin
// whole. tests/dos_long_line.cpp starts the run as that COMMAND.COM does.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "harness.h"
#include "messages.h"

namespace {

std::string difference(const std::string& actual, const std::string& expected)
{
    const std::size_t at =
        static_cast<std::size_t>(std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end()).first -
                                 actual.begin());
    return std::to_string(actual.size()) + " bytes, not " + std::to_string(expected.size()) +
           "; the first difference at byte " + std::to_string(at);
}

TEST(DosCommandLine, ALineLongerThanTheTailComesWholeThroughCmdline)
{
    if (system_under_test() != System::DOS) {
        GTEST_SKIP() << "DOS's command tail";
    }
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
    EXPECT_TRUE(run.output == console(expected)) << "the report: " << difference(run.output, console(expected));
    joined += END_RECORD;
    const std::string dest = read_file(dir / "out.cap");
    EXPECT_TRUE(dest == joined) << "the joined file: " << difference(dest, joined);
}

}  // namespace
