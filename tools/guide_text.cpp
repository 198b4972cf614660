// Renders the operators' guide, README.ja.md, as plain text for Notepad, cmd's
// type and DOS: numbered headings, tables turned into blocks, code indented,
// no Markdown marks, and no line wider than 80 columns of a Japanese console
// (where a character that Shift-JIS holds in two bytes takes two columns).
// The build then writes it in Shift-JIS with CR LF (cmake/text-file.cmake).
//   guide_text README.ja.md > README.ja.txt
//
// It reads the Markdown that the guide is written in: headings (#, ##, ###),
// paragraphs, lists (- and 1.), one level nested, block quotes, tables and
// fenced code; inline code, bold and links.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::size_t WIDTH = 78;  // two columns spare: some consoles wrap at the 80th

// ---- Characters -------------------------------------------------------

// The length of the UTF-8 character that starts with `lead`.
std::size_t char_length(unsigned char lead)
{
    return lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
}

char32_t code_point(const std::string& text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    switch (char_length(byte(0))) {
    case 1:
        return byte(0);
    case 2:
        return (byte(0) & 0x1Fu) << 6 | (byte(1) & 0x3Fu);
    case 3:
        return (byte(0) & 0x0Fu) << 12 | (byte(1) & 0x3Fu) << 6 | (byte(2) & 0x3Fu);
    default:
        return (byte(0) & 0x07u) << 18 | (byte(1) & 0x3Fu) << 12 | (byte(2) & 0x3Fu) << 6 | (byte(3) & 0x3Fu);
    }
}

// Columns on a Japanese console: one for what Shift-JIS holds in one byte
// (ASCII, half-width katakana), two for the rest.
std::size_t columns(char32_t c)
{
    return c < 0x80 || (c >= 0xFF61 && c <= 0xFF9F) ? 1 : 2;
}

std::size_t width(const std::string& text)
{
    std::size_t total = 0;
    for (std::size_t at = 0; at < text.size(); at += char_length(static_cast<unsigned char>(text[at]))) {
        total += columns(code_point(text, at));
    }
    return total;
}

bool is_japanese(char32_t c)
{
    return c >= 0x3000;
}

// Characters that a line may not begin with (Japanese line-breaking rules).
bool no_break_before(char32_t c)
{
    static const std::u32string closing = U"、。，．・：；？！）」』】〕］｝ーぁぃぅぇぉっゃゅょァィゥェォッャュョ,.:;)]}!?";
    return closing.find(c) != std::u32string::npos;
}

// Characters that a line may not end with.
bool no_break_after(char32_t c)
{
    static const std::u32string opening = U"（「『【〔［｛([{";
    return opening.find(c) != std::u32string::npos;
}

// ---- Inline marks -----------------------------------------------------

// The text without its Markdown marks: `code` keeps what it holds, **bold**
// its words, [a link](#anchor) its text, [a link](https://...) its text and
// address.
std::string plain(const std::string& text)
{
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] == '`') {
            const std::size_t end = text.find('`', at + 1);
            if (end != std::string::npos) {
                out += text.substr(at + 1, end - at - 1);
                at = end + 1;
                continue;
            }
        }
        if (text.compare(at, 2, "**") == 0) {
            at += 2;
            continue;
        }
        if (text[at] == '[') {
            const std::size_t close = text.find("](", at);
            const std::size_t end = close == std::string::npos ? close : text.find(')', close);
            if (end != std::string::npos) {
                out += plain(text.substr(at + 1, close - at - 1));
                const std::string target = text.substr(close + 2, end - close - 2);
                if (target.rfind('#', 0) != 0) {
                    out += " (" + target + ")";
                }
                at = end + 1;
                continue;
            }
        }
        out += text[at++];
    }
    return out;
}

// ---- Output -----------------------------------------------------------

std::vector<std::string> output;

