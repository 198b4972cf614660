// Runs the built capjoin and builds the capture files that it is run on.
//
// CAPJOIN_PROGRAM names the program to run (default: the one built beside the
// tests), CAPJOIN_FAULTY_PROGRAM its build whose calls can be made to fail,
// CAPJOIN_RUNNER a command to run it through (tools/wine-run,
// tools/dosbox-run), CAPJOIN_CRLF=1 says that its console ends lines with CR
// LF, and CAPJOIN_SYSTEM (linux, windows or dos; default linux) which system
// it is built for.
#ifndef CAPJOIN_TESTS_HARNESS_H
#define CAPJOIN_TESTS_HARNESS_H

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct RunResult {
    int status;          // exit status; 128 + the signal if one ended the program
    std::string output;  // standard output, byte for byte
    std::string errors;  // standard error: the program writes none (a sanitizer might)
};

// Where the program's standard output goes.
enum class Stdout {
    PIPE,    // a pipe, read into RunResult::output
    CLOSED,  // no descriptor 1 at all
    FILE,    // `stdout_path`, created or truncated as the shell's > does
    FILE_READ_WRITE,  // `stdout_path` opened for reading and writing, not cut, as 1<> does
    FILE_APPEND,      // `stdout_path` opened for appending, as >> does
    TERMINAL,         // a pseudo-terminal, standard input too; what it shows is read into RunResult::output
};

struct RunOptions {
    unsigned long file_size_limit = 0;  // when not 0, the largest file in bytes that it may write
    Stdout stdout_to = Stdout::PIPE;
    std::string stdout_path = "";       // for Stdout::FILE and the like, relative to the run's folder
    std::size_t close_pipe_after = 0;   // for Stdout::PIPE, when not 0: read so many bytes, then close it
    std::vector<std::string> environment = {};  // NAME=value settings added for the program (and its runner)
    bool errors_to_stdout = false;      // standard error goes where standard output goes, as 2>&1 does
    bool errors_closed = false;         // no descriptor 2 at all, as 2>&- leaves it
    // (a descriptor of the test's, the number the program has it by)
    std::vector<std::pair<int, int>> descriptors = {};
    std::vector<int> ignored_signals = {};  // signals that the program starts with ignored, as under nohup
    // When not empty: the tests' build of the program is run instead, whose
    // calls on files fail as this plan says (tests/faults/fault_plan.h).
    std::string faults = "";
};

// Runs the program in `dir` with `args` after its name, with no descriptor
// open but the three standard ones and those that `options` gives, every
// signal at its default action but those that it ignores, and no core file
// written.
RunResult run_capjoin(const std::string& dir, const std::vector<std::string>& args, const RunOptions& options = {});

// The program started in `dir` and left running, for the caller to wait for:
// its standard output and error go to the null device. `options` gives its
// descriptors and signals, as run_capjoin takes them. Returns its process id.
int start_capjoin(const std::string& dir, const std::vector<std::string>& args, const RunOptions& options = {});
// The same, but with its standard output going to a pipe whose reading end
// is returned in `output`, for the caller to read, or to hold: the program
// then waits once the pipe is full.
int start_capjoin_with_output(const std::string& dir, const std::vector<std::string>& args, int& output);
// Waits for the program started so, and returns its exit status (128 + the
// signal if one ended it).
int wait_for_capjoin(int pid);

// Waits for an event by checking `condition` until it holds: true then. The
// bound, in seconds, only stops a test that would hang (false then); it never
// decides the outcome of one that works.
bool wait_until(const std::function<bool()>& condition, int bound_seconds = 60);
// True once the process has ended; it is left to be waited for.
bool has_ended(int pid);
// The system call that the process is in, as Linux shows in
// /proc/PID/syscall: its number, then its arguments in hexadecimal.
std::vector<std::string> system_call(int pid);
// Waits until the process is blocked in a write to descriptor `fd`. False if
// the process ends first.
bool wait_until_blocked_in_write(int pid, int fd);
// Another program built for the system under test (a helper of the tests),
// started in `dir` as the program is, through CAPJOIN_RUNNER: its standard
// input and output are pipes whose other ends are returned, `input` to write
// to or close and `output` to read. Returns its process id.
int start_helper(const std::string& dir, const std::string& program, const std::vector<std::string>& args, int& input,
                 int& output);


// The program's path as it is started, and that of its build for the tests
// whose calls on files can be made to fail (CAPJOIN_FAULTY_PROGRAM).
std::string capjoin_program();
std::string capjoin_faulty_program();
// True when the program runs directly, not through CAPJOIN_RUNNER.
bool runs_natively();

enum class System { LINUX, WINDOWS, DOS };
System system_under_test();

// Comparisons whose failure stays a few lines long, however large what they
// compare. Of bytes (a destination, a source): both sizes, the first offset
// that differs and the bytes around it in hexadecimal. Of console text (a
// report): the first line that differs, in both texts, read as Shift-JIS in
// UTF-8 (a byte that is not Shift-JIS shown as \xNN, line ends as \r \n), and
// its bytes around the first one that differs.
std::string bytes_difference(const std::string& actual, const std::string& expected);
std::string report_difference(const std::string& actual, const std::string& expected);
// For EXPECT_PRED_FORMAT2, through the macros below.
testing::AssertionResult same_bytes(const char* actual_text, const char* expected_text, const std::string& actual,
                                    const std::string& expected);
testing::AssertionResult same_report(const char* actual_text, const char* expected_text, const std::string& actual,
                                     const std::string& expected);
#define EXPECT_SAME_BYTES(actual, expected) EXPECT_PRED_FORMAT2(same_bytes, actual, expected)
#define ASSERT_SAME_BYTES(actual, expected) ASSERT_PRED_FORMAT2(same_bytes, actual, expected)
#define EXPECT_SAME_REPORT(actual, expected) EXPECT_PRED_FORMAT2(same_report, actual, expected)
#define ASSERT_SAME_REPORT(actual, expected) ASSERT_PRED_FORMAT2(same_report, actual, expected)

// `text` with the line ends that the program's console writes.
std::string console(const std::string& text);

// A fresh folder, removed with what it holds when the object goes.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// Writes the file, making the folders that it needs.
void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

// ---- Capture bytes ------------------------------------------------------

std::string le16(int value);
extern const std::string SIGNATURE;  // the 16 characters and 0x1A
std::string header(int type, int length, int reserved = 0);
std::string data_record(int type, const std::string& body);
extern const std::string END_RECORD;

// Each compared field has a value of its own, so that a field mistaken for
// another prints a wrong number.
struct Version {
    int major = 4;
    int minor = 2;
    unsigned time = (9u << 11) | (30u << 5) | 4u;         // 9:30:08
    unsigned date = ((2026u - 1980u) << 9) | (1u << 5) | 15u;  // 2026-01-15
    int type = 1;
    int network = 7;
    int format = 3;
    int time_unit = 5;
    std::string extra = std::string("\x11\x22\x33\x44\x55\x66", 6);
};
std::string version_body(const Version& version);
std::string version_record(const Version& version, int length = 18);

// `count` bytes that differ from record to record.
std::string body_bytes(std::size_t count, unsigned seed);

#endif
