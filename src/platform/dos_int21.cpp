// The calls that DJGPP has no function for, made to DOS itself: the seek and
// the cut through DJGPP's transfer buffer, with DOS's own 32-bit unsigned
// offsets (DJGPP's off_t and lseek are signed 32 bits, and its lfilelength
// reads the size that Windows' long-name call gives as a signed number, so
// neither reaches the files of 2 to 4 GiB that FAT32 holds), and the entry
// of DOS's System File Table for a handle.
#include "dos_calls.h"

#include <dpmi.h>
#include <go32.h>
#include <libc/dosio.h>
#include <sys/farptr.h>
#include <sys/movedata.h>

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

bool dos_sft_entry(int fd, unsigned char* entry)
{
    // The entry is the one whose index the program's handle table (at the
    // PSP's 34h, as long as its 32h says) holds for the handle.
    const unsigned long psp = _go32_info_block.linear_address_of_original_psp;
    if (fd < 0 || fd >= _farpeekw(_dos_ds, psp + 0x32)) {
        return false;
    }
    const unsigned long handles =
        (static_cast<unsigned long>(_farpeekw(_dos_ds, psp + 0x36)) << 4) + _farpeekw(_dos_ds, psp + 0x34);
    const unsigned index = _farpeekb(_dos_ds, handles + static_cast<unsigned long>(fd));
    if (index == 0xFF) {
        return false;
    }
    __dpmi_regs r{};
    r.x.ax = 0x1216;
    r.x.bx = static_cast<unsigned short>(index);
    __dpmi_int(0x2F, &r);
    if ((r.x.flags & 1) != 0) {
        return false;
    }
    dosmemget((static_cast<unsigned long>(r.x.es) << 4) + r.x.di, dos::SFT_ENTRY_SIZE, entry);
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
