// The report's writer on Windows (src/platform/windows_console.h) on its own,
// given a table of calls that stands in for the console: GetConsoleMode
// succeeds on a console and fails on a pipe or a file (ERROR_INVALID_HANDLE),
// IsValidCodePage tells whether code page 932 is installed, and where it is
// not, MultiByteToWideChar fails for it (ERROR_INVALID_PARAMETER). Run under
// Wine, whose own conversions of code page 932 the stand-in passes on to.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "windows_calls.h"
#include "windows_console.h"

namespace {

struct StandIn {
    bool console = true;           // GetConsoleMode succeeds
    bool has_932 = true;           // code page 932 is installed
    bool console_fails = false;    // WriteConsoleW fails
    DWORD console_most = MAXDWORD;  // the most units that one WriteConsoleW takes
    std::wstring shown;            // what the console was given
    std::vector<std::wstring> console_writes;
    bool file_fails = false;       // WriteFile fails
    DWORD file_most = MAXDWORD;    // the most bytes that one WriteFile takes
    std::string bytes;             // what WriteFile was given
};
StandIn stand_in;

BOOL WINAPI stand_in_get_console_mode(HANDLE, LPDWORD mode)
{
    if (!stand_in.console) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *mode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
    return TRUE;
}

BOOL WINAPI stand_in_write_console(HANDLE, const VOID* text, DWORD size, LPDWORD done, LPVOID)
{
    if (stand_in.console_fails || !stand_in.console) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *done = std::min(size, stand_in.console_most);
    const std::wstring written(static_cast<const wchar_t*>(text), *done);
    stand_in.shown += written;
    stand_in.console_writes.push_back(written);
    return TRUE;
}

BOOL WINAPI stand_in_write_file(HANDLE, LPCVOID bytes, DWORD size, LPDWORD done, LPOVERLAPPED)
{
    if (stand_in.file_fails) {
        SetLastError(ERROR_NO_DATA);
        return FALSE;
    }
    *done = std::min(size, stand_in.file_most);
    stand_in.bytes.append(static_cast<const char*>(bytes), *done);
    return TRUE;
}

BOOL WINAPI stand_in_is_valid_code_page(UINT code_page)
{
    return code_page == 932 ? stand_in.has_932 : IsValidCodePage(code_page);
}

BOOL WINAPI stand_in_is_lead_byte(UINT code_page, BYTE byte)
{
    return code_page == 932 && !stand_in.has_932 ? FALSE : IsDBCSLeadByteEx(code_page, byte);
}

int WINAPI stand_in_to_wide(UINT code_page, DWORD flags, LPCCH bytes, int size, LPWSTR wide, int room)
{
    if (code_page == 932 && !stand_in.has_932) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return MultiByteToWideChar(code_page, flags, bytes, size, wide, room);
}

}  // namespace

const SystemCalls system_calls = {
    .CreateFileW = ::CreateFileW,
    .ReadFile = ::ReadFile,
    .WriteFile = stand_in_write_file,
    .SetFilePointerEx = ::SetFilePointerEx,
    .SetEndOfFile = ::SetEndOfFile,
    .CloseHandle = ::CloseHandle,
    .GetFileInformationByHandle = ::GetFileInformationByHandle,
    .GetFileSizeEx = ::GetFileSizeEx,
    .GetFileType = ::GetFileType,
    .GetFileInformationByHandleEx = nullptr,
    .CancelSynchronousIo = nullptr,
    .SetConsoleCtrlHandler = ::SetConsoleCtrlHandler,
    .GetConsoleMode = stand_in_get_console_mode,
    .WriteConsoleW = stand_in_write_console,
    .IsValidCodePage = stand_in_is_valid_code_page,
    .IsDBCSLeadByteEx = stand_in_is_lead_byte,
    .MultiByteToWideChar = stand_in_to_wide,
    .GetFullPathNameW = ::GetFullPathNameW,
    .DeleteFileW = ::DeleteFileW,
    .SetFileInformationByHandle = nullptr,
    .GetStdHandle = ::GetStdHandle,
};

