// The entry point: the process made ready, the command line, the menu.
#include "CommandLine.h"
#include "ConsoleMenu.h"
#include "CosmeticManager.h"
#include "platform/Platform.h"

#include <cstdlib>
#include <new>

namespace {

// What a run needs before it can report a shortage in words of its own:
// the streams' buffers, the collection, the reader's first buffer, and
// the room the C++ runtime keeps for an exception, with margin.
constexpr std::size_t roomToStart = std::size_t{2} << 20;

// Whether that much memory can be had now. Near the smallest limits at
// which the program runs at all, even an exception cannot be allocated
// (the non-throwing operator new catches one inside), so this asks the C
// allocator. It asks in pieces of the size that the run's own buffers
// come in, so that what it gives back leaves the allocator as it was.
bool roomForTheRun() {
    constexpr std::size_t pieces = 32;
    void* room[pieces] = {};
    std::size_t taken = 0;
    while (taken < pieces &&
           (room[taken] = std::malloc(roomToStart / pieces)) != nullptr) {
        ++taken;
    }
    for (std::size_t i = 0; i < taken; ++i) {
        std::free(room[i]);
    }
    return taken == pieces;
}

const char noRoomToStart[] = "错误: 可用内存不足，程序未启动，数据文件 "
                             "Cosmetic.txt 保持原样。\n";

// The line of a run that memory ran out for past every guard of its own
// (the words of a warning, say): it begins on a line of its own, since it
// may cut one short.
const char noRoomToGoOn[] =
    "\n错误: 内存不足，程序无法继续运行，已退出；此前的提示说明了哪些更改"
    "已经保存。\n";

// The session, with a last guard: a shortage that no step of it turned
// into words of its own ends the run with the fixed line, never an abort.
// Every change was saved when it was made, or its warning said otherwise.
int runGuarded(CosmeticManager& manager, const platform::Streams& streams) {
    try {
        return runConsole(manager, streams.in, streams.out, streams.err,
                          &streams.inputFailure);
    } catch (const std::bad_alloc&) {
        platform::writeStandardError(noRoomToGoOn, sizeof noRoomToGoOn - 1);
        return 1;
    }
}

} // namespace

int main(int argc, char* argv[]) {
    platform::prepareProcess();
    if (!roomForTheRun()) {
        platform::writeStandardError(noRoomToStart, sizeof noRoomToStart - 1);
        return 1;
    }
    const platform::Streams streams = platform::standardStreams();
    if (const Request request = requestOf(argc, argv);
        request != Request::menu) {
        const int status = answer(request, streams.out, streams.err);
        platform::finishProcess(status, streams);
        return status;
    }
    CosmeticManager manager;
    const int status = runGuarded(manager, streams);
    platform::finishProcess(status, streams);
    return status;
}
