// DOS, with DJGPP's C library under a DPMI host (CWSDPMI when DOS has none).
// DJGPP emulates much of POSIX; where that emulation would do the wrong thing
// for the tool, the DOS way is taken instead, and said why. DOS's own formats
// are in dos_formats.h, where the tests built for this machine reach them.
// Every call on files and names goes through the table of calls
// (dos_calls.h), but the reading of the command line (the PSP and the
// arguments in conventional memory, the CMDLINE and " !proxy" variables),
// the signal of Ctrl-C, and the report's writes to standard output and error
// (write_console_some), which no file of the join depends on.
#include <crt0.h>
#include <dos.h>
#include <dpmi.h>
#include <fcntl.h>
#include <go32.h>
#include <io.h>
#include <libc/dosio.h>
#include <libc/fd_props.h>
#include <libc/getdinfo.h>
#include <sys/farptr.h>
#include <sys/movedata.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "descriptors.h"
#include "dos_calls.h"
#include "dos_formats.h"
#include "platform.h"
#include "system.h"

// ---- The arguments ----------------------------------------------------------

// DJGPP's start-up code would split the command tail itself, taking ' for a
// quote as well as ", though DOS allows ' in a file name (capjoin out.cap
// joe's.cap b.cap gave the one argument "joes.cap b.cap"); it would also
// expand wildcards and @response files. capjoin puts its own step in place of
// that one (crt0's __crt0_setup_arguments), which splits the tail as DOS
// programs do, and takes each argument as the file name it is. argv[0] is the
// program's path as DOS gives it. This runs before any constructor: plain C.

[[noreturn]] static void no_room_for_arguments()
{
    static const char message[] = "No memory to gather arguments\r\n";
    _write(2, message, sizeof message - 1);
    _exit(1);
}

static void* allocate(std::size_t size)
{
    void* room = std::malloc(size);
    if (room == nullptr) {
        no_room_for_arguments();
    }
    return room;
}

// `count` NUL-ended words, one after another from `words`, as a list.
static char** list_words(char* words, std::size_t count)
{
    char** list = static_cast<char**>(allocate((count + 1) * sizeof(char*)));
    for (std::size_t i = 0; i < count; ++i) {
        list[i] = words;
        words += std::strlen(words) + 1;
    }
    list[count] = nullptr;
    return list;
}

// A DJGPP parent (bash, make, any spawn or system() of DJGPP's library)
// passes its arguments whole, as "!proxy ARGC SEGMENT OFFSET", in the command
// tail or in the " !proxy" variable: ARGC offsets of strings within SEGMENT,
// at OFFSET in conventional memory, argv[0] first. Those given through the
// variable (by system()) keep the double quotes of the command, which are
// dropped. False when `words` are no such reference.
static bool take_proxy_arguments(char** words, std::size_t count, bool quoted)
{
    unsigned argc = 0;
    unsigned segment = 0;
    unsigned offset = 0;
    if (count < 4 || std::strcmp(words[0], "!proxy") != 0 || !dos::parse_hex16(words[1], argc) ||
        !dos::parse_hex16(words[2], segment) || !dos::parse_hex16(words[3], offset) || argc == 0) {
        return false;
    }
    char** argv = static_cast<char**>(allocate((argc + 1) * sizeof(char*)));
    const unsigned long base = static_cast<unsigned long>(segment) * 16;
    for (unsigned i = 0; i < argc; ++i) {
        const unsigned long text = base + _farpeekw(_dos_ds, base + offset + 2 * i);
        std::size_t length = 0;
        while (_farpeekb(_dos_ds, text + length) != 0) {
            ++length;
        }
        argv[i] = static_cast<char*>(allocate(length + 1));
        dosmemget(text, length + 1, argv[i]);
        if (quoted) {
            dos::drop_quotes(argv[i]);
        }
    }
    argv[argc] = nullptr;
    __crt0_argc = static_cast<int>(argc);
    __crt0_argv = argv;
    return true;
}

