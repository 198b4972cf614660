// The guides cannot drift from the program: every line of every message that
// it can print stands whole, as a line of its own, in the message table of
// README.md, of README.ja.md and of both manual pages. The messages are the program's own table (src/messages.h),
// here in UTF-8 like the guides.
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../src/messages.h"

#ifndef CAPJOIN_SOURCE_DIR
#error "CAPJOIN_SOURCE_DIR names the project's folder"
#endif
#ifndef CAPJOIN_GUIDE_TEXT
#error "CAPJOIN_GUIDE_TEXT names the guide's plain text that the build makes"
#endif
#ifndef CAPJOIN_README_TEXT
#error "CAPJOIN_README_TEXT names README.md's plain text that the build makes"
#endif

namespace {

std::string read_text(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string trimmed(const std::string& line)
{
    const std::size_t first = line.find_first_not_of(' ');
    return first == std::string::npos ? "" : line.substr(first, line.find_last_not_of(' ') + 1 - first);
}

bool holds_japanese(const std::string& line)
{
    for (const char c : line) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return true;
        }
    }
    return false;
}

// Each line of each message in the program's table that holds Japanese, and
// the usage line.
std::set<std::string> program_messages()
{
    std::set<std::string> messages;
    for (const char* message : EVERY_MESSAGE) {
        std::istringstream lines(message);
        for (std::string line; std::getline(lines, line);) {
            if (holds_japanese(line) || line.rfind("Usage:", 0) == 0) {
                messages.insert(trimmed(line));
            }
        }
    }
    return messages;
}

// The text from `heading` to the next heading that begins with `next`.
std::string section(const std::string& text, const std::string& heading, const std::string& next)
{
    const std::size_t begin = text.find(heading);
    if (begin == std::string::npos) {
        return "";
    }
    return text.substr(begin, text.find(next, begin + heading.size()) - begin);
}

// A manual page's source with the escapes that a message may need undone.
std::string unescaped(std::string text)
{
    for (const auto& [escape, plain] : {std::pair<std::string, std::string>{"\\&", ""}, {"\\-", "-"}, {"\\e", "\\"}}) {
        for (std::size_t at; (at = text.find(escape)) != std::string::npos;) {
            text.replace(at, escape.size(), plain);
        }
    }
    return text;
}

// The lines that a message table shows as messages, trimmed: each code span
// of a Markdown table's rows, and each argument of a manual page's bold line
// (.B) or message (.Mg).
std::set<std::string> listed_lines(const std::string& table)
{
    std::set<std::string> listed;
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("|", 0) == 0) {
            for (std::size_t open = 0; (open = line.find('`', open)) != std::string::npos;) {
                const std::size_t close = line.find('`', open + 1);
                listed.insert(trimmed(line.substr(open + 1, close - open - 1)));
                open = close == std::string::npos ? close : close + 1;
            }
        } else if (line.rfind(".B ", 0) == 0 || line.rfind(".Mg ", 0) == 0) {
            const std::string arguments = line.substr(line.find(' ') + 1);
            if (arguments[0] != '"') {
                listed.insert(trimmed(arguments));
                continue;
            }
            // Split at the quotes: every other piece is a quoted argument.
            std::istringstream pieces(arguments);
            std::size_t number = 0;
            for (std::string piece; std::getline(pieces, piece, '"'); ++number) {
                if (number % 2 == 1) {
                    listed.insert(trimmed(piece));
                }
            }
        }
    }
    return listed;
}

