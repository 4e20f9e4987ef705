// The rescue copy of a run whose last save failed: where it goes, what it
// holds, that it never replaces a file, and the line that names it.
// Linux only (root, a mount namespace and setpriv): the run is made by a
// user of no account, whose entry in the user database, seen only inside
// the run's own mount namespace, has its home directory in the scratch
// directory.
#include "TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string content = "雪花秀 89.9 0 2028-05-01\n";
const std::string added = "兰芝 199 1 2027-02-15\n";
const std::string addThenQuit = "1 兰芝 199 1 2027-02-15\n0\n";
// The frozen clock's date and time, as the name carries them.
const std::string stamp = "2025-03-05-120000";
constexpr unsigned rescuer = 4247; // a user ID of no account here

class RescueFile : public ScratchDirTest {
  protected:
    void SetUp() override {
        ScratchDirTest::SetUp();
        home = dir + "/home";
        work = dir + "/work";
        ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
        ASSERT_EQ(::chown(home.c_str(), rescuer, rescuer), 0);
        ASSERT_EQ(::mkdir(work.c_str(), 0755), 0); // root's: no save there
        writeFile(work + "/Cosmetic.txt", content);
    }
    // Why the run cannot be made here, or "".
    std::string unavailable() {
        if (::geteuid() != 0) {
            return "needs root (a mount namespace, another user)";
        }
        if (std::system("command -v unshare >/dev/null && "
                        "command -v setpriv >/dev/null") != 0) {
            return "needs unshare(1) and setpriv(1)";
        }
        const std::string reach = "setpriv --reuid=" + std::to_string(rescuer) +
                                  " --regid=" + std::to_string(rescuer) +
                                  " --clear-groups test -x " +
                                  programForOtherUsers();
        if (std::system(reach.c_str()) != 0) {
            return "the program's path is closed to other users (no copy "
                   "of it could be made where they may run it)";
        }
        // A FUSE mount without allow_other (bindfs) keeps other users out.
        const std::string probe = "setpriv --reuid=" + std::to_string(rescuer) +
                                  " --regid=" + std::to_string(rescuer) +
                                  " --clear-groups touch " + home +
                                  "/probe 2>/dev/null";
        if (std::system(probe.c_str()) != 0) {
            return "another user cannot make files in the scratch directory "
                   "on this file system";
        }
        std::remove((home + "/probe").c_str());
        return "";
    }
    // The run as the rescuer, whose database entry names `homeDirectory`;
    // $HOME names a directory of the rescuer's that must stay empty. The
    // shell line `mounts` runs first, inside the namespace. The frozen
    // clock's shared memory, made by the wrappers as root, is left out of
    // the rescuer's processes, which could not open it.
    RunResult runAsRescuer(const std::string& input,
                           const std::string& homeDirectory,
                           const std::string& mounts = "true") {
        const std::string passwd = siblingFile(".passwd");
        writeFile(passwd, readFile("/etc/passwd") +
                              "cosmetic-rescue:x:" + std::to_string(rescuer) +
                              ":" + std::to_string(rescuer) +
                              "::" + homeDirectory + ":/bin/sh\n");
        decoy = dir + "/decoy";
        ::mkdir(decoy.c_str(), 0700);
        EXPECT_EQ(::chown(decoy.c_str(), rescuer, rescuer), 0);
        RunOptions options = withInput(input);
        options.program = programForOtherUsers(); // setpriv is inside sh -c
        options.directory = work;
        options.keepRescueFile = true;
        options.prefix = {"unshare",
                          "-m",
                          "--propagation",
                          "private",
                          "sh",
                          "-c",
                          "mount --bind \"$0\" /etc/passwd && " + mounts +
                              " && exec env -u FAKETIME_SHARED HOME=" + decoy +
                              " setpriv --reuid=" + std::to_string(rescuer) +
                              " --regid=" + std::to_string(rescuer) +
                              " --clear-groups \"$@\"",
                          passwd};
        return runProgram(options);
    }
    // The rescue copy is the rescuer's alone and holds `expected`.
    void expectPrivateCopy(const std::string& path,
                           const std::string& expected) {
        struct stat state {};
        ASSERT_EQ(::stat(path.c_str(), &state), 0) << path;
        EXPECT_EQ(state.st_mode & 07777, 0600u) << path;
        EXPECT_EQ(state.st_uid, rescuer) << path;
        EXPECT_EQ(readFile(path), expected) << path;
    }
    std::string home;
    std::string work;
    std::string decoy;
};

