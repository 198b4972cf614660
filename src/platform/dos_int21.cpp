// The calls that DJGPP has no function for, made to DOS itself through
// DJGPP's transfer buffer, with DOS's own 32-bit unsigned offsets: DJGPP's
// off_t and lseek are signed 32 bits, and its lfilelength reads the size that
// Windows' long-name call gives as a signed number, so neither reaches the
// files of 2 to 4 GiB that FAT32 holds.
#include "dos_calls.h"

#include <dpmi.h>
#include <go32.h>
#include <libc/dosio.h>

#include <cstdint>

#include "dos_formats.h"

bool dos_seek(int fd, std::uint64_t offset, unsigned char whence, std::uint64_t& position)
{
    __dpmi_regs r{};
    if (!dos::offset_to_words(offset, r.x.cx, r.x.dx)) {
        return false;
    }
    r.h.ah = 0x42;
    r.h.al = whence;
    r.x.bx = static_cast<unsigned short>(fd);
    __dpmi_int(0x21, &r);
    if ((r.x.flags & 1) != 0) {
        return false;
    }
    position = dos::offset_from_words(r.x.dx, r.x.ax);
    return true;
}

bool dos_write_nothing(int fd)
{
    __dpmi_regs r{};
    r.h.ah = 0x40;
    r.x.bx = static_cast<unsigned short>(fd);
    r.x.cx = 0;
    r.x.ds = __tb_segment;
    r.x.dx = __tb_offset;
    __dpmi_int(0x21, &r);
    return (r.x.flags & 1) == 0;
}