namespace {

using windows::ReportStream;

// What the stream is, as the stand-in answers for it.
struct Kind {
    const char* name;
    bool console;
    bool has_932;
    bool shows_characters;  // written in UTF-16 to the console
};
const Kind KINDS[] = {
    {.name = "a console", .console = true, .has_932 = true, .shows_characters = true},
    {.name = "a pipe", .console = false, .has_932 = true, .shows_characters = false},
    {.name = "a file", .console = false, .has_932 = true, .shows_characters = false},
    {.name = "a console without code page 932", .console = true, .has_932 = false, .shows_characters = false},
};

ReportStream fresh_stream(const Kind& kind)
{
    stand_in = StandIn{};
    stand_in.console = kind.console;
    stand_in.has_932 = kind.has_932;
    return ReportStream{reinterpret_cast<HANDLE>(static_cast<INT_PTR>(0x1234))};
}

void write_text(ReportStream& stream, const std::string& text)
{
    EXPECT_EQ(windows::write_report_text(stream, text.data(), text.size()), text.size());
}

// Compiled into Shift-JIS, as the program's messages are.
const std::string CREATING = "作成ファイル out.cap を開いています...\n";

TEST(ReportWriter, AConsoleTakesUtf16AndTheRestTheShiftJisBytes)
{
    for (const Kind& kind : KINDS) {
        SCOPED_TRACE(kind.name);
        ReportStream stream = fresh_stream(kind);
        write_text(stream, CREATING);
        write_text(stream, ".");
        if (kind.shows_characters) {
            EXPECT_EQ(stand_in.shown, L"作成ファイル out.cap を開いています...\r\n.");
            EXPECT_EQ(stand_in.bytes, "");
        } else {
            EXPECT_EQ(stand_in.shown, L"");
            EXPECT_EQ(stand_in.bytes, "作成ファイル out.cap を開いています...\r\n.");
        }
    }
}

// Split between two writes at every byte, inside each pair too: the pair
// shows as one character once its trail byte comes.
TEST(ReportWriter, APairSplitAtAWritesEndShowsAsOneCharacter)
{
    const std::string text = "あいう\n";
    ASSERT_EQ(text.size(), 7u);
    const std::wstring first_shown[] = {L"", L"", L"あ", L"あ", L"あい", L"あい", L"あいう"};
    for (const Kind& kind : KINDS) {
        for (std::size_t cut = 1; cut < text.size(); ++cut) {
            SCOPED_TRACE(testing::Message() << kind.name << ", cut after byte " << cut);
            ReportStream stream = fresh_stream(kind);
            write_text(stream, text.substr(0, cut));
            if (kind.shows_characters) {
                EXPECT_EQ(stand_in.shown, first_shown[cut]);
            }
            write_text(stream, text.substr(cut));
            EXPECT_EQ(stand_in.shown, kind.shows_characters ? L"あいう\r\n" : L"");
            EXPECT_EQ(stand_in.bytes, kind.shows_characters ? "" : "あいう\r\n");
        }
    }
}

// More than a console write of XP takes (about 64 KB): written in pieces,
// none of which parts a pair, and each a few thousand units at most.
TEST(ReportWriter, ALongTextGoesToTheConsoleInPieces)
{
    std::string text = "a";
    std::wstring shown = L"a";
    for (int i = 0; i < 40000; ++i) {
        text += i % 50 == 49 ? "あ\n" : "あ";
        shown += i % 50 == 49 ? L"あ\r\n" : L"あ";
    }
    ReportStream stream = fresh_stream(KINDS[0]);
    write_text(stream, text);
    EXPECT_EQ(stand_in.shown.size(), shown.size());
    EXPECT_TRUE(stand_in.shown == shown);
    EXPECT_GT(stand_in.console_writes.size(), 1u);
    for (const std::wstring& piece : stand_in.console_writes) {
        EXPECT_LE(piece.size(), 4096u);
    }
}

// A write that takes less than it is given is written on; one that fails
// (a pipe whose reader has gone: ERROR_NO_DATA) takes nothing.
TEST(ReportWriter, AShortWriteIsWrittenOnAndAFailedOneTakesNothing)
{
    ReportStream console = fresh_stream(KINDS[0]);
    stand_in.console_most = 3;
    write_text(console, CREATING);
    EXPECT_EQ(stand_in.shown, L"作成ファイル out.cap を開いています...\r\n");
    stand_in.console_fails = true;
    EXPECT_EQ(windows::write_report_text(console, CREATING.data(), CREATING.size()), 0u);

    ReportStream pipe = fresh_stream(KINDS[1]);
    stand_in.file_most = 3;
    write_text(pipe, CREATING);
    EXPECT_EQ(stand_in.bytes, "作成ファイル out.cap を開いています...\r\n");
    stand_in.file_fails = true;
    EXPECT_EQ(windows::write_report_text(pipe, CREATING.data(), CREATING.size()), 0u);
}

// A name goes to a console from its UTF-16 argument, each control character
// as \xHH; elsewhere the writer leaves it to the report's bytes.
TEST(ReportWriter, ANameGoesToAConsoleInUtf16WithControlsShown)
{
    const std::wstring name = L"データ\x1b[2J-caf\u00e9\u009b\u007f\U00020BB7.cap";
    for (const Kind& kind : KINDS) {
        SCOPED_TRACE(kind.name);
        ReportStream stream = fresh_stream(kind);
        EXPECT_EQ(windows::write_report_name(stream, name), kind.shows_characters);
        EXPECT_EQ(stand_in.shown, kind.shows_characters ? L"データ\\x1B[2J-caf\u00e9\\x9B\\x7F\U00020BB7.cap" : L"");
        EXPECT_EQ(stand_in.bytes, "");
    }
}

// A long name is written in pieces that part no surrogate pair.
TEST(ReportWriter, ALongNameKeepsItsSurrogatePairsWhole)
{
    const std::wstring name = std::wstring(4095, L'x') + L"\U00020BB7" + std::wstring(5000, L'y');
    ReportStream stream = fresh_stream(KINDS[0]);
    EXPECT_TRUE(windows::write_report_name(stream, name));
    EXPECT_TRUE(stand_in.shown == name);
    EXPECT_GT(stand_in.console_writes.size(), 1u);
    for (const std::wstring& piece : stand_in.console_writes) {
        EXPECT_FALSE(IS_HIGH_SURROGATE(piece.back())) << "a piece of " << piece.size() << " units";
    }
}

// A lead byte that a name follows, not its trail byte, shows alone: it does
// not take the text after the name.
TEST(ReportWriter, ALeadByteBeforeANameShowsAlone)
{
    ReportStream stream = fresh_stream(KINDS[0]);
    write_text(stream, "\x82");
    EXPECT_TRUE(windows::write_report_name(stream, L"n"));
    write_text(stream, "\xA0");
    ASSERT_EQ(stand_in.shown.size(), 3u);
    EXPECT_NE(stand_in.shown[0], L'あ');
    EXPECT_EQ(stand_in.shown.substr(1, 1), L"n");
    EXPECT_NE(stand_in.shown[2], L'あ');
}

}  // namespace
