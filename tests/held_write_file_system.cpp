/*
 * Serves a mounted folder through /dev/fuse and can park one write in the middle. The constructor
 * mounts the folder and starts a thread that runs serve(), which reads one kernel request at a
 * time and has answer() reply to it from memory. The test's thread and the serving thread share
 * the flags and the file's bytes under one mutex, and one condition variable announces their
 * changes. A test starts its writer, calls wait_until_held(), acts, then calls release().
 */
#include "held_write_file_system.h"

#include <fcntl.h>
#include <linux/fuse.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

const std::uint64_t ROOT = FUSE_ROOT_ID;
// Any number other than the root's would do; the kernel sends it back as `nodeid` in later
// requests about the file.
const std::uint64_t FILE_NODE = 2;
const char FILE_NAME[] = "out.cap";

}  // namespace

HeldWriteFileSystem::HeldWriteFileSystem(const std::string& folder, std::uint64_t hold_from)
    : folder_(folder), hold_from_(hold_from)
{
    const int device = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (device < 0) {
        return;
    }
    const std::string options = "fd=" + std::to_string(device) + ",rootmode=40000,user_id=0,group_id=0";
    if (mount("capjoin-test", folder.c_str(), "fuse", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        close(device);
        return;
    }
    // Set only once the mount has succeeded, so that mounted() is false and the destructor does
    // nothing after a failure, and set before the thread starts, since serve() reads it.
    device_ = device;
    server_ = std::thread([this] { serve(); });
}

HeldWriteFileSystem::~HeldWriteFileSystem()
{
    if (device_ < 0) {
        return;
    }
    // The order matters: a thread still waiting in answer() would never return to its read, so
    // join() would hang without the release. The unmount then makes that read fail, which ends
    // serve(), and the descriptor is closed only when the thread no longer uses it.
    release();
    umount2(folder_.c_str(), MNT_DETACH);
    server_.join();
    close(device_);
}

bool HeldWriteFileSystem::wait_until_held()
{
    // Bounded for a writer that fails before, not timed.
    std::unique_lock<std::mutex> lock(mutex_);
    // `ended_` cuts the wait short when the serving thread has stopped. `held_` is never cleared,
    // so a later call returns true at once.
    changed_.wait_for(lock, std::chrono::seconds(60), [this] { return held_ || ended_; });
    return held_;
}

void HeldWriteFileSystem::release()
{
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
}

std::string HeldWriteFileSystem::contents()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return contents_;
}

void HeldWriteFileSystem::serve()
{
    // Room for the largest request: a page of data after its header.
    std::vector<char> request(FUSE_MIN_READ_BUFFER + 65536);
    for (;;) {
        // ENOENT: the request read was interrupted meanwhile.
        const ssize_t got = read(device_, request.data(), request.size());
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == ENOENT)) {
            continue;
        }
        if (got < 0 || !answer(request.data())) {
            break;
        }
    }
    // Reached on every way out of the loop, so that a test in wait_until_held() is woken.
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    changed_.notify_all();
}

