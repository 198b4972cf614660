// What the systems share: the rules built on each system's own answers
// (system.h) to what file a path or a stream is.
#include "platform.h"
#include "system.h"

std::atomic<int> noted_interrupt{0};
static_assert(std::atomic<int>::is_always_lock_free);

bool names_same_file(const char* path, const char* other)
{
    FileIdentity a;
    FileIdentity b;
    const bool a_exists = identify(path, a);
    const bool b_exists = identify(other, b);
    if (a_exists || b_exists) {
        // An existing file cannot become the one that a missing path would create.
        return a_exists && b_exists && a == b;
    }
    std::string a_name;
    std::string b_name;
    return locate(path, a, a_name) && locate(other, b, b_name) && a == b && same_name(a_name, b_name);
}

bool names_standard_output(const char* path)
{
    FileIdentity output;
    FileIdentity named;
    return identify_standard_output(output) && identify(path, named) && output == named;
}

bool same_open_file(std::FILE* stream, std::FILE* other)
{
    FileIdentity a;
    FileIdentity b;
    return identify_open(stream, a) && identify_open(other, b) && a == b;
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
