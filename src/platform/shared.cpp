// What the systems share: the rules built on each system's own answers
// (system.h) to what file a path or a handle is, and the write loop.
#include "platform.h"
#include "system.h"

std::atomic<int> noted_interrupt{0};
static_assert(std::atomic<int>::is_always_lock_free);

bool names_dest_file(const char* path, DestHandle file)
{
    FileIdentity named;
    FileIdentity open;
    return identify(path, named) && identify_dest(file, open) && named == open;
}

bool names_standard_output(const char* path)
{
    FileIdentity named;
    FileIdentity output;
    return identify(path, named) && identify_standard_stream(1, output) && named == output;
}

bool dest_is_standard_output(DestHandle file)
{
    FileIdentity output;
    FileIdentity open;
    return identify_standard_stream(1, output) && identify_dest(file, open) && output == open;
}

bool standard_error_is_standard_output()
{
    FileIdentity output;
    FileIdentity errors;
    return identify_standard_stream(1, output) && identify_standard_stream(2, errors) && output == errors;
}

bool source_is_dest(std::FILE* source, DestHandle file)
{
    FileIdentity a;
    FileIdentity b;
    return identify_source(source, a) && identify_dest(file, b) && a == b;
}

// Writes until all `size` bytes are taken, a write fails, or an interrupt is
// noted: a write that an interrupt cut short is not made again, so that a
// reader that never reads (a stalled terminal, a FIFO held open) cannot keep
// the run from ending.
template <typename WriteSome>
static std::size_t write_all(const char* bytes, std::size_t size, WriteSome write_some)
{
    std::size_t written = 0;
    while (written < size) {
        const std::size_t done = write_some(bytes + written, size - written);
        written += done;
        if (done == 0 || interrupt_requested()) {
            break;
        }
    }
    return written;
}

std::size_t write_to_file(DestHandle file, const void* bytes, std::size_t size)
{
    return write_all(static_cast<const char*>(bytes), size,
                     [file](const char* next, std::size_t left) { return write_dest_some(file, next, left); });
}

std::size_t write_report(const char* text, std::size_t size)
{
    return write_all(text, size, [](const char* next, std::size_t left) { return write_console_some(1, next, left); });
}

std::size_t write_error_report(const char* text, std::size_t size)
{
    return write_all(text, size, [](const char* next, std::size_t left) { return write_console_some(2, next, left); });
}

void set_up_process()
{
    keep_writes_from_ending_the_run();
    watch_for_interrupts();
}
