/*
 * Runs the program under test in child processes under controlled conditions, waits on it, and
 * builds input bytes and failure messages for the tests. The run and start functions put a command
 * together from the CAPJOIN_ environment variables and hand it to spawn, which forks, rearranges
 * descriptors, limits and signals in the child, and then executes it. run_capjoin also collects
 * output and status, while the start functions return a process id that the caller must later pass
 * to wait_for_capjoin. The comparison functions locate the first difference and show it as text or
 * hexadecimal. The record functions put little-endian fields together into capture data.
 */
#include "harness.h"

#include <fcntl.h>
#include <iconv.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#if !defined(CAPJOIN_DEFAULT_PROGRAM) || !defined(CAPJOIN_DEFAULT_FAULTY_PROGRAM)
#error "CAPJOIN_DEFAULT_PROGRAM and CAPJOIN_DEFAULT_FAULTY_PROGRAM name the programs under test"
#endif

namespace {

// A variable that is set but empty counts as unset, so callers need only test for null.
const char* setting(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// Splits on whitespace alone, with no quoting: a runner path that contains a space would become
// two words.
std::vector<std::string> split_words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

}  // namespace

std::string capjoin_program()
{
    const char* program = setting("CAPJOIN_PROGRAM");
    return program != nullptr ? program : CAPJOIN_DEFAULT_PROGRAM;
}

std::string capjoin_faulty_program()
{
    const char* program = setting("CAPJOIN_FAULTY_PROGRAM");
    return program != nullptr ? program : CAPJOIN_DEFAULT_FAULTY_PROGRAM;
}

bool runs_natively()
{
    return setting("CAPJOIN_RUNNER") == nullptr;
}

System system_under_test()
{
    // Unset means linux. The match is exact and case-sensitive, and any other value throws, so a
    // misspelt setting cannot quietly select the wrong expectations.
    const char* system = setting("CAPJOIN_SYSTEM");
    if (system == nullptr || std::string(system) == "linux") {
        return System::LINUX;
    }
    if (std::string(system) == "windows") {
        return System::WINDOWS;
    }
    if (std::string(system) == "dos") {
        return System::DOS;
    }
    throw std::runtime_error(std::string("CAPJOIN_SYSTEM is not linux, windows or dos: ") + system);
}

// Reads to the end, or until `limit` bytes when that is not 0.
static std::string read_all(int fd, std::size_t limit)
{
    std::string all;
    char chunk[65536];
    while (limit == 0 || all.size() < limit) {
        // Never asks for more than the limit still allows: with a limit of 70000, a full first
        // read of 65536 leaves at most 4464 for the next.
        const std::size_t wanted = limit == 0 ? sizeof chunk : std::min(sizeof chunk, limit - all.size());
        const ssize_t got = read(fd, chunk, wanted);
        // Errors end the loop just like end of file. A terminal needs this, since on Linux its
        // master side reports EIO, not 0, once the other side is closed.
        if (got <= 0) {
            return all;
        }
        all.append(chunk, static_cast<std::size_t>(got));
    }
    return all;
}

namespace {

// Puts the runner's words first, then the program, then the arguments: a runner of "run -q" and
// the argument "a" give run, -q, program, a.
std::vector<std::string> command_line(const std::vector<std::string>& args, const std::string& program = capjoin_program())
{
    std::vector<std::string> command;
    if (const char* runner = setting("CAPJOIN_RUNNER")) {
        command = split_words(runner);
    }
    command.push_back(program);
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

// The program that `options` asks for: the tests' build when it plans faults.
std::string program_for(const RunOptions& options)
{
    return options.faults.empty() ? capjoin_program() : capjoin_faulty_program();
}

// In the forked child: sets up descriptor `fd` as `source` says (-1: closed).
bool place_descriptor(int source, int fd)
{
    // A descriptor that is already closed (EBADF) counts as success. In the other case dup2 leaves
    // close-on-exec off the copy, so pipes opened with O_CLOEXEC still reach the program as its
    // standard streams.
    if (source < 0) {
        return close(fd) == 0 || errno == EBADF;
    }
    return dup2(source, fd) >= 0;
}

// How the shell opens a file for standard output, by Stdout.
int output_flags(Stdout stdout_to)
{
    switch (stdout_to) {
    case Stdout::FILE_READ_WRITE:
        return O_RDWR | O_CREAT;
    case Stdout::FILE_APPEND:
        return O_WRONLY | O_CREAT | O_APPEND;
    default:
        return O_WRONLY | O_CREAT | O_TRUNC;
    }
}

// Forks and runs `command` in `dir` with the standard streams given (-1:
// closed), and the rest as `options` says; its output file, when it names one,
// is opened as descriptor 1 instead.
pid_t spawn(const std::string& dir, std::vector<std::string> command, int in_fd, int out_fd, int errors_fd,
            const RunOptions& options = {})
{
    // The pointers refer into `command`, which is taken by value so that its words are writable
    // and outlive the call to execvp. The list must end in a null pointer.
    std::vector<char*> argv;
    for (std::string& word : command) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    // A local copy, because putenv keeps the pointer it is given; the strings must stay in place
    // until execvp. The fault plan goes last, so it wins over a CAPJOIN_FAULTS entry in
    // options.environment.
    std::vector<std::string> environment = options.environment;
    if (!options.faults.empty()) {
        environment.push_back("CAPJOIN_FAULTS=" + options.faults);
    }
    const bool to_file = options.stdout_to == Stdout::FILE || options.stdout_to == Stdout::FILE_READ_WRITE ||
                         options.stdout_to == Stdout::FILE_APPEND;
    const long max_fd = std::min(sysconf(_SC_OPEN_MAX), 4096L);
    const pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child != 0) {
        return child;
    }
    // The given descriptors, first out of the way of those placed below them.
    std::vector<std::pair<int, int>> given;
    for (const auto& [fd, number] : options.descriptors) {
        // F_DUPFD picks the lowest free number from max_fd / 2 up, 512 for a limit of 1024.
        // Without this, swapping descriptors 5 and 6 would overwrite one source before it was
        // copied. A failed copy is stored as -1 and caught when it is placed.
        given.push_back({fcntl(fd, F_DUPFD, static_cast<int>(max_fd) / 2), number});
    }
    // Soft and hard limit are equal, so an unprivileged program cannot raise its own limit again.
    const rlimit limit{options.file_size_limit, options.file_size_limit};
    const rlimit no_core{0, 0};
    // The order matters. The change of directory comes first, so a relative stdout_path is
    // resolved inside `dir`. Standard output is placed before standard error, so that
    // errors_to_stdout duplicates the new descriptor 1 and not the one inherited from the tests.
    // Any failure ends the child with 126; it must use _exit, which skips the exit handlers and
    // stream buffers copied from the parent.
    if (chdir(dir.c_str()) != 0 ||
        (to_file && (out_fd = open(options.stdout_path.c_str(), output_flags(options.stdout_to), 0644)) < 0) ||
        !place_descriptor(in_fd, STDIN_FILENO) || !place_descriptor(out_fd, STDOUT_FILENO) ||
        !place_descriptor(options.errors_closed      ? -1
                          : options.errors_to_stdout ? STDOUT_FILENO
                                                     : errors_fd,
                          STDERR_FILENO) ||
        (options.file_size_limit != 0 && setrlimit(RLIMIT_FSIZE, &limit) != 0) ||
        setrlimit(RLIMIT_CORE, &no_core) != 0) {
        _exit(126);
    }
    // Runs after the standard streams are placed, so a given number from 0 to 2 replaces that
    // stream.
    for (const auto& [fd, number] : given) {
        if (fd < 0 || dup2(fd, number) != number) {
            _exit(126);
        }
    }
    // Closes what else the child inherited, along with the high copies made above, so that the
    // program starts with just the descriptors the test chose.
    for (int fd = 3; fd < max_fd; ++fd) {
        if (std::none_of(given.begin(), given.end(), [fd](const auto& place) { return place.second == fd; })) {
            close(fd);
        }
    }
    // Ignored signals stay ignored across exec, so each disposition is set here instead of being
    // inherited from the test process. This also decides what exceeding file_size_limit does:
    // SIGXFSZ kills the program by default, but when ignored the write fails with EFBIG. SIGKILL
    // and SIGSTOP cannot be changed, and those calls have no effect.
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        const bool ignored = std::find(options.ignored_signals.begin(), options.ignored_signals.end(),
                                       signal_number) != options.ignored_signals.end();
        std::signal(signal_number, ignored ? SIG_IGN : SIG_DFL);
    }
    for (std::string& setting : environment) {
        putenv(setting.data());
    }
    // The blocked-signal mask also survives exec, so it is cleared.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Looks a name without a slash up in PATH, as set by the environment above; a relative path
    // with a slash starts from `dir`. It returns only on failure, which ends the child with 127.
    execvp(argv[0], argv.data());
    _exit(127);
}

int open_null_device()
{
    // Close-on-exec keeps the parent's copy out of other programs the tests may start.
    const int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        throw std::runtime_error("cannot open /dev/null");
    }
    return fd;
}

}  // namespace

