// What the systems whose files are the C library's descriptors share: Linux,
// and DOS under DJGPP, whose descriptors are DOS's own file handles
// (descriptors.cpp). Each system's file gives the calls below it.
#ifndef CAPJOIN_PLATFORM_DESCRIPTORS_H
#define CAPJOIN_PLATFORM_DESCRIPTORS_H

#include "platform.h"

inline int descriptor(DestHandle file)
{
    return static_cast<int>(file.system_handle);
}

// The handler of the signals that the system takes as interrupts: it notes
// the signal, for the join to stop at a record boundary.
extern "C" void note_interrupt_signal(int signal_number);

// Each system's own, through its table of calls: whether descriptor `fd` is
// closed (false also where that cannot be told: it is then left alone), the
// null device opened for reading and writing (its descriptor, -1 on failure),
// and a close.
bool descriptor_is_closed(int fd);
int open_null_device();
void close_descriptor(int fd);

#endif
