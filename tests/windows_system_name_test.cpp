// The name that Windows is given for a path (src/platform/windows_names.h),
// run under Wine, which makes the full paths as Windows does but enforces no
// length limit: the \\?\ form is checked here, on the exact string.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "windows_names.h"

namespace {

std::string x(std::size_t count)
{
    return std::string(count, 'x');
}

std::wstring wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

struct NameCase {
    std::string path;
    std::wstring name;
};

void expect_names(const std::vector<NameCase>& cases)
{
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(system_name({c.path.c_str(), -1}), c.name);
    }
}

// A name is its full path, as the system resolves it, so that it is judged
// and opened as the same string. From a full path of MAX_PATH - 12 (248)
// characters on, the longest that CreateDirectory takes for a folder (room
// for an 8.3 name in it), the name is \\?\ and the full path.
TEST(SystemName, FromAFullPathOfMaxPathLessTwelveOnIsTheLongForm)
{
    ASSERT_EQ(MAX_PATH - 12, 248);
    ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\windows"));
    expect_names({
        {"a.cap", L"C:\\windows\\a.cap"},
        {"C:\\a.cap", L"C:\\a.cap"},
        {"C:/a/./b/../c.cap", L"C:\\a\\c.cap"},
        // Drive paths of 247 and 248 characters.
        {"C:\\" + x(244), wide("C:\\" + x(244))},
        {"C:\\" + x(245), wide("\\\\?\\C:\\" + x(245))},
        // Forward slashes, . and .., which \\?\ would take as they are.
        {"C:/a/./b/../" + x(250), wide("\\\\?\\C:\\a\\" + x(250))},
        // Relative to C:\windows: full paths of 247 and 248 characters.
        {"sub\\" + x(232), wide("C:\\windows\\sub\\" + x(232))},
        {"sub\\" + x(233), wide("\\\\?\\C:\\windows\\sub\\" + x(233))},
        {"..\\" + x(245), wide("\\\\?\\C:\\" + x(245))},
        {"\\" + x(245), wide("\\\\?\\C:\\" + x(245))},
        // UNC paths: 247 and 248 characters, and with forward slashes.
        {"\\\\server\\share\\" + x(232), wide("\\\\server\\share\\" + x(232))},
        {"\\\\server\\share\\" + x(233), wide("\\\\?\\UNC\\server\\share\\" + x(233))},
        {"//server/share/" + x(233), wide("\\\\?\\UNC\\server\\share\\" + x(233))},
        // Already in the long form, at any length.
        {"\\\\?\\C:\\a.cap", L"\\\\?\\C:\\a.cap"},
        {"\\\\?\\C:\\" + x(300), wide("\\\\?\\C:\\" + x(300))},
    });
}

// A short relative name is long once made full in a deep current folder.
TEST(SystemName, AShortNameInADeepFolderIsTheLongForm)
{
    const std::string folder = "C:\\windows\\temp\\" + x(229);
    ASSERT_EQ(folder.size(), 245u);
    ASSERT_TRUE(CreateDirectoryW(wide(folder).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(SetCurrentDirectoryW(wide(folder).c_str()));
    expect_names({
        {"a", wide(folder + "\\a")},
        {"ab", wide("\\\\?\\" + folder + "\\ab")},
        {"a.cap", wide("\\\\?\\" + folder + "\\a.cap")},
    });
    ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\windows"));
    EXPECT_TRUE(RemoveDirectoryW(wide(folder).c_str()));
}

// A name that goes through a pipe's folder and out of it is what it resolves
// to, a device path, which is then refused unopened. No name here reaches a
// disk or a volume, even misjudged.
TEST(SystemName, ANameIsJudgedAsItResolves)
{
    ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\windows"));
    expect_names({
        {"\\\\.\\pipe\\..\\NoSuchDevice0", L"\\\\.\\NoSuchDevice0"},
        {"\\\\.\\pipe\\x\\..\\..\\NoSuchDevice0", L"\\\\.\\NoSuchDevice0"},
        {"//./pipe/../NoSuchDevice0", L"\\\\.\\NoSuchDevice0"},
        {"\\\\.\\pipe\\capture", L"\\\\.\\pipe\\capture"},
        {"\\\\.\\pipe\\" + x(300), wide("\\\\.\\pipe\\" + x(300))},
    });
    for (const char* name : {"\\\\.\\pipe\\..\\NoSuchDevice0", "\\\\.\\pipe\\x\\..\\..\\NoSuchDevice0"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(windows::names_device_path(system_name({name, -1})));
        EXPECT_FALSE(windows::names_pipe(system_name({name, -1})));
    }
}

}  // namespace
