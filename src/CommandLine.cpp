// The help and the version, for the two arguments the program knows.
#include "CommandLine.h"

#include "CosmeticManager.h"
#include "Warnings.h"

#include <cstring>
#include <ostream>

namespace {

// The project's one version, from project() in CMakeLists.txt.
const char* const version = COSMETIC_VERSION;

// Writes without testing the stream; answer() looks for a failure once, after its flush.
void writeHelp(std::ostream& out) {
    out << "用法：cosmetic-manager [--help | --version]\n"
           "\n"
           "化妆品库存管理：通过编号菜单添加、删除、查询和修改化妆品（品牌、价"
           "格、"
           "国产或进口、过期日期），列出全部化妆品，以及 60 "
           "天内到期（含已过期）"
           "的化妆品。\n"
           "记录保存在当前文件夹中的 "
        << dataFileName
        << " 文件里，每次更改后自动保存；"
           "启动前请先进入存放该文件的文件夹。\n"
           "本程序不需要其他参数（其他参数会被忽略），"
           "启动后按菜单提示操作即可。\n"
           "\n"
           "  --help     显示本帮助后退出\n"
           "  --version  显示版本号后退出\n"
           "\n"
           "详细说明见手册页：man cosmetic-manager"
           "（Windows 版见程序所在文件夹中的 README.md）。\n";
}

} // namespace

Request requestOf(int argc, const char* const argv[]) {
    // argc counts the program's own name, so 2 means exactly one argument: "--help --version"
    // gives 3 and starts the menu. The null test keeps strcmp from reading a null pointer.
    if (argc != 2 || argv[1] == nullptr) {
        return Request::menu;
    }
    if (std::strcmp(argv[1], "--help") == 0) {
        return Request::help;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        return Request::version;
    }
    return Request::menu;
}

// Whatever is not Request::help prints the version, so a caller has to handle Request::menu before
// calling.
int answer(Request request, std::ostream& out, std::ostream& err) {
    if (request == Request::help) {
        writeHelp(out);
    } else {
        out << "cosmetic-manager " << version << '\n';
    }
    // A short text can sit in the stream's buffer, where a full disk goes unnoticed; flushing
    // first lets fail() see the write error.
    out.flush();
    if (out.fail()) {
        // false because this path saves no data; Console::quit() passes its save result here.
        warnings::lostOutput(err, false);
        return 1;
    }
    return 0;
}
