// Renders the operators' guide, README.ja.md, as plain text for Notepad, cmd's
// type and DOS: numbered headings, tables turned into blocks, code indented,
// no Markdown marks, and no line wider than 79 columns of a Japanese console
// (where a character that Shift-JIS holds in two bytes takes two columns): a
// line of 80 makes DOS's TYPE on an 80-column screen add an empty line.
// The build then writes it in Shift-JIS with CR LF (cmake/text-file.cmake).
//   guide_text README.ja.md > README.ja.txt        for the Windows ZIP
//   guide_text --dos README.ja.md > READMEJA.TXT   for the DOS ZIP, by its names
//   guide_text --english README.md > README.txt    an English text: its note
//                                                  and bullets in ASCII
//
// It reads the Markdown that the guide is written in: headings (#, ##, ###),
// paragraphs, lists (- and 1.), one level nested, block quotes, tables,
// fenced and indented code; inline code, bold and links.
//
// Prose wraps by the Japanese line-breaking rules. A command or a message is
// copied and searched for as it is, so a line of code and an inline code span
// are never broken like prose: one too wide for any line goes on in the next
// line after the mark "->", which the text explains at its top.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::size_t WIDTH = 78;    // two columns spare: some consoles wrap at the 80th
const std::size_t CONSOLE = 79;  // what a line that may not break can take
// Begins the line that carries on a code line too wide for any: ASCII, so
// Shift-JIS keeps it, and no command or message of the guide starts with it.
const std::string MARK = "->";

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

// The character that ends `text` (not empty).
char32_t last_code_point(const std::string& text)
{
    std::size_t last = text.size() - 1;
    while (last > 0 && (static_cast<unsigned char>(text[last]) & 0xC0) == 0x80) {
        --last;
    }
    return code_point(text, last);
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

// Japanese text, and its punctuation: a line may break between two such
// characters, where ASCII words break only at spaces.
bool is_wide(char32_t c)
{
    return columns(c) == 2;
}

// Characters that a line may not begin with (Japanese line-breaking rules).
bool no_break_before(char32_t c)
{
    static const std::u32string closing =
        U"、。，．・：；？！）」』】〕］｝ー～〜…‥々ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶ,.:;)]}!?";
    return closing.find(c) != std::u32string::npos;
}

// Characters that a line may not end with.
bool no_break_after(char32_t c)
{
    static const std::u32string opening = U"（「『【〔［｛([{";
    return opening.find(c) != std::u32string::npos;
}

std::string trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(' ') + 1 - first);
}

