// The reference loader: what loading a data file's text must give.
#ifndef REFERENCE_LOADER_H
#define REFERENCE_LOADER_H

#include "CosmeticManager.h"

#include <string>
#include <vector>

// What loading the data file text `text` must give, found another way than
// the program's buffered reader: by formatted extraction from a string
// stream, the price read as the console reads it (priceText::read). After
// a byte-order mark at the very start, records are read field by field
// across any white space; a record that cannot be read whole, or that ends
// the text without a line end on a date the date rule refuses, is damage:
// its line is noted and reading goes on at the start of the next line.
// Fields longer than the reader's limit are not modelled. Used by the unit
// tests and by the fuzz target fuzz_load; needs no test framework.
struct ReferenceLoad {
    std::string listing; // the records as displayAll shows them
    int loaded = 0;
    std::vector<long> damagedLines; // where each damaged record begins
};

ReferenceLoad referenceLoad(std::string text);

// Whether `found` names the lines `expected`: the first few of them, and
// how many in all.
bool namesLines(const LineFindings& found, const std::vector<long>& expected);

#endif
