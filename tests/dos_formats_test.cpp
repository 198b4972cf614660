// DOS's formats (src/platform/dos_formats.h), on this machine: the DOS build
// calls DOS with what they give.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "dos_formats.h"

namespace {

// The arguments come back one after another, each ended by a zero byte. The count is what ends the
// loop, since an empty argument is only its zero byte and could not be told from the end of the
// list.
std::vector<std::string> split(const std::string& tail)
{
    // One byte more than the tail leaves room for the zero that ends the last argument.
    std::string out(tail.size() + 1, '\x7F');
    const std::size_t count = dos::split_command_tail(tail.data(), tail.size(), out.data());
    std::vector<std::string> arguments;
    for (std::size_t i = 0, at = 0; i < count; ++i) {
        arguments.push_back(out.c_str() + at);
        at += arguments.back().size() + 1;
    }
    return arguments;
}

using Words = std::vector<std::string>;

TEST(DosCommandTail, SplitsAtBlanksWithDoubleQuotesOnly)
{
    EXPECT_EQ(split(" out.cap joe's.cap b.cap"), (Words{"out.cap", "joe's.cap", "b.cap"}));
    EXPECT_EQ(split("'a b' c"), (Words{"'a", "b'", "c"}));
    EXPECT_EQ(split("\tout.cap\t\ta.cap  "), (Words{"out.cap", "a.cap"}));
    // Quotes group without separating: x"y z"w stays one argument, "" is an empty one, and a quote
    // left open runs to the end of the tail.
    EXPECT_EQ(split("\"my file.cap\" \"\" x\"y z\"w \"open end"), (Words{"my file.cap", "", "xy zw", "open end"}));
    // Wildcards and @list stay as typed, and a backslash does not escape a quote: the backslash is
    // kept, and the quote after it still opens a quoted part.
    EXPECT_EQ(split("a*.cap @list \\\"b"), (Words{"a*.cap", "@list", "\\b"}));
    EXPECT_EQ(split(""), Words{});
    EXPECT_EQ(split("   "), Words{});
}

TEST(DosCommandTail, NeedsNoMoreRoomThanTheTailAndOneByte)
{
    // One argument that fills the tail, and many one-byte ones.
    for (const std::string& tail : {std::string(126, 'x'), std::string("a b c d e f g h"), std::string("\"\"")}) {
        // The last byte lies just past the room promised, so it must keep its filler. The 126 x's
        // take 127 bytes with their zero; the eight letters take 16 for a tail of 15.
        std::string out(tail.size() + 2, '\x7F');
        dos::split_command_tail(tail.data(), tail.size(), out.data());
        EXPECT_EQ(out.back(), '\x7F') << tail;
    }
}

TEST(DosCommandTail, ArgumentsStartAfterTheProgramName)
{
    // The blank inside the quotes does not end the program's name, and the blank after the name is
    // left for the splitter to skip.
    const std::string quoted = "\"C:\\MY DIR\\CAPJOIN.EXE\" out.cap a.cap";
    EXPECT_EQ(quoted.substr(dos::after_program_name(quoted.data(), quoted.size())), " out.cap a.cap");
    const std::string plain = "  capjoin\tout.cap";
    EXPECT_EQ(plain.substr(dos::after_program_name(plain.data(), plain.size())), "\tout.cap");
}

TEST(DosCommandTail, ProxyNumbersAreOneToFourHexDigits)
{
    unsigned value = 0;
    EXPECT_TRUE(dos::parse_hex16("0004", value));
    EXPECT_EQ(value, 4u);
    EXPECT_TRUE(dos::parse_hex16("fFe0", value));
    EXPECT_EQ(value, 0xFFE0u);
    // Five digits are refused, as 10000h no longer fits in 16 bits.
    EXPECT_FALSE(dos::parse_hex16("10000", value));
    EXPECT_FALSE(dos::parse_hex16("", value));
    EXPECT_FALSE(dos::parse_hex16("12g", value));
}

TEST(DosCommandTail, DropsDoubleQuotes)
{
    // An array, not a pointer to a literal, because the quotes are dropped in place.
    char argument[] = "\"a b\"c\"\"";
    dos::drop_quotes(argument);
    EXPECT_STREQ(argument, "a bc");
}

// FAT32 files reach 4 GiB - 1; from 2 GiB on, a signed 32-bit offset is
// negative.
TEST(DosOffsets, ReachFourGibibytesUnsigned)
{
    EXPECT_EQ(dos::offset_from_words(0x7FFF, 0xFFFF), 0x7FFFFFFFu);
    EXPECT_EQ(dos::offset_from_words(0x8000, 0x0000), 0x80000000u);
    EXPECT_EQ(dos::offset_from_words(0xFFFF, 0xFFFF), 0xFFFFFFFFu);
    std::uint16_t high = 0;
    std::uint16_t low = 0;
    ASSERT_TRUE(dos::offset_to_words(0x80000001u, high, low));
    EXPECT_EQ(high, 0x8000);
    EXPECT_EQ(low, 0x0001);
    ASSERT_TRUE(dos::offset_to_words(0xFFFFFFFFu, high, low));
    EXPECT_EQ(high, 0xFFFF);
    EXPECT_EQ(low, 0xFFFF);
    // One past the largest offset needs a 33rd bit, which two words cannot hold.
    EXPECT_FALSE(dos::offset_to_words(0x100000000u, high, low));
}

// Room is the free clusters plus what is left of the file's last one, here 65536 - 5 = 65531
// bytes. The product, 4,587,520,000, overflows 32 bits, hence the ull.
TEST(DosOffsets, RoomCountsFreeSpacePastFourGibibytes)
{
    // 70,000 free clusters of 64 KiB, a file that ends 5 bytes into a cluster.
    EXPECT_EQ(dos::room_for_file(70000, 65536, 0x90000005u), 70000ull * 65536 + 65531);
    // 1024 bytes fill two clusters exactly, so there is no remainder to add: 3 * 512 = 1536.
    EXPECT_EQ(dos::room_for_file(3, 512, 1024), 1536u);
}

// A System File Table entry of DOS 4 and later (0x3B bytes) for a file.
std::vector<unsigned char> sft_entry(unsigned handles, unsigned device_word, std::uint32_t sector, unsigned number,
                                     const char* name = "OUT     CAP")
{
    std::vector<unsigned char> entry(dos::SFT_ENTRY_SIZE, 0);
    entry[0x00] = static_cast<unsigned char>(handles);
    entry[0x02] = 0x21;  // the open mode, which differs between handles of one file
    entry[0x05] = static_cast<unsigned char>(device_word & 0xFF);
    entry[0x06] = static_cast<unsigned char>(device_word >> 8);
    for (int i = 0; i < 4; ++i) {
        entry[0x1B + i] = static_cast<unsigned char>(sector >> (8 * i));
    }
    entry[0x1F] = static_cast<unsigned char>(number);
    // Exactly 11 characters are copied, without a terminator, so a name must be padded with blanks
    // to that length.
    std::copy(name, name + 11, entry.begin() + 0x20);
    return entry;
}

std::string place_of(const std::vector<unsigned char>& entry, unsigned major = 5, unsigned minor = 0)
{
    std::string place;
    return dos::sft_file_place(entry.data(), major, minor, place) ? place : "none";
}

TEST(DosFileTable, EntriesOfOneFileShareAPlace)
{
    const std::string place = place_of(sft_entry(1, 0x0042, 0x00012345, 3));
    // The place is 17 bytes: 2 from the device word 0042h without its 40h bit, the sector low byte
    // first, the number, then the name. The length is given because the zero byte inside would
    // otherwise end the string.
    EXPECT_EQ(place, std::string("\x02\x45\x23\x01\x00\x03OUT     CAP", 17));
    std::vector<unsigned char> other_handle = sft_entry(2, 0x0002, 0x00012345, 3);
    other_handle[0x02] = 0x01;
    other_handle[0x15] = 0x40;  // its own position
    EXPECT_EQ(place_of(other_handle), place);
    EXPECT_NE(place_of(sft_entry(1, 0x0042, 0x00012345, 4)), place);
    // Only the sector's top byte differs, so all 32 bits must count.
    EXPECT_NE(place_of(sft_entry(1, 0x0042, 0x01012345, 3)), place);
    EXPECT_NE(place_of(sft_entry(1, 0x0043, 0x00012345, 3)), place);
}

TEST(DosFileTable, EntriesThatTellNoPlaceAreNotCompared)
{
    // DOSBox: name, drive and size filled in, no directory sector.
    EXPECT_EQ(place_of(sft_entry(1, 0x0042, 0, 0)), "none");
    EXPECT_EQ(place_of(sft_entry(1, 0x0080, 0x100, 1, "CON        ")), "none");  // a device
    EXPECT_EQ(place_of(sft_entry(1, 0x8002, 0x100, 1)), "none");                  // a network file
    EXPECT_EQ(place_of(sft_entry(0, 0x0002, 0x100, 1)), "none");                  // in no use
    EXPECT_EQ(place_of(sft_entry(1, 0x0002, 0x100, 1, "           ")), "none");  // no name
    EXPECT_EQ(place_of(sft_entry(1, 0x0002, 0x100, 1), 3, 0), "none");            // DOS 3.0
}

TEST(DosFileTable, DosThreeKeepsTheSectorInAWordAt1Dh)
{
    std::vector<unsigned char> entry = sft_entry(1, 0x0002, 0, 2);
    entry[0x1B] = 0x77;  // the last cluster read, on DOS 3
    entry[0x1D] = 0x34;
    entry[0x1E] = 0x12;
    // The word 1234h is widened to four bytes, giving the same layout as later versions, and the
    // 77h at 1Bh must not show in it.
    EXPECT_EQ(place_of(entry, 3, 30), std::string("\x02\x34\x12\x00\x00\x02OUT     CAP", 17));
}

// A program's handles as DOS's file table has them: the entry of each handle
// that may be compared; any other is closed, no file, or not the run's own.
using FileTable = std::map<int, std::vector<unsigned char>>;

// The handle that dos.cpp takes for standard output's file (handle 1), by
// entries of DOS `major`.`minor`.
int handle_in_place_of_output(const FileTable& table, unsigned major = 5, unsigned minor = 0)
{
    int last_asked = -1;
    const int found = dos::handle_in_place_of(1, major, minor, [&](int fd, unsigned char* entry) {
        last_asked = fd;
        const auto held = table.find(fd);
        if (held == table.end()) {
            return false;
        }
        std::copy(held->second.begin(), held->second.end(), entry);
        return true;
    });
    // dos.cpp takes the name of the handle found from the last one asked.
    EXPECT_TRUE(found < 0 || found == last_asked) << "found " << found << ", asked last " << last_asked;
    return found;
}

// A run as DOS starts it with `> OUT.CAP`, on drive C: (2): the console at
// handles 0 and 2, AUX and PRN at 3 and 4, OUT.CAP in the root folder's
// sector 0x13 at 1; the run's destination, OUT.CAP there too, at 5, opened
// in another mode, and a source at 6. The two entries of OUT.CAP differ but
// in the place.
FileTable redirected_run()
{
    const std::vector<unsigned char> console = sft_entry(2, 0x80D3, 0, 0, "CON        ");
    std::vector<unsigned char> dest = sft_entry(1, 0x0042, 0x13, 3);
    dest[0x02] = 0x22;
    dest[0x15] = 0x17;  // its own position
    return {{0, console},
            {1, sft_entry(1, 0x0002, 0x13, 3)},
            {2, console},
            {3, sft_entry(1, 0x80C0, 0, 0, "AUX        ")},
            {4, sft_entry(1, 0xA0C0, 0, 0, "PRN        ")},
            {5, dest},
            {6, sft_entry(1, 0x0002, 0x13, 4, "A       CAP")}};
}

TEST(DosStandardOutput, TheRunsFileWhereStandardOutputsLiesIsFound)
{
    EXPECT_EQ(handle_in_place_of_output(redirected_run()), 5);
    // At any handle that a program may have, from the first that is no
    // standard stream (3, where the run was started without AUX and PRN: a
    // closed standard stream is given the null device before any file is
    // opened) to the last.
    for (const int fd : {3, 254}) {
        FileTable table = redirected_run();
        table.erase(3);
        table.erase(4);
        table[fd] = table[5];
        table.erase(5);
        EXPECT_EQ(handle_in_place_of_output(table), fd);
    }
}

TEST(DosStandardOutput, AFileElsewhereIsNotIt)
{
    const auto moved = [](std::vector<unsigned char> entry, std::size_t at, unsigned char value) {
        entry[at] = value;
        return entry;
    };
    const std::vector<unsigned char> dest = redirected_run()[5];
    for (const auto& [where, other] : std::vector<std::pair<std::string, std::vector<unsigned char>>>{
             {"another sector (OUT.CAP in a folder)", moved(dest, 0x1B, 0x14)},
             {"a sector whose high byte differs", moved(dest, 0x1E, 0x01)},
             {"another entry of the sector", moved(dest, 0x1F, 2)},
             {"another drive", moved(dest, 0x05, 0x43)},
             {"another name", moved(dest, 0x20, 'P')},
         }) {
        FileTable table = redirected_run();
        table[5] = other;
        EXPECT_EQ(handle_in_place_of_output(table), -1) << where;
    }
}

// Standard output's own handle is no file of the run, and neither is an
// entry that tells no place: a device, or DOSBox's, whose entries of one
// file all say sector 0.
TEST(DosStandardOutput, NothingIsFoundWhereNoPlaceIsTold)
{
    FileTable alone = redirected_run();
    alone.erase(5);
    EXPECT_EQ(handle_in_place_of_output(alone), -1);
    FileTable to_console = redirected_run();
    to_console[1] = to_console[0];
    to_console[5] = to_console[0];
    EXPECT_EQ(handle_in_place_of_output(to_console), -1);
    FileTable dosbox = redirected_run();
    dosbox[1] = sft_entry(1, 0x0002, 0, 0);
    dosbox[5] = sft_entry(1, 0x0042, 0, 0);
    EXPECT_EQ(handle_in_place_of_output(dosbox), -1);
    FileTable closed = redirected_run();
    closed.erase(1);
    EXPECT_EQ(handle_in_place_of_output(closed), -1);
}

// DOS 3.1 to 3.3: the sector is a word at 1Dh, and the word at 1Bh before it
// is the last cluster that the handle read or wrote, which differs between
// the two handles of one file.
TEST(DosStandardOutput, DosThreesEntriesAreReadAsDosThreeHasThem)
{
    FileTable table = redirected_run();
    for (auto& [fd, entry] : table) {
        entry[0x1D] = entry[0x1B];
        entry[0x1E] = 0;
        entry[0x1B] = static_cast<unsigned char>(0x40 + fd);
        entry[0x1C] = 0;
    }
    EXPECT_EQ(handle_in_place_of_output(table, 3, 30), 5);
    EXPECT_EQ(handle_in_place_of_output(table, 5, 0), -1);
}

}  // namespace
