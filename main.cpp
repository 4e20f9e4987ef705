/*
 * Runs one console session; its status becomes the exit code.
 */
#include "ConsoleMenu.h"
#include "CosmeticManager.h"
#include "platform/Platform.h"

int main() {
    // Must come first: on POSIX, standardStreams() reads flags set here.
    platform::prepareProcess();
    const platform::Streams streams = platform::standardStreams();
    CosmeticManager manager;
    return runConsole(manager, streams.in, streams.out, streams.err);
}
