// Arbitrary bytes as the data file: loading never crashes, reads exactly
// what the reference loader reads (tests/support/ReferenceLoader.h: stream
// extraction, damaged records skipped to the next line), names the same
// damaged lines, and saving what was loaded then loading it again gives
// the same records.
#include "CosmeticManager.h"
#include "FuzzScratch.h"
#include "Listing.h"
#include "ReferenceLoader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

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
        const ReferenceLoad reference = referenceLoad(text);
        if (report.failure != LoadFailure::none ||
            loaded != reference.listing || report.loaded != reference.loaded ||
            report.loaded != first.getCount() ||
            !namesLines(report.damagedLines, reference.damagedLines) ||
            report.damaged != !reference.damagedLines.empty()) {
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
