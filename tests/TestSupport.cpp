/*
 * Runs the tested program as a child process and gives a test a temporary working directory to run
 * it in. runProgram puts the input in a temporary file and forks; execChild then sets up
 * descriptors, limits and environment before the exec, while the parent polls for the end and
 * reads the output back from two more temporary files. The child inherits the current directory,
 * which ScratchDirTest sets, so its relative paths lead into the scratch directory.
 */
#include "TestSupport.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char* const fakeTimeLibrary =
    "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

// The child writes through the same open file and leaves its offset at the end of the output, so
// nothing would be read without the rewind. Appending by count keeps NUL bytes.
std::string readAll(std::FILE* file) {
    std::string text;
    std::rewind(file);
    char chunk[65536];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        text.append(chunk, got);
    }
    return text;
}

[[noreturn]] void execChild(const RunOptions& options, int in, int out,
                            int err) {
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // With SIGXFSZ ignored, which lasts across the exec, a write past the limit fails with EFBIG
    // instead of killing the program.
    if (options.fileSizeLimit >= 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                           static_cast<rlim_t>(options.fileSizeLimit)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ::setenv("TZ", options.timeZone.c_str(), 1);
    if (!options.fakeTime.empty()) {
        ::setenv("LD_PRELOAD", fakeTimeLibrary, 1);
        ::setenv("FAKETIME", options.fakeTime.c_str(), 1);
        ::setenv("FAKETIME_DONT_FAKE_MONOTONIC", "1", 1);
        ::setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 0);
    }
    std::vector<std::string> args = options.prefix;
    // The program follows the prefix, so a wrapper gets it as its last argument.
    args.emplace_back(COSMETIC_PROGRAM);
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    // Reached only when the exec fails. _Exit skips the exit handlers and stream buffers copied
    // from the parent.
    std::_Exit(127);
}

} // namespace

void ScratchDirTest::SetUp() {
    previousDir = fs::current_path().string();
    std::string pattern = (fs::temp_directory_path() / "cosmetic-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    fs::current_path(dir);
}

void ScratchDirTest::TearDown() {
    fs::current_path(previousDir);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
}

// symlink_status looks at the name itself, so a dangling link counts as existing.
bool fileExists(const std::string& path) {
    std::error_code ignored;
    return fs::symlink_status(path, ignored).type() != fs::file_type::not_found;
}

std::vector<std::string> listDir(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

RunResult runProgram(const RunOptions& options) {
    RunResult result;
    std::FILE* in = std::tmpfile();
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    std::fwrite(options.input.data(), 1, options.input.size(), in);
    // The child reads the descriptor, not this stream's buffer, and shares its offset: the bytes
    // must be in the file and the offset back at 0 before the fork.
    std::fflush(in);
    std::rewind(in);
    const pid_t child = ::fork();
    if (child == 0) {
        execChild(options, ::fileno(in), ::fileno(out), ::fileno(err));
    }
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::seconds(options.timeoutSeconds);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        // After SIGKILL the blocking waitpid reaps the child and fills status, so a timed-out run
        // also reports SIGKILL as its signal and keeps exitStatus at -1.
        if (std::chrono::steady_clock::now() > deadline) {
            result.timedOut = true;
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    result.out = readAll(out);
    result.err = readAll(err);
    std::fclose(in);
    std::fclose(out);
    std::fclose(err);
    return result;
}

std::string menuText(const std::string& date) {
    return "\n===== 化妆品管理系统 =====\n"
           "当前时间: " +
           date +
           "\n"
           "1. 添加化妆品\n"
           "2. 删除化妆品\n"
           "3. 查询化妆品\n"
           "4. 修改化妆品\n"
           "5. 显示所有化妆品\n"
           "6. 查找临期化妆品\n"
           "0. 退出系统\n"
           "=========================\n"
           "请选择操作: ";
}
