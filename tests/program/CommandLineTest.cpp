// The two arguments the program answers, --help and --version, and every
// other command line, which starts the menu as before.
#include "TestSupport.h"

#include <string>
#include <vector>

namespace {

class CommandLine : public ScratchDirTest {};

const std::string help =
    "用法：cosmetic-manager [--help | --version]\n"
    "\n"
    "化妆品库存管理：通过编号菜单添加、删除、查询和修改化妆品（品牌、价格、"
    "国产或进口、过期日期），列出全部化妆品，以及 60 天内到期（含已过期）"
    "的化妆品。\n"
    "记录保存在当前文件夹中的 Cosmetic.txt 文件里，每次更改后自动保存；"
    "启动前请先进入存放该文件的文件夹。\n"
    "本程序不需要其他参数（其他参数会被忽略），启动后按菜单提示操作即可。\n"
    "\n"
    "  --help     显示本帮助后退出\n"
    "  --version  显示版本号后退出\n"
    "\n"
    "详细说明见手册页：man cosmetic-manager"
    "（Windows 版见程序所在文件夹中的 README.md）。\n";
const std::string version =
    std::string("cosmetic-manager ") + COSMETIC_VERSION + "\n";

RunResult runWith(const std::vector<std::string>& arguments,
                  const std::string& input = "0\n") {
    RunOptions options = withInput(input);
    options.arguments = arguments;
    return runProgram(options);
}

TEST_F(CommandLine, HelpAndVersionAnswerAndTouchNoFile) {
    // A damaged data file would be backed up by a load, and an empty folder
    // would get a data file from a save: neither happens.
    const std::string damaged = "A 1 1 2030-01-01\nB abc 1 2030-01-02\n";
    struct Case {
        const char* argument;
        const std::string& out;
    };
    const Case cases[] = {{"--help", help}, {"--version", version}};
    for (const Case& c : cases) {
        for (const bool withFile : {false, true}) {
            clearDir();
            if (withFile) {
                writeFile("Cosmetic.txt", damaged);
            }
            const RunResult result =
                runWith({c.argument}, "1 New 1 1 2030-01-01\n0\n");
            EXPECT_EQ(result.out, c.out) << c.argument;
            EXPECT_EQ(result.err, "") << c.argument;
            EXPECT_EQ(result.exitStatus, 0) << c.argument;
            EXPECT_EQ(listDir(dir),
                      withFile ? std::vector<std::string>{"Cosmetic.txt"}
                               : std::vector<std::string>{})
                << c.argument;
            if (withFile) {
                EXPECT_EQ(readFile("Cosmetic.txt"), damaged) << c.argument;
            }
        }
    }
}

TEST_F(CommandLine, EveryOtherCommandLineStartsTheMenu) {
    // A file dropped on the program's icon passes its path; two arguments,
    // other spellings and other options are ignored the same way.
    const std::vector<std::vector<std::string>> lines = {
        {dir + "/Cosmetic.txt"},
        {"--help", "--version"},
        {"--version", "x"},
        {"-h"},
        {"--HELP"},
        {"help"},
        {""},
    };
    for (const std::vector<std::string>& arguments : lines) {
        clearDir();
        writeFile("Cosmetic.txt", "Rose 12.5 1 2000-01-01\n");
        const RunResult result = runWith(arguments, "5\n0\n");
        EXPECT_EQ(result.out,
                  session({"品牌: Rose | 价格: 12.5 | 类型: 国产 | 过期日期: "
                           "2000-01-01\n",
                           farewell}))
            << arguments.front();
        EXPECT_EQ(result.err, "") << arguments.front();
        EXPECT_EQ(result.exitStatus, 0) << arguments.front();
    }
}

} // namespace
