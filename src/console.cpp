#include "console.h"

#include <cstdarg>
#include <cstdio>

#include "platform.h"

void report(const char* format, ...)
{
    if (interrupt_requested()) {
        return;
    }
    std::va_list values;
    va_start(values, format);
    std::vprintf(format, values);
    va_end(values);
}

void report_progress_dot()
{
    if (!interrupt_requested()) {
        std::fputc('.', stdout);
    }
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
        if (is_lead_byte(next[0]) && is_trail_byte(next[1])) {
            shown.append(reinterpret_cast<const char*>(next), 2);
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
