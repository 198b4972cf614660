// The report on a terminal, as the operator reads it there. A Windows console
// is written in UTF-16, so that it shows the Japanese whatever its own code
// page, and each name from its wide argument: under Wine, a terminal given as
// standard output is such a console, which Wine shows in UTF-8. The run has
// LANG=C.UTF-8, so the console's code page there is 437 and the ANSI code
// page 1252, as on a Windows of another language, where the Shift-JIS bytes
// would show as other characters. A Linux terminal takes the bytes as they
// are.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "harness.h"
#include "join_test.h"
#include "messages.h"

namespace {

std::string utf8(const char8_t* text)
{
    return reinterpret_cast<const char*>(text);
}

// What the terminal shows, from the escape sequences with which Wine draws
// its console: a move of the cursor forward (ESC [ N C) over the blank end
// of a line shows as N spaces; the rest (cursor hidden and shown, a line
// erased, a window's title) shows nothing. Without the CRs: a terminal ends
// each line with CR LF, and Wine's console sends its own CR before that.
std::string shown(const std::string& terminal)
{
    std::string text;
    for (std::size_t at = 0; at < terminal.size(); ++at) {
        if (terminal.compare(at, 2, "\x1b[") == 0) {
            const std::size_t start = at + 2;
            at = start;
            while (at < terminal.size() && !(terminal[at] >= '@' && terminal[at] <= '~')) {
                ++at;
            }
            if (at < terminal.size() && terminal[at] == 'C') {
                const std::string count = terminal.substr(start, at - start);
                text.append(count.empty() ? 1 : std::stoul(count), ' ');
            }
        } else if (terminal.compare(at, 2, "\x1b]") == 0) {
            at = std::min(terminal.find('\a', at), terminal.size());
        } else if (terminal[at] != '\r') {
            text += terminal[at];
        }
    }
    return text;
}

TEST(Console, ShowsTheReportInItsOwnCharactersAndEachNameWhole)
{
    SKIP_WHERE_LEFT_OUT({System::DOS, "DOSBox's console is no terminal of the tests"});
    TempDir dir;
    write_file(dir / "a.cap", SIGNATURE + END_RECORD);
    // A name that neither the ANSI code page (1252) nor the console's holds.
    const std::string missing = utf8(u8"データ-café.cap");
    RunOptions options;
    options.stdout_to = Stdout::TERMINAL;
    options.environment = {"LANG=C.UTF-8"};
    const RunResult run = run_capjoin(dir.path, {"out.cap", "a.cap", missing}, options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "");
    const std::string expected =
        system_under_test() == System::WINDOWS
            ? utf8(u8"作成ファイル out.cap を開いています...\n"
                   u8"ファイル a.cap から読み取っています...\n"
                   u8".成功通知: 正規のファイル終了を検出しました。\n"
                   u8"\n"
                   u8"ファイル データ-café.cap から読み取っています...\n"
                   u8"失敗警告: ファイルを開けませんでした。\n")
            : creating("out.cap") + reading("a.cap") + "." + END_NOTICE + ENDED + reading(missing) + CANNOT_OPEN;
    if (system_under_test() == System::WINDOWS) {
        EXPECT_SAME_BYTES(shown(run.output), expected);
    } else {
        EXPECT_SAME_REPORT(shown(run.output), expected);
    }
}

}  // namespace
