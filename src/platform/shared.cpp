// What the systems share: the rules built on each system's own answers
// (system.h) to what file a path or a handle is, and the write loop.
#include "platform.h"
#include "system.h"

std::atomic<int> noted_interrupt{0};
// The interrupt handlers store to it and the join loads it: neither may take a
// lock. GCC calls an int always lock-free only where compare-and-swap is one
// instruction, which the 80386 (DOS) lacks; it loads and stores one with a
// single instruction there all the same, and what would take a lock calls
// libatomic, which DJGPP has not: the link fails.
static_assert(std::atomic<int>::is_always_lock_free || ATOMIC_INT_LOCK_FREE == 1);

bool names_file(const ArgumentPath& path, const FileIdentity& identity)
{
    FileIdentity named;
    return !identity.empty() && identify(path, named) == IdentityLookup::KNOWN && named == identity;
}

bool names_standard_output(const ArgumentPath& path)
{
    FileIdentity output;
    return identify_standard_stream(1, output) && names_file(path, output);
}

bool is_standard_output(const FileIdentity& identity)
{
    FileIdentity output;
    return !identity.empty() && identify_standard_stream(1, output) && output == identity;
}

bool standard_error_is_standard_output()
{
    FileIdentity output;
    FileIdentity errors;
    return identify_standard_stream(1, output) && identify_standard_stream(2, errors) && output == errors;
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

void write_report_name(int stream, const ArgumentPath& path, const std::string& shown)
{
    if (!write_console_name(stream, path)) {
        write_all(shown.data(), shown.size(),
                  [stream](const char* next, std::size_t left) { return write_console_some(stream, next, left); });
    }
}

void set_up_process()
{
    keep_writes_from_ending_the_run();
    watch_for_interrupts();
}
