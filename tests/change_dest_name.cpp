// Preloaded (LD_PRELOAD) into capjoin by a test: at the moment that
// CAPJOIN_CHANGE_AT names, the name that CAPJOIN_CHANGE gives is removed, or,
// for "FROM TO", FROM is renamed over TO, as another run or program might do
// meanwhile. The moments:
//   exists  an open that was to create a file (O_EXCL) has found one there
//   lock    the first flock has taken its lock
// Each change is made once.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void change_at(const char* moment)
{
    static bool changed = false;
    const char* at = std::getenv("CAPJOIN_CHANGE_AT");
    const char* change = std::getenv("CAPJOIN_CHANGE");
    if (changed || at == nullptr || change == nullptr || std::strcmp(at, moment) != 0) {
        return;
    }
    changed = true;
    const int saved = errno;
    const std::string names = change;
    const std::size_t blank = names.find(' ');
    if (blank == std::string::npos) {
        unlink(names.c_str());
    } else {
        std::rename(names.substr(0, blank).c_str(), names.substr(blank + 1).c_str());
    }
    errno = saved;
}

int open_file(const char* call, const char* path, int flags, mode_t mode)
{
    using Real = int (*)(const char*, int, ...);
    const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, call));
    const int fd = real(path, flags, mode);
    if (fd < 0 && errno == EEXIST && (flags & O_EXCL) != 0) {
        change_at("exists");
    }
    return fd;
}

}  // namespace

extern "C" int open(const char* path, int flags, ...)
{
    std::va_list rest;
    va_start(rest, flags);
    const mode_t mode = (flags & O_CREAT) != 0 ? va_arg(rest, mode_t) : 0;
    va_end(rest);
    return open_file("open", path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...)
{
    std::va_list rest;
    va_start(rest, flags);
    const mode_t mode = (flags & O_CREAT) != 0 ? va_arg(rest, mode_t) : 0;
    va_end(rest);
    return open_file("open64", path, flags, mode);
}

extern "C" int flock(int fd, int operation)
{
    using Real = int (*)(int, int);
    const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "flock"));
    const int locked = real(fd, operation);
    if (locked == 0) {
        change_at("lock");
    }
    return locked;
}
