// DOS, with DJGPP's C library under a DPMI host (CWSDPMI when DOS has none).
// DJGPP emulates much of POSIX; where that emulation would do the wrong thing
// for the tool, the DOS way is taken instead, and said why.
#include <crt0.h>
#include <dos.h>
#include <fcntl.h>
#include <io.h>
#include <libc/fd_props.h>
#include <libc/getdinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform.h"
#include "system.h"

// The start-up code would expand wildcards and @response files in the
// arguments, and lower-case argv[0] with its \ turned into /: the tool takes
// each argument as the file name it is, and prints its own path as DOS gave it.
extern "C" char** __crt0_glob_function(char*)
{
    return nullptr;
}
int _crt0_startup_flags = _CRT0_FLAG_DISALLOW_RESPONSE_FILES | _CRT0_FLAG_PRESERVE_UPPER_CASE |
                          _CRT0_FLAG_USE_DOS_SLASHES;
// Nor does it read DJGPP.ENV, the C library's own settings file: capjoin reads
// no configuration.
extern "C" void __crt0_load_environment_file(char*) {}

bool fill_closed_standard_streams()
{
    // DOS gives the lowest free handle, as POSIX does: the closed stream's own.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        const int null_device = open("NUL", O_RDWR | O_BINARY);
        if (null_device != fd) {
            if (null_device >= 0) {
                close(null_device);
            }
            return false;
        }
    }
    return true;
}

// DOS has no inodes, and DJGPP's st_ino is a number invented per run from the
// path. What tells two names of one file apart is the name that DOS itself
// resolves (INT 21h function 60h): drive, folders and 8.3 name in one
// spelling, through SUBST and JOIN, whatever the case and the slashes.
bool identify(const char* path, FileIdentity& identity)
{
    char true_name[FILENAME_MAX];
    if (_truename(path, true_name) == nullptr) {
        return false;
    }
    identity = true_name;
    return true;
}

static bool identify_descriptor(int fd, FileIdentity& identity)
{
    // DJGPP records the true name of each file that it opens.
    const char* true_name = __get_fd_name(fd);
    if (true_name == nullptr) {
        return false;
    }
    identity = true_name;
    return true;
}

// DJGPP's descriptors are DOS's own file handles.
static int descriptor(DestHandle file)
{
    return static_cast<int>(file.system_handle);
}

bool identify_dest(DestHandle file, FileIdentity& identity)
{
    return identify_descriptor(descriptor(file), identity);
}

bool identify_source(std::FILE* source, FileIdentity& identity)
{
    return identify_descriptor(fileno(source), identity);
}

void note_command_line(int, char*[])
{
    // Nothing to note: arguments are file names as they stand.
}

// DOS's own word on the handle: a character device, or a file.
static bool is_character_device(int fd)
{
    const short info = _get_dev_info(fd);
    return info == -1 || (info & _DEV_CDEV) != 0;
}

static bool is_null_device(int fd)
{
    const short info = _get_dev_info(fd);
    return info != -1 && (info & _DEV_NUL) != 0;
}

DestOpening open_dest_file(const char* path, DestHandle& file, bool& created)
{
    // O_EXCL first, to know whether this run made the file. Not O_TRUNC:
    // nothing is cut before the file is known to be no source. DOS runs one
    // program at a time, so nothing else can be writing the file.
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_BINARY, 0666);
    created = fd >= 0;
    if (fd < 0) {
        // It exists, or is a device, for which DOS refuses to create a new
        // file with an error of its own choosing.
        fd = open(path, O_WRONLY | O_BINARY);
    }
    if (fd < 0) {
        return DestOpening::CANNOT_OPEN;
    }
    // A device name (CON, AUX, PRN, COMn, LPTn, with any extension, in any
    // folder) opens the device itself.
    if (is_character_device(fd) && !is_null_device(fd)) {
        close(fd);
        return DestOpening::DEVICE;
    }
    file.system_handle = fd;
    return DestOpening::OPENED;
}

bool close_dest_file(DestHandle file)
{
    return close(descriptor(file)) == 0;
}

void remove_dest_file(DestHandle file, const char* path)
{
    close_dest_file(file);
    std::remove(path);
}

std::FILE* open_source_file(const char* path)
{
    std::FILE* file = std::fopen(path, "rb");
    // DJGPP lets open() take a folder, which DOS itself cannot open.
    if (file != nullptr && (__get_fd_flags(fileno(file)) & FILE_DESC_DIRECTORY) != 0) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}

bool stdout_is_terminal()
{
    return isatty(1) != 0;
}

bool identify_standard_output(FileIdentity&)
{
    // DOS tells no program the name of the file that its standard output was
    // redirected to.
    return false;
}

bool regular_file_size(DestHandle file, std::uint64_t& size)
{
    const int fd = descriptor(file);
    if (is_character_device(fd)) {
        return false;
    }
    const long long length = lfilelength(fd);
    if (length < 0) {
        return false;
    }
    size = static_cast<std::uint64_t>(length);
    return true;
}

std::uint64_t room_left(DestHandle file)
{
    // The free clusters of the file's drive, and what is left of the last
    // cluster that the file has (DOS gives a file whole clusters).
    const int fd = descriptor(file);
    const char* true_name = __get_fd_name(fd);
    const long long size = lfilelength(fd);
    diskfree_t disk;
    if (true_name == nullptr || true_name[0] == '\0' || true_name[1] != ':' || size < 0 ||
        _dos_getdiskfree(static_cast<unsigned>(std::toupper(static_cast<unsigned char>(true_name[0])) - 'A' + 1),
                         &disk) != 0) {
        return UINT64_MAX;
    }
    const std::uint64_t cluster = std::uint64_t{disk.sectors_per_cluster} * disk.bytes_per_sector;
    if (cluster == 0) {
        return UINT64_MAX;
    }
    const std::uint64_t in_last_cluster = static_cast<std::uint64_t>(size) % cluster;
    return std::uint64_t{disk.avail_clusters} * cluster + (in_last_cluster == 0 ? 0 : cluster - in_last_cluster);
}

bool truncate_file(DestHandle& file, const char* path, std::uint64_t size)
{
    // DOS cuts a file where a write of no bytes is made, at a 64-bit offset
    // (FAT32 files reach 4 GiB; DJGPP's off_t has 32 bits).
    int fd = descriptor(file);
    char none = 0;
    if (llseek(fd, static_cast<offset_t>(size), SEEK_SET) == static_cast<offset_t>(size) && _write(fd, &none, 0) == 0 &&
        lfilelength(fd) == static_cast<long long>(size)) {
        return true;
    }
    // DOSBox's FAT drives ignore that write and keep the length. A file to be
    // emptied is then opened anew with its length cut: the same file, since
    // DOS runs nothing else in between.
    if (size != 0) {
        return false;
    }
    close(fd);
    fd = open(path, O_WRONLY | O_TRUNC | O_BINARY);
    file.system_handle = fd;
    return fd >= 0;
}

std::size_t write_dest_some(DestHandle file, const void* bytes, std::size_t size)
{
    // _write hands the whole run to DOS, through the transfer buffer,
    // untranslated.
    const ssize_t done = _write(descriptor(file), bytes, size);
    return done > 0 ? static_cast<std::size_t>(done) : 0;
}

std::size_t write_console_some(int stream, const char* text, std::size_t size)
{
    // The descriptor is in text mode: write() turns each "\n" into CR LF.
    const ssize_t done = write(stream, text, size);
    return done > 0 ? static_cast<std::size_t>(done) : 0;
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

extern "C" void note_interrupt_signal(int signal_number)
{
    noted_interrupt.store(signal_number);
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