// Reaps the child, so it works once per process id. A normal exit gives its own code; death by a
// signal gives 128 plus the signal, as in a shell: SIGKILL (9) becomes 137.
int wait_for_capjoin(int pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) {
        throw std::runtime_error("waitpid failed");
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The monotonic clock is used so that setting the system time cannot shorten or stretch a wait.
static time_t monotonic_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec;
}

// Checks the condition before the time, so it is evaluated at least once. As the clock is read in
// whole seconds, a bound of 2 gives up between 2 and 3 seconds after the start.
bool wait_until(const std::function<bool()>& condition, int bound_seconds)
{
    const time_t give_up = monotonic_seconds() + bound_seconds;
    while (!condition()) {
        if (monotonic_seconds() > give_up) {
            return false;
        }
        // One millisecond between checks, to avoid a busy loop.
        const timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
    return true;
}

// WNOWAIT leaves the ended child to be reaped, so wait_for_capjoin can still fetch its status
// afterwards. With WNOHANG a running child also yields 0, but si_pid then stays 0, hence the
// second test.
bool has_ended(int pid)
{
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// The kernel gives the call number followed by its arguments in hexadecimal, or the single word
// "running". If the file cannot be opened, read_file returns an empty string and the result has no
// words.
std::vector<std::string> system_call(int pid)
{
    return split_words(read_file("/proc/" + std::to_string(pid) + "/syscall"));
}

bool wait_until_blocked_in_write(int pid, int fd)
{
    // The write system call's number (1, or 4 for a 32-bit program) and its
    // first argument.
    char expected_fd[32];
    std::snprintf(expected_fd, sizeof expected_fd, "0x%x", fd);
    const auto blocked = [&] {
        const std::vector<std::string> call = system_call(pid);
        // Requiring two words rules out "running" and an empty result before call[1] is read.
        return call.size() > 1 && (call[0] == "1" || call[0] == "4") && call[1] == expected_fd;
    };
    bool is_blocked = false;
    // Stops waiting when the process ends, too; is_blocked then tells that case and a timeout
    // apart from a real block.
    wait_until([&] { return (is_blocked = blocked()) || has_ended(pid); });
    return is_blocked;
}

// Makes no pipe or terminal: unless the options name an output file, standard output goes to the
// null device.
int start_capjoin(const std::string& dir, const std::vector<std::string>& args, const RunOptions& options)
{
    const int null_device = open_null_device();
    const pid_t child = spawn(dir, command_line(args, program_for(options)), null_device, null_device, null_device,
                              options);
    close(null_device);
    return child;
}

// The caller owns `output` and must close it. If nobody reads it, the program blocks in write once
// the pipe is full, which is the state wait_until_blocked_in_write looks for.
int start_capjoin_with_output(const std::string& dir, const std::vector<std::string>& args, int& output)
{
    int pipe_ends[2] = {-1, -1};
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot make the program's output pipe");
    }
    const int null_device = open_null_device();
    const pid_t child = spawn(dir, command_line(args), null_device, pipe_ends[1], null_device);
    close(null_device);
    // The parent must drop its write end, or a reader of `output` would never see end of file.
    close(pipe_ends[1]);
    output = pipe_ends[0];
    return child;
}

// The helper is started through CAPJOIN_RUNNER as well, when that is set. The caller owns both
// descriptors; closing `input` is what gives the helper end of file.
int start_helper(const std::string& dir, const std::string& program, const std::vector<std::string>& args, int& input,
                 int& output)
{
    int to_helper[2] = {-1, -1};
    int from_helper[2] = {-1, -1};
    if (pipe2(to_helper, O_CLOEXEC) != 0 || pipe2(from_helper, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot make the helper's pipes");
    }
    const int null_device = open_null_device();
    const pid_t child = spawn(dir, command_line(args, program), to_helper[0], from_helper[1], null_device);
    close(null_device);
    close(to_helper[0]);
    close(from_helper[1]);
    input = to_helper[1];
    output = from_helper[0];
    return child;
}

RunResult run_capjoin(const std::string& dir, const std::vector<std::string>& args, const RunOptions& options)
{
    // Standard error goes to a file, so that neither pipe can fill while the
    // other is read.
    std::string errors_path = (std::filesystem::temp_directory_path() / "capjoin-stderr-XXXXXX").string();
    // mkstemp writes the final name into errors_path, which the unlink below relies on.
    const int errors_fd = mkstemp(errors_path.data());
    // Stays -1 when neither a pipe nor a terminal is asked for; spawn then leaves descriptor 1
    // closed or opens the output file for it.
    int pipe_ends[2] = {-1, -1};
    const bool terminal = options.stdout_to == Stdout::TERMINAL;
    if (errors_fd < 0 || (options.stdout_to == Stdout::PIPE && pipe2(pipe_ends, O_CLOEXEC) != 0) ||
        (terminal && openpty(&pipe_ends[0], &pipe_ends[1], nullptr, nullptr, nullptr) != 0)) {
        throw std::runtime_error("cannot make the program's output files");
    }
    const int null_device = open_null_device();
    // With a terminal, the same side serves as standard input and standard output.
    const pid_t child = spawn(dir, command_line(args, program_for(options)), terminal ? pipe_ends[1] : null_device,
                              pipe_ends[1], errors_fd, options);
    close(null_device);
    RunResult result{0, {}, {}};
    // The terminal reads as ended once no process holds it.
    if (options.stdout_to == Stdout::PIPE || terminal) {
        close(pipe_ends[1]);
        // With close_pipe_after set, reading stops at that many bytes and the close below makes
        // the program's later writes to a pipe fail. Reading has to come before waiting: a program
        // stuck on a full pipe would never end.
        result.output = read_all(pipe_ends[0], options.close_pipe_after);
        close(pipe_ends[0]);
    }
    result.status = wait_for_capjoin(child);
    // The child's copy shares this file offset, which therefore stands after the text just
    // written.
    lseek(errors_fd, 0, SEEK_SET);
    result.errors = read_all(errors_fd, 0);
    close(errors_fd);
    unlink(errors_path.c_str());
    return result;
}

static std::string shift_jis_to_utf8(const std::string& text)
{
    const iconv_t convert = iconv_open("UTF-8", "CP932");
    if (convert == reinterpret_cast<iconv_t>(-1)) {
        return "(no CP932 converter)";
    }
    std::string utf8;
    char* in = const_cast<char*>(text.data());
    std::size_t in_left = text.size();
    while (in_left > 0) {
        char chunk[256];
        char* out = chunk;
        std::size_t out_left = sizeof chunk;
        const std::size_t done = iconv(convert, &in, &in_left, &out, &out_left);
        utf8.append(chunk, static_cast<std::size_t>(out - chunk));
        // E2BIG only means that the chunk is full, and the loop goes on with the rest. Any other
        // failure concerns the byte at `in`, which is shown as an escape and skipped, so each pass
        // makes progress: 82 A0 converts to one character, while a lone 82 at the end becomes
        // \x82.
        if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
            char byte[8];
            std::snprintf(byte, sizeof byte, "\\x%02X", static_cast<unsigned char>(*in));
            utf8 += byte;
            ++in;
            --in_left;
        }
    }
    iconv_close(convert);
    return utf8;
}

namespace {

// The bytes around offset `at` in hexadecimal, the one at `at` in brackets
// ("[end]" where the bytes end before it).
std::string hex_around(const std::string& bytes, std::size_t at)
{
    // Shows up to eight bytes on either side: for `at` 20 it covers offsets 12 to 28, and for `at`
    // 3 it starts at 0.
    const std::size_t from = at < 8 ? 0 : at - 8;
    const std::size_t to = std::min(bytes.size(), at + 9);
    std::string shown = "at " + std::to_string(from) + ":";
    for (std::size_t i = from; i < to; ++i) {
        char byte[8];
        std::snprintf(byte, sizeof byte, i == at ? " [%02X]" : " %02X", static_cast<unsigned char>(bytes[i]));
        shown += byte;
    }
    return at >= bytes.size() ? shown + " [end]" : shown;
}

// When one string is a prefix of the other, the result is the shorter length, which hex_around
// shows as "[end]" for the string that stops there.
std::size_t first_difference(const std::string& actual, const std::string& expected)
{
    return static_cast<std::size_t>(
        std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end()).first - actual.begin());
}

// The text's lines, each with its line end.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        // Without a final line feed, find returns npos and the minimum falls back to the last
        // byte: "a\nb" gives "a\n" and "b". The loop is not entered for empty text, so size() - 1
        // cannot wrap.
        const std::size_t end = std::min(text.find('\n', start), text.size() - 1) + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

// A line of console text as the operator reads it, in UTF-8, its control
// bytes escaped; of a long line, the part around byte `column`.
std::string readable(const std::string& line, std::size_t column)
{
    const std::size_t shown = 160;
    // Centres the window on `column` but keeps it inside the line: of 500 bytes, column 200 shows
    // 120 to 279, and column 490 shows 340 to 499. The cut is made before conversion because
    // `column` counts original bytes.
    const std::size_t from =
        line.size() <= shown || column < shown / 2 ? 0 : std::min(column - shown / 2, line.size() - shown);
    std::string text = from > 0 ? "..." : "";
    for (const char c : shift_jis_to_utf8(line.substr(from, shown))) {
        // As a signed char, the bytes of multi-byte UTF-8 characters would be negative and pass
        // for control bytes.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '\r' || c == '\n') {
            text += c == '\r' ? "\\r" : "\\n";
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            text += escaped;
        } else {
            text += c;
        }
    }
    return from + shown < line.size() ? text + "..." : text;
}

}  // namespace

