// Saves that fail for real (file-size limits, injected system-call errors,
// kills at every system call of a save) and damaged data files.
#include "TestSupport.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

class SaveSafety : public ScratchDirTest {
  protected:
    // The system calls of one run, as strace prints them with file names.
    std::vector<std::string> traceOf(const std::string& input) {
        // The traced run is a real one and changes Cosmetic.txt, so a caller must write the old
        // content again before the next run. Without -y, write, fsync and close would show bare
        // descriptor numbers and could not be matched to a file.
        const std::string tracePath = siblingFile(".trace");
        RunOptions options;
        options.input = input;
        options.prefix = {"strace", "-y", "-o", tracePath};
        runProgram(options);
        std::ifstream trace(tracePath);
        std::vector<std::string> calls;
        std::string line;
        while (std::getline(trace, line)) {
            calls.push_back(line);
        }
        return calls;
    }
};

const std::string oldContent = "Old 5 0 2099-01-01\n";
const std::string newContent = "Old 5 0 2099-01-01\nNew 1 1 2030-01-01\n";
// This input causes two saves, one after the add and one on quitting. A run where both fail prints
// saveWarning and then quitError.
const std::string addThenQuit = "1 New 1 1 2030-01-01\n0\n";
const std::string saveWarning =
    "警告: 无法保存数据文件 Cosmetic.txt，本次更改只保存在内存中!\n";
const std::string quitError =
    "错误: 无法保存数据文件 Cosmetic.txt，数据未保存!\n";

bool startsWith(const std::string& text, const std::string& prefix) {
    // Searching backwards from position 0 can match at the start of the text and nowhere else.
    return text.rfind(prefix, 0) == 0;
}

// True for a traced call that works on the save's temporary file.
bool onTempFile(const std::string& call) {
    // The dot after the name keeps out the data file itself. It would also match Cosmetic.txt.bak,
    // so this suits traces of runs that start from a readable data file.
    return call.find("Cosmetic.txt.") != std::string::npos;
}

// Which invocation (1-based) of `name` is the first one on the temporary
// file of the first save.
int invocationOf(const std::vector<std::string>& calls,
                 const std::string& name) {
    // strace's when= counts calls of one name from 1, whatever file they touch, so calls on other
    // files count too. With close( on two libraries and then on the temporary file, the result is
    // 3. The "(" keeps writev from counting as write.
    int seen = 0;
    for (const std::string& call : calls) {
        if (startsWith(call, name + "(")) {
            ++seen;
            if (onTempFile(call)) {
                return seen;
            }
        }
    }
    return -1;
}

} // namespace

TEST_F(SaveSafety, FullDiskKeepsTheOldFileAndIsReported) {
    writeFile("Cosmetic.txt", oldContent);
    RunOptions options;
    options.input = addThenQuit;
    // The old content is 19 bytes and the new one 38. A limit of 24 lets the old file fit but cuts
    // the new one off inside its second record.
    options.fileSizeLimit = static_cast<long>(oldContent.size()) + 5;
    const RunResult result = runProgram(options);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.out.find("添加成功!\n"), std::string::npos);
    // The add succeeds in memory, but the failed save on quitting must suppress the goodbye and
    // give exit status 1.
    EXPECT_EQ(result.out.find("再见"), std::string::npos);
    EXPECT_EQ(result.err, saveWarning + quitError);
    EXPECT_EQ(readFile("Cosmetic.txt"), oldContent);
    EXPECT_EQ(listDir(dir), std::vector<std::string>{"Cosmetic.txt"});
}