TEST(Guides, ListEveryMessageThatTheProgramPrints)
{
    const std::set<std::string> messages = program_messages();
    const std::string root = CAPJOIN_SOURCE_DIR;
    const std::pair<std::string, std::string> tables[] = {
        {"README.md", section(read_text(root + "/README.md"), "\n## Messages", "\n## ")},
        {"README.ja.md", section(read_text(root + "/README.ja.md"), "\n## 表示されるメッセージ", "\n## ")},
        {"doc/capjoin.1", unescaped(section(read_text(root + "/doc/capjoin.1"), "\n.SH MESSAGES", "\n.SH "))},
        {"doc/capjoin.ja.1", unescaped(section(read_text(root + "/doc/capjoin.ja.1"), "\n.SH メッセージ", "\n.SH "))},
    };
    for (const auto& [guide, table] : tables) {
        EXPECT_FALSE(table.empty()) << guide << " has no message table";
        const std::set<std::string> listed = listed_lines(table);
        for (const std::string& message : messages) {
            if (listed.count(message) == 0) {
                ADD_FAILURE() << guide << " does not list: " << message;
            }
        }
    }
}

// `text` from the encoding `from` into `to`, and false if it cannot be.
bool converted(std::string text, const char* from, const char* to, std::string& result)
{
    const iconv_t converter = iconv_open(to, from);
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    char* next = text.data();
    std::size_t left = text.size();
    result.assign(text.size() * 2, '\0');
    char* out = result.data();
    std::size_t room = result.size();
    const bool done = iconv(converter, &next, &left, &out, &room) != static_cast<std::size_t>(-1);
    iconv_close(converter);
    result.resize(result.size() - room);
    return done;
}

// `text` from Shift-JIS into UTF-8, and false if it is not Shift-JIS.
bool from_shift_jis(const std::string& text, std::string& utf8)
{
    return converted(text, "CP932", "UTF-8", utf8);
}

bool to_shift_jis(const std::string& utf8, std::string& shift_jis)
{
    return converted(utf8, "UTF-8", "CP932", shift_jis);
}

// A text for an 80-column console, DOS's TYPE included: no line wider than 79
// columns (TYPE follows a line of 80 with an empty one). In Shift-JIS a
// character takes as many columns on a Japanese console as it has bytes.
void expect_lines_within_79_columns(const std::string& shift_jis)
{
    std::size_t number = 0;
    for (std::size_t at = 0; at < shift_jis.size(); ++number) {
        const std::size_t end = shift_jis.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "the last line has no line end";
        const std::size_t columns = end - at - (end > at && shift_jis[end - 1] == '\r' ? 1 : 0);
        EXPECT_LE(columns, 79u) << "line " << number + 1 << " is " << columns << " columns wide";
        at = end + 1;
    }
}

// The plain texts of the guide and of README.md for Notepad, cmd's type and
// DOS: Shift-JIS, CR LF, and lines within 79 columns.
void expect_eighty_column_text(const char* path)
{
    SCOPED_TRACE(path);
    const std::string text = read_text(path);
    ASSERT_GT(text.size(), 10000u) << path;
    std::string utf8;
    EXPECT_TRUE(from_shift_jis(text, utf8)) << "not Shift-JIS";
    std::size_t number = 0;
    for (std::size_t at = 0; at < text.size(); ++number) {
        const std::size_t end = text.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "the last line has no line end";
        EXPECT_TRUE(end > at && text[end - 1] == '\r') << "line " << number + 1 << " does not end in CR LF";
        at = end + 1;
    }
    expect_lines_within_79_columns(text);
}

TEST(Guides, PlainTextReadsOnAnEightyColumnConsole)
{
    expect_eighty_column_text(CAPJOIN_GUIDE_TEXT);
}

TEST(Guides, ReadmePlainTextReadsOnAnEightyColumnConsole)
{
    expect_eighty_column_text(CAPJOIN_README_TEXT);
}

// The DOS ZIP's NOTICES.TXT is doc/dos-notices.txt in Shift-JIS with CR LF.
TEST(Guides, DosNoticesReadOnAnEightyColumnConsole)
{
    std::string shift_jis;
    ASSERT_TRUE(to_shift_jis(read_text(CAPJOIN_SOURCE_DIR "/doc/dos-notices.txt"), shift_jis));
    ASSERT_GT(shift_jis.size(), 1000u);
    expect_lines_within_79_columns(shift_jis);
}

