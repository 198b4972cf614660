// DOS's own formats, apart from the calls that meet them (dos.cpp), so that
// the tests built for this machine check them too: how DOS programs split a
// command tail, a file offset in 16-bit registers, the room left for a file
// on a disk of whole clusters, where an entry of DOS's System File Table
// says that its file lies, and which handle's file lies where another's does.
// Nothing here calls DOS.
#ifndef CAPJOIN_PLATFORM_DOS_FORMATS_H
#define CAPJOIN_PLATFORM_DOS_FORMATS_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace dos {

// ---- The command line -----------------------------------------------------

inline bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// Splits `length` bytes of a command tail into arguments as DOS programs
// split it: at spaces and tabs, where a blank between double quotes is part of
// the argument; the quotes are dropped, and "" alone is an empty argument. A
// single quote is a character like any other, as it is in a DOS file name.
// The arguments go one after another into `out`, each followed by a NUL:
// `out` needs room for `length` + 1 bytes. Returns how many there are.
inline std::size_t split_command_tail(const char* tail, std::size_t length, char* out)
{
    std::size_t count = 0;
    std::size_t at = 0;
    while (at < length) {
        if (is_blank(tail[at])) {
            ++at;
            continue;
        }
        bool quoted = false;
        for (; at < length && (quoted || !is_blank(tail[at])); ++at) {
            if (tail[at] == '"') {
                quoted = !quoted;
            } else {
                *out++ = tail[at];
            }
        }
        *out++ = '\0';
        ++count;
    }
    return count;
}

// Where the arguments start in a whole command line that begins with the
// program's name (the CMDLINE variable that a shell sets when the line is
// longer than a command tail holds): after the name, which may be quoted.
inline std::size_t after_program_name(const char* line, std::size_t length)
{
    std::size_t at = 0;
    while (at < length && is_blank(line[at])) {
        ++at;
    }
    for (bool quoted = false; at < length && (quoted || !is_blank(line[at])); ++at) {
        if (line[at] == '"') {
            quoted = !quoted;
        }
    }
    return at;
}

// Drops the double quotes from an argument, in place.
inline void drop_quotes(char* argument)
{
    char* to = argument;
    for (const char* from = argument; *from != '\0'; ++from) {
        if (*from != '"') {
            *to++ = *from;
        }
    }
    *to = '\0';
}

// A number of 1 to 4 hexadecimal digits, as DJGPP's "!proxy" writes them.
inline bool parse_hex16(const char* text, unsigned& value)
{
    value = 0;
    std::size_t digits = 0;
    for (; text[digits] != '\0'; ++digits) {
        const char c = text[digits];
        unsigned digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return false;
        }
        if (digits == 4) {
            return false;
        }
        value = value * 16 + digit;
    }
    return digits > 0;
}

// ---- Offsets --------------------------------------------------------------

// DOS gives a file's size or offset in two 16-bit registers (DX:AX): up to
// 4 GiB - 1, FAT32's largest file. Never read as DJGPP's off_t, which is a
// signed 32-bit number.
inline std::uint64_t offset_from_words(std::uint16_t high, std::uint16_t low)
{
    return (std::uint64_t{high} << 16) | low;
}

// An offset for DOS's seek (CX:DX); false past what 32 bits hold.
inline bool offset_to_words(std::uint64_t offset, std::uint16_t& high, std::uint16_t& low)
{
    if (offset > UINT32_MAX) {
        return false;
    }
    high = static_cast<std::uint16_t>(offset >> 16);
    low = static_cast<std::uint16_t>(offset & 0xFFFF);
    return true;
}

// How many bytes more a file of `file_size` bytes can take on a disk with
// `free_clusters` free clusters of `cluster_size` bytes: those, and what is
// left of the file's last cluster (DOS gives a file whole clusters). Free
// space past 4 GiB (FAT32, which DOS 7.1 tells by INT 21h AX=7303h) counts in
// full.
inline std::uint64_t room_for_file(std::uint64_t free_clusters, std::uint64_t cluster_size, std::uint64_t file_size)
{
    const std::uint64_t in_last_cluster = file_size % cluster_size;
    return free_clusters * cluster_size + (in_last_cluster == 0 ? 0 : cluster_size - in_last_cluster);
}