TEST_F(SaveSafety, InjectedErrorsFailTheSaveCleanly) {
    writeFile("Cosmetic.txt", oldContent);
    const std::vector<std::string> calls = traceOf(addThenQuit);
    for (const std::string syscall : {"write", "fsync", "close", "rename"}) {
        const int first = invocationOf(calls, syscall);
        ASSERT_GT(first, 0) << syscall;
        // With first = 3, "3" fails that one call, so the save on quitting still works; "3+" fails
        // the later ones too, so both saves fail.
        for (const bool fromThenOn : {false, true}) {
            // The traced run and the previous round may have left the new content. The same
            // starting file is also what makes the call numbers from the trace fit this run.
            writeFile("Cosmetic.txt", oldContent);
            RunOptions options;
            options.input = addThenQuit;
            const std::string when =
                std::to_string(first) + (fromThenOn ? "+" : "");
            options.prefix = {
                "strace", "-f",
                "-o",     "/dev/null",
                "-e",     "inject=" + syscall + ":error=EIO:when=" + when};
            const RunResult result = runProgram(options);
            const std::string label = syscall + " when=" + when;
            // Whichever call fails, the temporary file must be gone by the end.
            EXPECT_EQ(listDir(dir), std::vector<std::string>{"Cosmetic.txt"})
                << label;
            if (fromThenOn) {
                EXPECT_EQ(result.exitStatus, 1) << label;
                if (syscall != "write") { // else stderr fails too
                    EXPECT_EQ(result.err, saveWarning + quitError) << label;
                }
                EXPECT_EQ(readFile("Cosmetic.txt"), oldContent) << label;
            } else {
                // Only the add's save failed; quitting saves the change.
                EXPECT_EQ(result.exitStatus, 0) << label;
                EXPECT_EQ(result.err, saveWarning) << label;
                EXPECT_EQ(readFile("Cosmetic.txt"), newContent) << label;
            }
        }
    }
}

TEST_F(SaveSafety, KillAtAnySystemCallOfASaveLeavesOldOrNewContent) {
    writeFile("Cosmetic.txt", oldContent);
    const std::vector<std::string> calls = traceOf(addThenQuit);
    // The first save runs from creating its temporary file to the sync of
    // the directory after the rename.
    int first = -1;
    int last = -1;
    for (int i = 0; i < static_cast<int>(calls.size()); ++i) {
        if (first < 0 && onTempFile(calls[i])) {
            first = i;
        }
        if (first >= 0 && startsWith(calls[i], "rename(")) {
            last = i + 4; // open, fsync and close of the directory follow
            break;
        }
    }
    // Index 0 is the execve that starts the program, so a valid start is above 0, and -1 means
    // that no call matched.
    ASSERT_GT(first, 0);
    ASSERT_GT(last, first);
    for (int i = first; i <= last; ++i) {
        // strace counts the invocations of each system call separately.
        const std::string name = calls[i].substr(0, calls[i].find('('));
        int invocation = 0;
        // The count includes call i itself: if calls[i] is a close and three closes precede it,
        // the kill is set for invocation 4.
        for (int j = 0; j <= i; ++j) {
            invocation += startsWith(calls[j], name + "(") ? 1 : 0;
        }
        writeFile("Cosmetic.txt", oldContent);
        RunOptions options;
        options.input = addThenQuit;
        options.prefix = {"strace",
                          "-f",
                          "-o",
                          "/dev/null",
                          "-e",
                          "inject=" + name + ":signal=SIGKILL:when=" +
                              std::to_string(invocation)};
        const RunResult result = runProgram(options);
        // strace ends itself with the signal that killed its child. Without this check, a kill
        // that missed its call would let the run finish and the content check pass for nothing.
        EXPECT_EQ(result.signal, SIGKILL) << calls[i];
        const std::string content = readFile("Cosmetic.txt");
        EXPECT_TRUE(content == oldContent || content == newContent)
            << "killed at " << calls[i] << ":\n"
            << content;
        // Leftovers would otherwise pile up from one kill to the next.
        for (const std::string& name : listDir(dir)) {
            if (name != "Cosmetic.txt") {
                std::remove(name.c_str()); // a killed save cannot clean up
            }
        }
    }
}

TEST_F(SaveSafety, ForeignFilesWithTemporaryNamesAreLeftAlone) {
    writeFile("Cosmetic.txt", oldContent);
    writeFile("Cosmetic.txt.AAAAAA", "foreign");
    writeFile("Cosmetic.txt.tmp", "foreign too");
    RunOptions options;
    options.input = addThenQuit;
    const RunResult result = runProgram(options);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(readFile("Cosmetic.txt"), newContent);
    EXPECT_EQ(readFile("Cosmetic.txt.AAAAAA"), "foreign");
    EXPECT_EQ(readFile("Cosmetic.txt.tmp"), "foreign too");
    // Three entries mean that both foreign files survived and that the save left nothing of its
    // own.
    EXPECT_EQ(listDir(dir).size(), 3u);
}

