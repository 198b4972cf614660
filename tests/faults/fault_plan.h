// The plan of the tests' build of capjoin (capjoin_faulty): which of the calls
// that it makes on files fail, read from the environment variable
// CAPJOIN_FAULTS at its first call. The program that ships has none of this.
//
// CAPJOIN_FAULTS holds entries separated by ";", each "KIND NAME N ACTION":
// - KIND: open, read, write, seek, cut, close, remove, lock, stat (any look-up
//   of what a file is: its identity, size or kind), name (on Windows, a name
//   made a full path, GetFullPathNameW), or, on DOS, error (the
//   look-up of DOS's extended error, INT 21h function 59h, on no file: NAME *;
//   "fail E" makes it give E, where it would give the error of the open that
//   the plan failed last);
// - NAME: the file's name without its folders, in any case, or * for any
//   file; a call on a handle is on the file that the handle was opened on;
// - N: the Nth such call on such a file, counted from 1, or N+ for that one and
//   every later one;
// - ACTION: "fail E", the call fails with the system's error number E (errno,
//   GetLastError's, DOS's); "short K", a read or write moves at most K bytes;
//   "interrupt 0", an interrupt comes before the call is made (SIGINT raised
//   in the program, as Ctrl-C raises it on POSIX and DOS; on Windows the
//   console's Ctrl-C event, on a thread of its own, as Windows sends it);
//   "index K", a look-up of a Windows file gives the file index (or ID) K;
//   "size K", a look-up of a file gives the size K (as the files of /proc
//   give 0, or a file that grows after the look-up);
//   "held K", a Windows write or cut waits up to K ms for a cancel of the
//   thread's calls and fails as cancelled (ERROR_OPERATION_ABORTED) when one
//   comes, as a network redirector may.
// Entries that meet one call all act on it.
// For example "write out.cap 2 short 100;write out.cap 3+ fail 28".
#ifndef CAPJOIN_TESTS_FAULT_PLAN_H
#define CAPJOIN_TESTS_FAULT_PLAN_H

#include <cstddef>
#include <cstdint>
#include <string>

enum class CallKind { OPEN, READ, WRITE, SEEK, CUT, CLOSE, REMOVE, LOCK, STAT, NAME, EXTENDED_ERROR };

struct PlannedFault {
    bool fails = false;
    unsigned long error = 0;
    std::size_t limit = SIZE_MAX;  // the most bytes that the call may move
    bool interrupts = false;
    bool gives_index = false;
    unsigned long index = 0;
    bool gives_size = false;
    unsigned long size = 0;
    unsigned long held_ms = 0;
};

// Counts this call against the plan and says what it must do; makes the
// interrupt first where the plan says so.
PlannedFault planned_fault(CallKind kind, const std::string& path);

// The interrupt of the plan, made as the system makes one, and noted by the
// time this returns (each system's faulty table).
void raise_planned_interrupt();

// The name that a handle was opened on, for the calls made on it.
void note_handle(std::intptr_t handle, const std::string& path);
std::string handle_path(std::intptr_t handle);

#endif
