// A stand-in for DOS's SHARE, for the DOS tests: DOSBox takes the sharing
// mode of an open and never refuses one (its opens look at the access bits
// alone), and runs one program at a time. Run as
//   SHARING HELD NAME LOG PROGRAM [ARG...]
// it opens the file NAME itself in the sharing mode HELD (hexadecimal, as DOS
// takes it; "-" for none), and while PROGRAM runs it answers each open or
// create of a file of that name as SHARE would answer a second program while
// the file is so held: with a sharing violation (DOS error 32) where the two
// modes clash, else it passes the call on to DOS. As DOS would, it gives that
// error as the extended error (function 59h) until it passes on another open
// or create. Each such call is written
// to LOG, as "FUNCTION MODE" in hexadecimal, with " refused" after those it
// refused. Exits with PROGRAM's status (125 when it cannot do this).
//
// Its INT 21h handler runs in real mode, where the DPMI host sends every DOS
// call of PROGRAM; it is copied into conventional memory for the run.
#include <dpmi.h>
#include <go32.h>
#include <process.h>
#include <sys/movedata.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
extern char stand_in_start[], stand_in_end[], old_vector[], refused_modes[], name_length[], watched_name[];
extern char log_count[], log_entries[];
}

static const int LOG_MAX = 32;
static const int NAME_MAX = 64;

// The handler, in 16-bit code: CS is its own segment, its data at the
// offsets of its labels from stand_in_start.
asm(R"(
    .data
    .code16
    .globl _stand_in_start, _stand_in_end, _old_vector, _refused_modes, _name_length, _watched_name
    .globl _log_count, _log_entries
_stand_in_start:
    pushf
    cmp $0x59, %ah              # extended error: the refusal's, while it is the last
    jne 0f
    cmpb $0, %cs:(refusal_pending - _stand_in_start)
    je 9f
    popf
    mov $32, %ax
    mov $0x0a02, %bx            # class: locked; action: retry after a pause
    mov $0x02, %ch              # locus: a block device
    iret
0:  cmp $0x3d, %ah              # open: mode in AL, name at DS:DX
    jne 1f
    push %bx
    push %si
    mov %al, %bl
    mov %dx, %si
    jmp 5f
1:  cmp $0x3c, %ah              # create, create new: read and write, compatibility mode
    je 2f
    cmp $0x5b, %ah
    jne 3f
2:  push %bx
    push %si
    mov $0x02, %bl
    mov %dx, %si
    jmp 5f
3:  cmp $0x6c00, %ax            # extended open, its long-name form: mode in BL, name at DS:SI
    je 4f
    cmp $0x716c, %ax
    jne 9f
4:  push %bx
    push %si
5:  call names_the_file
    jne 8f
    push %di
    push %cx
    movzbw %bl, %di
    movb %cs:(_refused_modes - _stand_in_start)(%di), %cl
    mov %cs:(_log_count - _stand_in_start), %di
    cmp $32, %di
    jae 6f
    mov %di, %si
    shl $1, %di
    add %si, %di
    mov %ah, %cs:(_log_entries - _stand_in_start)(%di)
    mov %bl, %cs:(_log_entries - _stand_in_start + 1)(%di)
    mov %cl, %cs:(_log_entries - _stand_in_start + 2)(%di)
    incw %cs:(_log_count - _stand_in_start)
6:  test %cl, %cl
    pop %cx
    pop %di
    jnz 7f
8:  movb $0, %cs:(refusal_pending - _stand_in_start)
    pop %si
    pop %bx
9:  popf
    ljmp *%cs:(_old_vector - _stand_in_start)
7:  movb $1, %cs:(refusal_pending - _stand_in_start)
    pop %si                     # refused: carry set, AX = 32
    pop %bx
    popf
    push %bp
    mov %sp, %bp
    orw $1, 6(%bp)
    pop %bp
    mov $32, %ax
    iret

# ZF set when the name at DS:SI ends in the watched name (in any case) after
# its start, a \, a / or a :. Keeps every register.
names_the_file:
    push %ax
    push %bx
    push %cx
    push %di
    mov %si, %di
1:  cmpb $0, (%di)
    je 2f
    inc %di
    jmp 1b
2:  mov %di, %cx
    sub %si, %cx
    mov %cs:(_name_length - _stand_in_start), %bx
    cmp %bx, %cx
    jb 9f
    sub %bx, %di
    cmp %si, %di
    je 3f
    mov -1(%di), %al
    cmp $0x5c, %al
    je 3f
    cmp $0x2f, %al
    je 3f
    cmp $0x3a, %al
    je 3f
    jmp 9f
3:  mov %cs:(_name_length - _stand_in_start), %cx
    xor %bx, %bx
4:  jcxz 8f
    mov (%bx,%di), %al
    cmp $0x61, %al
    jb 5f
    cmp $0x7a, %al
    ja 5f
    sub $0x20, %al
5:  cmp %cs:(_watched_name - _stand_in_start)(%bx), %al
    jne 9f
    inc %bx
    dec %cx
    jmp 4b
8:  xor %ax, %ax
    jmp 10f
9:  mov $1, %ax
    or %ax, %ax
10: pop %di
    pop %cx
    pop %bx
    pop %ax
    ret

_old_vector:    .long 0
refusal_pending: .byte 0
_name_length:   .word 0
_log_count:     .word 0
_refused_modes: .space 256
_watched_name:  .space 64
_log_entries:   .space 3 * 32
_stand_in_end:
    .code32
    .text
)");