std::string bytes_difference(const std::string& actual, const std::string& expected)
{
    const std::size_t at = first_difference(actual, expected);
    return "actual " + std::to_string(actual.size()) + " bytes, expected " + std::to_string(expected.size()) +
           "; the first that differs is at offset " + std::to_string(at) + "\n  actual   " + hex_around(actual, at) +
           "\n  expected " + hex_around(expected, at);
}

// Compares line by line, so the message can quote text as well as bytes. The line number counts
// from 1, but the byte offset counts from 0 within that line.
std::string report_difference(const std::string& actual, const std::string& expected)
{
    const std::vector<std::string> actual_lines = lines_of(actual);
    const std::vector<std::string> expected_lines = lines_of(expected);
    std::size_t line = 0;
    while (line < actual_lines.size() && line < expected_lines.size() && actual_lines[line] == expected_lines[line]) {
        ++line;
    }
    // Stands in when one text has run out of lines. It is a named object so that the references
    // below stay valid.
    const std::string no_line;
    const std::string& actual_line = line < actual_lines.size() ? actual_lines[line] : no_line;
    const std::string& expected_line = line < expected_lines.size() ? expected_lines[line] : no_line;
    const std::size_t column = first_difference(actual_line, expected_line);
    const auto shown = [&](const std::vector<std::string>& lines, const std::string& text) {
        return line < lines.size() ? readable(text, column) : "(no such line: the text ends)";
    };
    return "actual " + std::to_string(actual_lines.size()) + " lines, " + std::to_string(actual.size()) +
           " bytes; expected " + std::to_string(expected_lines.size()) + " lines, " + std::to_string(expected.size()) +
           " bytes; the first that differs is line " + std::to_string(line + 1) + ", at its byte " +
           std::to_string(column) + "\n  actual:   " + shown(actual_lines, actual_line) +
           "\n  expected: " + shown(expected_lines, expected_line) + "\n  actual   " + hex_around(actual_line, column) +
           "\n  expected " + hex_around(expected_line, column);
}

