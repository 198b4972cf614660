// What the tool needs of the operating system beyond standard C++. Each
// system has its own file in platform/ (posix.cpp, windows.cpp, dos.cpp), and
// what they share is in platform/shared.cpp: no other file knows which system
// it runs on.
#ifndef CAPJOIN_PLATFORM_H
#define CAPJOIN_PLATFORM_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// A file's identity as bytes that are equal for one file and differ between
// two: device and inode, volume and file index, or DOS's true name. Empty
// when the system tells none (a pipe, the null device, a Windows file index
// of 0): such a file is never taken for another.
using FileIdentity = std::string;

// What a look-up of a file's identity by its name found. FAILED: the call that
// would tell it failed, so the file cannot be told from any other, and a
// check that needs it refuses the run.
enum class IdentityLookup {
    KNOWN,    // the identity is the file's (empty when the system tells none)
    NO_FILE,  // the name leads to no file: nothing to be told from
    FAILED,
};

// Points every standard stream that is closed at the null device, so that no
// file opened later can take its place and receive the messages. Run before
// any file is opened; false when a stream could not be filled.
bool fill_closed_standard_streams();

// Sets the process up for the join:
// - a write to a closed pipe or past a file-size limit fails, and is reported
//   or ignored by the caller, instead of ending the program;
// - an interrupt (on POSIX each signal that would end the process without a
//   core dump: Ctrl-C, SIGTERM, SIGHUP, SIGUSR1, SIGALRM, the real-time
//   signals and the like, unless it is ignored at the start; on Windows the
//   console's Ctrl-C, Ctrl-Break or close) is noted, for the join to stop at a
//   record boundary.
void set_up_process();

// The interrupt noted by the handlers that set_up_process installs: the
// signal's number on POSIX, 1 on Windows and DOS; 0 for none. Lock-free, so
// that a signal handler or Windows' handler thread may set it.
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

// A path that the command line gave: its text as main received it, and its
// place among the arguments, by which Windows finds the argument's whole
// UTF-16 name. `argument` is -1 for a path that the program made.
struct ArgumentPath {
    const char* text;
    int argument;
};

// ---- The report -----------------------------------------------------------

// True when standard output is a terminal (a console), where each message
// should show as soon as it is printed.
bool stdout_is_terminal();
// Writes `size` bytes of report text to standard output, each "\n" as the
// system ends a line (CR LF on Windows and DOS). Returns how many of the
// bytes given were taken: all of them, or fewer when the write failed or an
// interrupt came while it waited; never retried once an interrupt is noted.
std::size_t write_report(const char* text, std::size_t size);
// Writes to standard error the same way; for the one message that cannot go
// to standard output because standard output is the destination.
std::size_t write_error_report(const char* text, std::size_t size);
// Writes a name that the command line gave to standard output (`stream` 1)
// or standard error (2), as write_report writes text: `shown` is how the
// report's bytes show it. A Windows console, written in UTF-16, shows the
// argument's own name instead, which the ANSI code page may not hold. A name
// that cannot be delivered is dropped, as a message is.
void write_report_name(int stream, const ArgumentPath& path, const std::string& shown);
// True when a write of a few KiB to standard output would wait now (a pipe
// that its reader has stopped reading): what is left of the report after an
// interrupt is then dropped, not waited for.
bool report_would_wait();

// ---- The destination ------------------------------------------------------

// The destination's open file by the system's own handle: a descriptor on
// POSIX, a HANDLE on Windows, a DOS file handle. No stdio stream is kept on
// it, so no write can go through a stream's buffer.
struct DestHandle {
    std::intptr_t system_handle;
};

enum class DestOpening {
    OPENED,
    CANNOT_OPEN,
    IN_USE,  // another run, or another program, is writing the file
    DEVICE,  // a device other than the null device: a terminal, a disk
};

// What open_dest_file found of the destination.
struct OpenedDest {
    DestHandle file;
    FileIdentity identity;  // the open file's; empty for a pipe or a device
    bool created;           // this run made the file
    bool regular;           // a file on a disk, whose length is its own to cut
};