TEST_F(SaveSafety, PermissionBitsAreKeptOrComeFromTheUmask) {
    writeFile("Cosmetic.txt", oldContent);
    ::chmod("Cosmetic.txt", 0604);
    RunOptions options;
    options.input = addThenQuit;
    runProgram(options);
    struct stat info {};
    ASSERT_EQ(::stat("Cosmetic.txt", &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0604u);

    std::remove("Cosmetic.txt");
    // The program inherits this umask, and 0666 without the bits of 027 is 0640. The old value is
    // restored before the next assertion, which could leave the test early.
    const mode_t previous = ::umask(027);
    runProgram(options);
    ::umask(previous);
    ASSERT_EQ(::stat("Cosmetic.txt", &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(SaveSafety, SymlinkedDataFileStaysALink) {
    ASSERT_EQ(::mkdir("store", 0755), 0);
    writeFile("store/real.txt", oldContent);
    ASSERT_EQ(::symlink("store/real.txt", "Cosmetic.txt"), 0);
    RunOptions options;
    options.input = addThenQuit;
    const RunResult result = runProgram(options);
    EXPECT_EQ(result.exitStatus, 0);
    struct stat info {};
    // lstat looks at the link itself, where stat would follow it. Renaming a new file onto the
    // link's own path would have turned it into a regular file.
    ASSERT_EQ(::lstat("Cosmetic.txt", &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(readFile("store/real.txt"), newContent);
    EXPECT_EQ(listDir(dir + "/store"), std::vector<std::string>{"real.txt"});
}

TEST_F(SaveSafety, DamagedFileIsBackedUpAndReported) {
    struct Case {
        const char* content;
        // The 1-based line where reading stopped, and below it the number of records read before
        // that.
        int line;
        int loaded;
    };
    const Case cases[] = {
        {"A 1 1 2000-01-01\nB abc 1 2000-01-02\n", 2, 1}, // word as price
        {"A 1 1 2000-01-01\nB 2 2 2000-01-02\nC 3 1 2000-01-03\n", 2,
         1},                                 // type 2
        {"A 1 1 2000-01-01\nB 2 1\n", 2, 1}, // cut short at the end
        {"A 1 1 2000-01-01\n\n%%\x80garbage here\nC 3 1 2000-01-03\n", 3,
         1},                             // garbage
        {"B 2 true 2000-01-02\n", 1, 0}, // nothing readable
    };
    for (const Case& c : cases) {
        // A backup left by the previous case could otherwise pass for this one's.
        for (const std::string& name : listDir(dir)) {
            std::remove(name.c_str());
        }
        writeFile("Cosmetic.txt", c.content);
        RunOptions options;
        options.input = "0\n";
        const RunResult result = runProgram(options);
        EXPECT_EQ(result.out, menuText() + "数据已保存，再见!\n") << c.content;
        EXPECT_EQ(result.err, "警告: 数据文件 Cosmetic.txt 第 " +
                                  std::to_string(c.line) +
                                  " 行起的内容无法读取，已载入 " +
                                  std::to_string(c.loaded) +
                                  " 条记录，原文件已备份为 Cosmetic.txt.bak\n")
            << c.content;
        // The backup must hold the whole original, including the records after the damage.
        EXPECT_EQ(readFile("Cosmetic.txt.bak"), c.content);
        EXPECT_EQ(result.exitStatus, 0);
    }
}

TEST_F(SaveSafety, DamagedFileThatCannotBeBackedUpIsNeverReplaced) {
    const std::string damaged = "A 1 1 2000-01-01\nB abc 1 2000-01-02\n";
    writeFile("Cosmetic.txt", damaged);
    RunOptions options;
    options.input = "1 New 1 1 2030-01-01\n0\n";
    options.fileSizeLimit = 10; // the backup's copy cannot be written
    const RunResult result = runProgram(options);
    // The load warning comes first, then the add's save and the one on quitting are both refused.
    EXPECT_EQ(result.err, "警告: 数据文件 Cosmetic.txt 第 2 "
                          "行起的内容无法读取，且无法备份原文件，"
                          "本次运行不会覆盖它\n" +
                              saveWarning + quitError);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(startsWith(result.out, menuText()));
    EXPECT_EQ(readFile("Cosmetic.txt"), damaged);
    // The 36-byte original does not fit the 10-byte limit, and the partial backup must not stay
    // behind.
    EXPECT_EQ(listDir(dir), std::vector<std::string>{"Cosmetic.txt"});
}
