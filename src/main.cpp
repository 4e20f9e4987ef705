// The entry point: the process made ready, one collection, the menu.
#include "ConsoleMenu.h"
#include "CosmeticManager.h"
#include "platform/Platform.h"

int main() {
    platform::prepareProcess();
    const platform::Streams streams = platform::standardStreams();
    CosmeticManager manager;
    const int status =
        runConsole(manager, streams.in, streams.out, streams.err);
    platform::finishProcess(status, streams);
    return status;
}
