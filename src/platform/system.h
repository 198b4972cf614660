// What each system's own file gives the code that the systems share
// (shared.cpp). Exactly one of posix.cpp, windows.cpp and dos.cpp is built.
#ifndef CAPJOIN_PLATFORM_SYSTEM_H
#define CAPJOIN_PLATFORM_SYSTEM_H

#include <cstddef>
#include <cstdio>
#include <string>

// A file's identity as bytes that are equal for one file and differ between
// two: device and inode, volume and file index, or DOS's true name.
using FileIdentity = std::string;

// The identity of the existing file or folder that `path` names.
bool identify(const char* path, FileIdentity& identity);
// The identity of the file open in `stream`.
bool identify_open(std::FILE* stream, FileIdentity& identity);
// The identity of the file that standard output writes to; false when it is a
// character device (a terminal, the null device) or cannot be told.
bool identify_standard_output(FileIdentity& identity);

// Writes some of the `size` bytes by one write call of the system; returns
// how many, 0 on a failure.
std::size_t write_some(std::FILE* stream, const void* bytes, std::size_t size);

bool stdout_is_terminal();
void keep_writes_from_ending_the_run();
void watch_for_interrupts();

#endif