// Each command and message of the guide, every line of its code and every
// inline code span, stands whole in the plain text, in one line or in one and
// those that carry it on after the mark "->": as often as the guide's code
// holds it, so that one broken is not hidden by another that is whole.
TEST(Guides, PlainTextKeepsEachCommandAndMessageWhole)
{
    std::string text;
    ASSERT_TRUE(from_shift_jis(read_text(CAPJOIN_GUIDE_TEXT), text));
    std::vector<std::string> lines;
    std::istringstream plain(text);
    for (std::string line; std::getline(plain, line);) {
        line.erase(line.find_last_not_of('\r') + 1);
        const std::size_t mark = line.find_first_not_of(' ');
        if (mark != std::string::npos && line.compare(mark, 2, "->") == 0 && !lines.empty()) {
            lines.back() += line.substr(mark + 2);
        } else {
            lines.push_back(line);
        }
    }
    std::vector<std::string> code;
    std::istringstream guide(read_text(CAPJOIN_SOURCE_DIR "/README.ja.md"));
    bool in_code = false;
    for (std::string line; std::getline(guide, line);) {
        if (line.rfind("```", 0) == 0) {
            in_code = !in_code;
        } else if (in_code) {
            if (!line.empty()) {
                code.push_back(line);
            }
        } else {
            for (std::size_t open = 0; (open = line.find('`', open)) != std::string::npos;) {
                const std::size_t close = line.find('`', open + 1);
                ASSERT_NE(close, std::string::npos) << line;
                code.push_back(line.substr(open + 1, close - open - 1));
                open = close + 1;
            }
        }
    }
    EXPECT_GT(code.size(), 200u);
    const auto occurrences = [](const std::vector<std::string>& texts, const std::string& sought) {
        std::size_t count = 0;
        for (const std::string& text : texts) {
            for (std::size_t at = 0; (at = text.find(sought, at)) != std::string::npos; ++at) {
                ++count;
            }
        }
        return count;
    };
    for (const std::string& piece : code) {
        EXPECT_GE(occurrences(lines, piece), occurrences(code, piece)) << "broken: " << piece;
    }
}

// A manual page as man shows it, in UTF-8, without overstriking.
std::string rendered_manual_page(const std::string& page_path)
{
    const std::string command = "groff -k -man -Tutf8 -P-cbou " + page_path + " 2>&1";
    std::FILE* groff = popen(command.c_str(), "r");
    EXPECT_NE(groff, nullptr);
    std::string page;
    if (groff == nullptr) {
        return page;
    }
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, groff)) > 0;) {
        page.append(chunk, got);
    }
    EXPECT_EQ(pclose(groff), 0) << page;
    EXPECT_GT(page.size(), 5000u) << page;
    return page;
}