// Has the signature of a GoogleTest predicate-formatter, where the first two parameters receive
// the source text of the compared expressions.
testing::AssertionResult same_bytes(const char* actual_text, const char* expected_text, const std::string& actual,
                                    const std::string& expected)
{
    if (actual == expected) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << actual_text << " differs from " << expected_text << ": "
                                       << bytes_difference(actual, expected);
}

testing::AssertionResult same_report(const char* actual_text, const char* expected_text, const std::string& actual,
                                     const std::string& expected)
{
    if (actual == expected) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << actual_text << " differs from " << expected_text << ": "
                                       << report_difference(actual, expected);
}

// Turns expected text into the form with CR LF line ends when CAPJOIN_CRLF is set. Every line feed
// gains a carriage return, so the text passed in should have bare line feeds.
std::string console(const std::string& text)
{
    if (setting("CAPJOIN_CRLF") == nullptr) {
        return text;
    }
    std::string crlf;
    for (char c : text) {
        if (c == '\n') {
            crlf += '\r';
        }
        crlf += c;
    }
    return crlf;
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "capjoin-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path = pattern;
}

TempDir::~TempDir()
{
    // Errors go into this variable because a destructor must not throw. Owner permissions are
    // restored first, so that a directory a test made read-only can still be emptied; this affects
    // the top directory only.
    std::error_code ignored;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path, ignored);
}

