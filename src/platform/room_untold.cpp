// The room left on the disk, for the systems that do not tell it in advance
// (Linux, Windows): a write that the disk cannot hold falls short or fails,
// and the file is then cut back to whole records.
#include <cstdint>

#include "platform.h"

std::uint64_t room_left(DestHandle)
{
    return UINT64_MAX;
}