// Answers one request; false once the file system is to end.
bool HeldWriteFileSystem::answer(const void* request)
{
    const auto* in = static_cast<const fuse_in_header*>(request);
    const char* argument = static_cast<const char*>(request) + sizeof(fuse_in_header);
    std::unique_lock<std::mutex> lock(mutex_);
    // Room for the header comes first and is filled in last, when the length of what follows it is
    // known.
    std::vector<char> out(sizeof(fuse_out_header));
    const auto add = [&out](const void* bytes, std::size_t size) {
        out.insert(out.end(), static_cast<const char*>(bytes), static_cast<const char*>(bytes) + size);
    };
    const auto attributes = [this](std::uint64_t node) {
        fuse_attr attr{};
        attr.ino = node;
        attr.mode = node == ROOT ? S_IFDIR | 0755 : S_IFREG | 0644;
        attr.nlink = node == ROOT ? 2 : 1;
        attr.size = node == ROOT ? 0 : contents_.size();
        attr.blksize = 4096;
        return attr;
    };
    const auto add_entry = [&](std::uint64_t node) {
        // The validity times stay zero, so the kernel does not go on trusting an old size or name.
        fuse_entry_out entry{};
        entry.nodeid = node;
        entry.attr = attributes(node);
        add(&entry, sizeof entry);
    };
    int error = 0;
    switch (in->opcode) {
    case FUSE_INIT: {
        const auto* init = reinterpret_cast<const fuse_init_in*>(argument);
        fuse_init_out reply{};
        reply.major = FUSE_KERNEL_VERSION;
        reply.minor = FUSE_KERNEL_MINOR_VERSION;
        reply.max_readahead = init->max_readahead;
        // Splits a large write into requests of at most 4096 bytes, which is what lets one be held
        // part way. The flags stay zero, so no write-back cache is agreed and the writer waits for
        // the answers.
        reply.max_write = 4096;
        reply.max_background = 1;
        reply.congestion_threshold = 1;
        add(&reply, sizeof reply);
        break;
    }
    case FUSE_LOOKUP:
        if (in->nodeid == ROOT && std::strcmp(argument, FILE_NAME) == 0 && exists_) {
            add_entry(FILE_NODE);
        } else {
            error = ENOENT;
        }
        break;
    case FUSE_GETATTR:
    case FUSE_SETATTR: {
        if (in->opcode == FUSE_SETATTR) {
            const auto* set = reinterpret_cast<const fuse_setattr_in*>(argument);
            // Truncation, also that of an open with O_TRUNC, arrives as a size change. Changes to
            // other attributes are accepted and ignored.
            if ((set->valid & FATTR_SIZE) != 0) {
                contents_.resize(set->size);
            }
        }
        fuse_attr_out reply{};
        reply.attr = attributes(in->nodeid);
        add(&reply, sizeof reply);
        break;
    }
    case FUSE_CREATE:
    case FUSE_OPEN: {
        if (in->opcode == FUSE_CREATE) {
            const char* name = argument + sizeof(fuse_create_in);
            if (in->nodeid != ROOT || std::strcmp(name, FILE_NAME) != 0) {
                error = EACCES;
                break;
            }
            exists_ = true;
            contents_.clear();
            // A create is answered by the entry followed by the open reply, in that order; a plain
            // open gets the second alone.
            add_entry(FILE_NODE);
        }
        fuse_open_out open_reply{};
        open_reply.fh = 1;
        add(&open_reply, sizeof open_reply);
        break;
    }
    case FUSE_WRITE: {
        const auto* write_in = reinterpret_cast<const fuse_write_in*>(argument);
        const char* data = argument + sizeof(fuse_write_in);
        // Only the request's start counts: with a hold from 65536, 4096 bytes at 61440 pass and
        // those at 65536 are held. The wait gives up the mutex, so contents() can be called
        // meanwhile and shows the file without the held bytes. No other request is read until
        // release().
        if (!released_ && write_in->offset >= hold_from_) {
            held_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
        }
        // Grows the file first, filling a gap with zeros: 50 bytes at offset 80 of a 100-byte file
        // make it 130 long.
        if (contents_.size() < write_in->offset + write_in->size) {
            contents_.resize(write_in->offset + write_in->size);
        }
        contents_.replace(write_in->offset, write_in->size, data, write_in->size);
        fuse_write_out reply{};
        reply.size = write_in->size;
        add(&reply, sizeof reply);
        break;
    }
    case FUSE_FLUSH:
    case FUSE_RELEASE:
    case FUSE_RELEASEDIR:
    case FUSE_OPENDIR:
        if (in->opcode == FUSE_OPENDIR) {
            fuse_open_out open_reply{};
            add(&open_reply, sizeof open_reply);
        }
        break;
    case FUSE_FORGET:
    case FUSE_BATCH_FORGET:
    case FUSE_INTERRUPT:
        // Answered by no reply. An interrupted write is answered as it is.
        return true;
    case FUSE_DESTROY:
        return false;
    default:
        // Reads of the file end here too, so a test gets its bytes from contents(), not through
        // the mount.
        error = ENOSYS;
        break;
    }
    // Taken only after the last insertion, which may have moved the buffer.
    auto* header = reinterpret_cast<fuse_out_header*>(out.data());
    if (error != 0) {
        out.resize(sizeof(fuse_out_header));
    }
    header->len = static_cast<std::uint32_t>(out.size());
    header->error = -error;
    header->unique = in->unique;
    // ENODEV means that the file system is unmounted; after another failure, such as a request
    // that is gone, serving goes on.
    return write(device_, out.data(), out.size()) >= 0 || errno != ENODEV;
}
