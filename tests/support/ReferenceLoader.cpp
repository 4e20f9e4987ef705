// The reference loader: formatted extraction from a string stream.
#include "ReferenceLoader.h"

#include "Cosmetic.h"
#include "DateText.h"
#include "PriceText.h"
#include "TerminalText.h"

#include <algorithm>
#include <sstream>

namespace {

// True when only blanks other than a line end are left in `in`; skips them.
bool atEndWithoutNewline(std::istream& in) {
    for (int c = in.peek(); c != std::char_traits<char>::eof(); c = in.peek()) {
        if (c == '\n' ||
            !(c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r')) {
            return false;
        }
        in.get();
    }
    return true;
}

// One record's line of the listing, or false when it cannot be read whole.
bool readRecord(std::istream& in, std::string& line) {
    std::string name;
    std::string date;
    double price = 0;
    bool type = false;
    if (!(in >> name) || !priceText::read(in >> std::ws, price) ||
        !(in >> type >> date) ||
        (atEndWithoutNewline(in) && !dateText::isValid(date))) {
        return false;
    }
    line = "品牌: " + terminalText::visible(name) +
           " | 价格: " + priceText::format(price) +
           " | 类型: " + Cosmetic::originText(type) +
           " | 过期日期: " + terminalText::visible(date) + "\n";
    return true;
}

} // namespace

ReferenceLoad referenceLoad(std::string text) {
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) {
        text.erase(0, 3);
    }
    ReferenceLoad load;
    std::istringstream in(text);
    std::string line;
    while (in >> std::ws, in.peek() != std::char_traits<char>::eof()) {
        const auto start = static_cast<std::size_t>(in.tellg());
        if (readRecord(in, line)) {
            load.listing += line;
            ++load.loaded;
            continue;
        }
        load.damagedLines.push_back(
            1 + std::count(text.begin(), text.begin() + start, '\n'));
        const std::size_t lineEnd = text.find('\n', start);
        if (lineEnd == std::string::npos) {
            break;
        }
        in.clear();
        in.seekg(static_cast<std::streamoff>(lineEnd + 1));
    }
    return load;
}

bool namesLines(const LineFindings& found, const std::vector<long>& expected) {
    if (found.count != static_cast<long>(expected.size()) ||
        found.first.size() != std::min(expected.size(), LineFindings::shown)) {
        return false;
    }
    for (std::size_t i = 0; i < found.first.size(); ++i) {
        if (found.first[i].number != expected[i]) {
            return false;
        }
    }
    return true;
}
