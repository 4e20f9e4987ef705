// Arbitrary bytes as standard input to a whole session: it always ends by
// itself, never crashes, and leaves a data file that loads cleanly.
#include "ConsoleMenu.h"
#include "CosmeticManager.h"
#include "FuzzScratch.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
    const std::string path = fuzzScratchDir() + "/Cosmetic.txt";
    std::remove(path.c_str());
    std::istringstream in(
        std::string(reinterpret_cast<const char*>(data), size));
    std::ostringstream out;
    std::ostringstream err;
    int records = 0;
    {
        CosmeticManager manager(path);
        const int status = runConsole(manager, in, out, err);
        // Saves on a scratch file never fail: the only word on the error
        // stream is the note of input that ended inside a dialog.
        const std::string words = err.str();
        const bool endedInDialog =
            words.rfind("提示: 输入已结束，未完成的操作“", 0) == 0 &&
            words.find('\n') == words.size() - 1;
        if (status != 0 || (!words.empty() && !endedInDialog)) {
            std::abort();
        }
        records = manager.getCount();
    }
    CosmeticManager reloaded(path);
    const LoadReport report = reloaded.loadFromFile();
    if (report.failure != LoadFailure::none || report.damaged ||
        report.loaded != records) {
        std::abort();
    }
    return 0;
}
