// Preloaded (LD_PRELOAD) into capjoin by a test: once the first flock has
// taken its lock, the name that CAPJOIN_AFTER_LOCK gives is removed, or, for
// "FROM TO", FROM is renamed over TO, as another run or program might do in
// between the run's open of its destination and its check of the name.
#include <dlfcn.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int flock(int fd, int operation)
{
    using Real = int (*)(int, int);
    const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "flock"));
    const int locked = real(fd, operation);
    static bool changed = false;
    const char* change = std::getenv("CAPJOIN_AFTER_LOCK");
    if (locked == 0 && !changed && change != nullptr) {
        changed = true;
        const std::string names = change;
        const std::size_t blank = names.find(' ');
        if (blank == std::string::npos) {
            unlink(names.c_str());
        } else {
            std::rename(names.substr(0, blank).c_str(), names.substr(blank + 1).c_str());
        }
    }
    return locked;
}