// Splits `length` bytes of `line` into words.
static char** split_words(const char* line, std::size_t length, std::size_t& count)
{
    char* words = static_cast<char*>(allocate(length + 1));
    count = dos::split_command_tail(line, length, words);
    return list_words(words, count);
}

extern "C" void __crt0_setup_arguments()
{
    if (const char* proxy = std::getenv(" !proxy")) {
        std::size_t count = 0;
        const std::size_t length = std::strlen(proxy);
        char* line = static_cast<char*>(allocate(length + 8));
        std::memcpy(line, "!proxy ", 7);
        std::memcpy(line + 7, proxy, length + 1);
        if (take_proxy_arguments(split_words(line, length + 7, count), count, true)) {
            return;
        }
    }
    // The command tail, at 80h in the program's PSP: its length, then the
    // bytes, ended by a CR. A length of 127 says that a shell put a longer
    // line in CMDLINE, program name first.
    char tail[128];
    dosmemget(_go32_info_block.linear_address_of_original_psp + 0x80, sizeof tail, tail);
    const std::size_t tail_length = static_cast<unsigned char>(tail[0]) & 0x7F;
    const char* line = tail + 1;
    std::size_t length = 0;
    while (length < tail_length && line[length] != '\r') {
        ++length;
    }
    const char* long_line = std::getenv("CMDLINE");
    if (tail_length == 127 && long_line != nullptr) {
        const std::size_t whole = std::strlen(long_line);
        const std::size_t start = dos::after_program_name(long_line, whole);
        line = long_line + start;
        length = whole - start;
    }
    std::size_t count = 0;
    char** words = split_words(line, length, count);
    if (take_proxy_arguments(words, count, false)) {
        return;
    }
    char** argv = static_cast<char**>(allocate((count + 2) * sizeof(char*)));
    argv[0] = __dos_argv0;
    std::memcpy(argv + 1, words, (count + 1) * sizeof(char*));
    __crt0_argc = static_cast<int>(count + 1);
    __crt0_argv = argv;
}

// Nor does it read DJGPP.ENV, the C library's own settings file: capjoin reads
// no configuration.
extern "C" void __crt0_load_environment_file(char*) {}

// ---- Lengths ----------------------------------------------------------------

// The file's length, its position kept.
static bool file_length(int fd, std::uint64_t& length)
{
    std::uint64_t position = 0;
    std::uint64_t back = 0;
    return system_calls.seek(fd, 0, SEEK_CUR, position) && system_calls.seek(fd, 0, SEEK_END, length) &&
           system_calls.seek(fd, position, SEEK_SET, back);
}

// What a handle is open on, by DOS's own word (IOCTL 4400h), or where that
// fails, by the handle's entry in the System File Table, whose device word
// the IOCTL gives: under NTVDM, the C library's handle of a newly created
// long-named file is one on which IOCTL is known to misbehave.
enum class HandleKind { FILE, DEVICE, NULL_DEVICE, UNKNOWN };

static HandleKind handle_kind(int fd)
{
    unsigned info = static_cast<unsigned short>(system_calls.get_dev_info(fd));
    if (info == 0xFFFF) {
        unsigned char entry[dos::SFT_ENTRY_SIZE];
        if (!system_calls.sft_entry(fd, entry)) {
            return HandleKind::UNKNOWN;
        }
        info = dos::sft_device_word(entry);
    }
    if ((info & _DEV_CDEV) == 0) {
        return HandleKind::FILE;
    }
    return (info & _DEV_NUL) != 0 ? HandleKind::NULL_DEVICE : HandleKind::DEVICE;
}

// ---- The standard streams -------------------------------------------------

bool descriptor_is_closed(int fd)
{
    return system_calls.descriptor_flags(fd) == -1 && errno == EBADF;
}

