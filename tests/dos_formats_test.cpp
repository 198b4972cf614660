// DOS's formats (src/platform/dos_formats.h), on this machine: the DOS build
// calls DOS with what they give.
#include <gtest/gtest.h>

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

}  // namespace
