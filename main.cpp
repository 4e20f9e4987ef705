#include "ConsoleMenu.h"
#include "CosmeticManager.h"

#include <csignal>
#include <iostream>

int main() {
    // Console streams keep their own buffers; every prompt and message is
    // still flushed where the dialogs flush it.
    std::ios::sync_with_stdio(false);
    // Past a file-size limit a write fails and the save reports it, instead
    // of the signal ending the process in the middle of a save.
    (void)std::signal(SIGXFSZ, SIG_IGN);
    CosmeticManager manager;
    return runConsole(manager, std::cin, std::cout, std::cerr);
}
