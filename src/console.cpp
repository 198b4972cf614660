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
