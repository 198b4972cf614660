// What the systems with the C library's descriptors share (descriptors.h).
#include "descriptors.h"

bool fill_closed_standard_streams()
{
    // An open gives the lowest free descriptor: the closed stream's own, since
    // those below it are open by then.
    for (int fd = 0; fd <= 2; ++fd) {
        if (!descriptor_is_closed(fd)) {
            continue;
        }
        const int null_device = open_null_device();
        if (null_device != fd) {
            if (null_device >= 0) {
                close_descriptor(null_device);
            }
            return false;
        }
    }
    return true;
}

extern "C" void note_interrupt_signal(int signal_number)
{
    noted_interrupt.store(signal_number);
}
