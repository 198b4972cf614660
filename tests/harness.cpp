#include "harness.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifndef CAPJOIN_DEFAULT_PROGRAM
#error "CAPJOIN_DEFAULT_PROGRAM names the program under test"
#endif

namespace {

const char* setting(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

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

bool runs_natively()
{
    return setting("CAPJOIN_RUNNER") == nullptr;
}

static std::string read_all(int fd)
{
    std::string all;
    char chunk[65536];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got <= 0) {
            return all;
        }
        all.append(chunk, static_cast<std::size_t>(got));
    }
}

RunResult run_capjoin(const std::string& dir, const std::vector<std::string>& args, unsigned long file_size_limit)
{
    std::vector<std::string> command;
    if (const char* runner = setting("CAPJOIN_RUNNER")) {
        command = split_words(runner);
    }
    command.push_back(capjoin_program());
    command.insert(command.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : command) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    // Standard error goes to a file, so that neither pipe can fill while the
    // other is read.
    std::string errors_path = (std::filesystem::temp_directory_path() / "capjoin-stderr-XXXXXX").string();
    const int errors_fd = mkstemp(errors_path.data());
    int pipe_ends[2];
    if (errors_fd < 0 || pipe(pipe_ends) != 0) {
        throw std::runtime_error("cannot make the program's output files");
    }
    const pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        const rlimit limit{file_size_limit, file_size_limit};
        if (chdir(dir.c_str()) != 0 || dup2(pipe_ends[1], STDOUT_FILENO) < 0 || dup2(errors_fd, STDERR_FILENO) < 0 ||
            freopen("/dev/null", "r", stdin) == nullptr ||
            (file_size_limit != 0 && setrlimit(RLIMIT_FSIZE, &limit) != 0)) {
            _exit(126);
        }
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(pipe_ends[1]);
    RunResult result{0, read_all(pipe_ends[0]), {}};
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    lseek(errors_fd, 0, SEEK_SET);
    result.errors = read_all(errors_fd);
    close(errors_fd);
    unlink(errors_path.c_str());
    return result;
}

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
    std::error_code ignored;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path, ignored);
}

void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path);
    }
}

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
    return std::filesystem::symlink_status(path, ignored).type() != std::filesystem::file_type::not_found;
}

std::string le16(int value)
{
    return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

const std::string SIGNATURE = std::string("TRSNIFF data    ") + '\x1A';

std::string header(int type, int length, int reserved)
{
    return le16(type) + le16(length) + le16(reserved);
}

std::string data_record(int type, const std::string& body)
{
    return header(type, static_cast<int>(body.size())) + body;
}

const std::string END_RECORD = header(3, 0);

std::string version_body(const Version& v)
{
    std::string body = le16(v.major) + le16(v.minor) + le16(static_cast<int>(v.time)) +
                       le16(static_cast<int>(v.date));
    for (int field : {v.type, v.network, v.format, v.time_unit}) {
        body += static_cast<char>(field & 0xFF);
    }
    return body + v.extra;
}

std::string version_record(const Version& version, int length)
{
    return header(1, length) + version_body(version);
}

std::string body_bytes(std::size_t count, unsigned seed)
{
    std::string bytes(count, '\0');
    unsigned state = seed * 2654435761u + 1;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 23);
    }
    return bytes;
}
