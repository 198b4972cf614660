// Preloaded (LD_PRELOAD) into capjoin by a test: a file can still be emptied,
// but every other cut fails with EIO, as on a failing disk, so that the
// cut-back after a failed write fails.
#include <dlfcn.h>
#include <sys/types.h>

#include <cerrno>

namespace {

template <typename Offset>
int cut(const char* name, int fd, Offset length)
{
    if (length != 0) {
        errno = EIO;
        return -1;
    }
    using Real = int (*)(int, Offset);
    const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, name));
    return real(fd, length);
}

}  // namespace

extern "C" int ftruncate(int fd, off_t length)
{
    return cut("ftruncate", fd, length);
}

extern "C" int ftruncate64(int fd, off64_t length)
{
    return cut("ftruncate64", fd, length);
}
