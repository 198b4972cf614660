// The report to the operator: every message goes through here, to standard
// output, in its own buffer, written by the system's write calls (platform.h).
#ifndef CAPJOIN_CONSOLE_H
#define CAPJOIN_CONSOLE_H

#include <string>

#include "platform.h"

// Prints a printf-style message from the table in messages.h. Once an
// interrupt has been noted, nothing more is printed. A message that cannot be
// delivered (the reader of a pipe has gone, the disk is full) is dropped: the
// report never stops the join.
void report(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Prints a message whose one conversion is the %s of a name that the command
// line gave, shown by printable_text; on a Windows console, from its wide
// argument. The compiler checks the format (not that it takes one string: the
// name is passed to it apart).
void report_name(const char* format, const ArgumentPath& name) __attribute__((format(printf, 1, 0)));
// Prints one progress dot, as report(MSG_PROGRESS_DOT) would, at a fraction
// of its cost: a large join prints tens of thousands.
void report_progress_dot();
// Prints a message about a file name to standard error instead, and at once:
// for a refusal when standard output is the destination.
void report_name_to_standard_error(const char* format, const ArgumentPath& name)
    __attribute__((format(printf, 1, 0)));
// Writes what the report holds, before the program ends. After an interrupt,
// what would have to wait for a reader that has stopped is dropped.
void finish_report();

// `text` as it may go to a console without acting on it: each control byte
// (0x01-0x1F, 0x7F), and a Shift-JIS lead byte that no trail byte follows
// (which would take the next character with it), as \xHH; every other byte
// as it is.
std::string printable_text(const char* text);

#endif
