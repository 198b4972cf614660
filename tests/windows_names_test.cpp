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

}  // namespace
