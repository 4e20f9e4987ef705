// Arbitrary bytes as the data file: loading never crashes, reads exactly
// what formatted stream extraction reads (the price read as the console
// reads it, a last line cut short without its newline left out), and saving
// what was loaded then loading it again gives the same records.
#include "CosmeticManager.h"
#include "DateText.h"
#include "FuzzScratch.h"
#include "PriceText.h"
#include "TerminalText.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string listing(CosmeticManager& manager) {
    std::ostringstream out;
    manager.displayAll(out);
    return out.str();
}

// True when only blanks other than a line end are left in `in`.
bool atEndWithoutNewline(std::istream& in) {
    for (int c = in.peek(); c != EOF; c = in.peek()) {
        if (c == '\n' || !std::isspace(c)) {
            return false;
        }
        in.get();
    }
    return true;
}

// What formatted extraction reads, after the byte-order mark that loading
// skips at the very start.
std::string streamListing(std::string text) {
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) {
        text.erase(0, 3);
    }
    std::istringstream in(text);
    std::string name;
    std::string date;
    double price = 0;
    bool type = false;
    std::string out;
    while (in >> name && priceText::read(in >> std::ws, price) &&
           in >> type >> date &&
           !(atEndWithoutNewline(in) && !dateText::isValid(date))) {
        out += "品牌: " + terminalText::visible(name) +
               " | 价格: " + priceText::format(price) +
               " | 类型: " + Cosmetic::originText(type) +
               " | 过期日期: " + terminalText::visible(date) + "\n";
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
    const std::string path = fuzzScratchDir() + "/Cosmetic.txt";
    const std::string text(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << text;
    }
    std::string loaded;
    {
        CosmeticManager first(path);
        const LoadReport report = first.loadFromFile();
        if (!report.backupName.empty()) {
            std::remove(report.backupName.c_str());
        }
        loaded = listing(first);
        if (report.failure != LoadFailure::none ||
            loaded != streamListing(text) ||
            report.loaded != first.getCount()) {
            std::abort();
        }
        if (!first.saveToFile()) {
            std::abort();
        }
    } // the second collection needs the data file to itself
    CosmeticManager second(path);
    const LoadReport again = second.loadFromFile();
    if (again.failure != LoadFailure::none || again.damaged ||
        listing(second) != loaded) {
        std::abort();
    }
    return 0;
}
