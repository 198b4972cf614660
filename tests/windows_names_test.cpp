// What Windows path names say by their spelling (src/platform/windows_names.h),
// on this machine and under Wine: the Windows build refuses, unopened, a
// destination that names a device path.
#include <gtest/gtest.h>

#include <string>

#include "windows_names.h"

namespace {

// Prefix and tail decide together: \\?\C: and even \\.\C:\out.cap count as devices here, while
// \\?\C:\caps\out.cap in the next test is a file.
TEST(WindowsNames, DisksVolumesAndOtherDevicePathsAreDevices)
{
    for (const std::wstring name : {
             L"\\\\.\\PhysicalDrive0",
             L"//./physicaldrive1",
             L"\\\\.\\C:",
             L"\\\\.\\C:\\out.cap",
             L"\\\\.\\COM1",
             L"\\\\.\\Tape0",
             L"\\\\.\\pipe",
             L"\\\\?\\C:",
             L"\\\\?\\GLOBALROOT\\Device\\Harddisk0\\Partition1",
             L"\\\\?\\Volume{1b3b1146-4076-11e1-84aa-806e6f6e6963}\\",
             L"\\\\?\\PhysicalDrive0",
             L"\\??\\PhysicalDrive0",
             L"\\??\\C:",
         }) {
        // EXPECT rather than ASSERT lets the loop go on past a failure, so one run reports every
        // misjudged spelling; narrowing the name for the message loses nothing, as the list is all
        // ASCII.
        EXPECT_TRUE(windows::names_device_path(name)) << std::string(name.begin(), name.end());
    }
}

// Guards against refusing too much: \\.\pipe\capture must pass though the bare \\.\pipe above must
// not, and PhysicalDrive0 with no device prefix is an ordinary relative name.
TEST(WindowsNames, FilesPipesAndTheNullDeviceAreNoDevicePaths)
{
    for (const std::wstring name : {
             L"out.cap",
             L"PhysicalDrive0",
             L"sub\\PhysicalDrive0",
             L"C:\\caps\\out.cap",
             L"\\caps\\out.cap",
             L"\\\\server\\share\\out.cap",
             L"\\\\?\\C:\\caps\\out.cap",
             L"\\\\?\\UNC\\server\\share\\out.cap",
             L"\\??\\C:\\caps\\out.cap",
             L"\\\\.\\pipe\\capture",
             L"//./PIPE/capture",
             L"\\\\?\\pipe\\capture",
             L"\\\\server\\pipe\\capture",
             L"\\\\.\\NUL",
             L"NUL",
             L"C:\\caps\\nul.cap",
         }) {
        EXPECT_FALSE(windows::names_device_path(name)) << std::string(name.begin(), name.end());
    }
}

// A name is judged as the system resolves it (system_name): one that went
// through a pipe's folder and out of it (\\.\pipe\..\PhysicalDrive0) is a
// device path by then, and no pipe.
TEST(WindowsNames, OnlyAResolvedNameInAPipesFolderIsAPipe)
{
    struct PipeCase {
        std::wstring name;
        bool pipe;
    };
    const PipeCase cases[] = {
        {L"\\\\.\\pipe\\capture", true},
        {L"\\\\?\\pipe\\capture", true},
        {L"\\\\server\\pipe\\capture", true},
        {L"\\\\?\\UNC\\server\\pipe\\capture", true},
        {L"\\\\\\pipe\\capture", false},
        {L"\\\\\\server\\pipe\\capture", false},
        {L"\\\\?\\UNC\\\\pipe\\capture", false},
        {L"\\\\.\\pipe", false},
        {L"\\\\.\\pipes\\capture", false},
        {L"\\\\.\\PhysicalDrive0", false},
        {L"\\\\.\\C:", false},
        {L"C:\\pipe\\capture", false},
    };
    for (const PipeCase& c : cases) {
        EXPECT_EQ(windows::names_pipe(c.name), c.pipe) << std::string(c.name.begin(), c.name.end());
        if (c.pipe) {
            EXPECT_FALSE(windows::names_device_path(c.name)) << std::string(c.name.begin(), c.name.end());
        }
    }
}

// The null device by every spelling that opens it: the last part of the name
// is NUL before its extension, a colon or blanks, in any case and folder; a
// name that only holds NUL is a file.
TEST(WindowsNames, TheNullDeviceBySpelling)
{
    struct NullCase {
        std::wstring name;
        bool null_device;
    };
    const NullCase cases[] = {
        {L"nul", true},
        {L"NUL.txt", true},
        {L"nul:", true},
        {L"nul  ", true},
        {L"nul .cap", true},
        {L"\\\\.\\NUL", true},
        {L"C:\\caps\\Nul.cap", true},
        {L"caps/nul.cap", true},
        {L"C:nul", true},
        {L"null", false},
        {L"anul.cap", false},
        {L"nul1.cap", false},
        {L"n ul", false},
        {L"C:\\nul\\out.cap", false},
        {L"out.nul", false},
    };
    for (const NullCase& c : cases) {
        EXPECT_EQ(windows::names_null_device(c.name), c.null_device) << std::string(c.name.begin(), c.name.end());
    }
}

// The long form goes to full paths of MAX_PATH - 12 characters and more; one
// in the device space keeps its own, never \\?\UNC\.
TEST(WindowsNames, LongFormOfAFullPath)
{
    const std::wstring x244(244, L'x');
    const std::wstring x245(245, L'x');
    const std::wstring x300(300, L'x');
    struct LongCase {
        std::wstring full;
        std::wstring name;
    };
    const LongCase cases[] = {
        {L"C:\\" + x244, L"C:\\" + x244},
        {L"C:\\" + x245, L"\\\\?\\C:\\" + x245},
        {L"\\\\server\\share\\" + x245, L"\\\\?\\UNC\\server\\share\\" + x245},
        {L"\\\\.\\pipe\\" + x300, L"\\\\.\\pipe\\" + x300},
        {L"\\\\?\\C:\\" + x300, L"\\\\?\\C:\\" + x300},
        {L"\\\\?\\UNC\\server\\share\\" + x300, L"\\\\?\\UNC\\server\\share\\" + x300},
    };
    for (const LongCase& c : cases) {
        EXPECT_EQ(windows::long_form(c.full), c.name) << c.full.size() << " characters";
    }
}

}  // namespace
