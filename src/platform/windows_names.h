// Windows path names: the name that Windows is given for a path that the
// tool was given (system_name, in windows.cpp), and what names say by their
// spelling alone, apart from the calls that open them, so that the tests
// built for this machine check them too: the null device, a named pipe, and
// a device path. Nothing inline here calls Windows.
#ifndef CAPJOIN_PLATFORM_WINDOWS_NAMES_H
#define CAPJOIN_PLATFORM_WINDOWS_NAMES_H

#include <cwctype>
#include <string>

#include "platform.h"

namespace windows {

// `name` in lower case, with each / as \.
inline std::wstring folded_name(const std::wstring& name)
{
    std::wstring folded;
    for (const wchar_t c : name) {
        folded += c == L'/' ? L'\\' : static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(c)));
    }
    return folded;
}

// True when the last part of `name`, without its extension, is NUL: the
// null device, in any folder, with any extension.
inline bool names_null_device(const std::wstring& name)
{
    const std::size_t slash = name.find_last_of(L"\\/");
    std::wstring base = slash == std::wstring::npos ? name : name.substr(slash + 1);
    if (base.size() >= 2 && base[1] == L':') {
        base.erase(0, 2);
    }
    base = folded_name(base.substr(0, base.find_first_of(L".:")));
    while (!base.empty() && base.back() == L' ') {
        base.pop_back();
    }
    return base == L"nul";
}

// True when `name`, a full path as the system resolves it (system_name), is a
// named pipe's: \\HOST\pipe\NAME, HOST being "." or "?" for this machine, or
// \\?\UNC\HOST\pipe\NAME, HOST not empty. A name that only went through a
// pipe's folder (\\.\pipe\..\C:) is resolved by then, and is none.
inline bool names_pipe(const std::wstring& name)
{
    std::wstring folded = folded_name(name);
    if (folded.rfind(L"\\\\?\\unc\\", 0) == 0) {
        folded.erase(2, 6);
    }
    const std::size_t host_end = folded.find(L'\\', 2);
    return folded.rfind(L"\\\\", 0) == 0 && host_end != std::wstring::npos && host_end > 2 &&
           folded.compare(host_end, 6, L"\\pipe\\") == 0;
}

// True when `name`, a full path as the system resolves it (system_name), is a
// path in the system's device space that opens no file in a folder: a disk (\\.\PhysicalDrive0), a volume (\\.\C:, \\?\C:,
// \\?\Volume{...}), \\?\GLOBALROOT\..., and any other name that starts
// with \\.\, \\?\ or \??\ but a named pipe, the null device (\\.\NUL)
// and, after \\?\ or \??\, a drive's folders (\\?\C:\...) or a share's
// (\\?\UNC\...).
inline bool names_device_path(const std::wstring& name)
{
    const std::wstring folded = folded_name(name);
    const bool device_space = folded.rfind(L"\\\\.\\", 0) == 0;
    const bool raw = folded.rfind(L"\\\\?\\", 0) == 0 || folded.rfind(L"\\??\\", 0) == 0;
    if (!(device_space || raw) || names_pipe(name)) {
        return false;
    }
    const std::wstring rest = folded.substr(4);
    if (device_space) {
        return rest != L"nul";
    }
    const bool drive_folder = rest.size() >= 3 && std::iswalpha(static_cast<std::wint_t>(rest[0])) &&
                              rest.compare(1, 2, L":\\") == 0;
    return !drive_folder && rest.rfind(L"unc\\", 0) != 0;
}

// The name that the system is given for the full path `full`: as it is while
// it is shorter than MAX_PATH (260) - 12 characters, since the usual calls
// take a full path of fewer than MAX_PATH characters, and CreateDirectory a
// folder's of at most MAX_PATH - 12, which leaves room for an 8.3 name in it.
// From that length on, it goes as \\?\ (\\?\UNC\ for a share's) and the
// full path, which the system then takes as it is. A full path in the device
// space (\\.\, \\?\) is left as it is.
inline std::wstring long_form(const std::wstring& full)
{
    const std::size_t max_path = 260;
    if (full.size() < max_path - 12 || full.rfind(L"\\\\.\\", 0) == 0 || full.rfind(L"\\\\?\\", 0) == 0) {
        return full;
    }
    if (full.rfind(L"\\\\", 0) == 0) {
        return L"\\\\?\\UNC\\" + full.substr(2);
    }
    return L"\\\\?\\" + full;
}

}  // namespace windows

// The full path of the wide argument that `path` is (or else of its
// conversion from the ANSI code page), as GetFullPathNameW resolves it, in
// its long form (windows::long_form); an NT name (\??\...) as it is. Empty
// when the full path cannot be had. Every name is judged and opened as this.
std::wstring system_name(const ArgumentPath& path);

#endif