int open_null_device()
{
    return system_calls.open("NUL", O_RDWR | O_BINARY, 0);
}

void close_descriptor(int fd)
{
    system_calls.close(fd);
}

// DOS has no inodes, and DJGPP's st_ino is a number invented per run from the
// path. What tells two names of one file apart is the name that DOS itself
// resolves (INT 21h function 60h): drive, folders and 8.3 name in one
// spelling, through SUBST and JOIN, whatever the case and the slashes.
IdentityLookup identify(const ArgumentPath& path, FileIdentity& identity)
{
    // DOS resolves a name whether or not a file is there; a drive or a
    // folder that is not there leads to no file.
    char true_name[FILENAME_MAX];
    if (system_calls.truename(path.text, true_name) == nullptr) {
        return errno == ENOENT || errno == ENODEV ? IdentityLookup::NO_FILE : IdentityLookup::FAILED;
    }
    identity = true_name;
    return IdentityLookup::KNOWN;
}

static bool identify_descriptor(int fd, FileIdentity& identity)
{
    // DJGPP records the true name of each file that it opens.
    const char* true_name = system_calls.fd_name(fd);
    if (true_name == nullptr) {
        return false;
    }
    identity = true_name;
    return true;
}


void note_command_line(int, char*[])
{
    // Nothing to note: arguments are file names as they stand.
}

// What the open handle `fd` is, as open_dest_file tells it.
static DestOpening judge_dest(int fd, OpenedDest& opened)
{
    // A device name (CON, AUX, PRN, COMn, LPTn, with any extension, in any
    // folder) opens the device itself.
    switch (handle_kind(fd)) {
    case HandleKind::FILE:
        opened.regular = true;
        return identify_descriptor(fd, opened.identity) ? DestOpening::OPENED : DestOpening::CANNOT_OPEN;
    case HandleKind::NULL_DEVICE:
        // Holds nothing: what it is told by does not matter.
        identify_descriptor(fd, opened.identity);
        return DestOpening::OPENED;
    case HandleKind::DEVICE:
        return DestOpening::DEVICE;
    case HandleKind::UNKNOWN:
        break;
    }
    return DestOpening::CANNOT_OPEN;
}

// True when the open that has just failed at DOS (`_doserrno` set) was
// refused for another program's hold on the file: DOS's extended error says
// sharing violation (32) or lock violation (33). The open's own error may not
// say it: a clash with a file held in compatibility mode, as most DOS
// programs hold one, goes through the critical-error handler, which DJGPP's
// answers Fail, and the open then gives 83. An 83 that the extended error
// does not explain so, as for a drive that is not ready or a write-protected
// disk, is a destination that cannot be created.
static bool refused_for_sharing()
{
    if (_doserrno == 0) {
        return false;
    }
    const int error = system_calls.extended_error();
    return error == 32 || error == 33;
}

DestOpening open_dest_file(const ArgumentPath& path, OpenedDest& opened)
{
    // Opened with DOS's sharing mode "write access, deny write", a new file
    // too (DJGPP hands the SH_ bits to DOS, by function 6Ch from DOS 4 on;
    // DOS 3's create call takes no sharing mode): where DOS lets programs
    // share files (SHARE, the DOS boxes of Windows, NTVDM), another run or
    // program that opens it for writing meanwhile is refused with a sharing
    // violation, and so is this run while another holds it.
    // O_EXCL first, to know whether this run made the file. Not O_TRUNC:
    // nothing is cut before the file is known to be no source.
    _doserrno = 0;
    int fd = system_calls.open(path.text, O_WRONLY | O_CREAT | O_EXCL | O_BINARY | SH_DENYWR, 0666);
    opened.created = fd >= 0;
    bool in_use = fd < 0 && refused_for_sharing();
    if (fd < 0 && !in_use) {
        // It exists, or is a device, for which DOS refuses to create a new
        // file with an error of its own choosing.
        _doserrno = 0;
        fd = system_calls.open(path.text, O_WRONLY | O_BINARY | SH_DENYWR, 0);
        in_use = fd < 0 && refused_for_sharing();
    }
    if (fd < 0) {
        return in_use ? DestOpening::IN_USE : DestOpening::CANNOT_OPEN;
    }
    opened.file.system_handle = fd;
    const DestOpening opening = judge_dest(fd, opened);
    if (opening != DestOpening::OPENED) {
        if (opened.created) {
            remove_dest_file(opened.file, path);
        } else {
            system_calls.close(fd);
        }
    }
    return opening;
}

