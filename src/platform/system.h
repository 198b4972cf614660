// What each system's own file gives the code that the systems share
// (shared.cpp). Exactly one of posix.cpp, windows.cpp and dos.cpp is built.
#ifndef CAPJOIN_PLATFORM_SYSTEM_H
#define CAPJOIN_PLATFORM_SYSTEM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform.h"

// The identity of the file that standard output (`stream` 1) or standard
// error (2) writes to; false when it is a character device (a terminal, the
// null device) or cannot be told.
bool identify_standard_stream(int stream, FileIdentity& identity);

// One write call of the system: some of the `size` bytes to the destination,
// or of report text to standard output (`stream` 1) or standard error (2).
// Returns how many were taken, 0 on a failure or when an interrupt came
// before any was.
std::size_t write_dest_some(DestHandle file, const void* bytes, std::size_t size);
std::size_t write_console_some(int stream, const char* text, std::size_t size);
// Writes the name of `path` to standard output (`stream` 1) or standard error
// (2) in the stream's own characters, where it has them (a Windows console,
// from the wide argument): true then. False where the stream takes the
// report's bytes.
bool write_console_name(int stream, const ArgumentPath& path);

void keep_writes_from_ending_the_run();
void watch_for_interrupts();

#endif