TEST_F(RescueFile, FailedLastSaveWritesEveryRecordToTheHomeDirectory) {
    if (const std::string why = unavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    // Twice at the same frozen second: the second copy takes a name of its
    // own and the first stays as it was.
    const std::string first = home + "/Cosmetic.txt.rescue-" + stamp;
    const std::string second = first + "-2";
    struct Round {
        std::string input;
        std::string path;
        std::string records;
    };
    const Round rounds[] = {
        {addThenQuit, first, content + added},
        {"1 悦诗风吟 0.1 0 2027-01-01\n0\n", second,
         content + "悦诗风吟 0.1 0 2027-01-01\n"},
    };
    for (const Round& round : rounds) {
        const RunResult result = runAsRescuer(round.input, home);
        EXPECT_EQ(result.err, saveWarningFor("权限不足") +
                                  quitRescued("权限不足", round.path));
        EXPECT_EQ(rescueNamed(result.err), round.path);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.out.find("再见"), std::string::npos);
        expectPrivateCopy(round.path, round.records);
        if (!startsWith(rescueNamed(result.err), home + "/")) {
            removeRescueNamed(result.err); // not in the scratch directory
        }
    }
    expectPrivateCopy(first, content + added);
    EXPECT_EQ(listDir(home), (std::vector<std::string>{
                                 "Cosmetic.txt.rescue-" + stamp,
                                 "Cosmetic.txt.rescue-" + stamp + "-2"}));
    EXPECT_EQ(readFile(work + "/Cosmetic.txt"), content);
    EXPECT_EQ(listDir(work), std::vector<std::string>{"Cosmetic.txt"});
    EXPECT_TRUE(listDir(decoy).empty());
}

TEST_F(RescueFile, WithoutAUsableHomeTheCopyGoesToTheTemporaryDirectory) {
    if (const std::string why = unavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    // The home the database names does not exist: the system's temporary
    // directory, where other files of that name may stand already.
    const RunResult result = runAsRescuer(addThenQuit, dir + "/gone");
    const std::string path = rescueNamed(result.err);
    EXPECT_TRUE(startsWith(path, "/tmp/Cosmetic.txt.rescue-" + stamp)) << path;
    EXPECT_EQ(result.err,
              saveWarningFor("权限不足") + quitRescued("权限不足", path));
    EXPECT_EQ(result.exitStatus, 1);
    expectPrivateCopy(path, content + added);
    removeRescueNamed(result.err);
    EXPECT_TRUE(listDir(decoy).empty());
}

TEST_F(RescueFile, CopyThatCannotBeWrittenAnywhereIsSaidSo) {
    if (const std::string why = unavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    // The temporary directory and the scratch directory with the home are
    // read-only inside the run's namespace (the run's working directory
    // stays on the mount it had).
    const RunResult result = runAsRescuer(
        addThenQuit, home,
        "mount --bind /tmp /tmp && mount -o remount,bind,ro /tmp && "
        "mount --bind " +
            dir + " " + dir + " && mount -o remount,bind,ro " + dir);
    EXPECT_EQ(result.err,
              saveWarningFor("权限不足") + quitErrorFor("权限不足") +
                  "错误: 也无法另存一份副本（文件系统或存储设备是只读的），"
                  "本次运行中的更改没有保存到任何文件。\n");
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(listDir(home).empty());
    removeRescueNamed(result.err); // a copy made where none may be
}

TEST_F(RescueFile, NoCopyWhenTheLastSaveSucceeds) {
    if (const std::string why = unavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    ASSERT_EQ(::chown(work.c_str(), rescuer, rescuer), 0);
    ASSERT_EQ(::chown((work + "/Cosmetic.txt").c_str(), rescuer, rescuer), 0);
    const RunResult result = runAsRescuer(addThenQuit, home);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(readFile(work + "/Cosmetic.txt"), content + added);
    EXPECT_TRUE(listDir(home).empty());
    removeRescueNamed(result.err); // a copy made where none was needed
}

} // namespace
