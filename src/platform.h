// What the tool needs of the operating system beyond standard C++. Each
// system has its own file in platform/ (posix.cpp, windows.cpp, dos.cpp), and
// what they share is in platform/shared.cpp: no other file knows which system
// it runs on.
#ifndef CAPJOIN_PLATFORM_H
#define CAPJOIN_PLATFORM_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Points every standard stream that is closed at the null device, so that no
// file opened later can take its place and receive the messages. Run before
// any file is opened; false when a stream could not be filled.
bool fill_closed_standard_streams();

// Sets the process up for the join:
// - standard output shows each message as it is printed when it is a terminal
//   (to a file or a pipe it stays fully buffered);
// - a write to a closed pipe or past a file-size limit fails, and is reported
//   or ignored by the caller, instead of ending the program;
// - an interrupt (Ctrl-C, SIGTERM, SIGHUP; on Windows the console's Ctrl-C,
//   Ctrl-Break or close) is noted, for the join to stop at a record boundary.
void set_up_process();

// The interrupt noted by the handlers that set_up_process installs: the
// signal's number on POSIX, 1 on Windows; 0 for none. Lock-free, so that a
// signal handler or Windows' handler thread may set it.
extern std::atomic<int> noted_interrupt;

// True once an interrupt has been noted. Inline: the join asks at every read
// block, and every message asks before it is printed.
inline bool interrupt_requested()
{
    return noted_interrupt.load(std::memory_order_relaxed) != 0;
}
// Ends the program as the interrupt would have ended it. Run once the
// destination is closed.
[[noreturn]] void end_as_interrupted();

// Notes the command line as main received it. Windows delivers it in UTF-16
// too: a file named by an argument is then opened by its whole name, never by
// the look-alike that the ANSI code page puts in its place.
void note_command_line(int argc, char* argv[]);

enum class DestOpening {
    OPENED,
    CANNOT_OPEN,
    IN_USE,  // another run, or another program, is writing the file
    DEVICE,  // a character device other than the null device (Windows, DOS)
};

// Opens `path` for binary writing without cutting it, creating it when it is
// missing (`created` is then set). A regular file is kept for this run alone
// until it is closed: a second run is told IN_USE. A pipe or device is not
// locked. On Windows and DOS a character device other than the null device
// (CON, AUX, PRN, COMn, LPTn) is closed again and told DEVICE.
DestOpening open_dest_file(const char* path, std::FILE*& file, bool& created);
// Cuts the destination, once checked, to nothing, if it is a regular file;
// a pipe or a device is left as it is. False when that fails. `file` may be
// opened anew on the same file.
bool empty_dest_file(std::FILE*& file, const char* path);
// Closes a destination that this run created, and removes it.
void remove_dest_file(std::FILE* file, const char* path);

// Opens `path` for binary reading; null when it cannot be opened or is a
// folder. On Windows, others may still rename and delete the file while it is
// read.
std::FILE* open_source_file(const char* path);

// True when `path` names the file open in `stream`. `path` is not opened, so
// that a FIFO or a device named there is left alone.
bool names_open_file(const char* path, std::FILE* stream);

// True when the open stream is the file that standard output writes to,
// unless that is a character device (a terminal, the null device), where
// nothing is kept.
bool is_standard_output(std::FILE* stream);

// True when the two open streams are one file.
bool same_open_file(std::FILE* stream, std::FILE* other);

// The size of the regular file open in `stream`. False when it is no regular
// file (a pipe, a device) or its size cannot be learned.
bool regular_file_size(std::FILE* stream, std::uint64_t& size);
// Cuts the regular file open in `stream`, which holds nothing unwritten, to `size` bytes.
bool truncate_file(std::FILE* stream, std::uint64_t size);

// How many bytes more the disk can take for the regular file open in
// `stream`, where the system tells (DOS); UINT64_MAX elsewhere.
std::uint64_t room_left(std::FILE* stream);

// Writes `size` bytes to the stream, past its buffer (which holds nothing), by the system's own write
// call, as one write where the system takes it so. Returns how many reached
// the file as far as the system says: all of them, or fewer on a failure.
std::size_t write_to_file(std::FILE* stream, const void* bytes, std::size_t size);

#endif
