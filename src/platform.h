// What the tool needs of the operating system beyond standard C++: the only
// place that knows which system it runs on.
#ifndef CAPJOIN_PLATFORM_H
#define CAPJOIN_PLATFORM_H

#include <cstdio>

// True when the open stream is a folder (POSIX lets fopen open one for reading).
bool is_directory(std::FILE* stream);

// True when both paths name one file, or would once the missing one is
// created: the same path, another spelling of it, a hard link or a symbolic link.
bool names_same_file(const char* path, const char* other);

// Sets the process up before the join: standard output shows each message as
// it is printed when it is a terminal (to a file or a pipe it stays fully
// buffered), and a write past a file-size limit fails instead of ending the
// program, so that it is reported.
void configure_process();

#endif