bool close_dest_file(DestHandle file)
{
    return system_calls.close(descriptor(file)) == 0;
}

void remove_dest_file(DestHandle file, const ArgumentPath& path)
{
    // By the true name that DOS gave the file when it was opened, and only
    // while the name still resolves to it.
    FileIdentity created;
    FileIdentity named;
    const bool same = identify_descriptor(descriptor(file), created) &&
                      identify(path, named) == IdentityLookup::KNOWN && named == created;
    close_dest_file(file);
    if (same) {
        system_calls.remove(created.c_str());
    }
}

std::optional<OpenedSource> open_source_file(const ArgumentPath& path)
{
    const int fd = system_calls.open(path.text, O_RDONLY | O_BINARY, 0);
    if (fd < 0) {
        return std::nullopt;
    }
    // DOS tells a file's size only by seeking to its end: reading to the end
    // costs no more.
    OpenedSource opened{.file = {fd}, .identity = {}, .size = UNKNOWN_SIZE};
    // DJGPP lets open() take a folder, which DOS itself cannot open.
    if ((system_calls.fd_flags(fd) & FILE_DESC_DIRECTORY) != 0 || !identify_descriptor(fd, opened.identity)) {
        system_calls.close(fd);
        return std::nullopt;
    }
    return opened;
}

std::size_t read_source_some(SourceHandle file, void* bytes, std::size_t size, bool& failed)
{
    // _read hands the read to DOS, through the transfer buffer, untranslated.
    const ssize_t got = system_calls.read(static_cast<int>(file.system_handle), bytes, size);
    if (got < 0) {
        failed = true;
        return 0;
    }
    return static_cast<std::size_t>(got);
}

void close_source_file(SourceHandle file)
{
    system_calls.close(static_cast<int>(file.system_handle));
}

bool stdout_is_terminal()
{
    return system_calls.isatty(1) != 0;
}

bool identify_standard_stream(int stream, FileIdentity& identity)
{
    // DOS tells no program the name of the file that a standard stream was
    // redirected to, but its System File Table tells where the directory
    // entry of each open file lies: a file that this run opened (the
    // destination), found in the same place, is that file. DOSBox's table
    // gives no place, so there the stream's file is never told. Of the other
    // handles, only files that the run opened (DJGPP recorded their names):
    // the last one asked is the one found.
    const char* true_name = nullptr;
    const auto entry_of = [stream, &true_name](int fd, unsigned char* entry) {
        true_name = fd == stream ? nullptr : system_calls.fd_name(fd);
        return (fd == stream || true_name != nullptr) && handle_kind(fd) == HandleKind::FILE &&
               system_calls.sft_entry(fd, entry);
    };
    if (dos::handle_in_place_of(stream, _os_trueversion >> 8, _os_trueversion & 0xFF, entry_of) < 0) {
        return false;
    }
    identity = true_name;
    return true;
}

bool dest_file_size(DestHandle file, std::uint64_t& size)
{
    return file_length(descriptor(file), size);
}