// ---- The System File Table ------------------------------------------------

// The bytes of a System File Table entry that are read: DOS 4 and later
// have 0x3B, DOS 3.1 to 3.3 have 0x35.
inline constexpr std::size_t SFT_ENTRY_SIZE = 0x3B;

// The device word of a System File Table entry, as IOCTL 4400h gives it: bit
// 7 set for a character device (bit 2 then for the null device), else the
// file's drive in bits 0 to 5.
inline unsigned sft_device_word(const unsigned char* entry)
{
    return entry[0x05] | (entry[0x06] << 8);
}

// Where a System File Table entry of DOS `major`.`minor` says its file's
// directory entry lies: the drive, the number of the sector that holds it
// and its number within that sector, with the file's name, as bytes that are
// equal for every entry open on one file. False where the entry tells no
// such place: a device, a file of a network redirector (bit 15 of its device
// word: the redirector keeps these bytes for itself), an entry in no use or
// with a blank name, DOS before 3.1, and a directory sector of 0, which holds
// the boot record on any FAT disk, never a directory (DOSBox fills in the
// name, drive and size of its entries, and leaves the sector 0).
inline bool sft_file_place(const unsigned char* entry, unsigned major, unsigned minor, std::string& place)
{
    if (major < 3 || (major == 3 && minor == 0)) {
        return false;
    }
    const unsigned handles = entry[0x00] | (entry[0x01] << 8);
    const unsigned device_word = sft_device_word(entry);
    if (handles == 0 || (device_word & 0x8080) != 0) {
        return false;
    }
    const unsigned char* name = entry + 0x20;
    bool blank = true;
    for (std::size_t i = 0; i < 11; ++i) {
        blank = blank && name[i] == ' ';
    }
    // DOS 3.x: the directory sector is a word at 1Dh; DOS 4 and later: a
    // double word at 1Bh. The entry's number in the sector is at 1Fh.
    const std::uint32_t sector =
        major == 3 ? std::uint32_t{entry[0x1D]} | (std::uint32_t{entry[0x1E]} << 8)
                   : std::uint32_t{entry[0x1B]} | (std::uint32_t{entry[0x1C]} << 8) |
                         (std::uint32_t{entry[0x1D]} << 16) | (std::uint32_t{entry[0x1E]} << 24);
    if (blank || sector == 0) {
        return false;
    }
    place.assign(1, static_cast<char>(device_word & 0x3F));
    for (int shift = 0; shift < 32; shift += 8) {
        place += static_cast<char>((sector >> shift) & 0xFF);
    }
    place += static_cast<char>(entry[0x1F]);
    place.append(reinterpret_cast<const char*>(name), 11);
    return true;
}

// The most handles that a DOS program may have: 0 to 254 (INT 21h 67h).
inline constexpr int MOST_HANDLES = 255;

// The handle, other than `stream`, whose file lies where the file of handle
// `stream` lies, as their System File Table entries of DOS `major`.`minor`
// say (sft_file_place); -1 when none does, or when the entry of `stream`
// tells no place. `entry_of(fd, entry)` fills in the entry of a handle that
// may be compared, and is false for any other: one that is closed, that is
// no file, or that the run did not open. The handle found is the last one
// that `entry_of` was asked of.
template <typename EntryOf>
int handle_in_place_of(int stream, unsigned major, unsigned minor, EntryOf entry_of)
{
    unsigned char entry[SFT_ENTRY_SIZE];
    std::string wanted;
    if (!entry_of(stream, entry) || !sft_file_place(entry, major, minor, wanted)) {
        return -1;
    }
    for (int fd = 0; fd < MOST_HANDLES; ++fd) {
        std::string place;
        if (fd != stream && entry_of(fd, entry) && sft_file_place(entry, major, minor, place) && place == wanted) {
            return fd;
        }
    }
    return -1;
}

}  // namespace dos

#endif
