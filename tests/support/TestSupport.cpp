// The part of the test support that is the same on every system; the
// running of the program is in TestProcessPosix.cpp or
// TestProcessWindows.cpp.
#include "TestSupport.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

// How the program under test was built, as tests/ProgramUnderTest.cmake
// says; the Windows build runs its own program directly.
#ifndef COSMETIC_PROGRAM_STATIC
#define COSMETIC_PROGRAM_STATIC 0
#endif
#ifndef COSMETIC_PROGRAM_EMULATED
// The value must exist even when the build sets none, because the functions below use it in
// ordinary expressions and not only in preprocessor tests.
#define COSMETIC_PROGRAM_EMULATED 0
#endif

// The old working directory is saved before anything changes, since TearDown needs it to go back.
// A failed newScratchDirectory gives "", and the assertion then leaves SetUp before the working
// directory moves.
void ScratchDirTest::SetUp() {
    previousDir = fs::current_path().string();
    dir = newScratchDirectory();
    ASSERT_FALSE(dir.empty());
    fs::current_path(dir);
}

void ScratchDirTest::TearDown() {
    // The process must leave the scratch directory before it is removed: Windows refuses to delete
    // a current directory, and elsewhere relative paths would stop resolving.
    fs::current_path(previousDir);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    // Siblings lie beside the scratch directory, so remove_all does not reach them. Errors are
    // ignored because a test may never have created the file.
    for (const std::string& sibling : siblings) {
        fs::remove(sibling, ignored);
    }
}

// Empties the directory but keeps it, as it is still the working directory of the test.
void ScratchDirTest::clearDir() {
    for (const auto& entry : fs::directory_iterator(dir)) {
        fs::remove_all(entry.path());
    }
}

// The suffix is joined without a separator: with dir "/tmp/cosmetic-ab" and suffix ".txt" the path
// is "/tmp/cosmetic-ab.txt". Nothing is created here; the name is only noted for TearDown.
std::string ScratchDirTest::siblingFile(const std::string& suffix) {
    siblings.push_back(dir + suffix);
    return siblings.back();
}

std::string readFile(const std::string& path) {
    // Binary mode keeps line ends as stored on Windows. A file that cannot be opened gives "", the
    // same as an empty one.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
}

std::vector<std::string> listDir(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no defined order, so sorting makes the list comparable.
    std::sort(names.begin(), names.end());
    return names;
}

std::map<std::string, std::string> treeOf(const std::string& root) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string path =
            entry.path().lexically_relative(root).generic_string();
        // Links are tested first because is_directory and is_regular_file follow them; a link to a
        // directory would otherwise be recorded as "/".
        if (entry.is_symlink()) {
            tree[path] = "-> " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            tree[path] = "/";
        } else if (entry.is_regular_file()) {
            tree[path] = readFile(entry.path().string());
        } else {
            // FIFOs, devices and the like are noted without being opened, since reading one could
            // block or never end.
            tree[path] = "?";
        }
    }
    return tree;
}

const std::string lockFileName = ".Cosmetic.txt.cosmetic-manager-lock";

namespace {
// ".NAME.cosmetic-manager-lock", the lock file beside the data file NAME.
bool namesLockFile(const std::string& path) {
    const std::string name = fs::path(path).filename().string();
    const std::string end = ".cosmetic-manager-lock";
    // The ending has 22 characters, so a match needs at least 24: the leading dot, one character
    // of NAME and the ending. The size test also keeps the subtraction in compare from wrapping
    // below zero.
    return name.size() > end.size() + 1 && name[0] == '.' &&
           name.compare(name.size() - end.size(), end.size(), end) == 0;
}
} // namespace

std::map<std::string, std::string>
withoutLockFiles(std::map<std::string, std::string> tree) {
    for (auto at = tree.begin(); at != tree.end();) {
        // Erasing invalidates the iterator, so the loop goes on from the one that erase returns.
        at = namesLockFile(at->first) ? tree.erase(at) : std::next(at);
    }
    return tree;
}

std::vector<std::string> withoutLockFiles(std::vector<std::string> names) {
    names.erase(std::remove_if(names.begin(), names.end(), namesLockFile),
                names.end());
    return names;
}

RunOptions withInput(const std::string& input) {
    RunOptions options;
    options.input = input;
    return options;
}

RunResult runProgram(const RunOptions& options) {
    ProgramRun run(options);
    return run.finish();
}