std::uint64_t room_left(DestHandle file)
{
    // The free clusters of the file's drive, and what is left of the last
    // cluster that the file has. statfs asks DOS 7 for the FAT32 count
    // (INT 21h AX=7303h), which the older call (36h) stops at 2 GiB.
    const int fd = descriptor(file);
    const char* true_name = system_calls.fd_name(fd);
    std::uint64_t size = 0;
    if (true_name == nullptr || true_name[0] == '\0' || true_name[1] != ':' || !file_length(fd, size)) {
        return UINT64_MAX;
    }
    const char root[] = {true_name[0], ':', '\\', '\0'};
    struct statfs disk;
    if (system_calls.statfs(root, &disk) != 0 || disk.f_bsize <= 0 || disk.f_bavail < 0) {
        return UINT64_MAX;
    }
    return dos::room_for_file(static_cast<std::uint64_t>(disk.f_bavail), static_cast<std::uint64_t>(disk.f_bsize),
                              size);
}

// After a close, the file is deleted, which frees its clusters, and made
// anew, empty, by the true name that DOS gave it when it was opened, in the
// same sharing mode: only while `path` still names it. The name is free for
// the one call between the two; this runs only where DOS itself runs one
// program at a time (DOSBox's image drives, see truncate_file).
static bool remake_emptied(DestHandle& file, const ArgumentPath& path)
{
    const int fd = descriptor(file);
    const char* recorded = system_calls.fd_name(fd);
    FileIdentity named;
    if (recorded == nullptr || identify(path, named) != IdentityLookup::KNOWN || named != recorded) {
        return false;
    }
    system_calls.close(fd);
    file.system_handle = -1;
    if (system_calls.remove(named.c_str()) != 0) {
        return false;
    }
    const int made = system_calls.open(named.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_BINARY | SH_DENYWR, 0666);
    file.system_handle = made;
    return made >= 0;
}

bool truncate_file(DestHandle& file, const ArgumentPath& path, std::uint64_t size)
{
    // DOS cuts a file where a write of no bytes is made: on the handle, which
    // keeps the file and its sharing mode. So it is on DOSBox's drives that
    // are folders of the host (mount).
    const int fd = descriptor(file);
    std::uint64_t position = 0;
    std::uint64_t length = 0;
    if (system_calls.seek(fd, size, SEEK_SET, position) && position == size && system_calls.cut(fd) &&
        file_length(fd, length) && length == size) {
        return true;
    }
    // DOSBox's FAT image drives (imgmount) ignore that write and keep the
    // length. A create over the file there would empty it but keep its
    // clusters from the disk for good (fsck finds them lost); its delete
    // frees them. A file to be emptied is so deleted and made anew.
    return size == 0 && remake_emptied(file, path);
}

std::size_t write_dest_some(DestHandle file, const void* bytes, std::size_t size)
{
    // _write hands the whole run to DOS, through the transfer buffer,
    // untranslated.
    const ssize_t done = system_calls.write(descriptor(file), bytes, size);
    return done > 0 ? static_cast<std::size_t>(done) : 0;
}

std::size_t write_console_some(int stream, const char* text, std::size_t size)
{
    // The descriptor is in text mode: write() turns each "\n" into CR LF.
    const ssize_t done = write(stream, text, size);
    return done > 0 ? static_cast<std::size_t>(done) : 0;
}

bool write_console_name(int, const ArgumentPath&)
{
    // The console shows the report's bytes, names as they are shown there.
    return false;
}

bool report_would_wait()
{
    // DOS writes a file or a device at once.
    return false;
}

void keep_writes_from_ending_the_run()
{
    // Nothing to do: DOS has no pipes that close and no file-size limits; a
    // full disk makes a write fall short.
}

void watch_for_interrupts()
{
    // DJGPP turns both Ctrl-C and Ctrl-Break into SIGINT. DOS has no SIGTERM
    // or SIGHUP to send.
    std::signal(SIGINT, note_interrupt_signal);
}

void end_as_interrupted()
{
    // DOS has no status for a program ended by a signal; this is the one that
    // a POSIX shell shows for Ctrl-C. DJGPP's own ending would print a
    // register dump.
    std::_Exit(130);
}