std::string without_trailing_spaces(std::string text)
{
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// ---- Inline marks -----------------------------------------------------

// Inline code comes out of inline_text() between these, which the guide does
// not hold, for the wrapper to keep it whole.
const char CODE_OPEN = '\x02';
const char CODE_CLOSE = '\x03';

// The text without its Markdown marks: `code` keeps what it holds (between
// CODE_OPEN and CODE_CLOSE), **bold** its words, [a link](#anchor) its text,
// [a link](https://...) its text and address.
std::string inline_text(const std::string& text)
{
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] == '`') {
            const std::size_t end = text.find('`', at + 1);
            if (end != std::string::npos) {
                out += CODE_OPEN + text.substr(at + 1, end - at - 1) + CODE_CLOSE;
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
                out += inline_text(text.substr(at + 1, close - at - 1));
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

std::string without_code_marks(std::string text)
{
    std::erase(text, CODE_OPEN);
    std::erase(text, CODE_CLOSE);
    return text;
}

// The text as it reads, for a heading or a table's heading: no wrapping there.
std::string plain(const std::string& text)
{
    return without_code_marks(inline_text(text));
}

// ---- The ZIP's own names ----------------------------------------------

bool dos_names = false;  // --dos
bool english = false;    // --english

// The guide names the Windows ZIP's files; the DOS ZIP holds them by 8.3
// names (CMakeLists.txt). A name is renamed only as a whole code span, not
// within a longer one; and a block that names a ZIP tells what that ZIP
// holds, so it keeps its names.
std::string named_as_in_the_zip(std::string text)
{
    if (!dos_names || text.find(".zip") != std::string::npos) {
        return text;
    }
    static const std::pair<const char*, const char*> names[] = {
        {"README.md", "README.TXT"},
        {"LICENSE", "LICENSE.TXT"},
        {"README.ja.md", "READMEJA.TXT"},
        {"README.ja.txt", "READMEJA.TXT"},
    };
    for (const auto& [windows, dos] : names) {
        const std::string from = CODE_OPEN + std::string(windows) + CODE_CLOSE;
        const std::string to = CODE_OPEN + std::string(dos) + CODE_CLOSE;
        for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
            text.replace(at, from.size(), to);
        }
    }
    return text;
}

// ---- Lines that may not break -----------------------------------------

std::vector<std::string> output;
bool marked = false;  // a line went on after MARK: the text explains it

// Where a line cut out of `text` from `at` ends, in `room` columns: before
// the last space that fits (words stay whole) or after the last character.
std::size_t cut_point(const std::string& text, std::size_t at, std::size_t room)
{
    std::size_t used = 0;
    std::size_t last_space = std::string::npos;
    bool words = false;  // not at a space that only indents
    for (; at < text.size(); at += char_length(static_cast<unsigned char>(text[at]))) {
        const char32_t c = code_point(text, at);
        if (c == U' ' && words) {
            last_space = at;
        }
        if (used + columns(c) > room) {
            break;
        }
        used += columns(c);
        words = words || c != U' ';
    }
    return last_space != std::string::npos ? last_space : at;
}

// `text`, wider than any line, after `lead` and on in lines of MARK at
// `indent`: taking the line ends and each MARK out gives it back as it was.
void marked_lines(const std::string& text, std::string lead, const std::string& indent)
{
    if (width(lead) > WIDTH / 2) {
        output.push_back(without_trailing_spaces(lead));
        lead = indent;
    }
    std::string line = lead;
    for (std::size_t at = 0; at < text.size();) {
        if (width(line) + width(text.substr(at)) <= WIDTH) {
            line += text.substr(at);
            break;
        }
        const std::size_t cut = cut_point(text, at, WIDTH - width(line));
        output.push_back(line + text.substr(at, cut - at));
        line = indent + MARK;
        at = cut;
        marked = true;
    }
    output.push_back(line);
}

// `text`, which no line after `lead` has room for: whole at the left margin
// if the console has room for it there, else on after the mark.
void whole_line(const std::string& text, const std::string& lead, const std::string& indent)
{
    if (width(text) > CONSOLE) {
        marked_lines(text, lead, indent);
        return;
    }
    if (!trimmed(lead).empty()) {
        output.push_back(without_trailing_spaces(lead));
    }
    output.push_back(text);
}

// A line of code, as it is: at `indent` if it fits, else as whole_line().
void code_line(const std::string& text, const std::string& indent)
{
    if (width(indent + text) <= WIDTH) {
        output.push_back(indent + text);
    } else {
        whole_line(text, indent, indent);
    }
}

// ---- Prose ------------------------------------------------------------

// What the wrapper does not break: an inline code span, an ASCII word or a
// Japanese character.
struct Atom {
    std::string text;
    bool code = false;
    bool space_before = false;
    bool break_before = false;
};

std::vector<Atom> atoms(const std::string& text)
{
    std::vector<Atom> found;
    bool space = false;
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] == ' ') {
            space = true;
            ++at;
            continue;
        }
        Atom atom;
        atom.space_before = space;
        space = false;
        if (text[at] == CODE_OPEN) {
            const std::size_t end = text.find(CODE_CLOSE, at);
            atom.text = text.substr(at + 1, end - at - 1);
            atom.code = true;
            at = end + 1;
            if (atom.text.empty()) {
                continue;
            }
        } else if (is_wide(code_point(text, at))) {
            atom.text = text.substr(at, char_length(static_cast<unsigned char>(text[at])));
            at += atom.text.size();
        } else {
            std::size_t end = at;
            while (end < text.size() && text[end] != ' ' && text[end] != CODE_OPEN &&
                   !is_wide(code_point(text, end))) {
                end += char_length(static_cast<unsigned char>(text[end]));
            }
            atom.text = text.substr(at, end - at);
            at = end;
        }
        found.push_back(atom);
    }
    return found;
}