std::string rescueNamed(const std::string& err) {
    const std::string before = "已另存为 ";
    // The path runs from after the marker to the first "。": "已另存为 a.txt。" gives "a.txt". A message
    // without that full stop gives "", so a truncated path is never passed on for removal.
    const std::size_t start = err.find(before);
    if (start == std::string::npos) {
        return "";
    }
    const std::size_t from = start + before.size();
    const std::size_t end = err.find("。", from);
    return end == std::string::npos ? "" : err.substr(from, end - from);
}

void removeRescueNamed(const std::string& err) {
    const std::string path = rescueNamed(err);
    if (!path.empty()) {
        std::remove(path.c_str());
    }
}

std::string programPath() { return COSMETIC_PROGRAM; }

bool programEmulated() { return COSMETIC_PROGRAM_EMULATED != 0; }

bool programTraceable() { return procMounted() && !COSMETIC_PROGRAM_EMULATED; }

bool programMemcheckable() {
    return programTraceable() && !COSMETIC_PROGRAM_STATIC;
}

std::string untraceableReason() {
    return COSMETIC_PROGRAM_EMULATED
               ? "the program runs under an emulator, whose own calls strace "
                 "and valgrind would see"
               : "needs /proc for strace or valgrind";
}

std::string unmemcheckableReason() {
    // Traceability is asked first, so a static program that cannot be traced either gets the more
    // basic reason.
    return programTraceable() ? "valgrind cannot follow the allocations of a "
                                "static program"
                              : untraceableReason();
}

bool startsWith(const std::string& text, const std::string& prefix) {
    // Searching backwards from position 0 can match only at the start, so the rest of the text is
    // not scanned.
    return text.rfind(prefix, 0) == 0;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

const std::vector<std::string>& callFamily(const std::string& family) {
    static const std::map<std::string, std::vector<std::string>> families = {
        {"open", {"open", "openat", "openat2", "creat"}},
        {"stat",
         {"stat", "lstat", "fstat", "newfstatat", "statx", "fstatat64",
          "stat64", "lstat64", "fstat64"}},
        {"write", {"write", "writev", "pwrite64", "pwritev", "pwritev2"}},
        {"rename", {"rename", "renameat", "renameat2"}},
        {"link", {"link", "linkat"}},
        {"read", {"read", "pread64", "readv", "preadv"}},
        {"unlink", {"unlink", "unlinkat"}},
        {"fsync", {"fsync", "fdatasync"}},
        {"fcntl", {"fcntl", "fcntl64"}},
    };
    // Names outside the table, such as "flock", become families of one. They are kept here because
    // a reference is returned, and map elements stay in place when others are added.
    static std::map<std::string, std::vector<std::string>> single;
    const auto found = families.find(family);
    if (found != families.end()) {
        return found->second;
    }
    std::vector<std::string>& alone = single[family];
    alone = {family};
    return alone;
}

std::string callName(const std::string& call) {
    // A trace line "openat(AT_FDCWD, ...) = 3" gives "openat". A line without a parenthesis comes
    // back whole and so matches no family.
    return call.substr(0, call.find('('));
}

bool isCall(const std::string& call, const std::string& family) {
    const std::vector<std::string>& names = callFamily(family);
    return std::find(names.begin(), names.end(), callName(call)) != names.end();
}

std::vector<std::string> injection(const Invocation& at,
                                   const std::string& what, bool fromThenOn) {
    // For call "openat", number 3 and "error=EIO" this gives "inject=openat:error=EIO:when=3". The
    // "+" added by fromThenOn extends the injection to every later call too.
    return {"-e", "inject=" + at.name + ":" + what + ":when=" +
                      std::to_string(at.number) + (fromThenOn ? "+" : "")};
}

// A name that strace does not know on this machine's architecture (such as
// "rename" on 64-bit ARM) is marked with "?" so that it is left out.
std::vector<std::string> familyInjection(const std::string& family,
                                         const std::string& what, int when,
                                         bool fromThenOn) {
    std::string set;
    for (const std::string& name : callFamily(family)) {
        // The family "link" becomes "?link,?linkat".
        set += (set.empty() ? "?" : ",?") + name;
    }
    return {"-e", "inject=" + set + ":" + what + ":when=" +
                      std::to_string(when) + (fromThenOn ? "+" : "")};
}

std::string session(const std::vector<std::string>& pieces) {
    std::string text;
    for (const std::string& piece : pieces) {
        // The menu comes before each piece, so a piece starts with what follows the prompt on the
        // same line.
        text += menuText() + piece;
    }
    return text;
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