std::u32string code_points(const std::string& line)
{
    std::u32string decoded;
    for (std::size_t at = 0; at < line.size();) {
        const auto lead = static_cast<unsigned char>(line[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t i = 1; i < length && at + i < line.size(); ++i) {
            c = c << 6 | (static_cast<unsigned char>(line[at + i]) & 0x3F);
        }
        decoded += c;
        at += length;
    }
    return decoded;
}

// The columns that a console gives the text: two for a wide character.
std::size_t columns(const std::u32string& text)
{
    std::size_t count = 0;
    for (const char32_t c : text) {
        count += c < 0x1100 || (c >= 0xFF61 && c <= 0xFF9F) ? 1 : 2;
    }
    return count;
}

std::string utf8(const std::u32string& text)
{
    std::string encoded;
    for (const char32_t c : text) {
        if (c < 0x80) {
            encoded += static_cast<char>(c);
        } else if (c < 0x800) {
            encoded += static_cast<char>(0xC0 | c >> 6);
            encoded += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            encoded += static_cast<char>(0xE0 | c >> 12);
            encoded += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            encoded += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            encoded += static_cast<char>(0xF0 | c >> 18);
            encoded += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            encoded += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            encoded += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return encoded;
}

// The anchor that GitHub gives a heading: its text in lower case, a hyphen for
// each space, without punctuation (ASCII's but - and _, and the Japanese and
// full-width marks such as （）・：「」、。).
std::string heading_anchor(const std::string& heading)
{
    std::u32string anchor;
    for (const char32_t c : code_points(heading)) {
        const bool ascii_punctuation = c < 0x80 && !std::isalnum(static_cast<int>(c)) && c != '-' && c != '_';
        const bool wide_punctuation = (c >= 0x2000 && c <= 0x206F) || (c >= 0x3000 && c <= 0x303F) || c == 0x30FB ||
                                      (c >= 0xFF01 && c <= 0xFF0F) || (c >= 0xFF1A && c <= 0xFF20) ||
                                      (c >= 0xFF3B && c <= 0xFF40) || (c >= 0xFF5B && c <= 0xFF65);
        if (c == U' ') {
            anchor += U'-';
        } else if (!ascii_punctuation && !wide_punctuation) {
            anchor += c < 0x80 ? static_cast<char32_t>(std::tolower(static_cast<int>(c))) : c;
        }
    }
    return utf8(anchor);
}

// Each cross-reference of the guide, [5. 困ったとき](#困ったとき), keeps its link
// and gives the heading as the plain text numbers it: its anchor is that of a
// heading (one only), and its text that heading's number and title, as the
// plain text shows the heading. In the contents, the list's number gives it.
TEST(Guides, CrossReferencesGiveTheirHeadingsNumberAndTitle)
{
    std::string plain;
    ASSERT_TRUE(from_shift_jis(read_text(CAPJOIN_GUIDE_TEXT), plain));
    std::set<std::string> plain_headings;
    std::istringstream plain_lines(plain);
    std::string previous;
    for (std::string line; std::getline(plain_lines, line);) {
        line.erase(line.find_last_not_of('\r') + 1);
        if (!line.empty() && (line.find_first_not_of('-') == std::string::npos ||
                              line.find_first_not_of('~') == std::string::npos)) {
            plain_headings.insert(previous);
        }
        previous = line;
    }
    std::vector<std::string> lines;
    std::istringstream guide(read_text(CAPJOIN_SOURCE_DIR "/README.ja.md"));
    for (std::string line; std::getline(guide, line);) {
        lines.push_back(line);
    }
    // The numbered headings, by their anchors, as the plain text numbers them.
    std::map<std::string, std::string> numbered;
    int section = 0;
    int subsection = 0;
    bool fenced = false;
    for (const std::string& line : lines) {
        fenced = line.rfind("```", 0) == 0 ? !fenced : fenced;
        if (fenced || (line.rfind("## ", 0) != 0 && line.rfind("### ", 0) != 0)) {
            continue;
        }
        std::string title = line.substr(line.find(' ') + 1);
        std::erase(title, '`');
        const std::string number = line[2] == ' ' ? std::to_string(++section) + "."
                                                    : std::to_string(section) + "." + std::to_string(++subsection);
        subsection = line[2] == ' ' ? 0 : subsection;
        EXPECT_TRUE(numbered.emplace(heading_anchor(title), number + " " + title).second)
            << "two headings have the anchor #" << heading_anchor(title);
        EXPECT_EQ(plain_headings.count(number + " " + title), 1u) << "the plain text has no heading " << number << " " << title;
    }
    ASSERT_GT(numbered.size(), 30u);
    std::size_t references = 0;
    bool contents = false;
    fenced = false;
    for (const std::string& line : lines) {
        fenced = line.rfind("```", 0) == 0 ? !fenced : fenced;
        contents = line == "**目次**" || (contents && line.rfind("## ", 0) != 0);
        for (std::size_t open = 0; !fenced && (open = line.find("](#", open)) != std::string::npos; ++open) {
            const std::size_t start = line.rfind('[', open);
            const std::size_t close = line.find(')', open);
            ASSERT_NE(start, std::string::npos) << line;
            ASSERT_NE(close, std::string::npos) << line;
            const std::string text = line.substr(start + 1, open - start - 1);
            const std::string anchor = line.substr(open + 3, close - open - 3);
            const auto heading = numbered.find(anchor);
            if (heading == numbered.end()) {
                ADD_FAILURE() << "no heading has the anchor #" << anchor << ": " << line;
                continue;
            }
            const std::string shown = contents ? line.substr(0, line.find(' ') + 1) + text : text;
            EXPECT_EQ(shown, heading->second) << line;
            ++references;
        }
    }
    EXPECT_GT(references, 60u);
}

// The Japanese manual page as man shows it: no space between two Japanese
// characters (where groff would have joined two input lines), and no line
// wider than 80 columns. Only the synopsis parts its arguments by spaces.
TEST(Guides, JapaneseManualPageRendersWithoutStraySpaces)
{
    std::istringstream lines(rendered_manual_page(CAPJOIN_SOURCE_DIR "/doc/capjoin.ja.1"));
    bool in_synopsis = false;
    std::size_t number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        if (!line.empty() && line[0] != ' ') {
            in_synopsis = line == "書式";
        }
        const std::u32string text = code_points(line);
        EXPECT_LE(columns(text), 80u) << "line " << number << ": " << line;
        for (std::size_t i = 1; i + 1 < text.size() && !in_synopsis; ++i) {
            if (text[i] == U' ' && text[i - 1] >= 0x3000 && text[i + 1] >= 0x3000) {
                ADD_FAILURE() << "a space between Japanese characters in line " << number << ": " << line;
                break;
            }
        }
    }
}

// The Japanese manual page as man shows it on an 80-column terminal: no line
// begins with a character that Japanese typesetting keeps from a line's
// start (ー, a small kana, 。, 、, ）, 」).
TEST(Guides, JapaneseManualPageBeginsNoLineWithAClosingMark)
{
    const std::u32string closing = U"ーぁぃぅぇぉっゃゅょゎゕゖァィゥェォッャュョヮヵヶ。、）」";
    std::istringstream lines(rendered_manual_page(CAPJOIN_SOURCE_DIR "/doc/capjoin.ja.1"));
    std::size_t number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        const std::u32string text = code_points(line);
        const std::size_t first = text.find_first_not_of(U' ');
        EXPECT_TRUE(first == std::u32string::npos || closing.find(text[first]) == std::u32string::npos)
            << "line " << number << " begins with a closing mark: " << line;
    }
}

// Each line of each message stands in the Japanese manual page as man shows
// it whole, or broken once at a space of its own: never inside a word.
TEST(Guides, JapaneseManualPageBreaksMessagesOnlyAtTheirSpaces)
{
    std::vector<std::string> lines;
    std::istringstream page(rendered_manual_page(CAPJOIN_SOURCE_DIR "/doc/capjoin.ja.1"));
    for (std::string line; std::getline(page, line);) {
        lines.push_back(trimmed(line));
    }
    for (const std::string& message : program_messages()) {
        bool shown = false;
        for (std::size_t i = 0; i < lines.size() && !shown; ++i) {
            shown = lines[i] == message || (i + 1 < lines.size() && lines[i] + " " + lines[i + 1] == message);
        }
        EXPECT_TRUE(shown) << "not whole, nor broken at its own space: " << message;
    }
}

// The English manual page as man shows it: no line wider than 80 columns
// (a Japanese message takes two columns a character).
TEST(Guides, EnglishManualPageRendersWithinEightyColumns)
{
    std::istringstream lines(rendered_manual_page(CAPJOIN_SOURCE_DIR "/doc/capjoin.1"));
    std::size_t number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        EXPECT_LE(columns(code_points(line)), 80u) << "line " << number << ": " << line;
    }
}

}  // namespace
