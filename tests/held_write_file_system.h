// A file system of one file, out.cap, that the kernel's FUSE module mounts on
// a folder and a thread of the test serves: each write to the file reaches it
// as requests of a page each, the writer waiting in its write call for each
// answer. The first request that writes at or past a given offset is held
// unanswered until the test lets it go, so that the writer sleeps part way
// through a large write, where a signal can be sent to it.
#ifndef CAPJOIN_TESTS_HELD_WRITE_FILE_SYSTEM_H
#define CAPJOIN_TESTS_HELD_WRITE_FILE_SYSTEM_H

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

class HeldWriteFileSystem {
public:
    // Mounts on `folder`, an empty folder; mounted() tells whether that could be done.
    HeldWriteFileSystem(const std::string& folder, std::uint64_t hold_from);
    // Lets a held request go, unmounts, and ends the thread.
    ~HeldWriteFileSystem();
    HeldWriteFileSystem(const HeldWriteFileSystem&) = delete;
    HeldWriteFileSystem& operator=(const HeldWriteFileSystem&) = delete;

    bool mounted() const { return device_ >= 0; }
    // Waits until a request is held; false when none is within a minute.
    bool wait_until_held();
    // Answers the held request, and every one after it at once.
    void release();
    // What out.cap holds.
    std::string contents();

private:
    void serve();
    bool answer(const void* request);

    std::string folder_;
    std::uint64_t hold_from_;
    int device_ = -1;
    std::thread server_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
    bool ended_ = false;
    bool exists_ = false;
    std::string contents_;
};

#endif
