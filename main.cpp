#include "ConsoleMenu.h"
#include "CosmeticManager.h"

#include <iostream>

int main() {
    // Console streams keep their own buffers; every prompt and message is
    // still flushed where the dialogs flush it.
    std::ios::sync_with_stdio(false);
    CosmeticManager manager;
    return runConsole(manager, std::cin, std::cout, std::cerr);
}
