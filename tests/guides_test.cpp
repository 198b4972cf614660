// The guides cannot drift from the program: every message that it can print
// stands in the message table of README.md, of README.ja.md and of both
// manual pages. The messages are read from the program's own source: each
// line of each text in src/ and its folders that holds Japanese, and the
// usage line.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#ifndef CAPJOIN_SOURCE_DIR
#error "CAPJOIN_SOURCE_DIR names the project's folder"
#endif

namespace {

std::string read_text(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The string literals of C++ source, with adjacent ones joined and their
// escapes decoded; comments and character literals are skipped.
std::vector<std::string> string_literals(const std::string& code)
{
    std::vector<std::string> literals;
    // Where a search that began at `found` goes on: `skip` past it, or at the end.
    const auto past = [&](std::size_t found, std::size_t skip) {
        return found == std::string::npos ? code.size() : found + skip;
    };
    bool joining = false;  // only blanks since the last literal ended
    for (std::size_t at = 0; at < code.size();) {
        if (code.compare(at, 2, "//") == 0) {
            at = past(code.find('\n', at), 0);
            joining = false;
        } else if (code.compare(at, 2, "/*") == 0) {
            at = past(code.find("*/", at), 2);
            joining = false;
        } else if (code[at] == '\'') {
            at = past(code.find('\'', at + (code[at + 1] == '\\' ? 3 : 2)), 1);
            joining = false;
        } else if (code[at] == '"') {
            std::string text;
            for (++at; code[at] != '"'; ++at) {
                if (code[at] == '\\') {
                    ++at;
                    text += code[at] == 'n' ? '\n' : code[at];
                } else {
                    text += code[at];
                }
            }
            ++at;
            if (joining) {
                literals.back() += text;
            } else {
                literals.push_back(text);
            }
            joining = true;
        } else {
            joining = joining && std::isspace(static_cast<unsigned char>(code[at]));
            ++at;
        }
    }
    return literals;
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

std::set<std::string> program_messages()
{
    std::set<std::string> messages;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(CAPJOIN_SOURCE_DIR "/src")) {
        if (!entry.is_regular_file()) {
            continue;
        }
        for (const std::string& literal : string_literals(read_text(entry.path()))) {
            std::istringstream lines(literal);
            for (std::string line; std::getline(lines, line);) {
                if (holds_japanese(line) || line.rfind("Usage:", 0) == 0) {
                    messages.insert(trimmed(line));
                }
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

TEST(Guides, ListEveryMessageThatTheProgramPrints)
{
    const std::set<std::string> messages = program_messages();
    // The program prints far more than a handful: an empty set means the
    // reading of the source broke.
    ASSERT_GE(messages.size(), 30u);
    const std::string root = CAPJOIN_SOURCE_DIR;
    const std::pair<std::string, std::string> tables[] = {
        {"README.md", section(read_text(root + "/README.md"), "\n## Messages", "\n## ")},
        {"README.ja.md", section(read_text(root + "/README.ja.md"), "\n## 表示されるメッセージ", "\n## ")},
        {"doc/capjoin.1", unescaped(section(read_text(root + "/doc/capjoin.1"), "\n.SH MESSAGES", "\n.SH "))},
        {"doc/capjoin.ja.1", unescaped(section(read_text(root + "/doc/capjoin.ja.1"), "\n.SH メッセージ", "\n.SH "))},
    };
    for (const auto& [guide, table] : tables) {
        EXPECT_FALSE(table.empty()) << guide << " has no message table";
        for (const std::string& message : messages) {
            if (table.find(message) == std::string::npos) {
                ADD_FAILURE() << guide << " does not list: " << message;
            }
        }
    }
}

}  // namespace
