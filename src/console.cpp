#include "console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "messages.h"
#include "platform.h"

// The report's own buffer, written by write_report: to a file or a pipe when
// it is full and at the end, to a terminal after each message, so that each
// shows when printed. Not stdio's: a stream that a signal cuts short writes
// the rest again, and would wait again on a reader that has stopped.
static char pending[4096];
static std::size_t pending_size = 0;

static void write_pending()
{
    if (pending_size > 0) {
        write_report(pending, pending_size);
        pending_size = 0;
    }
}

static bool shows_each_message()
{
    // -1 means not asked yet; the answer is then kept for the rest of the run.
    static int terminal = -1;
    if (terminal < 0) {
        terminal = stdout_is_terminal() ? 1 : 0;
    }
    return terminal != 0;
}

static void add_to_report(const char* text, std::size_t size)
{
    if (interrupt_requested()) {
        return;
    }
    // pending_size never exceeds the buffer, so the subtraction cannot wrap. With 4000 bytes held,
    // 96 more still fit, while 97 cause a write first.
    if (size > sizeof pending - pending_size) {
        write_pending();
    }
    // Text larger than the whole buffer goes straight out; the write above has already emptied the
    // buffer, so the order holds.
    if (size > sizeof pending) {
        write_report(text, size);
    } else {
        std::memcpy(pending + pending_size, text, size);
        pending_size += size;
    }
    if (shows_each_message()) {
        write_pending();
    }
}

// The message formatted, for `deliver`.
template <typename Deliver>
static void format_message(const char* format, std::va_list values, Deliver deliver)
{
    std::va_list again;
    // The first vsnprintf uses up `values`, so a second pass needs its own copy.
    va_copy(again, values);
    char text[1024];
    const int size = std::vsnprintf(text, sizeof text, format, values);
    // `size` leaves out the NUL: 1023 characters fit here, 1024 take the longer path. A negative
    // size, a formatting error, delivers nothing.
    if (size >= 0 && static_cast<std::size_t>(size) < sizeof text) {
        deliver(text, static_cast<std::size_t>(size));
    } else if (size >= 0) {
        std::string longer(static_cast<std::size_t>(size) + 1, '\0');
        std::vsnprintf(longer.data(), longer.size(), format, again);
        deliver(longer.data(), static_cast<std::size_t>(size));
    }
    va_end(again);
}

void report(const char* format, ...)
{
    std::va_list values;
    va_start(values, format);
    format_message(format, values, add_to_report);
    va_end(values);
}

// Writes a message whose one conversion is the %s of `name` at once to
// standard output (`stream` 1) or standard error (2), in three pieces: the
// text before the name, the name, the text after it, so that a console that
// is written in its own characters can show the name from its argument.
static void write_name_message(int stream, const char* format, const ArgumentPath& name)
{
    const auto write_text = [stream](const char* text, std::size_t size) {
        stream == 2 ? write_error_report(text, size) : write_report(text, size);
    };
    const char* const conversion = std::strstr(format, "%s");
    write_text(format, static_cast<std::size_t>(conversion - format));
    if (interrupt_requested()) {
        return;
    }
    write_report_name(stream, name, printable_text(name.text));
    if (interrupt_requested()) {
        return;
    }
    write_text(conversion + 2, std::strlen(conversion + 2));
}

void report_name(const char* format, const ArgumentPath& name)
{
    if (!shows_each_message()) {
        report(format, printable_text(name.text).c_str());
    } else if (!interrupt_requested()) {
        write_pending();
        write_name_message(1, format, name);
    }
}

void report_progress_dot()
{
    add_to_report(MSG_PROGRESS_DOT, sizeof MSG_PROGRESS_DOT - 1);
}

void report_name_to_standard_error(const char* format, const ArgumentPath& name)
{
    write_name_message(2, format, name);
}

void finish_report()
{
    if (interrupt_requested() && report_would_wait()) {
        pending_size = 0;
        return;
    }
    write_pending();
}

static bool is_lead_byte(unsigned char byte)
{
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

static bool is_trail_byte(unsigned char byte)
{
    return byte >= 0x40 && byte <= 0xFC && byte != 0x7F;
}

std::string printable_text(const char* text)
{
    std::string shown;
    for (const unsigned char* next = reinterpret_cast<const unsigned char*>(text); *next != '\0'; ++next) {
        // At the last character next[1] is the NUL, which is no trail byte, so a pair never steps
        // past the end.
        if (is_lead_byte(next[0]) && is_trail_byte(next[1])) {
            shown.append(reinterpret_cast<const char*>(next), 2);
            // The trail byte is skipped, since a value such as 0x81 would otherwise be tested as a
            // lead byte.
            ++next;
        } else if (next[0] < 0x20 || next[0] == 0x7F || is_lead_byte(next[0])) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", next[0]);
            shown += escaped;
        } else {
            shown += static_cast<char>(next[0]);
        }
    }
    return shown;
}
