// What the systems share: the rules built on each system's own answers
// (system.h) to what file a path or a stream is.
#include "platform.h"
#include "system.h"

std::atomic<int> noted_interrupt{0};
static_assert(std::atomic<int>::is_always_lock_free);

bool names_open_file(const char* path, std::FILE* stream)
{
    FileIdentity named;
    FileIdentity open;
    return identify(path, named) && identify_open(stream, open) && named == open;
}

bool is_standard_output(std::FILE* stream)
{
    FileIdentity output;
    FileIdentity open;
    return identify_standard_output(output) && identify_open(stream, open) && output == open;
}

bool same_open_file(std::FILE* stream, std::FILE* other)
{
    FileIdentity a;
    FileIdentity b;
    return identify_open(stream, a) && identify_open(other, b) && a == b;
}

std::size_t write_to_file(std::FILE* stream, const void* bytes, std::size_t size)
{
    const char* next = static_cast<const char*>(bytes);
    std::size_t written = 0;
    while (written < size) {
        const std::size_t done = write_some(stream, next + written, size - written);
        if (done == 0) {
            break;
        }
        written += done;
    }
    return written;
}

void set_up_process()
{
    // A terminal's stream is line-buffered, which would hold a progress dot back
    // until the end of its line; unbuffered, each message shows when printed.
    if (stdout_is_terminal()) {
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    }
    keep_writes_from_ending_the_run();
    watch_for_interrupts();
}