// Opens `path` for binary writing without cutting it, creating it when it is
// missing; a symbolic link that leads nowhere creates the file that it names,
// where the system itself would follow the link (Linux: not another user's
// link in a folder that is sticky and that all may write, as
// fs.protected_symlinks rules). A name of one of the run's descriptors
// (/dev/fd/N) is the pipe, socket or file, removed or not, that the descriptor
// holds. A regular file is kept for this run alone until it is closed: a
// second run is told IN_USE, and so is a run whose name, once it holds the
// file, no longer leads to it. A pipe or the null device is not locked. A
// device other than the null device (a terminal, a serial port, a disk, a
// volume; CON, AUX, PRN, COMn, LPTn, \\.\PhysicalDriveN) is not written and
// told DEVICE. A file whose identity or kind cannot be had is told
// CANNOT_OPEN. A refusal after the file was created takes it back as
// remove_dest_file does, unless another run holds it.
DestOpening open_dest_file(const ArgumentPath& path, OpenedDest& opened);
// Closes the destination; false when the system reports that something
// written did not reach the file.
bool close_dest_file(DestHandle file);
// Closes a destination that this run created, and removes what it created:
// the file that `path` names, or that its dangling link named, only where the
// open file's identity and that of the file at the name are both had and
// agree. Otherwise the file, empty, is left: never removed unchecked.
void remove_dest_file(DestHandle file, const ArgumentPath& path);

// The size of the destination, a regular file; false when it cannot be learned.
bool dest_file_size(DestHandle file, std::uint64_t& size);
// Cuts the destination, a regular file, to `size` bytes. On DOS `file` may be
// opened anew on the same file. False when that fails.
bool truncate_file(DestHandle& file, const ArgumentPath& path, std::uint64_t size);
// How many bytes more the disk can take for the destination, where the
// system tells (DOS); UINT64_MAX elsewhere.
std::uint64_t room_left(DestHandle file);
// Writes `size` bytes to the destination by the system's own write call, as
// one write where the system takes it so. Returns how many reached the file
// as far as the system says: all of them, or fewer on a failure or once an
// interrupt is noted.
std::size_t write_to_file(DestHandle file, const void* bytes, std::size_t size);

// ---- Sources --------------------------------------------------------------

// A source's open file by the system's own handle, read by the system's own
// read call into the join's block: a stream would copy the bytes once more.
struct SourceHandle {
    std::intptr_t system_handle;
};

// The size of a source that is no regular file, or whose size is not told.
inline constexpr std::uint64_t UNKNOWN_SIZE = UINT64_MAX;

// What open_source_file found of a source, by one look-up of the open file.
struct OpenedSource {
    SourceHandle file;
    FileIdentity identity;  // empty when the system tells none
    std::uint64_t size;     // a regular file's size at the open; else UNKNOWN_SIZE
};

// Opens `path` for binary reading; nothing when it cannot be opened, is a
// folder, or is a file whose identity cannot be had. On Windows, others may
// still rename and delete the file while it is read.
std::optional<OpenedSource> open_source_file(const ArgumentPath& path);
// One read call of up to `size` bytes. Returns how many were read: 0 at the
// end of the file, on a failure (`failed` is then set), or once an interrupt
// is noted.
std::size_t read_source_some(SourceHandle file, void* bytes, std::size_t size, bool& failed);
// Nothing was written to a source, so nothing can be lost in closing it.
void close_source_file(SourceHandle file);

// ---- Which file is which --------------------------------------------------

// The identity of the existing file or folder that `path` names. `path` is
// not opened, so that a FIFO or a device named there is left alone.
IdentityLookup identify(const ArgumentPath& path, FileIdentity& identity);
// True when `path` names the file whose identity is `identity` (not empty).
bool names_file(const ArgumentPath& path, const FileIdentity& identity);
// True when `path` names the file that standard output writes to, which is
// not a character device (a terminal, the null device).
bool names_standard_output(const ArgumentPath& path);
// True when standard output writes to the file whose identity is `identity`,
// unless that is a character device.
bool is_standard_output(const FileIdentity& identity);
// True when standard error writes to the file that standard output writes
// to, which is not a character device.
bool standard_error_is_standard_output();

#endif