// The Japanese line-breaking rules: never after an opening bracket, never
// before a closing mark or a small kana, and where neither forbids, at a
// space or beside a Japanese character.
bool may_break(const Atom& before, const Atom& after)
{
    const char32_t last = last_code_point(before.text);
    const char32_t first = code_point(after.text, 0);
    if (no_break_after(last) || no_break_before(first)) {
        return false;
    }
    return after.space_before || is_wide(last) || is_wide(first);
}

std::size_t width(const std::vector<Atom>& atoms, std::size_t from, std::size_t to)
{
    std::size_t total = 0;
    for (std::size_t i = from; i < to; ++i) {
        total += (i > from && atoms[i].space_before ? 1 : 0) + width(atoms[i].text);
    }
    return total;
}

// A quotation in 「」, the way the guide quotes a message, stays on one line
// when one has room for it, for a search to find it.
void keep_quotes_together(std::vector<Atom>& atoms, std::size_t room)
{
    for (std::size_t open = 0; open < atoms.size(); ++open) {
        if (atoms[open].code || atoms[open].text != "「") {
            continue;
        }
        std::size_t close = open + 1;
        for (int depth = 1; close < atoms.size(); ++close) {
            depth += atoms[close].code ? 0 : atoms[close].text == "「" ? 1 : atoms[close].text == "」" ? -1 : 0;
            if (depth == 0) {
                break;
            }
        }
        if (close < atoms.size() && width(atoms, open, close + 1) <= room) {
            for (std::size_t i = open + 1; i <= close; ++i) {
                atoms[i].break_before = false;
            }
        }
    }
}

// The runs of atoms that no line may break inside.
struct Chunk {
    std::string text;
    bool space_before = false;
};

std::vector<Chunk> chunks(const std::string& text, std::size_t room)
{
    std::vector<Atom> found = atoms(text);
    for (std::size_t i = 1; i < found.size(); ++i) {
        found[i].break_before = may_break(found[i - 1], found[i]);
    }
    keep_quotes_together(found, room);
    std::vector<Chunk> runs;
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (i == 0 || found[i].break_before) {
            runs.push_back({"", found[i].space_before});
        } else if (found[i].space_before) {
            runs.back().text += ' ';
        }
        runs.back().text += found[i].text;
    }
    return runs;
}

// Writes `text` as lines of at most WIDTH columns: the first begins with
// `first`, the others with `rest` (a hanging indent).
void wrap(const std::string& text, const std::string& first, const std::string& rest)
{
    std::string line = first;
    bool words = false;  // `line` holds more than its indent
    for (const Chunk& chunk : chunks(named_as_in_the_zip(text), WIDTH - width(rest))) {
        const std::size_t space = words && chunk.space_before ? 1 : 0;
        if (words && width(line) + space + width(chunk.text) > WIDTH) {
            output.push_back(line);
            line = rest;
            words = false;
        }
        if (!words && width(line) + width(chunk.text) > WIDTH) {
            if (width(rest) + width(chunk.text) > WIDTH) {
                whole_line(chunk.text, line, rest);
                line = rest;
                continue;
            }
            if (!trimmed(line).empty()) {
                output.push_back(without_trailing_spaces(line));
            }
            line = rest;
        }
        line += (words && chunk.space_before ? " " : "") + chunk.text;
        words = true;
    }
    if (words) {
        output.push_back(line);
    }
}

void blank()
{
    if (!output.empty() && !output.back().empty()) {
        output.push_back("");
    }
}

