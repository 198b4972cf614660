// The report to the operator: every message goes to standard output through here.
#ifndef CAPJOIN_CONSOLE_H
#define CAPJOIN_CONSOLE_H

#include <string>

// Prints a printf-style message. Once an interrupt has been noted, nothing
// more is printed. A message that cannot be delivered (the reader of a pipe
// has gone, the disk is full) is dropped: the report never stops the join.
void report(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Prints one progress dot, as report(".") would, at a fraction of its cost:
// a large join prints tens of thousands.
void report_progress_dot();

// `text` as it may go to a console without acting on it: each control byte
// (0x01-0x1F, 0x7F), and a Shift-JIS lead byte that no trail byte follows
// (which would take the next character with it), as \xHH; every other byte
// as it is.
std::string printable_text(const char* text);

#endif