// Whether SHARE refuses an open in mode `wanted` while another program holds
// the file in mode `held`: each must let the other do what it asks (access in
// bits 0-2: 0 read, 1 write, 2 both; sharing in bits 4-6: 0 compatibility,
// 1 deny all, 2 deny write, 3 deny read, 4 deny none). Compatibility mode
// shares only with itself.
static bool clashes(unsigned wanted, unsigned held)
{
    const unsigned wanted_share = wanted & 0x70;
    const unsigned held_share = held & 0x70;
    if ((wanted_share == 0) != (held_share == 0)) {
        return true;
    }
    if (wanted_share == 0) {
        return false;
    }
    const auto writes = [](unsigned mode) { return (mode & 7) == 1 || (mode & 7) == 2; };
    const auto reads = [](unsigned mode) { return (mode & 7) == 0 || (mode & 7) == 2; };
    const auto denies_write = [](unsigned share) { return share == 0x10 || share == 0x20; };
    const auto denies_read = [](unsigned share) { return share == 0x10 || share == 0x30; };
    return (writes(wanted) && denies_write(held_share)) || (reads(wanted) && denies_read(held_share)) ||
           (writes(held) && denies_write(wanted_share)) || (reads(held) && denies_read(wanted_share));
}

static int offset_of(const char* label)
{
    return static_cast<int>(label - stand_in_start);
}

int main(int argc, char* argv[])
{
    if (argc < 5 || std::strlen(argv[2]) >= NAME_MAX) {
        std::fprintf(stderr, "usage: SHARING HELD NAME LOG PROGRAM [ARG...]\n");
        return 125;
    }
    const bool holding = std::strcmp(argv[1], "-") != 0;
    const unsigned held = holding ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 16)) : 0;
    // The handler, filled in here and then copied.
    const int size = static_cast<int>(stand_in_end - stand_in_start);
    char* handler = static_cast<char*>(std::malloc(static_cast<std::size_t>(size)));
    std::memcpy(handler, stand_in_start, static_cast<std::size_t>(size));
    for (unsigned mode = 0; mode < 256; ++mode) {
        handler[offset_of(refused_modes) + static_cast<int>(mode)] = holding && clashes(mode, held) ? 1 : 0;
    }
    const std::size_t length = std::strlen(argv[2]);
    for (std::size_t i = 0; i < length; ++i) {
        handler[offset_of(watched_name) + static_cast<int>(i)] =
            static_cast<char>(std::toupper(static_cast<unsigned char>(argv[2][i])));
    }
    handler[offset_of(name_length)] = static_cast<char>(length);

    // The file held, as the other program holds it, before any call is watched.
    int held_handle = -1;
    if (holding) {
        __dpmi_regs r{};
        dosmemput(argv[2], length + 1, __tb);
        r.h.ah = 0x3D;
        r.h.al = static_cast<unsigned char>(held);
        r.x.ds = static_cast<unsigned short>(__tb >> 4);
        r.x.dx = static_cast<unsigned short>(__tb & 15);
        __dpmi_int(0x21, &r);
        if ((r.x.flags & 1) != 0) {
            std::fprintf(stderr, "SHARING: cannot open %s\n", argv[2]);
            return 125;
        }
        held_handle = r.x.ax;
    }

    __dpmi_raddr previous;
    __dpmi_get_real_mode_interrupt_vector(0x21, &previous);
    std::memcpy(handler + offset_of(old_vector), &previous.offset16, 2);
    std::memcpy(handler + offset_of(old_vector) + 2, &previous.segment, 2);
    int selector = 0;
    const int segment = __dpmi_allocate_dos_memory((size + 15) / 16, &selector);
    if (segment == -1) {
        std::fprintf(stderr, "SHARING: no conventional memory\n");
        return 125;
    }
    dosmemput(handler, static_cast<std::size_t>(size), static_cast<unsigned long>(segment) * 16);
    __dpmi_raddr stand_in{0, static_cast<unsigned short>(segment)};
    __dpmi_set_real_mode_interrupt_vector(0x21, &stand_in);
    const int status = spawnv(P_WAIT, argv[4], argv + 4);
    __dpmi_set_real_mode_interrupt_vector(0x21, &previous);

    dosmemget(static_cast<unsigned long>(segment) * 16, static_cast<std::size_t>(size), handler);
    __dpmi_free_dos_memory(selector);
    if (held_handle >= 0) {
        __dpmi_regs r{};
        r.h.ah = 0x3E;
        r.x.bx = static_cast<unsigned short>(held_handle);
        __dpmi_int(0x21, &r);
    }
    std::FILE* log = std::fopen(argv[3], "wb");
    if (log == nullptr) {
        return 125;
    }
    unsigned short count = 0;
    std::memcpy(&count, handler + offset_of(log_count), 2);
    for (int i = 0; i < count && i < LOG_MAX; ++i) {
        const unsigned char* entry = reinterpret_cast<unsigned char*>(handler + offset_of(log_entries) + 3 * i);
        std::fprintf(log, "%02X %02X%s\n", entry[0], entry[1], entry[2] != 0 ? " refused" : "");
    }
    std::fclose(log);
    return status < 0 ? 125 : status;
}
