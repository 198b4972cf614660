/*
 * Formats messages and gathers their text in one static buffer that write_report empties. Messages
 * for standard error share the formatting but bypass the buffer, so they can appear ahead of
 * report text printed earlier. The buffer and its fill count are shared without a lock.
 * finish_report has to come after the last message, or text still held is lost.
 */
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

void report_name(const char* format, const char* name)
{
    report(format, printable_text(name).c_str());
}

void report_progress_dot()
{
    add_to_report(MSG_PROGRESS_DOT, sizeof MSG_PROGRESS_DOT - 1);
}

static void to_standard_error(const char* format, ...)
{
    std::va_list values;
    va_start(values, format);
    format_message(format, values, write_error_report);
    va_end(values);
}

void report_name_to_standard_error(const char* format, const char* name)
{
    to_standard_error(format, printable_text(name).c_str());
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