void write_file(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing here brings out write errors, which the stream's destructor would swallow.
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path);
    }
}

// A file that cannot be opened gives an empty string, the same as an empty file; system_call
// depends on this not throwing.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool file_exists(const std::string& path)
{
    std::error_code ignored;
    // Does not follow links, so a dangling symbolic link counts as existing.
    return std::filesystem::symlink_status(path, ignored).type() != std::filesystem::file_type::not_found;
}

// Low byte first: 0x1234 becomes 34 12. Higher bits are dropped, so 65537 becomes 01 00.
std::string le16(int value)
{
    return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

const std::string SIGNATURE = std::string("TRSNIFF data    ") + '\x1A';

// Six bytes, each field little-endian: type 1, length 18 and reserved 0 give 01 00 12 00 00 00.
std::string header(int type, int length, int reserved)
{
    return le16(type) + le16(length) + le16(reserved);
}

// The length field has 16 bits, so it matches the body only up to 65535 bytes.
std::string data_record(int type, const std::string& body)
{
    return header(type, static_cast<int>(body.size())) + body;
}

const std::string END_RECORD = header(3, 0);

// Four 16-bit fields and four single bytes make 12 bytes, followed by whatever `extra` holds.
std::string version_body(const Version& v)
{
    std::string body = le16(v.major) + le16(v.minor) + le16(static_cast<int>(v.time)) +
                       le16(static_cast<int>(v.date));
    for (int field : {v.type, v.network, v.format, v.time_unit}) {
        body += static_cast<char>(field & 0xFF);
    }
    return body + v.extra;
}

// `length` is written as given and not measured, so a test can declare a length that differs from
// the body's.
std::string version_record(const Version& version, int length)
{
    return header(1, length) + version_body(version);
}

// Deterministic: the same seed gives the same bytes, and a shorter count gives a prefix of a
// longer one. Unsigned arithmetic wraps by definition, which the generator relies on.
std::string body_bytes(std::size_t count, unsigned seed)
{
    std::string bytes(count, '\0');
    unsigned state = seed * 2654435761u + 1;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        // Takes bits 23 to 30, since the low bits of such a generator repeat after short periods.
        // Seed 0 starts from state 1 and yields 0x83 first.
        byte = static_cast<char>(state >> 23);
    }
    return bytes;
}