// Writes `text` as lines of at most WIDTH columns: the first begins with
// `first`, the others with `rest` (a hanging indent). Lines break at spaces,
// and between Japanese characters where the line-breaking rules allow.
void wrap(const std::string& text, const std::string& first, const std::string& rest)
{
    std::string line = first;
    std::size_t line_width = width(first);
    std::size_t last_break = std::string::npos;  // where `line` may be cut
    std::size_t break_skip = 0;                  // the space dropped there
    char32_t previous = U' ';
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = char_length(static_cast<unsigned char>(text[at]));
        const char32_t c = code_point(text, at);
        if (c == U' ') {
            last_break = line.size();
            break_skip = 1;
        } else if ((is_japanese(c) || is_japanese(previous)) && previous != U' ' && !no_break_before(c) &&
                   !no_break_after(previous) && line.size() > first.size()) {
            last_break = line.size();
            break_skip = 0;
        }
        line += text.substr(at, length);
        line_width += columns(c);
        previous = c;
        at += length;
        if (line_width > WIDTH && last_break != std::string::npos && last_break > first.size()) {
            std::string carried = line.substr(last_break + break_skip);
            line.erase(last_break);
            while (!line.empty() && line.back() == ' ') {
                line.pop_back();
            }
            output.push_back(line);
            line = rest + carried;
            line_width = width(line);
            last_break = std::string::npos;
        }
    }
    output.push_back(line);
}

// A line of code, kept as it is unless it is too wide: it then goes on in the
// next line, two columns further in.
void code_line(const std::string& text, const std::string& indent)
{
    std::string line = indent;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = char_length(static_cast<unsigned char>(text[at]));
        if (width(line) + columns(code_point(text, at)) > WIDTH) {
            output.push_back(line);
            line = indent + "  ";
        }
        line += text.substr(at, length);
        at += length;
    }
    output.push_back(line);
}

void blank()
{
    if (!output.empty() && !output.back().empty()) {
        output.push_back("");
    }
}

// ---- Blocks -----------------------------------------------------------

std::string trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(' ') + 1 - first);
}

std::vector<std::string> table_cells(const std::string& row)
{
    std::vector<std::string> cells;
    std::string cell;
    bool in_code = false;
    for (std::size_t at = 1; at < row.size(); ++at) {
        if (row[at] == '`') {
            in_code = !in_code;
        }
        if (row[at] == '|' && !in_code) {
            cells.push_back(trimmed(cell));
            cell.clear();
        } else {
            cell += row[at];
        }
    }
    return cells;
}

// A table as blocks: each row's first cell on a line of its own (a cell of
// several messages, "`a` / `b`", a line for each), then each other cell
// under it, after its column's heading.
void table(const std::vector<std::string>& rows)
{
    const std::vector<std::string> headings = table_cells(rows[0]);
    for (std::size_t r = 2; r < rows.size(); ++r) {
        const std::vector<std::string> cells = table_cells(rows[r]);
        blank();
        std::string key = cells.empty() ? "" : cells[0];
        for (std::size_t split; (split = key.find("` / `")) != std::string::npos;) {
            output.push_back("■ " + plain(key.substr(0, split + 1)));
            key = key.substr(split + 4);
        }
        wrap(plain(key), "■ ", "   ");
        for (std::size_t c = 1; c < cells.size() && c < headings.size(); ++c) {
            wrap(plain(cells[c]), "    " + plain(headings[c]) + ": ", "      ");
        }
    }
}

struct Numbering {
    int section = 0;
    int subsection = 0;
};

void heading(const std::string& line, Numbering& numbering)
{
    const std::size_t level = line.find_first_not_of('#');
    const std::string text = plain(trimmed(line.substr(level)));
    blank();
    if (level == 1) {
        output.push_back(text);
        output.push_back(std::string(width(text), '='));
        return;
    }
    std::string number;
    if (level == 2) {
        numbering.subsection = 0;
        number = std::to_string(++numbering.section) + ". ";
    } else {
        number = std::to_string(numbering.section) + "." + std::to_string(++numbering.subsection) + " ";
    }
    output.push_back(number + text);
    output.push_back(std::string(width(number + text), level == 2 ? '-' : '~'));
}

