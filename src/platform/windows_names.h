// The name that Windows is given for a path that the tool was given.
#ifndef CAPJOIN_PLATFORM_WINDOWS_NAMES_H
#define CAPJOIN_PLATFORM_WINDOWS_NAMES_H

#include <string>

// The wide argument that `path` is, or else its conversion from the ANSI code
// page; one whose full path is too long for the usual calls goes as \\?\ (or
// \\?\UNC\) and its full path.
std::wstring system_name(const char* path);

#endif
