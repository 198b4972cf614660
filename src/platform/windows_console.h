// The report as windows.cpp writes it to standard output or standard error.
// A console is written in UTF-16 (WriteConsoleW), converted from the
// report's code page 932, so that every console shows its Japanese, whatever
// its own code page (65001, or that of a Windows of another language); each
// file name is written from its wide argument, which the ANSI code page may
// not hold. A file or a pipe, and a console where code page 932 is not
// installed, take the Shift-JIS bytes, each "\n" as CR LF, as a descriptor in
// text mode writes them. Every call goes through system_calls
// (windows_calls.h), so that the tests can give the writer a console of
// their own.
#ifndef CAPJOIN_PLATFORM_WINDOWS_CONSOLE_H
#define CAPJOIN_PLATFORM_WINDOWS_CONSOLE_H

#include <windows.h>

#include <cstddef>
#include <string>

namespace windows {

// One standard stream of the report, told at its first write.
struct ReportStream {
    enum class Shows { UNDECIDED, BYTES, CHARACTERS };
    HANDLE handle;
    Shows shows = Shows::UNDECIDED;
    // A Shift-JIS lead byte that ended the last write: its trail byte opens
    // the next, and the two show as one character.
    char held_lead = 0;
};

// Writes report text to `stream`. Returns how many of the `size` bytes were
// taken: all of them (a lead byte at the end is held), fewer when a write
// to a file or a pipe fell short, 0 on a failure.
std::size_t write_report_text(ReportStream& stream, const char* text, std::size_t size);
// Writes a file name, `name` in UTF-16, to `stream` where it is a console,
// each control character (U+0001-U+001F, U+007F-U+009F) as \xHH: true then,
// also when the console refused it. False where the stream takes the
// report's bytes, which show the name as printable_text does.
bool write_report_name(ReportStream& stream, const std::wstring& name);

}  // namespace windows

#endif
