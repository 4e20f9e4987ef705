// The part of the test support that is the same on every system; the
// running of the program is in TestProcessPosix.cpp or
// TestProcessWindows.cpp.
#include "TestSupport.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

void ScratchDirTest::SetUp() {
    previousDir = fs::current_path().string();
    dir = newScratchDirectory();
    ASSERT_FALSE(dir.empty());
    fs::current_path(dir);
}

void ScratchDirTest::TearDown() {
    fs::current_path(previousDir);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    for (const std::string& sibling : siblings) {
        fs::remove(sibling, ignored);
    }
}

void ScratchDirTest::clearDir() {
    for (const auto& entry : fs::directory_iterator(dir)) {
        fs::remove_all(entry.path());
    }
}

std::string ScratchDirTest::siblingFile(const std::string& suffix) {
    siblings.push_back(dir + suffix);
    return siblings.back();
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

std::vector<std::string> listDir(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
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

std::string programPath() { return COSMETIC_PROGRAM; }

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

bool isCall(const std::string& call, const std::string& name) {
    return startsWith(call, name + "(");
}

std::vector<std::string> injection(const std::string& name,
                                   const std::string& what, int when,
                                   bool fromThenOn) {
    return {"-e", "inject=" + name + ":" + what + ":when=" +
                      std::to_string(when) + (fromThenOn ? "+" : "")};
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