// ---- Blocks -----------------------------------------------------------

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
            wrap(inline_text(key.substr(0, split + 1)), "■ ", "   ");
            key = key.substr(split + 4);
        }
        wrap(inline_text(key), "■ ", "   ");
        for (std::size_t c = 1; c < cells.size() && c < headings.size(); ++c) {
            wrap(inline_text(cells[c]), "    " + plain(headings[c]) + ": ", "      ");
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
    const std::string before_text = without_code_marks(paragraph);
    const std::string after_text = without_code_marks(line);
    if (!before_text.empty() && !after_text.empty()) {
        const char32_t before = last_code_point(before_text);
        const char32_t after = code_point(after_text, 0);
        const bool punctuation = (is_wide(before) && (no_break_before(before) || no_break_after(before))) ||
                                 (is_wide(after) && (no_break_before(after) || no_break_after(after)));
        if (!(is_wide(before) && is_wide(after)) && !punctuation) {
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
        marker = english ? "- " : "・";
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

bool indented_code(const std::string& line)
{
    return line.rfind("    ", 0) == 0 && !trimmed(line).empty();
}

// Says once, under the title, how a line that goes on after MARK reads.
void explain_the_mark()
{
    const std::size_t at = output.size() > 2 && output[1].rfind("=", 0) == 0 ? 3 : 0;
    const std::size_t end = output.size();
    if (english) {
        wrap("Note: a command or a message too long for one line goes on in the next line after \"" + MARK +
                 "\". Remove the line end and the \"" + MARK +
                 "\" to have the one line back (a blank after it is the line's own).",
             "", "");
    } else {
        wrap("※ 1 行に収まらないコマンドやメッセージは、途中で改行して、続きを「" + MARK +
                 "」で始まる行に書いています。改行から「" + MARK +
                 "」までを消してつなげると、元の 1 行になります（「" + MARK + "」のあとの空白は元からある空白です）。",
             "", "");
    }
    output.push_back("");
    std::rotate(output.begin() + static_cast<std::ptrdiff_t>(at), output.begin() + static_cast<std::ptrdiff_t>(end),
                output.end());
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
        } else if (indented_code(line)) {
            // After a blank line: list items carry on their own indented lines.
            for (; i < lines.size() && (indented_code(lines[i]) ||
                                        (trimmed(lines[i]).empty() && i + 1 < lines.size() &&
                                         indented_code(lines[i + 1])));
                 ++i) {
                code_line(lines[i].substr(std::min<std::size_t>(4, lines[i].size())), "  ");
            }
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
            std::string item = inline_text(text);
            for (++i; i < lines.size(); ++i) {
                std::size_t next_indent = 0;
                std::string next_marker;
                std::string next_text;
                if (trimmed(lines[i]).empty() || list_item(lines[i], next_indent, next_marker, next_text) ||
                    lines[i].find_first_not_of(' ') <= indent) {
                    break;
                }
                join_line(item, inline_text(trimmed(lines[i])));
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
                join_line(paragraph, inline_text(trimmed(quote ? lines[i].substr(1) : lines[i])));
            }
            wrap(paragraph, quote ? "  " : "", quote ? "  " : "");
        }
    }
    while (!output.empty() && output.back().empty()) {
        output.pop_back();
    }
    if (marked) {
        explain_the_mark();
    }
}

}  // namespace

int main(int argc, char* argv[])
{
    dos_names = argc == 3 && std::strcmp(argv[1], "--dos") == 0;
    english = argc == 3 && std::strcmp(argv[1], "--english") == 0;
    if (argc != 2 && !dos_names && !english) {
        std::fprintf(stderr, "usage: guide_text [--dos | --english] GUIDE.md > GUIDE.txt\n");
        return 2;
    }
    const char* guide = argv[argc - 1];
    std::ifstream in(guide, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "guide_text: cannot read %s\n", guide);
        return 1;
    }
    render(in);
    for (const std::string& line : output) {
        std::cout << line << '\n';
    }
    return std::cout.flush() ? 0 : 1;
}
