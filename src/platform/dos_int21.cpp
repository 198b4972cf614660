// The calls that DJGPP has no function for, made to DOS itself through
// DJGPP's transfer buffer, with DOS's own 32-bit unsigned offsets: DJGPP's
// off_t and lseek are signed 32 bits, and its lfilelength reads the size that
// Windows' long-name call gives as a signed number, so neither reaches the
// files of 2 to 4 GiB that FAT32 holds.
#include "dos_calls.h"

#include <dos.h>
#include <dpmi.h>
#include <fcntl.h>
#include <go32.h>
#include <io.h>
#include <libc/dosio.h>
#include <libc/fd_props.h>
#include <libc/getdinfo.h>
#include <sys/movedata.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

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

// Extended open, 716Ch where long names are on.
int dos_open_existing_emptied(const char* name)
{
    const std::size_t size = std::strlen(name) + 1;
    if (size > __tb_size) {
        return -1;
    }
    dosmemput(name, size, __tb);
    __dpmi_regs r{};
    r.x.ax = _USE_LFN ? 0x716C : 0x6C00;
    // Write access, deny write; errors told, not asked of the user (2000h);
    // on DOS 7, a file over 2 GiB (1000h), as DJGPP's own open asks.
    r.x.bx = 0x2000 | SH_DENYWR | O_WRONLY | (_osmajor >= 7 && _osmajor < 10 ? 0x1000 : 0);
    r.x.cx = 0;
    r.x.dx = 0x02;  // replace the file if it exists, fail if it does not
    r.x.ds = __tb_segment;
    r.x.si = __tb_offset;
    r.x.flags = 1;  // set before a 71xxh call, which leaves it set when not there
    __dpmi_int(0x21, &r);
    if ((r.x.flags & 1) != 0 || r.x.ax == 0x7100) {
        return -1;
    }
    const int fd = r.x.ax;
    __file_handle_set(fd, O_BINARY);
    __set_fd_properties(fd, name, 0);
    return fd;
}

