#include "console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform.h"

void report(const char* format, ...)
{
    if (interrupt_requested()) {
        return;
    }
    // A text without conversions, the progress dot among them, goes out
    // as it stands: far cheaper than formatting it, 50,000 times in a large join.
    if (std::strchr(format, '%') == nullptr) {
        std::fputs(format, stdout);
        return;
    }
    std::va_list values;
    va_start(values, format);
    std::vprintf(format, values);
    va_end(values);
}