// Joins the lines of a paragraph: with a space, but not between Japanese
// characters, nor after or before Japanese punctuation.
void join_line(std::string& paragraph, const std::string& line)
{
    if (!paragraph.empty() && !line.empty()) {
        std::size_t last = paragraph.size() - 1;
        while (last > 0 && (static_cast<unsigned char>(paragraph[last]) & 0xC0) == 0x80) {
            --last;
        }
        const char32_t before = code_point(paragraph, last);
        const char32_t after = code_point(line, 0);
        const bool punctuation = (is_japanese(before) && (no_break_before(before) || no_break_after(before))) ||
                                 (is_japanese(after) && (no_break_before(after) || no_break_after(after)));
        if (!(is_japanese(before) && is_japanese(after)) && !punctuation) {
            paragraph += ' ';
        }
    }
    paragraph += line;
}

bool list_item(const std::string& line, std::size_t& indent, std::string& marker, std::string& text)
{
    indent = line.find_first_not_of(' ');
    if (indent == std::string::npos) {
        return false;
    }
    const std::string rest = line.substr(indent);
    if (rest.rfind("- ", 0) == 0) {
        marker = "・";
        text = rest.substr(2);
        return true;
    }
    const std::size_t dot = rest.find(". ");
    if (dot != std::string::npos && dot > 0 && dot < 3 && rest.find_first_not_of("0123456789") == dot) {
        marker = rest.substr(0, dot + 2);
        text = rest.substr(dot + 2);
        return true;
    }
    return false;
}

void render(std::istream& in)
{
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    Numbering numbering;
    for (std::size_t i = 0; i < lines.size();) {
        const std::string& line = lines[i];
        std::size_t indent = 0;
        std::string marker;
        std::string text;
        if (trimmed(line).empty()) {
            blank();
            ++i;
        } else if (line[0] == '#') {
            heading(line, numbering);
            blank();
            ++i;
        } else if (line.rfind("```", 0) == 0) {
            blank();
            for (++i; i < lines.size() && lines[i].rfind("```", 0) != 0; ++i) {
                code_line(lines[i], "  ");
            }
            ++i;
            blank();
        } else if (line[0] == '|') {
            std::vector<std::string> rows;
            for (; i < lines.size() && !lines[i].empty() && lines[i][0] == '|'; ++i) {
                rows.push_back(lines[i]);
            }
            table(rows);
            blank();
        } else if (list_item(line, indent, marker, text)) {
            // An item and the lines that carry it on, indented under its text.
            std::string item = plain(text);
            for (++i; i < lines.size(); ++i) {
                std::size_t next_indent = 0;
                std::string next_marker;
                std::string next_text;
                if (trimmed(lines[i]).empty() || list_item(lines[i], next_indent, next_marker, next_text) ||
                    lines[i].find_first_not_of(' ') <= indent) {
                    break;
                }
                join_line(item, plain(trimmed(lines[i])));
            }
            const std::string lead(indent, ' ');
            wrap(item, lead + marker, lead + std::string(width(marker), ' '));
        } else {
            const bool quote = line[0] == '>';
            std::string paragraph;
            for (; i < lines.size() && !trimmed(lines[i]).empty() && lines[i][0] != '#' && lines[i][0] != '|' &&
                   lines[i].rfind("```", 0) != 0 && !list_item(lines[i], indent, marker, text) &&
                   (lines[i][0] == '>') == quote;
                 ++i) {
                join_line(paragraph, plain(trimmed(quote ? lines[i].substr(1) : lines[i])));
            }
            wrap(paragraph, quote ? "  " : "", quote ? "  " : "");
        }
    }
    while (!output.empty() && output.back().empty()) {
        output.pop_back();
    }
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: guide_text README.ja.md > README.ja.txt\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "guide_text: cannot read %s\n", argv[1]);
        return 1;
    }
    render(in);
    for (const std::string& line : output) {
        std::cout << line << '\n';
    }
    return std::cout.flush() ? 0 : 1;
}
